// The controller manager's outputs: the output map, the interlocks, the power relay and drives
// with their delays, the automatic drive switch-off, resets and the limit-switch overrides.

#include <mutex>

#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/ITVXWrapper.h"
#include "VELDMARK/controller/OutputMap.h"
#include "VELDMARK/core/CtlLog.h"
#include "platform/sys/Clock.h"

namespace veld {

namespace ctvx_outputs {

// Switches the machine's numbered outputs and keeps a remembered bit for each in m_OutputState.
// SetOutput looks a number up in the configured map and sends it to the matching channel: a
// standard output, the relay, a stepper output, a remote node or a COMMS variable.
// RefreshOutputState goes the other way and rebuilds the bits from what the controller reports.
// The relay comes before drives and spindle, each with its own delay counted from the moment the
// relay closed. Limit overrides are kept in two words that share one controller switch per axis.
bool TestBit(const Bits512& set, int n) { return Bits512_Test(&set, n); }

// These are logical numbers, indexes into iOutMap and m_OutputState; the physical channel comes
// from the map entry alone.
constexpr int kOutSpindle = 0;
constexpr int kOutAirCurtain = 4;
constexpr int kOutSpindleInterlocked = 100;
constexpr int kOutStopWithSpindle = 102;
constexpr int kOutDriveEnable = 103;
constexpr int kOutRelay = 104;
constexpr int kOutConfigured = 105;
constexpr int kOutDrivesTieSpindle = 106;
constexpr int kOutAmpEnable = 110;
constexpr int kInSpindleInhibit = 1;
constexpr int kInDoorPermit = 4;
constexpr int kInOutputsPermit = 34;
constexpr int kInMachinePower = 119;
constexpr int kInSpindleHot = 125;
constexpr int kInSpindleTurning = 222;
// How long the axes have, together, to stand idle again after a cancel.
constexpr std::uint64_t kCancelIdleBudgetMs = 5000;

}  // namespace ctvx_outputs

using namespace ctvx_outputs;

// Answers from the remembered bits without asking the controller, so it is as fresh as the last
// SetOutput or RefreshOutputState.
bool CTVX::IsOutputOn(int n) const { return TestBit(m_OutputState, n); }

bool CTVX::IsInputOn(int n) const { return TestBit(m_InputState, n); }

// The relay and drive code asks this before cancelling axes: the moves held by a run's feedhold
// must outlive a power-up.
bool CTVX::FeedholdOfRunInForce() const { return (m_iMode & kTvxModeRunActive) && m_bInFeedHold; }

void CTVX::WaitIdleAfterCancel(int axes) {
  // A cancel brings an enabled drive to a quick stop; the controller enables it again once it
  // stands, and refuses a move meanwhile ("Axis is stopping"). A failed read ends the wait (it
  // is reported); past the budget the first move meets the controller's own refusal.
  const std::uint64_t start = vm::sys::NowMs();
  for (int i = 0; i < axes; ++i) {
    for (;;) {
      std::int32_t idle = 0;
      const std::int32_t rc = m_pWrapper->GetIdle(m_AxisMap[i], &idle);
      if (rc != 0) {
        CheckResult(rc);
        return;
      }
      if (idle) break;
      // The start time is taken once for all axes: if the first needs 4000 ms, the others have
      // 1000 ms left between them. Running out ends the whole wait, not just this axis's.
      if (vm::sys::NowMs() - start >= kCancelIdleBudgetMs) {
        LogPrintf(LOG_WARNING, "%c Axis is not idle after its cancel\n", "XYZABCUV"[i]);
        return;
      }
      m_csTVX.SleepOutside(1);
    }
  }
}

// Sleeps only for what is left of the delay. With delayMs 500 and the relay closed 200 ms ago it
// sleeps 300 ms; with a relay closed long ago it returns at once.
void CTVX::WaitSinceRelay(int delayMs) {
  if (delayMs <= 0) return;
  const std::uint32_t elapsed = vm::sys::TickElapsed(m_dwRelayOnTick, vm::sys::TickCount());
  if (elapsed < static_cast<std::uint32_t>(delayMs)) {
    m_csTVX.SleepOutside(static_cast<std::uint32_t>(delayMs) - elapsed);
  }
}

// Tells whether a number reaches anything physical. An entry of 0 means unmapped, except for the
// spindle output, which also acts through the spindle speed value. Entry 0x0105 is bank 1 and
// gives true, 0x0205 is bank 2 and gives false.
bool OutputOnMachine(const TVXConfigBlock& config, int n) {
  if (n < 0 || n >= 512) return false;
  if (n == kOutSpindle) return true;
  const std::int32_t entry = config.iOutMap[n];
  return entry != 0 && ((entry >> 8) & 0xFF) <= 1;  // banks 2 to 255 drive nothing
}

// Returns 1 on every path, also when an interlock refuses or a write fails; the output's bit in
// m_OutputState shows what was reached.
int CTVX::SetOutput(int n, bool on) {
  if (n < 0 || n >= 512) return 1;
  const std::int32_t entry = m_Config.iOutMap[n];
  // Inversion touches only the level sent out: an inverted output switched on is written as 0,
  // while m_OutputState still records it as on.
  const int physical = (on != TestBit(m_Config.InvertOut, n)) ? 1 : 0;
  // SetPowerRelay and EnableDrives take this section again on the same thread and call back into
  // SetOutput, so it has to be re-entrant.
  std::lock_guard hold(m_csTVX);

  // The interlocks are tested before the relay is touched, so a refused spindle start does not
  // power the machine. The delay then gives the supply its time before the output goes on.
  if (n == kOutSpindle && on) {
    if (IsOutputOn(kOutSpindleInterlocked) || IsInputOn(kInSpindleInhibit)) return 1;
    SetPowerRelay(true);
    WaitSinceRelay(m_Config.iPowerDelaySpindle);
  }
  // An unmapped output lives on as a flag that other code can still read through IsOutputOn.
  if (n != kOutSpindle && entry == 0) {
    Bits512_Set(&m_OutputState, n, on);
    return 1;
  }
  if (n == kOutSpindleInterlocked && on && (IsOutputOn(kOutSpindle) || IsInputOn(kInSpindleTurning))) return 1;

  // The entry packs the bank in bits 8 to 15 and the channel in bits 0 to 7.
  const int bank = (entry >> 8) & 0xFF;
  const int channel = entry & 0xFF;
  bool done = false;
  if (entry == 0) {
    done = true;  // the spindle output without a map entry
  } else if (bank == 1) {
    const std::int32_t rc = m_pWrapper ? m_pWrapper->COMMSWrite(channel, physical ? 1.0 : 0.0) : -1;
    CheckResult(rc);
    done = rc == 0;
  } else if (bank == 0) {
    // Channels count from 1 in the map but from 0 at the controller: channel 3 is written as
    // setOUTx(2).
    if (channel >= 1 && channel <= 12) {
      const std::int32_t rc = m_pWrapper ? m_pWrapper->setOUTx(channel - 1, physical) : -1;
      CheckResult(rc);
      done = rc == 0;
    } else if (channel == 16) {
      SetPowerRelay(on);  // keeps output 104 itself
    } else if (channel >= 32 && channel <= 43) {
      done = SetStepperOutput(channel - 32, physical != 0) != 0;
    } else if (entry & 0x80) {
      // With bit 0x80 set, bits 5 and 6 pick the node slot and bits 0 to 4 the output on that
      // node. Entry 0xA3 gives slot 1, bit 3.
      const int slot = (entry >> 5) & 3;
      if (m_Config.bCANOutMap[slot] > 0) {
        done = SetCANOutput(slot, entry & 0x1F, physical != 0) != 0;
      } else {
        LogPrintf(LOG_CAN_ERROR, "Not setting CAN output @node %d", slot);
      }
    } else {
      LogPrintf(LOG_ERROR, "Invalid NVIO_BANK_STANDARD output: %d", entry);
    }
  }
  // Banks 2 to 255 drive nothing.
  if (done) Bits512_Set(&m_OutputState, n, on);

  if (n == kOutSpindle) {
    // While SpindleActive holds, the speed value is left alone. Otherwise it follows the switch:
    // on applies the current override again, off writes the value for speed 0.
    if (SpindleActive()) return 1;
    if (on) {
      SetSpindleOverride(m_dSpindleOverride);
    } else {
      SetSpindleOutputValue(SpindleSpeedToOutput(0));
    }
  }
  LogPrintf(LOG_VERBOSE, "Setting Output %d %s", n, on ? "On" : "Off");
  return 1;
}

// Only answers whether a change is allowed and switches nothing; SetOutput does not ask it. Cases
// that do not look at "on" apply to switching off as well. Output 102 can be switched on freely
// past the power test, but off only when the spindle output is off and the spindle no longer
// turns.
bool CTVX::CanSetOutput(int n, bool on) const {
  if (on && !(IsInputOn(kInMachinePower) && IsInputOn(kInOutputsPermit))) return false;
  switch (n) {
    case kOutSpindle:
      if (SpindleActive() || IsOutputOn(kOutSpindleInterlocked)) return false;
      return !IsInputOn(kInSpindleHot);
    case 3: return (m_iOptions & kTvxOptionVise) != 0;
    case 101: return (m_iOptions & kTvxOptionOutput101) != 0;
    case 112: return (m_iOptions & kTvxOptionOutput112) != 0;
    case kOutSpindleInterlocked:
      if (!IsInputOn(kInDoorPermit)) return false;
      return !IsInputOn(kInSpindleTurning);
    case kOutStopWithSpindle:
      if (on) return true;
      if (IsOutputOn(kOutSpindle)) return false;
      return !IsInputOn(kInSpindleTurning);
    default: return true;
  }
}

// Reads the shared words first and then decodes each map entry from them. The result is 0 without
// a wrapper or when a remote node could not be read; a failed read of the output word is reported
// but does not change the result.
int CTVX::RefreshOutputState(bool stepper) {
  std::lock_guard hold(m_csTVX);
  if (!m_pWrapper) return 0;
  int result = 1;
  std::uint16_t word = 0;
  const std::int32_t wordRc = m_pWrapper->GetDPRWord(282, &word);
  CheckResult(wordRc);
  for (int slot = 0; slot < TVXConfigBlock::kCanSlots; ++slot) {
    const int node = m_Config.bCANOutMap[slot];
    if (node <= 0) continue;
    std::int32_t outputs = 0;
    const std::int32_t rc = m_pWrapper->getRemoteOUT(node, &outputs);
    if (rc != 0) {
      // Code 22 is left out of the error report, but like other failures it clears the slot's word
      // and makes the result 0.
      if (rc != 22) CheckResult(rc);
      m_RemoteOutputs[slot] = 0;
      result = 0;
    } else {
      m_RemoteOutputs[slot] = outputs;
    }
  }
  // Runs after the remote words are read and before the map is decoded, so what the hook leaves in
  // them is what the loop sees.
  if (m_pfnOutputHook) m_pfnOutputHook(this);

  for (int n = 0; n < TVXConfigBlock::kMapEntries; ++n) {
    const std::int32_t entry = m_Config.iOutMap[n];
    if (entry == 0) continue;
    const int bank = (entry >> 8) & 0xFF;
    const int channel = entry & 0xFF;
    bool state = false;
    bool keep = false;
    if (bank == 1) {
      double value = 0;
      const std::int32_t rc = m_pWrapper->COMMSRead(channel, &value);
      CheckResult(rc);
      state = rc == 0 && value != 0.0;
    } else if (bank > 1) {
      state = false;
    } else if (channel >= 1 && channel <= 12) {
      // A failed read of the output word must not turn the outputs off.
      keep = wordRc != 0;
      state = (word >> (channel - 1)) & 1;
    } else if (channel == 16) {
      keep = wordRc != 0;
      state = (word >> 12) & 1;
    } else if (channel >= 32 && channel <= 43) {
      // Stepper outputs are not read back here: with "stepper" set they are taken as off,
      // otherwise they keep the last state written.
      keep = !stepper;
      state = false;
    } else if (entry & 0x80) {
      const int slot = (entry >> 5) & 3;
      keep = m_Config.bCANOutMap[slot] <= 0;
      state = (static_cast<std::uint32_t>(m_RemoteOutputs[slot]) >> (entry & 0x1F)) & 1u;
    } else {
      keep = true;  // an invalid entry keeps the state it has
    }
    if (keep) continue;
    // Turns the level read back into the logical state, the reverse of the inversion in SetOutput.
    // Kept entries skip this, or their bit would flip on each pass.
    if (TestBit(m_Config.InvertOut, n)) state = !state;
    Bits512_Set(&m_OutputState, n, state);
  }

  // Drive enable cannot outlast the relay, so a relay found open withdraws it here.
  if (IsOutputOn(kOutDriveEnable) && !IsOutputOn(kOutRelay)) {
    CheckResult(m_pWrapper->DisableDrive(0));
    Bits512_Set(&m_OutputState, kOutDriveEnable, false);
  }
  Bits512_Set(&m_OutputState, kOutAmpEnable, IsOutputOn(kOutDriveEnable));
  return result;
}

int CTVX::SetPowerRelay(bool on) {
  std::lock_guard hold(m_csTVX);
  if (IsOutputOn(kOutRelay) == on) {
    // In this mode EnableDrives leaves the drives on while the relay still reads closed, which it
    // does during the first off request. A later off request lands here, finds the relay open and
    // finishes the job.
    if (!on && (m_iMode & kTvxModeKeepDrivesEnabled) && IsOutputOn(kOutAmpEnable)) {
      EnableDrives(false, false);
      SetOutput(kOutSpindle, false);
    }
    return 1;
  }
  if (!m_pWrapper) return 0;
  if (!on) {
    // Drives and spindle are told to go off while there is still power, before the relay opens.
    EnableDrives(false, false);
    SetOutput(kOutSpindle, false);
  } else if (!FeedholdOfRunInForce()) {
    // Clears leftover moves before power returns, so that nothing old starts with it.
    for (int axis = 0; axis < 8; ++axis) m_pWrapper->CANCEL(axis);
  }
  const std::int32_t rc = m_pWrapper->PutRelay(on ? 1 : 0);
  if (rc != 0) {
    CheckResult(rc);
    return 0;
  }
  Bits512_Set(&m_OutputState, kOutRelay, on);
  // This is the zero point for WaitSinceRelay. It moves only when the relay really changes, so
  // asking for an already closed relay does not restart the delays.
  if (on) m_dwRelayOnTick = vm::sys::TickCount();
  return 1;
}

// Switching on goes cancel, relay, delay, drives, second cancel, then the state outputs. A drive
// that fails does not stop the loop, but makes the result 0. Switching off passes the CanSetOutput
// test without conditions.
int CTVX::EnableDrives(bool on, bool force) {
  if (!CanSetOutput(kOutRelay, on)) return 0;
  std::lock_guard hold(m_csTVX);
  if (!m_pWrapper) return 0;
  bool ok = true;
  const int axes = m_iNumAllAxes < 8 ? m_iNumAllAxes : 8;
  if (on) {
    const bool feedhold = FeedholdOfRunInForce();
    if (!feedhold) {
      for (int i = 0; i < 8; ++i) m_pWrapper->CANCEL(m_AxisMap[i]);
    }
    SetPowerRelay(true);
    WaitSinceRelay(m_Config.iPowerDelayAmps);
    if (IsOutputOn(kOutDrivesTieSpindle)) SetOutput(kOutSpindle, true);
    for (int i = 0; i < axes; ++i) {
      const std::int32_t rc = m_pWrapper->EnableDrive(m_AxisMap[i]);
      CheckResult(rc);
      ok = ok && rc == 0;
    }
    if (!feedhold && ok) {
      m_csTVX.SleepOutside(250);
      for (int i = 0; i < axes; ++i) CheckResult(m_pWrapper->DoCancel(m_AxisMap[i]));
      WaitIdleAfterCancel(axes);
    }
    SetOutput(kOutAmpEnable, true);
    SetOutput(kOutDriveEnable, true);
    return ok ? 1 : 0;
  }
  // The early return needs a successful read of a closed relay; if the read fails, the drives are
  // disabled. "force" skips this exception.
  if ((m_iMode & kTvxModeKeepDrivesEnabled) && !force) {
    std::int32_t relay = 0;
    if (m_pWrapper->getRelay(&relay) == 0 && relay != 0) return 1;
  }
  for (int i = 0; i < axes; ++i) {
    const std::int32_t rc = m_pWrapper->DisableDrive(m_AxisMap[i]);
    CheckResult(rc);
    ok = ok && rc == 0;
  }
  if (IsOutputOn(kOutDrivesTieSpindle)) SetOutput(kOutSpindle, false);
  SetOutput(kOutAmpEnable, false);
  SetOutput(kOutDriveEnable, false);
  return ok ? 1 : 0;
}

// Switches off just the outputs marked in ResetOut, then the drives unless the mode keeps them
// enabled, and last the outputs that go with the spindle.
void CTVX::ResetOutputs(bool drives) {
  std::lock_guard hold(m_csTVX);
  for (int n = 0; n < TVXConfigBlock::kMapEntries; ++n) {
    if (TestBit(m_Config.ResetOut, n)) SetOutput(n, false);
  }
  if (drives && !(m_iMode & kTvxModeKeepDrivesEnabled)) EnableDrives(false, false);
  StopSpindleOutputs();
}

void CTVX::StopSpindleOutputs() {
  // A turning spindle still needs these outputs, so they stay on and bit 0 of the flags records
  // that the switch-off is due.
  if (IsInputOn(kInSpindleTurning)) {
    m_iSpindleFlags |= 1;
    return;
  }
  SetOutput(kOutStopWithSpindle, false);
  if (m_iOptions & kTvxOptionAirCurtain) SetOutput(kOutAirCurtain, false);
}

// Meant to be called repeatedly: the first idle call arms a deadline, later ones compare against
// it, and a single busy call clears it so the full time starts over. The setting is in seconds:
// 300 at tick 1,000,000 gives a deadline of 1,300,000.
void CTVX::CheckAutoAmpsOff(std::uint32_t coreStatus, std::uint32_t pendingWork) {
  if (m_iAutoAmpsOffTime == 0) return;
  const bool coreIdle = !(coreStatus & 0x4000) || (coreStatus & 0x2000000) ||
                        ((coreStatus & 0x4000000) && !(coreStatus & 0x20000)) || (pendingWork & 0x800);
  const bool idle = IsOutputOn(kOutDriveEnable) && coreIdle && !m_services.IsMotionActive(*this);
  const std::uint32_t now = vm::sys::TickCount();
  if (!idle) {
    m_dwAutoAmpsOffDeadline = 0;
  } else if (m_dwAutoAmpsOffDeadline == 0) {
    m_dwAutoAmpsOffDeadline = now + static_cast<std::uint32_t>(m_iAutoAmpsOffTime) * 1000u;
    if (m_dwAutoAmpsOffDeadline == 0) m_dwAutoAmpsOffDeadline = 1;  // 0 means "not armed"
  } else if (!vm::sys::TickIsAfter(m_dwAutoAmpsOffDeadline, now)) {
    m_dwAutoAmpsOffDeadline = 0;
    // Forced, because otherwise the mode that keeps drives enabled would turn this into a no-op
    // while the relay is closed.
    EnableDrives(false, true);
  }
}

int CTVX::SetStepperOutput(int index, bool on) {
  if (index < 0 || index > 11) return 0;
  // Twelve outputs are spread over axes 4 to 7, three on each. Index 7 gives axis 6 and remainder
  // 1, so it takes the second case.
  const int axis = index / 3 + 4;
  std::lock_guard hold(m_csTVX);
  if (!m_pWrapper) return 0;
  std::int32_t rc = 0;
  switch (index % 3) {
    case 0: rc = m_pWrapper->SetPCAuxOutput(axis, on ? 1 : 0); break;
    case 1: rc = m_pWrapper->PutStepperIO(axis, on ? 2 : 0, 2); break;
    default: rc = m_pWrapper->PutStepperIO(axis, on ? 1 : 0, 1); break;
  }
  CheckResult(rc);
  return rc == 0 ? 1 : 0;
}

int CTVX::SetCANOutput(int slot, int bit, bool on) {
  if (slot < 0 || slot >= TVXConfigBlock::kCanSlots || bit < 0 || bit > 31) return 0;
  std::lock_guard hold(m_csTVX);
  if (!m_pWrapper) return 0;
  const std::int32_t rc = m_pWrapper->PutRemoteOutX(m_Config.bCANOutMap[slot], bit, on ? 1 : 0);
  CheckResult(rc);
  if (rc != 0) return 0;
  const std::uint32_t mask = 1u << bit;
  // The remembered word changes only after the node accepted the write. It is handled as unsigned
  // so that bit 31 works like the others.
  auto& word = reinterpret_cast<std::uint32_t&>(m_RemoteOutputs[slot]);
  word = on ? (word | mask) : (word & ~mask);
  return 1;
}

// which: 0x1 forward limit (bit 8 + axis), 0x2 reverse limit (bit axis).
int CTVX::SetLimitOverride(std::uint16_t& own, std::uint16_t other, int axis, int which, bool restore) {
  if (axis < 0 || axis > 7) return 0;
  std::uint16_t requested = 0;
  if (which & 0x1) requested |= static_cast<std::uint16_t>(1u << (8 + axis));
  if (which & 0x2) requested |= static_cast<std::uint16_t>(1u << axis);
  // The controller switches both limits of an axis together, while the two words track each
  // direction and reason apart. For axis 2 the forward bit is 0x0400, the reverse bit 0x0004 and
  // the pair 0x0404.
  const std::uint16_t axisBits = static_cast<std::uint16_t>((1u << axis) | (1u << (8 + axis)));
  std::lock_guard hold(m_csTVX);
  if (restore) {
    if ((own & requested) == 0) return 0;
    // Limits come back on only when the last override of the axis goes, in either word. If homing
    // still holds 0x0400 while the trip word gives up 0x0004, only the bit is cleared.
    if ((own & axisBits & ~requested) == 0 && (other & axisBits) == 0 && m_pWrapper) {
      CheckResult(m_pWrapper->EnableLimits(m_AxisMap[axis]));
    }
    own = static_cast<std::uint16_t>(own & ~requested);
  } else {
    if ((own & requested) == requested) return 0;
    // Only the first override on an axis reaches the controller; later ones are just recorded. The
    // result is 1 when bits changed and 0 when there was nothing to do.
    if ((own & axisBits) == 0 && (other & axisBits) == 0 && m_pWrapper) {
      CheckResult(m_pWrapper->DisableLimits(m_AxisMap[axis]));
    }
    own = static_cast<std::uint16_t>(own | requested);
  }
  return 1;
}

// Homing and tripped limits share one rule with the two words swapped, so neither can switch
// limits back on while the other still needs them off.
int CTVX::SetHomeLimitOverride(int axis, int which, bool restore) {
  return SetLimitOverride(m_wHomeLimitOverride, m_wTripLimitOverride, axis, which, restore);
}

int CTVX::SetTripLimitOverride(int axis, int which, bool restore) {
  return SetLimitOverride(m_wTripLimitOverride, m_wHomeLimitOverride, axis, which, restore);
}

// Overrides each limit that is active now and not yet covered by either word, and returns true if
// it added at least one. Axis 1 tripped forward is bit 9, mask 0x0200.
bool CTVX::OverrideTrippedLimits() {
  bool any = false;
  const int axes = m_iNumAxes < 8 ? m_iNumAxes : 8;
  for (int axis = 0; axis < axes; ++axis) {
    for (int which : {0x1, 0x2}) {
      const int bit = which == 0x1 ? 8 + axis : axis;
      const std::uint16_t mask = static_cast<std::uint16_t>(1u << bit);
      if ((m_wLimitInputs & mask) && !(m_wHomeLimitOverride & mask) && !(m_wTripLimitOverride & mask)) {
        SetTripLimitOverride(axis, which, false);
        any = true;
      }
    }
  }
  return any;
}

// The counterpart of OverrideTrippedLimits: an override is dropped only once its own input has
// cleared, so an axis still on its switch can be moved off it. Homing overrides are not touched.
void CTVX::RestoreTripOverrides() {
  const int axes = m_iNumAxes < 8 ? m_iNumAxes : 8;
  for (int axis = 0; axis < axes; ++axis) {
    for (int which : {0x1, 0x2}) {
      const int bit = which == 0x1 ? 8 + axis : axis;
      const std::uint16_t mask = static_cast<std::uint16_t>(1u << bit);
      if ((m_wTripLimitOverride & mask) && !(m_wLimitInputs & mask)) SetTripLimitOverride(axis, which, true);
    }
  }
}

}  // namespace veld
