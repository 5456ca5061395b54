// The three commands of the module, each run again and again with the Nth
// fallible host call failing (N = 1, 2, 3 ... until a run passes without a
// fault). After every run the host and the drawing are intact; the run
// without a fault does all the user asked.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "drawing_fixture.h"
#include "fault_harness.h"
#include "scoped_env.h"
#include "shell/ScaleListApp.h"
#include "zk/zkscalelist.h"
#include "zkhost/core/console.h"
#include "zkhost/core/faults.h"
#include "zkhost/files/settings.h"

namespace {

using fault_test::DrawingState;
using fault_test::Json;
using fault_test::ListChanges;
using fault_test::ObjectChanges;
using fault_test::Outcome;

// More runs than any command makes calls: a loop that gets here never ends.
constexpr int kMaxRuns = 5000;

std::vector<Json> steps(const char* lines) {
  std::vector<Json> out;
  for (const auto& s : Json::parse(lines)) out.push_back(s);
  return out;
}

std::uint64_t handle(const char* hex) { return zkhost::db::parseHandleText(hex); }

// Selects objects (by handle) before the command.
void preselect(OpenDrawing& d, const std::vector<const char*>& handles) {
  std::vector<ZkDbObjectId> ids;
  for (const char* h : handles) ids.push_back(d.id(handle(h)));
  d.db().setImpliedSelection(ids);
}

class CommandFaults : public ::testing::Test {
 protected:
  void SetUp() override { ScopedEnv::language(mEnv, "en"); }

  // What the user asks of the drawing, in terms of the drawing before the run.
  struct Asked {
    ObjectChanges objects;
    ListChanges list;
  };

  // Runs the command on a fresh example drawing for N = 1, 2, 3 ..., first
  // with only the Nth call failing, then with it and every call after it.
  // `prepare` sets the drawing up; after every run the drawing is checked
  // against what the user asked, then `check` (if any) looks at it; the run
  // without a fault must have applied every step and passes `done`.
  void loop(void (*command)(), const std::vector<Json>& user, const std::function<void(OpenDrawing&)>& prepare,
            const std::function<Asked(const DrawingState&)>& asked,
            const std::function<void(OpenDrawing&, const Outcome&)>& check,
            const std::function<void(OpenDrawing&)>& done) {
    int runs = 0;
    for (bool persistent : {false, true}) {
      for (int n = 1;; ++n, ++runs) {
        if (n > kMaxRuns) {
          ADD_FAILURE() << "a fault fired in each of " << kMaxRuns << " runs";
          return;
        }
        auto drawing = OpenDrawing::example();
        prepare(*drawing);
        drawing->db().setModified(false);
        const DrawingState before = DrawingState::of(drawing->db());
        const Outcome outcome = fault_test::runWithFault(n, persistent, command, user);
        const Asked a = asked(before);
        fault_test::expectIntact(drawing->db(), before, a.objects, a.list, outcome);
        if (check) {
          SCOPED_TRACE(outcome.describe());
          check(*drawing, outcome);
        }
        if (::testing::Test::HasFatalFailure()) return;
        if (!outcome.fired) {
          EXPECT_TRUE(outcome.finished) << outcome.stop;
          done(*drawing);
          break;
        }
      }
    }
    EXPECT_GT(runs, 2) << "no call failed in the first run";
  }

  ScopedEnv mEnv;
  FactorySettings mSettings;
};

// --- ObjectScale ------------------------------------------------------------------------

// Adds 1:20 and deletes 1:100, picking the rows by name.
const char* kAddAndDelete = R"([
  {"click": "segControl", "segment": 0},
  {"select": ["row:1:20"]},
  {"ok": true},
  {"select": ["row:1:100"]},
  {"click": "segControl", "segment": 1},
  {"ok": true}
])";

struct ObjectScaleCase {
  const char* name;
  std::vector<const char*> pickfirst;  // the implied selection; empty: the user picks at the prompt
  const char* pick;                    // the prompt's pick step, or null
  // Scales of objects after the run without a fault.
  std::vector<std::pair<const char*, std::set<std::string>>> expected;
};

void expectScales(const OpenDrawing& drawing, const char* object, const std::set<std::string>& expected) {
  auto names = drawing.scalesOf(handle(object));
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected) << "object " << object;
}

