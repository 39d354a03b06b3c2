// The output's window onto the rows, without a widget: each case is a short story of rows
// arriving, being trimmed or replaced and the user scrolling, with what the window holds after
// every step.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "session/output_window.h"

namespace quorl {
namespace {

using Rows = OutputWindow::Rows;

// Ids run from first to last inclusive and name closed rows. An empty buffer is written with last
// one below first, such as rows(500, 499). With open set, one more row stands after last and
// counts as id last + 1. A raised resets tells the window that the rows were rebuilt.
Rows rows(std::int64_t first, std::int64_t last, bool open = false, std::uint64_t resets = 0) {
  return Rows{first, last, open, resets};
}

// The state expected once act has run. Following, waiting and pinned are compared after each step,
// the three anchor values just while the window holds, so the zeros beside a following step are
// fillers.
struct Step {
  std::string what;
  std::function<void(OutputWindow&)> act;
  bool following;
  std::int64_t anchorId;  // checked while holding
  std::size_t anchorIndex;
  int anchorOffset;
  std::size_t waiting;
  bool pinned = false;
};

// One window lives through all steps of a story, so what a step expects depends on the steps
// before it; inserting or reordering steps changes the numbers after them.
struct Story {
  std::string name;
  bool autoscroll;
  std::vector<Step> steps;
};

// Captures the rows by value, because the action runs long after the table that made it was built.
auto update(Rows r) {
  return [r](OutputWindow& w) { w.update(r); };
}
// The top is an index into the rows last given by update, not an id. With rows 30..149 held,
// scrolled(5, 0, false) anchors id 35.
auto scrolled(std::size_t top, int offset, bool atEnd) {
  return [=](OutputWindow& w) { w.scrolled(top, offset, atEnd); };
}
auto pin(std::size_t top, int offset) {
  return [=](OutputWindow& w) { w.pin(top, offset); };
}
// Reports that the rows on screen reach the end without the user scrolling there. A pinned hold
// stays held on this, while an unpinned one goes back to following if autoscroll is on.
auto reachedEnd(std::size_t top, int offset) {
  return [=](OutputWindow& w) { w.reachedEnd(top, offset); };
}

// Waiting counts the rows past the newest id known when the end was last in view. Held with rows
// up to 99, rows up to 149 leave 50 waiting, and trimming 30 in front changes the anchor's index
// from 40 to 10 but not that count. Trimmed rows no longer wait: with 200..210 left the count is
// 11, not 111. An open row counts too: seen up to id 1, rows(0, 5, true) reach id 6, so 5 wait.
TEST(OutputWindow, FollowsHoldsByIdAndCountsWhatCameBelow) {
  const std::vector<Story> stories = {
      {"following shows the end while rows arrive and are trimmed",
       true,
       {{"first rows", update(rows(0, 9)), true, 0, 0, 0, 0},
        {"more", update(rows(0, 99)), true, 0, 0, 0, 0},
        {"front trimmed", update(rows(10, 120)), true, 0, 0, 0, 0}}},
      {"scrolling away holds by id through appends and front trims",
       true,
       {{"rows", update(rows(0, 99)), true, 0, 0, 0, 0},
        {"scrolled up", scrolled(40, 3, false), false, 40, 40, 3, 0},
        {"50 below", update(rows(0, 149)), false, 40, 40, 3, 50},
        {"30 trimmed in front", update(rows(30, 149)), false, 40, 10, 3, 50},
        {"scrolled further up", scrolled(5, 0, false), false, 35, 5, 0, 50},
        {"back at the end follows", scrolled(100, 7, true), true, 0, 0, 0, 0},
        {"and keeps following", update(rows(30, 160)), true, 0, 0, 0, 0}}},
      {"the anchor trimmed: the oldest row left, from its top",
       true,
       {{"rows", update(rows(0, 99)), true, 0, 0, 0, 0},
        {"held", scrolled(40, 5, false), false, 40, 40, 5, 0},
        {"trimmed past it", update(rows(45, 140)), false, 45, 0, 0, 41},
        {"everything trimmed but the new", update(rows(200, 210)), false, 200, 0, 0, 11}}},
      {"the pill (follow) takes a held view back to following",
       true,
       {{"rows", update(rows(0, 99)), true, 0, 0, 0, 0},
        {"held", scrolled(10, 0, false), false, 10, 10, 0, 0},
        {"rows below", update(rows(0, 120)), false, 10, 10, 0, 21},
        {"pill", [](OutputWindow& w) { w.follow(); }, true, 0, 0, 0, 0}}},
      {"a reset follows again with autoscroll on",
       true,
       {{"rows", update(rows(0, 99)), true, 0, 0, 0, 0},
        {"held", scrolled(10, 0, false), false, 10, 10, 0, 0},
        {"rebuilt", update(rows(100, 180, false, 1)), true, 0, 0, 0, 0}}},
      {"autoscroll off holds at the end; rows wait below",
       false,
       {{"first rows hold the top", update(rows(0, 29)), false, 0, 0, 0, 30},
        {"user at the end", scrolled(20, 4, true), false, 20, 20, 4, 0},
        {"5 below", update(rows(0, 34)), false, 20, 20, 4, 5},
        {"pill: nothing to follow, nothing waits", [](OutputWindow& w) { w.follow(); }, false, 20, 20, 4, 0},
        {"a reset holds the newest row", update(rows(35, 60, false, 1)), false, 60, 25, 0, 0},
        {"rows after the reset wait", update(rows(35, 62, false, 1)), false, 60, 25, 0, 2}}},
      {"turning autoscroll off stops following; on leaves a held view where it is",
       true,
       {{"rows", update(rows(0, 50)), true, 0, 0, 0, 0},
        {"off, held by the caller", [](OutputWindow& w) {
           // The position is handed over before autoscroll goes off, so the window already holds
           // row 40 when following ends and the later step can expect the same anchor.
           w.hold(40, 2);
           w.setAutoscroll(false);
         }, false, 40, 40, 2, 0},
        {"on again", [](OutputWindow& w) { w.setAutoscroll(true); }, false, 40, 40, 2, 0},
        {"rows below", update(rows(0, 60)), false, 40, 40, 2, 10}}},
      {"a held view stays held at the end when told to (a find match)",
       true,
       {{"rows", update(rows(0, 50)), true, 0, 0, 0, 0},
        {"held at the end", [](OutputWindow& w) { w.hold(45, 0); }, false, 45, 45, 0, 0},
        {"rows below", update(rows(0, 55)), false, 45, 45, 0, 5}}},
      {"a pinned hold (a find match) stays at the end until the user scrolls there",
       true,
       {{"rows", update(rows(0, 50)), true, 0, 0, 0, 0},
        {"pinned", pin(45, 0), false, 45, 45, 0, 0, true},
        {"the rows held reach the end", reachedEnd(45, 3), false, 45, 45, 3, 0, true},
        {"rows below", update(rows(0, 55)), false, 45, 45, 3, 5, true},
        {"autoscroll off and on", [](OutputWindow& w) {
           // Both switches run in one step, so the check after it shows that neither drops the
           // pin, the anchor or the 5 rows waiting.
           w.setAutoscroll(false);
           w.setAutoscroll(true);
         }, false, 45, 45, 3, 5, true},
        {"scrolled up, still pinned", scrolled(30, 0, false), false, 30, 30, 0, 5, true},
        {"the user at the end follows", scrolled(50, 2, true), true, 0, 0, 0, 0, false}}},
      {"a pin ends with the pill, by the caller, or with a reset",
       true,
       {{"rows", update(rows(0, 50)), true, 0, 0, 0, 0},
        {"pinned", pin(20, 0), false, 20, 20, 0, 0, true},
        {"pill", [](OutputWindow& w) { w.follow(); }, true, 0, 0, 0, 0, false},
        {"pinned again", pin(20, 0), false, 20, 20, 0, 0, true},
        {"unpinned: held as any hold", [](OutputWindow& w) { w.unpin(); }, false, 20, 20, 0, 0, false},
        {"its rows reach the end: following", reachedEnd(40, 1), true, 0, 0, 0, 0, false},
        {"pinned once more", pin(10, 0), false, 10, 10, 0, 0, true},
        {"cleared", update(rows(51, 50, false, 1)), true, 0, 0, 0, 0, false}}},
      {"an unpinned hold whose rows reach the end is at the end: held there without autoscroll",
       false,
       {{"rows", update(rows(0, 50)), false, 0, 0, 0, 51},
        {"held", scrolled(10, 0, false), false, 10, 10, 0, 51},
        {"reached the end", reachedEnd(40, 2), false, 40, 40, 2, 0}}},
      {"the open row counts as the id it will get and keeps its place once closed",
       true,
       {{"one closed, one open", update(rows(0, 0, true)), true, 0, 0, 0, 0},
        {"held at the open row", scrolled(1, 0, false), false, 1, 1, 0, 0},
        {"it closed, more came", update(rows(0, 5, true)), false, 1, 1, 0, 5}}},
      {"an empty buffer holds the id its first row will get",
       false,
       {{"cleared, ids go on", update(rows(500, 499)), false, 500, 0, 0, 0},
        {"rows come", update(rows(500, 520)), false, 500, 0, 0, 21}}},
  };
  for (const Story& story : stories) {
    SCOPED_TRACE(story.name);
    // A fresh window per story: neither an anchor nor a pin leaks from one story into the next.
    OutputWindow window(story.autoscroll);
    for (const Step& step : story.steps) {
      SCOPED_TRACE(step.what);
      step.act(window);
      EXPECT_EQ(window.following(), step.following);
      EXPECT_EQ(window.waiting(), step.waiting);
      EXPECT_EQ(window.pinned(), step.pinned);
      // While following, the end of the rows decides what is shown, so the anchor has no expected
      // value and is not compared.
      if (!step.following) {
        EXPECT_EQ(window.anchorId(), step.anchorId);
        EXPECT_EQ(window.anchorIndex(), step.anchorIndex);
        EXPECT_EQ(window.anchorOffset(), step.anchorOffset);
      }
    }
  }
}

TEST(OutputWindow, RowsOfABufferFollowItsIdsAcrossTrimsAndClears) {
  DisplaySettings settings;
  // Below the 25 lines fed, so the front is trimmed and the first id is no longer 0. That makes
  // index and id differ, which the checks below rely on.
  settings.maxRows = 20;
  TerminalBuffer buffer(settings);
  auto feed = [&](const std::string& text) {
    buffer.feed(RowKind::rx, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  };
  std::string lines;
  for (int i = 0; i < 25; ++i) lines += "row\n";
  feed(lines + "open");
  Rows r = Rows::of(buffer);
  EXPECT_EQ(r.count(), buffer.rowCount());
  EXPECT_EQ(r.firstId, buffer.rowAt(0).id);
  EXPECT_EQ(r.lastId, 24);
  EXPECT_TRUE(r.open);
  // The window gives the open row the id it will get on closing, one past the last closed id, and
  // finds it at the last index.
  EXPECT_EQ(r.indexOf(r.lastId + 1), buffer.rowCount() - 1);
  // The row just before the first one held was trimmed, so its id has no index.
  EXPECT_EQ(r.indexOf(r.firstId - 1), std::nullopt);
  // Stops before the open row: the buffer reports a negative id for it, while the window's rows
  // count it as lastId + 1.
  for (std::size_t i = 0; i + 1 < buffer.rowCount(); ++i) EXPECT_EQ(r.idAt(i), buffer.rowAt(i).id);

  buffer.clear();
  // The rows are a snapshot of the buffer, so they are taken again after the clear.
  r = Rows::of(buffer);
  EXPECT_EQ(r.count(), 0u);
  // The 25 closed lines used ids 0 to 24. The open row never closed and so used none, which leaves
  // 25 for the next row.
  EXPECT_EQ(r.firstId, 25) << "ids go on after a clear";
  EXPECT_EQ(r.resets, buffer.resetCount());
}

}  // namespace
}  // namespace quorl
