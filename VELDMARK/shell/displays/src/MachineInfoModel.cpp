/*
 * Holds the texts of the machine info window apart from any drawing. Notifications about tool,
 * feed, line and the like turn into cell texts through SetValue, while Refresh keeps the time text
 * up to date. State is guarded by one lock, and the redraw callback is called after that lock is
 * released. The window then fetches what it needs through Value, TimeText and BuildProgramLines.
 * The program lines are worked out in two steps: notifications set which lines are wanted, and the
 * next paint reads those not yet held.
 */
#include "VELDMARK/shell/displays/MachineInfoModel.h"

#include <cstdio>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/ResStrings.h"
#include "platform/sys/Clock.h"

namespace {

constexpr ResString kInfoStrings[] = {
    {kIdsRapid, "*RAPID*"},
    {kIdsWork, "Work"},
    {kIdsMachineInfoBar, "Machine Info"},
    {kIdsTimeParts, "Time %02d:%02d  :  (%ld) Parts in %02d:%02d:%02d"},
    {kIdsPartTime, "Part Time %02d:%02d"},
    {kIdsMachineInfoLabels, "Tool,TDiam,Feed,Spindle,Pass,Coord,Block,   of"},
    {kIdsMachineInfoCaption, "Machine Info"},
    {32835, "Displays the number of the tool in the spindle\nCurrent Tool"},
    {32836, "Displays the diameter of the tool in the spindle\nTool Diameter"},
    {32837, "Displays the programmed feed rate of the current move\nFeed Rate"},
    {32838, "Displays the programmed spindle speed\nSpindle Speed"},
    {32839, "Displays the pass of the running program\nPass"},
    {32840, "Displays the number of the program line being run\nCurrent Block"},
    {32841, "Displays the number of lines of the program\nProgram Lines"},
    {32842, "Displays the program lines around the one being run\nProgram Lines"},
    {32843, "Displays the coordinate system in use\nCoordinate System"},
    {32844, "Displays the time the part has been running\nPart Time"},
    {32850, "Machine Info Window.  Hold Ctrl key to reposition window.\nMachine Info"},
};

// Cuts the result at 127 characters, which also limits a program line with its number.
std::string Format(const char* format, auto... values) {
  char text[128];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

}  // namespace

void RegisterMachineInfoStrings() {
  static const bool registered = (RegisterResStrings(kInfoStrings), true);
  (void)registered;
}

// Fills all labels whatever the text: "a,b" gives two labels, leaves the others empty and returns
// false. Parts beyond the last label are ignored, and spaces are kept.
bool SplitMachineInfoLabels(const std::string& text, std::array<std::string, kInfoCells>& labels) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  for (std::size_t i = 0; i < labels.size(); ++i) labels[i] = i < parts.size() ? parts[i] : std::string();
  return parts.size() >= labels.size();
}

MachineInfoModel::MachineInfoModel() : CInfoDisplay(kInfoMachineInfoModes) {
  RegisterMachineInfoStrings();
  shown_.fill(kInfoNoLine);
  wanted_.fill(kInfoNoLine);
}

// Takes no lock itself; the caller must hold it.
void MachineInfoModel::ResetLines() {
  shown_.fill(kInfoNoLine);
  wanted_.fill(kInfoNoLine);
  for (std::string& line : lines_) line.clear();
}

// Mode 1 starts a fresh display; any other mode is just recorded, and the old texts stay.
void MachineInfoModel::EnterMode(veld::CtlCore* core, int mode) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    m_pCore = core;
    m_nMode = mode;
    if (mode != 1) return;
    ResetLines();
    for (int slot = 0; slot < kInfoLineSlots; ++slot) wanted_[static_cast<size_t>(slot)] = slot - 1;
    // The run's clock starts now.
    const auto second = static_cast<std::uint32_t>(vm::sys::TickCount() / 1000);
    if (core != nullptr) {
      core->passes.firstStartSecond = second;
      core->passes.passStartSecond = second;
    }
    // No second equals -1, so the next Refresh writes the time at once.
    lastSecond_ = -1;
    time_.clear();
  }
  if (redraw_) {
    redraw_(kInfoLinesCell);
    redraw_(kInfoTimeCell);
  }
}

void MachineInfoModel::LeaveMode(veld::CtlCore*, int) {}

int MachineInfoModel::Mode() const {
  std::lock_guard<std::mutex> hold(lock_);
  return m_nMode;
}

// The text is cut before it is compared, so a difference beyond kInfoValueMax causes no redraw.
// The cell must lie within the array, as it isn't checked here.
void MachineInfoModel::SetValue(int cell, const std::string& text) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    std::string& value = values_[static_cast<size_t>(cell)];
    const std::string cut = text.substr(0, kInfoValueMax);
    if (value == cut) return;
    value = cut;
  }
  if (redraw_) redraw_(cell);
}

void MachineInfoModel::ToolChanged(int tool) {
  veld::CtlCore* core;
  {
    std::lock_guard<std::mutex> hold(lock_);
    tool_ = tool;
    core = m_pCore;
  }
  // SetValue takes the lock itself, and a std::mutex can't be locked twice by one thread, so the
  // core pointer was copied out and the lock let go first.
  SetValue(0, Format("%02d", tool));
  double diameter = core != nullptr ? veld::ctl_tool_diameter(core, tool) : 0.0;
  // Inches become millimetres when units isn't 0: 0.5 is shown as 12.7.
  if (core != nullptr && core->units != 0) diameter *= 25.4;
  SetValue(1, Format("%g", diameter));
}

