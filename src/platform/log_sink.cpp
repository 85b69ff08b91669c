#include "platform/log_sink.h"

#include <memory>
#include <mutex>
#include <utility>

namespace qado::platform {
namespace {

std::mutex& sink_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Shared so that a message being written keeps its sink alive while the sink is replaced.
std::shared_ptr<const LogSink>& sink_slot() {
  static std::shared_ptr<const LogSink> slot;
  return slot;
}

}  // namespace

void set_log_sink(LogSink sink) {
  auto next = sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr;
  std::lock_guard lock(sink_mutex());
  sink_slot() = std::move(next);
}

void log_platform(std::string_view message) {
  std::shared_ptr<const LogSink> sink;
  {
    std::lock_guard lock(sink_mutex());
    sink = sink_slot();
  }
  if (!sink) return;
  try {
    (*sink)(message);
  } catch (...) {
  }
}

}  // namespace qado::platform
