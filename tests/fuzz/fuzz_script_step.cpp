// The script step parser: any line of a script is a step with one name, or
// refused with a message that can be printed (the driver writes it to the
// transcript).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "zkhost/script/script_driver.h"
#include "zkhost/ui/json_input.h"

namespace {

// One line, as the driver takes it.
void parseLine(const std::string& line) {
  std::string message;
  try {
    nlohmann::json step = zkhost::ui::parseJsonInput(line);
    message = step.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (step.is_object()) message = zkhost::stepName(step);
  } catch (const zkhost::StepError& e) {
    message = e.what();
  } catch (const zkhost::ui::JsonTooDeep& e) {
    message = e.what();
  } catch (const nlohmann::json::exception& e) {  // not JSON, or a number beyond a double
    message = e.what();
  }
  if (message.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const std::string& line : zkhost::scriptLines(std::string(reinterpret_cast<const char*>(data), size)))
    if (line.find_first_not_of(" \t\r") != std::string::npos) parseLine(line);
  return 0;
}
