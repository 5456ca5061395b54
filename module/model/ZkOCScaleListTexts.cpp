// The module's bundle and its localised texts.
#include "model/ZkOCScaleListUtils.h"

namespace {
// Any address inside this library names its bundle.
const char kBundleAnchor = 0;
}  // namespace

std::shared_ptr<ZkBundle> ZkOCScaleListBundle::thisBundle() { return ZkBundle::bundleForAddress(&kBundleAnchor); }

std::string scaleListLocalizedStringForKey(const std::string& key) {
  auto bundle = ZkOCScaleListBundle::thisBundle();
  if (!bundle) return key;
  return bundle->localizedStringForKey(key, std::string(), std::nullopt);
}
