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

// Accepts a text that is wholly a number greater than 0, read and shown in
// the module's language by the host.
class ZkOCScaleNumberFormatter : public ZkFormatter {
 public:
  bool getObjectValue(ZkValue& value, const std::optional<std::string>& text,
                      std::optional<std::string>* error) const override;
  std::optional<std::string> stringForObjectValue(const ZkValue& value) const override;
};
