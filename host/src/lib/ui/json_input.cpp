#include "zkhost/ui/json_input.h"

#include <string>

namespace zkhost::ui {

namespace {
// Called by the parser as it opens each object or array, at the depth of its parent.
bool limitNesting(int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
  if ((event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start) &&
      depth >= kMaxJsonNesting)
    throw JsonTooDeep("the values nest deeper than " + std::to_string(kMaxJsonNesting) + " levels");
  return true;
}
}  // namespace

nlohmann::json parseJsonInput(std::string_view text) { return nlohmann::json::parse(text, limitNesting); }

nlohmann::json parseJsonInput(std::istream& in) { return nlohmann::json::parse(in, limitNesting); }

}  // namespace zkhost::ui
