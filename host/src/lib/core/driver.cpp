/*
 * Holds the one current driver, which DriverScope swaps in and puts back when it ends, and gives
 * the base Driver answers that only print to the console.
 */
#include "zkhost/core/driver.h"

#include "zkhost/core/console.h"

namespace zkhost {

namespace {
Driver* gDriver = nullptr;
}

void Driver::modalStackCancelled(const std::string& message) { console().print(message); }

Driver::Refusal Driver::answerRefused(const std::string& reason, bool) {
  console().print(reason);
  return Refusal::kAskAgain;
}

Driver* currentDriver() { return gDriver; }

DriverScope::DriverScope(Driver* driver) : mPrevious(gDriver) { gDriver = driver; }
DriverScope::~DriverScope() { gDriver = mPrevious; }

}  // namespace zkhost
