// The controller manager's input poll: raw inputs through the input map into the logical inputs,
// the derived machine inputs (limits, power, spindle), one-shot input delays, and the faults the
// inputs raise.

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <mutex>
#include <vector>

#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/ITVXWrapper.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/MachineSettings.h"
#include "common/host/HostErrors.h"
#include "platform/sys/Clock.h"

namespace veld {

namespace ctvx_inputs {

bool Bit(const Bits512& set, int n) { return Bits512_Test(&set, n); }
// The millisecond clock is cut to 32 bits and wraps about every 49.7 days. Reached copes by taking
// the sign of the difference: at 0xFFFFFFF0 a deadline of 5 gives -21, not yet reached. This holds
// only for deadlines less than about 24.8 days away.
std::uint32_t Now() { return static_cast<std::uint32_t>(vm::sys::NowMs()); }
// True once the tick count has reached the deadline (wrap-safe).
bool Reached(std::uint32_t deadline) { return static_cast<std::int32_t>(Now() - deadline) >= 0; }

constexpr int kInLimitRevFirst = 96;
constexpr int kInLimitFwdFirst = 104;
// 108 and 109 are set by ProcessInputs, yet they lie inside the range 96 to 111 that it scans for
// limits. The 0x707 mask there keeps them from being taken for limits themselves.
constexpr int kInAnyFwdLimit = 108;
constexpr int kInAnyRevLimit = 109;
constexpr int kInPower = 119;
constexpr int kInTick = 120;
constexpr int kInAtSpeed = 121;
constexpr int kInSpindleStarted = 122;
constexpr int kInDelayed32 = 124;
constexpr int kInTurning = 222;
constexpr int kInStopDelayDone = 223;

// The controller's refusals of what it has not got: a channel, a bank.
constexpr std::int32_t kErrNoSuchChannel = 4;
constexpr std::int32_t kErrNoSuchBank = 213;

// True when an operation's result is the controller's refusal `code`: the code itself (a code of
// the error table), or the control's refusal result for it (a code the table does not hold).
bool IsRefusal(std::int32_t result, std::int32_t code) {
  // The sum is made unsigned so that it cannot overflow: code 213 (0xD5) becomes 0x800402D5, which
  // is then compared as a negative result.
  return result == code || result == static_cast<std::int32_t>(0x80040200u + static_cast<std::uint32_t>(code));
}

}  // namespace ctvx_inputs

using ctvx_inputs::Bit;

// A deadline of 0 means the timer is idle, so a sum that wraps to exactly 0 is moved on to 1, one
// millisecond late.
void CInputTimer::Start(std::uint32_t now) {
  m_dwDeadline = now + m_dwDuration;
  if (m_dwDeadline == 0) m_dwDeadline = 1;
}

// Goes idle when the source switches off. The target is cleared only with flag 0x1; without it the
// target keeps the state it had.
void CInputTimer::Stop(Bits512& inputs) {
  m_dwDeadline = 0;
  if (m_iFlags & 0x1) Bits512_Set(&inputs, m_iTarget, false);
}

// Does not clear the deadline, so ProcessInputs calls it again on each pass until the source goes
// off. With on false nothing is written.
void CInputTimer::Fire(Bits512& inputs, bool on) {
  if (on) Bits512_Set(&inputs, m_iTarget, true);
}

// Fills the list once: a list that already has timers is left as it is. Each entry holds source,
// target, duration in milliseconds and flags, so "113 140 500 0x1" sets input 140 half a second
// after 113 comes on and clears it when 113 goes off.
void CTVX::LoadInputTimers() {
  std::lock_guard hold(m_csIO);
  if (!m_InputTimers.empty()) return;
  auto& settings = GetMachineSettings();
  // The current section belongs to the shared settings object, so it is remembered here and put
  // back after the loop for whoever uses it next.
  const std::string previous = settings.GetMachineSection();
  settings.SetMachineSection("TVXInTimers");
  for (int i = 0;; ++i) {
    const std::string key = "Timer" + std::to_string(i);
    const std::string value = settings.GetMachineString(key.c_str(), "");
    // The first missing number ends the list, so a gap hides the entries after it. An entry that
    // does not parse is merely skipped.
    if (value.empty()) break;
    long source = 0;
    long target = 0;
    long duration = 0;
    int flags = 0;
    // The flags are read with %i, which accepts hexadecimal with 0x as well as decimal; the other
    // three must be decimal.
    if (std::sscanf(value.c_str(), "%ld%ld%ld%i", &source, &target, &duration, &flags) != 4) continue;
    m_InputTimers.push_back(std::make_unique<CInputTimer>(static_cast<std::int32_t>(source),
                                                          static_cast<std::int32_t>(target),
                                                          static_cast<std::uint32_t>(duration), flags));
  }
  settings.SetMachineSection(previous.c_str());
}

// Reports what the latest ComputeInputChanges found. An input set since then does not show until
// that is called again.
bool CTVX::InputChanged(int n) const { return Bit(m_InputChanged, n); }

// Compares with the states of the previous pass, which CheckFaults stores at its end. It can
// therefore be called several times in one pass and picks up inputs derived in between. The
// outputs are compared too, but the result speaks only for the inputs.
bool CTVX::ComputeInputChanges() {
  Bits512_Xor(&m_InputChanged, &m_PrevInputState, &m_InputState);
  Bits512_Xor(&m_OutputChanged, &m_PrevOutputState, &m_OutputState);
  return !Bits512_IsEmpty(&m_InputChanged);
}

// Turns a map entry into a level. -1 is constantly on, 1 to 24 are raw bits 0 to 23, 64 to 84 are
// raw bits 19 to 39, and 128 to 255 are remote bits: 165 is word 1, bit 5. From 256 up, the high
// half is an operation and the two low bytes its operands, so 0x00010503 is on when inputs 3 and 5
// both are.
bool CTVX::MappedInputValue(int n, std::int32_t e) {
  if (e == -1) return true;
  if (e >= 1 && e <= 24) return ((m_qwRawInputs >> (e - 1)) & 1u) != 0;
  if (e >= 64 && e <= 84) return ((m_qwRawInputs >> (e - 45)) & 1u) != 0;
  if (e >= 128 && e <= 255) return ((static_cast<std::uint32_t>(m_RemoteInputs[(e >> 5) & 3]) >> (e & 31)) & 1u) != 0;
  // Catches the gaps between the ranges and the negative values other than -1, so that they are
  // not split into an operation below.
  if (e < 256) return false;
  const int op = (e >> 16) & 0xFFFF;
  const bool x = IsInputOn(e & 0xFF);
  const bool y = IsInputOn((e >> 8) & 0xFF);
  switch (op) {
    case 1: return x && y;
    case 2: return x || y;
    case 3: return x != y;
    case 4: return x && !y;
    case 5: return x || !y;
    case 6: return x == y;
    case 8: return x;
    case 9: return !x;
    case 10: return IsOutputOn(e & 0xFF);
    case 11: return !IsOutputOn(e & 0xFF);
    case 12:
    case 13: {
      // These two operations have a side effect: the second byte names an output, which is written
      // only when the result differs from the present state of input n. An input already in that
      // state leaves the output alone.
      const bool v = op == 12 ? x : !x;
      if (v != IsInputOn(n)) SetOutput((e >> 8) & 0xFF, v);
      return v;
    }
    case 14: return m_services.IsKeyDown(e & 0xFF);
    default: return false;
  }
}

// Asks the controller for the present level instead of using the last poll. Only entries wired
// straight to a raw bit are supported; remote inputs and operations give false. InvertIn is not
// applied, so the level can be the opposite of the logical input.
bool CTVX::ReadInputDirect(int n) {
  if (n < 0 || n >= 512) return false;
  const std::int32_t e = m_Config.iInMap[n];
  int r;
  if (e >= 1 && e <= 24) {
    r = e - 1;
  } else if (e >= 64 && e <= 84) {
    r = e - 45;
  } else {
    return false;
  }
  std::lock_guard hold(m_csTVX);
  if (!m_pWrapper) return false;
  std::int32_t word = 0;
  // Controller type 1 has all these bits in word 280. Otherwise bits above 20 come from word 281,
  // which starts at raw bit 20: entry 70 is raw bit 25 and so bit 5 of that word.
  if (r <= 20 || m_iCtlType == 1) {
    CheckResult(m_pWrapper->GetDPRLong(280, &word));
    // Raw bits reach 39, and shifting a 32-bit word by 32 or more is undefined, so the range is
    // tested before the shift.
    return r < 32 && ((static_cast<std::uint32_t>(word) >> r) & 1u) != 0;
  }
  CheckResult(m_pWrapper->GetDPRLong(281, &word));
  return ((static_cast<std::uint32_t>(word) >> (r - 20)) & 1u) != 0;
}

// Arms a one-shot that PollStatus later turns into the input being on. Returns 1 when the delay is
// running or the input is on already, in which case nothing is started, and 0 when no slot is
// free. Clear the input first if a new delay is wanted.
int CTVX::StartInputDelay(int ms, int input) {
  std::lock_guard hold(m_csIO);
  if (IsInputOn(input)) return 1;
  OneShotTimer* slot = nullptr;
  for (OneShotTimer& t : m_OneShotTimers) {
    // A delay already pending for this input is restarted in its own slot, so an input does not
    // take up two.
    if (t.deadline != 0 && t.input == input) slot = &t;
  }
  for (OneShotTimer& t : m_OneShotTimers) {
    if (!slot && t.deadline == 0) slot = &t;
  }
  if (!slot) return 0;
  slot->input = input;
  slot->deadline = ctvx_inputs::Now() + static_cast<std::uint32_t>(ms);
  // 0 marks a free slot, so a deadline that wraps to 0 has to become 1.
  if (slot->deadline == 0) slot->deadline = 1;
  return 1;
}

// Returns 1 only if a delay was pending. Stopping at the first match is enough because
// StartInputDelay keeps one slot per input. The input itself is not changed.
int CTVX::CancelInputDelay(int input) {
  std::lock_guard hold(m_csIO);
  for (OneShotTimer& t : m_OneShotTimers) {
    if (t.deadline != 0 && t.input == input) {
      t.deadline = 0;
      return 1;
    }
  }
  return 0;
}

// One pass of the poll: read the controller, fire due delays, map raw to logical inputs, run the
// hooks, then look for faults. Returns true when a fault was raised or the controller is lost; in
// the latter case the logical inputs keep their last states.
bool CTVX::PollStatus() {
  {
    std::lock_guard hold(m_csTVX);
    if (m_pWrapper) {
      // The poll's reads depend on no answer of each other: they are made as one, and each is
      // then taken in the order it was always made.
      struct Reads {
        std::int32_t inputs = 0, low = 0;
        std::int32_t bank = 0, high = 0;
        std::int32_t adc[8] = {};
        std::uint16_t adcValues[8] = {};
        std::int32_t remote[TVXConfigBlock::kCanSlots] = {};
        std::int32_t remoteWords[TVXConfigBlock::kCanSlots] = {};
      } r;
      // Copied because m_bSecondInputBank may be cleared further down, while the read and the
      // handling of its answer must agree on whether the bank was asked.
      const bool secondBank = m_bSecondInputBank != 0;
      const int channels = m_iADCCount < 8 ? m_iADCCount : 8;
      // Asked once before the read and once when the answer is taken. m_absentADC changes only for
      // the channel being handled, after its test, so both loops choose the same channels.
      const auto adcRead = [&](int channel) {
        return m_Config.iADCModes[channel] != 4 && (m_absentADC & (1u << channel)) == 0;
      };
      m_pWrapper->ReadTogether([&] {
        // Every run of this callable begins with empty results, so nothing from an earlier run
        // could be mistaken for an answer.
        r = Reads{};
        r.inputs = m_pWrapper->GetDPRLong(280, &r.low);
        if (secondBank) r.bank = m_pWrapper->GetDPRLong(281, &r.high);
        for (int channel = 0; channel < channels; ++channel) {
          if (adcRead(channel)) r.adc[channel] = m_pWrapper->GetDPRWord(272 + channel, &r.adcValues[channel]);
        }
        for (int slot = 0; slot < TVXConfigBlock::kCanSlots; ++slot) {
          const int node = m_Config.bCANInMap[slot];
          if (node <= 0) continue;
          r.remoteWords[slot] = m_RemoteInputs[slot];
          r.remote[slot] = m_pWrapper->getRemoteIN(node, &r.remoteWords[slot]);
        }
      });
      CheckResult(r.inputs);
      // A controller that no longer answers is not asked for the rest: every call would fail or
      // wait out its time-out.
      if (ControllerLost(r.inputs)) return true;
      m_qwRawInputs = static_cast<std::uint32_t>(r.low);
      // What the controller answered it has not got (the second bank, a channel) is asked once:
      // the first refusal is reported, and the poll goes on without it.
      if (secondBank) {
        CheckResult(r.bank);
        if (ctvx_inputs::IsRefusal(r.bank, ctvx_inputs::kErrNoSuchBank)) m_bSecondInputBank = 0;
        // The second bank is joined on at raw bit 20, so its bit 5 becomes raw bit 25. The
        // assignment from the low word above has already cleared the upper bits.
        m_qwRawInputs |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(r.high)) << 20;
      }
      for (int channel = 0; channel < channels; ++channel) {
        if (!adcRead(channel)) continue;
        const std::int32_t mode = m_Config.iADCModes[channel];
        std::uint16_t value = r.adcValues[channel];
        CheckResult(r.adc[channel]);
        if (ctvx_inputs::IsRefusal(r.adc[channel], ctvx_inputs::kErrNoSuchChannel))
          m_absentADC = static_cast<std::uint8_t>(m_absentADC | (1u << channel));
        // Shifts a signed reading centred on zero up to start at 0: -2048, held as 0xF800, becomes
        // 0 through the 16-bit cast, and 0 becomes 2048.
        if ((mode & 7) > 1) value = static_cast<std::uint16_t>(value + 2048);
        m_ADCValues[channel] = value;
      }
      for (int slot = 0; slot < TVXConfigBlock::kCanSlots; ++slot) {
        if (m_Config.bCANInMap[slot] <= 0) continue;
        const std::int32_t rc = r.remote[slot];
        // Result 22 is passed over without a report. On that and on any other failure the slot
        // keeps its last good word.
        if (rc == 0) {
          m_RemoteInputs[slot] = r.remoteWords[slot];
        } else if (rc != 22) {
          CheckResult(rc);
        }
      }
    }
    // Runs with m_csTVX held, and also when there is no wrapper. It is not reached once the
    // controller is lost.
    if (m_pfnPollHook) m_pfnPollHook(this);
  }
  {
    // m_csTVX comes before m_csIO here and in CheckFaults. Taking them the other way round on
    // another thread could leave both waiting for ever.
    std::lock_guard holdTvx(m_csTVX);
    std::lock_guard hold(m_csIO);
    for (OneShotTimer& t : m_OneShotTimers) {
      if (t.deadline != 0 && ctvx_inputs::Reached(t.deadline)) {
        t.deadline = 0;
        // The mapping loop below overwrites every input that has a map entry, so a delay lasts
        // only on an input whose entry is 0.
        Bits512_Set(&m_InputState, t.input, true);
      }
    }
    // Runs from the top down, so an operation sees this pass's value of a higher-numbered operand
    // and last pass's value of a lower one: input 10 made from 40 and 5 uses the new 40 and the
    // old 5. Turning the loop round would change the timing of chained entries.
    for (int n = 511; n >= 0; --n) {
      const std::int32_t e = m_Config.iInMap[n];
      // Unmapped inputs are left alone, which is what lets derived inputs and fired delays keep
      // their state from pass to pass.
      if (e == 0) continue;
      const bool v = MappedInputValue(n, e) != Bit(m_Config.InvertIn, n);
      Bits512_Set(&m_InputState, n, v);
    }
    for (const auto& evaluator : m_Config.ADCEvaluators) {
      if (evaluator) evaluator->Evaluate(m_ADCValues, m_ADCChanged, m_InputState);
    }
    // Runs with both sections held, after mapping and before CheckFaults stores the states as
    // previous, so a change is still visible to it.
    if (m_pfnInputHook) m_pfnInputHook(this);
  }
  const bool fault = CheckFaults();
  if (!fault) RestoreTripOverrides();
  return fault;
}

