// The browser session: events handed in from other threads, applied on the
// main thread one at a time, answered, and states published for long polls.
#include <gtest/gtest.h>

#include <future>
#include <tuple>
#include <thread>

#include "zkhost/core/driver.h"
#include "zkhost/script/script.h"
#include "zkhost/ui/ui.h"
#include "zkhost/web/browser.h"

using namespace std::chrono_literals;
using nlohmann::json;
using zkhost::web::BrowserSession;
using zkhost::web::EventResult;

namespace {

// A tiny host: a counter that "add" events change, "nested" events run a
// nested loop (as a dialog opening another would), and "refuse" events throw.
struct CounterHost {
  // These have no lock: the callbacks use them on the thread that calls step() or publish(), and a
  // test reads them from another thread only while that one waits or after it has ended.
  int value = 0;
  std::vector<std::string> log;
  // Declared last, so it is destroyed first, while the members its callbacks use still exist.
  std::unique_ptr<BrowserSession> session;

  CounterHost() {
    // Both callbacks hold this, so a host has to stay at the address where it was built.
    session = std::make_unique<BrowserSession>(
        [this](const json& e) {
          // Thrown before value is touched, so a refused event leaves the state as it was.
          if (e.contains("refuse")) throw zkhost::StepError(e["refuse"].get<std::string>());
          if (e.contains("add")) value += e["add"].get<int>();
          if (e.contains("nested")) {
            log.push_back("nested-open");
            // Re-enters the session from its own event callback: the outer event is still being
            // applied while this call takes the next one.
            session->step();  // one event inside the nested loop
            log.push_back("nested-closed");
          }
          // For a nested event this comes too late to be its answer, which was given when the
          // inner step() began to wait.
          return json{{"value", value}};
        },
        [this] { return json{{"value", value}}; }, BrowserSession::Limits{8, 2, 300ms});
  }
};

int valueOf(const std::string& stateText) { return json::parse(stateText)["value"].get<int>(); }

}  // namespace

TEST(BrowserSession, AppliesAnEventInStepAndAnswersWithTheNewVersion) {
  CounterHost host;
  // submit() blocks until its event is answered, so it needs a thread of its own while this one
  // plays the main thread. No sleep is needed, since step() waits for the event.
  auto answer = std::async(std::launch::async, [&] { return host.session->submit({{"add", 5}}); });
  ASSERT_TRUE(host.session->step());
  EventResult r = answer.get();
  EXPECT_TRUE(r.accepted) << r.message;
  EXPECT_EQ(host.value, 5);
  EXPECT_EQ(r.result, json({{"value", 5}}));
  // Asking from version 0 with no timeout returns the whole current state at once.
  auto [version, text] = host.session->waitForState(0, 0ms);
  EXPECT_EQ(r.version, version);
  EXPECT_EQ(valueOf(text), 5);
}

TEST(BrowserSession, RefusalIsAnsweredWithItsMessageAndChangesNothing) {
  CounterHost host;
  host.session->publish();
  auto before = host.session->waitForState(0, 0ms);
  auto answer = std::async(std::launch::async, [&] { return host.session->submit({{"refuse", "not now"}}); });
  ASSERT_TRUE(host.session->step());
  EventResult r = answer.get();
  EXPECT_FALSE(r.accepted);
  EXPECT_EQ(r.message, "not now");
  EXPECT_EQ(host.value, 0);
  EXPECT_EQ(host.session->waitForState(0, 0ms).first, before.first);  // nothing new published
}

TEST(BrowserSession, EventThatOpensANestedLoopIsAnsweredWhenTheLoopWaits) {
  CounterHost host;
  // Here the test thread is the submitter, so the main thread's part goes to a thread of its own.
  std::thread main([&] { host.session->step(); });
  EventResult opened = host.session->submit({{"nested", true}});
  EXPECT_TRUE(opened.accepted);  // answered while its nested loop still runs
  // The outer callback has not returned yet, so there is no result to hand over, only the
  // acceptance.
  EXPECT_TRUE(opened.result.is_null());
  // The log can be read before the join because the main thread stays in the inner step() until
  // the next submit.
  EXPECT_EQ(host.log, std::vector<std::string>{"nested-open"});
  EventResult inner = host.session->submit({{"add", 2}});
  EXPECT_TRUE(inner.accepted);
  // "nested-closed" is logged after the inner event was answered, so without the join the checks
  // below could come too early.
  main.join();
  EXPECT_EQ(host.log, (std::vector<std::string>{"nested-open", "nested-closed"}));
  EXPECT_EQ(host.value, 2);
}

