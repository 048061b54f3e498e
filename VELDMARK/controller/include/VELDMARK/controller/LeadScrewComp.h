#pragma once
// Lead-screw compensation: the per-axis error tables kept as text files "LSAxis<digit>.LEC" in the
// machine folder, read, checked and handed to the controller as precision tables.
//
// File format: a header line "units start count spacing [two-direction [options]]" (units non-zero
// = inches, 0 = millimetres; options bit 0 switches the step check off), then one value per line:
// count forward values and, for a two-direction table, count reverse values. The values are the
// measured positions of the points, so each differs from the one before by 0.5 to 1.5 spacings.

#include <cstdint>
#include <string>
#include <vector>

namespace veld {

class CTVX;

// Result codes of reading one file.
enum LecReadResult : int {
  kLecOk = 0,
  kLecCannotOpen = 2,
  kLecFileEndsEarly = 3,
  kLecBadValue = 4,  // negative count, zero spacing, or a step outside the check window
  kLecShortHeader = 6,
  kLecNoPoints = 7,  // silent: the axis stays uncompensated
  kLecNoMemory = 8,
};

class LeadScrewCompTable {
 public:
  enum Which { kForward = 0, kReverse = 1 };

  void Clear();
  // False when the tables cannot be allocated (count must be positive).
  bool Allocate(double start, std::int32_t count, double spacing, bool twoDirection);
  // Refused when index is not below the count or the reverse table is asked for and absent.
  bool SetValue(std::int32_t index, Which which, float value);
  // Forward: element 0 holds the count, 1..count the values. Reverse: elements 0..count-1. Null
  // when the table does not exist.
  const float* GetTable(Which which) const;

  std::int32_t Count() const { return m_count; }
  double Start() const { return m_start; }
  double Spacing() const { return m_spacing; }
  bool TwoDirection() const { return m_twoDirection != 0; }

 private:
  std::int32_t m_count = 0;
  double m_start = 0;
  double m_spacing = 0;
  std::vector<float> m_forward;
  std::vector<float> m_reverse;
  std::int32_t m_twoDirection = 0;
};

// Reads one table file (lengths in inches afterwards); a LecReadResult.
int tvx_ctl_read_lec_file(const std::string& path, LeadScrewCompTable& table);

// Loads the table of every configured axis whose bit is set in *mask, switches each axis's
// precision mode (0 without a table, 1 one direction, 2 two directions) and switches the support
// program's tables off until the machine is homed. The bits of axes that failed are cleared; each
// failure but a table without points is reported in a message box. 1 when nothing was reported.
int tvx_ctl_load_leadscrew_comp(CTVX* tvx, std::uint8_t* mask);

}  // namespace veld
