// Construction, clearing and the run-start copy of the interpreter context.
#include "VELDMARK/interpreter/NcContext.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/interpreter/NcBuild.h"
#include "VELDMARK/interpreter/NcCodeTable.h"
#include "VELDMARK/interpreter/NcModalState.h"
#include "VELDMARK/interpreter/NcToolChange.h"

namespace veld {

namespace ctx_detail {

bool BitOn(const Bits512& set, int bit) {
  return bit >= 0 && bit < 512 && ((set.w[bit >> 5] >> (bit & 31)) & 1u) != 0;
}

}  // namespace ctx_detail

NcContext* nc_ctx_new(NcModalState* modal, NcCodeTable* codes) {
  auto* ctx = static_cast<NcContext*>(std::calloc(1, sizeof(NcContext)));
  if (ctx == nullptr) {
    return nullptr;
  }
  ctx->modal = modal;
  ctx->codes = codes;
  ctx->toolLengths = static_cast<double(*)[4]>(std::calloc(kNcToolTableSize, sizeof(double[4])));
  ctx->toolDiameters = static_cast<double*>(std::calloc(kNcToolTableSize, sizeof(double)));
  if (ctx->toolLengths == nullptr || ctx->toolDiameters == nullptr) {
    std::free(ctx->toolLengths);
    std::free(ctx->toolDiameters);
    std::free(ctx);
    return nullptr;
  }
  ctx->arcResolution = kNcDefaultArcResolution;
  ctx->feed = 1.0;
  return ctx;
}

void nc_ctx_free(NcContext* ctx) {
  if (ctx == nullptr) {
    return;
  }
  nc_toolchange_discard(ctx);
  nc_ctx_comp_free(ctx);  // with every block the look-ahead still holds
  delete ctx->codes;
  nc_modal_free(ctx->modal);
  std::free(ctx->coordTable);
  std::free(ctx->toolLengths);
  std::free(ctx->toolDiameters);
  std::free(ctx);
}

void nc_ctx_clear(NcContext* ctx) {
  if (ctx->modal != nullptr) {
    nc_modal_apply_groups(ctx->modal, nc_modal_defaults(nullptr));
  }
  nc_toolchange_discard(ctx);
  NcContext keep = *ctx;
  std::memset(static_cast<void*>(ctx), 0, sizeof(NcContext));
  ctx->modal = keep.modal;
  ctx->codes = keep.codes;
  ctx->comp = keep.comp;  // owned: nc_ctx_comp_free releases it (comp_reset empties it)
  ctx->sub.callStack = keep.sub.callStack;
  ctx->sub.numberTable = keep.sub.numberTable;
  ctx->toolLengths = keep.toolLengths;
  ctx->toolDiameters = keep.toolDiameters;
  ctx->coordCount = keep.coordCount;
  ctx->coordTable = keep.coordTable;
  if (ctx->coordTable == nullptr && ctx->coordCount > 0) {
    ctx->coordTable = static_cast<double(*)[4]>(std::calloc(ctx->coordCount, sizeof(double[4])));
    if (ctx->coordTable == nullptr) {
      ctx->coordCount = 0;
    }
  }
  ctx->arcResolution = kNcDefaultArcResolution;
  ctx->feed = 1.0;
}

int nc_ctx_load_from_core(NcContext* ctx, CtlCore* core) {
  // The coordinate-system table is sized by the core's count.
  const int wanted = static_cast<int>(core->coordSystems.size());
  if (ctx->coordTable != nullptr && ctx->coordCount != wanted) {
    std::free(ctx->coordTable);
    ctx->coordTable = nullptr;
  }
  ctx->coordCount = wanted;
  nc_ctx_clear(ctx);
  ctx->core = core;
  nc_ctx_set_axis_count(ctx, core->axisCount);
  nc_ctx_set_custom_codes(ctx, core->customCodes.data(),
                          static_cast<int>(core->customCodes.size()));
  const uint32_t status = ctl_status(core);
  const uint32_t caps = core->capabilities.load();
  if (ctx->modal != nullptr) {
    nc_modal_g(ctx->modal, 6) = core->units != 0 ? 1 : 0;
    nc_modal_set_centre_mode(ctx->modal, (status & kStArcCentresAbsolute) != 0 ? 1 : 0);
  }
  ctx->arcResolution = core->arcResolution != 0 ? core->arcResolution : kNcDefaultArcResolution;
  ctx->feed = core->defaultRunFeed > 0 ? core->defaultRunFeed : 1.0;
  for (int i = 0; i < 4; ++i) {
    ctx->scale[i] = core->scale[i];
    ctx->startPos[i] = core->currentPos[i];
    ctx->programPos[i] = core->currentPos[i];
  }
  ctx->arcMode = (caps & kCap4) != 0 ? -1 : 0;
  ctx->offsetRegs = core->toolOffsets.data();
  ctx->offsetRegCount = static_cast<int>(core->toolOffsets.size());
  for (int n = 0; n < ctx->coordCount && ctx->coordTable != nullptr; ++n) {
    for (int i = 0; i < 4; ++i) {
      ctx->coordTable[n][i] = core->coordSystems[n][i];
    }
  }
  // The tables hold tools 0-20; a larger library is copied as far as it fits.
  ctx->toolAxisMask = 4;
  int count = ctl_max_tool(core);
  if (count > kNcToolTableSize - 1) {
    count = kNcToolTableSize - 1;
  }
  if (count < 0) {
    count = 0;
  }
  ctx->toolCount = count;
  std::memset(ctx->toolLengths, 0, sizeof(double[4]) * kNcToolTableSize);
  for (int t = 1; t <= count; ++t) {
    double v[4];
    ctl_tool_offset_vector(core, t, v);
    for (int i = 0; i < 4; ++i) {
      ctx->toolLengths[t][i] = (ctx->toolAxisMask >> i) & 1 ? -v[i] : v[i];
    }
  }
  for (int t = 0; t <= count; ++t) {
    ctx->toolDiameters[t] = ctl_tool_diameter(core, t);
  }
  for (int i = 0; i < 4; ++i) {
    ctx->workOffset[i] = core->totalOffset[i];
    ctx->shift[i] = core->g92Offset[i];
  }
  ctx->coordSys = core->currentCoordSys;
  ctx->units = core->units != 0 ? 1 : 0;
  if (status & kStVerify) ctx->options |= kNcOptVerify;
  if (status & kStHomed) ctx->options |= kNcOptHomed;
  if (status & kStOptionalSkip) ctx->options |= kNcOptBlockDelete;
  if (status & kStOptionalStop) ctx->options |= kNcOptOptionalStop;
  ctx->sub.runStartLine = core->startLine;
  nc_ctx_set_return_distance(ctx, core->returnDistance);
  ctx->partRadius = core->partRadius;
  if (core->toolLengthNoOffset != 0) ctx->options |= kNcOptNoToolOffset;
  ctx->tool = core->currentTool;
  // The work offset carries the length of the tool in the spindle, in a verify as in a run (a
  // verify starts where the machine stands, with its offsets): a change's new length replaces
  // that one. (With no length here, a verify after a change drew the cuts too high by the length
  // of the tool that had been in the spindle.)
  if (ctx->tool >= 0 && ctx->tool <= count) {
    for (int i = 0; i < 4; ++i) {
      ctx->toolLength[i] = ctx->toolLengths[ctx->tool][i];
    }
  }
  ctx->toolLengthMode = 3;
  ctx->outputs = core->outputStates;
  ctx->missingOutputsTold = Bits512{};
  const bool servo = core->spindleMode.load() != 0;
  if (servo || !ctx_detail::BitOn(core->outputStates, 0)) {
    ctx->spindleState = 0;
  } else {
    ctx->spindleState = ((caps & 0x8) != 0 && ctx_detail::BitOn(core->outputStates, 8)) ? 2 : 1;
  }
  nc_ctx_take_spindle_servo(ctx, core);
  ctx->spindleSpeed = core->spindleSpeed;
  for (int i = 0; i < core->axisCount && i < 4; ++i) {
    ctx->minFeed[i] = core->axes ? core->axes[i].minFeed : 0.0;
  }
  ctx->positionTol = core->feeds.minDist;
  ctx->arcRadiusTol = core->arcRadiusTol;
  ctx->capabilities = caps;
  ctx->status = status;
  ctx->toolChangeLift = core->m6Retract[0];
  ctx->toolChangeFeed = core->m6Retract[1];
  // The controller layer may put its own tool-insert generator into the (otherwise empty) handler
  // slot of type 57; the interpreter's manual change stands in when it did not.
  const CtlTypeHandler insert = core->handlers ? (*core->handlers)[kNcToolInsert] : nullptr;
  ctx->toolInsert = insert != nullptr ? reinterpret_cast<NcGeneratorFn>(reinterpret_cast<CtlAnyFn>(insert)) : nc_toolchange_generator;
  ctx->rigidTap = core->rigidTap;
  return 0;
}

void nc_ctx_take_spindle_servo(NcContext* ctx, CtlCore* core) {
  ctx->spindleServo = core->spindleMode.load() != 0 ? 1 : 0;
  ctx->spindleHomed = (core->spindleFlags & 0x40000) != 0 ? 1 : 0;
  double angle = 0.0;
  if (ctx->spindleHomed && core->spindleAngle != nullptr && core->spindleAngle(core, &angle)) {
    ctx->spindleAngle = angle;
  }
}

}  // namespace veld
