// Where the product's files and the host's files are.
#pragma once

#include <string>

namespace os {

// The product root: $ProgramFiles/Vantorix, or /opt/Vantorix when ProgramFiles is unset.
std::string ProductRoot();
// A path under the product root; `rel` starts with "/" (for example "/logs/tolvactl.log").
std::string ProductPath(const std::string& rel);
// The daemon executable.
std::string TolvaServerBin();

}  // namespace os
