// Writing the machine state back, the macro variables, and the configuration load-or-save entry.
#include <cmath>
#include <cstdio>
#include <string>

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/SpindleTracker.h"
#include "VELDMARK/core/Tolerance.h"

namespace veld {

namespace {

constexpr int kStateVersion = 103;
constexpr int kFirstSavedVar = 500;
constexpr int kLastSavedVar = 531;
constexpr const char* kMacroSection = "MacroVars";

void WriteReal(const char* key, double value) { GetMachineSettings().WriteMachineReal(key, value); }
void WriteInt(const char* key, int value) { GetMachineSettings().WriteMachineInt(key, value); }
void WriteUnsigned(const char* key, uint32_t value) {
  // "%ld" of the whole word: bits above 0x7fffffff stay positive.
  char text[32];
  std::snprintf(text, sizeof text, "%ld", static_cast<long>(value));
  GetMachineSettings().WriteMachineString(key, text);
}

bool ConfigLoadStep(CtlCore* core) { return ctl_load_machine_config(core); }

bool ConfigLoadSaveStep(CtlCore* core, bool save) { return ctl_config_load_save(core, save); }

}  // namespace

void ctl_install_machine_state_steps() {
  CtlInitSteps& steps = ctl_services().steps;
  steps.loadConfiguration = &ConfigLoadStep;
  steps.loadMacroVariables = &ctl_load_macro_vars;
  steps.saveMacroVariables = &ctl_save_macro_vars;
  steps.configLoadSave = &ConfigLoadSaveStep;
}

int ctl_save_machine_state(CtlCore* core) {
  CMachineSettings& settings = GetMachineSettings();
  settings.SetMachineSection(nullptr);
  const int axes = core->axisCount;
  WriteInt("Version", kStateVersion);
  ProfileWriteDoubles("BacklashDist", axes, core->backlash);
  WriteReal("BacklashFeed", core->backlashFeed);
  WriteInt("Units", core->units);
  WriteReal("LinearFeed", core->feeds.linearFeed);
  WriteUnsigned("Flags", ctl_status(core));
  WriteUnsigned("Flags2", core->auxFlags.load());
  char name[32];
  for (int i = 0; i < axes && core->axes; ++i) {
    std::snprintf(name, sizeof name, "Axis%d", i);
    settings.SetMachineSection(name);
    WriteReal("Pos", core->axes[i].pos);
    WriteReal("SoftLimNeg", core->axes[i].softLimNeg);
    WriteReal("SoftLimPos", core->axes[i].softLimPos);
  }
  settings.SetMachineSection("CoordSys");
  WriteInt("Current", core->currentCoordSys);
  for (int n = 1; n <= core->coordSysCount && n < static_cast<int>(core->coordSystems.size());
       ++n) {
    std::snprintf(name, sizeof name, "CS%d", n);
    ProfileWriteDoubles(name, axes, core->coordSystems[n].data());
  }
  ProfileWriteDoubles("MachineOffset", axes, core->totalOffset);
  ProfileWriteDoubles("G92Offset", axes, core->g92Offset);
  settings.SetMachineSection(core->spindleSection.empty() ? "Spindle"
                                                          : core->spindleSection.c_str());
  WriteReal("Speed", core->spindleSpeed);
  if (core->pendingWork.load() & kPwOffsetsChanged) {
    settings.SetMachineSection("Offsets");
    settings.WriteMachineString(nullptr, nullptr);
    for (size_t n = 0; n < core->toolOffsets.size(); ++n) {
      if (std::fabs(core->toolOffsets[n]) <= LinearTolerance()) continue;
      std::snprintf(name, sizeof name, "Offset%zu", n);
      WriteReal(name, core->toolOffsets[n]);
    }
    ctl_set_pending_flags(core, kPwOffsetsChanged, false);
  }
  settings.SetMachineSection(nullptr);
  if (core->driver != nullptr) {
    if (auto saved = ctl_slot<kSlotStateSaved>(core->driver)) saved(core);
  }
  return 1;
}

bool ctl_config_load_save(CtlCore* core, bool save) {
  bool result = true;
  if (save) result = ctl_save_machine_state(core) != 0;
  auto slot61 = core->driver != nullptr ? ctl_slot<kSlotStateLoadSave>(core->driver) : nullptr;
  if (slot61 != nullptr) return result && slot61(core, save ? 1 : 0) != 0;
  CSpindleTracker& tracker = GetSpindleTracker();
  if (save) {
    tracker.Save();
  } else {
    tracker.Load(ctl_spindle_tracker_key(core->controllerKind));
  }
  return result;
}

void ctl_load_macro_vars(CtlCore* core) {
  CAppProfile& profile = GetAppProfile();
  char key[16];
  for (int n = kFirstSavedVar; n <= kLastSavedVar; ++n) {
    std::snprintf(key, sizeof key, "#%d", n);
    const std::string text = profile.GetProfileString(kMacroSection, key, "");
    if (!text.empty()) core->macroVars.SetText(n, text.c_str());
  }
}

void ctl_save_macro_vars(CtlCore* core) {
  CAppProfile& profile = GetAppProfile();
  profile.WriteProfileString(kMacroSection, nullptr, nullptr);
  char key[16];
  std::string text;
  for (int n = kFirstSavedVar; n <= kLastSavedVar; ++n) {
    if (!core->macroVars.GetText(n, &text)) continue;
    std::snprintf(key, sizeof key, "#%d", n);
    profile.WriteProfileString(kMacroSection, key, text.c_str());
  }
}

}  // namespace veld
