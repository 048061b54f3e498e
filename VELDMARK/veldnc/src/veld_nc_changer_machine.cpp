// A machine with a tool changer for the block stream (veld_nc_changer_machine.h).
#include "veld_nc_changer_machine.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <system_error>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlMotionNode.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/CtlTextSource.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/core/SimControl.h"
#include "VELDMARK/core/TextSource.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/handlers/DefaultHandlers.h"
#include "VELDMARK/interpreter/NcProduce.h"
#include "VELDMARK/tooling/ToolLibrary.h"
#include "VELDMARK/tooling/ToolLife.h"
#include "VELDMARK/tooling/ToolingServices.h"
#include "platform/sys/Files.h"
#include "veld_nc_blocks.h"

namespace {

using namespace veld;

// The machine's own codes for G0, M6 and G131.2 go to the tool-life monitor, which rewrites the
// line into G801.1 (the plain rapid), M801.2 (the changer's M6) or G801.3 (the measuring move)
// and runs it again.
constexpr const char* kToolLifeCodes =
    "{\nComments: \"(;\"\n"
    "{\n\t'G'\n\t(0) '\\171' 11\n\t(801.1) '\\129' 0\n\t(131.2) '\\171' 13\n\t(801.3) '\\129' 1\n"
    "\t(801.4) '\\171' 14\n}\n"
    "{\n\t'M'\n\t(6) '\\171' 12\n\t(801.2) '\\172' 9\n}\n}\n";

// The machine profile with the tool-life monitor switched on.
bool EnableToolLife(const std::filesystem::path& profile) {
  std::ifstream in(profile, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t section = text.find("[Settings]");
  if (!in || section == std::string::npos) return false;
  const std::size_t lineEnd = text.find('\n', section);
  text.insert(lineEnd == std::string::npos ? text.size() : lineEnd + 1, "EnableTormane=1\r\n");
  return static_cast<bool>(std::ofstream(profile, std::ios::binary | std::ios::trunc) << text);
}

}  // namespace

struct ChangerMachine::Parts {
  ScriptedUiPort ui;
  NcDefaultHandlersLink link;
  CtlShell shell;
  ToolingServices tooling;
  CtlCore core;
};

ChangerMachine::ChangerMachine() : parts_(std::make_unique<Parts>()) {}

ChangerMachine::~ChangerMachine() {
  if (started_) {
    ctl_release_all_nodes(&parts_->core);
    ctl_unwind_text_sources(&parts_->core);
    ctl_free(&parts_->core);
  }
  ctl_reset_services();
  SetUiPort(nullptr);
  SetToolLibrary(nullptr, "");
  CToolLife::Instance()->m_strPath.clear();
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

bool ChangerMachine::Start(const std::filesystem::path& machine, std::string* error) {
  const std::optional<std::filesystem::path> folder = vm::sys::CreateTempFolder("veld_nc_changer_");
  if (!folder) {
    *error = "no temporary folder";
    return false;
  }
  folder_ = *folder;
  std::error_code copied;
  std::filesystem::copy(machine, folder_, std::filesystem::copy_options::recursive, copied);
  if (copied) {
    *error = machine.string() + ": " + copied.message();
    return false;
  }
  const std::filesystem::path profile = vm::sys::ResolveNoCase(folder_ / "TestCtl.ini");
  if (!EnableToolLife(profile) ||
      !(std::ofstream(folder_ / "Custom.cod", std::ios::binary) << kToolLifeCodes)) {
    *error = machine.string() + ": the machine's copy could not be written";
    return false;
  }
  GetMachineSettings().SetMachineDir(folder_.string().c_str());
  const std::filesystem::path tools = vm::sys::ResolveNoCase(folder_ / "QRZTools.INI");
  auto library = std::make_shared<CToolLibrary>();
  library->Load(tools.string());
  SetToolLibrary(library, tools.string());
  CToolLife::Instance()->m_strPath = (folder_ / kToolLifeFileName).string();
  SetUiPort(&parts_->ui);
  ctl_set_interpreter_link(&parts_->link);
  ctl_set_shell(&parts_->shell);
  ctl_set_tooling(&parts_->tooling);
  ctl_install_machine_state_steps();
  ctl_install_simulation_steps();
  started_ = ctl_init(&parts_->core, kCtlTypeSimulation);
  if (!started_ || parts_->core.atc == nullptr || parts_->core.interpreter == nullptr) {
    *error = machine.string() + ": the simulation control did not start with a tool changer";
    return false;
  }
  ctl_set_homed(&parts_->core, true);
  return true;
}

int ChangerMachine::Run(CTextSource* source, long maxSteps, bool countOnly, std::FILE* out, std::FILE* err) {
  CtlCore& core = parts_->core;
  core.textSource = source;
  core.startLine = 0;
  // A block that holds the interpreter until the machine has done it (the changer's steps, the
  // tool-life monitor's checks) is done at once: the monitor's checks run, as they then let the
  // line they stand for go on; whatever else was waited for is taken as done.
  const auto reached = [&core](NcBlock* block) {
    if (block->type == kNcCallback) {
      const NcCallbackFn check = block->callback.fn;
      if (check == &tool_life_check_rapid || check == &tool_life_check_change || check == &tool_life_check_measured)
        check(&core, block, kPhaseStart);
    }
    ctl_set_status_flag(&core, kStWaitAnswer, false);
  };
  int result = nc_interp_run_reset(core.interpreter) != 0
                   ? 1
                   : ProduceBlocks(parts_->link, core.interpreter, maxSteps, countOnly, out, err, reached);
  // The blocks the program left in the interpreter's lists come back with its reset.
  nc_interp_reset(core.interpreter);
  ctl_unwind_text_sources(&core);
  core.textSource = nullptr;
  TextSource_Delete(source);
  if (nc_block_free_count() != kNcBlockPoolSize) {
    std::fprintf(err, "pool: %d of %d blocks were not given back\n", kNcBlockPoolSize - nc_block_free_count(),
                 kNcBlockPoolSize);
    result = 2;
  }
  return result;
}
