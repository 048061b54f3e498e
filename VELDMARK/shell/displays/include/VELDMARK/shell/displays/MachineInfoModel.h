#pragma once
// What the machine information view shows, as an information display: eight labelled values
// (tool, tool diameter, feed, spindle speed, pass, coordinate system, block, line count), the
// part time row and the program lines around the current one. The manager's calls come from the
// status poller's thread; the view reads on the UI thread; every access takes the model's lock.
// Each change reports the cell to redraw (0-7 the values, 8 the time row, 9 the program lines).
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "VELDMARK/widgets/InfoManager.h"

inline constexpr int kInfoCells = 8;
inline constexpr int kInfoTimeCell = 8;
inline constexpr int kInfoLinesCell = 9;
inline constexpr int kInfoLineSlots = 3;
inline constexpr int kInfoNoLine = -3;
inline constexpr std::size_t kInfoValueMax = 16;

inline constexpr int kIdsRapid = 2000;
inline constexpr int kIdsWork = 2022;
inline constexpr int kIdsMachineInfoBar = 2166;
inline constexpr int kIdsTimeParts = 2167;
inline constexpr int kIdsPartTime = 2168;
inline constexpr int kIdsMachineInfoLabels = 2243;
inline constexpr int kIdsMachineInfoCaption = 3200;

// The strings of the view (labels, formats, tool tips); registered once.
void RegisterMachineInfoStrings();

// The eight labels from their comma-separated text; false when it has fewer than eight parts.
bool SplitMachineInfoLabels(const std::string& text, std::array<std::string, kInfoCells>& labels);

class MachineInfoModel : public CInfoDisplay {
 public:
  using Redraw = std::function<void(int cell)>;
  // The line reader of the program lines (UI thread, while painting).
  using LineReader = std::function<std::string(int index)>;

  MachineInfoModel();

  void SetRedraw(Redraw redraw) { redraw_ = std::move(redraw); }

  void EnterMode(veld::CtlCore* core, int mode) override;
  void LeaveMode(veld::CtlCore* core, int oldMode) override;
  void ToolChanged(int tool) override;
  void PassChanged(int pass, int marker, int reserved) override;
  void LineChanged(int line) override;
  void LineCountChanged(int count) override;
  void SourceChanged(const char* name) override;
  void FeedChanged(double feed, int rapid) override;
  void SpindleChanged(double speed) override;
  void CoordSysChanged(int n) override;
  void Refresh(veld::CtlCore* core) override;

  std::string Value(int cell) const;
  std::string TimeText() const;
  int Mode() const;

  // Builds the program-line slots (at paint time): a slot whose wanted line differs from the
  // one it shows takes the text of another slot that shows that line, or reads it while the core
  // runs; nothing shows while it does not. Answers the three texts.
  std::array<std::string, kInfoLineSlots> BuildProgramLines(bool running, int lineCount, const LineReader& read);
  // The line each slot should show (kInfoNoLine: none).
  std::array<int, kInfoLineSlots> WantedLines() const;

 private:
  void SetValue(int cell, const std::string& text);
  void ShowBlock();
  void ResetLines();

  mutable std::mutex lock_;
  Redraw redraw_;
  std::array<std::string, kInfoCells> values_;
  std::string time_;
  std::array<std::string, kInfoLineSlots> lines_;
  std::array<int, kInfoLineSlots> shown_{};
  std::array<int, kInfoLineSlots> wanted_{};
  std::int64_t lastSecond_ = -1;
  int tool_ = 0;
  int line_ = 0;
  int lineCount_ = 0;
  bool hasProgram_ = false;  // the control's text holds a program (none before the first run)
};
