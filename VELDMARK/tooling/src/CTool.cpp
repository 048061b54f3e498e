// One tool: its section of the library file and its texts.
#include <cstdio>

#include "VELDMARK/tooling/ToolIniFile.h"
#include "VELDMARK/tooling/ToolLibrary.h"

namespace veld {

namespace tool_detail {

// Holds the values of one tool, moves them to and from a section of the library file and builds
// the texts shown for it. Lengths are kept in inches and converted only while a text is made. Load
// and Save use the same keys, so a field added to one must be added to the other.
constexpr double kMmPerInch = 25.4;

// Null marks an undefined type; FormatDiameter relies on it.
const char* TypeName(int type) {
  switch (type) {
    case kToolEndMill: return "End Mill";
    case kToolBallMill: return "Ball Mill";
    case kToolBullMill: return "Bull Mill";
    case kToolDrill: return "Drill";
    case kToolTaperedEndMill: return "Tapered End Mill";
    default: return nullptr;
  }
}

}  // namespace tool_detail

// Takes the values as given: unlike Load, it does not raise a small diameter to the minimum.
void CTool::Set(int type, std::string_view material, std::string_view description,
                double diameter, double diameterOffset, double height, int station, int teeth,
                double extra1, double extra2) {
  m_nType = type;
  m_strMatl = material;
  m_strDesc = description;
  m_dDiam = diameter;
  m_dDiamOffset = diameterOffset;
  m_dHeight = height;
  m_nStation = station;
  m_nTeeth = teeth;
  m_dExtra1 = extra1;
  m_dExtra2 = extra2;
}

// A missing key takes its default, so an incomplete section still loads.
bool CTool::Load(const ToolIniFile& file, const std::string& section) {
  m_nType = static_cast<int>(file.GetInt(section, "Type", 0));
  m_strMatl = file.GetString(section, "Matl", "");
  m_strDesc = file.GetString(section, "Desc", "");
  m_dDiam = file.GetDouble(section, "Diam", 0.0);
  // A missing diameter reads as 0.0 and is raised here with every other value below the minimum.
  if (m_dDiam <= kToolMinDiameter) m_dDiam = kToolMinDiameter;
  m_dDiamOffset = file.GetDouble(section, "DiamOffset", 0.0);
  m_dHeight = file.GetDouble(section, "Height", 0.0);
  m_nStation = static_cast<int>(file.GetInt(section, "Station", 0));
  m_nTeeth = static_cast<int>(file.GetInt(section, "Teeth", 0));
  m_dExtra1 = file.GetDouble(section, "Extra1", 0.0);
  m_dExtra2 = file.GetDouble(section, "Extra2", 0.0);
  return true;
}

// Changes only the file object passed in; getting it to disk is the caller's part, as in
// CToolLibrary::Save.
bool CTool::Save(ToolIniFile& file, const std::string& section) const {
  file.SetInt(section, "Type", m_nType);
  file.SetString(section, "Matl", m_strMatl);
  file.SetString(section, "Desc", m_strDesc);
  file.SetDouble(section, "Diam", m_dDiam);
  file.SetDouble(section, "DiamOffset", m_dDiamOffset);
  file.SetDouble(section, "Height", m_dHeight);
  file.SetInt(section, "Station", m_nStation);
  file.SetInt(section, "Teeth", m_nTeeth);
  file.SetDouble(section, "Extra1", m_dExtra1);
  file.SetDouble(section, "Extra2", m_dExtra2);
  return true;
}

// A diameter of 0.5 is shown as 12.7 in metric. The station and the number of teeth are never
// scaled.
std::string CTool::FormatDescription(bool metric) const {
  const double scale = metric ? tool_detail::kMmPerInch : 1.0;
  const double height = m_dHeight * scale;
  const double diameter = m_dDiam * scale;
  char text[256];
  switch (m_nType) {
    case kToolEndMill:
    case kToolBallMill:
    case kToolDrill: {
      // The drill's text is spelled as the operator has always seen it.
      const char* name = m_nType == kToolEndMill    ? "End Mill"
                         : m_nType == kToolBallMill ? "Ball Mill"
                                                    : "Drilll";
      std::snprintf(text, sizeof text, "%s\nHeight: %g\nDiameter: %g\nStation: %d\n# Teeth: %d",
                    name, height, diameter, m_nStation, m_nTeeth);
      return text;
    }
    case kToolBullMill:
      // For a bull mill m_dExtra1 is the corner radius, a length, so it is scaled like the others.
      std::snprintf(text, sizeof text,
                    "Bull Mill\nHeight: %g\nDiameter: %g\nCorner Rad: %g\nStation: %d\n# Teeth: %d",
                    height, diameter, m_dExtra1 * scale, m_nStation, m_nTeeth);
      return text;
    case kToolTaperedEndMill:
      // For this type m_dExtra2 is the outer diameter. m_dExtra1 is an angle in degrees, as
      // CTool::Draw uses it, and is not shown.
      std::snprintf(
          text, sizeof text,
          "Tapered End Mill\nHeight: %g\nDiameter: %g\nOuter Diam: %g\nStation: %d\n# Teeth: %d",
          height, diameter, m_dExtra2 * scale, m_nStation, m_nTeeth);
      return text;
    default:
      return "Undefined Tool";
  }
}

// For an end mill of 0.25 the text is 0.25" End Mill, or 6.35mm End Mill in metric.
std::string CTool::FormatDiameter(bool metric) const {
  const char* name = tool_detail::TypeName(m_nType);
  if (name == nullptr) return "Undefined Tool";
  char text[96];
  std::snprintf(text, sizeof text, "%g%s %s", m_dDiam * (metric ? tool_detail::kMmPerInch : 1.0),
                metric ? "mm" : "\"", name);
  return text;
}

}  // namespace veld
