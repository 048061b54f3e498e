// veld-nc run | verify | estimate [--blocks] [--start-line N] [--home] [--through-server]
//                                 [--block-delete] [--atc-configured] [--atc-safe]
//                                 [--atc-continue] [--controller ANSWERS] MACHINE_FOLDER PROGRAM
//
// Runs a program on the control type the machine folder names ("CtlIdent.ini": the simulation
// control, or the real controller: on the card with the simulated controller, or, with
// --controller, against a controller double that answers as the file ANSWERS says and whose move
// buffer completes every started move), through the real run thread: the
// start pause is left at once, message boxes are answered with their default button and printed,
// and at the end the final status text and the machine positions are printed (for an estimate
// also its report). The machine's tool library ("QRZTools.INI") and its tool changer take part as
// in the application. With --blocks the blocks the core took are printed first, as "veld-nc
// blocks" prints them; those of a run that stopped through the line it stopped at (the core reads
// ahead of the machine: how far it had got past the stop depends on the timing, and those blocks
// never ran; veld_nc_taken_blocks.h). A run starts and ends as in the application: the tool in the spindle and
// the changer's stations come from the machine's state ("Current Tool", "Tool Stations") and go
// back into it, and the machine folder's state file is written back as the control does when it
// closes (a file that cannot be written is named on standard error; the run's result stands).
// --start-line N starts the run at line N, as the program's Run from Line does; given again, the
// program runs once more from that line in the same session (a run or verify after the other,
// the control started once: the machine, the tool in the spindle and the changer's stations as the
// run before left them), each run's output led by "--- MODE from line N". --home sets the
// reference point first, as the program's Home command does: a machine is homed at the start
// only where the real controller says it holds its reference (the state file's `Flags` keeps no
// homed bit, as in the application). On the real controller the commands sent to the controller
// during the run are printed after the blocks. --through-server takes the card's controller
// through the communication server, on its link to a first-generation card, instead of the
// controller control's fast link. --block-delete switches the operator's Block Delete on;
// --atc-configured answers Configure ATC with OK (the operator confirms the changer's stations
// as the machine's state gives them), --atc-safe tells that the changer's hardware is in its
// safe state, --atc-continue answers the changer's prompts to the operator (the reference tool
// taken out or put in) with Continue, as the operator at the machine does.
// Nobody stands at the machine: a run that waits on it ("Waiting for ...", a spindle that never
// comes to speed, for one) for 20 s is stopped with the stop keys (Ctrl+Space), and the wait is
// named.

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <string>
#include <thread>
#include <vector>

#include "VELDMARK/controller/CTVXWrapperV5.h"
#include "VELDMARK/core/CControl.h"
#include "VELDMARK/core/CTextFileServer.h"
#include "VELDMARK/core/CRunThread.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/core/SimControl.h"
#include "VELDMARK/core/TextSource.h"
#include "VELDMARK/handlers/DefaultHandlers.h"
#include "VELDMARK/handlers/NamedFiles.h"
#include "VELDMARK/handlers/SoundThread.h"
#include "VELDMARK/interpreter/NcBlockText.h"
#include "VELDMARK/interpreter/NcProduce.h"
#include "VELDMARK/interpreter/NcProduceLink.h"
#include "VELDMARK/interpreter/NcRunSteps.h"
#include "VELDMARK/tooling/AtcUi.h"
#include "VELDMARK/tooling/AtcXT.h"
#include "VELDMARK/tooling/SpindleFactory.h"
#include "VELDMARK/tooling/ToolLibrary.h"
#include "VELDMARK/realctl/TvxCtl.h"
#include "VELDMARK/tooling/ToolingServices.h"
#include "VELDMARK/vision/VisionClient.h"
#include "platform/sys/Files.h"
#include "veld_nc_real.h"
#include "veld_nc_stop.h"
#include "veld_nc_taken_blocks.h"

int VeldNcUsage();  // veld_nc.cpp

