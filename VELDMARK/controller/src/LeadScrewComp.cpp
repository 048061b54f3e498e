// Lead-screw compensation files: reading and checking a table, and loading the tables of the
// configured axes into the controller.

#include "VELDMARK/controller/LeadScrewComp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>

#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/ITVXWrapper.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/Tolerance.h"
#include "VELDMARK/core/UiPort.h"
#include "platform/sys/Files.h"

namespace veld {

namespace lec {

// One divided by 25.4, so a length of 25.4 in the file becomes 1.0.
constexpr double kMillimetresToInches = 0.03937007874015748;

// True when the step from the previous value lies between 0.5 and 1.5 spacings (on the side of
// the spacing's sign).
bool StepInWindow(double step, double spacing) {
  // With a negative spacing the two products change order: -2 gives -1 and -3. Sorting them with
  // min and max lets a descending table pass the same test.
  const double a = 0.5 * spacing;
  const double b = 1.5 * spacing;
  return step >= std::min(a, b) && step <= std::max(a, b);
}

}  // namespace lec

// Swapping with empty vectors also releases the memory, which clear() would not promise.
// Afterwards GetTable returns null for both directions.
void LeadScrewCompTable::Clear() {
  m_count = 0;
  m_start = 0;
  m_spacing = 0;
  m_twoDirection = 0;
  std::vector<float>().swap(m_forward);
  std::vector<float>().swap(m_reverse);
}

// Makes a zeroed table, with an extra forward element in front for the point count. On a count of
// zero or less, or when memory runs out, the table is left empty, never half built.
bool LeadScrewCompTable::Allocate(double start, std::int32_t count, double spacing, bool twoDirection) {
  Clear();
  if (count <= 0) return false;
  try {
    m_forward.assign(static_cast<std::size_t>(count) + 1, 0.0f);
    if (twoDirection) m_reverse.assign(static_cast<std::size_t>(count) + 1, 0.0f);
  } catch (const std::bad_alloc&) {
    Clear();
    return false;
  }
  m_forward[0] = static_cast<float>(count);
  m_count = count;
  m_start = start;
  m_spacing = spacing;
  m_twoDirection = twoDirection ? 1 : 0;
  return true;
}

// Forward values sit one place higher because element 0 holds the count: index 0 goes to
// forward[1] but to reverse[0]. A reverse value is refused when the table has one direction.
bool LeadScrewCompTable::SetValue(std::int32_t index, Which which, float value) {
  if (index < 0 || index >= m_count) return false;
  if (which == kForward) {
    m_forward[static_cast<std::size_t>(index) + 1] = value;
    return true;
  }
  if (m_reverse.empty()) return false;
  m_reverse[static_cast<std::size_t>(index)] = value;
  return true;
}

// Null for the reverse side of a one-direction table. The pointer is valid only until the table is
// cleared, allocated again or destroyed.
const float* LeadScrewCompTable::GetTable(Which which) const {
  const auto& table = which == kForward ? m_forward : m_reverse;
  return table.empty() ? nullptr : table.data();
}

// Expects a header line, then one value per line, all forward values before the reverse ones. A
// file that can't be opened leaves the caller's table untouched; any later failure leaves it
// empty.
int tvx_ctl_read_lec_file(const std::string& path, LeadScrewCompTable& table) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return kLecCannotOpen;
  table.Clear();

  std::string line;
  std::getline(in, line);
  int units = 0;
  double start = 0;
  int count = 0;
  double spacing = 0;
  int twoDirection = 0;
  long options = 0;
  // Four fields are enough: direction and options then stay 0, meaning one direction with step
  // checks on. An empty line gives a negative result and also counts as a short header. The
  // options field may be written in hex, such as 0x1.
  const int fields =
      std::sscanf(line.c_str(), "%d%lf%d%lf%d%li", &units, &start, &count, &spacing, &twoDirection, &options);
  if (fields < 4) return kLecShortHeader;
  // Has its own code because the loader treats a file without points as no compensation rather
  // than as an error to show.
  if (count == 0) return kLecNoPoints;
  if (count < 0) return kLecBadValue;
  if (std::fabs(spacing) <= LinearTolerance()) return kLecBadValue;

