// Start-up and shut-down of the core.
#include <sstream>
#include <new>
#include <string>

#include "CtlInternal.h"
#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/CtlTextSource.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/PosPublisher.h"
#include "VELDMARK/core/ProgramArgs.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/UiPort.h"
#include "platform/sys/Files.h"

namespace veld {

namespace ctl_detail {
void CreateNameMaps(CtlCore* core);
void SetNameMapDefault(CtlCore* core, int map, const char* text);
}  // namespace ctl_detail

namespace {

constexpr int kFlowCtlDefault = 20;
// Smaller settings are raised to this: MaxSubs set to 2 becomes 5.
constexpr int kFlowCtlMinimum = 5;
constexpr int kCustomCodFileNotFound = 1025;
constexpr int kValidAlwaysOutput = 208;

// Releases what a previous start left in the core (a Retry after a failed start, or a second
// start), so that clearing the record loses nothing that is still allocated.
void ReleasePreviousStart(CtlCore* core) {
  CtlServices& services = ctl_services();
  // The nodes go back to their pool before the pool is destroyed. The test is needed because a
  // start that failed early has not created the pool yet.
  if (ctl_node_pool_exists()) {
    ctl_release_all_nodes(core);
    ctl_node_pool_destroy(core);
  }
  if (core->visionClient != nullptr && services.steps.freeVisionClient != nullptr) {
    services.steps.freeVisionClient(core);
  }
  if (core->spareTextSource != nullptr && services.steps.freeSpareTextSource != nullptr) {
    services.steps.freeSpareTextSource(core);
  }
  // The controller layer frees what it keeps in the core when its controller is closed.
  if (auto close = ctl_detail::Slot<kSlotClose>(core)) close(core);
  core->driver = nullptr;
  ctl_unwind_text_sources(core);
  if (core->errorRecord != nullptr) {
    services.interpreter->FreeErrorRecords(core->errorRecord);
    core->errorRecord = nullptr;
  }
  if (core->interpreter != nullptr) services.interpreter->Destroy(core);
  if (core->atc != nullptr) {
    services.tooling->DeleteChanger(core->atc);
    core->atc = nullptr;
  }
}

// Step 1: keep the axis count, clear the whole record, make it the global core.
void ClearRecord(CtlCore* core) {
  ReleasePreviousStart(core);
  // Saved in a local because rebuilding the record resets it.
  const uint8_t axisCount = core->axisCount;
  // The core is destroyed and built again in the same memory, so pointers to it keep their value
  // while its fields start afresh. It must therefore be a fully constructed object on entry. The
  // destructor also closes named files and withdraws the global pointer, which is why
  // SetGlobalCore follows.
  core->~CtlCore();
  new (core) CtlCore();
  core->axisCount = axisCount;
  core->textSourceStack = std::make_unique<std::vector<CTextSource*>>();
  ctl_detail::SetGlobalCore(core);
}

bool InstallDriver(CtlCore* core, int type) {
  const CtlInitSteps& steps = ctl_services().steps;
  bool (*install)(CtlCore*) = type == kCtlTypeSimulation ? steps.installSimulation
                                                         : steps.installReal;
  if (install == nullptr || !install(core)) return false;
  int missing = 0;
  // Checked right after the install, because the required entries are later called without a test
  // for null.
  if (!ctl_driver_table_complete(core->driver, &missing)) {
    LogPrintf(LOG_ERROR, "Controller driver table lacks the required entry %d", missing);
    return false;
  }
  return true;
}

// A finishing step that is not provided counts as success. The spindle reader is installed for the
// real controller alone, and after that has started.
bool FinishDriver(CtlCore* core, int type) {
  const CtlInitSteps& steps = ctl_services().steps;
  if (type == kCtlTypeSimulation) {
    return steps.finishSimulation == nullptr || steps.finishSimulation(core);
  }
  if (steps.finishReal != nullptr && !steps.finishReal(core)) return false;
  if (steps.installSpindleReader != nullptr) steps.installSpindleReader(core);
  return true;
}

bool CommandLineHas(const char* name) {
  int count = 0;
  char* const* args = GetProgramArgs(&count);
  return FindSwitch(count, args, name, nullptr, 0);
}

void ReadInterpreterSettings(CtlCore* core) {
  CAppProfile& profile = GetAppProfile();
  core->maxSubs = profile.GetProfileInt("FlowCtl", "MaxSubs", kFlowCtlDefault);
  core->maxSubDepth = profile.GetProfileInt("FlowCtl", "MaxSubDepth", kFlowCtlDefault);
  if (core->maxSubs < kFlowCtlMinimum) core->maxSubs = kFlowCtlMinimum;
  if (core->maxSubDepth < kFlowCtlMinimum) core->maxSubDepth = kFlowCtlMinimum;
  core->softLimitTol = GetMachineSettings().GetMachineReal("SoftLimitTol", 0.001);
}

void RebuildAxisLetters(CtlCore* core) {
  const int count = core->axes ? (core->axisCount < 4 ? core->axisCount : 4) : 0;
  // Five characters are cleared and at most four are filled, so the letters end with a zero: three
  // axes leave two zeros behind them.
  for (int i = 0; i < 5; ++i) core->axisLetters[i] = 0;
  for (int i = 0; i < count; ++i) core->axisLetters[i] = static_cast<char>(core->axes[i].letter);
}

// Asks the driver's factory first and falls back to a plain changer, so that later code normally
// finds one in the core.
void CreateToolChanger(CtlCore* core) {
  CtlTooling& tooling = *ctl_services().tooling;
  bool made = false;
  // Kept apart from made: a factory that was asked but made nothing has still dealt with the
  // tool-change code, so it must not be registered again here.
  bool factoryAsked = false;
  if (core->capabilities.load() & kCapAtc) {
    if (auto create = ctl_detail::Slot<kSlotCreateAtc>(core)) {
      factoryAsked = true;
      made = create(core) != 0;
    }
  }
  // A factory registers the tool-change code itself, for what it made or for no changer; on a
  // machine whose factory was not asked, M6 keeps the interpreter's own handling.
  if (!factoryAsked) {
    if (CtlCustomCodeHandler handler = tooling.ToolChangeHandler(nullptr)) {
      ctl_add_custom_code(core, 1, 9, handler);
    }
  }
  if (!made || core->atc == nullptr) core->atc = tooling.CreatePlainChanger();
  // A changer that cannot be attached is logged and kept, and the start goes on.
  if (core->atc != nullptr && !tooling.Attach(core->atc, core)) {
    LogPrintf(LOG_WARNING, "The tool changer could not be initialised");
  }
}

// Copies a text file line by line into the log.
void DumpFileToLog(const std::string& path) {
  const auto text = vm::sys::ReadFileContent(path);
  // A file that cannot be read is passed over without a message.
  if (!text) return;
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The line goes in as an argument, not as the format, so percent signs in the file are printed
    // as they are.
    LogPrintf(LOG_DEBUG, "%s", line.c_str());
  }
}

void DumpSettings(CtlCore* core) {
  CMachineSettings& settings = GetMachineSettings();
  // Both dumps are on unless their setting is 0.
  if (settings.GetMachineInt("DumpINI", 1) != 0) DumpFileToLog(settings.GetMachineProfilePath());
  CtlTooling& tooling = *ctl_services().tooling;
  if (core->atc != nullptr && tooling.IsOperational(core->atc) &&
      settings.GetMachineInt("DumpATC", 1) != 0) {
    const std::string file = tooling.GetConfigFileName(core->atc);
    if (!file.empty()) DumpFileToLog(file);
  }
}

void LoadCustomCodes(CtlCore* core) {
  CtlInterpreterLink& link = *ctl_services().interpreter;
  // Codes that the interpreter already has are not loaded a second time.
  if (core->interpreter == nullptr || link.HasCustomCodes(core->interpreter)) return;
  const int result = link.LoadCustomCodes(core->interpreter, "Custom.cod");
  // A missing file is normal and stays silent. Other failures are shown to the operator, but they
  // do not stop the start.
  if (result != 0 && result != kCustomCodFileNotFound) {
    MessageBoxRequest request;
    request.text = "Error loading Custom.cod file.";
    request.icon = MbIcon::Error;
    GetUiPort().MessageBox(request);
  }
}

}  // namespace

