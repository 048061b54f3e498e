#pragma once
// The docking tool-bar layout kept in the application profile: checking and repairing a saved
// layout, and cleaning a frame's docking state before it is saved.

#include <cstdint>
#include <vector>

// Checks the layout saved under name ("%s-Summary", "%s-Bar%d") and repairs it; 1 when something
// was repaired, else 0.
int ValidateBarState(const char* name);

// One bar record of a frame's docking state.
struct ControlBarInfo {
  std::uint32_t barId = 0;
  std::uint32_t mruDockId = 0;       // the bar's most recent dock bar
  std::vector<std::uint32_t> barIds;  // for a dock bar: the bars in it (0 = row break)
};

// Cleans a docking state before it is saved (SaveDockState): placeholders of bars docked
// elsewhere, duplicates and trailing row breaks are removed.
void CleanDockState(std::vector<ControlBarInfo>& bars);
