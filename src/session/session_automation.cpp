/*
 * Runs commands that repeat or go step by step, and answers received data by rules, all through
 * one session's send pipeline. The state of a run sits in `_runs` under its command's id. Send
 * completions and step timers come back with that id and a generation number, and do nothing when
 * the run has ended or started anew meanwhile. Received chunks go to the waiting expect steps
 * first, then to the scanner, whose hits return through `_onHits` and leave as answers.
 * `_listening` is worked out from waiting steps, the pause and the patterns, so a change of one of
 * these must be followed by `_updateListening`.
 */
#include "session/session_automation.h"

#include <QPointer>
#include <QCoroTask>

#include <algorithm>

#include "core/bytes.h"
#include "session/session_controller.h"

namespace quorl {

namespace {

QString inQuotes(const std::string& name) {
  return QStringLiteral("«") + QString::fromStdString(name) + QStringLiteral("»");
}

// Copies the bytes, so the result may outlive the local buffer it was made from; a send is still
// using it after the caller has returned.
QByteArray toQByteArray(const ByteArray& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// Lets a send step be encoded by the same `encodeMacro` as a whole command. Only what encoding and
// naming need is copied: the result has no id and no steps and is not fit for `start`.
Macro stepAsMacro(const Macro& owner, const SequenceStep& step) {
  Macro m;
  m.name = owner.name;
  m.payload = step.payload;
  m.mode = step.mode;
  m.appendCr = step.appendCr;
  m.appendLf = step.appendLf;
  return m;
}

}  // namespace

// One command's run. The entry stays in `_runs` after the run ends, so that `runState` can still
// tell its result, and the next start of the same command reuses it. As entries are not erased, a
// `Run&` stays valid across calls into the session.
struct SessionAutomation::Run {
  Macro macro;
  RunState state;
  // Drawn from the counter `_generation` that the runs share, at the start and again at the end,
  // so a callback that carries an older number can tell that its run is over.
  std::uint64_t generation = 0;
  QTimer timer;
  // Set while a repeat's send is under way; sequences do not use it, as their next step waits for
  // the send anyway.
  bool sending = false;
  std::unique_ptr<StreamMatcher> expect;  // while an expect step waits
};

SessionAutomation::SessionAutomation(SessionController& session) : _session(session) {}

SessionAutomation::~SessionAutomation() { dispose(); }

// Ends the runs silently, without the notices of `_finish`, since the session is going away. Sends
// still under way find `_disposed` set when they return and touch nothing more.
void SessionAutomation::dispose() {
  if (_disposed) return;
  _disposed = true;
  for (auto& [id, run] : _runs) {
    run->timer.stop();
    run->state.running = false;
  }
  _scanner.reset();
  _listening = false;
}

SessionAutomation::Run* SessionAutomation::_find(const std::string& macroId) {
  const auto it = _runs.find(macroId);
  return it == _runs.end() ? nullptr : it->second.get();
}

// ---- repeating and sequence commands ----

void SessionAutomation::start(const Macro& macro) {
  if (_disposed || (!macro.repeats() && !macro.isSequence()) || running(macro.id)) return;
  // `canSend` is also false for a TCP server without clients, so a command is refused there too.
  if (!_session.canSend()) {
    _notice(inQuotes(macro.name) + QStringLiteral(": нет соединения, не запущена"));
    _changed();
    return;
  }
  // Makes an empty slot on the command's first start. Later starts find the old `Run` with its old
  // timer, hence the resets below.
  auto& slot = _runs[macro.id];
  if (!slot) slot = std::make_unique<Run>();
  Run& run = *slot;
  run.timer.stop();
  // The reused timer still has the handler of the previous run. Left connected, it would make a
  // repeat tick twice per interval after its second start.
  QObject::disconnect(&run.timer, nullptr, nullptr, nullptr);
  run.macro = macro;
  run.generation = ++_generation;
  run.sending = false;
  run.expect.reset();
  run.state = RunState{};
  run.state.running = true;
  run.state.sequence = macro.isSequence();
  run.state.steps = static_cast<int>(macro.steps.size());
  run.state.loops = macro.loops;
  // Copied for the timer's handler, which runs long after the caller's `macro` may be gone.
  const std::string id = macro.id;
  if (macro.repeats()) {
    run.timer.setTimerType(Qt::PreciseTimer);
    // The notice below reads the interval back from the timer, so it names the clamped value and
    // not the one asked for.
    run.timer.setInterval(std::clamp(macro.repeatMs, kMinRepeatMs, kMaxRepeatMs));
    QObject::connect(&run.timer, &QTimer::timeout, this, [this, id] {
      if (Run* r = _find(id)) _tickRepeat(*r);
    });
    _notice(QStringLiteral("Повтор ") + inQuotes(macro.name) +
            QStringLiteral(" каждые %1 мс").arg(run.timer.interval()));
    // The timer starts before the first tick, because that tick may call `_finish` (a payload that
    // is empty or cannot be encoded). In the other order the timer would be started after the run
    // had ended. The direct call also sends at once instead of after one interval.
    run.timer.start();
    _tickRepeat(run);
  } else {
    run.timer.setSingleShot(true);
    run.timer.setTimerType(Qt::PreciseTimer);
    QString loops = macro.loops == 0 ? QStringLiteral("без конца")
                                     : QStringLiteral("×%1").arg(macro.loops);
    _notice(QStringLiteral("Последовательность ") + inQuotes(macro.name) + QStringLiteral(": %1 шаг., %2")
                .arg(macro.steps.size())
                .arg(loops));
    _runStep(run);
  }
  _changed();
}

// One turn of a repeat. With an interval of 100 ms and a send that takes 250 ms, the turns at 100
// and 200 are skipped and the next send goes out at 300: turns are dropped, not queued. The
// payload is encoded on each turn, so a new display encoding applies from the next one.
void SessionAutomation::_tickRepeat(Run& run) {
  if (!run.state.running || run.sending) return;  // a send still under way: skip this turn
  ByteArray bytes;
  try {
    bytes = SessionController::encodeMacro(run.macro, _session.codec());
  } catch (const InputFormatError& e) {
    _finish(run.macro.id, inQuotes(run.macro.name) + QStringLiteral(": ") + QString::fromStdString(e.message()));
    return;
  }
  if (bytes.empty()) {
    _finish(run.macro.id, QStringLiteral("Команда ") + inQuotes(run.macro.name) + QStringLiteral(" пуста"));
    return;
  }
  // Set before the call, because the callback clears it: if a send ended at once and the flag were
  // set afterwards, it would stay set and block the later turns.
  run.sending = true;
  const std::string id = run.macro.id;
  const std::uint64_t generation = run.generation;
  QPointer<SessionAutomation> self(this);
  QCoro::connect(_session.sendBytes(toQByteArray(bytes)), this,
                 [self, this, id, generation](std::optional<QString> error) {
                   if (!self || _disposed) return;
                   Run* r = _find(id);
                   // The run was stopped, or stopped and started again, during the send. Its
                   // result must neither count in the new run nor clear the new run's `sending`.
                   if (!r || r->generation != generation) return;
                   r->sending = false;
                   if (error) {
                     _finish(id, QStringLiteral("Повтор ") + inQuotes(r->macro.name) +
                                     QStringLiteral(" остановлен: ") + *error +
                                     QStringLiteral(", отправлено %1").arg(r->state.sent));
                     return;
                   }
                   ++r->state.sent;
                   _changed();
                 });
}

// Carries out the step at `state.step`; when it is done, `_stepDone` moves on and calls this
// again. Past the last step a pass is complete: with 3 steps and 2 loops, step 3 makes `loop` 1
// and goes back to step 0, and the next time `loop` becomes 2 and the run finishes. With 0 loops
// that end is not reached.
void SessionAutomation::_runStep(Run& run) {
  if (!run.state.running) return;
  if (run.state.step >= run.state.steps) {
    ++run.state.loop;
    if (run.state.loops != 0 && run.state.loop >= run.state.loops) {
      _finish(run.macro.id, QStringLiteral("Последовательность ") + inQuotes(run.macro.name) +
                                QStringLiteral(" выполнена: отправлено %1").arg(run.state.sent));
      return;
    }
    run.state.step = 0;
  }
  // Points into the run's own copy of the command, so editing or removing the command in the
  // session does not disturb a run under way.
  const SequenceStep& step = run.macro.steps[static_cast<std::size_t>(run.state.step)];
  const std::string id = run.macro.id;
  const std::uint64_t generation = run.generation;
  // The steps share one timer and one generation, so the check in `_stepDone` cannot tell an old
  // step's handler from the current one. Without this, the second of two wait steps would fire
  // both handlers and advance twice.
  QObject::disconnect(&run.timer, nullptr, nullptr, nullptr);
  switch (step.kind) {
    case StepKind::send: {
      ByteArray bytes;
      try {
        bytes = SessionController::encodeMacro(stepAsMacro(run.macro, step), _session.codec());
      } catch (const InputFormatError& e) {
        _finish(id, inQuotes(run.macro.name) + QStringLiteral(", шаг %1: ").arg(run.state.step + 1) +
                        QString::fromStdString(e.message()));
        return;
      }
      if (bytes.empty()) {  // nothing to put on the line: the step is done
        // Goes through the event loop instead of calling `_stepDone` directly: a sequence of empty
        // steps that loops without end would otherwise recurse and never give the loop a turn.
        QTimer::singleShot(0, this, [this, id, generation] { _stepDone(id, generation); });
        return;
      }
      QPointer<SessionAutomation> self(this);
      _showReceived();
      QCoro::connect(_session.sendBytes(toQByteArray(bytes)), this,
                     [self, this, id, generation](std::optional<QString> error) {
                       if (!self || _disposed) return;
                       Run* r = _find(id);
                       if (!r || r->generation != generation) return;
                       if (error) {
                         _finish(id, QStringLiteral("Последовательность ") + inQuotes(r->macro.name) +
                                         QStringLiteral(" остановлена: ") + *error);
                         return;
                       }
                       ++r->state.sent;
                       _stepDone(id, generation);
                     });
      return;
    }
    // A negative time counts as 0, which ends the wait on the next pass of the event loop.
    case StepKind::wait:
      QObject::connect(&run.timer, &QTimer::timeout, this,
                       [this, id, generation] { _stepDone(id, generation); });
      run.timer.start(std::max(step.ms, 0));
      _changed();
      return;
    case StepKind::expect: {
      // Built only when the step is reached, so just the data received from now on counts; a reply
      // that came earlier does not satisfy it.
      auto matcher = std::make_unique<StreamMatcher>();
      matcher->setPatterns({{step.match, step.pattern}}, _session.codec());
      // A pattern that gave no usable matcher ends the run now, with its reason, as nothing
      // received could ever satisfy the wait.
      if (matcher->empty()) {
        _finish(id, inQuotes(run.macro.name) + QStringLiteral(", шаг %1: ").arg(run.state.step + 1) +
                        matcher->errors().front());
        return;
      }
      run.expect = std::move(matcher);
      QObject::connect(&run.timer, &QTimer::timeout, this, [this, id, generation] {
        Run* r = _find(id);
        if (!r || r->generation != generation || !r->expect) return;
        // Cleared before `_updateListening`, which looks at `expect` to see whether someone still
        // waits.
        r->expect.reset();
        _updateListening();
        const SequenceStep& s = r->macro.steps[static_cast<std::size_t>(r->state.step)];
        const QString what = QStringLiteral("нет ответа «") + QString::fromStdString(s.pattern) +
                             QStringLiteral("» за %1 мс").arg(s.ms);
        if (s.stopOnTimeout) {
          _finish(id, QStringLiteral("Последовательность ") + inQuotes(r->macro.name) +
                          QStringLiteral(" остановлена: ") + what);
        } else {
          _notice(inQuotes(r->macro.name) + QStringLiteral(": ") + what + QStringLiteral(", дальше"));
          _stepDone(id, generation);
        }
      });
      // A time of 0 does not mean waiting without limit: it times out on the next pass of the
      // event loop.
      run.timer.start(std::max(step.ms, 0));
      _updateListening();
      _changed();
      return;
    }
  }
}

// Moves a sequence to its next step, whether a send ended, a wait ran out or a reply came.
// Stopping the timer matters in the last case, where the timeout is still pending.
void SessionAutomation::_stepDone(const std::string& macroId, std::uint64_t generation) {
  Run* run = _find(macroId);
  if (_disposed || !run || run->generation != generation || !run->state.running) return;
  run->timer.stop();
  run->expect.reset();
  _updateListening();
  ++run->state.step;
  _runStep(*run);
  _changed();
}

// The common end of a run, whatever the reason. Only the first call for a run has an effect, so
// competing ends leave one notice. A send under way is not called back; the new generation just
// makes its completion be ignored. The counters stay for `runState`.
void SessionAutomation::_finish(const std::string& macroId, const QString& notice) {
  Run* run = _find(macroId);
  if (!run || !run->state.running) return;
  run->state.running = false;
  run->generation = ++_generation;
  run->timer.stop();
  run->expect.reset();
  run->sending = false;
  _updateListening();
  if (!notice.isEmpty()) _notice(notice);
  _changed();
}

void SessionAutomation::stop(const std::string& macroId) {
  Run* run = _find(macroId);
  if (!run || !run->state.running) return;
  const QString what = run->state.sequence ? QStringLiteral("Последовательность ") : QStringLiteral("Повтор ");
  // The Russian verb agrees with its noun: «Повтор … остановлен», but «Последовательность …
  // остановлена».
  _finish(macroId, what + inQuotes(run->macro.name) +
                       QStringLiteral(" остановлен%1: отправлено %2")
                           .arg(run->state.sequence ? QStringLiteral("а") : QString())
                           .arg(run->state.sent));
}

// Goes by id alone, so a command edited during its run is stopped by the first click, and only the
// next click starts the new form.
void SessionAutomation::toggle(const Macro& macro) {
  if (running(macro.id)) {
    stop(macro.id);
  } else {
    start(macro);
  }
}

void SessionAutomation::stopSequences() {
  // The ids are gathered first, so that `_runs` is not being walked while `_finish` calls out to
  // the session.
  std::vector<std::string> ids;
  for (const auto& [id, run] : _runs) {
    if (run->state.running && run->state.sequence) ids.push_back(id);
  }
  for (const std::string& id : ids) stop(id);
}

void SessionAutomation::stopAll() {
  std::vector<std::string> ids;
  for (const auto& [id, run] : _runs) {
    if (run->state.running) ids.push_back(id);
  }
  for (const std::string& id : ids) stop(id);
}

bool SessionAutomation::running(const std::string& macroId) const {
  const auto it = _runs.find(macroId);
  return it != _runs.end() && it->second->state.running;
}

bool SessionAutomation::anyRunning() const {
  return std::any_of(_runs.begin(), _runs.end(), [](const auto& r) { return r.second->state.running; });
}

bool SessionAutomation::anySequenceRunning() const {
  return std::any_of(_runs.begin(), _runs.end(), [](const auto& r) {
    return r.second->state.running && r.second->state.sequence;
  });
}

std::optional<SessionAutomation::RunState> SessionAutomation::runState(const std::string& macroId) const {
  const auto it = _runs.find(macroId);
  if (it == _runs.end()) return std::nullopt;
  return it->second->state;
}

// ---- automatic answers ----

void SessionAutomation::setAnswers(AnswerSettings answers) {
  _answers = std::move(answers);
  _paused = false;
  _onceDone.clear();
  // Answers sent under the old rules do not count against the new limit.
  _answerTimes.clear();
  _rebuildMatcher();
}

void SessionAutomation::resumeAnswers() {
  // Not only for a pause: it also arms "once" rules again that have already answered.
  if (!_paused && _onceDone.empty()) return;
  _paused = false;
  _onceDone.clear();
  _answerTimes.clear();
  // The scanner got no chunks during the pause, so what it saw before does not join up with what
  // comes next.
  if (_scanner) _scanner->reset();
  _updateListening();
  _changed();
}

// Compiles the enabled rules twice from one list: here to learn of bad patterns, and in the
// scanner to search. The shared order lets a hit's index be looked up in `_matcherRules`: with
// rules 0 and 2 enabled and 1 disabled it holds {0, 2}, so hit index 1 means rule 2.
void SessionAutomation::_rebuildMatcher() {
  std::vector<StreamMatcher::Pattern> patterns;
  _matcherRules.clear();
  for (std::size_t i = 0; i < _answers.rules.size(); ++i) {
    const AnswerRule& rule = _answers.rules[i];
    if (!rule.enabled || rule.pattern.empty()) continue;
    patterns.push_back({rule.match, rule.pattern});
    _matcherRules.push_back(i);
  }
  _matcher.setPatterns(patterns, _session.codec());
  if (!_matcher.empty() && !_scanner && !_disposed) {
    _scanner = std::make_unique<AnswerScanner>();
    QObject::connect(_scanner.get(), &AnswerScanner::found, this, &SessionAutomation::_onHits);
    QObject::connect(_scanner.get(), &AnswerScanner::fellBehind, this, [this] {
      _notice(QStringLiteral("Автоответы не успевают за приёмом: часть принятого не проверена"));
    });
  }
  // Moves the list away, so it must come after `_matcher` has been given it. An existing scanner
  // also gets an empty list, which takes the old patterns from it.
  if (_scanner) _scanner->setPatterns(std::move(patterns), _session.codec());
  _updateListening();
}

std::map<std::string, QString> SessionAutomation::ruleErrors() const {
  std::map<std::string, QString> errors;
  for (std::size_t k = 0; k < _matcherRules.size() && k < _matcher.errors().size(); ++k) {
    if (!_matcher.errors()[k].isEmpty()) errors[_answers.rules[_matcherRules[k]].id] = _matcher.errors()[k];
  }
  return errors;
}

void SessionAutomation::received(const QByteArray& chunk) {
  if (!_listening) return;
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(chunk.constData()),
                                            static_cast<std::size_t>(chunk.size()));
  // Waiting steps first: a reply that ends a wait is not also the start of the next one.
  std::vector<std::pair<std::string, std::uint64_t>> satisfied;
  for (auto& [id, run] : _runs) {
    if (run->expect && !run->expect->feed(bytes).empty()) satisfied.emplace_back(id, run->generation);
  }
  // The generation was noted with the id, so a run that ended or restarted since then is passed
  // over.
  for (const auto& [id, generation] : satisfied) _stepDone(id, generation);
  // Asked again here, because `_listening` may hold only for the sake of a waiting step while the
  // answers are paused.
  if (!_paused && _scanner && !_matcher.empty()) _scanner->feed(chunk);
}

void SessionAutomation::_onHits(const std::vector<StreamMatcher::Hit>& hits) {
  using Clock = std::chrono::steady_clock;
  for (const StreamMatcher::Hit& hit : hits) {
    if (_paused) return;
    const AnswerRule rule = _answers.rules[_matcherRules[hit.index]];
    if (rule.once && _onceDone.count(rule.id) > 0) continue;
    const Clock::time_point now = Clock::now();
    // Leaves only the last second's answers. With a limit of 10 and answers at 0.0, 0.1 … 0.9 s, a
    // hit at 0.95 s finds ten and pauses the answers; at 1.0 s the first would have dropped out
    // and the hit would be answered.
    while (!_answerTimes.empty() && now - _answerTimes.front() >= std::chrono::seconds(1)) {
      _answerTimes.pop_front();
    }
    if (static_cast<int>(_answerTimes.size()) >= _answers.maxPerSecond) {
      _paused = true;
      _updateListening();
      _notice(QStringLiteral("Автоответы приостановлены: больше %1 ответов в секунду")
                  .arg(_answers.maxPerSecond));
      _changed();
      return;
    }
    // Counted when the answer is decided on, before its delay and whatever becomes of the send, so
    // delayed answers cannot slip past the limit.
    _answerTimes.push_back(now);
    if (rule.once) _onceDone.insert(rule.id);
    _sendAnswer(rule, hit.groups);
  }
}

void SessionAutomation::_sendAnswer(const AnswerRule& rule, const QStringList& groups) {
  ByteArray bytes;
  // The groups go in before the reply is parsed, so in hex mode a group's text is read as hex: "02
  // $1 03" with the group "0A" gives the bytes 02 0A 03.
  const std::string reply = substituteGroups(rule.reply, groups);
  try {
    bytes = rule.replyMode == SendMode::hex ? Bytes::parseHexInput(reply)
                                            : Bytes::encodeText(reply, _session.codec(), "", true);
  } catch (const InputFormatError& e) {
    _notice(QStringLiteral("Автоответ ") + inQuotes(rule.name) + QStringLiteral(": ") +
            QString::fromStdString(e.message()));
    return;
  }
  if (bytes.empty()) return;
  const QByteArray payload = toQByteArray(bytes);
  QPointer<SessionAutomation> self(this);
  // Holds its own copy of the payload and checks again that the automation is alive, since it may
  // run only after the rule's delay.
  const auto send = [self, this, payload] {
    if (!self || _disposed) return;
    _showReceived();
    QCoro::connect(_session.sendBytes(payload, true, true), this, [self, this](std::optional<QString> error) {
      // An error just leaves the count as it was; when the transport fails, `sendBytes` has
      // already put a notice in the output.
      if (!self || _disposed || error) return;
      ++_answersSent;
      _changed();
    });
  };
  if (rule.delayMs > 0) {
    QTimer::singleShot(rule.delayMs, Qt::PreciseTimer, this, send);
  } else {
    send();
  }
}

void SessionAutomation::linkChanged(bool open) {
  // Called on each status of the link, so only a real change goes further. For a TCP server, the
  // last client leaving counts as a loss and ends the runs; a new link does not start them again.
  if (open == _linkOpen) return;
  _linkOpen = open;
  if (_scanner) _scanner->reset();  // a new link is a new stream
  if (open) return;
  std::vector<std::string> ids;
  for (const auto& [id, run] : _runs) {
    if (run->state.running) ids.push_back(id);
  }
  for (const std::string& id : ids) {
    Run* run = _find(id);
    const QString what = run->state.sequence ? QStringLiteral("Последовательность ") : QStringLiteral("Повтор ");
    _finish(id, what + inQuotes(run->macro.name) + QStringLiteral(" прерван%1: связь потеряна, отправлено %2")
                    .arg(run->state.sequence ? QStringLiteral("а") : QString())
                    .arg(run->state.sent));
  }
}

void SessionAutomation::_updateListening() {
  // A pause silences the answers only: a waiting step still gets its data.
  const bool waiting = std::any_of(_runs.begin(), _runs.end(), [](const auto& r) { return bool(r.second->expect); });
  _listening = !_disposed && (waiting || (!_paused && !_matcher.empty()));
}

void SessionAutomation::_notice(const QString& text) { _session._onNotice(text); }

// Told on the session's next tick, so that a fast repeat does not redraw once per send.
void SessionAutomation::_changed() {
  _session._outputChanged = true;
  _session._startTicker();
}

// What arrived before a reply goes to the output before it, not at the next tick after it.
void SessionAutomation::_showReceived() {
  if (_session._drainInbox()) _session._outputChanged = true;
}

// Unlike `setAnswers`, this keeps the pause and the "once" marks. A step that is already waiting
// keeps the matcher it made with the old encoding.
void SessionAutomation::codecChanged() { _rebuildMatcher(); }

// Takes one digit per group: "$12" is group 1 followed by "2". With the groups {"ab12", "12"},
// "$1-$$-$7x" becomes "12-$-x". A "$" at the end or before another character is copied as it is.
std::string substituteGroups(const std::string& reply, const QStringList& groups) {
  if (reply.find('$') == std::string::npos) return reply;
  std::string out;
  out.reserve(reply.size());
  for (std::size_t i = 0; i < reply.size(); ++i) {
    const char c = reply[i];
    if (c == '$' && i + 1 < reply.size()) {
      const char next = reply[i + 1];
      if (next == '$') {
        out += '$';
        ++i;
        continue;
      }
      if (next >= '0' && next <= '9') {
        const int group = next - '0';
        if (group < groups.size()) out += groups[group].toStdString();
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

}  // namespace quorl