// Builds the core in numbered steps that rely on earlier ones. A failure returns false and leaves
// what was built so far in place; the next ctl_init releases it through ClearRecord. An
// unsupported control type is refused before the record is touched.
bool ctl_init(CtlCore* core, int controlType) {
  if (core == nullptr) return false;
  // Only the simulation control and the real controller exist; nothing is touched for others.
  if (controlType != kCtlTypeSimulation && controlType != kCtlTypeReal) {
    LogPrintf(LOG_ERROR, "Control type %d is not supported", controlType);
    return false;
  }
  ctl_detail::RegisterCtlStrings();
  CtlServices& services = ctl_services();

  ClearRecord(core);                                             // 1
  if (!InstallDriver(core, controlType)) {                       // 2
    LogPrintf(LOG_ERROR, "The controller of control type %d could not be installed", controlType);
    return false;
  }
  // The maps must exist before step 7 gives them their default texts.
  ctl_detail::CreateNameMaps(core);                              // 3
  core->resetAfterRunOutputs.clear();
  core->jogOverride = 1.0;
  if (services.steps.loadConfiguration != nullptr &&             // 4
      !services.steps.loadConfiguration(core)) {
    LogPrintf(LOG_ERROR, "The machine configuration could not be loaded");
    return false;
  }
  if (CommandLineHas("DS")) core->statusWord.fetch_or(kStSpindleDisabled);  // 5
  if (!FinishDriver(core, controlType)) {                        // 6
    LogPrintf(LOG_ERROR, "The controller of control type %d could not be started", controlType);
    return false;
  }
  ctl_detail::SetNameMapDefault(core, kMapOutputNames, LoadResString(8802));  // 7
  ctl_detail::SetNameMapDefault(core, kMapInputNames, LoadResString(8803));
  ctl_detail::SetNameMapDefault(core, kMapInputOn, LoadResString(8804));
  ctl_detail::SetNameMapDefault(core, kMapOutputOn, LoadResString(8804));
  ctl_detail::SetNameMapDefault(core, kMapInputOff, LoadResString(8805));
  ctl_detail::SetNameMapDefault(core, kMapOutputOff, LoadResString(8805));
  ReadInterpreterSettings(core);                                 // 8
  // Comes after the settings of step 8, so that the subprogram limits are already in the core when
  // the interpreter is created.
  if (!services.interpreter->Create(core)) {                     // 9
    LogPrintf(LOG_ERROR, "The NC interpreter could not be created");
    return false;
  }
  core->activeOffset = -1;
  RebuildAxisLetters(core);
  core->statusWord.fetch_and(~(kStSingleStep | kStOptionalSkip | kStOptionalStop));  // 10
  // A scale of 1 leaves coordinates unchanged.
  for (double& s : core->scale) s = 1.0;
  if (!ctl_node_pool_create(core)) {
    LogPrintf(LOG_ERROR, "The motion nodes could not be created");
    return false;
  }
  core->feedOverride = 1.0;
  CreateToolChanger(core);                                       // 11
  core->spindleAtSpeedTime.store(0);                             // 12
  core->publisher = std::make_unique<PosPublisher>();
  if (services.steps.createSpareTextSource != nullptr) services.steps.createSpareTextSource(core);
  core->refreshWanted.store(1);
  // The driver hears of this just if the flag was not set already.
  ctl_enable_feed_override(core, true);
  // Passing the stored speed back through the setter brings it within the limits and sends it to
  // the driver.
  ctl_set_spindle_speed(core, core->spindleSpeed);
  services.shell->LoadExtensionDlls();
  if (services.steps.createVisionClient != nullptr) services.steps.createVisionClient(core);
  // Without this ctl_output_allowed would turn the jog output down before any driver hook is
  // asked, whatever the configuration lists as valid.
  Bits512_Set(&core->validOutputs, kValidAlwaysOutput, true);
  // Follows the creation of the tool changer, whose configuration file is part of the dump.
  DumpSettings(core);                                            // 13
  LoadCustomCodes(core);                                         // 14
  if (services.steps.loadMacroVariables != nullptr) services.steps.loadMacroVariables(core);  // 15
  services.tooling->InstallAddOns(core);
  if (services.steps.configLoadSave != nullptr) {                // 16
    // The flag is false here and true in ctl_free. The result of this last step decides whether
    // the whole start counts as successful.
    return services.steps.configLoadSave(core, false);
  }
  return true;
}

