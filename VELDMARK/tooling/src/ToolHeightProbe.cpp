// The tool-height sensor's data.
#include "VELDMARK/tooling/ToolHeightProbe.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "VELDMARK/tooling/ToolIniFile.h"
#include "VELDMARK/tooling/ToolLibrary.h"

namespace veld {

namespace height_probe_detail {

// Offsets up to this size count as zero when a tool gets its first record.
constexpr double kZeroOffset = 1e-6;

// Compares field by field so that padding bytes play no part. Being bytewise, it treats 0.0 and
// -0.0 as different and a NaN as equal to an identical NaN.
bool SameBytes(const ToolProbeRecord& a, const ToolProbeRecord& b) {
  return a.flags == b.flags && std::memcmp(&a.xOffset, &b.xOffset, sizeof(double)) == 0 &&
         std::memcmp(&a.yOffset, &b.yOffset, sizeof(double)) == 0 &&
         std::memcmp(&a.orientation, &b.orientation, sizeof(double)) == 0;
}

std::string FilePath(const std::string& path) { return path.empty() ? GetToolLibraryPath() : path; }

}  // namespace height_probe_detail

using namespace height_probe_detail;

// Without a defined sensor the output is still filled, with zeros, and the result is false.
bool CToolHeightProbe::GetSensorInfo(double out[3]) const {
  for (int i = 0; i < 3; ++i) out[i] = m_bSensorDefined ? m_ptSensor[i] : 0.0;
  return m_bSensorDefined != 0;
}

void CToolHeightProbe::SetSensorInfo(const double position[3]) {
  for (int i = 0; i < 3; ++i) m_ptSensor[i] = position[i];
  m_bSensorDefined = 1;
  m_bChanged = 1;
}

// Returns false and leaves the output untouched when the tool has no entry. A default entry yields
// a freshly constructed record, not stored values.
bool CToolHeightProbe::GetToolRecord(int n, ToolProbeRecord* out) const {
  const auto found = m_mapRecords.find(static_cast<uint16_t>(n));
  if (found == m_mapRecords.end()) return false;
  *out = found->second.isDefault ? ToolProbeRecord{} : found->second.record;
  return true;
}

// An entry with its own data is updated in place, and marked as changed only if the bytes differ.
// A missing or default entry is built anew below and always marks a change.
void CToolHeightProbe::SetToolRecord(int n, const ToolProbeRecord& record) {
  const auto key = static_cast<uint16_t>(n);
  auto found = m_mapRecords.find(key);
  if (found != m_mapRecords.end() && !found->second.isDefault) {
    Entry& entry = found->second;
    if (!SameBytes(entry.record, record)) m_bChanged = 1;
    // A centreline tool needs no data of its own, so the entry goes back to being a default one.
    if (record.flags & kProbeCentreline) {
      entry = Entry{};
    } else {
      entry.record = record;
    }
    return;
  }
  ToolProbeRecord stored = record;
  if (std::fabs(stored.xOffset) <= kZeroOffset && std::fabs(stored.yOffset) <= kZeroOffset &&
      (stored.flags & kProbeOrient) == 0) {
    // Offsets of 0.0000005 and 0 without the orient flag end up here, and the tool is stored as a
    // default entry.
    stored.flags = kProbeCentreline;
  }
  Entry entry;
  entry.isDefault = (stored.flags & kProbeCentreline) != 0;
  if (!entry.isDefault) entry.record = stored;
  m_mapRecords[key] = entry;
  m_bChanged = 1;
}

// The change mark is dropped too, so a Save straight afterwards writes nothing.
void CToolHeightProbe::Clear() {
  m_mapRecords.clear();
  for (double& v : m_ptSensor) v = 0;
  m_bSensorDefined = 0;
  m_bChanged = 0;
}

bool CToolHeightProbe::Load(const std::string& path) {
  m_mapRecords.clear();
  m_bChanged = 0;
  const ToolIniFile file = ReadToolIniFile(FilePath(path));
  double p[3];
  const std::string position = file.GetString("Tools", "HeightSensorPosition", "");
  // All three numbers must parse; with fewer, p is partly unset, so the next line takes zeros
  // instead.
  m_bSensorDefined = std::sscanf(position.c_str(), "%lf,%lf,%lf", &p[0], &p[1], &p[2]) == 3;
  for (int i = 0; i < 3; ++i) m_ptSensor[i] = m_bSensorDefined ? p[i] : 0.0;
  // The library decides which tools are read: numbers from 1 up to, but not including,
  // m_nToolCount, and of those just the defined ones.
  const std::shared_ptr<CToolLibrary> library = GetToolLibrary();
  const int count = library != nullptr ? library->m_nToolCount : 0;
  for (int n = 1; n < count; ++n) {
    if (!library->GetTool(n).IsDefined()) continue;
    const std::string info = file.GetString(ToolSectionName(n), "HeightSensorInfo", "");
    int flags = 0;
    ToolProbeRecord record;
    if (std::sscanf(info.c_str(), "%d,%lf,%lf,%lf", &flags, &record.xOffset, &record.yOffset,
                    &record.orientation) == 4) {
      record.flags = static_cast<uint8_t>(flags & 0xFF);
      SetToolRecord(n, record);
    }
  }
  // What was just read is what the file holds.
  m_bChanged = 0;
  return true;
}

bool CToolHeightProbe::Save(const std::string& path) {
  // With nothing changed the file is not touched and the call counts as a success.
  if (!m_bChanged) return true;
  const std::shared_ptr<CToolLibrary> library = GetToolLibrary();
  const bool written = UpdateToolIniFile(FilePath(path), [&](ToolIniFile& file) {
    if (m_bSensorDefined) {
      char text[96];
      std::snprintf(text, sizeof text, "%g,%g,%g", m_ptSensor[0], m_ptSensor[1], m_ptSensor[2]);
      file.SetString("Tools", "HeightSensorPosition", text);
    } else {
      file.RemoveKey("Tools", "HeightSensorPosition");
    }
    const int count = library != nullptr ? library->m_nToolCount : 0;
    for (int n = 1; n < count; ++n) {
      ToolProbeRecord record;
      if (library->GetTool(n).IsDefined() && GetToolRecord(n, &record)) {
        char text[128];
        std::snprintf(text, sizeof text, "%d,%g,%g,%g", record.flags, record.xOffset,
                      record.yOffset, record.orientation);
        file.SetString(ToolSectionName(n), "HeightSensorInfo", text);
      } else {
        // A tool that is undefined or has no record loses its key, so stale data is not read back
        // by a later Load.
        file.RemoveKey(ToolSectionName(n), "HeightSensorInfo");
      }
    }
  });
  // After a failed write the mark stays set, so the next Save tries again.
  if (written) m_bChanged = 0;
  return written;
}

CToolHeightProbe& GetToolHeightProbe() {
  static CToolHeightProbe probe;
  // The static initialiser makes the load happen once, on the first call, before a reference is
  // handed out.
  static const bool loaded = probe.Load();
  (void)loaded;
  return probe;
}

}  // namespace veld
