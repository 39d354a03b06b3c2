// Automation of a session on the real event loop: the stream matcher over chunk boundaries,
// repeating commands, sequences with waits for replies, automatic answers and their rate limit,
// against loopback peers and `quorl sim`.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>

#include <string>
#include <vector>

#include "session/session_automation.h"
#include "session/session_controller.h"
#include "session/session_fixtures.h"
#include "session/stream_matcher.h"

namespace quorl {
namespace {

using test::await;
using test::LoopbackPeer;
using test::ScriptedSession;
using test::waitUntil;

// The span only borrows the string's storage, so the string must outlive the call that reads it. A
// temporary such as substr(3) lives to the end of the full expression, which covers a feed() in
// the same statement.
std::span<const std::uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// ---- the matcher ----

struct MatcherCase {
  const char* what;
  // A hit's index is the position of its pattern in this list, which is how "1:CB" names the
  // second pattern.
  std::vector<StreamMatcher::Pattern> patterns;
  // Each entry is one feed() call on the same matcher, so an empty string stands for a feed of no
  // bytes.
  std::vector<std::string> chunks;
  // "index:group0" per hit, in order
  std::vector<std::string> expected;
};

TEST(StreamMatcher, FindsEachMatchOnceWhereverTheChunksSplitIt) {
  // Two cases fix what a reported match uses up. In "aaa" the hit takes the first two letters and
  // the third has no free partner, so there is one hit. After "OK", the chunk "K" must not pair
  // with the O already reported, while "xOK" brings a fresh pair and the second hit. In the escape
  // case #0D means a carriage return, so "OK\n" gives nothing and "OK\r" matches.
  const std::vector<MatcherCase> cases = {
      {"text in one chunk", {{MatchKind::text, "login:"}}, {"Welcome\r\nlogin: "}, {"0:login:"}},
      {"text split three ways", {{MatchKind::text, "login:"}}, {"lo", "gi", "n: "}, {"0:login:"}},
      {"split after the first byte", {{MatchKind::text, "login:"}}, {"xxl", "ogin:"}, {"0:login:"}},
      {"not found again from the tail", {{MatchKind::text, "OK"}}, {"OK", "", "K", "xOK"}, {"0:OK", "0:OK"}},
      {"no overlapping repeats", {{MatchKind::text, "aa"}}, {"aaa"}, {"0:aa"}},
      {"escape in a text pattern", {{MatchKind::text, "OK#0D"}}, {"OK\n", "OK\r"}, {"0:OK\r"}},
      {"hex split over chunks", {{MatchKind::hex, "7E 01 02 7E"}}, {"\x7E\x01", "\x02", "\x7E"}, {"0:~\x01\x02~"}},
      {"two patterns, same last byte",
       {{MatchKind::text, "AB"}, {MatchKind::text, "CB"}},
       {"xAB", "CB"},
       {"0:AB", "1:CB"}},
      {"regex with a group over a split", {{MatchKind::regex, "id=(\\d+);"}}, {"id=4", "2;"}, {"0:id=42;"}},
      {"regex not repeated for a reported match", {{MatchKind::regex, "E\\d"}}, {"E1", "x", "E2"}, {"0:E1", "0:E2"}},
      {"empty and bad patterns never match",
       {{MatchKind::text, ""}, {MatchKind::hex, "7G"}, {MatchKind::regex, "("}},
       {"anything 7G ("},
       {}},
  };
  for (const MatcherCase& c : cases) {
    // A new matcher for each case keeps the unmatched tail of one case from completing a pattern
    // in the next.
    StreamMatcher matcher;
    matcher.setPatterns(c.patterns, ByteCodec::utf8);
    std::vector<std::string> got;
    for (const std::string& chunk : c.chunks) {
      // Hits of all chunks go into one list, so the comparison checks their order and number but
      // not which chunk completed them.
      for (const auto& hit : matcher.feed(bytesOf(chunk))) {
        // value(0) yields an empty string when a hit has no groups, where an index would be out of
        // range. Such a hit then shows up as a mismatch instead of a crash.
        got.push_back(std::to_string(hit.index) + ":" + hit.groups.value(0).toStdString());
      }
    }
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

// errors() runs parallel to the pattern list, with an empty text for a usable pattern. The two
// broken patterns must not disturb the third, which still gives the whole match first and then its
// groups: "v2.7", "2", "7".
TEST(StreamMatcher, NamesWhyAPatternCannotMatchAndGivesRegexGroups) {
  StreamMatcher matcher;
  matcher.setPatterns({{MatchKind::hex, "7G"}, {MatchKind::regex, "("}, {MatchKind::regex, "v(\\d)\\.(\\d)"}},
                      ByteCodec::utf8);
  EXPECT_FALSE(matcher.errors()[0].isEmpty());
  EXPECT_TRUE(matcher.errors()[1].startsWith(QStringLiteral("Ошибка в выражении")));
  EXPECT_TRUE(matcher.errors()[2].isEmpty());
  const auto hits = matcher.feed(bytesOf("fw v2.7\r\n"));
  // This has to be an ASSERT, because the next check reads hits[0] and would run past an empty
  // result.
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].groups, (QStringList{"v2.7", "2", "7"}));
}

TEST(StreamMatcher, TextPatternsFollowTheCodec) {
  StreamMatcher matcher;
  // The pattern is encoded with the codec before it is compared with the stream. In Windows-1251
  // it is 7 bytes, one per character; as UTF-8 it would be 13 and could not match these bytes. The
  // group comes back as Unicode text.
  matcher.setPatterns({{MatchKind::text, "Пароль:"}}, ByteCodec::cp1251);
  const std::string cp1251 = "\xCF\xE0\xF0\xEE\xEB\xFC:";  // "Пароль:" in Windows-1251
  const auto hits = matcher.feed(bytesOf(cp1251.substr(0, 3)));
  EXPECT_TRUE(hits.empty());
  const auto rest = matcher.feed(bytesOf(cp1251.substr(3)));
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].groups.value(0), QStringLiteral("Пароль:"));
}

