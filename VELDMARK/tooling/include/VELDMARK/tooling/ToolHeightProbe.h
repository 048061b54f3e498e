#pragma once
// The tool-height sensor's data in the tool library file: where the sensor stands (machine X, Y,
// Z) and, per tool, where the tool touches it. There is one instance for the process; it is read
// from the tool library file on first use and written only by Save.
#include <cstdint>
#include <map>
#include <string>

namespace veld {

struct ToolProbeRecord {
  uint8_t flags = 1;          // bit 0: measure on the centreline (no offsets); bit 1: orient
  double xOffset = 0;         // relative to the sensor position
  double yOffset = 0;
  double orientation = 0;     // spindle orientation, revolutions
};

inline constexpr uint8_t kProbeCentreline = 0x1;
inline constexpr uint8_t kProbeOrient = 0x2;

class CToolHeightProbe {
 public:
  virtual ~CToolHeightProbe() = default;

  // The sensor position; false (and zeros) when it is not defined.
  bool GetSensorInfo(double out[3]) const;
  void SetSensorInfo(const double position[3]);
  // False when tool n has no entry; a default entry reads as the default record.
  bool GetToolRecord(int n, ToolProbeRecord* out) const;
  void SetToolRecord(int n, const ToolProbeRecord& record);
  void Clear();
  // An empty path: the tool library's file. The tool library must be loaded first (its count
  // and types decide which tools are read and written). Save does nothing unless the data
  // changed; false when the file cannot be written.
  bool Load(const std::string& path = {});
  bool Save(const std::string& path = {});

  bool IsSensorDefined() const { return m_bSensorDefined != 0; }
  bool IsChanged() const { return m_bChanged != 0; }

 private:
  struct Entry {
    bool isDefault = true;
    ToolProbeRecord record;
  };
  std::map<uint16_t, Entry> m_mapRecords;
  double m_ptSensor[3] = {0, 0, 0};
  int m_bSensorDefined = 0;
  int m_bChanged = 0;
};

// The one instance, loaded from the tool library file on the first call.
CToolHeightProbe& GetToolHeightProbe();

}  // namespace veld