// Derives inputs in stages, with ComputeInputChanges repeated between them so that a later stage
// sees what an earlier one set. It has to run before CheckFaults in a pass, since that stores the
// states and ends all changes. It takes only m_csIO, yet calls functions that take m_csTVX, so a
// caller keeping the lock order holds m_csTVX already.
void CTVX::ProcessInputs() {
  using namespace ctvx_inputs;
  std::lock_guard hold(m_csIO);
  std::uint16_t limits = 0;
  for (int i = 0; i < 16; ++i) {
    if (IsInputOn(kInLimitRevFirst + i)) limits = static_cast<std::uint16_t>(limits | (1u << i));
  }
  // Bits 0 to 2 are the reverse limits and 8 to 10 the forward ones, three axes each. Input 105,
  // for example, is i = 9 and gives 0x200.
  m_wLimitInputs = static_cast<std::uint16_t>(limits & 0x707);
  Bits512_Set(&m_InputState, kInAnyFwdLimit, IsInputOn(104) || IsInputOn(105) || IsInputOn(106));
  Bits512_Set(&m_InputState, kInAnyRevLimit, IsInputOn(96) || IsInputOn(97) || IsInputOn(98));
  Bits512_Set(&m_InputState, 4,
              IsInputOn(123) || ((m_iOptions & kTvxOptionAirCurtain) && !(m_Config.iFlags & 0x2) &&
                                 (IsOutputOn(0) || IsInputOn(kInTurning))));
  // The channel loop in PollStatus stops at slot 7, so slots 8 and 9 are not filled there. Both
  // hold percentages: 85 becomes a factor of 0.85. The bit is cleared so that one change is
  // applied once.
  if (m_ADCChanged & (1u << 8)) {
    m_ADCChanged &= ~(1u << 8);
    SetFROFactor(m_ADCValues[8] / 100.0);
  }
  if (m_ADCChanged & (1u << 9)) {
    m_ADCChanged &= ~(1u << 9);
    SetSpindleOverride(m_ADCValues[9] / 100.0);
  }
  // All six limits at once is the card's sign that the machine power is gone.
  Bits512_Set(&m_InputState, kInPower, m_wLimitInputs != 0x707);
  ComputeInputChanges();

  if (Bit(m_OutputChanged, 0)) {
    if (IsOutputOn(0)) {
      m_bSpindleStopPending = 0;
      // Input 122 comes on only after this delay, and at-speed is built on it. Switching the
      // output off again cancels the delay, so a late one cannot report a stopped spindle as
      // started.
      StartInputDelay(m_Config.iSpindleStartDelay, kInSpindleStarted);
      if (m_iOptions & kTvxOptionAirCurtain) SetOutput(4, true);
    } else {
      CancelInputDelay(kInSpindleStarted);
      Bits512_Set(&m_InputState, kInSpindleStarted, false);
      Bits512_Set(&m_InputState, kInAtSpeed, false);
      if (!(m_iMode & kTvxModeRunActive)) StopSpindleOutputs();
    }
  }

  if (ComputeInputChanges()) {
    if (InputChanged(113)) {
      if (IsInputOn(113)) {
        Bits512_Set(&m_InputState, kInTurning, true);
        LogPrintf(LOG_DEBUG, "SPINDLE: Just starting");
      } else if (m_Config.iSpindleStopDelay > 0) {
        Bits512_Set(&m_InputState, kInTurning, true);
        // Has to be cleared before the delay is started: StartInputDelay does nothing for an input
        // that is already on, and this one stays on after the previous stop.
        Bits512_Set(&m_InputState, kInStopDelayDone, false);
        StartInputDelay(m_Config.iSpindleStopDelay, kInStopDelayDone);
        LogPrintf(LOG_DEBUG, "SPINDLE: Just Stopped - starting StopDelay Timer");
      } else {
        Bits512_Set(&m_InputState, kInTurning, false);
        LogPrintf(LOG_DEBUG, "SPINDLE: Just Stopped (No Stop Delay)");
      }
    } else if (InputChanged(kInStopDelayDone) && IsInputOn(kInStopDelayDone)) {
      // Takes the level of input 113 at the end of the delay, so a spindle that was started again
      // meanwhile still counts as turning.
      Bits512_Set(&m_InputState, kInTurning, IsInputOn(113));
      LogPrintf(LOG_DEBUG, IsInputOn(113) ? "SPINDLE: RotatingSafe -> YES" : "SPINDLE: RotatingSafe -> NO");
    }
  }

  if (ComputeInputChanges()) {
    if (InputChanged(kInTurning) && !IsInputOn(kInTurning)) {
      // A stop held back until the spindle stood still is finished here. Output 102 stays on if a
      // run is active and not paused.
      if (m_bSpindleStopPending) {
        m_bSpindleStopPending = 0;
        if (!(m_iMode & kTvxModeRunActive) || IsPaused()) SetOutput(102, false);
      }
      if (m_iOptions & kTvxOptionAirCurtain) SetOutput(4, false);
    }
    if (InputChanged(33) && IsInputOn(33) && (m_iMode & kTvxModeRunActive) && !IsPaused() && !IsInputOn(0)) {
      LogPrintf(LOG_VERBOSE, "CycleStop detected - Feedhold being requested");
      // Both requests are set under one hold of m_csPause, so a reader using that section cannot
      // see one without the other.
      std::lock_guard holdPause(m_csPause);
      PauseRequested = 1;
      FeedHoldRequested = 1;
    }
    if (InputChanged(kInTick) && IsInputOn(kInTick)) {
      RefreshOutputState(false);
      // The tick re-arms itself every 250 ms. It must be cleared first, because StartInputDelay
      // returns at once for an input that is on, and the tick would then stop.
      Bits512_Set(&m_InputState, kInTick, false);
      StartInputDelay(250, kInTick);
    }
    if (InputChanged(kInSpindleStarted) || InputChanged(114)) {
      // With option 0x1 the spindle counts as at speed only when the start delay is over and input
      // 114 is on; without it the delay alone decides.
      Bits512_Set(&m_InputState, kInAtSpeed,
                  IsInputOn(kInSpindleStarted) && !((m_iOptions & 0x1) && !IsInputOn(114)));
    }
    if (InputChanged(32)) {
      if (!IsInputOn(32)) {
        CancelInputDelay(kInDelayed32);
        Bits512_Set(&m_InputState, kInDelayed32, false);
      } else if (IsInputOn(kInPower) && !IsInputOn(117)) {
        // Input 124 follows 32 only after a full second, and only if power was present and 117 off
        // when 32 came on. Letting go earlier cancels it.
        StartInputDelay(1000, kInDelayed32);
      }
    }
    if (InputChanged(31) && IsInputOn(31)) m_dwFaultFlags |= 0x80;
  }

  // Timers start and stop on the changes found by the last ComputeInputChanges above; sources
  // changed by later lines are seen at the next comparison.
  for (const auto& timer : m_InputTimers) {
    if (InputChanged(timer->m_iSource)) {
      if (IsInputOn(timer->m_iSource)) {
        timer->Start(Now());
      } else {
        timer->Stop(m_InputState);
      }
    } else if (IsInputOn(timer->m_iSource) && timer->m_dwDeadline != 0 && Reached(timer->m_dwDeadline)) {
      // With flag 0x10000 the timer runs out without setting its target.
      timer->Fire(m_InputState, (timer->m_iFlags & 0x10000) == 0);
    }
  }
}