TEST(AnswerReply, SubstitutesGroupsAndKeepsDoubledDollars) {
  const QStringList groups{"id=42;", "42"};
  EXPECT_EQ(substituteGroups("ACK $1#0D", groups), "ACK 42#0D");
  // Traced from left to right: $0 becomes the whole match, $$ becomes one dollar and leaves the 1
  // as plain text, $9 names a group that does not exist and becomes nothing, and a lone $ at the
  // end stays. In the line before, the escape #0D passes through untouched.
  EXPECT_EQ(substituteGroups("$0|$$1|$9|$", groups), "id=42;|$1||$");
}

TEST(AutomaticRows, OnlyTheAnswersSentRowsAreMarkedAndTheMarkSurvivesARebuild) {
  TerminalBuffer buffer;
  buffer.feed(RowKind::rx, bytesOf("login: "));
  // The last argument marks the row as automatic; the next feed leaves it out and must give an
  // ordinary sent row. The prompt before has no line end, yet the sent bytes must still open a row
  // of their own.
  buffer.feed(RowKind::tx, bytesOf("admin\r\n"), true, true);
  buffer.feed(RowKind::tx, bytesOf("ls\r\n"), true);
  buffer.feed(RowKind::rx, bytesOf("x\n"));
  // One letter per row: R for a row that is not sent, A for an automatic sent row, T for another
  // sent row. It reads the buffer at each call, so the same helper serves before and after the
  // change of view.
  const auto marks = [&] {
    std::string out;
    for (std::size_t i = 0; i < buffer.rowCount(); ++i) {
      const TerminalRow& row = buffer.rowAt(i);
      out += row.kind == RowKind::tx ? (row.automatic ? 'A' : 'T') : 'R';
    }
    return out;
  };
  EXPECT_EQ(marks(), "RATR");
  EXPECT_NE(buffer.exportText(false).find(">> [авто] admin\n>> ls"), std::string::npos);
  DisplaySettings hex = buffer.settings();
  hex.viewMode = ViewMode::hex;
  // Changing the view mode lays the rows out anew, so the mark has to be kept with the stored data
  // and not just in the finished rows.
  buffer.setSettings(hex);
  EXPECT_EQ(marks(), "RATR");
}

