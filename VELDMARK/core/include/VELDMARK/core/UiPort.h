#pragma once
// The operator-interface port that non-GUI code (the core, the interpreter, the controller
// manager, headless tools) calls. It knows nothing of any widget toolkit: the GUI layer installs
// its own implementation, tests install ScriptedUiPort and headless tools ConsoleUiPort.
//
// Threading: MessageBox, InputValue, ChooseFile, ChooseFolder and the progress-box calls may be
// made from any thread; an implementation with a real UI thread marshals them there. Post runs a
// routine later on the UI thread; SendWindowMessage is called on the UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace veld {

// Message numbers exchanged between worker threads and the UI thread.
inline constexpr std::uint32_t kMsgFrame1230 = 1230;
inline constexpr std::uint32_t kMsgToolStateRestored = 1235;
inline constexpr std::uint32_t kMsgBarShowText = 1238;
inline constexpr std::uint32_t kMsgBarPause = 1239;
inline constexpr std::uint32_t kMsgBarRunEnd = 1240;
inline constexpr std::uint32_t kMsgBarIdentify = 1241;  // answered with kBarIdentifyAnswer
inline constexpr std::uint32_t kMsgBarChain = 1242;
inline constexpr std::uint32_t kMsgHomeBeforeJog = 1273;
inline constexpr std::intptr_t kBarIdentifyAnswer = 53731;
// A menu command posted to a window: wparam is the command.
inline constexpr std::uint32_t kWmCommand = 0x0111;
inline constexpr std::uint32_t kCmdAppExit = 57665;
inline constexpr std::uint32_t kCmdOpenVerifyBar = 59402;

// A window of the GUI layer, opaque to non-GUI code. Null means "no window".
using WindowHandle = void*;

// Button sets of the operator's message boxes.
enum class MbButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };

// Icons of the message boxes.
enum class MbIcon { None, Information, Warning, Error, Question };

// Results of a message box; the numbers are those stored and compared by callers.
enum MbResult : int {
  IDOK = 1,
  IDCANCEL = 2,
  IDABORT = 3,
  IDRETRY = 4,
  IDIGNORE = 5,
  IDYES = 6,
  IDNO = 7,
};

struct MessageBoxRequest {
  std::string text;     // shown as given: '\n' breaks lines ('~' is converted by the callers)
  std::string caption;  // empty: the application's title
  MbButtons buttons = MbButtons::Ok;
  MbIcon icon = MbIcon::None;
  int defaultButton = 0;  // 0-based position of the default button in the set
};

// The result a box gives when the operator cannot be asked (no display, no input): the default
// button of its set.
int DefaultResult(const MessageBoxRequest& request);

// The buttons of a set, in order, as results.
int ButtonCount(MbButtons buttons);
int ButtonResult(MbButtons buttons, int index);

struct ValuePromptRequest {
  std::string prompt;
  std::string caption;  // empty: the dialog's own title
  double minimum = 0;
  double maximum = 0;
  double value = 0;  // first value shown
};

struct FileChooserRequest {
  bool save = false;        // false: choose an existing file to open
  std::string title;        // empty: the toolkit's default
  std::string filter;       // "Description|*.ext;*.ext2|...|" pairs, or one pattern such as "*.*"
  std::string initialPath;  // a folder or a file name to start with
  std::string defaultExtension;  // appended by a save chooser when the name has none
};

struct ScreenBox {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// One shown progress box. Created by UiPort::CreateProgressBox when the delayed-progress logic
// decides to show it, destroyed when the progress ends.
class ProgressBox {
 public:
  virtual ~ProgressBox() = default;
  virtual void SetPercent(int percent) = 0;
  virtual void SetCancelVisible(bool visible) = 0;
  // True once the operator pressed the box's Stop button.
  virtual bool StopPressed() = 0;
};

class UiPort {
 public:
  virtual ~UiPort() = default;

  // A modal message box; answers one of MbResult of the request's button set.
  virtual int MessageBox(const MessageBoxRequest& request) = 0;

  // The modal value prompt; true and the value on OK, false on Cancel.
  virtual bool InputValue(const ValuePromptRequest& request, double& value) = 0;

  // Told of every folder the operator selects in the folder chooser; answers whether OK may take
  // it.
  using FolderCheck = std::function<bool(const std::string& folder)>;

  // File and folder choosers; true and the chosen path when the operator chose one. With a
  // check, OK takes only a folder that passes it.
  virtual bool ChooseFile(const FileChooserRequest& request, std::string& path) = 0;
  bool ChooseFolder(const std::string& title, const std::string& initialFolder, std::string& folder) {
    return ChooseFolder(title, initialFolder, folder, FolderCheck());
  }
  virtual bool ChooseFolder(const std::string& title, const std::string& initialFolder,
                            std::string& folder, const FolderCheck& check) = 0;

  // Shows the progress box (centred on the main window, owner disabled while it is shown).
  virtual std::unique_ptr<ProgressBox> CreateProgressBox(const std::string& message,
                                                         bool cancelVisible) = 0;
  // Handles the UI messages waiting now (a progress update keeps the program responsive).
  virtual void PumpMessages() = 0;

  // Runs a routine on the UI thread later: the one way to run code there from another thread (no
  // window message carries a code address). False when there is no UI loop to take it (not
  // started, or shutting down); the routine is then dropped.
  virtual bool Post(std::function<void()> routine) = 0;
  // True on the thread that runs posted routines.
  virtual bool IsUiThread() const = 0;

  // The box that floating bars must stay within: the virtual screen over all monitors, else the
  // desktop. The default (no display) is a 1024 x 768 box at the origin.
  virtual ScreenBox GetScreenBox() const { return ScreenBox{0, 0, 1024, 768}; }

  // The main window, or null when there is none.
  virtual WindowHandle MainWindow() const = 0;
  // Posts a window message (from any thread); false when it cannot be delivered.
  virtual bool PostWindowMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                                 std::intptr_t lparam) = 0;
  // Sends a window message and returns its answer; UI thread only.
  virtual std::intptr_t SendWindowMessage(WindowHandle window, std::uint32_t message,
                                          std::uintptr_t wparam, std::intptr_t lparam) = 0;
};

// The port the process uses. Until a program installs one, a console port that never waits for
// input answers every box with its default button.
UiPort& GetUiPort();
// Installs a port (not owned; it must outlive its use) or, with null, the default port again.
void SetUiPort(UiPort* port);

}  // namespace veld
