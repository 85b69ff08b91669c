// Timings of the X11 input services on a private Xvfb display that the program starts itself:
//  - a key sent by another X client until its event leaves the input watch (the sink is called);
//  - injecting a 100-character text (ASCII, then Arabic) into xterm.
// The other client is a child process with an injector of its own: to the watch its keys are a
// person's, since only the watch's own process knows which events it injected.
// Built with the release build when the X11 layer is: `make build`, then
//   build/release/bench/input_timing
// (needs Xvfb, openbox and xterm, as the X11 tests do).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/x11/x11_factories.h"
#include "xvfb_session.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace qado::platform;

constexpr int KEY_SAMPLES = 200;

void report(const char* what, std::vector<double> us) {
  std::sort(us.begin(), us.end());
  std::printf("%-36s n=%zu median=%.0f us p90=%.0f us max=%.0f us\n", what, us.size(),
              us[us.size() / 2], us[us.size() * 9 / 10], us.back());
}

bool read_all(int fd, void* data, std::size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = read(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool write_all(int fd, const void* data, std::size_t size) {
  return write(fd, data, size) == static_cast<ssize_t>(size);
}

// The other client: on each byte from `go` it taps the A key and answers with the time just
// before the injection (the monotonic clock is the same in both processes).
[[noreturn]] void other_client(int go, int sent) {
  auto input = x11::make_input();
  if (!input.injector) _exit(1);
  const KeyInput tap[] = {{vk::KEY_A, 0, 0}, {vk::KEY_A, 0, KEY_UP}};
  char request = 0;
  while (read(go, &request, 1) == 1) {
    const auto t0 = Clock::now().time_since_epoch().count();
    (void)input.injector->inject(tap);
    if (!write_all(sent, &t0, sizeof t0)) break;
  }
  _exit(0);
}

std::vector<KeyInput> typed(const std::u16string& pattern) {
  std::u16string text;
  while (text.size() < 100) text += pattern;
  text.resize(100);
  std::vector<KeyInput> batch;
  for (char16_t u : text) {
    batch.push_back({0, static_cast<std::uint16_t>(u), KEY_UNICODE});
    batch.push_back({0, static_cast<std::uint16_t>(u), KEY_UNICODE | KEY_UP});
  }
  return batch;
}

}  // namespace

int main() {
  qado::testing::XvfbSession session;
  if (!session.ok()) {
    std::fprintf(stderr, "cannot start Xvfb\n");
    return 1;
  }
  session.spawn({"xterm", "-u8", "-T", "timing", "-e", "sh", "-c", "cat > /dev/null"},
                {"LC_ALL=C.UTF-8"});
  const auto window = session.wait_for_window("^timing$");
  if (!window) return 1;
  session.run({"xdotool", "windowactivate", "--sync", std::to_string(*window)});

  // The child is forked before this process starts any thread.
  int go[2], sent[2];
  if (pipe(go) != 0 || pipe(sent) != 0) return 1;
  const pid_t child = fork();
  if (child == 0) {
    close(go[1]);
    close(sent[0]);
    other_client(go[0], sent[1]);
  }
  close(go[0]);
  close(sent[1]);

  auto input = x11::make_input();
  if (!input.injector || !input.watch) return 1;
  std::atomic<Clock::rep> arrived{0};
  const auto watching = input.watch->start([&](const InputEvent& e) {
    if (e.kind == InputEvent::Kind::Key && e.down && e.vk == vk::KEY_A)
      arrived = Clock::now().time_since_epoch().count();
  });
  if (!watching) {
    std::fprintf(stderr, "%s\n", watching.error().c_str());
    return 1;
  }

  std::vector<double> latency;
  for (int i = 0; i < KEY_SAMPLES; ++i) {
    arrived = 0;
    Clock::rep t0 = 0;
    if (!write_all(go[1], "k", 1) || !read_all(sent[0], &t0, sizeof t0)) break;
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (arrived == 0 && Clock::now() < deadline) std::this_thread::yield();
    if (arrived == 0) continue;
    latency.push_back(
        std::chrono::duration<double, std::micro>(Clock::duration(arrived.load() - t0)).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  close(go[1]);
  waitpid(child, nullptr, 0);
  close(sent[0]);
  if (latency.empty()) {
    std::fprintf(stderr, "no key from the other client arrived\n");
    return 1;
  }
  report("other client key -> watch event", latency);

  const std::pair<const char*, std::u16string> texts[] = {
      {"inject 100 ASCII chars",
       u"The quick brown fox jumps over the lazy dog 0123456789 pack my box with five dozen "},
      {"inject 100 Arabic chars",
       u"\u0627\u0644\u0633\u0644\u0627\u0645 "
       u"\u0639\u0644\u064A\u0643\u0645 "}};
  for (const auto& [name, pattern] : texts) {
    const auto batch = typed(pattern);
    std::vector<double> cost;
    for (int i = 0; i < 5; ++i) {
      const auto t0 = Clock::now();
      const auto result = input.injector->inject(batch);
      cost.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
      if (!result.ok()) std::fprintf(stderr, "%s\n", result.error().c_str());
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    report(name, cost);
  }
  return 0;
}