// ---- helpers for sessions on loopback ----

Macro repeating(std::string id, std::string payload, int ms) {
  // The id is the key that running() and runState() are asked with later; repeatMs is the time
  // between two sends.
  Macro m;
  m.id = std::move(id);
  m.name = "Опрос";
  m.payload = std::move(payload);
  m.repeatMs = ms;
  return m;
}

SequenceStep sendStep(std::string payload) {
  SequenceStep s;
  s.kind = StepKind::send;
  s.payload = std::move(payload);
  return s;
}

// Here ms is the longest wait for the pattern. With stop set, a time-out ends the whole run;
// without it, the run goes on with the next step.
SequenceStep expectStep(std::string pattern, int ms, bool stop = true, MatchKind kind = MatchKind::text) {
  SequenceStep s;
  s.kind = StepKind::expect;
  s.pattern = std::move(pattern);
  s.match = kind;
  s.ms = ms;
  s.stopOnTimeout = stop;
  return s;
}

// A loops value of 0 repeats the steps until the run is stopped. The fixed id "seq" is what the
// tests look the run up by.
Macro sequence(std::vector<SequenceStep> steps, int loops = 1) {
  Macro m;
  m.id = "seq";
  m.name = "Вход";
  m.steps = std::move(steps);
  m.loops = loops;
  return m;
}

AnswerRule rule(std::string pattern, std::string reply, MatchKind kind = MatchKind::text,
                SendMode replyMode = SendMode::text) {
  AnswerRule r;
  // Id and name copy the pattern before it is moved into the rule below; after the move its
  // content would be unspecified. The ids stay distinct as long as the patterns of one test
  // differ.
  r.id = "r-" + pattern;
  r.name = pattern;
  r.match = kind;
  r.pattern = std::move(pattern);
  r.reply = std::move(reply);
  r.replyMode = replyMode;
  return r;
}

// The peer must be declared before the session, since the session's initializer asks it for its
// port. Destruction runs the other way, so the session goes while its peer still exists.
struct TcpSession {
  LoopbackPeer peer;
  SessionController session{test::tcpClient(peer.port()), "t1", "Петля"};
  TcpSession() {
    await(session.openLink());
    // Both ends are awaited, because the client may be ready before the peer has accepted it and
    // tests use clients()[0] at once. It is an EXPECT because fatal assertions cannot be used in a
    // constructor.
    EXPECT_TRUE(waitUntil([&] { return session.canSend() && !peer.clients().empty(); }));
  }
  bool exportHas(const std::string& text) const {
    return session.exportText().find(text) != std::string::npos;
  }
};

// ---- repeat ----

TEST(Repeat, At100MsSendsTenTimesASecondAndStopsWhenTheLinkDrops) {
  TcpSession t;
  const Macro poll = repeating("m1", "P", 100);
  t.session.automation().toggle(poll);
  ASSERT_TRUE(t.session.automation().running("m1"));
  // qWait() keeps the event loop running, which the repeat timer and the peer's socket both need;
  // a plain sleep would stop them.
  QTest::qWait(1000);
  const qsizetype inASecond = t.peer.received().count('P');
  // At 100 ms a second holds 10 sends; one either way is allowed for timer jitter and for where
  // the first send falls.
  EXPECT_GE(inASecond, 9);
  EXPECT_LE(inASecond, 11);
  EXPECT_EQ(t.session.automation().runState("m1")->sent, inASecond);

  t.peer.clients()[0]->disconnectFromHost();  // the device goes away
  ASSERT_TRUE(waitUntil([&] { return !t.session.automation().running("m1"); }));
  // Told whichever comes first: the link's status or a send that finds no link.
  ASSERT_TRUE(waitUntil([&] { return t.exportHas("Повтор «Опрос» прерван: связь потеряна") ||
                                     t.exportHas("Повтор «Опрос» остановлен: Нет соединения"); }))
      << t.session.exportText();
  // The state of a run stays readable after it has ended, so its count can be compared again after
  // three more periods.
  const qsizetype atStop = t.session.automation().runState("m1")->sent;
  QTest::qWait(300);
  EXPECT_EQ(t.session.automation().runState("m1")->sent, atStop) << "nothing more after the drop";
}

