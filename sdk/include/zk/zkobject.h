// The platform's root object class with key-value access, as the UI toolkit's
// bindings and table columns use it, and the value type they exchange.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A value read or written by key: nothing, a boolean, an integer, a number or a text.
using ZkValue = std::variant<std::monostate, bool, std::int64_t, double, std::string>;

class ZkObject;
using ZkObjectRef = std::shared_ptr<ZkObject>;
using ZkObjectArray = std::vector<ZkObjectRef>;

// Root of the module's model objects and the toolkit's controllers. Objects are
// shared by reference (std::shared_ptr); identity is the only equality.
class ZkObject : public std::enable_shared_from_this<ZkObject> {
 public:
  ZkObject() = default;
  ZkObject(const ZkObject&) = delete;
  ZkObject& operator=(const ZkObject&) = delete;
  virtual ~ZkObject() = default;

  // Key-value access for table columns. A key the object does not know reads
  // as an empty value; writing it returns false and changes nothing.
  virtual ZkValue valueForKey(std::string_view key) const {
    (void)key;
    return {};
  }
  virtual bool setValueForKey(std::string_view key, const ZkValue& value) {
    (void)key;
    (void)value;
    return false;
  }

  // To-many key access for bindings: the array shown by a table bound to the
  // key, or none when the object has no such key.
  virtual std::optional<ZkObjectArray> arrayForKey(std::string_view key) const {
    (void)key;
    return std::nullopt;
  }
};