TEST(BrowserSession, LongPollWaitsForANewVersion) {
  CounterHost host;
  host.session->publish();
  std::uint64_t first = host.session->waitForState(0, 0ms).first;
  auto poll = std::async(std::launch::async, [&] { return host.session->waitForState(first, 10s); });
  // Still pending after 50 ms shows that the poll really waits when its version is the current
  // one.
  EXPECT_EQ(poll.wait_for(50ms), std::future_status::timeout);
  auto answer = std::async(std::launch::async, [&] { return host.session->submit({{"add", 1}}); });
  host.session->step();
  auto [version, text] = poll.get();
  EXPECT_GT(version, first);
  // The poll gets only what changed since first; value is in it because it went from 0 to 1.
  EXPECT_EQ(valueOf(text), 1);
  EXPECT_TRUE(answer.get().accepted);
}

// Long polls beyond the limit wait a short while instead of the whole
// timeout, so that pollers asking again at once do not spin.
TEST(BrowserSession, LongPollsBeyondTheLimitWaitOnlyBriefly) {
  CounterHost host;  // two long polls at most, others wait 300 ms
  host.session->publish();
  auto v = host.session->waitForState(0, 0ms).first;
  auto a = std::async(std::launch::async, [&] { return host.session->waitForState(v, 10s); });
  auto b = std::async(std::launch::async, [&] { return host.session->waitForState(v, 10s); });
  // Both polls must be waiting by now, or the one below would take one of the two long places and
  // wait its full ten seconds.
  std::this_thread::sleep_for(50ms);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(host.session->waitForState(v, 10s).first, v);
  const auto waited = std::chrono::steady_clock::now() - start;
  // The bounds are loose around the 300 ms: a little less for timer differences, and far more for
  // a slow machine, yet still well below the ten seconds asked for.
  EXPECT_GE(waited, 250ms);
  EXPECT_LT(waited, 5s);
  // Wakes the two long polls, which return the unchanged version v instead of sitting out their
  // timeout.
  host.session->shutdown();
  EXPECT_EQ(a.get().first, v);
  EXPECT_EQ(b.get().first, v);
}

TEST(BrowserSession, ShutdownWakesEveryoneAndRefusesWhatWaits) {
  CounterHost host;
  host.session->publish();
  auto v = host.session->waitForState(0, 0ms).first;
  auto poll = std::async(std::launch::async, [&] { return host.session->waitForState(v, 30s); });
  auto queued = std::async(std::launch::async, [&] { return host.session->submit({{"add", 1}}); });
  std::this_thread::sleep_for(50ms);  // let the submitter reach the queue
  host.session->shutdown();
  // Nobody ever calls step() for this event, so only the shutdown can answer it.
  EXPECT_FALSE(queued.get().accepted);
  poll.get();
  EXPECT_FALSE(host.session->step());
  EXPECT_EQ(host.value, 0);
  // Submitted from the main thread itself: it has to be refused at once, as nobody is left to
  // answer it.
  EXPECT_FALSE(host.session->submit({{"add", 1}}).accepted);
}

TEST(BrowserSession, LongPollsGetOnlyTheMembersThatChangedSinceTheirVersion) {
  int value = 0;
  BrowserSession session([&](const json& e) { value += e["add"].get<int>(); return json(); },
                         [&] { return json{{"value", value}, {"fixed", "the same every time"}}; });
  session.publish();
  const std::uint64_t first = session.waitForState(0, 0ms).first;
  auto answer = std::async(std::launch::async, [&] { return session.submit({{"add", 2}}); });
  session.step();
  ASSERT_TRUE(answer.get().accepted);
  // From {value: 0, fixed} to {value: 2, fixed} only value differs, so fixed is left out; a
  // follower keeps the members it is not sent.
  EXPECT_EQ(json::parse(session.waitForState(first, 0ms).second), json({{"value", 2}}));
  EXPECT_EQ(json::parse(session.waitForState(0, 0ms).second), json({{"value", 2}, {"fixed", "the same every time"}}));
}

TEST(BrowserSession, QuestionsAreAnsweredWhileTheMainThreadWaitsAndPublishNothing) {
  CounterHost host;
  int built = 0;
  // The answerer returns finished JSON text, not a json value, and that text arrives unchanged in
  // the answer field. Its refusal is thrown before built is counted, so one good and one bad
  // question leave built at 1.
  host.session->setAnswerer([&](const json& q) {
    if (q.contains("refuse")) throw zkhost::StepError("not that");
    ++built;
    return json{{"twice", 2 * host.value}}.dump();
  });
  host.session->publish();
  const std::uint64_t version = host.session->waitForState(0, 0ms).first;
  // Each call blocks until it is answered, so the three arrive strictly in this order, and both
  // questions are served inside the one step() below, before the event ends it.
  auto questions = std::async(std::launch::async, [&] {
    EventResult good = host.session->ask({{"twice", true}});
    EventResult bad = host.session->ask({{"refuse", true}});
    EventResult event = host.session->submit({{"add", 1}});  // lets step() return
    return std::make_tuple(good, bad, event);
  });
  ASSERT_TRUE(host.session->step());
  auto [good, bad, event] = questions.get();
  EXPECT_TRUE(good.accepted);
  // Twice the value before the event: the add of 1 comes only after this answer.
  EXPECT_EQ(good.answer, R"({"twice":0})");
  EXPECT_EQ(good.version, version);
  EXPECT_FALSE(bad.accepted);
  EXPECT_EQ(bad.message, "not that");
  EXPECT_TRUE(event.accepted);
  EXPECT_EQ(built, 1);
}