  // Every value takes a line: a count the rest of the file cannot hold ends early, and is refused
  // before anything is allocated for it.
  const std::uint64_t needed = static_cast<std::uint64_t>(count) * (twoDirection ? 2u : 1u);
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  const std::uint64_t headerEnd = static_cast<std::uint64_t>(line.size()) + 1;
  // A value needs at least its line break, except the last, hence the added 1: with 8 bytes left,
  // 10 values are refused and 9 are not. If the size can't be read the test is skipped, and the
  // loop below finds the missing lines.
  if (!error && needed > (size > headerEnd ? size - headerEnd : 0) + 1) return kLecFileEndsEarly;

  const double scale = units != 0 ? 1.0 : lec::kMillimetresToInches;
  start *= scale;
  spacing *= scale;
  if (!table.Allocate(start, count, spacing, twoDirection != 0)) return kLecNoMemory;
  // Bit 0 of the options switches the step check off for both directions.
  const bool checkSteps = (options & 1) == 0;

  for (const auto which : {LeadScrewCompTable::kForward, LeadScrewCompTable::kReverse}) {
    if (which == LeadScrewCompTable::kReverse && !table.TwoDirection()) break;
    // Starts again for each direction, and the first value of a direction is not checked, since it
    // has no predecessor.
    double previous = 0;
    for (std::int32_t i = 0; i < count; ++i) {
      if (!std::getline(in, line)) {
        table.Clear();
        return kLecFileEndsEarly;
      }
      const double value = std::strtod(line.c_str(), nullptr) * scale;
      // The values are positions, not corrections, so neighbours should lie about one spacing
      // apart. With a spacing of 1.0 and a previous value of 2.0, 3.4 passes and 3.6 is refused.
      if (checkSteps && i > 0 && !lec::StepInWindow(value - previous, spacing)) {
        table.Clear();
        return kLecBadValue;
      }
      table.SetValue(i, which, static_cast<float>(value));
      previous = value;
    }
  }
  return kLecOk;
}

// Bit i of the mask asks for axis i, and is cleared on return if no table was loaded for it. The
// result is 0 when at least one axis reported an error, otherwise 1. Axes not asked for also get
// their precision mode set, to 0.
int tvx_ctl_load_leadscrew_comp(CTVX* tvx, std::uint8_t* mask) {
  int result = 1;
  const std::filesystem::path folder = GetMachineSettings().GetMachineDir();
  // Eight is the width of the mask, and it also keeps the axis number in the file name to a single
  // digit.
  const int axes = std::clamp(tvx->NumAxes(), 0, 8);
  for (int i = 0; i < axes; ++i) {
    int mode = 0;
    // The index i selects the mask bit, file and configuration entry, while the mapped number is
    // what the controller calls take. They may differ and must not be swapped.
    const int axis = tvx->m_AxisMap[i];
    if (*mask & (1u << i)) {
      const std::string name = std::string("LSAxis") + static_cast<char>('0' + i) + ".LEC";
      const auto found = vm::sys::FindNoCase(folder, name);
      const std::string path = (found ? *found : folder / name).string();
      LeadScrewCompTable table;
      int code = tvx_ctl_read_lec_file(path, table);
      if (code == kLecOk &&
          tvx->LoadCompensationTable(axis, table.GetTable(LeadScrewCompTable::kForward),
                                     table.GetTable(LeadScrewCompTable::kReverse), table.Spacing(),
                                     table.Start()) != 0) {
        mode = table.TwoDirection() ? 2 : 1;
      } else {
        *mask = static_cast<std::uint8_t>(*mask & ~(1u << i));
        // An empty table only loses its mask bit; no message appears and the result stays as it
        // was.
        if (code != kLecNoPoints) {
          char text[96];
          std::snprintf(text, sizeof text, "Error Loading Leadscrew Comp table for axis #%d : (%d).", i, code);
          MessageBoxRequest request;
          request.text = text;
          request.icon = MbIcon::Error;
          GetUiPort().MessageBox(request);
          result = 0;
        }
      }
    }
    {
      // The lock covers just the controller call, so it is not held while a message box above
      // waits for the user.
      std::lock_guard hold(tvx->GetTVXCritSection());
      if (ITVXWrapper* w = tvx->Wrapper()) tvx->CheckResult(w->PutPrecisionMode(axis, mode));
    }
    tvx->Config().iPrecisionMode[i] = mode;
  }
  tvx->EnableCompTables(false);
  return result;
}

}  // namespace veld
