#pragma once
// VELDMARK's one MDI frame window: the "Standard" and "ATC Control" tool bars, the status bar
// with its panes, the 500 ms frame timer, the idle pass to its bars, the private messages, the
// window placement and docking layout kept in the application profile, and the operator's own
// accelerator keys from "AccelTbl.dat".
//
// How other modules add to it:
// - Documents: the base class's OpenDocument(template, path) opens an MDI child (MdiArea() is
//   the MDI area); commands by id: AddCommand / OnCommand / OnUpdateCommand (the tool bars
//   already hold actions for their command ids, handlers are added by whoever owns them).
// - Bars: SetBarFactory(bar, factory) before Create (message and machine status bars) or
//   before CreateDockBars (the dockable bars). The factory makes the bar, places it
//   (PlaceBottomBar, AddDockBar, addToolBar) and answers its window, or null when it fails.
//   A bar gets the idle pass (1233), settings load/save (1224) and settings changed (1237);
//   a bar that implements FrameLayoutBar keeps its own floating state with the layout; the
//   message bar implements FrameMessageBar.
// - Autosave: SetAutoSaveSource gives the open documents; SetEditorSettings loads/saves the
//   editor's settings with the layout.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QPixmap>

#include "VELDMARK/widgets/MainWindow.h"
#include "platform/ui/Frame.h"

namespace veld {
struct CtlCore;
}
class AutoSaveDocument;
class CCustomStatBar;
class FrameTick;

// Private messages of the frame and its bars (with those of VELDMARK/widgets/MainWindow.h).
inline constexpr vm::ui::MessageId kMsgToolChangerRedraw = 1235;
inline constexpr vm::ui::MessageId kMsgBarPosition = 1236;    // lParam: top << 16 | left
inline constexpr vm::ui::MessageId kMsgNotHomed = 1273;

// Identifiers of the frame's bars, tool bars, panes and timer.
inline constexpr int kIdStandardBar = 59392;
inline constexpr int kIdStatusBar = 59393;
inline constexpr int kIdToolChangerBar = 59405;
inline constexpr int kCmdToolChangerButton = 38500;
inline constexpr int kPaneMessage = 0;
inline constexpr int kPaneHomed = 1805;
inline constexpr int kPaneCaps = 59137;
inline constexpr int kPaneNum = 59138;
inline constexpr int kPaneLine = 1801;
inline constexpr int kPaneLock = 1803;
inline constexpr int kPaneModified = 1806;
inline constexpr int kPaneClock = 1804;
inline constexpr int kPanePages = 1816;  // the page count while the frame is in print preview
inline constexpr unsigned kFrameTimerId = 1;
inline constexpr unsigned kFrameTimerMs = 500;

// The frame's bars, in the order the idle pass visits them.
enum class FrameBar { Position, Inputs, Outputs, MachineInfo, Message, Verify, Panel, Jog, MachineStatus };

// The operator message bar as the frame uses it.
class FrameMessageBar {
 public:
  virtual ~FrameMessageBar() = default;
  virtual int SetMessageText(const char* text) = 0;
};

class CMainFrame : public vm::ui::MainFrame {
 public:
  using BarFactory = std::function<vm::ui::Window*(CMainFrame&)>;

  CMainFrame();
  ~CMainFrame() override;

  // The frame while it exists, else null.
  static CMainFrame* Instance();

  // The creation steps (title, message bar, tool bars, status bar, machine status bar, timer);
  // 0, or -1 when a step fails.
  int Create();
  // The core whose state the timer, panes and close check read (null: none).
  void AttachCore(veld::CtlCore* core) { core_ = core; }
  veld::CtlCore* Core() const { return core_; }

  void SetBarFactory(FrameBar bar, BarFactory factory);
  vm::ui::Window* GetBar(FrameBar bar) const;
  // Places a bar's widget along the bottom edge, above the status bar.
  void PlaceBottomBar(QWidget* widget, const QString& title);

  // Creates the dockable bars once, then loads (false) or saves (true) the layout, the
  // descendants' settings and the editor settings; 1, or -1 when a bar cannot be created.
  int CreateDockBars(bool save);
  // Saves or loads placement and docking layout under the set name format ("%sMain"); 1.
  int SerializeLayout(const char* format, bool save);
  // Message 1237 to every descendant.
  void BroadcastSettingsMessage(bool saved);
  // The frame's part of the application's idle pass (acts on count 6).
  void OnIdleBars(long count);
  // The message bar's message text; 0 when there is no bar.
  int SetMessageText(const char* text);
  // Autosave copies of the changed documents; 1.
  int AutoSaveDocuments(bool ask);
  // Image index of a bitmap (file name, or a resource id when name is null) in the input or
  // output image list: 1 already present, 0 loaded now, -1 when it cannot be loaded.
  int AddInputImage(const char* name, int resourceId, int* index);
  int AddOutputImage(const char* name, int resourceId, int* index);
  int ImageCount(bool output) const;
  // Image `index` of the input or output list (22 pixels wide); a null picture when there is none.
  // The inputs and outputs bars take their button faces from here.
  QPixmap Image(bool output, int index) const;