TEST(BrowserSession, TheStateIsNotBuiltAgainBeforeWaitingWhileTheChangeMarkStands) {
  int value = 0, builds = 0;
  std::uint64_t mark = 1;
  BrowserSession session([&](const json& e) { value += e["add"].get<int>(); return json(); },
                         [&] { ++builds; return json{{"value", value}}; });
  session.setChangeMark([&] { return mark; });
  // One whole round: submit from another thread, apply here, and return the answer.
  auto step = [&](int add) {
    auto answer = std::async(std::launch::async, [&] { return session.submit({{"add", add}}); });
    session.step();
    return answer.get();
  };
  ASSERT_TRUE(step(1).accepted);  // built before waiting and after the event
  EXPECT_EQ(builds, 2);
  ASSERT_TRUE(step(1).accepted);  // nothing happened between the steps
  // The mark is still 1, so the build before waiting is skipped and only the one after the event
  // is added: 2 + 1 = 3.
  EXPECT_EQ(builds, 3);
  mark = 2;  // something did (a window closed, say)
  // Changed outside any event, so only the new mark tells the session that its last state is out
  // of date.
  value = 10;
  auto poll = std::async(std::launch::async, [&] { return session.submit({{"add", 0}}); });
  session.step();
  EXPECT_TRUE(poll.get().accepted);
  // The new mark brings back the build before waiting: 3 + 1 before and + 1 after the event = 5.
  EXPECT_EQ(builds, 5);
  EXPECT_EQ(json::parse(session.waitForState(0, 0ms).second)["value"], 10);
}

namespace {

// A state of one array part, "rows", of these elements' texts.
BrowserSession::State rowsState(const std::vector<std::string>& rows) {
  BrowserSession::State state;
  BrowserSession::Text text{"rows", "[", {}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    text.json += (i ? "," : "") + rows[i];
    // Each end is the offset just past an element, before the comma, counted from the opening
    // bracket: rows 9 and 8 give "[9,8]" with the ends 2 and 4.
    text.ends.push_back(text.json.size());
  }
  text.json += "]";
  state.texts.push_back(std::move(text));
  return state;
}

}  // namespace

// A long array given with where its elements end goes to a follower that
// has its last version as the splice of what changed; others get it whole.
TEST(BrowserSession, AnArrayPartGoesAsASpliceToFollowersOfItsLastVersion) {
  std::vector<std::string> rows;
  for (int i = 0; i < 8; ++i) rows.push_back("\"row " + std::to_string(i) + "\"");
  // The state is built from rows by reference, so changing rows and publishing makes the next
  // version.
  BrowserSession session([](const json&) { return json(); }, [&] { return rowsState(rows); });
  auto publish = [&] {
    session.publish();
    return session.waitForState(0, 0ms).first;
  };
  auto since = [&](std::uint64_t version) { return json::parse(session.waitForState(version, 0ms).second)["rows"]; };
  const std::uint64_t v1 = publish();
  rows[3] = "\"three\"";
  const std::uint64_t v2 = publish();
  // A splice is the index where it starts, the number of old elements to remove, and the elements
  // to put there.
  EXPECT_EQ(since(v1), json::parse(R"({"splice": [3, 1, ["three"]]})"));
  EXPECT_EQ(since(0), json::parse(R"(["row 0", "row 1", "row 2", "three", "row 4", "row 5", "row 6", "row 7"])"));
  rows.insert(rows.begin() + 5, "[5]");
  rows.erase(rows.begin());
  const std::uint64_t v3 = publish();
  // The versions share no first element but the last three, row 5 to row 7. Both have 8 elements,
  // so 8 - 3 = 5 old ones go and 5 new ones come, starting at 0.
  EXPECT_EQ(since(v2), json::parse(R"({"splice": [0, 5, ["row 1", "row 2", "three", "row 4", [5]]]})"));
  EXPECT_EQ(since(v1), json::parse(R"(["row 1", "row 2", "three", "row 4", [5], "row 5", "row 6", "row 7"])"))
      << "two versions behind";
  rows = {"9", "8"};
  publish();
  // The splice would be [0, 8, [9, 8]] inside an object, longer than the array itself, so even a
  // follower of the last version gets it whole.
  EXPECT_EQ(since(v3), json::parse("[9, 8]")) << "no smaller as a splice";
}