// Collects this pass's faults and adds them to m_dwFaultFlags, where earlier ones remain. Changes
// are taken from m_InputChanged as it stands, so ComputeInputChanges must have run before. The
// return value is also true when a fault that was already standing is raised again.
bool CTVX::CheckFaults() {
  using namespace ctvx_inputs;
  const std::uint32_t before = m_dwFaultFlags;
  std::uint32_t raised = 0;
  {
    // Faults switch outputs and redirect error inputs: the controller section comes first.
    std::lock_guard holdTvx(m_csTVX);
    std::lock_guard hold(m_csIO);
    // Limits overridden for a trip or for homing do not count as tripped.
    const std::uint16_t overridden = static_cast<std::uint16_t>(m_wTripLimitOverride | m_wHomeLimitOverride);
    const std::uint16_t tripped = static_cast<std::uint16_t>(m_wLimitInputs & ~overridden);
    if (tripped) {
      for (int axis = 0; axis < 3; ++axis) {
        int which = 0;
        // Bit 0x1 stands for the forward limit and 0x2 for the reverse one. Limits of 0x0200 give
        // axis 1 with which = 1 and fault 0x4.
        if (tripped & (1u << (8 + axis))) which |= 0x1;
        if (tripped & (1u << axis)) which |= 0x2;
        if (which) SetTripLimitOverride(axis, which, false);
      }
      // A new limit fault is raised only while neither is standing; if both directions trip
      // together, the reverse one is reported.
      if (!(m_dwFaultFlags & 0x6)) raised |= (tripped & 0x7) ? 0x2 : 0x4;
    }
    if (!Bits512_IsEmpty(&m_InputChanged)) {
      if (InputChanged(0) && IsInputOn(0)) {
        LogPrintf(LOG_VERBOSE, "Estop Pressed");
        raised |= 0x1;
      }
      if (InputChanged(1)) {
        if (IsInputOn(1)) {
          LogPrintf(LOG_VERBOSE, "Door Opened");
          if (!(m_iMode & kTvxModeDoorOpenWork)) {
            // With output 101 or 112 on, an open door sets a mode instead of a fault. Otherwise
            // the controller's error input is redirected, and closing the door points it back to
            // the entry mapped for input 1.
            if (IsOutputOn(101) || IsOutputOn(112)) {
              SetModeFlag(kTvxModeDoorOpenWork, true);
            } else {
              raised |= 0x8;
              if (!(m_iMode & kTvxModeKeepDrivesEnabled) && m_pWrapper) {
                CheckResult(m_pWrapper->setErrorInput(0, m_iErrorInput));
              }
            }
          }
        } else {
          LogPrintf(LOG_VERBOSE, "Door Closed");
          SetModeFlag(kTvxModeDoorOpenWork, false);
          if (!(m_iOptions & 0x210) && !(m_iMode & kTvxModeKeepDrivesEnabled) && m_pWrapper) {
            CheckResult(m_pWrapper->setErrorInput(0, m_Config.iInMap[1]));
          }
        }
      }
      if (InputChanged(kInPower)) {
        if (IsInputOn(kInPower)) {
          RefreshOutputState(false);
        } else {
          LogPrintf(LOG_WARNING, "Machine Power Lost");
          raised |= 0x100;
          EnableCompTables(false);
        }
        // Done for power going as well as coming, so a second already counted for input 32 does
        // not carry over a change of power.
        CancelInputDelay(kInDelayed32);
        Bits512_Set(&m_InputState, kInDelayed32, false);
      }
      if (InputChanged(117) && IsInputOn(117)) {
        LogPrintf(LOG_WARNING, "Machine Shutdown Detected");
        raised |= 0x400;
        EnableCompTables(false);
      }
      if (IsInputOn(kInPower)) {
        if (InputChanged(116) && IsInputOn(116)) {
          LogPrintf(LOG_ERROR, "Encoder Error Detected");
          raised |= 0x200;
          EnableCompTables(false);
        }
        // Tests levels where its neighbours wait for a change, so it is raised again on each pass
        // in which some input changed.
        if (!IsInputOn(3) && IsOutputOn(110)) {
          LogPrintf(LOG_ERROR, "Amp Enable Error Detected");
          raised |= 0x1000;
        }
        if (InputChanged(4) && !IsInputOn(4)) {
          if ((m_iOptions & kTvxOptionVise) && !IsOutputOn(3)) {
            LogPrintf(LOG_WARNING, "Insufficient Vise Air Pressure Detected");
            raised |= 0x2000;
          }
          if ((m_iOptions & kTvxOptionAirCurtain) && IsOutputOn(0) && !(m_Config.iFlags & 0x1)) {
            LogPrintf(LOG_WARNING, "Insufficient HSS/Air Curtain Air Pressure Detected");
            raised |= 0x4000;
          }
        }
        if (InputChanged(125) && IsInputOn(125)) {
          LogPrintf(LOG_ERROR, "Spindle Too Hot Error!");
          raised |= 0x8000;
        }
        if (InputChanged(126) && IsInputOn(126)) {
          LogPrintf(LOG_ERROR, "Spindle Fault Detected!");
          raised |= 0x40;
        }
      }
    }
    // Stands outside the block for changed inputs because the time must run on while nothing
    // changes. 0xFFFFFFFF marks an overload already reported, so it is raised once until input 115
    // changes again.
    if (IsInputOn(115)) {
      if (InputChanged(115)) {
        m_dwSpindleLoadDeadline = Now() + static_cast<std::uint32_t>(m_Config.iSpindleOverloadTime);
      } else if (m_dwSpindleLoadDeadline != 0xFFFFFFFFu && Reached(m_dwSpindleLoadDeadline)) {
        LogPrintf(LOG_ERROR, "Spindle Load Exceeded");
        raised |= 0x800;
        m_dwSpindleLoadDeadline = 0xFFFFFFFFu;
      }
    }
    // While fault 0x1000 stands, the controller is asked on every pass; otherwise about once a
    // second, to limit the traffic.
    const bool everyPass = (m_dwFaultFlags & 0x1000) != 0;
    if (everyPass || Reached(m_dwNextAsyncCheck)) {
      m_dwNextAsyncCheck = Now() + 1000;
      raised |= CheckAsyncErrors();
    }
    // Must stay after every test for a change: from here on, the next comparison sees these states
    // as the old ones.
    Bits512_Copy(&m_PrevInputState, &m_InputState);
    Bits512_Copy(&m_PrevOutputState, &m_OutputState);
  }
  m_dwFaultFlags |= raised;
  return (m_dwFaultFlags & ~before) != 0 || raised != 0;
}

