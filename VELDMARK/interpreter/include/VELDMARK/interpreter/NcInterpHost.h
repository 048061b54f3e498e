#pragma once
// What the block generators and expansion handlers of this layer need from the interpreter
// object: its context, the core, and a way to put emitted blocks in front of the blocks still
// waiting to run. The interpreter object begins with an NcInterpHost (its first member), so an
// NcInterpreter pointer is also a pointer to its host.

#include "VELDMARK/core/NcBlock.h"

namespace veld {

struct NcContext;
struct CtlCore;

struct NcInterpHost {
  NcContext* context;
  CtlCore* core;
  // Puts one block in front of the blocks waiting to run: of several blocks requeued in one
  // call, the last one runs first. Answers false when it could not take the block (the caller
  // then frees it).
  bool (*requeue)(NcInterpHost* host, NcBlock* block);
  // The tool's description from the tool library into text (size bytes), or an empty text.
  void (*toolDescription)(NcInterpHost* host, int tool, char* text, int size);
  void* user;
};

inline NcInterpHost* nc_interp_host(NcInterpreter* interp) {
  return reinterpret_cast<NcInterpHost*>(interp);
}
inline NcInterpreter* nc_host_interp(NcInterpHost* host) {
  return reinterpret_cast<NcInterpreter*>(host);
}

// Requeues b through the host; frees it when the host does not take it. False then.
bool nc_requeue_block(NcInterpHost* host, NcBlock* b);

// A rapid move in machine positions from the context's program position to `to` on the axes of
// `mask` (bits 0-3); the program position follows. None when the pool is exhausted.
NcBlock* nc_ctx_machine_rapid(NcContext* ctx, const double to[4], uint8_t mask);

}  // namespace veld
