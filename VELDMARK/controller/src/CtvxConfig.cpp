// Sending the configuration block to the controller, and the CAN nodes that extend its I/O.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "VELDMARK/controller/CSpindle.h"
#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/ITVXWrapper.h"
#include "VELDMARK/controller/LeadScrewComp.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/ProfileHelpers.h"
#include "VELDMARK/core/Tolerance.h"
#include "VELDMARK/core/UiPort.h"

namespace veld {

namespace ctvx_config {

// Map entries naming a physical channel: 1-24 and 64-84 are inputs, 1-12 and 64-76 direct
// outputs; the upper ranges start at physical input 19 and physical output 11.
bool ValidInput(std::int32_t e) { return (e >= 1 && e <= 24) || (e >= 64 && e <= 84); }
// Turns a map entry into an output counted from 0: 1 gives 0, 64 gives 11, 76 gives 23. An empty
// entry, 0, gives -1, which ValidOutput can catch beforehand.
int PhysicalOutput(std::int32_t e) { return (e >= 64 && e <= 95) ? e - 53 : e - 1; }
bool ValidOutput(std::int32_t e) { return (e >= 1 && e <= 12) || (e >= 64 && e <= 76); }

// The low `bits` bits of a level word.
std::int32_t LowBits(std::int32_t value, std::int32_t bits) {
  if (bits <= 0) return 0;
  // Shifting a 32-bit 1 by 32 is undefined, so a full word is returned before the mask is built.
  // For 20 bits the mask is 0xFFFFF.
  if (bits >= 32) return value;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) & ((1u << bits) - 1u));
}

// An index outside the map reads as 0, the same as an unassigned entry, which ValidInput and
// ValidOutput both reject.
std::int32_t MapEntry(const std::int32_t (&map)[TVXConfigBlock::kMapEntries], int index) {
  return index >= 0 && index < TVXConfigBlock::kMapEntries ? map[index] : 0;
}

void ShowMessage(const char* text, MbIcon icon) {
  MessageBoxRequest request;
  request.text = text;
  request.icon = icon;
  GetUiPort().MessageBox(request);
}

}  // namespace ctvx_config

using ctvx_config::MapEntry;
using ctvx_config::PhysicalOutput;
using ctvx_config::ValidInput;
using ctvx_config::ValidOutput;

