// Positions and offsets, coordinate-system names, the I/O maps, tool queries and the
// reference-point programs.
#include <cmath>
#include <cstdio>
#include <string>

#include "VELDMARK/core/Bits512.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/PosPublisher.h"
#include "VELDMARK/core/ResStrings.h"

namespace veld {

namespace machine_detail {

// The axis message 8497 takes the action text first (8498 or 8499), then the axis letter, so the
// order of %s and %c must match the snprintf call in ctl_ref_sequence_next. 8345, 8346 and 8468
// are the fallback programs of ctl_ref_point_program.
const ResString kMachineStrings[] = {
    {8345, "G28"},
    {8346, "G28Q1"},
    {8468, "G27"},
    {8497, "%s %c-Axis Reference Position"},
    {8498, "Setting"},
    {8499, "Checking"},
};

void RegisterMachineStrings() {
  // The initialiser of a function-local static runs on the first call only, so callers may call
  // this before every use without registering the table twice.
  static const bool registered = [] {
    RegisterResStrings(kMachineStrings);
    return true;
  }();
  (void)registered;
}

// Four is the length of the position and offset vectors in this file, so a larger axisCount is cut
// to it. With no axis array the result is 0, which makes the loops that index core->axes do
// nothing.
int UsedAxes(const CtlCore* core) {
  if (!core->axes) return 0;
  return core->axisCount < 4 ? core->axisCount : 4;
}

bool OutputOn(const CtlCore* core, int bit) {
  // The range test comes first so the shift never indexes outside the 512 bits. Bit 37, for
  // example, is word 1 (37 >> 5), bit 5 (37 & 31).
  return bit >= 0 && bit < 512 && ((core->outputStates.w[bit >> 5] >> (bit & 31)) & 1u);
}

}  // namespace machine_detail

using machine_detail::UsedAxes;

void ctl_refresh_position_vector(CtlCore* core) {
  ctl_set_stop_flags(core, kStopRequested, false);
  for (int i = 0; i < UsedAxes(core); ++i) core->currentPos[i] = core->axes[i].pos;
}

// Takes four new offsets, or null when the caller has already changed core->totalOffset in place
// and only needs it published. ctl_set_position and ctl_apply_work_offset use the null form.
void ctl_set_total_offset(CtlCore* core, const double* offsets) {
  if (offsets != nullptr) {
    for (int i = 0; i < 4; ++i) core->totalOffset[i] = offsets[i];
  }
  if (core->publisher) core->publisher->SetOffsets(core->totalOffset);
  core->refreshWanted.store(1);
}

bool ctl_set_position(CtlCore* core, const double values[4]) {
  if (!ctl_update_status(core)) return false;
  for (int i = 0; i < UsedAxes(core); ++i) {
    // Makes the current position read as values[i] by moving only the G92 share of the total, so
    // work and tool offsets stay as they are. With pos 10, total 3, G92 1 and a wanted value of 0,
    // x is 8, the total becomes 3 + 8 - 1 = 10, and 10 - 10 gives 0. The total must be updated
    // before g92Offset is overwritten, as it needs the old share.
    const double x = core->axes[i].pos - core->totalOffset[i] + core->g92Offset[i] - values[i];
    core->totalOffset[i] += x - core->g92Offset[i];
    core->g92Offset[i] = x;
  }
  ctl_set_total_offset(core, nullptr);
  return true;
}

// Rebuilds the total from its three parts instead of adjusting it, so repeated calls do not
// accumulate. A coordinate system index outside the table counts as a zero row, leaving G92 and
// tool offset in force.
void ctl_apply_work_offset(CtlCore* core) {
  double tool[4] = {};
  ctl_tool_offset_vector(core, core->currentTool, tool);
  const int cs = core->currentCoordSys;
  const bool haveRow = cs >= 0 && cs < static_cast<int>(core->coordSystems.size());
  for (int i = 0; i < 4; ++i) {
    core->totalOffset[i] = core->g92Offset[i] + (haveRow ? core->coordSystems[cs][i] : 0.0) +
                           tool[i];
  }
  ctl_set_total_offset(core, nullptr);
}

namespace machine_detail {

// Refreshes the status first, so the positions handed on are current, and gives up if that fails.
// Without an interpreter there is nothing to set, which still counts as success.
bool SyncInterpreter(CtlCore* core, bool startOfLine) {
  if (!ctl_update_status(core)) return false;
  double positions[4] = {};
  ctl_get_positions(core, positions);
  if (core->interpreter != nullptr) {
    if (startOfLine) ctl_services().interpreter->SetStartPosition(core->interpreter, positions);
    ctl_services().interpreter->SetProgramPosition(core->interpreter, positions);
  }
  return true;
}

}  // namespace machine_detail

bool ctl_sync_interpreter_position(CtlCore* core) { return machine_detail::SyncInterpreter(core, false); }

bool ctl_sync_interpreter_start(CtlCore* core) { return machine_detail::SyncInterpreter(core, true); }

// Fills all four entries whatever the axis count; axes that do not exist read 0.0.
void ctl_get_positions(CtlCore* core, double out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = i < UsedAxes(core) ? core->axes[i].pos : 0.0;
}

bool ctl_positions_within(const CtlCore* core, const double a[4], const double b[4],
                          double tolerance) {
  // Compares only the axes in use. A difference equal to the tolerance still passes, and with no
  // axes the answer is true.
  const int count = core->axisCount < 4 ? core->axisCount : 4;
  for (int i = 0; i < count; ++i) {
    if (std::fabs(a[i] - b[i]) > tolerance) return false;
  }
  return true;
}

int ctl_coord_sys_count() { return 4; }

// The buffer must hold at least 8 characters. Index 0 gives G54 and 5 gives G59; negative values
// are treated as 0. From 6 on the names are U01, U02 and so forth, wrapping after two digits, so
// 105 gives U00.
char* ctl_coord_sys_code(int n, char* buffer) {
  if (n <= 5) {
    std::snprintf(buffer, 8, "G5%d", (n < 0 ? 0 : n) + 4);
  } else {
    std::snprintf(buffer, 8, "U%02d", (n - 5) % 100);
  }
  return buffer;
}

int ctl_get_input_bit(const CtlCore* core, int n) {
  // Returns -1 for an index outside the map, so callers must test for it before using the result
  // as a bit number.
  if (n < 0 || n >= static_cast<int>(core->inputMap.size())) return -1;
  return static_cast<int>(core->inputMap[n].mapTo);
}

int ctl_get_output_bit(const CtlCore* core, int n) {
  if (n < 0 || n >= static_cast<int>(core->outputMap.size())) return -1;
  return static_cast<int>(core->outputMap[n].mapTo);
}

const char* ctl_input_name(const CtlCore* core, int bit) {
  return ctl_name_map_text(core, kMapInputNames, static_cast<uint32_t>(bit));
}
const char* ctl_output_name(const CtlCore* core, int bit) {
  return ctl_name_map_text(core, kMapOutputNames, static_cast<uint32_t>(bit));
}
const char* ctl_input_state_text(const CtlCore* core, int bit, bool on) {
  return ctl_name_map_text(core, on ? kMapInputOn : kMapInputOff, static_cast<uint32_t>(bit));
}
const char* ctl_output_state_text(const CtlCore* core, int bit, bool on) {
  return ctl_name_map_text(core, on ? kMapOutputOn : kMapOutputOff, static_cast<uint32_t>(bit));
}

int ctl_count_mapped_inputs(const CtlCore* core) {
  int count = 0;
  // The image is read as a signed 16-bit value, so an entry with the top bit set, such as 0xFFFF,
  // is not counted.
  for (const auto& entry : core->inputMap) count += static_cast<int16_t>(entry.image) >= 0;
  return count;
}

int ctl_count_mapped_outputs(const CtlCore* core) {
  int count = 0;
  for (const auto& entry : core->outputMap) count += static_cast<int16_t>(entry.image) >= 0;
  return count;
}

void ctl_apply_output_set(CtlCore* core, const Bits512* set) { ctl_driver_call63(core, set); }

void ctl_reset_aux_outputs(CtlCore* core) {
  for (uint16_t output : core->resetAfterRunOutputs) ctl_set_output(core, output, false);
}

namespace {

bool ToolInfo(int tool, CtlToolInfo* info) {
  CtlTooling& tooling = *ctl_services().tooling;
  // The range is tested before GetTool is called, and info is only meaningful when this returns
  // true.
  return tool >= 0 && tool < tooling.ToolLibrarySize() && tooling.GetTool(tool, info);
}

}  // namespace

bool ctl_tool_valid(CtlCore* core, int tool) {
  (void)core;
  CtlToolInfo info;
  // A tool inside the library range with type 0 is not valid.
  return ToolInfo(tool, &info) && info.type != 0;
}

int ctl_tool_station(CtlCore* core, int tool) {
  (void)core;
  constexpr int kNoStation = 4096;
  CtlToolInfo info;
  // Stations are stored from 1 and returned from 0, so a stored 3 gives 2. Tool 0, an unknown tool
  // and a station of 0 or less all give 4096.
  if (tool == 0 || !ToolInfo(tool, &info) || info.station <= 0) return kNoStation;
  return info.station - 1;
}

double ctl_tool_length(CtlCore* core, int tool) {
  const int reg = core->activeOffset;
  // While the running status is set and an offset register is active, the register decides and the
  // tool argument is ignored. The low eight bits are the index and 0x100 reverses the sign: 0x105
  // reads entry 5, and a stored 2.5 comes back as -2.5. An index past the table gives 0.
  if ((ctl_status(core) & kStRunning) && reg >= 0) {
    const int index = reg & 0xFF;
    const double value =
        index < static_cast<int>(core->toolOffsets.size()) ? core->toolOffsets[index] : 0.0;
    return (reg & 0x100) ? -value : value;
  }
  CtlToolInfo info;
  return ToolInfo(tool, &info) ? info.length : 0.0;
}

double ctl_tool_diameter(CtlCore* core, int tool) {
  (void)core;
  CtlToolInfo info;
  return ToolInfo(tool, &info) ? info.diameter : 0.0;
}

double ctl_tool_third(CtlCore* core, int tool) {
  (void)core;
  CtlToolInfo info;
  return ToolInfo(tool, &info) ? info.third : 0.0;
}

int ctl_max_tool(CtlCore* core) {
  (void)core;
  // An empty library gives -1.
  return ctl_services().tooling->ToolLibrarySize() - 1;
}

// Only the third axis carries a tool offset, so it follows the running-register rule of
// ctl_tool_length.
void ctl_tool_offset_vector(CtlCore* core, int tool, double out[4]) {
  out[0] = 0.0;
  out[1] = 0.0;
  out[2] = ctl_tool_length(core, tool);
  out[3] = 0.0;
}

std::string ctl_ref_point_program(CtlCore* core, bool set, bool quick) {
  (void)core;
  machine_detail::RegisterMachineStrings();
  const char* key = set ? (quick ? "RefPtSetQuick" : "RefPtSet") : "RefPtCheck";
  const std::string text = GetMachineSettings().GetMachineString(key, "");
  std::string program;
  // Without a configured program the resource string is used as a single line. The quick flag
  // matters only when setting; a check uses 8468 either way.
  if (text.empty()) {
    program = LoadResString(set ? (quick ? 8346 : 8345) : 8468);
    program += "\r\n";
    return program;
  }
  size_t start = 0;
  for (;;) {
    const size_t tilde = text.find('~', start);
    // Tildes separate the lines of the setting, and each piece ends in CR LF: "G28~M5" becomes two
    // lines. The piece after the last tilde is added before the loop ends, so a trailing tilde
    // yields an empty line.
    program += text.substr(start, tilde == std::string::npos ? std::string::npos : tilde - start);
    program += "\r\n";
    if (tilde == std::string::npos) break;
    start = tilde + 1;
  }
  return program;
}

bool ctl_ref_point(CtlCore* core, bool set, bool quick) {
  const std::string program = ctl_ref_point_program(core, set, quick);
  CtlServices& services = ctl_services();
  // This exit must stay ahead of the waiver, or the tool changer would be left with it switched
  // on.
  if (services.steps.runTextLines == nullptr) return false;
  // The waiver covers just the run of the program, and is taken back whether or not the run
  // succeeded.
  if (core->atc != nullptr) services.tooling->SetHomingWaiver(core->atc, true);
  const int result = services.steps.runTextLines(core, program.c_str());
  if (core->atc != nullptr) services.tooling->SetHomingWaiver(core->atc, false);
  return result != 0;
}

}  // namespace veld
