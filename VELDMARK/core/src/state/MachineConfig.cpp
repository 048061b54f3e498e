// Reading the machine configuration into the core.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "VELDMARK/core/Bits512.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/Tolerance.h"
#include "VELDMARK/core/UiPort.h"
#include "platform/profile/PrivateProfile.h"
#include "platform/profile/ProfileFileCheck.h"
#include "platform/sys/Files.h"

namespace veld {

namespace machine_detail {

constexpr int kMinIoCount = 50;
constexpr int kMaxAxes = 4;
constexpr int kIoBits = 512;
constexpr int kValidKeys = 50;
constexpr int kToolOffsetCount = 200;
constexpr size_t kNameTextMax = 16;

// Restores the settings section "Settings" when it goes out of scope.
class SectionScope {
 public:
  explicit SectionScope(const char* name) { GetMachineSettings().SetMachineSection(name); }
  // A copy would reset the section when it died, while the first scope still needs it.
  SectionScope(const SectionScope&) = delete;
  SectionScope& operator=(const SectionScope&) = delete;
  // This goes back to the default section, not to that of an outer scope, so scopes must not be
  // nested.
  ~SectionScope() { GetMachineSettings().SetMachineSection(nullptr); }
};

int ReadInt(const char* key, int defaultValue) {
  return GetMachineSettings().GetMachineInt(key, defaultValue);
}
long ReadLong(const char* key, long defaultValue) {
  return GetMachineSettings().GetMachineLong(key, defaultValue);
}
double ReadReal(const char* key, double defaultValue) {
  return GetMachineSettings().GetMachineReal(key, defaultValue);
}
std::string ReadText(const char* key, const char* defaultValue) {
  return GetMachineSettings().GetMachineString(key, defaultValue);
}

// Every number of the text (any base prefix) below 512 goes into the set.
void AddBitsFromText(Bits512* set, const std::string& text) {
  const char* cursor = text.c_str();
  for (;;) {
    char* end = nullptr;
    const long value = std::strtol(cursor, &end, 0);
    if (end == cursor) {
      // Skip a character that starts no number and go on.
      if (*cursor == '\0') break;
      ++cursor;
      continue;
    }
    if (value >= 0 && value < kIoBits) Bits512_Set(set, static_cast<int>(value), true);
    cursor = end;
  }
}

// `TBBtn`: a plain number, or a bitmap reference ('#' resource id or a data file name), '@' and
// a number n giving +-(|n| + first index of the added images). The default when the bitmap
// cannot be found.
int ReadIndicatorImage(bool output, int defaultIndex) {
  const std::string text = ReadText("TBBtn", "");
  if (text.empty()) return defaultIndex;
  const size_t at = text.find('@');
  if (at == std::string::npos) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 0);
    return end == text.c_str() ? defaultIndex : static_cast<int>(value);
  }
  const std::string reference = text.substr(0, at);
  const long n = std::strtol(text.c_str() + at + 1, nullptr, 10);
  CtlShell& shell = *ctl_services().shell;
  int first = 0;
  int answer = -1;
  if (!reference.empty() && reference[0] == '#') {
    const int id = std::atoi(reference.c_str() + 1);
    // Checked before the shell is asked to add anything, so a missing bitmap adds no images.
    if (!shell.HasBitmapResource(id)) return defaultIndex;
    answer = shell.AddIndicatorImage(output, nullptr, id, &first);
  } else {
    auto path = GetMachineSettings().FindDataFile(reference.c_str());
    if (!path) return defaultIndex;
    answer = shell.AddIndicatorImage(output, path->c_str(), 0, &first);
  }
  if (answer < 0) return defaultIndex;
  // With first = 10, "#120@3" gives 13 and "#120@-2" gives -12: n counts within the added images
  // and its sign is carried over to the result.
  const long magnitude = std::labs(n) + first;
  return static_cast<int>(n < 0 ? -magnitude : magnitude);
}