// Sends the whole block to the controller in a fixed order, later steps overriding earlier ones.
// Wrapper errors go to CheckResult and do not stop the sequence; the return value is 1 even
// without a wrapper, so it says nothing about success.
int CTVX::Config(const TVXConfigBlock& block) {
  // A caller may pass m_Config itself to send the present settings again. From here on c is the
  // manager's own block, so corrections made below, such as to bEnableAutoContour, stay in it and
  // do not reach the caller's.
  if (&block != &m_Config) SetConfig(block);
  TVXConfigBlock& c = m_Config;
  CMachineSettings& settings = GetMachineSettings();
  // Held to the end, with m_csQueue and m_csIO taken inside it; code needing several of these
  // locks must keep that order to avoid a deadlock.
  std::lock_guard hold(m_csTVX);
  ITVXWrapper* w = m_pWrapper.get();
  if (w == nullptr) return 1;
  const int allAxes = std::clamp(m_iNumAllAxes, 0, 8);
  const double tolerance = LinearTolerance();
  auto report = [this](std::int32_t rc) { CheckResult(rc); };

  // 1. Defaults and the error input.
  const double defaultThreshold = ProfileReadDouble("Settings", "ContourThreshold", 20.0);
  const int errorInput = PhysicalInput(MapEntry(c.iInMap, c.iDefaultErrorInput));
  const int driveEnable = PhysicalOutput(c.iOutMap[103]);
  m_iErrorInput = errorInput;
  LogPrintf(LOG_DEBUG, "Configuring Tavrix...");

  // 2. Stop everything.
  w->ABORT();
  w->PutSuspend(m_AxisMap[0], 0);
  w->PutSuspend(m_AxisMap[1], 0);

  // 3, 4. Input and output polarities.
  std::int32_t inputs = 0;
  w->getNumberOf(2, &inputs);
  LogPrintf(LOG_DEBUG, "Determining IAL: INI setting = %ld [0x%lx]; NumIN = %d", static_cast<long>(c.iActiveInLevel),
            static_cast<unsigned long>(static_cast<std::uint32_t>(c.iActiveInLevel)), inputs);
  // From 32 up the count is halved: 40 becomes 20, and the low 20 bits of the level word are kept.
  // Unhalved, 32 or more would let the whole word through.
  if (inputs >= 32) inputs /= 2;
  const std::int32_t inLevel = ctvx_config::LowBits(c.iActiveInLevel, inputs);
  LogPrintf(LOG_DEBUG, "Setting IAL = %ld [0x%lx]", static_cast<long>(inLevel),
            static_cast<unsigned long>(static_cast<std::uint32_t>(inLevel)));
  report(w->SetActiveInputLevel(inLevel));
  std::int32_t outputs = 0;
  w->getNumberOf(3, &outputs);
  report(w->setActiveOutputLevel(ctvx_config::LowBits(c.iActiveOutLevel, outputs)));

  // 5. Analogue channels.
  std::int32_t channels = 0;
  if (w->getNumberOf(5, &channels) != 0) channels = 0;
  // The limit of 8 bounds the loop over the channel modes below; a failed count has already become
  // 0, which skips it.
  m_iADCCount = std::clamp(channels, 0, 8);
  m_absentADC = 0;
  for (int i = 0; i < m_iADCCount; ++i) w->setADCMode(i, c.iADCModes[i]);

  // 6-8. CAN nodes, the output state, the direct output of map entry 105 off.
  ConfigureCANNodes(c);
  RefreshOutputState(true);
  // An unassigned entry would come out as -1, hence the test. SetOutput(105, true) follows only
  // near the end, once the axes are set up.
  if (ValidOutput(c.iOutMap[105])) w->setOUTx(PhysicalOutput(c.iOutMap[105]), 0);

  // 9, 10. Every map position stopped or switched off, the servo loop time.
  for (int p = 0; p < 8; ++p) {
    if (p < allAxes) {
      w->CANCEL(m_AxisMap[p]);
    } else {
      report(w->setCONFIG(m_AxisMap[p], 0));
    }
  }
  report(w->setLOOPTIME(c.wServoUpdateTime));

  // 11. Automatic contouring needs the newer interface.
  if (c.bEnableAutoContour && !w->IsVorn5Interface()) c.bEnableAutoContour = 0;

  // 12. The configured axes.
  for (int i = 0; i < allAxes; ++i) {
    const int axis = m_AxisMap[i];
    // The proportional gain decides the kind of axis: a value within the tolerance of 0 means no
    // servo, so the axis gets configuration 2 and the gain, acceleration and following-error
    // settings are left out.
    const bool servo = std::fabs(c.fKP[i]) > tolerance;
    report(w->setCONFIG(axis, servo ? 1 : 2));
    report(w->setMoveBufferSize(axis, c.iMoveBufferSize));
    report(w->PutDriveEnableOutput(axis, driveEnable));
    report(w->PutLimitMode(axis, 1));
    w->PutSoftLimitMode(axis, 0);
    w->PutScaleFactor(axis, c.fSPU[i]);
    w->PutEncoderScale(axis, c.fSPU[i]);
    if (servo) {
      report(w->PutKDeriv(axis, c.fKD[i]));
      report(w->PutKProp(axis, c.fKP[i]));
      report(w->PutKInt(axis, c.fKI[i]));
      report(w->PutKIntLimit(axis, c.fIntRange[i]));
      report(w->PutAccel(axis, c.fAccel[i]));
      report(w->PutDecel(axis, c.fDecel[i]));
      report(w->PutFolErrorFatal(axis, c.fFollowErr[i]));
      if (c.bEnableAutoContour) {
        // An axis without a threshold of its own takes the one from the profile, which is 20.0 if
        // that is missing too.
        const double threshold =
            std::fabs(c.fContourThreshold[i]) > tolerance ? c.fContourThreshold[i] : defaultThreshold;
        report(w->SetContourParameter(axis, static_cast<float>(threshold)));
      }
      report(w->PutKVel(axis, c.fKV[i]));
      report(w->PutKVelFF(axis, c.fKVFF[i]));
    }
    report(w->SetFeedrateMode(axis, 1));
    // The first three axes have limit switches of their own, entries 104 to 106 forward and 96 to
    // 98 reverse. Later axes take the error input for both directions.
    if (i < 3) {
      report(w->PutLimitForwardInput(axis, PhysicalInput(c.iInMap[104 + i])));
      report(w->PutLimitReverseInput(axis, PhysicalInput(c.iInMap[96 + i])));
    } else {
      report(w->PutLimitForwardInput(axis, errorInput));
      report(w->PutLimitReverseInput(axis, errorInput));
    }
    if (i < 4) {
      // The block's feed limit is divided by 60, so 600 is sent as 10.
      report(w->setMaximumSpeed(axis, c.fMaxFeed[i] / 60.0));
      if (ValidInput(c.iInMap[100 + i])) report(w->setHomeSwitchInput(axis, PhysicalInput(c.iInMap[100 + i])));
    }
  }

  // 13, 14. Unused axes off, abort modes and error inputs, stop switches and speeds.
  double wrapBuffer = 50;
  {
    ScopedMachineSection inConfig("TVXConfig");
    wrapBuffer = settings.GetMachineReal("EncWrapBuffer", 50);
  }
  const bool keepDrives = (m_iMode & kTvxModeKeepDrivesEnabled) != 0;
  for (int p = 0; p < 8; ++p) {
    // p is a position in the axis map and axis the physical number behind it. Tests on p ask
    // whether the axis is in use, tests on axis which hardware it is.
    const int axis = m_AxisMap[p];
    LogPrintf(LOG_VERBOSE, "Configuring axis %d (RealAxis %d)", p, axis);
    if (p >= allAxes) {
      report(w->DisableLimits(axis));
      report(w->PutLimitForwardInput(axis, errorInput));
      report(w->PutLimitReverseInput(axis, errorInput));
      if (axis < 4) {
        // Physical axes 0 to 3 are configured as 1 while the drive-enable output is assigned and
        // are then switched off with 0; the order of the three calls matters.
        report(w->setCONFIG(axis, 1));
        report(w->PutDriveEnableOutput(axis, driveEnable));
        report(w->setCONFIG(axis, 0));
      } else {
        report(w->setCONFIG(axis, 0));
        report(w->SetPCAuxOutput(axis, 0));
        if (m_iCtlType == 1) report(w->PutStepperIO(axis, 0, -1));
      }
    }
    if (p < 4) {
      report(w->PutAbortMode(axis, keepDrives ? 2 : 1));
      report(w->setErrorInput(axis, errorInput));
    }
    if (p < allAxes) {
      report(w->SetStopSwitchInput(axis, errorInput));
      report(w->setStopSwitchMode(axis, 0));
      report(w->CANCEL(axis));
      report(w->SetSpeed(axis, 1.0));
      report(w->SetHMSpeed(axis, 1.0));
      report(w->setBACKOFF(axis, 1.0));
      const double spu = std::fabs(c.fSPU[p]);
      // The distance an axis can travel before its encoder count nears 2^23 - 1. With 1000 counts
      // per unit and a buffer of 50 it is (8388607 - 50) / 1000 = 8388.557. A zero scale gives 0
      // and avoids the division.
      m_dEncoderWrap[p] = spu == 0.0 ? 0.0 : (8388607.0 - wrapBuffer) / spu;
    }
  }

  // 15. Error inputs by physical axis.
  report(w->setErrorInput(1, PhysicalInput(c.iInMap[0])));
  const bool errorOnAxis0 = (m_iOptions & 0x210) != 0 || keepDrives;
  // Either bit of 0x210, or drives kept enabled, leaves axis 0 on the common error input.
  report(w->setErrorInput(0, errorOnAxis0 ? errorInput : PhysicalInput(c.iInMap[1])));
  // Pairs of physical axis and input map entry. Where the entry is invalid, the axis keeps what it
  // had.
  for (const auto& [axis, entry] : {std::pair{4, 34}, std::pair{2, 116}, std::pair{3, 126}}) {
    if (ValidInput(c.iInMap[entry])) report(w->setErrorInput(axis, PhysicalInput(c.iInMap[entry])));
  }

  // 16, 17. The support program's compensation-table switch survives a restart of this program.
  double switchValue = 0;
  const std::int32_t switchRead = w->COMMSRead(kCommsCompTableSwitch, &switchValue);
  report(switchRead);
  // A failed read counts as off, whatever value it left behind.
  m_bCompTablesOn = (switchRead == 0 && switchValue == kCompTableSwitchOn) ? 1 : 0;
  {
    ScopedMachineSection inConfig("TVXConfig");
    // The saved offset belongs to tables that are still switched on. Otherwise it is zeroed in the
    // settings too, so a later start cannot pick up an old one.
    if (m_bCompTablesOn && m_iMasterAxis >= 0 && m_iSlaveAxis >= 0) {
      m_dMasterAxisOffset = settings.GetMachineReal("MasterAxisOffset", 0.0);
    } else {
      m_dMasterAxisOffset = 0;
      settings.WriteMachineReal("MasterAxisOffset", 0.0);
    }
  }

  // 18. The move buffer.
  {
    std::lock_guard holdQueue(m_csQueue);
    m_iBufferSpace = m_iMoveBufferSize = c.iMoveBufferSize;
  }

  // 19. Precision modes as the controller holds them.
  m_iPrecisionAxes = 0;
  // Builds a bit mask by axis position: modes on axes 0 and 2 give 1 + 4 = 5. An axis that cannot
  // be read counts as having none.
  for (int j = 0; j < std::clamp(m_iNumAxes, 0, 8); ++j) {
    std::int32_t mode = 0;
    const std::int32_t rc = w->getPrecisionMode(m_AxisMap[j], &mode);
    if (rc != 0) {
      report(rc);
      c.iPrecisionMode[j] = 0;
    } else if (mode == 1 || mode == 2) {
      c.iPrecisionMode[j] = mode;
      m_iPrecisionAxes |= 1 << j;
    } else {
      c.iPrecisionMode[j] = 0;
    }
  }

  // 20. Lead-screw tables: loaded again when the axes asked for changed, when asked to, or after a
  // firmware load.
  {
    ScopedMachineSection inSettings("Settings");
    const int axes = settings.GetMachineInt("LSCompAxes", 0);
    const int tableReset = settings.GetMachineInt("TableReset", 0);
    m_iCompTableAxes = axes;
    // Only the low eight bits name axes. If 3 is asked for and the controller reports 1, the
    // tables are loaded; if both are 3, only a reset request or a firmware load causes it.
    if ((axes & 0xFF) != m_iPrecisionAxes || tableReset != 0 || (axes != 0 && m_bFirmwareReset)) {
      std::uint8_t mask = static_cast<std::uint8_t>(axes & 0xFF);
      tvx_ctl_load_leadscrew_comp(this, &mask);
      // The mask went in by address, so this takes the value as the load left it, not the axes
      // asked for.
      m_iPrecisionAxes = mask;
      // Clears the request, so the next Config does not load the tables again because of it.
      settings.WriteMachineInt("TableReset", 0);
    }
  }

  // 21-23. The manager's own start state.
  BuildSpindleCal();
  if (m_pSpindle) m_pSpindle->Configure(c);
  ResetOutputs(false);
  SetOutput(105, true);
  StartInputDelay(250, 120);
  LoadInputTimers();
  {
    std::lock_guard holdIO(m_csIO);
    Bits512_Set(&m_InputState, 220, true);
  }
  LogPrintf(LOG_VERBOSE, "CTVX::Config() complete");
  return 1;
}