TEST(Repeat, ASecondClickStopsAndAStartWithoutLinkDoesNothing) {
  TcpSession t;
  const Macro poll = repeating("m1", "P", 50);
  t.session.automation().toggle(poll);
  ASSERT_TRUE(waitUntil([&] { return t.peer.received().count('P') >= 2; }));
  t.session.automation().toggle(poll);
  EXPECT_FALSE(t.session.automation().running("m1"));
  const qsizetype atStop = t.peer.received().count('P');
  QTest::qWait(200);
  // A send handed to the socket before the stop may still arrive, hence the margin of one. At 50
  // ms, a repeat that went on would add about four in this wait.
  EXPECT_LE(t.peer.received().count('P'), atStop + 1) << "at most the send already on its way";

  await(t.session.closeLink());
  ASSERT_TRUE(waitUntil([&] { return !t.session.canSend(); }));
  t.session.automation().toggle(poll);
  EXPECT_FALSE(t.session.automation().running("m1"));
  EXPECT_TRUE(t.exportHas("нет соединения, не запущена"));
}

// ---- sequences ----

TEST(Sequence, WaitsForAReplySplitOverChunksThenGoesOn) {
  TcpSession t;
  t.peer.onBytes = [](QTcpSocket* socket, const QByteArray& bytes) {
    // Only the first command is answered. "NEXT" does not contain "AT", so the last step draws no
    // further reply.
    if (!bytes.contains("AT")) return;
    socket->write("O");
    // The flush pushes "O" out on its own; otherwise it could leave together with the later bytes.
    // The socket is also the timer's context, so the delayed write is dropped if the socket is
    // destroyed first.
    socket->flush();
    QTimer::singleShot(80, socket, [socket] { socket->write("K\r\n"); });
  };
  t.session.automation().start(sequence({sendStep("AT#0D"), expectStep("OK", 2000), sendStep("NEXT")}));
  ASSERT_TRUE(waitUntil([&] { return t.peer.received().contains("NEXT"); })) << t.session.exportText();
  ASSERT_TRUE(waitUntil([&] { return !t.session.automation().running("seq"); }));
  // Only the two send steps count, not the wait for the reply.
  EXPECT_EQ(t.session.automation().runState("seq")->sent, 2);
  EXPECT_FALSE(t.session.automation().listening()) << "no step waits any more";
  EXPECT_TRUE(t.exportHas("выполнена"));
}

TEST(Sequence, ATimeOutStopsOrGoesOnAsTheStepSays) {
  TcpSession t;
  // This peer has no onBytes handler and so never replies; the wait can end only by its time-out.
  t.session.automation().start(sequence({sendStep("A"), expectStep("NEVER", 150), sendStep("B")}));
  ASSERT_TRUE(waitUntil([&] { return !t.session.automation().running("seq"); }));
  EXPECT_TRUE(t.exportHas("нет ответа «NEVER» за 150 мс")) << t.session.exportText();
  // Gives a wrongly sent "B" time to arrive before the exact comparison.
  QTest::qWait(100);
  EXPECT_EQ(t.peer.received(), QByteArray("A")) << "the step after a stopping time-out is not sent";

  t.session.automation().start(sequence({sendStep("C"), expectStep("NEVER", 100, false), sendStep("D")}));
  ASSERT_TRUE(waitUntil([&] { return t.peer.received().endsWith("CD"); })) << t.peer.received().toStdString();
}

