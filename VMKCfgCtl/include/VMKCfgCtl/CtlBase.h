#pragma once
// The controller description install scripts build up (axes, tuning, input and output maps,
// analogue inputs, CAN modules) and its rendering into the generated configuration. The name
// tables of a particular controller are supplied by a derived class.
#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vmkcfg {

class CMemINI;

// A name, type or value a lookup cannot read; the text is the operator's message.
class CtlLookupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct AxisLimits {
  char ID = 0;
  double MaxFeed = 0;
  double Stroke = 0;
  double SoftLimRange = 0;
  int32_t HomeNegDir = 0;
};

struct AxisTuning {
  int32_t TVXIndex = 0;
  double SPU = 0, Accel = 0;
  int32_t NegLim = 0, PosLim = 0;
  double KP = 0, KI = 0, KD = 0, IntRange = 0, Decel = 0, FollowErr = 0, KV = 0, KVFF = 0;
};

struct InputDef {
  std::string Desc;
  int32_t MapTo = 0;
  std::string TBBtn, OnDesc, OffDesc;
  int32_t Ignore = 0, Invert = 0;
};

struct OutputDef : InputDef {
  int32_t Reset = 0;
  int32_t ControlInput = 0;
};

// Analogue input records; Type tells which kind a record is.
struct ADCRaw {
  virtual ~ADCRaw() = default;
  uint8_t Channel = 0;
  uint8_t Type = 0;
  int32_t MapTo = 0;
};
struct ADCFiltered : ADCRaw {
  int16_t Min = 0, Max = 0, Div = 0, Deadband = 0, Origin = 0, Range = 0;
};
struct ADCBinary : ADCRaw {
  int16_t MaxOff = 0, MinOn = 0;
};
struct ADCSteadyState : ADCRaw {
  int16_t MinValid = 0, MaxValid = 0, Tol = 0, Time = 0, Count = 0;
};

// Map types.
enum : int { kMapDigital = 0, kMapLiteral = 1, kMapLogical = 2, kMapStepper = 3, kMapCan0 = 4, kMapCan3 = 7 };

inline constexpr int kMapSize = 512;
inline constexpr int kAxisSlots = 4;
inline constexpr int kTuningSlots = 8;
inline constexpr int kAdcSlots = 128;
inline constexpr int kIoSlots = 50;

class CCtlBase {
 public:
  CCtlBase();
  virtual ~CCtlBase();
  CCtlBase(const CCtlBase&) = delete;
  CCtlBase& operator=(const CCtlBase&) = delete;

  // Name lookups; each throws CtlLookupError with the operator's message.
  virtual int VirtualInputNumber(const std::string& name) const = 0;
  virtual int VirtualOutputNumber(const std::string& name) const = 0;
  virtual int MapType(const std::string& type) const;
  virtual int InputValue(const std::string& text) const;
  virtual int InputMapValue(int type, const std::string& text) const;
  virtual int OutputValue(const std::string& text) const;
  virtual int OutputMapValue(int type, const std::string& text) const;

  // The collecting operations: false (nothing stored) for an index out of range, a slot that
  // is taken or a missing axis. Lookups throw as above, before anything is stored.
  bool AddAxisEx(int index, char id, double maxFeed, double stroke, double softLimRange, int32_t homeNegDir);
  bool ConfigureAxis(int index, const AxisTuning& tuning);
  // Throws for a virtual number outside the map.
  void MapInput(const std::string& name, const std::string& type, const std::string& value);
  void MapOutput(const std::string& name, const std::string& type, const std::string& value);
  bool AddADC(int index, std::unique_ptr<ADCRaw> record);
  bool AddInput(int index, std::unique_ptr<InputDef> def);
  bool AddOutput(int index, std::unique_ptr<OutputDef> def);
  // false for a number outside the 64-bit mask (nothing changed then).
  bool SetInputActiveLow(const std::string& list, bool set) { return SetActiveLow(m_activeInLevel, list, set); }
  bool SetOutputActiveLow(const std::string& list, bool set) { return SetActiveLow(m_activeOutLevel, list, set); }
  int AxesDefined() const;

  // Writes the description into the document (sections created when missing). Packs the
  // tuning slots first, so the filled ones stand in slots 0, 1, 2 ... afterwards.
  virtual void Render(CMemINI& ini);

  std::array<std::unique_ptr<AxisLimits>, kAxisSlots> m_axes;
  std::array<std::unique_ptr<AxisTuning>, kTuningSlots> m_tuning;
  std::array<int32_t, kMapSize> m_outMap{};
  std::array<int32_t, kMapSize> m_inMap{};
  uint64_t m_activeInLevel = ~uint64_t{0};
  uint64_t m_activeOutLevel = ~uint64_t{0};
  std::array<std::unique_ptr<ADCRaw>, kAdcSlots> m_adc;
  std::array<std::unique_ptr<InputDef>, kIoSlots> m_inputs;
  std::array<std::unique_ptr<OutputDef>, kIoSlots> m_outputs;
  uint32_t m_nOptions = 0;
  uint32_t m_nExtraFlags = 0;
  std::string m_strMapSection = "TVXCONFIG";

 private:
  static bool SetActiveLow(uint64_t& mask, const std::string& list, bool set);
};

// The map lines of one map, as (name, text): "<prefix><k>" = "<start> <count> <value> ...".
std::vector<std::pair<std::string, std::string>> MapLines(const int32_t* values, int size, const std::string& prefix);

// Text helpers shared by the lookups.
namespace ctl_detail {
// Reads a whole number with automatic base (0x.. hexadecimal, leading 0 octal) from the start
// of text (leading blanks and a sign allowed); `end` receives where reading stopped.
bool ReadInteger(const std::string& text, long long& value, size_t& end);
bool EqualsNoCase(const std::string& a, const char* b);
}  // namespace ctl_detail

}  // namespace vmkcfg
