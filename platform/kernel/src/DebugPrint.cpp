/*
 * Formats debug messages and hands them to one replaceable sink shared by the process, copied
 * under its lock but called after the lock is released, so that a sink may itself print or be
 * replaced.
 */
#include "platform/kernel/DebugPrint.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace vm::kernel {
namespace {

std::mutex& SinkLock() {
  static std::mutex lock;
  return lock;
}

DebugSink& Sink() {
  static DebugSink sink;
  return sink;
}

}  // namespace

DebugSink SetDebugSink(DebugSink sink) {
  std::lock_guard<std::mutex> hold(SinkLock());
  DebugSink previous = std::move(Sink());
  Sink() = std::move(sink);
  return previous;
}

void DbgPrint(const char* format, ...) {
  DebugSink sink;
  {
    std::lock_guard<std::mutex> hold(SinkLock());
    if (!Sink()) return;
    sink = Sink();
  }
  char buffer[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the untruncated length: a 600-character message gives n = 600, while the
  // buffer holds 511 and the terminator.
  size_t length = static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1;
  sink(std::string_view(buffer, length));
}

void VerifierAssert(bool ok, const char* module, const char* what) {
  if (!ok) DbgPrint("%s: assertion failed: %s\n", module, what);
}

}  // namespace vm::kernel
