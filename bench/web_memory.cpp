// Resident memory of the program's process and of the web processes with both web-view windows
// created (pages loaded) and hidden; then the growth of the web processes' anonymous memory
// (smaps_rollup) while events go to both pages, each with a payload of its own as a fix's are
// (`--events N`, 1,000 by default). Not a Google Benchmark: it needs a display and reads /proc.
// Built with the release build when the X11 layer is: `make build`, then run it under a display
// as the tests do:
//   WEBKIT_DISABLE_COMPOSITING_MODE=1 DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1
//   xvfb-run -a build/release/bench/web_memory   (one command line)
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

std::vector<std::string> children(pid_t parent);

// Anonymous memory of the process, from smaps_rollup.
long anonymous_kib(const std::string& pid) {
  std::ifstream rollup("/proc/" + pid + "/smaps_rollup");
  for (std::string line; std::getline(rollup, line);)
    if (line.rfind("Anonymous:", 0) == 0) return std::stol(line.substr(10));
  return 0;
}

long web_anonymous_kib(pid_t parent) {
  long total = 0;
  for (const auto& pid : children(parent)) total += anonymous_kib(pid);
  return total;
}

std::vector<std::string> children(pid_t parent) {
  std::vector<std::string> out;
  DIR* proc = opendir("/proc");
  while (dirent* entry = readdir(proc)) {
    std::string pid = entry->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = read_text("/proc/" + pid + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0;
    std::sscanf(stat.c_str() + close + 2, "%*c %d", &ppid);
    if (ppid == parent) out.push_back(pid);
  }
  closedir(proc);
  return out;
}

void report_children(pid_t parent) {
  for (const auto& pid : children(parent)) {
    std::string name = read_text("/proc/" + pid + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    std::printf("%-24s pid %-7s VmRSS %8ld kB\n", name.c_str(), pid.c_str(), rss_kib(pid));
  }
}

}  // namespace

void pump(std::chrono::milliseconds duration) {
  const auto until = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < until) {
    x11::run_pending_events();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

int main(int argc, char** argv) {
  int events = 1000;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--events") == 0) events = std::max(1, std::atoi(argv[i + 1]));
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
    // The bridge's shape: the payload is parsed and kept until the next event.
    std::string script =
        "let last = null;"
        "window.__qado_event = (name, json) => { last = JSON.parse(json); };"
        "window.webkit.messageHandlers.qado.postMessage({cmd:'ready',args:{}});";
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

  // Events as a fix sends them: a notice, the settings record and the recent fixes, every
  // payload different. Sent from another thread, as the program's workers do; the main loop runs.
  const long start_kib = web_anonymous_kib(getpid());
  std::vector<long> after;
  std::atomic<int> sent{0};
  std::thread sender([&] {
    std::string days;
    for (int i = 0; i < 60; ++i) {
      if (i) days += ',';
      days += "\"2026-01-" + std::to_string(10 + i) + "\":" + std::to_string(i);
    }
    for (int i = 0; i < events; ++i) {
      const std::string n = std::to_string(i);
      (void)windows->emit("toast",
                          "{\"kind\":\"ok\",\"title\":\"Now in Arabic\",\"before\":\"hgsghl " + n +
                              "\",\"after\":\"السلام " + n + "\",\"ms\":2100}");
      (void)windows->emit("settings-changed",
                          "{\"total\":" + n + ",\"last_fix\":" + n + ",\"days\":{" + days + "}}");
      std::string recent = "[";
      for (int k = 0; k < 10; ++k) {
        if (k) recent += ',';
        recent +=
            "{\"before\":\"hgsghl\",\"after\":\"السلام\",\"at\":" + std::to_string(i * 10 + k) +
            ",\"kind\":\"ar\"}";
      }
      (void)windows->emit("recent-changed", recent + "]");
      sent = i + 1;
    }
  });
  int reported = 0;
  while (reported < events) {
    pump(std::chrono::milliseconds(20));
    const int now = sent.load();
    // Checkpoints at 50, 100, 250, 500, 1,000, ... and at the end.
    int next = events;
    for (int mark : {50, 100, 250, 500, 1000, 2500, 5000})
      if (mark > reported) {
        next = std::min(mark, events);
        break;
      }
    if (now >= next || now == events) {
      pump(std::chrono::milliseconds(500));  // what was sent has run
      after.push_back(web_anonymous_kib(getpid()));
      std::printf("after %4d events of each kind: web processes' anonymous memory %+8.1f MB\n", now,
                  (after.back() - start_kib) / 1024.0);
      reported = now;
    }
  }
  sender.join();
  pump(std::chrono::seconds(3));
  std::printf("settled 3 s later: %+8.1f MB (from %.1f MB)\n",
              (web_anonymous_kib(getpid()) - start_kib) / 1024.0, start_kib / 1024.0);
  return 0;
}
