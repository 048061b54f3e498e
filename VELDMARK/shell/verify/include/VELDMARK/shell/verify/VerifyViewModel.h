#pragma once
// The verify view without its window: the recorder and the player, the playback thread that
// moves records from "VERIFY.NCP" into the player at the operator's pace, the view's operations
// (restart, stop redraw, reset, tilt, zoom, size, speed) and the block-type hooks that record a
// verify run or a live run with "Verify While Running". CVerifyView puts a window around it;
// tests drive it with a window of their own.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>

#include "VELDMARK/core/CtlMotionNode.h"
#include "VELDMARK/shell/verify/CenterLinePlayer.h"
#include "VELDMARK/shell/verify/VerifyLiveMove.h"
#include "VELDMARK/shell/verify/VerifyRecorder.h"
#include "platform/sys/Event.h"
#include "platform/sys/Sync.h"
#include "platform/sys/Thread.h"

namespace veld {

struct CtlCore;

// Messages of the verify view.
inline constexpr int kMsgRestartPlayback = 1035;
// Texts the view shows.
inline constexpr int kStrVerifyResetError = 2165;  // "Error resetting the state of the verify player"
inline constexpr int kStrVerifyInitError = 2192;   // "Error initializing verify player"
inline constexpr int kStrVerifyTitle = 2191;       // "Verify"
// The strip along the top of the view that shows how far playback has come.
inline constexpr uint32_t kVerifyStripColor = 0x808040;
inline constexpr int kVerifyStripHeight = 2;
// Playback pauses this long every 33 steps during a live run.
inline constexpr unsigned kLivePlayPauseMs = 20;
// During a live run the move in progress is recorded as far as the machine has come at most this
// often while the machine moves (the position displays' pace), and at once when it stands.
inline constexpr unsigned kLiveDrawMs = 100;

// What the view's window does for the model.
class VerifyViewWindow : public VerifyPlayerHost {
 public:
  // Posts message 1035 to the view (any thread).
  virtual void PostRestart() = 0;
  virtual bool IsWindowVisible() = 0;
  // The progress strip changed (playback thread).
  virtual void ProgressChanged() {}
};

// How far the strip is filled: black up to `filled` pixels, the strip colour from there on; -1
// when the whole strip shows the strip colour (the end of the recording).
struct VerifyProgress {
  int filled = -1;
};

class VerifyViewModel {
 public:
  // The recording goes to `recordingPath`.
  VerifyViewModel(CtlCore* core, VerifyViewWindow& window, std::filesystem::path recordingPath);
  ~VerifyViewModel();
  VerifyViewModel(const VerifyViewModel&) = delete;
  VerifyViewModel& operator=(const VerifyViewModel&) = delete;

  // The recorder, the player of `PlayerType` and the playback thread (handed to registerThread
  // with the event its end sets). False, with message 2192 when the player cannot be made.
  bool Create(const std::function<void(std::shared_ptr<vm::sys::Event>)>& registerThread = {});
  // 1 solid, otherwise centre line; 0 when no player.
  int SetPlayerType(int type);
  // Holds playback and asks the window for message 1035.
  void Restart();
  // Message 1035: playback from the start of the recording.
  void OnRestartPlayback();
  void StopRedraw();
  void ResetSession();
  // The window was shown or hidden: a reset asked for while hidden happens now.
  void OnShowWindow(bool shown);
  void Tilt(double tilt, double rotate);
  void Zoom(double factor);
  void OnSize(int width, int height);
  // Faster (+1) and Slower (-1) within 0-12; the settings are saved when it changed.
  void ChangeSpeed(int delta);
  // Faster and Slower are possible (no run, or a verify run).
  bool CanChangeSpeed() const;
  // The pause after a verified move, by the speed index.
  void VerifyPace();
  // Until the player has caught up with the recording (or playback has ended for good).
  void WaitPlaybackIdle();
  // The run's start and end (run events 1 and 3).
  void BeginVerifyHooks(CtlCore* core);
  void EndVerifyHooks(CtlCore* core);
  // The window goes: playback stops and the recorder is no longer the current one.
  void Destroy();
  // The settings the view shows, to and from the profile.
  void LoadSettings();
  void SaveSettings();