TEST(Sequence, RepeatsItsListAndStopsOnRequest) {
  TcpSession t;
  SequenceStep pause;
  pause.kind = StepKind::wait;
  pause.ms = 20;
  t.session.automation().start(sequence({sendStep("x"), pause}, 3));
  ASSERT_TRUE(waitUntil([&] { return !t.session.automation().running("seq"); }));
  // A pause follows the last send too, so the third "x" has time to reach the peer before the run
  // ends and the text is compared.
  EXPECT_EQ(t.peer.received(), QByteArray("xxx"));

  t.session.automation().start(sequence({sendStep("y"), pause}, 0));  // until stopped
  ASSERT_TRUE(waitUntil([&] { return t.peer.received().count('y') >= 5; }));
  t.session.automation().stopSequences();
  EXPECT_FALSE(t.session.automation().running("seq"));
  // Five received letters mean that four passes were completed, so the bound of 4 holds whether
  // passes are counted from 0 or from 1.
  EXPECT_GE(t.session.automation().runState("seq")->loop, 4);
}

// ---- automatic answers ----

TEST(Answers, AnswerALoginPromptAndAHexHandshakeAsAutomaticRows) {
  TcpSession t;
  AnswerSettings answers;
  answers.rules = {rule("login:", "admin#0D"),
                   rule("7E 01 02 7E", "7E 81 02 7E", MatchKind::hex, SendMode::hex)};
  t.session.setAnswers(answers);
  QTcpSocket* device = t.peer.clients()[0];
  device->write("Welcome\r\nlog");
  device->flush();
  // The wait lets the first half of the prompt be read as a chunk of its own, so the match has to
  // span two feeds.
  QTest::qWait(50);
  device->write("in: ");
  ASSERT_TRUE(waitUntil([&] { return t.peer.received() == "admin\r"; })) << t.peer.received().toStdString();

  device->write(QByteArray::fromHex("7e01"));
  device->flush();
  QTest::qWait(50);
  device->write(QByteArray::fromHex("027e"));
  ASSERT_TRUE(waitUntil([&] { return t.peer.received().endsWith(QByteArray::fromHex("7e81027e")); }));
  EXPECT_EQ(t.session.automation().answersSent(), 2);

  ASSERT_TRUE(waitUntil([&] { return t.exportHas(">> [авто] admin"); })) << t.session.exportText();
  // Each answer is a sent row of its own, marked; the prompt before it is shown before it.
  const TerminalBuffer& buffer = t.session.buffer();
  int automaticRows = 0;
  for (std::size_t i = 0; i < buffer.rowCount(); ++i) automaticRows += buffer.rowAt(i).automatic ? 1 : 0;
  EXPECT_EQ(automaticRows, 2);
  const std::string out = t.session.exportText();
  // A missing prompt would give npos, the largest value, and fail the comparison too.
  EXPECT_LT(out.find("login:"), out.find("[авто] admin"));
}

TEST(Answers, OnceRulesDelaysAndGroupsApply) {
  TcpSession t;
  AnswerSettings answers;
  AnswerRule once = rule("ready", "go");
  once.once = true;
  AnswerRule delayed = rule("id=(\\d+)", "ack $1", MatchKind::regex);
  delayed.delayMs = 200;
  answers.rules = {once, delayed};
  t.session.setAnswers(answers);
  QTcpSocket* device = t.peer.clients()[0];
  // Both matches come in one write, so the once rule must already be spent when the second one is
  // handled.
  device->write("ready ready\r\n");
  QElapsedTimer clock;
  // The clock starts before the write, so the whole delay of 200 ms falls inside the measured
  // time. The bound of 180 leaves room for a timer that fires a little early.
  clock.start();
  device->write("id=77\r\n");
  ASSERT_TRUE(waitUntil([&] { return t.peer.received().contains("ack 77"); }));
  EXPECT_GE(clock.elapsed(), 180);
  QTest::qWait(100);
  EXPECT_EQ(t.peer.received().count("go"), 1) << "a once rule answers one time";
}