// Returns fault bits and leaves it to the caller to store them. A controller without this function
// is asked for its active axis errors instead; any other failed read raises nothing.
std::uint32_t CTVX::CheckAsyncErrors() {
  std::lock_guard hold(m_csTVX);
  if (!m_pWrapper) return 0;
  ControllerAsyncError error;
  const std::int32_t result = m_pWrapper->getAsyncError(&error);
  if (result == vm::host::kErrFunctionNotAvailable) return CheckActiveAxisErrors();
  if (result != 0 || error.present == 0) return 0;
  std::uint32_t raised = 0;
  if (error.misc != 0) {
    // Only bits missing from the last report are logged: with 0x3 before and 0x6 now, the new part
    // is 0x4.
    const std::int32_t fresh = error.misc & ~m_iLastMiscError;
    if (fresh) LogPrintf(LOG_ERROR, "Misc. Error: 0x%lx (new = 0x%lx)", static_cast<long>(error.misc), static_cast<long>(fresh));
    m_iLastMiscError = error.misc;
  }
  for (int i = 0; i < m_iNumAllAxes && i < TVXConfigBlock::kAxes; ++i) {
    const int p = m_AxisMap[i];
    if (p < 0 || p >= ControllerAsyncError::kAxes) continue;
    const std::int32_t bits = error.axisErrors[p];
    // The error is looked up by the controller's axis but reported by machine index, so index 2
    // gives 0x40000 whatever it is mapped to.
    if (bits & 0x20) raised |= 0x10000u << i;
    if (bits & 0x20418) {
      raised |= 0x1000000u;
      LogPrintf(LOG_ERROR, "Unknown Axis Error (%ld) on Axis %d ", static_cast<long>(bits), i);
    }
  }
  // A default-constructed record is written back to clear the errors, after their bits have been
  // taken, so the next check does not report them again.
  ControllerAsyncError cleared;
  CheckResult(m_pWrapper->SetAsyncError(cleared));
  return raised;
}

