// Numbers as a user of a language types them, for the host's own questions.
#pragma once

#include <string>
#include <string_view>

#include "zk/zkfoundation.h"

namespace zkhost {

// How text reads as a number to a user of language (the decimal separator of
// the language or a point; a point that could be a thousands mark is
// ambiguous); value is set for a number. zkReadTypedNumber without its fault
// point, for questions the host asks itself.
ZkTypedNumber readTypedNumber(std::string_view text, const std::string& language, double& value);

}  // namespace zkhost
