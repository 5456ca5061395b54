// The result rules of a batch's drawings: how a member's end and its drawing
// on disk make its result, and how the result reads in its line, its row of
// the closing table and its record of the report.
#include "zkhost/jobs/results.h"

#include <gtest/gtest.h>

#include <signal.h>

namespace zkhost::jobs {
namespace {

using nlohmann::json;

TEST(BatchResults, HowAMemberEndedAndItsDrawingMakeItsResult) {
  // Builds one member's end from the facts that vary. The limit is 1.5 in every case, but its text
  // may appear only where the time ran out.
  auto end = [](json result, bool replaced, bool timedOut, bool cancelled, int signal, int status) {
    MemberEnd e;
    e.result = std::move(result);
    e.drawingReplaced = replaced;
    e.timedOut = timedOut;
    e.cancelled = cancelled;
    e.signal = signal;
    e.exitStatus = status;
    e.timeout = 1.5;
    return e;
  };
  const json saved = {{"result", "ok"}, {"saved", true}};
  const json unchanged = {{"result", "ok"}, {"saved", false}, {"unchanged", true}};
  // A null result means the member ended without giving its word. Where there is a word, it
  // decides, even if a signal followed. Without one, a replaced drawing counts as saved, and the
  // way the process ended moves from the failure to the note. With neither, a timeout or
  // cancellation goes before the signal: SIGKILL after a timeout reads "timed out", not "crashed".
  // A plain exit without a word is a failure, with its status as the reason.
  const struct {
    const char* what;
    MemberEnd end;
    std::string result, row;
    bool saved;
    std::string failure, note;
  } cases[] = {
      {"its word: saved", end(saved, true, false, false, 0, 0), "ok", "saved", true, "", ""},
      {"its word: unchanged", end(unchanged, false, false, false, 0, 0), "ok", "unchanged", false, "", ""},
      {"its word: saved, then timed out", end(saved, true, true, false, SIGKILL, 0), "ok", "saved", true, "", ""},
      {"its word: locked", end({{"result", "locked"}, {"saved", false}}, false, false, false, 0, 1), "locked", "locked",
       false, "ended with status 1", ""},
      {"an unknown word fails", end({{"result", "odd"}, {"saved", false}}, false, false, false, 0, 1), "failed",
       "failed", false, "ended with status 1", ""},
      {"replaced, then timed out", end(nullptr, true, true, false, SIGKILL, 0), "ok", "saved", true, "",
       "its process was ended after the save: ran longer than the time limit of 1.5 s"},
      {"replaced, then killed by Ctrl+C", end(nullptr, true, false, true, SIGKILL, 0), "ok", "saved", true, "",
       "its process was ended after the save: cancelled"},
      {"replaced, then crashed", end(nullptr, true, false, false, SIGABRT, 0), "ok", "saved", true, "",
       "its process was ended after the save: ended on signal 6 (Aborted)"},
      {"not replaced, timed out", end(nullptr, false, true, false, SIGKILL, 0), "timed out", "timed out", false,
       "ran longer than the time limit of 1.5 s", ""},
      {"not replaced, cancelled", end(nullptr, false, false, true, SIGTERM, 0), "cancelled", "cancelled", false, "", ""},
      {"not replaced, crashed", end(nullptr, false, false, false, SIGSEGV, 0), "crashed", "crashed", false,
       "ended on signal 11 (Segmentation fault)", ""},
      {"exited without a word", end(nullptr, false, false, false, 0, 3), "failed", "failed", false,
       "ended with status 3", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new Outcome for each case, so no text of an earlier one can remain in a field expected to
    // be empty.
    Outcome o;
    o.path = "a.zkd";
    decideOutcome(o, c.end);
    EXPECT_EQ(c.result, o.result);
    EXPECT_EQ(c.saved, o.saved);
    EXPECT_EQ(c.row, rowOf(o, false));
    EXPECT_EQ(c.failure, o.failure);
    EXPECT_EQ(c.note, o.note);
    const json record = reportRecord(o);
    EXPECT_EQ(c.result, record.at("result"));
    EXPECT_EQ(c.saved, record.at("saved"));
    // The report tells no failure by null, not by an empty string.
    EXPECT_EQ(c.failure.empty() ? json(nullptr) : json(c.failure), record.at("failure"));
  }
}

// What the member said went wrong is its failure; else its last error line.
TEST(BatchResults, AFailureIsWhatTheMemberSaidElseItsLastErrorLine) {
  // The exit status is 1 here too, yet "ended with status 1" must not appear: it is the last
  // resort, after the member's own failure and its last error line.
  MemberEnd e;
  e.result = {{"result", "failed"}, {"saved", false}};
  e.exitStatus = 1;
  e.lastError = "the script failed somewhere";
  Outcome o;
  decideOutcome(o, e);
  EXPECT_EQ("the script failed somewhere", o.failure);
  e.failure = "line 3: expect failed";
  // The same Outcome is decided a second time, so the new failure has to replace the one already
  // there.
  decideOutcome(o, e);
  EXPECT_EQ("line 3: expect failed", o.failure);
}

// One Outcome is carried through the states and only the fields that differ are changed, so each
// line is also checked against leftovers of the one before.
TEST(BatchResults, TheLineOfADrawing) {
  Outcome o;
  o.path = "a.zkd";
  o.result = "ok";
  o.summary = "1 scale renamed (1:20 → Detail)";
  EXPECT_EQ("[1/3] a.zkd: ran: 1 scale renamed (1:20 → Detail)", drawingLine(o, 1, 3, false));
  EXPECT_EQ("[1/3] a.zkd: dry run: 1 scale renamed (1:20 → Detail)", drawingLine(o, 1, 3, true));
  // Saved takes the place of "ran", and the note follows the summary in brackets of its own.
  o.saved = true;
  o.note = "its process was ended after the save: cancelled";
  EXPECT_EQ("[2/3] a.zkd: saved: 1 scale renamed (1:20 → Detail) (its process was ended after the save: cancelled)",
            drawingLine(o, 2, 3, false));
  // Both have to be taken back, as the drawing is no longer saved and its note would belong to the
  // earlier state.
  o.saved = false;
  o.note.clear();
  o.unchanged = true;
  // The summary is filled but must not be printed: "unchanged" already says it.
  o.summary = "nothing changed";
  EXPECT_EQ("[3/3] a.zkd: unchanged", drawingLine(o, 3, 3, false));
  // unchanged and the summary are still set from the step before. A result other than ok goes
  // before them, so the line holds only that word and the failure.
  o.result = "crashed";
  o.failure = "ended on signal 6 (Aborted)";
  EXPECT_EQ("[3/3] a.zkd: crashed: ended on signal 6 (Aborted)", drawingLine(o, 3, 3, false));
}

}  // namespace
}  // namespace zkhost::jobs
