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
// Both ends are included, so 32 variables, #500 to #531, are kept between sessions. Loading and
// saving share these bounds.
constexpr int kFirstSavedVar = 500;
constexpr int kLastSavedVar = 531;
constexpr const char* kMacroSection = "MacroVars";

// Each write answers whether the profile took it.
bool WriteReal(const char* key, double value) { return GetMachineSettings().WriteMachineReal(key, value) != 0; }
bool WriteInt(const char* key, int value) { return GetMachineSettings().WriteMachineInt(key, value) != 0; }
bool WriteUnsigned(const char* key, uint32_t value) {
  // "%ld" of the whole word: bits above 0x7fffffff stay positive.
  char text[32];
  std::snprintf(text, sizeof text, "%ld", static_cast<long>(value));
  return GetMachineSettings().WriteMachineString(key, text) != 0;
}

bool ConfigLoadStep(CtlCore* core) { return ctl_load_machine_config(core); }

bool ConfigLoadSaveStep(CtlCore* core, bool save) { return ctl_config_load_save(core, save); }

}  // namespace

// Fills the four step pointers through which other code reaches this file's load and save
// functions, so it has to run before those steps are used.
void ctl_install_machine_state_steps() {
  CtlInitSteps& steps = ctl_services().steps;
  steps.loadConfiguration = &ConfigLoadStep;
  steps.loadMacroVariables = &ctl_load_macro_vars;
  steps.saveMacroVariables = &ctl_save_macro_vars;
  steps.configLoadSave = &ConfigLoadSaveStep;
}

// Returns 1 when every checked write was accepted, otherwise 0. Keys go to the section selected
// last, so each SetMachineSection call must stay ahead of the writes that belong to it.
int ctl_save_machine_state(CtlCore* core) {
  CMachineSettings& settings = GetMachineSettings();
  settings.SetMachineSection(nullptr);
  const int axes = core->axisCount;
  // A write the profile refuses (a file that cannot be replaced) fails the save; the rest is
  // still written.
  bool ok = WriteInt("Version", kStateVersion);
  // The write stands to the left of && so that it still runs once ok is false; with the operands
  // swapped, the first failure would suppress all later writes.
  ok = ProfileWriteDoubles("BacklashDist", axes, core->backlash) && ok;
  ok = WriteReal("BacklashFeed", core->backlashFeed) && ok;
  ok = WriteInt("Units", core->units) && ok;
  ok = WriteReal("LinearFeed", core->feeds.linearFeed) && ok;
  ok = WriteUnsigned("Flags", ctl_status(core)) && ok;
  ok = WriteUnsigned("Flags2", core->auxFlags.load()) && ok;
  char name[32];
  // Without an axis array the per-axis sections are skipped, while the vectors held in core are
  // still written.
  for (int i = 0; i < axes && core->axes; ++i) {
    std::snprintf(name, sizeof name, "Axis%d", i);
    settings.SetMachineSection(name);
    ok = WriteReal("Pos", core->axes[i].pos) && ok;
    ok = WriteReal("SoftLimNeg", core->axes[i].softLimNeg) && ok;
    ok = WriteReal("SoftLimPos", core->axes[i].softLimPos) && ok;
  }
  settings.SetMachineSection("CoordSys");
  ok = WriteInt("Current", core->currentCoordSys) && ok;
  // Row 0 is not written. The loop is bounded by both coordSysCount and the table size: a count of
  // 6 with a table of 4 rows writes CS1 to CS3.
  for (int n = 1; n <= core->coordSysCount && n < static_cast<int>(core->coordSystems.size());
       ++n) {
    std::snprintf(name, sizeof name, "CS%d", n);
    ok = ProfileWriteDoubles(name, axes, core->coordSystems[n].data()) && ok;
  }
  ok = ProfileWriteDoubles("MachineOffset", axes, core->totalOffset) && ok;
  ok = ProfileWriteDoubles("G92Offset", axes, core->g92Offset) && ok;
  settings.SetMachineSection(core->spindleSection.empty() ? "Spindle"
                                                          : core->spindleSection.c_str());
  ok = WriteReal("Speed", core->spindleSpeed) && ok;
  // Tool offsets are rewritten only when flagged as changed, which spares the whole section on
  // other saves.
  if (core->pendingWork.load() & kPwOffsetsChanged) {
    settings.SetMachineSection("Offsets");
    // The null key and value, the usual profile form for erasing a section, must precede the loop.
    // Offsets within the tolerance of zero are not written, so an old entry for one would
    // otherwise survive and be loaded again.
    ok = settings.WriteMachineString(nullptr, nullptr) != 0 && ok;
    for (size_t n = 0; n < core->toolOffsets.size(); ++n) {
      if (std::fabs(core->toolOffsets[n]) <= LinearTolerance()) continue;
      std::snprintf(name, sizeof name, "Offset%zu", n);
      ok = WriteReal(name, core->toolOffsets[n]) && ok;
    }
    ctl_set_pending_flags(core, kPwOffsetsChanged, false);
  }
  // Goes back to the default section, so later reads and writes by other code do not land in the
  // spindle or offsets section.
  settings.SetMachineSection(nullptr);
  if (core->driver != nullptr) {
    // The driver is told last, after every key is written; a driver that leaves this slot empty is
    // simply passed over.
    if (auto saved = ctl_slot<kSlotStateSaved>(core->driver)) saved(core);
  }
  return ok ? 1 : 0;
}

// On save the machine state is written here first; on load only the driver slot or the spindle
// tracker does any work in this function.
bool ctl_config_load_save(CtlCore* core, bool save) {
  bool result = true;
  if (save) result = ctl_save_machine_state(core) != 0;
  auto slot61 = core->driver != nullptr ? ctl_slot<kSlotStateLoadSave>(core->driver) : nullptr;
  // A driver that fills the slot takes the place of the spindle tracker altogether. The && means
  // its slot is not called after a failed state save, and the result is then false.
  if (slot61 != nullptr) return result && slot61(core, save ? 1 : 0) != 0;
  CSpindleTracker& tracker = GetSpindleTracker();
  if (save) {
    tracker.Save();
  } else {
    // The tracker data is chosen by a key derived from the controller kind, so controllerKind must
    // be set before loading.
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
    // A variable with no saved text keeps its present value instead of being set to zero.
    if (!text.empty()) core->macroVars.SetText(n, text.c_str());
  }
}

void ctl_save_macro_vars(CtlCore* core) {
  CAppProfile& profile = GetAppProfile();
  // Erases the section before writing, because variables without a text are skipped below and
  // would otherwise come back with an old value at the next load.
  profile.WriteProfileString(kMacroSection, nullptr, nullptr);
  char key[16];
  std::string text;
  for (int n = kFirstSavedVar; n <= kLastSavedVar; ++n) {
    // GetText returning false leaves the variable out of the profile, so it stays distinct from
    // one that holds zero.
    if (!core->macroVars.GetText(n, &text)) continue;
    std::snprintf(key, sizeof key, "#%d", n);
    profile.WriteProfileString(kMacroSection, key, text.c_str());
  }
}

}  // namespace veld