  // One step of the playback thread (under the view's lock); false when playback stopped.
  bool PlaybackStep();
  VerifyProgress Progress() const { return {progress_.load()}; }
  bool Hooked() const { return m_bHooked != 0; }
  bool ResetPending() const { return m_bResetPending != 0; }
  bool PlaybackRunning() const;

  // The hooks' records of the run (run thread). A verify records a move whole when it starts; a
  // live run records it as the machine makes it: at its start nothing, then up to where the
  // machine stands at each poll (DrawLiveMove), the rest at its end.
  int RecordCurrentTool(CtlCore* core, int tool);
  int RecordMoveBlock(CtlCore* core, CtlMotionNode* node, bool arc);
  // Paced: up to the machine's position when kLiveDrawMs have passed since the last drawing, or
  // the machine stands; Now: up to the machine's position; Whole: the move has ended.
  enum class LiveDraw { Paced, Now, Whole };
  // Records the live move as far as `how` says; 0 when a write failed.
  int DrawLiveMove(CtlCore* core, LiveDraw how);
  int RecordProbe(CtlCore* core);

  CtlCore* m_pCore;
  std::unique_ptr<CFileRecorderTS> m_pRecorder;
  std::unique_ptr<CVerifyPlayer> m_pPlayer;
  unsigned m_nPlayPos = 0;
  double m_ptPlay[3] = {0, 0, 0};
  int m_bHooked = 0;
  int m_bResetPending = 0;
  VerifyVector m_ptSavedInitToolPos;
  VerifySettings m_Settings;
  VerifySetupCLine m_SetupCLine;
  VerifySetupSolid m_SetupSolid;
  std::atomic<unsigned> m_nPlayPause{0};
  vm::sys::CriticalSection m_cs;

  // The handlers the hooks replaced, by block type.
  CtlTypeHandler m_prevHandlers[77] = {};
  bool m_liveRun = false;
  // The live run's move in progress (the run thread, and the playback thread while it is held),
  // and the recorder's moves, under m_csLive; never taken inside m_cs.
  vm::sys::CriticalSection m_csLive;
  VerifyLiveMove m_liveMove;
  bool m_liveMovePending = false;
  uint32_t m_liveDrawnTick = 0;
  double m_liveSeen = 0;  // the fraction of the machine's position at the last poll

 private:
  // The live run's move starts: nothing of it is recorded yet.
  int BeginLiveMove(CtlCore* core, const NcBlock* b, const double values[4], const double centre[4],
                    uint8_t mask, bool arc);
  int DrawLiveMoveLocked(CtlCore* core, LiveDraw how);
  void PlaybackLoop();
  void StopPlayback();
  void ApplyToolTo(CVerifyPlayer& player, int tool);

  VerifyViewWindow& window_;
  std::filesystem::path recordingPath_;
  vm::sys::Thread thread_;
  vm::sys::Event stop_{true, false};
  std::shared_ptr<vm::sys::Event> ended_ = std::make_shared<vm::sys::Event>(true, false);
  std::shared_ptr<vm::sys::Event> exit_;
  std::atomic<int> progress_{-1};
  std::atomic<bool> raisePriority_{false};
  std::atomic<bool> liveDrawing_{false};
  bool priorityRaised_ = false;
};

// The one verify view's model while it exists (set by its constructor), or null.
extern std::atomic<VerifyViewModel*> g_pVerifyView;

// The block-type hooks the view installs for a run.
int VerifyMoveHook(void* owner, void* item, int phase);
int VerifyArcHook(void* owner, void* item, int phase);
int VerifyToolHook(void* owner, void* item, int phase);
int VerifyProbeHook(void* owner, void* item, int phase);

// A private folder of this process for the verify recording (created 0700 the first time,
// removed with its content when the process ends); empty when it cannot be made.
std::filesystem::path VerifyRecordingFolder();

}  // namespace veld
