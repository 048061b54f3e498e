// The controller manager's configuration block read from the machine settings.

#include "VELDMARK/realctl/TvxCtlConfig.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "VELDMARK/controller/ADCRaw.h"
#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/TVXConfigBlock.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/MachineSettings.h"

namespace veld {

namespace tvx_config {

constexpr int kListAxes = TVXConfigBlock::kAxes;
// Lines may overlap or leave gaps. They are read in ascending order, so where two lines cover the
// same index the higher-numbered line wins.
constexpr int kMapLines = 50;
constexpr int kMapLineValues = 50;
constexpr int kAdcSections = 50;

CMachineSettings& Settings() { return GetMachineSettings(); }

// The marker text is passed as the default of a lookup, so a key that is absent can be told from
// one that is present but empty.
bool Missing(const std::string& text) { return text == CMachineSettings::kMissingText; }

// The key's text, or nothing when neither file holds it.
bool ReadText(const char* key, std::string& text) {
  text = Settings().GetMachineString(key, CMachineSettings::kMissingText);
  return !Missing(text);
}

int ReadInt(const char* key, int defaultValue) { return Settings().GetMachineInt(key, defaultValue); }

double ReadReal(const char* key, double defaultValue) { return Settings().GetMachineReal(key, defaultValue); }

// A long written in decimal, 0x hexadecimal or leading-0 octal; text that is no number reads 0.
std::int32_t ReadLong(const char* key, std::int32_t defaultValue) {
  std::string text;
  if (!ReadText(key, text)) return defaultValue;
  // Base 0 lets the prefix choose the notation: "10" gives 10, "0x10" gives 16 and "010" gives 8.
  // The default applies only to a missing key; a key with empty text gives 0.
  return static_cast<std::int32_t>(std::strtol(text.c_str(), nullptr, 0));
}

// Up to 8 numbers separated by blanks; the first `clear` entries are zeroed first and a character
// that starts no number ends the list.
void ReadAxisList(const char* key, float (&values)[kListAxes], int clear) {
  // Zeroing comes before the lookup, so a missing key leaves zeros for the axes in use, not the
  // values copied from the manager. The list itself is not limited by `clear`: with `clear` 4, "1
  // 2" gives 1, 2, 0, 0 and leaves entries 4 to 7 as they were, while six numbers fill six
  // entries.
  std::fill(values, values + std::clamp(clear, 0, kListAxes), 0.0f);
  std::string text;
  if (!ReadText(key, text)) return;
  const char* p = text.c_str();
  for (int i = 0; i < kListAxes; ++i) {
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    // strtod leaves `end` at `p` when it converts nothing, which covers both the end of the text
    // and a stray character. "1,2" therefore stores only the 1.
    if (end == p) break;
    values[i] = static_cast<float>(v);
    p = end;
  }
}

// `count` base-10 numbers, each kept in one byte; missing numbers give 0.
template <typename Byte>
void ReadByteList(const char* key, Byte* values, int count) {
  std::fill(values, values + count, Byte{0});
  std::string text;
  if (!ReadText(key, text)) return;
  const char* p = text.c_str();
  for (int i = 0; i < count; ++i) {
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    if (end == p) break;
    // Only the low eight bits are kept: 300 becomes 44 and -1 becomes 255.
    values[i] = static_cast<Byte>(static_cast<std::uint8_t>(v));
    p = end;
  }
}

// Lines "<prefix>0" to "<prefix>49": the index of the first entry, a number that is not used, then
// up to 50 entries stored from that index on. Entries outside the map are not stored.
void ReadMapLines(const char* prefix, std::int32_t (&map)[TVXConfigBlock::kMapEntries]) {
  for (int n = 0; n < kMapLines; ++n) {
    char key[32];
    std::snprintf(key, sizeof key, "%s%d", prefix, n);
    const std::string text = Settings().GetMachineString(key, "");
    // A missing or empty line is passed over without ending the scan, so the numbering may have
    // gaps.
    if (text.empty()) continue;
    const char* p = text.c_str();
    char* end = nullptr;
    const long first = std::strtol(p, &end, 0);
    if (end == p) continue;
    p = end;
    // Parsed only to step over the second number. A line that ends before it is dropped whole.
    std::strtoul(p, &end, 0);
    if (end == p) continue;
    p = end;
    for (int k = 0; k < kMapLineValues; ++k) {
      const unsigned long v = std::strtoul(p, &end, 0);
      if (end == p) break;
      p = end;
      const long index = first + k;
      // "100 0 7 8 9" stores 7, 8 and 9 at indices 100, 101 and 102. With a first index of 510,
      // the third entry would land on 512 and is dropped, while the two before it are kept.
      if (index >= 0 && index < TVXConfigBlock::kMapEntries) map[index] = static_cast<std::int32_t>(v);
    }
  }
}

// The bits of the configured inputs ("INPUT%d") or outputs ("OUTPUT%d") whose key is set, matched
// in order with the core's list of configured entries.
template <typename Entry>
void ReadIoFlags(const char* sectionFormat, int sections, const std::vector<Entry>& configured,
                 std::initializer_list<std::pair<const char*, Bits512*>> flags) {
  // Counts the sections accepted so far, which is the index into `configured`. This works only if
  // the core built its list in the same section order and with the same skip rule: with INPUT0
  // ignored, INPUT1 belongs to entry 0.
  std::size_t matched = 0;
  for (int n = 0; n < sections && matched < configured.size(); ++n) {
    char section[32];
    std::snprintf(section, sizeof section, sectionFormat, n);
    ScopedMachineSection in(section);
    if (ReadInt("Ignore", 0) != 0 || Settings().GetMachineString("Desc", "").empty()) continue;
    // The entry is consumed before its range is checked. Otherwise one entry with an unusable
    // number would shift all later sections onto the wrong entries.
    const std::uint32_t bit = configured[matched++].mapTo;
    if (bit >= static_cast<std::uint32_t>(kADCLogicalInputs)) continue;
    for (const auto& [key, set] : flags) {
      if (ReadInt(key, 0) != 0) Bits512_Set(set, static_cast<int>(bit), true);
    }
  }
}

// Keeps the low 16 bits, so -1 becomes 65535 and 70000 becomes 4464.
std::uint16_t U16(int v) { return static_cast<std::uint16_t>(v); }

// The evaluator of section "ADCMap<n>", or null when its type is none or unknown.
std::unique_ptr<ADCRaw> ReadEvaluator(int n) {
  const int type = ReadInt("Type", -1);
  if (type < 0) return nullptr;
  std::unique_ptr<ADCRaw> evaluator = MakeADCEvaluator(type);
  if (!evaluator) return nullptr;
  // The evaluator's class decides which keys are read. A type of another class gets only the
  // common channel, target and type below.
  if (auto* filtered = dynamic_cast<ADCFiltered*>(evaluator.get())) {
    filtered->SetLimits(U16(ReadInt("FMin", 0)), U16(ReadInt("FMax", 2047)));
    filtered->divisions = U16(ReadInt("FDiv", 21));
    filtered->deadband = U16(ReadInt("FDeadband", 20));
    filtered->origin = U16(ReadInt("FOrigin", 0));
    filtered->outputRange = ReadInt("FRange", 100);
    filtered->samples = U16(ReadInt("Samples", 3));
  } else if (auto* binary = dynamic_cast<ADCBinary*>(evaluator.get())) {
    binary->offLevel = U16(ReadInt("BMaxOff", 1000));
    binary->onLevel = U16(ReadInt("BMinOn", 1048));
    binary->samples = U16(ReadInt("Samples", 3));
  } else if (auto* steady = dynamic_cast<ADCSteadyState*>(evaluator.get())) {
    steady->minValid = U16(ReadInt("SMinValid", 0));
    steady->maxValid = U16(ReadInt("SMaxValid", 4096));
    steady->tolerance = U16(ReadInt("STol", 30));
    steady->periodMs = U16(ReadInt("STime", 100));
    steady->periods = U16(ReadInt("SCount", 10));
  }
  // Without a key, channels follow the section number and wrap at 8: section 0 takes channel 1,
  // section 6 channel 7 and section 7 channel 0.
  evaluator->channel = static_cast<std::uint8_t>(ReadInt("Channel", (n + 1) % 8));
  evaluator->mapTo = ReadInt("MapTo", 0);
  evaluator->type = static_cast<std::uint8_t>(type);
  return evaluator;
}

}  // namespace tvx_config

// Works on a local block from start to end and hands it over once, after all sections are read.
// The core must already hold its axis data, spindle limits, spin-up time and input and output
// lists, because these are combined with the settings here.
void tvx_ctl_load_config(CtlCore* core, CTVX* tvx) {
  using namespace tvx_config;
  TVXConfigBlock b;
  // Starting from the current block means that fields not assigned below keep the manager's
  // values.
  tvx->GetConfig(b);
  const int allAxes = tvx->NumAllAxes();
  b.iNumAxes = allAxes;

  {
    ScopedMachineSection in("TVXConfig");
    ReadAxisList("SPU", b.fSPU, allAxes);
    const double xala = ReadReal("XALA", 0);
    // Corrects the first axis only and must follow the SPU read it scales. With SPU 12000 and XALA
    // 1 the result is 12000 + 12000 * 0.001 / 12 = 12001.
    if (xala != 0) b.fSPU[0] = static_cast<float>(b.fSPU[0] + b.fSPU[0] * (xala / 1000.0) / 12.0);
    ReadAxisList("KP", b.fKP, allAxes);
    ReadAxisList("KI", b.fKI, allAxes);
    ReadAxisList("KD", b.fKD, allAxes);
    ReadAxisList("IntRange", b.fIntRange, allAxes);
    ReadAxisList("Accel", b.fAccel, allAxes);
    ReadAxisList("Decel", b.fDecel, allAxes);
    ReadAxisList("FollowErr", b.fFollowErr, allAxes);
    ReadAxisList("KV", b.fKV, allAxes);
    ReadAxisList("KVFF", b.fKVFF, allAxes);
    ReadAxisList("ContourThreshold", b.fContourThreshold, allAxes);
    b.bEnableAutoContour = ReadInt("EnableAutoContour", 1) != 0 ? 1 : 0;
    b.iMoveBufferSize = ReadInt("MoveBufferSize", 64);
    b.iActiveInLevel = ReadLong("ActiveInLevel", 8109440);
    b.iActiveOutLevel = ReadLong("ActiveOutLevel", 4093);
    const int servo = ReadInt("ServoUpdateTime", 500);
    // A missing key gives 500, but a value other than 1000, 500 or 250 gives 1000; 300 becomes
    // 1000, for example.
    b.wServoUpdateTime = static_cast<std::uint16_t>((servo == 1000 || servo == 500 || servo == 250) ? servo : 1000);
    b.iMasterAxis = ReadInt("MasterAxis", -1);
    b.iSlaveAxis = ReadInt("SlaveAxis", -1);
    b.dMasterSlaveRatio = ReadReal("MasterSlaveRatio", 1.0);
    ReadMapLines("OutMap", b.iOutMap);
    ReadMapLines("InMap", b.iInMap);
    ReadByteList("CANInMap", b.bCANInMap, TVXConfigBlock::kCanSlots);
    ReadByteList("CANOutMap", b.bCANOutMap, TVXConfigBlock::kCanSlots);
    ReadByteList("CANInType", b.bCANInType, TVXConfigBlock::kCanSlots);
    ReadByteList("CANOutType", b.bCANOutType, TVXConfigBlock::kCanSlots);
    // Read through a byte buffer, so each mode is reduced to 0 to 255 before it is copied into the
    // block.
    std::uint8_t modes[TVXConfigBlock::kAxes];
    ReadByteList("ADCModes", modes, TVXConfigBlock::kAxes);
    std::copy(modes, modes + TVXConfigBlock::kAxes, b.iADCModes);
    b.iPowerDelayAmps = ReadLong("PowerDelayAmps", 1000);
    b.iPowerDelaySpindle = ReadLong("PowerDelaySpindle", 1500);
    b.iDefaultErrorInput = ReadInt("DefaultErrorInput", 116);
  }

  {
    ScopedMachineSection in(core->spindleSection.empty() ? "Spindle" : core->spindleSection.c_str());
    // The speed limits come from the core, cut to whole numbers, while the matching output values
    // come from the settings.
    b.iMinSpindleSpeed = static_cast<std::int32_t>(core->minSpindleSpeed);
    b.iMinSpindleOutputVal = ReadLong("MinSpindleOutputVal", 16000);
    b.iMaxSpindleSpeed = static_cast<std::int32_t>(core->maxSpindleSpeed);
    b.iMaxSpindleOutputVal = ReadLong("MaxSpindleOutputVal", 1);
    b.iSpindleOverloadTime = ReadLong("SpindleOverloadTime", 5000);
    b.iFlags = ReadLong("Flags", 0);
    b.iSpindleStopDelay = ReadLong("SpindleStopDelay", 0);
    b.iSpindleStartDelay = core->spinUpTime;
    // Bounded by both counts so that neither array is overrun; axes beyond the core's count keep
    // the feed from the copied block.
    for (int i = 0; i < std::min<int>(core->axisCount, TVXConfigBlock::kAxes); ++i) {
      b.fMaxFeed[i] = static_cast<float>(core->axes[i].maxFeed);
    }
    b.iSpindlePWMFreq = ReadLong("SpindlePWMFreq", 16000);
  }

  // The input and output counts are read from the default section, so it is selected explicitly
  // first.
  Settings().SetMachineSection(nullptr);
  // The setting can only widen the scan: 20 still scans 50 sections, 80 scans 80.
  const int inputs = std::max(ReadInt("NumInputs", 50), 50);
  const int outputs = std::max(ReadInt("NumOutputs", 50), 50);
  ReadIoFlags("INPUT%d", inputs, core->inputMap, {{"Invert", &b.InvertIn}});
  ReadIoFlags("OUTPUT%d", outputs, core->outputMap, {{"Invert", &b.InvertOut}, {"Reset", &b.ResetOut}});

  for (int n = 0; n < kAdcSections; ++n) {
    char section[32];
    std::snprintf(section, sizeof section, "ADCMap%d", n);
    ScopedMachineSection in(section);
    std::unique_ptr<ADCRaw> evaluator;
    try {
      evaluator = ReadEvaluator(n);
    } catch (const std::bad_alloc&) {
      // Evaluators gathered before memory ran out stay in the block and are still installed.
      break;  // the remaining sections are not read
    }
    // A section without a usable evaluator is skipped, and later sections are still read.
    if (!evaluator || !evaluator->Validate()) continue;
    b.ADCEvaluators.push_back(std::move(evaluator));
  }

  tvx->SetConfig(b);
  Settings().SetMachineSection(nullptr);
  b.FreeEvaluators();
}

}  // namespace veld
