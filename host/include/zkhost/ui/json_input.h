// Parsing the JSON the host takes from outside (script steps, interface and
// task dialog files, browser events): values may nest kMaxJsonNesting levels
// deep and no deeper, refused before anything walks them (printing or
// freeing a value walks it level by level).
#pragma once

#include <istream>
#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zkhost::ui {

inline constexpr int kMaxJsonNesting = 256;

// Values nested deeper than kMaxJsonNesting.
class JsonTooDeep : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A key given twice in one object.
class JsonDuplicateKey : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// As nlohmann::json::parse (its parse_error for text that is not JSON), and
// JsonTooDeep for values nested too deep.
nlohmann::json parseJsonInput(std::string_view text);
// The same, refusing a key given twice in an object with JsonDuplicateKey
// (where the last of them would win unseen).
nlohmann::json parseJsonInputOnceEach(std::string_view text);
nlohmann::json parseJsonInput(std::istream& in);

}  // namespace zkhost::ui
