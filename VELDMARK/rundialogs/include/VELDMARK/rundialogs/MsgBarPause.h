#pragma once
// The message bar's pause: entered at a run start and at a feedhold, left by Continue (which
// checks the interlocks and, where the machine may be jogged while paused, the position) or by
// Stop. Runs on the UI thread; the bar's widget supplies the view.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "VELDMARK/core/Bits512.h"
#include "VELDMARK/rundialogs/MessageText.h"

namespace veld {

struct CtlCore;
class MsgBarHost;

// Interlock bits of a pause.
inline constexpr int kInterlockShield = 1;
inline constexpr int kInterlockEStop = 2;
inline constexpr int kInterlockThird = 4;

class MsgBarView {
 public:
  virtual ~MsgBarView() = default;
  // The message text or its colours changed.
  virtual void TextChanged() {}
  virtual void ShowContinue(bool shown) = 0;
  virtual void ShowStop(bool shown) = 0;
  // Moves the focus from Stop to Continue (when Stop has it).
  virtual void FocusContinue() {}
  virtual void StartPauseTimer() = 0;
  virtual void KillPauseTimer() = 0;
  virtual bool PauseTimerRunning() const = 0;
  // Handles the UI's messages while busy() holds, for at most timeoutMs (negative: no limit).
  // False when the program was asked to quit meanwhile.
  virtual bool WaitWhile(const std::function<bool()>& busy, int timeoutMs) = 0;
};

class MsgBarPause {
 public:
  MsgBarPause(MsgBarView& view, MsgBarHost& host, MsgColourSets colours = {});

  MessageText& Button() { return button_; }
  const MessageText& Button() const { return button_; }

  // A non-empty text is shown in the colours of the index and saved; an empty one restores the
  // default text and forgets the saved message.
  void SetMessage(const std::string& text, int colourIndex);
  void ShowPauseMessage(const std::string& text, bool useSavedText, bool startOfRun);
  // Continue when the core is paused; true when it is not paused any more.
  bool ContinueIfPaused();
  void CheckPause();
  void OnContinue();
  void OnStop();
  void EndPause(bool resume);
  // The bar is going away: a pause shown ends and stops the run.
  void OnDestroy();

  // The composed pause text: " - " (or a line break when the text begins with one) and
  // "Press F5 to Continue" after the text.
  static std::string ComposePauseText(const std::string& text);
  // The interlock state of a core: shield (unless overridden), emergency stop, third byte.
  static int InterlockState(const CtlCore* core);
  // The message for an interlock state (empty for 0).
  static std::string InterlockText(int state);

  bool Paused() const { return inPause_; }
  bool StartOfRunPause() const { return startOfRun_; }
  bool ResumePositionCheck() const { return resumeCheck_; }
  int LastInterlockState() const { return lastInterlock_; }
  const double* PausePosition() const { return pausePos_; }
  const std::string& SavedMessage() const { return savedMessage_; }
  int SavedColour() const { return savedColour_; }
  const std::string& SoundFile() const { return soundFile_; }
  CtlCore* Core() const { return core_; }

 private:
  bool ProgramPauseBlock() const;
  bool AxesWithin(double tolerance) const;
  void ShowInterlockOrSaved();
  void MoveBackToPausePosition();
  void ShowDeferredPause();

  struct DeferredPause {
    std::string text;
    bool useSavedText;
    bool startOfRun;
  };
  std::optional<DeferredPause> deferred_;

  MsgBarView& view_;
  MsgBarHost& host_;
  MessageText button_;
  bool settingsRead_ = false;
  int resetOutputsOnFeedhold_ = 0;
  std::string soundFile_;
  CtlCore* core_ = nullptr;
  bool inPause_ = false;
  bool ending_ = false;
  bool resumeCheck_ = false;
  bool startOfRun_ = false;
  int lastInterlock_ = 0;
  Bits512 savedOutputs_{};
  std::string savedMessage_;
  int savedColour_ = 0;
  double pausePos_[4] = {};
};

}  // namespace veld