// An empty text leaves the map untouched; a longer one is cut to 16 characters.
void SetName(CtlCore* core, int map, uint32_t bit, const std::string& text) {
  if (!text.empty()) ctl_name_map_set(core, map, bit, text.substr(0, kNameTextMax).c_str());
}

// Builds the input map from sections INPUT0 upwards. MapTo=40 under INPUT3 makes bit 40 valid and
// names it, while the image still defaults to 3. Sections without Desc or with Ignore set are left
// out.
void LoadInputs(CtlCore* core, int sections) {
  core->inputMap.clear();
  char name[32];
  for (int n = 0; n < sections; ++n) {
    std::snprintf(name, sizeof name, "INPUT%d", n);
    // Lives for one pass of the loop, so the section is reset before the next one is opened.
    SectionScope scope(name);
    const std::string desc = ReadText("Desc", "");
    if (ReadInt("Ignore", 0) != 0 || desc.empty()) continue;
    CtlInputMapEntry entry;
    const long bit = ReadLong("MapTo", n);
    entry.mapTo = static_cast<uint32_t>(bit);
    entry.image = static_cast<uint16_t>(ReadIndicatorImage(false, n));
    // A MapTo outside 0 to 511 still gets a map entry but no valid bit, since the set holds 512.
    if (bit >= 0 && bit < kIoBits) Bits512_Set(&core->validInputs, static_cast<int>(bit), true);
    SetName(core, kMapInputNames, entry.mapTo, desc);
    SetName(core, kMapInputOn, entry.mapTo, ReadText("OnDesc", ""));
    SetName(core, kMapInputOff, entry.mapTo, ReadText("OffDesc", ""));
    core->inputMap.push_back(entry);
  }
}

// Works as LoadInputs does, with two additions: the controlling input, and Reset, which puts the
// bit in resetOutputs. That is the set the simulation driver switches off on a stop, on clearing
// errors and on an output reset.
void LoadOutputs(CtlCore* core, int sections) {
  core->outputMap.clear();
  char name[32];
  for (int n = 0; n < sections; ++n) {
    std::snprintf(name, sizeof name, "OUTPUT%d", n);
    SectionScope scope(name);
    const std::string desc = ReadText("Desc", "");
    if (ReadInt("Ignore", 0) != 0 || desc.empty()) continue;
    CtlOutputMapEntry entry;
    const long bit = ReadLong("MapTo", n);
    entry.mapTo = static_cast<uint32_t>(bit);
    entry.image = static_cast<uint16_t>(ReadIndicatorImage(true, n));
    entry.controlInput = ReadInt("ControlInput", 0);
    const bool valid = bit >= 0 && bit < kIoBits;
    if (valid) Bits512_Set(&core->validOutputs, static_cast<int>(bit), true);
    if (valid && ReadInt("Reset", 0) != 0) {
      Bits512_Set(&core->resetOutputs, static_cast<int>(bit), true);
    }
    SetName(core, kMapOutputNames, entry.mapTo, desc);
    SetName(core, kMapOutputOn, entry.mapTo, ReadText("OnDesc", ""));
    SetName(core, kMapOutputOff, entry.mapTo, ReadText("OffDesc", ""));
    core->outputMap.push_back(entry);
  }
}

// Adds to the sets LoadInputs and LoadOutputs have filled and removes nothing, so a bit can be
// valid without a section of its own.
void LoadValidKeys(CtlCore* core) {
  char key[32];
  for (int n = 0; n < kValidKeys; ++n) {
    std::snprintf(key, sizeof key, "ValidIN%d", n);
    AddBitsFromText(&core->validInputs, ReadText(key, ""));
    std::snprintf(key, sizeof key, "ValidOUT%d", n);
    AddBitsFromText(&core->validOutputs, ReadText(key, ""));
  }
}

