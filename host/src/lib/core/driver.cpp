#include "zkhost/driver.h"

namespace zkhost {

namespace {
Driver* gDriver = nullptr;
}

Driver* currentDriver() { return gDriver; }

DriverScope::DriverScope(Driver* driver) : mPrevious(gDriver) { gDriver = driver; }
DriverScope::~DriverScope() { gDriver = mPrevious; }

}  // namespace zkhost