void MachineInfoModel::FeedChanged(double feed, int rapid) {
  // The format pads on the right to 7 characters: 12.5 becomes "12.50" and two spaces.
  SetValue(2, rapid != 0 ? std::string(LoadResString(kIdsRapid)) : Format("%-7.2lf", feed));
}

void MachineInfoModel::SpindleChanged(double speed) { SetValue(3, Format("%-5.1lf", speed)); }

void MachineInfoModel::PassChanged(int pass, int marker, int) {
  // Pass 7 shows as 007, or as *007 with the marker set.
  SetValue(4, (marker != 0 ? "*" : "") + Format("%03d", pass));
}

void MachineInfoModel::CoordSysChanged(int n) {
  char code[8];
  // 0 stands for the work system; the others count from 1 here but from 0 in the core's call.
  SetValue(5, n == 0 ? std::string(LoadResString(kIdsWork)) : std::string(veld::ctl_coord_sys_code(n - 1, code)));
}

void MachineInfoModel::LineChanged(int line) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    line_ = line;
    for (int slot = 0; slot < kInfoLineSlots; ++slot) wanted_[static_cast<size_t>(slot)] = line - 1 + slot;
  }
  ShowBlock();
  if (redraw_) redraw_(kInfoLinesCell);
}

void MachineInfoModel::LineCountChanged(int count) {
  {
    // Another text: every slot reads its line again.
    std::lock_guard<std::mutex> hold(lock_);
    lineCount_ = count;
    // With no line marked as shown, BuildProgramLines can't reuse text of the old program from
    // another slot either.
    shown_.fill(kInfoNoLine);
  }
  ShowBlock();
  if (redraw_) redraw_(kInfoLinesCell);
}

void MachineInfoModel::SourceChanged(const char* name) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    hasProgram_ = name != nullptr && *name != '\0';
  }
  ShowBlock();
}

// Copies the state under the lock and then lets go, because SetValue locks again.
void MachineInfoModel::ShowBlock() {
  int line;
  int count;
  bool program;
  {
    std::lock_guard<std::mutex> hold(lock_);
    line = line_;
    count = lineCount_;
    program = hasProgram_;
  }
  // Until the control holds a program (none has run yet, its text is empty) there is no block of
  // it to show, nor a count of its lines.
  SetValue(6, program ? Format("%6ld", static_cast<long>(line) + 1) : std::string());
  SetValue(7, program ? Format("%6ld", static_cast<long>(count)) : std::string());
}

// Changes the text at most once per second, however often it is called. Outside mode 1, or with a
// status code other than 0, the last time stays on show.
void MachineInfoModel::Refresh(veld::CtlCore* core) {
  if (core == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (m_nMode != 1 || veld::ctl_status_code(core) != 0) return;
    const std::int64_t t = vm::sys::TickCount() / 1000;
    if (t == lastSecond_) return;
    lastSecond_ = t;
    const auto total = static_cast<long>(t - core->passes.firstStartSecond);
    const auto part = static_cast<long>(t - core->passes.passStartSecond);
    const long parts = core->passes.count;
    // A part time of 125 seconds shows as 02:05, and a total of 3725 as 01:02:05. The total
    // appears once at least one part is counted.
    time_ = parts > 0 ? Format(LoadResString(kIdsTimeParts), static_cast<int>(part / 60), static_cast<int>(part % 60), parts,
                               static_cast<int>(total / 3600), static_cast<int>(total / 60 % 60),
                               static_cast<int>(total % 60))
                      : Format(LoadResString(kIdsPartTime), static_cast<int>(part / 60), static_cast<int>(part % 60));
  }
  if (redraw_) redraw_(kInfoTimeCell);
}

// A cell out of range gives an empty text.
std::string MachineInfoModel::Value(int cell) const {
  if (cell < 0 || cell >= kInfoCells) return {};
  std::lock_guard<std::mutex> hold(lock_);
  return values_[static_cast<size_t>(cell)];
}

std::string MachineInfoModel::TimeText() const {
  std::lock_guard<std::mutex> hold(lock_);
  return time_;
}

std::array<int, kInfoLineSlots> MachineInfoModel::WantedLines() const {
  std::lock_guard<std::mutex> hold(lock_);
  return wanted_;
}

// Brings the slots up to the wanted lines, reading as few as it can. The reader is called with the
// lock held, so it must not call back into this model. When no program runs, all slots are emptied
// and marked as unread.
std::array<std::string, kInfoLineSlots> MachineInfoModel::BuildProgramLines(bool running, int lineCount,
                                                                           const LineReader& read) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!running) {
    for (std::string& line : lines_) line.clear();
    shown_.fill(kInfoNoLine);
    return lines_;
  }
  const std::array<std::string, kInfoLineSlots> before = lines_;
  const std::array<int, kInfoLineSlots> shownBefore = shown_;
  for (size_t slot = 0; slot < lines_.size(); ++slot) {
    const int index = wanted_[slot];
    if (index == shown_[slot]) continue;
    std::string text;
    bool found = false;
    for (size_t other = 0; other < lines_.size(); ++other) {
      if (shownBefore[other] == index && index != kInfoNoLine) {
        text = before[other];
        found = true;
        break;
      }
    }
    // An index before the first line or past the last leaves the slot empty.
    if (!found && index >= 0 && index < lineCount && read) {
      std::string line = read(index);
      for (char& c : line) {
        if (c == '\t') c = ' ';
      }
      text = Format("%5ld %s", static_cast<long>(index) + 1, line.c_str());
    }
    lines_[slot] = text;
    // Recorded even if the text is empty, so the slot isn't tried again until another line is
    // wanted or the line count is announced anew.
    shown_[slot] = index;
  }
  return lines_;
}
