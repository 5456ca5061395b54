// Application settings of the host.
#pragma once

#include <string>

namespace zkhost {

// The product name zkdbHostApplicationServices()->product() gives (the title
// of every alert); "Zenkor" until set.
void setProductName(const std::string& name);
std::string productName();

}  // namespace zkhost
