// Watches the change notifications of bound keys: every will-change must be
// followed by its did-change before the next will-change of the same key,
// and each pair records the row counts before and after.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "zkhost/ui/ui.h"

class ChangeChecker {
 public:
  struct Pair {
    std::string key;
    std::int64_t before;
    std::int64_t after;
  };

  ChangeChecker() {
    mId = zkhost::ui::addChangeObserver([this](const zkhost::ui::ChangeEvent& e) { observe(e); });
  }
  ~ChangeChecker() { zkhost::ui::removeChangeObserver(mId); }
  ChangeChecker(const ChangeChecker&) = delete;
  ChangeChecker& operator=(const ChangeChecker&) = delete;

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

 private:
  void observe(const zkhost::ui::ChangeEvent& e) {
    auto k = std::make_pair(static_cast<const void*>(e.controller), e.key);
    auto it = mOpen.find(k);
    if (!e.did) {
      if (it != mOpen.end()) mProblems.push_back("will-change of \"" + e.key + "\" nested in another");
      mOpen[k] = e.rowCount;
      return;
    }
    if (it == mOpen.end()) {
      mProblems.push_back("did-change of \"" + e.key + "\" without will-change");
      return;
    }
    mPairs.push_back({e.key, it->second, e.rowCount});
    mOpen.erase(it);
  }

  int mId = 0;
  std::map<std::pair<const void*, std::string>, std::int64_t> mOpen;
  std::vector<std::string> mProblems;
  std::vector<Pair> mPairs;
};

// A test with its bound lists watched from set-up to tear-down: at the end
// every will-change has met its did-change. Fixtures that bring their own
// tear-down call this one last.
class ChangeCheckedTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(changes.problems(), std::vector<std::string>{}) << "unpaired change notifications"; }

  ChangeChecker changes;
};
