// The SDK's command-line output: a module's lines join the host's own.
#include "zk/zkcmdline.h"

#include <string_view>

#include "zk/zkstatus.h"
#include "zk/zkstring.h"
#include "zkhost/core/console.h"

int zkedPrintLines(const wchar_t* text) {
  if (!text) return ZKRTREJ;
  const std::string utf8 = wcharToNSString(text);
  std::string_view rest = utf8;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    zkhost::console().print(std::string(rest.substr(0, end)));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return ZKRTNORM;
}
