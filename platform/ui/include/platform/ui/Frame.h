#pragma once
// Frame windows: the main frame (one view, or MDI with child frames), MDI child frames around
// document views, status bar panes, tool bars and docking bars with a saved layout, and
// commands by identifier with update handlers: those of the commands on show (visible tool bars,
// open menus, status panes) run while the program is idle, a menu's own as it opens, and a
// command's own before it runs.
#include "platform/ui/Document.h"
#include "platform/ui/Window.h"

#include <QMainWindow>
#include <QMdiSubWindow>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class QAction;
class QKeySequence;
class QDockWidget;
class QLabel;
class QMdiArea;
class QMenu;
class QToolBar;

namespace vm::ui {

class DockBar;
class MdiChildFrame;

// What an update handler sets for its command.
struct CommandState {
  bool enabled = true;
  bool checked = false;
  std::string text;  // empty: unchanged
};

class MainFrame : public QMainWindow, public Window {
 public:
  enum class Kind { Single, Multiple };
  explicit MainFrame(Kind kind, QWidget* parent = nullptr);
  ~MainFrame() override;

  Kind GetKind() const { return kind_; }
  QWidget* Widget() override { return this; }

  // --- documents ---
  // MDI: a new child frame with a new view of a new or opened document; null when the
  // document cannot be opened. Single: the view replaces the central widget.
  MdiChildFrame* OpenDocument(DocTemplate& docTemplate, const std::string& path = {});
  QMdiArea* MdiArea() const { return mdiArea_; }
  MdiChildFrame* ActiveChild() const;
  std::vector<MdiChildFrame*> Children() const;
  View* SingleView() const { return singleView_.get(); }

  // --- commands ---
  // An action that sends the command id to the frame (and on to OnCommand handlers).
  QAction* AddCommand(int id, const QString& text, const QKeySequence& shortcut = {});
  QAction* Command(int id) const;
  // The ids of all commands that have an action, in increasing order.
  std::vector<int> CommandIds() const;
  // One more key for a command (an accelerator's flag byte and key code); a command without
  // an action yet gets one that has no menu place. False when the key has no toolkit key.
  bool AddAccelerator(int id, int flags, int key);
  void OnCommand(int id, std::function<void()> handler);
  void OnUpdateCommand(int id, std::function<void(CommandState&)> handler);
  // Runs the command: the active child's handlers first, then the frame's. True when handled.
  // The command's update handler decides first: a command it disables does not run.
  bool ExecuteCommand(int id);
  // Runs every update handler now.
  void UpdateCommandStates();
  // Runs the update handlers of the commands on show: those in visible tool bars and open menus,
  // and the status panes. This happens at the start of each idle cycle; the commands nobody
  // sees wait until a menu that holds them opens, their key is pressed or they run.
  void UpdateShownCommandStates();
  // Runs the update handlers of a menu's commands (as the menu is about to open).
  void UpdateMenuCommandStates(const QMenu* menu);
  // Runs the update handlers of the commands firstId..lastId only: a bar that shows a block of
  // commands refreshes its own buttons without asking every other command of the frame.
  void UpdateCommandStates(int firstId, int lastId);
  // The standard rule for commands without an update handler: enabled exactly when some
  // handler (the frame's or the active child's) runs them, so a button or key whose command is
  // not built does nothing visibly instead of nothing silently. Off until switched on.
  void SetDisableUnhandledCommands(bool on) { disableUnhandled_ = on; }
  // Whether the frame or its active child has a handler for the command.
  bool HasCommandHandler(int id) const;
  // Whether some command has the key. Before such a key pressed in the frame is matched, the
  // update handlers run, so the key finds its command's state as it is at that moment.
  bool IsCommandKey(const QKeySequence& key) const;