void LoadAxes(CtlCore* core) {
  const int count = core->axisCount;
  // Room for four axes is made whatever the count, and an array that already exists is filled
  // again in place.
  if (!core->axes) core->axes = std::make_unique<CtlAxis[]>(kMaxAxes);
  char name[32];
  for (int i = 0; i < count; ++i) {
    CtlAxis& axis = core->axes[i];
    std::snprintf(name, sizeof name, "Axis%d", i);
    SectionScope scope(name);
    const char defaultLetter[2] = {static_cast<char>('X' + i), 0};
    const std::string letter = ReadText("ID", defaultLetter);
    axis.letter = static_cast<uint8_t>(letter.empty() ? defaultLetter[0] : letter[0]);
    axis.index = static_cast<uint8_t>(i);
    axis.bit = static_cast<uint8_t>(1 << i);
    axis.homeNegDir = ReadInt("HomeNegDir", i == 0 ? 1 : 0);
    axis.stroke = ReadReal("Stroke", 6.0);
    axis.pos = ReadReal("Pos", 0.0);
    // The default travel lies on the side away from home: with a stroke of 6, an axis homing to
    // the negative end gets 0 to 6 and any other -6 to 0.
    axis.softLimNeg = ReadReal("SoftLimNeg", axis.homeNegDir ? 0.0 : -axis.stroke);
    axis.softLimPos = ReadReal("SoftLimPos", axis.homeNegDir ? axis.stroke : 0.0);
    axis.minFeed = ReadReal("MinFeed", core->feeds.minFeed);
    axis.maxFeed = ReadReal("MaxFeed", core->feeds.maxFeed);
    if (i == 3) {
      // The fourth (rotary) axis: the machine's own limits mean "no limit of its own".
      if (axis.maxFeed == core->feeds.maxFeed) axis.maxFeed = 7560.0;
      if (axis.minFeed == core->feeds.minFeed) axis.minFeed = 0.0;
      if (core->rotaryFactor != 0.0) {
        axis.maxFeed /= core->rotaryFactor;
        axis.minFeed /= core->rotaryFactor;
      }
    }
    axis.positionChanged.store(1);
  }
}

void LoadHoming(CtlCore* core) {
  SectionScope scope("Homing");
  // The places are fixed: 0 to 3 hold feeds, 4 and 5 hold retract distances.
  core->homingFeeds[0] = ReadReal("FeedIn1", 25);
  core->homingFeeds[1] = ReadReal("FeedOut1", 20);
  core->homingFeeds[2] = ReadReal("FeedIn2", 0.5);
  core->homingFeeds[3] = ReadReal("FeedOut2", 20);
  core->homingFeeds[4] = ReadReal("RetractDist1", 0.035);
  core->homingFeeds[5] = ReadReal("Retract2", 0.05);
  unsigned char order[4] = {};
  ProfileReadBytes("Order", order, core->axisCount, "2 0 1 3");
  // Three axes take 2 0 1 from the default order, and the fourth place is set to 0.
  for (int i = 0; i < 4; ++i) core->homingOrder[i] = i < core->axisCount ? order[i] : 0;
  ProfileReadDoubles("RefPtPos", core->axisCount, core->refPoint, nullptr);
  core->refPointTol = ReadReal("RefPtTol", 0.001);
  core->refPointDelay = ReadInt("RefptDelay", 3000);
}

void LoadCoordSystems(CtlCore* core) {
  SectionScope scope("CoordSys");
  int count = ReadInt("NumCoordSys", 6);
  if (count < 0) count = 0;
  core->coordSysCount = count;
  // One more than the count, because CSn is stored at index n; entry 0 stays all zero.
  // NumCoordSys=6 gives seven entries.
  core->coordSystems.assign(static_cast<size_t>(count) + 1, {0.0, 0.0, 0.0, 0.0});
  char key[32];
  for (int n = 1; n <= count; ++n) {
    std::snprintf(key, sizeof key, "CS%d", n);
    ProfileReadDoubles(key, core->axisCount, core->coordSystems[n].data(), nullptr);
  }
  int current = ReadInt("Current", 0);
  // A current system outside the table would index past it.
  if (current < 0 || current > count) current = 0;
  core->currentCoordSys = current;
  ProfileReadDoubles("MachineOffset", core->axisCount, core->totalOffset, nullptr);
  ProfileReadDoubles("G92Offset", core->axisCount, core->g92Offset, nullptr);
}

