#pragma once
// The tool library: tools T0 to T20 with their type, geometry, changer station, teeth and
// material, the list of tool materials and the shaft height, kept in "QRZTools.INI". Lengths are
// held in inches. Tool 0 is the "None/Reference" entry: the empty spindle and the reference tool.
//
// The application owns the one library and publishes it with SetToolLibrary; the core and the
// tool windows take it per use with GetToolLibrary, so a library replaced as a whole (a settings
// restore, a discarded wizard) stays alive for a reader that still holds the previous one.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veld {

class ToolIniFile;

inline constexpr int kToolLibrarySlots = 21;  // T0 to T20

enum ToolType : int {
  kToolUndefined = 0,
  kToolEndMill = 1,
  kToolBallMill = 2,
  kToolBullMill = 3,  // Extra1: corner radius
  kToolDrill = 4,
  kToolTaperedEndMill = 5,  // Extra1: taper angle in degrees, Extra2: outer diameter
};

// Validate's result bits.
inline constexpr uint16_t kToolLibNoMaterial = 0x1;
inline constexpr uint16_t kToolLibUnknownMaterial = 0x2;

// The smallest diameter a tool reads with: a missing diameter is never zero.
inline constexpr double kToolMinDiameter = 0.00001;

// A picture of a tool in pixels: the outline as lines through points (arcs as short chords).
struct ToolPoint {
  int x = 0;
  int y = 0;
  bool operator==(const ToolPoint&) const = default;
};
using ToolPolyline = std::vector<ToolPoint>;
struct ToolRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

class CTool {
 public:
  int m_nType = kToolUndefined;
  std::string m_strMatl;  // a material name, compared without regard to case
  std::string m_strDesc;
  double m_dDiam = 0;
  double m_dDiamOffset = 0;
  double m_dHeight = 0;  // length offset relative to the reference height
  int m_nStation = 0;    // 1-based; 0: none
  int m_nTeeth = 0;
  double m_dExtra1 = 0;
  double m_dExtra2 = 0;

  bool IsDefined() const { return m_nType != kToolUndefined; }
  void Clear() { *this = CTool(); }
  void Set(int type, std::string_view material, std::string_view description, double diameter,
           double diameterOffset, double height, int station, int teeth, double extra1,
           double extra2);
  void CopyFrom(const CTool& other) { *this = other; }

  // One "Tool%02d" section.
  bool Load(const ToolIniFile& file, const std::string& section);
  bool Save(ToolIniFile& file, const std::string& section) const;

  // The type's text filled with the tool's values; lengths in millimetres when metric.
  std::string FormatDescription(bool metric) const;
  // "0.25\" End Mill" or "6.35mm End Mill"; "Undefined Tool" for type 0.
  std::string FormatDiameter(bool metric) const;
  // The outline hanging from the top of the rectangle, centred across it: scale pixels per inch,
  // the height grown by extraLength (the library's reference length). Undefined tools draw nothing.
  std::vector<ToolPolyline> Draw(const ToolRect& rect, double scale, double extraLength) const;
  // The width drawn: the outer diameter of a tapered mill, else the diameter.
  double DrawWidth() const { return m_nType == kToolTaperedEndMill ? m_dExtra2 : m_dDiam; }
};

struct ToolMaterial {
  std::string m_strName;  // unique in the library's list
  int m_nCategory = 0;    // 0 HSS, 1 Carbide
  double m_dFactor = 1.0;

  void CopyFrom(const ToolMaterial& other) { *this = other; }
};

class CToolLibrary {
 public:
  int m_nToolCount = 0;  // 21 after a successful load
  int m_bModified = 0;   // saved at exit when set
  std::vector<std::unique_ptr<CTool>> m_arrTools;
  std::vector<std::unique_ptr<ToolMaterial>> m_arrMaterials;
  double m_dReferenceLength = 0;  // spindle to the tip of a tool of height 0
  double m_dShaftHeight = 1.0;

  // Reads the file; false (and no tools) when it has no material or memory runs out.
  bool Load(const std::string& path);
  // Writes the file in one replacement; false when it cannot be written.
  bool Save(const std::string& path);

  // Tool n for 0 <= n < m_nToolCount, material i likewise; any other index is a programming
  // error and throws std::invalid_argument.
  CTool& GetTool(int n);
  const CTool& GetTool(int n) const;
  ToolMaterial& GetMaterial(int i);
  const ToolMaterial& GetMaterial(int i) const;
  int GetMaterialCount() const { return static_cast<int>(m_arrMaterials.size()); }
  // The first material of that name (any case), or null.
  ToolMaterial* FindMaterial(std::string_view name) const;
  // False (nothing changes) when the name is already there; otherwise the library keeps it.
  bool AddMaterial(std::unique_ptr<ToolMaterial> material);
  // The tool's index, 0 when it is not one of this library's tools.
  int IndexOfTool(const CTool* tool) const;
  // For a defined tool 1 to count - 1: sets the height and recomputes the reference length.
  // Does not mark the library modified.
  bool SetToolHeight(int n, double height);
  double UpdateReferenceLength();
  uint16_t Validate() const;
  void CopyFrom(const CToolLibrary& other);
  // On an empty list: n undefined tools; false (count = tools made) when memory runs out.
  bool SetToolCount(int n);
  void InitReferenceTool();
};

// The application's one library and the path of its file; null before start-up loaded one.
std::shared_ptr<CToolLibrary> GetToolLibrary();
std::string GetToolLibraryPath();
void SetToolLibrary(std::shared_ptr<CToolLibrary> library, std::string path);

}  // namespace veld