  // --- status bar ---
  // Panes by identifier: the first pane takes the free width (the message pane), the others
  // the given widths in characters.
  struct PaneLayout {
    int id;
    int widthChars;
  };
  void SetIndicators(const std::vector<PaneLayout>& panes);
  void SetPaneText(int index, const std::string& text);
  std::string PaneText(int index) const;
  int PaneIndex(int id) const;
  int PaneCount() const { return static_cast<int>(panes_.size()); }
  // A disabled pane shows its text greyed, so the pane stays recognisable; PaneText answers the
  // text of an enabled pane only. Update handlers registered under a pane's id set its state
  // and text while the program is idle.
  void SetPaneEnabled(int index, bool enabled);
  bool PaneEnabled(int index) const;
  void SetPaneTip(int index, const std::string& tip);
  // The id of the pane under a point of the status bar, -1 when none.
  int HitTestPane(int x, int y) const;
  // A double click on a pane, by its index.
  void OnPaneDoubleClick(std::function<void(int index)> handler) { paneDoubleClick_ = std::move(handler); }

  // --- bars ---
  QToolBar* AddBar(int id, const std::string& title, Qt::ToolBarArea area = Qt::TopToolBarArea);
  QToolBar* Bar(int id) const;
  void AddDockBar(DockBar* bar, Qt::DockWidgetArea area);
  // The placement of every tool bar and docking bar as text (to keep in the profile), and
  // back. A layout that cannot be read leaves the bars where they are and answers false.
  std::string SaveBarState() const;
  bool LoadBarState(const std::string& state);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  friend class MdiChildFrame;
  friend class CommandStateFilter;
  Kind kind_;
  QMdiArea* mdiArea_ = nullptr;
  std::unique_ptr<View> singleView_;
  Document* singleDocument_ = nullptr;
  DocTemplate* singleTemplate_ = nullptr;
  std::map<int, QAction*> commands_;
  std::map<int, std::function<void()>> commandHandlers_;
  std::map<int, std::function<void(CommandState&)>> updateHandlers_;
  bool disableUnhandled_ = false;
  struct Pane {
    int id;
    QLabel* label;
    QString text;
    bool enabled = true;
  };
  std::vector<Pane> panes_;
  std::function<void(int)> paneDoubleClick_;
  std::unique_ptr<QObject> paneFilter_;
  // On the application: refreshes states before a command key, and has each menu that gets a
  // command refresh its commands as it opens.
  std::unique_ptr<QObject> keyFilter_;
  std::map<int, QToolBar*> bars_;
  int idleHandler_ = 0;

  // What an update pass walks, taken from the maps above once they change instead of looked up
  // anew for every command on every idle cycle.
  struct UpdateTarget {
    int id;
    const std::function<void(CommandState&)>* handler;  // null: a command without one
    QAction* action;
    int pane;  // its status pane's index when it has no action, else -1
  };
  std::vector<UpdateTarget> updateTargets_;
  std::unordered_map<const QAction*, std::size_t> targetOfAction_;  // into updateTargets_
  bool updateTargetsStale_ = true;
  // The targets on show (indexes into updateTargets_), taken anew after the list changed or a
  // tool bar or menu was shown, hidden or given or relieved of an action.
  std::vector<std::size_t> shownTargets_;
  bool shownTargetsStale_ = true;
  const std::vector<UpdateTarget>& UpdateTargets();
  // The slot a menu's aboutToShow reaches (the menu is the sender).
  void OnMenuAboutToShow();
  // child: the active child frame, whose handlers count as the frame's own.
  void RunUpdate(const UpdateTarget& target, const MdiChildFrame* child);
};

// The frame around one document view inside the MDI area.
class MdiChildFrame : public QMdiSubWindow, public Window {
 public:
  MdiChildFrame(DocTemplate& docTemplate, Document& document, std::unique_ptr<View> view);
  ~MdiChildFrame() override;

  Document* GetDocument() const { return document_; }
  View* GetView() const { return view_.get(); }
  DocTemplate& Template() const { return template_; }
  QWidget* Widget() override { return this; }

  void OnCommand(int id, std::function<void()> handler) { handlers_[id] = std::move(handler); }
  bool HasCommandHandler(int id) const { return handlers_.count(id) != 0; }
  bool ExecuteCommand(int id);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  DocTemplate& template_;
  Document* document_;
  std::unique_ptr<View> view_;
  std::map<int, std::function<void()>> handlers_;
};

// Text for the state of tool bars and docking bars: hexadecimal digits of the toolkit's layout.
std::string EncodeLayout(const QByteArray& bytes);
bool DecodeLayout(const std::string& text, QByteArray& bytes);

}  // namespace vm::ui