// Takes a machine index, not a controller axis. Code and axis are always in the text; the
// controller's own wording and the note on the other program are added only when those lookups
// succeed.
std::string CTVX::AxisErrorText(std::int32_t code, int axis) {
  std::string text = "Controller error " + std::to_string(code) + " on Axis " + std::to_string(axis);
  std::string controllers;
  if (m_pWrapper && m_pWrapper->getErrorText(code, &controllers) == 0 && !controllers.empty()) text += ": " + controllers;
  // Motion stopped because another program that had set the axes moving went away: what held the
  // controller for it stopped that program's motion, and this one's with it.
  bool gone = false;
  if (code == kAxisErrorMotionAborted && m_pWrapper && axis >= 0 && axis < static_cast<int>(std::size(m_AxisMap)) &&
      m_pWrapper->getMotionStoppedForGoneHost(m_AxisMap[axis], &gone) == 0 && gone)
    text += " (another program that was moving the axes went away, and its motion was stopped)";
  return text;
}

// Uses m_pWrapper without a test, relying on CheckAsyncErrors, which has checked it and holds
// m_csTVX. Each error of a mapped axis is logged, and all of them lead to the one fault bit.
std::uint32_t CTVX::CheckActiveAxisErrors() {
  std::vector<ControllerAxisError> active;
  if (m_pWrapper->getActiveAxisErrors(&active) != 0 || active.empty()) return 0;
  std::uint32_t raised = 0;
  std::uint32_t cleared = 0;  // the physical axes whose errors were taken
  for (const ControllerAxisError& error : active) {
    for (int i = 0; i < m_iNumAllAxes && i < TVXConfigBlock::kAxes; ++i) {
      if (m_AxisMap[i] != error.axis) continue;
      std::string text = AxisErrorText(error.code, i);
      LogPrintf(LOG_ERROR, "%s", text.c_str());
      std::lock_guard hold(m_csIO);
      // The first error stays the run's message, as the first refused command's does.
      if (m_strRoadFault.empty()) m_strRoadFault = std::move(text);
      raised |= kTvxFaultCommandRefused;
      // Collecting the axes in a mask means an axis with several errors is cleared once, after all
      // of them have been logged.
      if (error.axis >= 0 && error.axis < 32) cleared |= 1u << error.axis;
    }
  }
  // Errors of axes the machine does not use (an unused axis that was cancelled) are left alone.
  for (std::int32_t axis = 0; axis < 32; ++axis)
    if (cleared & (1u << axis)) CheckResult(m_pWrapper->clearActiveAxisErrors(axis));
  return raised;
}

}  // namespace veld
