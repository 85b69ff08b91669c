// Resident memory of the program's process and of the web processes with both web-view windows
// created (pages loaded) and hidden. Not a Google Benchmark: it needs a display and reads /proc.
// Built with the release build when the X11 layer is: `make build`, then run it under a display
// as the tests do:
//   WEBKIT_DISABLE_COMPOSITING_MODE=1 DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1
//   xvfb-run -a build/release/bench/web_memory   (one command line)
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "platform/linux/toolkit.h"
#include "platform/x11/x11_factories.h"

namespace {

using namespace qado::platform;

long rss_kib(const std::string& pid) {
  std::ifstream status("/proc/" + pid + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void report_children(pid_t parent) {
  DIR* proc = opendir("/proc");
  while (dirent* entry = readdir(proc)) {
    std::string pid = entry->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = read_text("/proc/" + pid + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0;
    std::sscanf(stat.c_str() + close + 2, "%*c %d", &ppid);
    if (ppid != parent) continue;
    std::string name = read_text("/proc/" + pid + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    std::printf("%-24s pid %-7s VmRSS %8ld kB\n", name.c_str(), pid.c_str(), rss_kib(pid));
  }
  closedir(proc);
}

}  // namespace

int main() {
  if (!x11::init_toolkit()) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  auto main_thread = x11::make_main_thread();
  auto launcher = x11::make_launcher();
  auto windows = x11::make_web_windows(*main_thread, *launcher);
  int loaded = 0;
  WebHandlers handlers;
  handlers.scheme = [](std::string_view path) {
    SchemeResponse page;
    std::string html =
        "<!doctype html><meta charset=utf-8><body style='background:#222;color:#eee'>"
        "<p>" +
        std::string(path) + " مرحبا</p><script src='app.js'></script>";
    std::string script = "window.webkit.messageHandlers.qado.postMessage({cmd:'ready',args:{}});";
    const std::string& body = path == "app.js" ? script : html;
    page.body.assign(body.begin(), body.end());
    page.content_type = path == "app.js" ? "text/javascript" : "text/html";
    return page;
  };
  handlers.command = [&](const PageCall&, PageReply reply) {
    ++loaded;
    reply(true, "null");
  };
  WebWindowOptions main;
  main.label = main.title = "main";
  main.page = "index.html";
  main.size = {800, 600};
  WebWindowOptions toast;
  toast.label = toast.title = "toast";
  toast.page = "toast.html";
  toast.size = {300, 80};
  toast.popup = true;
  if (auto created = windows->create({main, toast}, handlers, std::nullopt); !created) {
    std::fprintf(stderr, "%s\n", created.error().c_str());
    return 1;
  }
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (loaded < 2 && std::chrono::steady_clock::now() < until) {
    x11::run_pending_events();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Settle for a few seconds with both windows hidden, as the program sits in the tray.
  until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < until) {
    x11::run_pending_events();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::printf("pages loaded: %d\n", loaded);
  std::printf("%-24s pid %-7d VmRSS %8ld kB\n", "main process", getpid(),
              rss_kib(std::to_string(getpid())));
  report_children(getpid());
  return 0;
}