TEST_F(CommandFaults, ObjectScaleAddsAndDeletesOrLeavesTheObjectsSound) {
  const std::vector<ObjectScaleCase> cases = {
      {"the implied selection",
       {"101", "104", "110", "10A"},
       nullptr,
       {{"101", {"1:50", "1:20"}},
        {"104", {"1:20"}},
        {"111", {"1:50", "1:20"}},
        {"112", {"1:50", "1:20"}},
        {"33", {"1:50", "1:20"}},
        {"10A", {"1:50"}}}},  // on a locked layer
      {"picked at the prompt",
       {},
       R"({"pick": ["102", "103", {"block": "113", "attribute": 2}, "117"]})",
       {{"102", {"1:50", "1:20"}}, {"103", {"1:200", "1:20"}}, {"116", {"1:20"}}, {"118", {"1:50", "1:20"}}}},
  };
  for (const ObjectScaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Json> user = steps(kAddAndDelete);
    if (c.pick) user.insert(user.begin(), Json::parse(c.pick));
    std::set<std::string> failed;
    loop(
        objectScaleCmd, user, [&](OpenDrawing& d) { preselect(d, c.pickfirst); },
        [](const DrawingState& before) {
          return Asked{{{before.handleOf("1:20")}, {before.handleOf("1:100")}}, {}};
        },
        [&](OpenDrawing&, const Outcome& outcome) { failed.insert(outcome.failed.begin(), outcome.failed.end()); },
        [&](OpenDrawing& d) {
          for (const auto& [object, scales] : c.expected) expectScales(d, object, scales);
        });
    for (const char* call : {"zkedSSAnnotativeObjectScales", "zkdbChangeObjectContexts"})
      EXPECT_TRUE(failed.count(call)) << call << " was never failed";
  }
}

// --- ScaleListEdit ------------------------------------------------------------------------

TEST_F(CommandFaults, ScaleListEditRenamesDeletesAndAddsOrLeavesTheListSound) {
  const std::vector<Json> user = steps(R"([
    {"edit": ["row:1:200", 0], "text": "Plan 1:200"},
    {"select": ["row:1:10"]},
    {"click": "segments", "segment": 1},
    {"click": "segments", "segment": 0},
    {"ok": true}
  ])");
  loop(
      scaleListEditCmd, user, [](OpenDrawing&) {},
      [](const DrawingState& before) {
        return Asked{{}, {{before.handleOf("1:10")}, 1}};
      },
      nullptr,
      [](OpenDrawing& d) {
        EXPECT_EQ(d.scaleNames(), (std::vector<std::string>{"1:1", "1:20", "Scale 1", "1:50", "1:100", "Plan 1:200",
                                                            "Site|1:500", "Site|1:1000"}));
        EXPECT_EQ(d.scale("Plan 1:200"), d.id(handle("25"))) << "the renamed scale is the one it was";
      });
}

// The reset from the menu takes effect at once: unused scales go, the metric
// default list comes in, and OK writes the list back as shown.
TEST_F(CommandFaults, ScaleListEditResetsOrLeavesTheListSound) {
  std::set<std::string> reset;
  std::size_t defaultsAdded = 0;
  {
    auto reference = OpenDrawing::example();
    const std::size_t before = reference->scaleNames().size();
    ZkArray<ZkDbObjectId> ids;
    ASSERT_EQ(zkedResetAndEraseScaleList(true, false, true, 1, ids, nullptr), ZKRTNORM);
    const auto names = reference->scaleNames();
    reset.insert(names.begin(), names.end());
    defaultsAdded = names.size() - (before - 1);  // one unused scale goes
  }
  const std::vector<Json> user = steps(R"([
    {"click": "segments", "segment": 2},
    {"menu": 1},
    {"button": 1001},
    {"ok": true}
  ])");
  loop(
      scaleListEditCmd, user, [](OpenDrawing&) {},
      [&](const DrawingState& before) {
        return Asked{{}, {{before.handleOf("1:10")}, defaultsAdded}};
      },
      nullptr,
      [&](OpenDrawing& d) {
        const auto names = d.scaleNames();
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), reset);
      });
}

