/*
 * Joins strings afresh on each call, so ProgramFiles is read every time and no path is kept
 * between calls.
 */
#include "os/paths.h"

#include <cstdlib>

namespace os {

std::string ProductRoot() {
  const char* pf = std::getenv("ProgramFiles");
  if (!pf) return "/opt/Vantorix";
  return std::string(pf) + "/Vantorix";
}

std::string ProductPath(const std::string& rel) { return ProductRoot() + rel; }

std::string TolvaServerBin() { return ProductPath("/bin/tolva_server.exe"); }

}  // namespace os
