/*
 * Runs a body on a thread of its own with a stack of kCompileStackBytes and waits for it, so that
 * the caller sees an ordinary call, exceptions included. A nested call finds the thread's flag set
 * and runs its body directly.
 */
#include "VornCompiler/CompileStack.h"

#include "ThreadHeap.h"

#include <pthread.h>

#include <atomic>
#include <exception>
#include <new>
#include <system_error>

namespace vm::compiler {

namespace {

thread_local bool onCompileStack = false;
std::atomic<bool> heapInHugePages{false};

struct CCompileCall {
  const std::function<void()>* body;
  std::exception_ptr thrown;
};

void* RunCompileCall(void* argument) {
  auto* call = static_cast<CCompileCall*>(argument);
  onCompileStack = true;
  if (CompileHeapInHugePages()) AdviseHugePagesForThreadHeap();
  try {
    (*call->body)();
  } catch (...) {
    // An exception that left the thread's start function would end the process, so it is kept for
    // the caller to rethrow.
    call->thrown = std::current_exception();
  }
  return nullptr;
}

}  // namespace

void SetCompileHeapInHugePages(bool on) { heapInHugePages.store(on, std::memory_order_relaxed); }

bool CompileHeapInHugePages() { return heapInHugePages.load(std::memory_order_relaxed); }

void OnCompileStack(const std::function<void()>& body) {
  if (onCompileStack) {
    body();
    return;
  }
  // The thread uses this local through a pointer; the join below keeps it alive long enough.
  CCompileCall call{&body, nullptr};
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) throw std::bad_alloc();
  int result = pthread_attr_setstacksize(&attributes, kCompileStackBytes);
  pthread_t thread;
  if (result == 0) result = pthread_create(&thread, &attributes, RunCompileCall, &call);
  pthread_attr_destroy(&attributes);
  // Without a thread (no address space or thread left) nothing deep can be read safely.
  if (result != 0) throw std::system_error(result, std::generic_category(), "no thread for the compilation");
  pthread_join(thread, nullptr);
  if (call.thrown) std::rethrow_exception(call.thrown);
}

}  // namespace vm::compiler