// --- ScaleListLine ------------------------------------------------------------------------

// Renames 1:200 (a default scale, as 1:100 is) and merges it into 1:100
// (the text 103 carries both), purges, lists, and finds
// where 1:100 is used, selecting its carriers: the carrier services, the
// questions and the selection each fail in turn.
TEST_F(CommandFaults, ScaleListLineMergesPurgesAndFindsOrLeavesTheDrawingSound) {
  const std::vector<Json> user = steps(R"([
    {"input": "rename"}, {"input": "1:200"}, {"input": "Plan 1:200"},
    {"input": "merge"}, {"input": "Plan 1:200"}, {"input": "1:100"},
    {"input": "purge"}, {"input": "list"},
    {"input": "where"}, {"input": "1:100"},
    {"input": "done"}
  ])");
  std::set<std::string> failed;
  loop(
      scaleListLineCmd, user, [](OpenDrawing&) {},
      [](const DrawingState& before) {
        return Asked{{{before.handleOf("1:100")}, {before.handleOf("1:200")}},
                     {{before.handleOf("1:200"), before.handleOf("1:10")}, 0}};
      },
      [&](OpenDrawing&, const Outcome& outcome) { failed.insert(outcome.failed.begin(), outcome.failed.end()); },
      [](OpenDrawing& d) {
        EXPECT_EQ(d.scaleNames(),
                  (std::vector<std::string>{"1:1", "1:20", "1:50", "1:100", "Site|1:500", "Site|1:1000"}));
        expectScales(d, "103", {"1:100"});
        EXPECT_EQ(8u, d.db().impliedSelection().size()) << "where selected what holds 1:100";
      });
  for (const char* call : {"zkedGetKeyword", "zkedGetString", "zkdbGetReferencedScales",
                           "ZkDbObjectContextCollectionIterator::getContext", "zkdbCountScaleCarriers",
                           "zkdbMoveScaleCarriers", "zkdbGetScaleCarriers", "zkedSSFromObjects", "zkedUpdateScaleList"})
    EXPECT_TRUE(failed.count(call)) << call << " was never failed";
}

// Without the drawing's scale collection the rows have no ids: what objects
// use is still known by name, and a purge removes what it removed before.
TEST_F(CommandFaults, ScaleListLinePurgesTheSameWithoutTheScalesCollection) {
  const auto purged = [](bool withoutCollection) {
    auto drawing = OpenDrawing::example();
    fault_test::User user(steps(R"([{"input": "purge"}, {"input": "done"}])"));
    fault_test::PromptThroughModalStack prompt;
    zkhost::console().clear();
    {
      zkhost::faults::HookScope hook([withoutCollection](const std::string& op, int) {
        return withoutCollection && op == "ZkDbObjectContextManager::contextCollection" ? 1 : 0;
      });
      scaleListLineCmd();
    }
    EXPECT_TRUE(user.finished()) << user.stop();
    std::vector<std::string> lines;
    for (const std::string& line : zkhost::console().lines())
      if (line.rfind("Purged", 0) == 0) lines.push_back(line);
    return std::make_pair(lines, drawing->scaleNames());
  };
  const auto before = purged(false);
  ASSERT_EQ(1u, before.first.size());
  EXPECT_EQ(before, purged(true));
}

// --- DefaultScaleList ----------------------------------------------------------------------

struct DefaultListsCase {
  const char* name;
  const char* user;
  std::vector<std::pair<std::string, std::string>> renames[2];  // per measurement index: old name, new name
};

