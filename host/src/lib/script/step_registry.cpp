#include <map>
#include <ostream>

#include "zkhost/script/script.h"

namespace zkhost {

namespace {
std::map<std::string, StepHandler>& handlers() {
  static std::map<std::string, StepHandler> all;
  return all;
}
}  // namespace

void Transcript::write(const nlohmann::json& record) {
  mOut << record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  mOut.flush();
}

void registerStepHandler(const std::string& key, StepHandler handler) { handlers()[key] = std::move(handler); }

const StepHandler* findStepHandler(const std::string& key) {
  auto it = handlers().find(key);
  return it == handlers().end() ? nullptr : &it->second;
}

}  // namespace zkhost