void LoadSpindle(CtlCore* core) {
  // spindleSection must have been read before, as it names the section opened here.
  SectionScope scope(core->spindleSection.c_str());
  core->spindleSpeed = ReadReal("Speed", 0);
  core->maxSpindleSpeed = ReadReal("MaxSpindleSpeed", 5400);
  core->minSpindleSpeed = ReadReal("MinSpindleSpeed", 0);
  core->spindleStartWait = ReadInt("CycleDelay", 0);
  core->spinUpTime = ReadInt("SpinUpTime", 0);
  core->spindleFlags = static_cast<uint32_t>(ReadLong("SpindleFlags", 0)) & 0xFFFFu;
}

void LoadToolOffsets(CtlCore* core) {
  SectionScope scope("Offsets");
  core->toolOffsets.assign(kToolOffsetCount, 0.0);
  char key[32];
  for (int n = 0; n < kToolOffsetCount; ++n) {
    std::snprintf(key, sizeof key, "Offset%d", n);
    core->toolOffsets[n] = ReadReal(key, 0.0);
  }
  // Entry 0 is forced to 0 whatever Offset0 says in the file.
  core->toolOffsets[0] = 0.0;
}

void LoadAuxResetOutputs(CtlCore* core) {
  core->resetAfterRunOutputs.clear();
  const std::string text = ReadText("AuxResetOutputs", "");
  const char* cursor = text.c_str();
  // Decimal numbers in order, each kept once: "5 12 5 700" gives 5 and 12. Reading ends at the
  // first thing that is not a number, so "5,12" gives 5 alone, unlike AddBitsFromText.
  for (;;) {
    char* end = nullptr;
    const long value = std::strtol(cursor, &end, 10);
    if (end == cursor) break;
    cursor = end;
    if (value < 0 || value >= kIoBits) continue;
    bool seen = false;
    for (uint16_t o : core->resetAfterRunOutputs) seen = seen || o == value;
    if (!seen) core->resetAfterRunOutputs.push_back(static_cast<uint16_t>(value));
  }
}

// A configuration the control cannot start on: logged and shown, with what is wrong.
void ReportUnusable(const std::string& text) {
  LogPrintf(LOG_ERROR, "%s", text.c_str());
  MessageBoxRequest request;
  request.text = text;
  request.icon = MbIcon::Error;
  GetUiPort().MessageBox(request);
}

// A machine file that exists must be one that can be read as settings; a missing one gives the
// defaults as always.
bool ConfigFileUsable(const std::string& path) {
  // No path means there is nothing to check, which is not an error.
  if (path.empty()) return true;
  const char* reason = nullptr;
  switch (vm::profile::CheckProfileFile(path)) {
    case vm::profile::ProfileFileState::Missing:
    case vm::profile::ProfileFileState::Readable: return true;
    case vm::profile::ProfileFileState::NotAFile: reason = "it is not a regular file"; break;
    case vm::profile::ProfileFileState::Unreadable: reason = "it cannot be read"; break;
    case vm::profile::ProfileFileState::NotText: reason = "it is not a settings file (it holds bytes that are not text)"; break;
  }
  ReportUnusable("The machine configuration file '" + vm::sys::ResolveNoCase(path).string() + "' cannot be used: " + reason +
                 ".\nThe control is not started and the file is left as it is.");
  return false;
}

// One value with its range; a value outside it would leave every run waiting for good.
struct ValueRange {
  const char* key;
  double low;
  double high;
  bool lowIncluded;
  const char* rule;
};