TEST_F(CommandFaults, DefaultScaleListStoresTheEditsOrKeepsBothLists) {
  const zkhost::DefaultScaleList old[2] = {
      {{{"1:1", 1, 1}, {"Office 1:48", 1, 48}}, 0},
      {{{"1:1", 1, 1}, {"1:10", 1, 10}, {"1:50", 1, 50}, {"Office 1:75", 1, 75}}, 0}};
  const std::vector<DefaultListsCase> cases = {
      // The drawing is metric: the metric list shows first.
      {"the list shown",
       R"([{"edit": ["row:1:10", 0], "text": "Detail 1:10"}, {"ok": true}])",
       {{}, {{"1:10", "Detail 1:10"}}}},
      {"both lists",
       R"([{"edit": ["row:1:10", 0], "text": "Detail 1:10"},
           {"radio": "measurementRadios", "tag": 0},
           {"edit": ["row:Office 1:48", 0], "text": "Office quarter"},
           {"ok": true}])",
       {{{"Office 1:48", "Office quarter"}}, {{"1:10", "Detail 1:10"}}}},
  };
  for (const DefaultListsCase& c : cases) {
    SCOPED_TRACE(c.name);
    zkhost::DefaultScaleList edited[2] = {old[0], old[1]};
    for (int m : {0, 1})
      for (auto& scale : edited[m].scales)
        for (const auto& [from, to] : c.renames[m])
          if (scale.name == from) scale.name = to;
    loop(
        defaultScalesCmd, steps(c.user),
        [&](OpenDrawing&) { zkhost::appSettings().setDefaultScaleLists(old[0], old[1]); },
        [](const DrawingState&) { return Asked{}; },
        [&](OpenDrawing&, const Outcome&) {
          // Both lists are stored in one call: both are as they were, or both as edited.
          // Each list keeps its own unit scale, whatever of the drawing could be read.
          const zkhost::DefaultScaleList stored[2] = {zkhost::appSettings().defaultScaleList(0),
                                                      zkhost::appSettings().defaultScaleList(1)};
          const bool unchanged = stored[0] == old[0] && stored[1] == old[1];
          const bool asEdited = stored[0] == edited[0] && stored[1] == edited[1];
          EXPECT_TRUE(unchanged || asEdited) << "the default lists are neither as they were nor as edited";
        },
        [&](OpenDrawing&) {
          EXPECT_EQ(zkhost::appSettings().defaultScaleList(0), edited[0]);
          EXPECT_EQ(zkhost::appSettings().defaultScaleList(1), edited[1]);
        });
  }
}

// --- Cancel -----------------------------------------------------------------------------

struct CancelCase {
  const char* name;
  void (*command)();
  std::vector<const char*> pickfirst;
  const char* user;
};

// Whatever fails, a dialog the user cancels changes neither the drawing nor the default lists.
TEST_F(CommandFaults, ACancelledDialogChangesNothing) {
  const std::vector<CancelCase> cases = {
      {"ObjectScale", objectScaleCmd, {"101", "104", "110"}, R"([
        {"click": "segControl", "segment": 0}, {"select": ["row:1:20"]}, {"ok": true},
        {"select": ["row:1:100"]}, {"click": "segControl", "segment": 1}, {"cancel": true}])"},
      {"ScaleListEdit", scaleListEditCmd, {}, R"([
        {"edit": ["row:1:200", 0], "text": "Plan 1:200"}, {"select": ["row:1:10"]},
        {"click": "segments", "segment": 1}, {"click": "segments", "segment": 0}, {"cancel": true}])"},
      {"DefaultScaleList", defaultScalesCmd, {}, R"([
        {"edit": ["row:1:10", 0], "text": "Detail 1:10"}, {"radio": "measurementRadios", "tag": 0},
        {"click": "segments", "segment": 0}, {"cancel": true}])"},
  };
  for (const CancelCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    zkhost::Settings settings;
    loop(
        c.command, steps(c.user),
        [&](OpenDrawing& d) {
          preselect(d, c.pickfirst);
          text = zkhost::files::drawingText(d.db());  // the drawing as loaded, with its pre-selection
          settings = zkhost::appSettings();
        },
        [](const DrawingState&) { return Asked{}; },
        [&](OpenDrawing& d, const Outcome& outcome) {
          // The prompt clears the pre-selection, as it should; a refused write
          // of ANNOALLVISIBLE is the one other difference allowed (checked apart).
          preselect(d, c.pickfirst);
          if (!outcome.failedA("zkedSetVar")) {
            EXPECT_EQ(zkhost::files::drawingText(d.db()), text);
          }
          EXPECT_EQ(zkhost::appSettings().defaultScaleList(0), settings.defaultScaleList(0));
          EXPECT_EQ(zkhost::appSettings().defaultScaleList(1), settings.defaultScaleList(1));
        },
        [](OpenDrawing&) {});
  }
}

}  // namespace