// Collects the nodes named by the input and output slots, then sends each node's type to the
// controller.
int CTVX::ConfigureCANNodes(TVXConfigBlock& block) {
  std::vector<std::pair<int, int>> nodes;  // node, type
  for (int s = 0; s < TVXConfigBlock::kCanSlots; ++s) {
    if (block.bCANInMap[s] == 0) continue;
    // MissingCAN marks a silent node by making its slot negative; taking the absolute value turns
    // -5 back into node 5, so it is tried again.
    block.bCANInMap[s] = static_cast<std::int8_t>(std::abs(block.bCANInMap[s]));
    nodes.emplace_back(block.bCANInMap[s], block.bCANInType[s]);
  }
  for (int s = 0; s < TVXConfigBlock::kCanSlots; ++s) {
    if (block.bCANOutMap[s] == 0) continue;
    block.bCANOutMap[s] = static_cast<std::int8_t>(std::abs(block.bCANOutMap[s]));
    const int node = block.bCANOutMap[s];
    const int type = block.bCANOutType[s];
    auto known = std::find_if(nodes.begin(), nodes.end(), [node](const auto& n) { return n.first == node; });
    if (known == nodes.end()) {
      nodes.emplace_back(node, type);
    } else if (known->second != type) {
      // The type from the input slot stands, and the output slot's type is only reported as a
      // mismatch.
      char text[80];
      std::snprintf(text, sizeof text, "Error: CAN Node Type Mismatch (Node %d)", node);
      ctvx_config::ShowMessage(text, MbIcon::Error);
    }
  }
  {
    // Config calls this with m_csTVX already held, so the mutex must allow the same thread to lock
    // it again.
    std::lock_guard hold(m_csTVX);
    for (const auto& [node, type] : nodes) {
      const std::int32_t rc = m_pWrapper ? m_pWrapper->PutNodeType(node, type) : -1;
      CheckResult(rc);
      LogPrintf(LOG_VERBOSE, "CAN Node %d set to type %d (iRet = %d)", node, type, rc);
    }
  }
  return RefreshOutputState(true);
}

