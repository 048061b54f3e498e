#pragma once
// A context with a modal state and four axes, in inches, with no offsets, and a fake interpreter
// host that collects requeued blocks.

#include <vector>

#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/testing/PoolBalance.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcInterpHost.h"
#include "VELDMARK/interpreter/NcModalState.h"

namespace veld::ctxtest {

struct Ctx {
  testing::PoolBalance poolBalance;  // first: checked after everything else is gone
  Ctx() {
    modal = nc_modal_new();
    nc_modal_reset(modal);
    ctx = nc_ctx_new(modal, nullptr);
    nc_ctx_set_axis_count(ctx, 4);
    ctx->toolAxisMask = 4;
    ctx->positionTol = 0.0001;
    ctx->arcRadiusTol = 0.002;
    modal->context = ctx;
  }
  ~Ctx() { nc_ctx_free(ctx); }
  // Puts axis words on the line (NaN = not given).
  void Line(std::initializer_list<std::pair<int, double>> words) {
    nc_modal_begin_line(modal);
    for (auto [axis, value] : words) {
      modal->axis[axis] = value;
      modal->axisMask = static_cast<uint8_t>(modal->axisMask | (1u << axis));
    }
  }
  void Letter(char c, double v) {
    modal->letters |= 1u << (c - 'A');
    modal->letterValue[c - 'A'] = v;
  }
  NcModalState* modal;
  NcContext* ctx;
};

// Collects requeued blocks in execution order (each requeued block goes in front).
struct Host {
  explicit Host(NcContext* ctx) {
    host.context = ctx;
    host.core = nullptr;
    host.requeue = &Host::Requeue;
    host.toolDescription = nullptr;
    host.user = this;
  }
  ~Host() {
    for (NcBlock* b : queue) nc_block_free(b);
  }
  static bool Requeue(NcInterpHost* h, NcBlock* b) {
    auto* self = static_cast<Host*>(h->user);
    self->queue.insert(self->queue.begin(), b);
    return true;
  }
  NcInterpreter* interp() { return nc_host_interp(&host); }
  // Moves the queued blocks of the last call to the run list, in execution order.
  void Flush() {
    run.insert(run.end(), queue.begin(), queue.end());
    queue.clear();
  }
  NcInterpHost host;
  std::vector<NcBlock*> queue;
  std::vector<NcBlock*> run;
  void FreeRun() {
    for (NcBlock* b : run) nc_block_free(b);
    run.clear();
  }
};

}  // namespace veld::ctxtest
