#include <cstdio>
#include <string>
#include <vector>

#include "platform/x11/x11_factories.h"
#include "shell/run.h"

int main(int argc, char** argv) {
  std::string error;
  auto platform = qado::platform::x11::make_platform(&error);
  if (!platform) {
    std::fprintf(stderr, "error while running Qado: %s\n", error.c_str());
    return 1;
  }
  return qado::shell::run(*platform, std::vector<std::string>(argv + 1, argv + argc));
}