namespace {

using namespace veld;

class ToolDocument : public CtlRunDocument {
 public:
  explicit ToolDocument(std::string title) : title_(std::move(title)) {}
  std::string GetTitle() override { return title_; }
  void SetRunLock(bool) override {}
  // The column is the offset in the line; printed counted from 1, as the line is and as the
  // messages count columns.
  void ShowStopLine(int line, int column) override {
    std::printf("stopped at line %d column %d\n", line + 1, column + 1);
    stopLine_ = line;
  }
  // The line the run stopped at (counted from 0), or -1 while none has been shown.
  int StopLine() const { return stopLine_; }

 private:
  std::string title_;
  int stopLine_ = -1;
};

// The operator interface of the core: texts go to the message area, a pause through the message
// bar (which this tool leaves at once). What the operator is shown is printed as it comes:
// messages (the program's own and warnings; not the running status texts) and pauses.
// A wait on the machine ("Waiting for ...") is kept with the time it began: nobody stands at this
// machine to set what the wait needs, so the tool's operator stops a run whose wait lasts as long
// as the control's own timed waits may (with the stop keys, ToolRunHost).
class ToolShell : public CtlShell {
 public:
  static constexpr auto kWaitLimit = std::chrono::milliseconds(20000);

  void ShowStatusMessage(CtlCore* core, const char* text, int kind) override {
    if (text != nullptr && *text != '\0' && kind != 0) std::printf("operator: %s\n", text);
    {
      std::lock_guard<std::mutex> hold(waitLock_);
      const bool waiting = text != nullptr && std::strncmp(text, "Waiting for ", 12) == 0;
      if (!waiting) {
        waitText_.clear();
      } else if (waitText_ != text) {
        waitText_ = text;
        waitSince_ = std::chrono::steady_clock::now();
      }
    }
    ctl_status_message(core, text, kind);
  }
  // The text of a wait that has lasted past the limit; empty while none has.
  std::string OverlongWait() {
    std::lock_guard<std::mutex> hold(waitLock_);
    if (waitText_.empty() || std::chrono::steady_clock::now() - waitSince_ < kWaitLimit) return {};
    return waitText_;
  }
  bool EnterPause(CtlCore* core, const char* text) override {
    std::printf("pause: %s\n", text != nullptr ? text : "");
    return ctl_pause_prompt(core);
  }

 private:
  std::mutex waitLock_;
  std::string waitText_;
  std::chrono::steady_clock::time_point waitSince_;
};

// The interpreter link, keeping the blocks the core takes when asked to.
class ToolLink : public NcDefaultHandlersLink {
 public:
  int NextBlock(NcInterpreter* interp, CtlMotionNode* node) override {
    const int result = NcDefaultHandlersLink::NextBlock(interp, node);
    if (keep && result == 0 && node->block != nullptr) taken.Take(node->block);
    return result;
  }
  bool keep = false;
  nc_tool::TakenBlocks taken;
};

// The machine's tool library, as the application loads it at start; none when it has no file.
void LoadToolLibrary() {
  const std::optional<std::string> path = GetMachineSettings().FindDataFile("QRZTools.INI");
  auto library = std::make_shared<CToolLibrary>();
  if (path) library->Load(*path);
  SetToolLibrary(library, path.value_or(""));
}

// The changer's dialogs as the tool's operator answers them: Configure ATC closes with OK, the
// stations and the spindle's tool as the machine's state gives them, when the operator has
// confirmed them (--atc-configured); the changer's prompts to take the reference tool out or put
// it in are answered with Continue, once the operator's hands have done it (--atc-continue);
// otherwise as without the dialogs.
class ToolAtcUi : public AtcUi {
 public:
  ToolAtcUi(bool confirm, bool proceed) : confirm_(confirm), proceed_(proceed) {}
  bool RunConfigure(CATC& atc, AtcConfiguration& config) override {
    if (!confirm_) return AtcUi::RunConfigure(atc, config);
    std::printf("operator: Configure ATC, OK\n");
    return true;
  }
  bool RunReferenceToolAction(CtlCore* core, bool insert) override {
    if (!proceed_) return AtcUi::RunReferenceToolAction(core, insert);
    std::printf("operator: %s the Reference Tool, Continue\n", insert ? "Insert" : "Remove");
    return true;
  }
  bool RunReferenceToolContinue(CtlCore* core, bool insert) override {
    if (!proceed_) return AtcUi::RunReferenceToolContinue(core, insert);
    std::printf("operator: Reference Tool %s, Continue\n", insert ? "inserted" : "removed");
    return true;
  }