  // Stops the timer and, unless start-up is still in progress, saves placement, layout and
  // settings. Runs once, when the frame closes.
  void DestroyWindow();

  // Hooks for modules not part of the frame.
  void SetAutoSaveSource(std::function<std::vector<AutoSaveDocument*>()> source) { autoSaveSource_ = std::move(source); }
  void SetEditorSettings(std::function<void(bool save)> exchange) { editorSettings_ = std::move(exchange); }
  void SetToolChangerRedraw(std::function<void()> redraw) { toolChangerRedraw_ = std::move(redraw); }
  // Restores the window state with factory values (flags as the defaults dialog takes them).
  void SetFactoryRestore(std::function<void(unsigned flags)> restore) { factoryRestore_ = std::move(restore); }
  // The show command the program was started with (1 normal, 3 maximised).
  void SetAppShowCommand(unsigned command) { appShowCommand_ = command; }
  // Where a command goes that neither the frame nor its active child handles (the verify view).
  // Shows a text in the message bar (the bar's own call); without it a bar that implements
  // FrameMessageBar is used.
  void SetMessageTextRoute(std::function<int(const char*)> route) { messageTextRoute_ = std::move(route); }
  void SetCommandFallback(std::function<bool(int id)> route) { commandFallback_ = std::move(route); }
  // Stops the position display's updates and waits for it (at most timeoutMs) when the frame
  // goes.
  void SetPositionDisplayStop(std::function<void(unsigned timeoutMs)> stop) { positionStop_ = std::move(stop); }
  // Whether the session may end now (not while a program runs).
  bool QueryEndSession() const;
  // The text of a command: run-time output and input commands build theirs for the message bar,
  // other ids show their prompt in the status bar; the previously shown id is returned.
  int SetMessageString(int id);
  // Files dropped on the frame go to `open`, local files only, in the order they were dropped;
  // until this is set the frame takes no drops.
  void DragAcceptFiles(std::function<void(const std::vector<std::string>& paths)> open);
  // The accelerator file read at the first show ("AccelTbl.dat" of the program folder).
  void SetAcceleratorFile(std::string path) { acceleratorFile_ = std::move(path); }

  bool FirstShowPending() const { return firstShowPending_; }
  bool TimerRunning() const { return HasTimer(kFrameTimerId); }
  // Accelerator entries taken from "AccelTbl.dat" at the first show.
  int FileAcceleratorCount() const { return fileAccelerators_; }
  // One timer tick, as the 500 ms timer runs it.
  void OnTimerTick();
  // The status bar's tool-tip and double-click tables.
  CCustomStatBar* StatusBar() const { return statusBar_.get(); }
  // Print preview mode: the message bar and the machine status bar hidden, the status bar with
  // the message pane, the page count and the clock; leaving shows both bars again and restores
  // the eight panes.
  void EnterPrintPreview(int pages);
  void LeavePrintPreview();
  bool InPrintPreview() const { return inPrintPreview_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  struct ImageList {
    std::map<std::string, int> index;
    int count = 0;
    std::vector<QPixmap> images;
  };
  void CreateToolBars();
  void CreateStatusPanes();
  void SetMainPanes();
  // Shows or hides the widget of a bottom bar (with the holder it sits in).
  void ShowBottomBar(FrameBar bar, bool show);
  void OnFirstShow();
  void LoadAccelerators();
  void SendToBar(FrameBar bar, vm::ui::MessageId id, vm::ui::WParam wParam, vm::ui::LParam lParam);
  void RelayoutBars();
  int AddImage(ImageList& list, const char* name, int resourceId, int* index);
  std::uint32_t AppFlags() const;

  veld::CtlCore* core_ = nullptr;
  std::map<FrameBar, BarFactory> factories_;
  std::map<FrameBar, vm::ui::Window*> bars_;
  bool dockBarsCreated_ = false;
  bool firstShowPending_ = true;
  bool inFactoryRestore_ = false;
  bool destroyed_ = false;
  bool dispatchingCommand_ = false;
  bool inPrintPreview_ = false;
  unsigned appShowCommand_ = 1;
  int fileAccelerators_ = 0;
  std::string acceleratorFile_;
  std::unique_ptr<FrameTick> tick_;
  std::unique_ptr<CCustomStatBar> statusBar_;
  ImageList inputImages_;
  ImageList outputImages_;
  std::function<std::vector<AutoSaveDocument*>()> autoSaveSource_;
  std::function<void(bool)> editorSettings_;
  std::function<void()> toolChangerRedraw_;
  std::function<void(unsigned)> factoryRestore_;
  std::function<bool(int)> commandFallback_;
  std::function<int(const char*)> messageTextRoute_;
  std::function<void(unsigned)> positionStop_;
  std::function<void(const std::vector<std::string>&)> dropOpen_;
  int lastMessageId_ = 0;
};