// Asks every configured node for its state, appends those that fail to text and returns whether
// there were any. What text held before is kept.
bool CTVX::MissingCAN(std::string& text) {
  std::string missing;
  std::vector<int> listed;
  auto note = [&](int node) {
    // A node can serve inputs and outputs; if 5 fails in both and 7 in one, the list still reads
    // "5, 7".
    if (std::find(listed.begin(), listed.end(), node) != listed.end()) return;
    listed.push_back(node);
    if (!missing.empty()) missing += ", ";
    missing += std::to_string(node);
  };
  {
    std::lock_guard hold(m_csTVX);
    for (int s = 0; s < TVXConfigBlock::kCanSlots; ++s) {
      for (std::int8_t* slot : {&m_Config.bCANOutMap[s], &m_Config.bCANInMap[s]}) {
        if (*slot == 0) continue;
        // The sign left by an earlier check is removed first, so a node that answers again loses
        // its mark.
        const int node = std::abs(*slot);
        *slot = static_cast<std::int8_t>(node);
        std::int32_t state = 0;
        const bool output = slot == &m_Config.bCANOutMap[s];
        // Without a wrapper every configured node counts as missing.
        const std::int32_t rc = !m_pWrapper ? -1
                                : output    ? m_pWrapper->getRemoteOUT(node, &state)
                                            : m_pWrapper->getRemoteIN(node, &state);
        if (rc != 0) {
          note(node);
          *slot = static_cast<std::int8_t>(-node);
        }
      }
    }
  }
  if (!missing.empty()) LogPrintf(LOG_CAN_INFO, "MissingCAN: %s", missing.c_str());
  text += missing;
  return !missing.empty();
}

}  // namespace veld