// The order must match values[] in ValuesInRange, where entries are paired by index; the
// static_assert there compares the lengths, not the order.
constexpr ValueRange kValueRanges[] = {
    {"RapidFeed", 0.0, 1e12, false, "greater than 0"},
    {"MaxFeed", 0.0, 1e12, false, "greater than 0"},
    {"MinFeed", 0.0, 1e12, true, "0 or more"},
    {"MinDist", 0.0, 1e12, true, "0 or more"},
    {"MaxMovesBuffered", 1.0, kCtlNodePoolSize, true, "a whole number from 1 to 512"},
    {"ArcResolution", 0.0, 360.0, false, "greater than 0 and at most 360"},
    {"PartRadius", 0.0, 1e7, true, "from 0 to 10000000"},
    {"ReturnDistance", -1e7, 1e7, true, "from -10000000 to 10000000"},
};

// NaN and infinite values fail. With lowIncluded false the low end itself fails too: RapidFeed=0
// is refused, MinFeed=0 is accepted.
bool ValueInRange(const ValueRange& range, double value) {
  if (!std::isfinite(value) || value > range.high) return false;
  return range.lowIncluded ? value >= range.low : value > range.low;
}

// Stops at the first bad value and reports it with its text from the settings. That text is read
// from the current section, so this has to run with the default section set.
bool ValuesInRange(const CtlCore* core) {
  const double values[] = {core->feeds.rapidFeed, core->feeds.maxFeed, core->feeds.minFeed, core->feeds.minDist,
                           static_cast<double>(core->motionNodeLimit), core->arcResolution, core->partRadius,
                           core->returnDistance};
  static_assert(sizeof(values) / sizeof(values[0]) == std::size(kValueRanges));
  for (std::size_t i = 0; i < std::size(kValueRanges); ++i) {
    const ValueRange& range = kValueRanges[i];
    if (ValueInRange(range, values[i])) continue;
    ReportUnusable(std::string("The machine configuration value ") + range.key + "=" + ReadText(range.key, "") +
                   " is out of range: it must be " + range.rule + ".\nThe control is not started (" +
                   GetMachineSettings().GetMachineProfilePath() + ").");
    return false;
  }
  return true;
}

}  // namespace machine_detail

