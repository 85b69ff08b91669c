// A second launch of an application, for the contract suites: second_instance APP_ID FOLDER ARGS...
// starts from FOLDER and runs the application with ARGS; its exit code is the run's.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/x11/x11_factories.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: second_instance APP_ID FOLDER [ARGS...]\n");
    return 2;
  }
  if (chdir(argv[2]) != 0) return 3;
  const std::vector<std::string> args(argv + 3, argv + argc);
  auto main_thread = qado::platform::x11::make_main_thread();
  auto application = qado::platform::x11::make_application(*main_thread);
  const auto run = application->run(argv[1], args, {}, {});
  if (!run) std::fprintf(stderr, "second_instance: %s\n", run.error().c_str());
  return run.value_or(1);
}
