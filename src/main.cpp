// Process entry of tolvactl.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "tolvactl/root.h"
#include "tvlog/tvlog.h"

int main(int argc, char** argv) {
  tvlog::New();
  std::vector<std::string> args(argv, argv + argc);
  auto root = tolvactl::NewRootCommand(args);
  if (tolvactl::CheckFirstArg(*root, args)) {
    int code = tolvactl::Execute(*root, args);
    std::cout.flush();
    std::exit(code);
  }
  tvlog::Free();
  return 0;
}