// Takes the core down roughly in reverse order and returns what the driver's close answered, or 0
// if there is no such entry. The core object itself is not deleted.
int ctl_free(CtlCore* core) {
  if (core == nullptr) return 0;
  CtlServices& services = ctl_services();
  // The machine is stopped first, while the driver and everything it may use are still in place.
  ctl_stop(core);
  if (core->visionClient != nullptr && services.steps.freeVisionClient != nullptr) {
    services.steps.freeVisionClient(core);
  }
  services.shell->UnloadExtensionDlls();
  // The variables and the configuration are saved before the controller is closed and the
  // interpreter destroyed.
  if (services.steps.saveMacroVariables != nullptr) services.steps.saveMacroVariables(core);
  if (services.steps.configLoadSave != nullptr) services.steps.configLoadSave(core, true);
  // From here on ctl_publish_positions finds no publisher and returns at once.
  core->publisher.reset();
  if (core->spareTextSource != nullptr && services.steps.freeSpareTextSource != nullptr) {
    services.steps.freeSpareTextSource(core);
  }
  ctl_release_all_nodes(core);
  ctl_node_pool_destroy(core);
  int result = 0;
  if (auto close = ctl_detail::Slot<kSlotClose>(core)) result = close(core);
  core->driver = nullptr;  // closed: no longer in force
  for (auto& map : core->nameMaps) map.reset();
  core->resetAfterRunOutputs.clear();
  // The open sources are unwound before the stack that holds them is released.
  ctl_unwind_text_sources(core);
  core->textSourceStack.reset();
  if (core->errorRecord != nullptr) {
    services.interpreter->FreeErrorRecords(core->errorRecord);
    core->errorRecord = nullptr;
  }
  if (core->interpreter != nullptr) services.interpreter->Destroy(core);
  // The pool goes last: a run stopped with blocks still on the interpreter's lists gives them
  // back when the interpreter is destroyed.
  nc_block_pool_destroy();
  core->customCodes.clear();
  if (core->atc != nullptr) {
    services.tooling->DeleteChanger(core->atc);
    core->atc = nullptr;
  }
  return result;
}

}  // namespace veld
