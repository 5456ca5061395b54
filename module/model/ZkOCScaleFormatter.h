// Formatters of the editor's cells: scale names and unit values. Known to
// interface files by their class names.
#pragma once

#include "zk/zkui.h"

// Accepts any name of at least one character.
class ZkOCScaleNameFormatter : public ZkFormatter {
 public:
  bool getObjectValue(ZkValue& value, const std::optional<std::string>& text,
                      std::optional<std::string>* error) const override;
  std::optional<std::string> stringForObjectValue(const ZkValue& value) const override;
};

// Accepts a text whose numeric value is greater than 0.
class ZkOCScaleNumberFormatter : public ZkFormatter {
 public:
  bool getObjectValue(ZkValue& value, const std::optional<std::string>& text,
                      std::optional<std::string>* error) const override;
  std::optional<std::string> stringForObjectValue(const ZkValue& value) const override;
};
