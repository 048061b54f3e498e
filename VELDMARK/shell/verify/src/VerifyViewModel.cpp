#include "VELDMARK/shell/verify/VerifyViewModel.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlDriverTable.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/ProfileHelpers.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/shell/verify/SolidPlayer.h"
#include "VELDMARK/shell/verify/VerifyRecord.h"
#include "VELDMARK/tooling/ToolLibrary.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Files.h"

namespace veld {

std::atomic<VerifyViewModel*> g_pVerifyView{nullptr};

namespace {

using Lock = std::lock_guard<vm::sys::CriticalSection>;

constexpr int kHookedTypes[] = {kNcFeedMove,       kNcRapidMove,   kNcToolLength1, kNcToolLength2,
                                kNcToolLengthCancel, kNcToolNumber, kNcArcCw,       kNcArcCcw};
constexpr ResString kStrings[] = {
    {kStrVerifyResetError, "Error resetting the state of the verify player"},
    {kStrVerifyTitle, "Verify"},
    {kStrVerifyInitError, "Error initializing verify player"},
};

void ShowText(int id) {
  RegisterResStrings(kStrings);
  MessageBoxRequest box;
  box.text = FindResString(id);
  box.icon = MbIcon::Warning;
  GetUiPort().MessageBox(box);
}

// The recorder's tool values of a library tool: diameter, length, shape, corner radius, angle.
struct ToolShape {
  int type = kToolUndefined;
  double diameter = 0;
  double length = 0;
  int shape = 0;
  double radius = 0;
  double angle = 90;
};

ToolShape ShapeOfTool(int number, bool typeZeroDefaults) {
  ToolShape out;
  const std::shared_ptr<CToolLibrary> library = GetToolLibrary();
  if (library != nullptr && number >= 0 && number < library->m_nToolCount) {
    const CTool& tool = library->GetTool(number);
    out.type = tool.m_nType;
    out.diameter = tool.m_dDiam;
    out.length = library->m_dShaftHeight + tool.m_dHeight;
    switch (tool.m_nType) {
      case kToolBallMill:
        out.shape = 1;
        break;
      case kToolBullMill:
        out.shape = 2;
        out.radius = tool.m_dExtra1;
        break;
      case kToolDrill:
        out.shape = 3;
        out.angle = 30;
        break;
      default:
        break;
    }
  }
  if (typeZeroDefaults && out.type == kToolUndefined) {
    out.diameter = 0.125;
    out.length = 0.5;
  }
  return out;
}

void SignalPlay() {
  if (HoldPlayback.load() == 0) VerifyPlayEvent().Set();
}

// The hooks' view of the run: the model, the core, the node and whether a verify run.
struct HookCall {
  VerifyViewModel* view;
  CtlCore* core;
  CtlMotionNode* node;
  bool verify;
};

HookCall CallOf(void* owner, void* item, int phase) {
  HookCall call{g_pVerifyView.load(), static_cast<CtlCore*>(owner), nullptr, false};
  if (phase != kPhaseInterpret && phase != kPhaseFreed) call.node = static_cast<CtlMotionNode*>(item);
  if (call.core != nullptr) call.verify = (ctl_status(call.core) & kStVerify) != 0;
  return call;
}

// Runs the block: a verify run through the type's built-in handler, a live run through the
// handler the hook replaced.
int Execute(const HookCall& call, void* owner, void* item, int phase, int type) {
  if (call.verify || call.view == nullptr) return ctl_call_type_handler(owner, item, phase);
  if (type < 0 || type >= kNcBlockTypeCount) return 1;
  CtlTypeHandler previous = call.view->m_prevHandlers[type];
  return previous != nullptr ? previous(owner, item, phase) : 1;
}

int BlockType(void* item, int phase) {
  if (item == nullptr) return -1;
  if (phase == kPhaseInterpret || phase == kPhaseFreed) return static_cast<NcBlock*>(item)->type;
  const NcBlock* b = static_cast<CtlMotionNode*>(item)->block;
  return b != nullptr ? b->type : -1;
}

int MotionHook(void* owner, void* item, int phase, bool arc) {
  const HookCall call = CallOf(owner, item, phase);
  const int result = Execute(call, owner, item, phase, BlockType(item, phase));
  if (call.view == nullptr || call.core == nullptr) return result;
  if (!call.verify && phase == kPhasePoll) {
    // A poll answers whether the move is done: 0 is no failure here.
    call.view->DrawLiveMove(call.core, VerifyViewModel::LiveDraw::Paced);
    return result;
  }
  if (result == 0) return result;
  if (!call.verify && phase == kPhaseEnd) return call.view->DrawLiveMove(call.core, VerifyViewModel::LiveDraw::Whole);
  if (phase == kPhaseStart && call.node != nullptr) {
    if (call.view->RecordMoveBlock(call.core, call.node, arc) == 0) return 0;
  } else if (phase == kPhaseEnd && call.verify && call.node != nullptr && call.node->block != nullptr) {
    // The position displays follow the verify.
    const NcAxisPos* target = nc_block_get_target(call.node->block);
    if (target != nullptr && call.core->axes != nullptr) {
      Lock hold(call.core->pollLock);
      for (int a = 0; a < call.core->axisCount && a < 4; ++a) {
        if (!(target->mask & (1u << a))) continue;
        call.core->axes[a].pos = target->coords[a];
        call.core->axes[a].positionChanged.store(1);
      }
    }
    call.view->WaitPlaybackIdle();
    if (!arc) call.view->VerifyPace();
  }
  return result;
}

}  // namespace

int VerifyMoveHook(void* owner, void* item, int phase) { return MotionHook(owner, item, phase, false); }
int VerifyArcHook(void* owner, void* item, int phase) { return MotionHook(owner, item, phase, true); }

int VerifyToolHook(void* owner, void* item, int phase) {
  const HookCall call = CallOf(owner, item, phase);
  const int type = BlockType(item, phase);
  if (type != kNcToolLength1 && type != kNcToolLength2 && type != kNcToolLengthCancel &&
      type != kNcToolNumber) {
    return 0;
  }
  const int result = Execute(call, owner, item, phase, type);
  if (result == 0 || call.view == nullptr || call.core == nullptr) return result;
  if (phase == kPhaseStart) return call.view->RecordCurrentTool(call.core, call.core->currentTool);
  if (phase == kPhaseEnd && call.verify) call.view->WaitPlaybackIdle();
  return result;
}

int VerifyProbeHook(void* owner, void* item, int phase) {
  const HookCall call = CallOf(owner, item, phase);
  const int result = Execute(call, owner, item, phase, kNcDigitiseMove);
  if (result == 0 || call.view == nullptr || call.core == nullptr || phase != kPhaseEnd) return result;
  return call.view->RecordProbe(call.core);
}

std::filesystem::path VerifyRecordingFolder() {
  // Made once; the folder and what is in it go when the process ends.
  struct Folder {
    std::filesystem::path path;
    Folder() {
      if (auto made = vm::sys::CreateTempFolder("veld-verify-")) path = *made;
    }
    ~Folder() {
      std::error_code ignored;
      if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
  };
  static Folder folder;
  return folder.path;
}

// ---- The model ---------------------------------------------------------------------------------

VerifyViewModel::VerifyViewModel(CtlCore* core, VerifyViewWindow& window,
                                 std::filesystem::path recordingPath)
    : m_pCore(core), window_(window), recordingPath_(std::move(recordingPath)) {
  RegisterResStrings(kStrings);
  LoadSettings();
  g_pVerifyView.store(this);
}

VerifyViewModel::~VerifyViewModel() {
  Destroy();
  {
    Lock hold(m_cs);
    if (m_pRecorder != nullptr) m_pRecorder->SetPlayer(nullptr);
    m_pPlayer.reset();
    m_pRecorder.reset();
  }
  SaveSettings();
  VerifyViewModel* self = this;
  g_pVerifyView.compare_exchange_strong(self, nullptr);
}

void VerifyViewModel::LoadSettings() {
  m_Settings.Load("Verify");
  m_SetupCLine.Load(VerifySetupCLine::kSection);
  m_SetupSolid.Load(VerifySetupSolid::kSection);
}

void VerifyViewModel::SaveSettings() {
  m_Settings.Save("Verify");
  m_SetupCLine.Save(VerifySetupCLine::kSection);
  m_SetupSolid.Save(VerifySetupSolid::kSection);
}

bool VerifyViewModel::Create(
    const std::function<void(std::shared_ptr<vm::sys::Event>)>& registerThread) {
  m_pRecorder = std::make_unique<CFileRecorderTS>(recordingPath_, 1);
  m_pRecorder->SetView(&window_);
  g_pVerifyRecorder.store(m_pRecorder.get());
  if (SetPlayerType(m_Settings.PlayerType) == 0) {
    ShowText(kStrVerifyInitError);
    return false;
  }
  exit_ = vm::sys::OpenNamedEvent(kAppExitEventName, true, false);
  if (!thread_.Start("VerifyPlayback", [this] { PlaybackLoop(); })) return false;
  if (registerThread) registerThread(ended_);
  return true;
}

int VerifyViewModel::SetPlayerType(int type) {
  if (type == m_Settings.PlayerType && m_pPlayer != nullptr) return 1;
  HoldPlayback.store(1);
  VerifyPlayEvent().Reset();
  Lock hold(m_cs);
  std::unique_ptr<CVerifyPlayer> player;
  if (type == kPlayerSolid)
    player = std::make_unique<CSolidPlayer>();
  else
    player = std::make_unique<CCenterLinePlayer>();
  if (m_pRecorder != nullptr) m_pRecorder->SetPlayer(player.get());
  m_pPlayer = std::move(player);
  m_Settings.PlayerType = type;
  Restart();
  return 1;
}

void VerifyViewModel::Restart() {
  HoldPlayback.store(1);
  VerifyPlayEvent().Reset();
  window_.PostRestart();
}

void VerifyViewModel::ApplyToolTo(CVerifyPlayer& player, int tool) {
  const ToolShape shape = ShapeOfTool(tool, false);
  player.SetTool(tool, tool, shape.shape, shape.diameter, shape.length, shape.radius, shape.angle);
}

void VerifyViewModel::OnRestartPlayback() {
  if (m_pRecorder == nullptr || m_pRecorder->Player() == nullptr) return;
  int reset = 0;
  {
    Lock hold(m_cs);
    CVerifyPlayer& player = *m_pRecorder->Player();
    m_nPlayPos = m_pRecorder->StartPosition();
    m_ptPlay[0] = m_Settings.InitToolPos.x;
    m_ptPlay[1] = m_Settings.InitToolPos.y;
    m_ptPlay[2] = m_Settings.InitToolPos.z;
    player.SetSettings(m_Settings);
    if (auto* cline = dynamic_cast<CCenterLinePlayer*>(&player)) cline->m_Setup = m_SetupCLine;
    if (auto* solid = dynamic_cast<CSolidPlayer*>(&player)) solid->m_Setup = m_SetupSolid;
    ApplyToolTo(player, 0);
    HoldPlayback.store(0);
    reset = m_pRecorder->ResetPlayer();
    progress_.store(0);
    if (reset != 0) VerifyPlayEvent().Set();
  }
  if (reset == 0) ShowText(kStrVerifyResetError);
}

void VerifyViewModel::StopPlayback() {
  HoldPlayback.store(0);
  VerifyPlayEvent().Reset();
}

bool VerifyViewModel::PlaybackStep() {
  Lock hold(m_cs);
  if (m_pRecorder == nullptr || m_pPlayer == nullptr || !m_pPlayer->Ready()) {
    // Nothing can be drawn until the player has begun; a restart wakes playback again.
    StopPlayback();
    return false;
  }
  const unsigned before = m_nPlayPos;
  if (m_pRecorder->PlayNext(&m_nPlayPos, m_ptPlay) == 0) {
    StopPlayback();
    return false;
  }
  if (m_nPlayPos == 0) {
    m_nPlayPos = before;
    StopPlayback();
    // A record written while playback was stopping would otherwise wait for the next one.
    if (m_nPlayPos < m_pRecorder->Size()) VerifyPlayEvent().Set();
    progress_.store(-1);
    window_.ProgressChanged();
    return false;
  }
  const unsigned size = std::max(1u, m_pRecorder->Size());
  const int width = window_.ClientRect().Width();
  progress_.store(static_cast<int>(static_cast<double>(m_nPlayPos) / size * (width - 2) + 1));
  window_.ProgressChanged();
  return true;
}

void VerifyViewModel::PlaybackLoop() {
  vm::sys::SetCurrentThreadName("VerifyPlayback");
  unsigned steps = 0;
  for (;;) {
    // During a live run the move in progress is drawn on here too, while the run thread does
    // not poll it (a hold).
    const bool live = liveDrawing_.load();
    const int which = vm::sys::WaitAny({exit_.get(), &stop_, &VerifyPlayEvent()},
                                       live ? kLiveDrawMs : vm::sys::kInfinite);
    if (which == vm::sys::kWaitTimeout) {
      if (CtlCore* core = m_pCore; live && core != nullptr) DrawLiveMove(core, LiveDraw::Paced);
      continue;
    }
    if (which != 2) break;
    const bool raise = raisePriority_.load();
    if (raise != priorityRaised_) {
      vm::sys::SetCurrentThreadPriority(raise ? vm::sys::Priority::AboveNormal : vm::sys::Priority::Normal);
      priorityRaised_ = raise;
    }
    PlaybackStep();
    const unsigned pause = m_nPlayPause.load();
    if (++steps % 33 == 0 && pause > 0) vm::sys::SleepMs(pause);
  }
  ended_->Set();
}

bool VerifyViewModel::PlaybackRunning() const { return thread_.Started() && !ended_->IsSet(); }

void VerifyViewModel::StopRedraw() {
  Lock hold(m_cs);
  StopPlayback();
  if (m_pRecorder != nullptr) m_nPlayPos = m_pRecorder->Size();
  if (m_pCore != nullptr && (ctl_status(m_pCore) & kStRunning)) VerifyPlayEvent().Set();
}

void VerifyViewModel::ResetSession() {
  HoldPlayback.store(1);
  VerifyPlayEvent().Reset();
  if (!window_.IsWindowVisible()) {
    m_bResetPending = 1;
    return;
  }
  m_bResetPending = 0;
  if (m_pRecorder != nullptr) m_pRecorder->Reset();
  Lock hold(m_cs);
  Restart();
}

void VerifyViewModel::OnShowWindow(bool shown) {
  if (shown && m_bResetPending != 0) ResetSession();
}

void VerifyViewModel::Tilt(double tilt, double rotate) {
  bool changed = false;
  {
    Lock hold(m_cs);
    const double phi = std::clamp(m_Settings.ViewPhi - tilt, 0.0, 180.0);
    changed = phi != m_Settings.ViewPhi;
    m_Settings.ViewPhi = phi;
    if (rotate != 0) {
      m_Settings.ViewTheta = std::fmod(m_Settings.ViewTheta - rotate + 360, 360);
      changed = true;
    }
  }
  if (!changed) return;
  SaveSettings();
  Restart();
}

void VerifyViewModel::Zoom(double factor) {
  {
    Lock hold(m_cs);
    m_Settings.ViewScale *= factor;
    m_Settings.ViewScaleRelative *= factor;
  }
  SaveSettings();
  Restart();
}

void VerifyViewModel::OnSize(int width, int height) {
  if (m_pPlayer != nullptr && m_pPlayer->GetSetup().AutoRefresh != 0) Restart();
  Lock hold(m_cs);
  m_Settings.ViewOrigin.x = width / 2;
  m_Settings.ViewOrigin.y = height / 2;
  if (m_Settings.StockDim.x != 0)
    m_Settings.ViewScale = width * m_Settings.ViewScaleRelative / m_Settings.StockDim.x;
}

bool VerifyViewModel::CanChangeSpeed() const {
  if (m_pCore == nullptr) return true;
  const uint32_t status = ctl_status(m_pCore);
  return (status & kStRunning) == 0 || (status & kStVerify) != 0;
}

void VerifyViewModel::ChangeSpeed(int delta) {
  const int speed = std::clamp(m_Settings.SpeedIndex + delta, 0, kSpeedIndexMax);
  if (speed == m_Settings.SpeedIndex) return;
  m_Settings.SpeedIndex = speed;
  SaveSettings();
}

void VerifyViewModel::VerifyPace() {
  const unsigned pause = VerifySpeedPauseMs(m_Settings.SpeedIndex);
  if (pause > 0) vm::sys::SleepMs(pause);
}

void VerifyViewModel::WaitPlaybackIdle() {
  // Polled every millisecond; a playback thread that has ended (the program is closing) cannot
  // catch up, so the run does not wait for it.
  while (VerifyPlayEvent().IsSet() && PlaybackRunning() && !(exit_ != nullptr && exit_->IsSet())) {
    vm::sys::SleepMs(1);
  }
}

void VerifyViewModel::BeginVerifyHooks(CtlCore* core) {
  m_pCore = core;
  m_liveRun = (ctl_status(core) & kStVerify) == 0;
  // 1-3: the hooks, each in place of the handler in force.
  for (int type : kHookedTypes) {
    m_prevHandlers[type] = ctl_get_type_handler(core, type);
    CtlTypeHandler hook = &VerifyToolHook;
    if (type == kNcFeedMove || type == kNcRapidMove) hook = &VerifyMoveHook;
    if (type == kNcArcCw || type == kNcArcCcw) hook = &VerifyArcHook;
    ctl_set_type_handler(core, type, hook);
  }
  m_prevHandlers[kNcDigitiseMove] = nullptr;
  if (m_liveRun && ctl_slot<kSlotCapturedPos>(core->driver) != nullptr) {
    m_prevHandlers[kNcDigitiseMove] = ctl_get_type_handler(core, kNcDigitiseMove);
    ctl_set_type_handler(core, kNcDigitiseMove, &VerifyProbeHook);
  }
  m_bHooked = 1;
  Lock hold(m_cs);
  // 4, 5: playback from here on; a live run is drawn at a pace that leaves the machine time.
  HoldPlayback.store(0);
  VerifyPlayEvent().Reset();
  if (m_liveRun) {
    raisePriority_.store(true);
    m_nPlayPause.store(kLivePlayPauseMs);
    liveDrawing_.store(true);
  }
  if (m_pRecorder == nullptr) return;
  // 6: the reference point: the work offset the run starts with. A verify works from it as it is,
  // the tool's length included (its interpreter takes no tool length of its own, so the moves it
  // records are the tool tip's); a live run's moves are the machine's, which carry the tool's
  // length, taken off each of them, so here the length is taken off the reference.
  double reference[4] = {0, 0, 0, 0};
  for (int a = 0; a < core->axisCount && a < 4; ++a) reference[a] = core->totalOffset[a];
  if (m_liveRun) reference[2] -= ctl_tool_length(core, core->currentTool);
  for (int a = 0; a < 4; ++a) m_pRecorder->m_ptReference[a] = reference[a];
  // 7: the start point: where the machine stands, where the run's interpreter starts from, for a
  // verify as for a live run (a verify that started from the settings' tool position drew a path
  // the next run of the program does not take). It stands in for the settings' tool position
  // until the run ends.
  double start[4] = {0, 0, 0, 0};
  m_ptSavedInitToolPos = m_Settings.InitToolPos;
  double positions[4] = {};
  ctl_get_positions(core, positions);
  for (int a = 0; a < 3 && a < core->axisCount; ++a) start[a] = positions[a] - reference[a];
  m_Settings.InitToolPos = {start[0], start[1], start[2]};
  // The view shows the whole stock and the start point from its present angles, as the solid
  // view shows the stock, whatever scale and origin the window's last size left; the operator's
  // zoom stays in the relative scale.
  const VerifyRect client = window_.ClientRect();
  FitVerifyView(m_Settings, client.Width(), client.Height());
  // 8, 9: a fresh recording that starts with the tool in the spindle, played from its start.
  m_pRecorder->SetPosition(start);
  m_pRecorder->Reset();
  RecordCurrentTool(core, core->currentTool);
  Restart();
}

void VerifyViewModel::EndVerifyHooks(CtlCore* core) {
  if (m_bHooked == 0) return;
  for (int type : kHookedTypes) ctl_set_type_handler(core, type, m_prevHandlers[type]);
  if (m_prevHandlers[kNcDigitiseMove] != nullptr) {
    ctl_set_type_handler(core, kNcDigitiseMove, m_prevHandlers[kNcDigitiseMove]);
    m_prevHandlers[kNcDigitiseMove] = nullptr;
  }
  if (m_liveRun) {
    // A run that stopped in the middle of a move has cut up to where the machine stands.
    DrawLiveMove(core, LiveDraw::Now);
    liveDrawing_.store(false);
    {
      Lock live(m_csLive);
      m_liveMovePending = false;
    }
  }
  {
    Lock hold(m_cs);
    m_Settings.InitToolPos = m_ptSavedInitToolPos;
  }
  raisePriority_.store(false);
  m_nPlayPause.store(0);
  m_bHooked = 0;
}

int VerifyViewModel::RecordCurrentTool(CtlCore* core, int tool) {
  (void)core;
  if (m_pRecorder == nullptr) return 1;
  const ToolShape shape = ShapeOfTool(tool, true);
  const int result =
      m_pRecorder->RecordTool(static_cast<int16_t>(tool), static_cast<int16_t>(tool),
                              static_cast<uint8_t>(shape.shape), shape.diameter, shape.length,
                              shape.radius, shape.angle);
  SignalPlay();
  return result;
}

int VerifyViewModel::RecordMoveBlock(CtlCore* core, CtlMotionNode* node, bool arc) {
  if (m_pRecorder == nullptr || node->block == nullptr) return 1;
  const uint32_t status = ctl_status(core);
  // Paused without feedhold: the block is not carried out now.
  if ((status & kStPaused) && !(status & kStFeedholdPaused)) return 1;
  const NcBlock* b = node->block;
  const NcAxisPos* target = nc_block_get_target(b);
  if (target == nullptr) return 1;
  double values[4];
  for (int a = 0; a < 4; ++a) values[a] = target->coords[a];
  const uint8_t mask = target->mask & 0x0F;
  for (int a = 0; a < core->axisCount && a < 4; ++a) {
    if (mask & (1u << a)) values[a] -= m_pRecorder->m_ptReference[a];
  }
  if (m_liveRun) values[2] -= ctl_tool_length(core, core->currentTool);
  // The centre as offsets from the arc's start.
  double centre[4] = {0, 0, 0, 0};
  if (arc) {
    for (int a = 0; a < 4; ++a) {
      centre[a] = b->arc.centre.coords[a];
      if ((b->arc.centre.mode & 0x0F) != kNcPosRelative) centre[a] -= b->arc.start[a];
    }
  }
  if (m_liveRun) {
    Lock live(m_csLive);
    return BeginLiveMove(core, b, values, centre, mask, arc);
  }
  int result = 1;
  if (!arc) {
    result = b->type == kNcFeedMove ? m_pRecorder->RecordFeed(values, mask)
                                    : m_pRecorder->RecordRapid(values, mask);
  } else {
    result = m_pRecorder->RecordArc(values, centre, mask, b->arc.plane, b->type == kNcArcCcw ? 1 : 0);
  }
  SignalPlay();
  return result;
}

int VerifyViewModel::BeginLiveMove(CtlCore* core, const NcBlock* b, const double values[4],
                                   const double centre[4], uint8_t mask, bool arc) {
  // A move whose end was never seen (the machine went on without it) has been made.
  int result = DrawLiveMoveLocked(core, LiveDraw::Whole);
  VerifyLiveMove& move = m_liveMove;
  move = VerifyLiveMove{};
  move.arc = arc;
  move.kind = b->type == kNcRapidMove ? kVerifyRapid : kVerifyFeed;
  move.mask = mask & 0x07;
  move.plane = arc ? b->arc.plane : 0;
  move.ccw = b->type == kNcArcCcw ? 1 : 0;
  const double* startMachine = nc_block_get_start(b);
  const NcAxisPos* target = nc_block_get_target(b);
  for (int a = 0; a < 3; ++a) {
    const bool moves = (move.mask & (1u << a)) != 0;
    move.start[a] = m_pRecorder->m_ptLast[a];
    move.end[a] = moves ? values[a] : move.start[a];
    move.centre[a] = move.start[a] + centre[a];
    move.startMachine[a] = startMachine != nullptr ? startMachine[a] : 0;
    move.endMachine[a] = moves ? target->coords[a] : move.startMachine[a];
  }
  m_liveMovePending = true;
  m_liveSeen = 0;
  m_liveDrawnTick = vm::sys::TickCount();
  return result;
}

int VerifyViewModel::DrawLiveMove(CtlCore* core, LiveDraw how) {
  Lock live(m_csLive);
  return DrawLiveMoveLocked(core, how);
}

int VerifyViewModel::DrawLiveMoveLocked(CtlCore* core, LiveDraw how) {
  if (!m_liveMovePending || m_pRecorder == nullptr) return 1;
  VerifyLiveMove& move = m_liveMove;
  double fraction = 1;
  if (how != LiveDraw::Whole) {
    double machine[4] = {0, 0, 0, 0};
    {
      Lock hold(core->pollLock);
      ctl_get_positions(core, machine);
    }
    fraction = move.FractionAt(machine);
    const bool standing = fraction == m_liveSeen;
    m_liveSeen = fraction;
    if (fraction <= move.drawn) return 1;
    const uint32_t now = vm::sys::TickCount();
    if (how == LiveDraw::Paced && !standing && vm::sys::TickElapsed(m_liveDrawnTick, now) < kLiveDrawMs) return 1;
    m_liveDrawnTick = now;
  }
  double point[3];
  move.PointAt(fraction, point);
  int result = 1;
  if (!move.arc) {
    result = move.kind == kVerifyFeed ? m_pRecorder->RecordFeed(point, move.mask)
                                      : m_pRecorder->RecordRapid(point, move.mask);
  } else {
    int first = 0;
    int second = 1;
    VerifyPlaneAxes(move.plane, first, second);
    // A part of the arc ends on both of the plane's axes; the whole arc as the block names it.
    const uint8_t mask = fraction < 1 ? static_cast<uint8_t>(move.mask | (1u << first) | (1u << second)) : move.mask;
    double centre[3];
    for (int a = 0; a < 3; ++a) centre[a] = move.centre[a] - m_pRecorder->m_ptLast[a];
    result = m_pRecorder->RecordArc(point, centre, mask, move.plane, move.ccw);
  }
  move.drawn = fraction;
  if (fraction >= 1) m_liveMovePending = false;
  SignalPlay();
  return result;
}

int VerifyViewModel::RecordProbe(CtlCore* core) {
  if (m_pRecorder == nullptr) return 1;
  auto capturedPos = ctl_slot<kSlotCapturedPos>(core->driver);
  if (capturedPos == nullptr) return 1;
  double values[4] = {0, 0, 0, 0};
  values[2] = capturedPos(core, 2) - m_pRecorder->m_ptReference[2] -
              ctl_tool_length(core, core->currentTool);
  Lock live(m_csLive);
  const int result = m_pRecorder->RecordFeed(values, 0x04);
  SignalPlay();
  return result;
}

void VerifyViewModel::Destroy() {
  StopPlayback();
  stop_.Set();
  if (thread_.Started()) thread_.Join();
  { Lock hold(m_cs); }
  CFileRecorderTS* mine = m_pRecorder.get();
  g_pVerifyRecorder.compare_exchange_strong(mine, nullptr);
}

}  // namespace veld
