/*
 * Keeps the step handlers in a map by key and writes transcript records as one line of JSON each.
 */
#include <map>
#include <ostream>

#include "zkhost/script/script.h"

namespace zkhost {

namespace {
// Built on first use, so Registration objects in other source files can add handlers during static
// initialization in any order.
std::map<std::string, StepHandler>& handlers() {
  static std::map<std::string, StepHandler> all;
  return all;
}
}  // namespace

Transcript::Transcript(std::ostream& out)
    : mSink([&out](const nlohmann::json& record) {
        // With replace, invalid UTF-8 in a record is substituted instead of making dump() throw.
        out << record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        out.flush();
      }) {}

void registerStepHandler(const std::string& key, StepHandler handler) { handlers()[key] = std::move(handler); }

const StepHandler* findStepHandler(const std::string& key) {
  auto it = handlers().find(key);
  return it == handlers().end() ? nullptr : &it->second;
}

}  // namespace zkhost
