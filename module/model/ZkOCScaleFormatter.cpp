#include "model/ZkOCScaleFormatter.h"

#include <charconv>
#include <cmath>

#include "model/ZkOCScaleListUtils.h"
#include "zk/zkfoundation.h"

namespace {
// Interface files name the formatters of their cells by class name.
const ZkClassRegistration kNameFormatterClass("ZkOCScaleNameFormatter",
                                              [] { return std::make_shared<ZkOCScaleNameFormatter>(); });
const ZkClassRegistration kNumberFormatterClass("ZkOCScaleNumberFormatter",
                                                [] { return std::make_shared<ZkOCScaleNumberFormatter>(); });

// A unit as the user reads and edits it: plain decimals from 1e-6 up to
// 1e15 (100000 reads "100000", not "1e+05"), the shortest text that reads
// back as the same number; exponent form beyond that range.
std::string unitText(double value) {
  const double magnitude = std::fabs(value);
  if (!(magnitude >= 1e-6 && magnitude <= 1e15)) return zkNumberText(value);
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

bool refuse(std::optional<std::string>* error, const char* key) {
  if (error) *error = scaleListLocalizedStringForKey(key);
  return false;
}
}  // namespace

bool ZkOCScaleNameFormatter::getObjectValue(ZkValue& value, const std::optional<std::string>& text,
                                            std::optional<std::string>* error) const {
  if (!text || text->empty()) return refuse(error, "IDS_ZKOCSCALELIST_NOT_ENTER_NAME_MSG");
  value = *text;
  return true;
}

std::optional<std::string> ZkOCScaleNameFormatter::stringForObjectValue(const ZkValue& value) const {
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  return std::nullopt;
}

bool ZkOCScaleNumberFormatter::getObjectValue(ZkValue& value, const std::optional<std::string>& text,
                                              std::optional<std::string>* error) const {
  double v = text && !text->empty() ? zkDoubleValue(*text) : 0;
  // A text too large for a double reads as infinity: no unit the host could store.
  if (!(v > 0) || !std::isfinite(v)) return refuse(error, "IDS_ZKOCSCALELIST_INVALID_SCALE_NUMBER_MSG");
  value = v;
  return true;
}

std::optional<std::string> ZkOCScaleNumberFormatter::stringForObjectValue(const ZkValue& value) const {
  if (const auto* d = std::get_if<double>(&value)) return unitText(*d);
  if (const auto* i = std::get_if<std::int64_t>(&value)) return unitText(static_cast<double>(*i));
  return std::nullopt;
}
