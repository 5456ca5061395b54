// Fault injection for tests. Every operation of the host that may fail by its
// contract asks injectedFault(name) first: the SDK functions a module calls
// (named as the module calls them, "zkedSSGet", "ZkDbObject::upgradeOpen"),
// and each step of a file save ("create", "write", "sync", "rename"; and
// "renamed", a point after the rename with nothing left to fail, where a
// test may stop the process). While nothing is armed the question is a
// single branch. A test arms a hook that decides which operations fail, or
// FailNth, which fails the Nth operation of its lifetime and tells
// afterwards which one that was. A failing operation returns its usual error
// status and changes nothing.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace zkhost::faults {

// Called before each operation with its name and its number among the
// operations of that name since the hook was installed (from 1). A non-zero
// result makes the operation fail (for a file operation: the errno it fails with).
using Hook = std::function<int(const std::string& operation, int number)>;

namespace detail {
extern bool gArmed;
int consult(const char* operation);
}  // namespace detail

// Non-zero when the operation is to fail now.
inline int injectedFault(const char* operation) { return detail::gArmed ? detail::consult(operation) : 0; }

// Installs a hook for the guard's lifetime; the hook and counts before it come back afterwards.
class HookScope {
 public:
  explicit HookScope(Hook hook);
  ~HookScope();
  HookScope(const HookScope&) = delete;
  HookScope& operator=(const HookScope&) = delete;

 private:
  Hook mPreviousHook;
  std::map<std::string, int> mPreviousCounts;
};

// Fails the Nth operation (counted over all names, from 1) passed while it
// lives: only that one, or (persistent) that one and every one after it, as
// when the host stays unable to serve. The others go on as usual.
class FailNth {
 public:
  enum class Mode { kOnce, kPersistent };
  explicit FailNth(int n, Mode mode = Mode::kOnce);
  FailNth(const FailNth&) = delete;
  FailNth& operator=(const FailNth&) = delete;

  // Whether the Nth operation came, and was failed.
  bool fired() const { return !mFailed.empty(); }
  // The name of the (first) failed operation; empty when none was failed.
  const std::string& failedOperation() const { return mFailed; }
  // Its number among the operations of its name (from 1); 0 when none was failed.
  int failedNumber() const { return mFailedNumber; }
  // The names of the failed operations, with how many of each were failed.
  const std::map<std::string, int>& failedOperations() const { return mFailedNames; }
  // Operations passed so far, the failed ones included.
  int operations() const { return mCount; }

 private:
  int mN;
  Mode mMode;
  int mCount = 0;
  std::string mFailed;
  int mFailedNumber = 0;
  std::map<std::string, int> mFailedNames;  // name -> how many were failed
  HookScope mScope;
};

}  // namespace zkhost::faults