TEST(Answers, ALoopIsStoppedByTheRateLimit) {
  TcpSession t;
  // An echoing device and a rule that answers its own echo: without a limit, endless.
  t.peer.onBytes = [](QTcpSocket* socket, const QByteArray& bytes) { socket->write(bytes); };
  AnswerSettings answers;
  answers.maxPerSecond = 5;
  answers.rules = {rule("ping", "ping")};
  t.session.setAnswers(answers);
  // One "ping" from the device starts the loop: the session answers, the echo matches again, and
  // so on. After five answers the next echo would need a sixth within the second, and the answers
  // are paused instead. received() counts just what the session sent, so this first "ping" is not
  // in it.
  t.peer.clients()[0]->write("ping");
  ASSERT_TRUE(waitUntil([&] { return t.session.automation().answersPaused(); }));
  EXPECT_TRUE(t.exportHas("Автоответы приостановлены: больше 5 ответов в секунду"));
  QTest::qWait(300);
  EXPECT_EQ(t.session.automation().answersSent(), 5);
  EXPECT_EQ(t.peer.received().count("ping"), 5);

  t.session.automation().resumeAnswers();
  EXPECT_FALSE(t.session.automation().answersPaused());
  EXPECT_TRUE(t.session.automation().listening());
}

TEST(Answers, NoEnabledRuleMeansTheSessionDoesNotListen) {
  ScriptedSession s;
  EXPECT_FALSE(s.session.automation().listening());
  AnswerSettings answers;
  // A rule that is present but disabled must count as no rule at all.
  AnswerRule off = rule("x", "y");
  off.enabled = false;
  answers.rules = {off};
  s.session.setAnswers(answers);
  EXPECT_FALSE(s.session.automation().listening());
  answers.rules[0].enabled = true;
  s.session.setAnswers(answers);
  EXPECT_TRUE(s.session.automation().listening());
}


TEST(Answers, RulesTravelWithTheStoredSessionAndTheBook) {
  AnswerSettings answers;
  answers.maxPerSecond = 7;
  answers.rules = {rule("login:", "admin#0D")};
  SessionController session(test::tcpClient(1), "a", "Щит");
  session.setAnswers(answers);
  EXPECT_EQ(SessionController::fromJson(session.toJson())->answers(), answers);
  const auto fromBook = SessionController::fromBookEntry(session.toBookEntry("b"), "c");
  EXPECT_EQ(fromBook->answers(), answers);
  // The restored rules are in force at once, without another setAnswers().
  EXPECT_TRUE(fromBook->automation().listening());
}

TEST(Answers, AReplyFrameOfTheSimulatorIsAnsweredByItsCommand) {
  test::SimProcess sim;
  ASSERT_NE(sim.port(), 0);
  SessionController session(test::tcpClient(sim.port()), "sim", "Симулятор");
  AnswerSettings answers;
  // For this match kind the groups are the command and the status, so "ack $1 $2" becomes "ack 05
  // FF". The other two rules each miss in one part: one names another command, the other the right
  // command with another status.
  AnswerRule byCommand = rule("05/FF", "ack $1 $2", MatchKind::dav);  // the reply to SET, status FF
  AnswerRule otherCommand = rule("06", "never", MatchKind::dav);
  AnswerRule badStatus = rule("05/7F", "never", MatchKind::dav);
  answers.rules = {byCommand, otherCommand, badStatus};
  session.setAnswers(answers);
  await(session.openLink());
  ASSERT_TRUE(waitUntil([&] { return session.canSend(); }));
  // The relay SET request of the catalogue (`quorl build --op 1`).
  const QByteArray request = QByteArray::fromHex("7E02010000000100050500010000B10A");
  EXPECT_EQ(await(session.sendBytes(request)), std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return session.automation().answersSent() == 1; }))
      << session.exportText() << session.buffer().rxBytes();
  ASSERT_TRUE(waitUntil([&] { return session.exportText().find(">> [авто] ack 05 FF") != std::string::npos; }))
      << session.exportText();
  // Leaves time for a second answer to show up, since the wait above ends as soon as the count
  // reaches one.
  QTest::qWait(100);
  EXPECT_EQ(session.automation().answersSent(), 1) << "neither another command nor another status answers";
}

}  // namespace
}  // namespace quorl
