#pragma once
// What a session does by itself: quick commands that repeat every N ms or run a sequence of
// steps, and automatic answers to received data. It sends through the session's own send
// pipeline and tells of itself in the output as notices; the session hands it every received
// chunk, but only while a rule is enabled or a step waits for a reply, so it costs nothing
// otherwise.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "models/automation.h"
#include "models/view_settings.h"
#include "session/answer_scanner.h"
#include "session/stream_matcher.h"

namespace quorl {

class SessionController;

class SessionAutomation : public QObject {
  Q_OBJECT

 public:
  // What the tile of a repeating or sequence command shows.
  struct RunState {
    bool running = false;
    bool sequence = false;
    int sent = 0;   // sends that went out in this run
    int step = 0;   // sequence: the step under way, 0-based
    int steps = 0;
    int loop = 0;   // sequence: passes completed
    int loops = 1;  // 0: until stopped
  };

  explicit SessionAutomation(SessionController& session);
  ~SessionAutomation() override;

  // ---- repeating and sequence commands ----
  // Starts a repeating or sequence command (a plain one is not started). Needs a link.
  void start(const Macro& macro);
  void stop(const std::string& macroId);
  // One click: stops a running command, or starts it.
  void toggle(const Macro& macro);
  // Escape: stops every running sequence.
  void stopSequences();
  void stopAll();
  bool running(const std::string& macroId) const;
  bool anyRunning() const;
  bool anySequenceRunning() const;
  // The state of the command's last run (running or not), or none when it never ran.
  std::optional<RunState> runState(const std::string& macroId) const;

  // ---- automatic answers ----
  const AnswerSettings& answers() const { return _answers; }
  // New rules also lift a pause and re-arm "once" rules.
  void setAnswers(AnswerSettings answers);
  bool answersPaused() const { return _paused; }
  void resumeAnswers();
  int answersSent() const { return _answersSent; }
  // Received bytes that the answers' search skipped because it had fallen behind a flood.
  qint64 answersSkippedBytes() const { return _scanner ? _scanner->skippedBytes() : 0; }
  // Reasons why enabled rules never match (a bad pattern), by rule id.
  std::map<std::string, QString> ruleErrors() const;

  // ---- fed by the session ----
  // Whether received chunks are wanted; false costs the receive path nothing.
  bool listening() const { return _listening; }
  void received(const QByteArray& chunk);
  void linkChanged(bool open);
  // The display encoding changed: text patterns are encoded anew.
  void codecChanged();
  void dispose();

 private:
  struct Run;

  void _tickRepeat(Run& run);
  void _advance(const std::string& macroId);
  void _runStep(Run& run);
  void _stepDone(const std::string& macroId, std::uint64_t generation);
  void _finish(const std::string& macroId, const QString& notice);
  void _onHits(const std::vector<StreamMatcher::Hit>& hits);
  void _sendAnswer(const AnswerRule& rule, const QStringList& groups);
  void _rebuildMatcher();
  void _updateListening();
  void _notice(const QString& text);
  void _showReceived();
  void _changed();
  Run* _find(const std::string& macroId);

  SessionController& _session;
  std::map<std::string, std::unique_ptr<Run>> _runs;
  std::uint64_t _generation = 0;
  AnswerSettings _answers;
  std::vector<std::size_t> _matcherRules;  // matcher pattern index → rule index
  // Compiled on this thread only to tell bad patterns; the search runs in the scanner.
  StreamMatcher _matcher;
  std::unique_ptr<AnswerScanner> _scanner;
  std::set<std::string> _onceDone;
  std::deque<std::chrono::steady_clock::time_point> _answerTimes;
  bool _paused = false;
  int _answersSent = 0;
  bool _linkOpen = false;
  bool _listening = false;
  bool _disposed = false;
};

// Substitutes "$0" … "$9" by those groups of a match ("" past the last), and "$$" by "$".
std::string substituteGroups(const std::string& reply, const QStringList& groups);

}  // namespace quorl
