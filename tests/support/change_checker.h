// Watches the change notifications of bound keys: every will-change must be
// followed by its did-change before the next will-change of the same key,
// and each pair records the row counts before and after. ChangeLog takes
// the notices from whoever sends them (a test of the editing model sends
// them around each model call, as the dialog does); ChangeChecker, where
// the test sees the toolkit, takes every notice that the dialogs send.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class ChangeLog {
 public:
  struct Pair {
    std::string key;
    std::int64_t before;
    std::int64_t after;
  };

  ChangeLog() = default;
  ChangeLog(const ChangeLog&) = delete;
  ChangeLog& operator=(const ChangeLog&) = delete;

  // Problems found so far, plus every will-change still waiting for its did-change.
  std::vector<std::string> problems() const {
    auto out = mProblems;
    for (const auto& [k, before] : mOpen) out.push_back("will-change of \"" + k.second + "\" without did-change");
    return out;
  }
  const std::vector<Pair>& pairs() const { return mPairs; }
  // Row count changes of the pairs, in order.
  std::vector<std::int64_t> deltas() const {
    std::vector<std::int64_t> d;
    for (const auto& p : mPairs) d.push_back(p.after - p.before);
    return d;
  }

  // One notice of source's key, with the rows it shows at that moment.
  void notice(const void* source, const std::string& key, bool did, std::int64_t rowCount) {
    auto k = std::make_pair(source, key);
    auto it = mOpen.find(k);
    if (!did) {
      if (it != mOpen.end()) mProblems.push_back("will-change of \"" + key + "\" nested in another");
      mOpen[k] = rowCount;
      return;
    }
    if (it == mOpen.end()) {
      mProblems.push_back("did-change of \"" + key + "\" without will-change");
      return;
    }
    mPairs.push_back({key, it->second, rowCount});
    mOpen.erase(it);
  }

 private:
  std::map<std::pair<const void*, std::string>, std::int64_t> mOpen;
  std::vector<std::string> mProblems;
  std::vector<Pair> mPairs;
};

#if __has_include("zkhost/ui/ui.h")
#include "zkhost/ui/ui.h"

class ChangeChecker : public ChangeLog {
 public:
  ChangeChecker() {
    mId = zkhost::ui::addChangeObserver(
        [this](const zkhost::ui::ChangeEvent& e) { notice(e.controller, e.key, e.did, e.rowCount); });
  }
  ~ChangeChecker() { zkhost::ui::removeChangeObserver(mId); }

 private:
  int mId = 0;
};

// A test with its bound lists watched from set-up to tear-down: at the end
// every will-change has met its did-change. Fixtures that bring their own
// tear-down call this one last.
class ChangeCheckedTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(changes.problems(), std::vector<std::string>{}) << "unpaired change notifications"; }

  ChangeChecker changes;
};
#endif