// A splice takes the elements between those the two versions share at
// their beginning and end, whole elements only, however their bytes match.
TEST(BrowserSession, ASpliceTakesWholeElementsBetweenTheSharedOnes) {
  struct Case {
    std::vector<std::string> before, after;
    const char* splice;  // null: sent whole
  };
  const std::string longRow(600, 'x');  // past a block of the byte comparison
  // Puts the same six long rows before and after the given ones. The middle therefore starts at
  // index 6, and the whole array is so long that a splice is always the smaller answer.
  auto many = [&](std::vector<std::string> rows) {
    for (int i = 0; i < 6; ++i) rows.insert(rows.begin(), "\"" + longRow + std::to_string(i) + "\"");
    for (int i = 0; i < 6; ++i) rows.push_back("\"" + std::to_string(i) + longRow + "\"");
    return rows;
  };
  // The texts are chosen so that equal bytes run across element borders, as in 1,2 against 12.
  // With repeated elements the shared beginning counts first: 7,7 to 7 shares 7 elements in front
  // and 6 behind, so 14 - 7 - 6 = 1 is removed at index 7.
  const Case cases[] = {
      {many({"\"ab\"", "\"c\""}), many({"\"a\"", "\"bc\""}), R"({"splice": [6, 2, ["a", "bc"]]})"},
      {many({"\"row 1\""}), many({"\"row 10\""}), R"({"splice": [6, 1, ["row 10"]]})"},
      {many({"1", "2"}), many({"12"}), R"({"splice": [6, 2, [12]]})"},
      {many({"12"}), many({"1", "2"}), R"({"splice": [6, 1, [1, 2]]})"},
      {many({"\"ab\""}), many({"\"cd\""}), R"({"splice": [6, 1, ["cd"]]})"},
      {many({}), many({"7"}), R"({"splice": [6, 0, [7]]})"},
      {many({"7", "7"}), many({"7"}), R"({"splice": [7, 1, []]})"},
      {many({"\"x\""}), many({"\"x\"", "\"x\""}), R"({"splice": [7, 0, ["x"]]})"},
      {{"1", "2"}, {"3"}, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<std::string> rows = c.before;
    BrowserSession session([](const json&) { return json(); }, [&] { return rowsState(rows); });
    session.publish();
    const std::uint64_t first = session.waitForState(0, 0ms).first;
    rows = c.after;
    session.publish();
    const json sent = json::parse(session.waitForState(first, 0ms).second)["rows"];
    // Cut short because an array sent whole would fill the output with the long rows.
    SCOPED_TRACE(sent.dump().substr(0, 200));
    if (!c.splice) {
      EXPECT_TRUE(sent.is_array());
      continue;
    }
    EXPECT_EQ(json::parse(c.splice), sent);
  }
}

namespace {

// A modal that the act "ok" closes.
class Closable : public zkhost::ui::Modal {
 public:
  Kind kind() const override { return Kind::Alert; }
  std::string name() const override { return "closable"; }
  json snapshot() const override { return {{"kind", "closable"}}; }
  json apply(const std::string&, const json&) override {
    // Only marks the modal as finished; it is still on the stack when this returns its result,
    // which is the moment the test is about.
    finish(1);
    return {{"result", "closed"}};
  }
  // Ends with 0, so the 1 that the test expects from runModal() can only come from the act.
  void cancelForAbort() override { finish(0); }
};

}  // namespace

TEST(BrowserSession, AnActThatClosesTheTopModalIsAnsweredOnceTheModalLeftTheStack) {
  std::vector<std::size_t> depths;  // of each build; every build is a new version
  BrowserSession session([](const json& e) { return zkhost::ui::apply(e); }, [&] {
    depths.push_back(zkhost::ui::depth());
    // The build number makes each state differ from the one before, so no build goes unpublished
    // and version n is the one built as depths[n - 1].
    return json{{"depth", depths.back()}, {"build", depths.size()}};
  });
  // Makes the session the driver, through which runModal() below gets its events without the test
  // calling step() for them.
  zkhost::DriverScope scope(&session);
  auto answer = std::async(std::launch::async, [&] {
    EventResult r = session.submit({{"ok", true}});
    session.shutdown();
    return r;
  });
  Closable modal;
  EXPECT_EQ(zkhost::ui::runModal(modal), 1);
  // Has no event to apply: it returns false once the submitter, having its answer, shuts the
  // session down.
  EXPECT_FALSE(session.step());
  EventResult r = answer.get();
  ASSERT_TRUE(r.accepted) << r.message;
  EXPECT_EQ(r.result, json({{"result", "closed"}}));
  // Guards the index below, which would otherwise run past the end.
  ASSERT_GE(depths.size(), r.version);
  EXPECT_EQ(depths[r.version - 1], 0u) << "the state the answer names shows the modal closed";
}
