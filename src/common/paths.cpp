/*
 * Builds product and host paths from environment variables, which are read anew on each call.
 */
#include "common/paths.h"

#include <cstdlib>

namespace common {

std::string ProductRoot() {
  const char* pf = std::getenv("ProgramFiles");
  if (!pf) return "/opt/Vantorix";
  return std::string(pf) + "/Vantorix";
}

std::string ProductPath(const std::string& rel) { return ProductRoot() + rel; }

std::string HostPath(const std::string& path) {
  const char* root = std::getenv("TOLVA_HOST_ROOT");
  if (!root || !*root) return path;
  std::string r = root;
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  // A root made only of slashes is trimmed to "/", and the path is then returned unchanged,
  // without a doubled slash.
  if (r == "/") return path;
  if (path.empty() || path[0] != '/') return r + "/" + path;
  return r + path;
}

std::string TolvaServerBin() { return ProductPath("/bin/tolva_server.exe"); }

}  // namespace common
