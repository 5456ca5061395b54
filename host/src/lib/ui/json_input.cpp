/*
 * Parses JSON from text or a stream with a parser callback that refuses values nested too deep;
 * the once-each variant also refuses a repeated field. Both refusals are thrown from the callback
 * and so end the parse.
 */
#include "zkhost/ui/json_input.h"

#include <set>
#include <string>
#include <vector>

namespace zkhost::ui {

namespace {
// Called by the parser as it opens each object or array, at the depth of its parent.
bool limitNesting(int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
  // The outermost value comes with depth 0, so exactly kMaxJsonNesting levels pass.
  if ((event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start) &&
      depth >= kMaxJsonNesting)
    throw JsonTooDeep("the values nest deeper than " + std::to_string(kMaxJsonNesting) + " levels");
  return true;
}
}  // namespace

nlohmann::json parseJsonInput(std::string_view text) { return nlohmann::json::parse(text, limitNesting); }

nlohmann::json parseJsonInput(std::istream& in) { return nlohmann::json::parse(in, limitNesting); }

nlohmann::json parseJsonInputOnceEach(std::string_view text) {
  std::vector<std::set<std::string>> keys;  // of each object open, innermost last
  return nlohmann::json::parse(text, [&keys](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    limitNesting(depth, event, parsed);
    if (event == nlohmann::json::parse_event_t::object_start) keys.emplace_back();
    if (event == nlohmann::json::parse_event_t::object_end) keys.pop_back();
    // Only the innermost open object counts: {"a": {"a": 1}} passes, {"a": 1, "a": 2} throws.
    if (event == nlohmann::json::parse_event_t::key && !keys.back().insert(parsed.get<std::string>()).second)
      throw JsonDuplicateKey("the field " + parsed.dump() + " is given twice");
    return true;
  });
}

}  // namespace zkhost::ui
