/*
 * Carries out raw input, output, analogue and position requests either on a real controller or on
 * the core's own state. A non-null controller manager takes precedence; without one, the input and
 * output calls fall back to the core's bit sets. With a controller, an output index goes through a
 * fixed map that selects the kind of output to drive. Outputs with negative map entries are read
 * back from an atomic mirror of past requests, so writing and reading must agree on its bits.
 */
#include "VELDMARK/shell/ExtensionApi.h"

#include <array>
#include <atomic>
#include <mutex>

#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/ITVXWrapper.h"
#include "VELDMARK/controller/TvxSection.h"
#include "VELDMARK/core/Bits512.h"
#include "VELDMARK/core/CtlCore.h"

namespace veld {

namespace {

// The position is the raw output number: output 0 drives logical output 103, output 3 digital
// output 3, and output 14 nothing. The order is therefore part of the interface to extensions.
constexpr std::array<std::int16_t, kRawOutputCount> kOutputMap = {
    103, 105, 2,  -3, 101, 1,   3,  -7, -8, -9,  -10, -11, 0,
    8,   -128, 96, 97, 98, -38, -39, -40, 102, 99, 100, 104,
};

std::atomic<std::uint32_t> g_outputMirror{0};

}  // namespace

std::int16_t RawOutputMapEntry(int index) {
  return index >= 0 && index < kRawOutputCount ? kOutputMap[static_cast<std::size_t>(index)] : kRawOutputNone;
}

std::uint32_t RawOutputMirror() { return g_outputMirror.load(); }
void ResetRawOutputMirror() { g_outputMirror.store(0); }

std::uint32_t ExtGetRawInputs(CtlCore* core, CTVX* tvx) {
  if (tvx != nullptr) {
    std::int32_t word = 0;
    // The section is held while the wrapper is fetched and used. Without a wrapper the word stays
    // 0.
    std::lock_guard<TvxSection> hold(tvx->GetTVXCritSection());
    if (ITVXWrapper* wrapper = tvx->Wrapper()) wrapper->GetDPRLong(kRawInputsAddress, &word);
    return static_cast<std::uint32_t>(word);
  }
  return core != nullptr ? core->inputStates.w[0] : 0;
}

std::uint32_t ExtGetRawOutputs(CtlCore* core, CTVX* tvx) {
  if (tvx == nullptr) return core != nullptr ? core->outputStates.w[0] : 0;
  const std::uint32_t mirror = g_outputMirror.load();
  std::uint32_t word = 0;
  for (int n = 0; n < kRawOutputCount; ++n) {
    const std::int16_t entry = kOutputMap[static_cast<std::size_t>(n)];
    // Only entries of 0 or more are read from the manager's state. Output 14 reads as 0, because
    // setting it returns before the mirror is touched.
    const bool on = entry >= 0 ? Bits512_Test(&tvx->GetOutputStateStruct(), entry) : ((mirror >> n) & 1u) != 0;
    if (on) word |= 1u << n;
  }
  return word;
}

int ExtSetRawOutput(CtlCore* core, CTVX* tvx, unsigned index, bool on) {
  if (tvx == nullptr) {
    // The core's output set has 512 bits; nothing beyond it is touched.
    if (core == nullptr || index >= 512) return 0;
    // Without a controller the index is the bit number itself, so the map and the mirror play no
    // part.
    Bits512_Set(&core->outputStates, static_cast<int>(index), on);
    return 1;
  }
  if (index >= static_cast<unsigned>(kRawOutputCount)) return 0;
  const std::int16_t entry = kOutputMap[index];
  if (entry == kRawOutputNone) return 0;
  int result = 0;
  {
    std::lock_guard<TvxSection> hold(tvx->GetTVXCritSection());
    if (entry >= 0) {
      result = tvx->SetOutput(entry, on);
    } else if (entry <= -32) {
      // Entry -32 is stepper output 0, so raw output 18 with entry -38 sets number 6.
      result = tvx->SetStepperOutput(-entry - 32, on);
    } else if (entry >= -11) {
      ITVXWrapper* wrapper = tvx->Wrapper();
      // setOUTx reports success as 0, which is turned into this function's 1.
      result = wrapper != nullptr && wrapper->setOUTx(-entry, on ? 1 : 0) == 0 ? 1 : 0;
    }
  }
  // The mirror follows the request even when the write failed.
  const std::uint32_t bit = 1u << index;
  // This runs after the section is released; the atomic operations change one bit without losing a
  // simultaneous change to another.
  if (on) {
    g_outputMirror.fetch_or(bit);
  } else {
    g_outputMirror.fetch_and(~bit);
  }
  return result;
}

std::uint16_t ExtGetADC(CTVX* tvx, int index) {
  if (tvx == nullptr || index < 0 || index >= CTVX::kADCValues) return 0;
  return tvx->m_ADCValues[index];
}

int ExtSetADC(CTVX* tvx, int index, std::uint16_t value) {
  if (tvx != nullptr && index >= 0 && index < CTVX::kADCValues) tvx->m_ADCValues[index] = value;
  return 0;
}

TvxSection* ExtGetTVXCritSection(CTVX* tvx) { return tvx != nullptr ? &tvx->GetTVXCritSection() : nullptr; }

TvxSection* ExtGetTVXIOCritSection(CTVX* tvx) { return tvx != nullptr ? &tvx->GetTVXIOCritSection() : nullptr; }

// The caller gets the address of the live state, not a copy, so it must not outlive the manager or
// core that owns it.
Bits512* ExtGetInputStateStruct(CtlCore* core, CTVX* tvx) {
  if (tvx != nullptr) return &tvx->GetInputStateStruct();
  return core != nullptr ? &core->inputStates : nullptr;
}

Bits512* ExtGetOutputStateStruct(CtlCore* core, CTVX* tvx) {
  if (tvx != nullptr) return &tvx->GetOutputStateStruct();
  return core != nullptr ? &core->outputStates : nullptr;
}

int ExtAddDetailInfo(CTVX* tvx, const char* text) {
  if (tvx == nullptr || text == nullptr) return 0;
  tvx->AddDetailInfo(text);
  return 1;
}

int ExtGetTargetPosition(CtlCore* core, double* position) {
  if (core == nullptr || position == nullptr) return 0;
  const CtlActiveBlock block = ctl_active_block(core);
  if (block.type == 0 || block.targetMask == 0) return 0;
  // All four values are copied, even for axes outside the mask, so the caller needs the returned
  // bits to know which ones count.
  for (int axis = 0; axis < 4; ++axis) position[axis] = block.target[axis];
  return block.targetMask & 0x0F;
}

}  // namespace veld
