// The station lists' rules: row heights and the tools a station may hold.
#include <algorithm>

#include "VELDMARK/tooling/ToolLibrary.h"
#include "VELDMARK/tooling/atcdlg/AtcDialogs.h"

namespace veld {

// Works out the row height that divides a list evenly among the rows that fit, and collects the
// library tools assigned to a station, with a leading 0 entry for no tool in the combo box.
int StationListItemHeight(int clientHeight, int stations) {
  const int fit = std::clamp(clientHeight / kStationListRowHeight, 1, std::max(stations, 1));
  return clientHeight / fit;
}

std::vector<int> ToolsOfStation(int station) {
  std::vector<int> tools;
  std::shared_ptr<CToolLibrary> library = GetToolLibrary();
  if (library == nullptr || station < 0) return tools;
  for (int n = 1; n < library->m_nToolCount; ++n) {
    const CTool& tool = library->GetTool(n);
    // The library numbers stations from 1 and callers from 0, so station 0 matches m_nStation 1.
    if (tool.IsDefined() && tool.m_nStation == station + 1) tools.push_back(n);
  }
  return tools;
}

std::vector<int> StationComboEntries(int station) {
  std::vector<int> entries{0};
  const std::vector<int> tools = ToolsOfStation(station);
  entries.insert(entries.end(), tools.begin(), tools.end());
  return entries;
}

}  // namespace veld
