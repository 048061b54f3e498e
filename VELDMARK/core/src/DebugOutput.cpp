/*
 * Routes debug text to one process-wide sink, or to stderr when no sink is set and
 * VELD_DEBUG_OUTPUT existed at the first use of the holder.
 */
#include "VELDMARK/core/DebugOutput.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace veld::detail {
namespace {
struct DebugSinkHolder {
  std::mutex mutex;
  std::shared_ptr<std::function<void(std::string_view)>> sink;
  const bool toStderr = std::getenv("VELD_DEBUG_OUTPUT") != nullptr;
};
DebugSinkHolder& DebugSink() {
  static DebugSinkHolder holder;
  return holder;
}
}  // namespace
}  // namespace veld::detail

void OutputDebugText(std::string_view text) {
  auto& holder = veld::detail::DebugSink();
  std::shared_ptr<std::function<void(std::string_view)>> sink;
  {
    // The lock covers just the pointer copy. The sink runs unlocked, so it may call either
    // function here without deadlock, and the copy keeps it alive if another thread replaces it.
    std::lock_guard<std::mutex> hold(holder.mutex);
    sink = holder.sink;
  }
  if (sink) {
    (*sink)(text);
  } else if (holder.toStderr) {
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
}

void SetDebugOutputSink(std::function<void(std::string_view)> sink) {
  auto& holder = veld::detail::DebugSink();
  std::lock_guard<std::mutex> hold(holder.mutex);
  holder.sink = sink ? std::make_shared<std::function<void(std::string_view)>>(std::move(sink))
                     : nullptr;
}
