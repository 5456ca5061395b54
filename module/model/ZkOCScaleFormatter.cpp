#include "model/ZkOCScaleFormatter.h"

#include <cmath>

#include "model/ZkOCScaleListUtils.h"
#include "zk/zkfoundation.h"

namespace {
// Interface files name the formatters of their cells by class name.
const ZkClassRegistration kNameFormatterClass("ZkOCScaleNameFormatter",
                                              [] { return std::make_shared<ZkOCScaleNameFormatter>(); });
const ZkClassRegistration kNumberFormatterClass("ZkOCScaleNumberFormatter",
                                                [] { return std::make_shared<ZkOCScaleNumberFormatter>(); });

// The language the module shows, whose way of writing numbers the cells follow.
std::string cellLanguage() {
  // The module's bundle stays where it is while the module is loaded; a long
  // table asks for every unit it shows.
  static const std::shared_ptr<ZkBundle> bundle = ZkOCScaleListBundle::thisBundle();
  return bundle ? bundle->language() : "en";
}

// A unit as the user reads and edits it, in the module's language; when the
// host cannot write it so, the plain decimal text that every language reads.
std::string unitText(double value) {
  std::string text;
  if (zkTypedNumberText(value, cellLanguage(), text) == ZKRTNORM) return text;
  return zkNumberText(value);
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
  // The whole text must be a number; when the host cannot read it, nothing
  // that could be a wrong number reaches the entry.
  ZkTypedNumber reading = ZkTypedNumber::kNotANumber;
  double v = 0;
  if (text && zkReadTypedNumber(*text, cellLanguage(), reading, v) != ZKRTNORM) reading = ZkTypedNumber::kNotANumber;
  if (reading == ZkTypedNumber::kAmbiguous) {
    if (error)
      *error = zkFormat(scaleListLocalizedStringForKey("IDS_ZKOCSCALELIST_AMBIGUOUS_SCALE_NUMBER_MSG"),
                        {ZkFormatArg::string(*text)});
    return false;
  }
  // A text too large for a double reads as infinity: no unit the host could store.
  if (reading != ZkTypedNumber::kNumber || !(v > 0) || !std::isfinite(v))
    return refuse(error, "IDS_ZKOCSCALELIST_INVALID_SCALE_NUMBER_MSG");
  value = v;
  return true;
}

std::optional<std::string> ZkOCScaleNumberFormatter::stringForObjectValue(const ZkValue& value) const {
  if (const auto* d = std::get_if<double>(&value)) return unitText(*d);
  if (const auto* i = std::get_if<std::int64_t>(&value)) return unitText(static_cast<double>(*i));
  return std::nullopt;
}
