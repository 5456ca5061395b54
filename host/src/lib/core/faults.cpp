/*
 * Lets one installed hook decide, by operation name and running number, whether an operation
 * fails. Without a hook, consult returns 0. HookScope swaps hook and counts together, so a nested
 * scope numbers from 1 and the outer one later resumes its own numbers.
 */
#include "zkhost/core/faults.h"

#include <utility>

namespace zkhost::faults {

namespace {

struct State {
  Hook hook;
  std::map<std::string, int> counts;  // operations of each name since the hook came
};

State& state() {
  static State s;
  return s;
}

}  // namespace

namespace detail {

bool gArmed = false;

int consult(const char* operation) {
  State& s = state();
  if (!s.hook) return 0;
  const std::string name(operation);
  return s.hook(name, ++s.counts[name]);
}

}  // namespace detail

HookScope::HookScope(Hook hook)
    : mPreviousHook(std::exchange(state().hook, std::move(hook))),
      mPreviousCounts(std::exchange(state().counts, {})) {
  detail::gArmed = static_cast<bool>(state().hook);
}

HookScope::~HookScope() {
  state().hook = std::move(mPreviousHook);
  state().counts = std::move(mPreviousCounts);
  detail::gArmed = static_cast<bool>(state().hook);
}

FailNth::FailNth(int n, Mode mode)
    : mN(n), mMode(mode), mScope([this](const std::string& operation, int number) {
        ++mCount;
        // With n = 3, calls 1 and 2 pass and call 3 fails; later calls fail too unless the mode is
        // kOnce.
        if (mCount < mN || (mCount > mN && mMode == Mode::kOnce)) return 0;
        if (mCount == mN) {
          mFailed = operation;
          mFailedNumber = number;
        }
        ++mFailedNames[operation];
        return 1;
      }) {}

}  // namespace zkhost::faults
