// The text a bare `tolvactl` prints, written into the program at build time from the command tree
// (bare_help_source.cpp makes its definition).
#pragma once

#include <cstddef>

namespace tolvactl {

extern const char kBareHelpText[];
extern const std::size_t kBareHelpSize;

}  // namespace tolvactl
