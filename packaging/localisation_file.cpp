// Writes the localisation file that the simulated daemon installs beside the product
// (<product root>/l10n/en-us.json), so that the package can ship it.
//
//   tolva_sim_localisation OUTPUT-FILE
#include <cstdio>

#include "events.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT-FILE\n", argv[0]);
    return 2;
  }
  std::string err = sim::InstallLocalisation(argv[1]);
  if (!err.empty()) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  return 0;
}