 private:
  bool confirm_;
  bool proceed_;
};

// The operator has restored the changer's hardware to its safe state (--atc-safe): platter up,
// changer in, tool fork down, drawbar clamped. The run goes ahead once the changer reports it
// (its status is read every 100 ms), as the application's next look at the changer finds it;
// false when it has not within the limit. Changers without such a state need nothing.
constexpr auto kSafeChangerLimit = std::chrono::seconds(5);
bool WaitForSafeChanger(CtlCore* core) {
  auto* xt = dynamic_cast<CAtcXT*>(core->atc);
  if (xt == nullptr) return true;
  constexpr std::uint32_t kSensors = kXtStPlatterUp | kXtStChangerIn | kXtStForkDown;
  const auto until = std::chrono::steady_clock::now() + kSafeChangerLimit;
  for (;;) {
    const std::uint32_t status = xt->m_dwStatus.load();
    if ((status & kSensors) == kSensors && (status & kXtStDrawbarUnclamped) == 0) {
      xt->m_bSafeStateRequired = 0;
      std::printf("operator: the changer is in its safe state\n");
      return true;
    }
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void CloseNamedFiles(CtlCore* core) { NamedFile_CloseAll(core); }

// The machine state written back when the control closes, watched for a write that fails.
bool (*g_configLoadSave)(CtlCore*, bool) = nullptr;
bool g_stateNotWritten = false;
bool ConfigLoadSaveWatched(CtlCore* core, bool save) {
  const bool ok = g_configLoadSave(core, save);
  if (save && !ok) g_stateNotWritten = true;
  return ok;
}

void StopSounds(CtlCore*) { ctl_stop_sounds(true); }

// The start pause of a run on the card's controller, left at once as the message bar leaves it
// when the operator resumes: the outputs as they were are applied again (which switches the
// amplifiers on), then the pause ends. A machine that cannot take them back stops the run as the
// operator's stop does. (The simulation control has no amplifiers, and the controller double no
// machine behind it whose amplifiers could report ready: their runs leave the pause untouched.)
void LeaveStartPause(CtlCore* core) {
  Bits512 outputs;
  Bits512_Copy(&outputs, &core->outputStates);
  if (ctl_driver_call63(core, &outputs) && ctl_driver_finish(core)) return;
  ctl_set_status_code_if_none(core, kCtlOperatorStop);
  ctl_set_status_flag(core, kStPaused | kStFeedholdPaused | kStFeedholdRequest, false);
}

int RunUsage() { return VeldNcUsage(); }

// Ctrl+C during a verify run or an estimate stops it as Esc does in the application: at once, at
// the line reached.
volatile std::sig_atomic_t g_interrupted = 0;
void OnInterrupt(int) { g_interrupted = 1; }

// A verify run or an estimate that goes on for longer than this says so on standard error, and
// again each time this much more has passed.
constexpr std::chrono::seconds kProgressEvery{2};

// How often the UI thread looks at a verify run or an estimate, which moves nothing.
constexpr std::chrono::milliseconds kCheckLooksEvery{20};

// On the real controller the UI thread reads the machine's status as the position display does,
// every 100 ms (the application's status poller): the controller moves the axes by itself, and
// each reading is a call to it that the log records.
constexpr std::chrono::milliseconds kRoadStatusEvery{100};

// The UI thread's readings of the machine's status while a run goes on: at every look on the
// simulation control, whose axes these readings move on; at the display's period on the real one.
class StatusReading {
 public:
  explicit StatusReading(bool atDisplayRate) : atDisplayRate_(atDisplayRate) {}
  void Read(CtlCore* core) {
    const auto now = std::chrono::steady_clock::now();
    if (atDisplayRate_ && now < next_) return;
    next_ = now + kRoadStatusEvery;
    ctl_update_status(core);
  }

 private:
  bool atDisplayRate_;
  std::chrono::steady_clock::time_point next_{};
};

// The longest the Home command may take before the tool's operator stops it.
constexpr auto kHomingLimit = std::chrono::seconds(60);

// On the card the run ends once the controller has taken its last move, and the servo loops bring
// the axes onto their end counts a little later: the positions are read, as the position display
// reads them, until they have held for kSettledFor (for kSettleLimit at most).
constexpr auto kSettledFor = std::chrono::milliseconds(100);
constexpr auto kSettleLimit = std::chrono::milliseconds(3000);
void WaitForAxesToSettle(CtlCore* core) {
  const auto begun = std::chrono::steady_clock::now();
  auto heldSince = begun;
  double last[4] = {};
  ctl_update_status(core);
  ctl_get_positions(core, last);
  while (std::chrono::steady_clock::now() - heldSince < kSettledFor &&
         std::chrono::steady_clock::now() - begun < kSettleLimit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    double now[4] = {};
    ctl_update_status(core);
    ctl_get_positions(core, now);
    if (std::memcmp(now, last, sizeof now) != 0) {
      std::memcpy(last, now, sizeof last);
      heldSince = std::chrono::steady_clock::now();
    }
  }
}

}  // namespace

int RunProgramCommand(const char* mode, int argc, char** argv) {
  const bool verify = std::strcmp(mode, "verify") == 0;
  const bool estimate = std::strcmp(mode, "estimate") == 0;
  bool printBlocks = false;
  bool home = false;
  bool throughServer = false;
  bool blockDelete = false;
  bool atcConfigured = false;
  bool atcSafe = false;
  bool atcContinue = false;
  const char* answers = nullptr;
  // One run a start line, in order, in the same session (the control started once).
  std::vector<int> startLines;
  while (argc > 0 && argv[0][0] == '-') {
    if (std::strcmp(argv[0], "--blocks") == 0) {
      printBlocks = true;
    } else if (std::strcmp(argv[0], "--home") == 0) {
      home = true;
    } else if (std::strcmp(argv[0], "--through-server") == 0) {
      throughServer = true;
    } else if (std::strcmp(argv[0], "--block-delete") == 0) {
      blockDelete = true;
    } else if (std::strcmp(argv[0], "--atc-configured") == 0) {
      atcConfigured = true;
    } else if (std::strcmp(argv[0], "--atc-safe") == 0) {
      atcSafe = true;
    } else if (std::strcmp(argv[0], "--atc-continue") == 0) {
      atcContinue = true;
    } else if (std::strcmp(argv[0], "--start-line") == 0 && argc > 1) {
      char* end = nullptr;
      const long line = std::strtol(argv[1], &end, 10);
      if (end == argv[1] || *end != '\0' || line < 1 || line > 1000000000) {
        std::fprintf(stderr, "--start-line %s: expected a line number from 1\n", argv[1]);
        return 2;
      }
      startLines.push_back(static_cast<int>(line));
      --argc;
      ++argv;
    } else if (std::strcmp(argv[0], "--controller") == 0 && argc > 1) {
      answers = argv[1];
      --argc;
      ++argv;
    } else {
      return RunUsage();
    }
    --argc;
    ++argv;
  }
  if (argc != 2) return RunUsage();
  if (estimate && startLines.size() > 1) return RunUsage();
  if (startLines.empty()) startLines.push_back(1);
  const std::filesystem::path machine = argv[0];
  if (!std::filesystem::is_directory(machine)) {
    std::fprintf(stderr, "%s: not a machine folder\n", argv[0]);
    return 2;
  }
  const int controlType = nc_tool::MachineControlType(machine);
  nc_tool::ControllerDouble controller;
  // The real controller runs against the double when answers are given, else over the road to
  // the card with the simulated controller.
  const bool road = controlType == kCtlTypeReal && answers == nullptr;
  StatusReading statusReading(road);
  if (controlType == kCtlTypeReal) {
    std::string error;
    if (road && !nc_tool::PrepareControllerRoad(machine, throughServer, error)) {
      std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
      return 2;
    }
    if (!road && !controller.Load(answers, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 2;
    }
    CTVXWrapperV5::SetServerRoute(road && throughServer);
  }
  // The program is read where it lies, a window at a time: a long one is not copied whole into
  // memory first.
  std::string openError;
  std::unique_ptr<CTextFileServer> program = CTextFileServer::Open(argv[1], &openError);
  if (program == nullptr) {
    std::fprintf(stderr, "%s: cannot open (%s)\n", argv[1], openError.c_str());
    return 2;
  }

  // The operator: every box answers its default button; the message bar leaves the start pause
  // at once and runs the end of the run.
  ScriptedUiPort ui;
  int bar = 0;
  CControl control;
  CtlCore* core = control.GetCore();
  int finalCode = -1;
  // The boxes shown before the run's end: the run's final message is the first one after them.
  std::size_t boxesBeforeEnd = 0;
  // The blocks the core takes, noted at the run's end as the machine had reached them.
  ToolLink link;
  ui.SetMainWindow(&bar);
  ui.SetWindowHandler([&](WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                          std::intptr_t) -> std::intptr_t {
    if (message == kMsgBarRunEnd) {
      finalCode = ctl_status_code(core);
      link.taken.NoteHeld(core);
      boxesBeforeEnd = ui.MessageBoxes().size();
      ctl_on_run_end(window, core);
    }
    if (road && message == kMsgBarPause && wparam == 1) LeaveStartPause(core);
    return 0;
  });
  SetUiPort(&ui);
  nc_tool::ToolRunHost runHost(&g_interrupted);
  ctl_set_run_host(&runHost);
  const bool checking = verify || estimate;
  if (checking) std::signal(SIGINT, &OnInterrupt);

  GetMachineSettings().SetMachineDir(machine.string().c_str());
  ToolShell shell;
  ToolingServices tooling;
  ToolAtcUi atcUi(atcConfigured, atcContinue);
  SetAtcUi(&atcUi);
  LoadToolLibrary();
  ctl_set_interpreter_link(&link);
  ctl_set_shell(&shell);
  ctl_set_tooling(&tooling);
  ctl_install_machine_state_steps();
  g_configLoadSave = ctl_services().steps.configLoadSave;
  g_stateNotWritten = false;
  if (g_configLoadSave != nullptr) ctl_services().steps.configLoadSave = &ConfigLoadSaveWatched;
  ctl_install_simulation_steps();
  ctl_install_vision_steps();
  ctl_install_real_steps(&CreateSpindleObject);
  controller.WriteAppSettings();
  if (controlType == kCtlTypeReal) controller.WriteMachineSettings(machine);
  tvx_ctl_set_services(road ? nullptr : &controller);
  nc_install_run_steps();
  ctl_install_run_steps();
  ctl_run_steps().closeNamedFiles = &CloseNamedFiles;
  ctl_run_steps().stopSound = &StopSounds;
  if (!ctl_init(core, controlType)) {
    // What the control told the operator says why.
    for (const MessageBoxRequest& box : ui.MessageBoxes())
      std::fprintf(stderr, "%s: %s\n", argv[0], box.text.c_str());
    std::fprintf(stderr, "%s: the %s did not start\n", argv[0],
                 controlType == kCtlTypeReal ? "real controller" : "simulation control");
    SetUiPort(nullptr);
    SetAtcUi(nullptr);
    tvx_ctl_set_services(nullptr);
    ctl_reset_services();
    ctl_set_run_host(nullptr);
    SetToolLibrary(nullptr, "");
    return 2;
  }
  // The operator's Block Delete: lines starting with '/' are skipped.
  if (blockDelete) ctl_set_status_flag(core, kStOptionalSkip, true);
  // Only what the run sends is printed, not the start-up.
  std::size_t seenCalls = controller.CallCount();
  control.Start();
  // The tool in the spindle and the changer's stations, as the machine was left.
  control.SaveToolState(false);
  CTextSource* source = TextSource_New();
  if (source == nullptr) return 2;
  TextSource_Attach(source, program.release());
  // The program's folder is the document's: sub-program files named without one are found there.
  std::error_code absoluteError;
  source->path = std::filesystem::absolute(argv[1], absoluteError).string();
  core->textSource = source;
  if (atcSafe && !WaitForSafeChanger(core)) {
    std::fprintf(stderr, "%s: the changer did not report its safe state\n", argv[0]);
  }

  // The Home command: the reference-point run, over before the program starts.
  if (home) {
    bool homeStarted = false;
    ui.Post([&] {
      ctl_ref_point(core, true, false);
      homeStarted = true;
    });
    // Nobody watches the machine: a homing run that goes on past the limit (an axis that never
    // finds its switch) is stopped as the Stop key stops it.
    const auto homingBegun = std::chrono::steady_clock::now();
    bool homingStopped = false;
    while (!homeStarted || ctl_run_in_progress()) {
      if (ui.RunPending() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (ctl_status(core) & kStRunning) statusReading.Read(core);
      if (!homingStopped && std::chrono::steady_clock::now() - homingBegun >= kHomingLimit) {
        std::printf("operator: stop, the Home command did not end\n");
        ctl_set_status_code(core, kCtlOperatorStop);
        ctl_stop(core);
        homingStopped = true;
      }
    }
    ui.RunPending();
    finalCode = -1;
    // The run goes ahead, as the operator may start it: one that needs the reference refuses.
    if ((ctl_status(core) & kStHomed) == 0) std::fprintf(stderr, "%s: the machine could not be homed\n", argv[0]);
    seenCalls = controller.CallCount();
  }
  // The blocks of the program, not those of the Home command.
  link.keep = printBlocks;

  // Each start line is one more run of the program in this session, as the operator starts it
  // again: the machine, the tool in the spindle and the changer stay as the run before left them.
  // With more than one, each run's output begins with a line naming its start line.
  bool everyRunNormal = true;
  std::size_t boxesShown = 0;
  for (const int startLine : startLines) {
    if (startLines.size() > 1) std::printf("--- %s from line %d\n", mode, startLine);
    std::fflush(stdout);
    link.taken = nc_tool::TakenBlocks{};
    finalCode = -1;
    ToolDocument document(std::filesystem::path(argv[1]).filename().string());
    bool started = false;
    ui.Post([&] {
      if (estimate) {
        ctl_estimate_runtime(core, &document);
      } else {
        if (verify) core->statusWord.fetch_or(kStVerify);
        core->startLine = startLine - 1;
        ctl_run_document(core, &document);
      }
      started = true;
    });
    // This thread is the UI thread: it runs what the run thread hands over until the run is
    // over. It also polls the machine's status, as the application's position display does,
    // which is what moves the simulated axes on. A verify run or an estimate moves nothing: the
    // thread waits for what is handed over, and looks at the run less often, leaving the
    // processor to the run.
    const auto begun = std::chrono::steady_clock::now();
    auto nextProgress = begun + kProgressEvery;
    bool stoppedWait = false;
    while (!started || ctl_run_in_progress()) {
      if (checking && started) {
        ui.RunPending(kCheckLooksEvery);
      } else if (ui.RunPending() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (ctl_status(core) & kStRunning) statusReading.Read(core);
      if (!stoppedWait) {
        const std::string wait = shell.OverlongWait();
        if (!wait.empty()) {
          std::printf("operator: stop, \"%s\" did not end\n", wait.c_str());
          runHost.StopRun();
          stoppedWait = true;
        }
      }
      const auto now = std::chrono::steady_clock::now();
      if (checking && now >= nextProgress) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - begun).count();
        const int line = ctl_check_progress_line();
        const char* doing = estimate ? "estimating" : "verifying";
        if (line > 0) {
          std::fprintf(stderr, "veld-nc: %s at line %d after %lld s (Ctrl+C stops)\n", doing, line,
                       static_cast<long long>(seconds));
        } else {
          std::fprintf(stderr, "veld-nc: %s, reading the program, after %lld s (Ctrl+C stops)\n",
                       doing, static_cast<long long>(seconds));
        }
        nextProgress = now + kProgressEvery;
      }
    }
    ui.RunPending();
    if (road && !checking) WaitForAxesToSettle(core);

    std::fputs(link.taken.Text(document.StopLine()).c_str(), stdout);
    for (const std::string& command : controller.CommandsSince(seenCalls)) std::printf("controller: %s\n", command.c_str());
    seenCalls = controller.CallCount();
    const std::vector<MessageBoxRequest> boxes = ui.MessageBoxes();
    for (std::size_t i = boxesShown; i < boxes.size(); ++i) std::printf("message: %s\n", boxes[i].text.c_str());
    boxesShown = boxes.size();
    if (finalCode >= 0) {
      char text[256];
      // An error record's message is the first box after the run ended; the controller's own
      // error (its code 11 has no text of its own) is the run's last box.
      std::string status = ctl_status_text(finalCode == 0 ? kCtlUnknownError : finalCode, text);
      if (finalCode == kCtlErrorRecord && boxes.size() > boxesBeforeEnd) status = boxes[boxesBeforeEnd].text;
      if (finalCode == kCtlControllerError && !boxes.empty()) status = boxes.back().text;
      std::printf("status: %d %s\n", finalCode, status.c_str());
    } else {
      std::printf("status: not started\n");
    }
    if (finalCode != kCtlNormalStop) everyRunNormal = false;
    // Machine positions, and the program's positions (after the work offset in force).
    double positions[4] = {};
    ctl_get_positions(core, positions);
    for (const bool machineCoords : {true, false}) {
      std::printf(machineCoords ? "machine:" : "program:");
      for (int a = 0; a < core->axisCount && a < 4; ++a) {
        const double value = machineCoords ? positions[a] : positions[a] - core->totalOffset[a];
        std::printf(" %c=%.4f", core->axisLetters[a] != 0 ? core->axisLetters[a] : 'X' + a,
                    value + 0.0);
      }
      std::printf("\n");
    }
  }
  if (checking) std::signal(SIGINT, SIG_DFL);
  if (estimate) {
    const std::string report = ctl_last_estimate_report();
    std::printf("report:\n%s\n", report.c_str());
  }

  GetRunThread().Shutdown();
  // Every block of the pool comes back once the interpreter's lists are emptied: one that does
  // not was lost by the run.
  if (core->interpreter != nullptr) nc_interp_reset(core->interpreter);
  const int lost = kNcBlockPoolSize - nc_block_free_count();
  if (lost != 0) std::printf("pool: %d of %d blocks were not given back\n", lost, kNcBlockPoolSize);
  // The tool state goes into the machine's state file, which the control writes back as it closes.
  control.SaveToolState(true);
  const std::string stateFile = vm::sys::ResolveNoCase(GetMachineSettings().GetMachineProfilePath()).string();
  ctl_free(core);
  if (g_stateNotWritten) std::fprintf(stderr, "%s: the machine state could not be written\n", stateFile.c_str());
  core->textSource = nullptr;
  TextSource_Delete(source);
  ui.StopUiLoop();
  SetUiPort(nullptr);
  SetAtcUi(nullptr);
  tvx_ctl_set_services(nullptr);
  ctl_reset_services();
  ctl_set_run_host(nullptr);
  SetToolLibrary(nullptr, "");
  return everyRunNormal && lost == 0 ? 0 : 1;
}