// Loads in two stages: the general values first, checked by ValuesInRange, then the loaders that
// build on them. After a false answer the core may be partly filled and is not ready to start.
bool ctl_load_machine_config(CtlCore* core) {
  using namespace machine_detail;
  if (core == nullptr) return false;
  CMachineSettings& settings = GetMachineSettings();
  // The files are checked before the first setting is read, so a broken one is reported and not
  // taken for a file of defaults.
  if (!ConfigFileUsable(settings.GetMachineProfilePath())) return false;
  if (settings.IsFallbackActive() && !ConfigFileUsable(settings.GetMachineConfigFile())) return false;
  // The hundreds of settings come from one reading of each file.
  const vm::profile::ProfileReadBatch batch;
  settings.SetMachineSection(nullptr);
  core->description = ReadText("Desc", "");
  const int axes = ReadInt("NumAxes", 3);
  const int inputs = ReadInt("NumInputs", kMinIoCount);
  const int outputs = ReadInt("NumOutputs", kMinIoCount);
  // Zero or fewer axes, inputs or outputs stops the load, while more than four axes are cut to
  // four with a warning.
  if (axes <= 0 || inputs <= 0 || outputs <= 0) {
    LogPrintf(LOG_ERROR, "Machine configuration: %d axes, %d inputs, %d outputs", axes, inputs,
              outputs);
    return false;
  }
  if (axes > kMaxAxes) {
    LogPrintf(LOG_WARNING, "Machine configuration: %d axes, only %d are used", axes, kMaxAxes);
  }
  core->axisCount = static_cast<uint8_t>(axes > kMaxAxes ? kMaxAxes : axes);

  CtlFeedRecord& feeds = core->feeds;
  // Read ahead of LoadAxes, where they serve as the defaults of the axes' own MinFeed and MaxFeed.
  feeds.minFeed = ReadReal("MinFeed", 0.1);
  feeds.maxFeed = ReadReal("MaxFeed", 50);
  feeds.minDist = ReadReal("MinDist", 0.00025);
  core->spindleSection = ReadText("SpindleType", "Spindle");
  // Four-axis machines have keys and defaults of their own, so one file can hold both sets.
  if (core->axisCount < 4) {
    ProfileReadBytes("QuadrantAxes", feeds.quadrantAxes, 32, "3 2 3 1 0 1 3 2 3 4 4 0 0 3 3");
    ProfileReadBytes("QuadrantNeg", feeds.quadrantNeg, 32, "3 2 2 1 0 0 1 0 0 4 0 0 0 2 0");
  } else {
    ProfileReadBytes("QuadrantAxes4", feeds.quadrantAxes, 32, "3 2 8 1 0 1 3 2 8 4 4 0 8 8 3 3");
    ProfileReadBytes("QuadrantNeg4", feeds.quadrantNeg, 32, "3 2 0 1 0 0 1 0 8 4 0 0 0 8 2 0");
  }
  LoadAuxResetOutputs(core);
  // ValuesInRange later holds this to 1 up to the node pool's size.
  core->motionNodeLimit = ReadInt("MaxMovesBuffered", 1);
  core->arcRadiusTol = ReadReal("MaxArcRadiiDif", 0.002);
  ProfileReadDoubles("BacklashDist", core->axisCount, core->backlash, nullptr);
  core->backlashFeed = ReadReal("BacklashFeed", 10);
  core->rotaryFactor = ReadReal("DPI", 50);
  core->defaultLFactor = ReadReal("DefaultLFactor", -1);
  // A value within the linear tolerance of 0 is replaced by -1, the same as the default for a
  // missing key.
  if (std::fabs(core->defaultLFactor) < LinearTolerance()) core->defaultLFactor = -1;
  core->m6Retract[0] = ReadReal("M6RetractDist", 6);
  core->m6Retract[1] = ReadReal("M6RetractFeed", 20);
  core->units = static_cast<uint8_t>(ReadInt("Units", 0));
  feeds.rapidFeed = ReadReal("RapidFeed", 80);
  feeds.linearFeed = ReadReal("LinearFeed", 10);
  core->defaultRunFeed = ReadReal("DefaultRunFeed", 10);
  core->arcResolution = ReadReal("ArcResolution", 5);
  core->returnDistance = ReadReal("ReturnDistance", 0);
  core->partRadius = ReadReal("PartRadius", 0);
  core->toolLengthNoOffset = ReadInt("G43NoOffset", 0);
  // Just the bits in kStPersistedMask come from the file; the rest of the status word starts at 0.
  core->statusWord.store(static_cast<uint32_t>(ReadLong("Flags", 19)) & kStPersistedMask);
  core->auxFlags.store(static_cast<uint32_t>(ReadLong("Flags2", 0)));
  // The changer bit comes from EnableATC alone: it is masked out of Capabilities first, so a set
  // bit there has no effect.
  uint32_t caps = static_cast<uint32_t>(ReadLong("Capabilities", 3)) & ~kCapAtc;
  if (ReadInt("EnableATC", 0) != 0) caps |= kCapAtc;
  core->capabilities.store(caps);
  core->ioCapabilities = static_cast<uint8_t>(ReadLong("IOCapabilities", 255));
  core->noJogUntilHomed = ReadInt("NoJogUntilHomed", 0);
  core->pendingWork.store(static_cast<uint32_t>(ReadLong("ExtraFlags", 0)));
  if (!ValuesInRange(core)) return false;

  // The loaders come after the range check and use what was read above: axis count, feed limits,
  // rotary factor and spindle section.
  LoadAxes(core);
  // Fewer than 50 inputs or outputs are read as 50 sections.
  LoadInputs(core, inputs < kMinIoCount ? kMinIoCount : inputs);
  LoadOutputs(core, outputs < kMinIoCount ? kMinIoCount : outputs);
  LoadValidKeys(core);
  LoadHoming(core);
  LoadCoordSystems(core);
  LoadSpindle(core);
  LoadToolOffsets(core);
  GetMachineSettings().SetMachineSection(nullptr);
  return true;
}

}  // namespace veld
