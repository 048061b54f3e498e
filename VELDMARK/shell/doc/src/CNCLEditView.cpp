/*
 * Runs the editor window for a program's text: it sets up the control's comment colouring, wheel
 * and right-click handling and tells the owning CNCDoc when the text changes. Callers number lines
 * from 0 while the control numbers them from 1, so the cursor methods shift by one. The lock flag
 * sets the read-only state and background and helps choose the context menu. A menu choice goes to
 * the command sink if one is set, otherwise to OnViewCommand. Views enter a shared list on
 * construction and leave it on destruction, which is how changed settings reach the open ones.
 */
#include "VELDMARK/shell/doc/CNCLEditView.h"

#include <QApplication>
#include <QMenu>
#include <QPoint>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "VELDMARK/core/EvalExpression.h"
#include "VELDMARK/shell/doc/CNCDoc.h"
#include "VELDMARK/shell/doc/CTSLEdit.h"
#include "VELDMARK/shell/doc/EditorFont.h"
#include "VELDMARK/shell/doc/EditorSettings.h"
#include "platform/ui/EditorControl.h"

namespace {
// Live views; touched on the UI thread only.
std::vector<CNCLEditView*>& ViewList() {
  static std::vector<CNCLEditView*> views;
  return views;
}

// The characters that start a comment: '"', '(' and ';'.
constexpr char kCommentStarts[] = "\"(;";
constexpr int kEvalBufferSize = 128;
}  // namespace

CNCLEditView::CNCLEditView(QWidget* parent) : CLEditView(parent) {
  Control().SetCommentStarts(kCommentStarts);
  ApplyEditorSettings();
  Control().SetWheelHandler([this](int notches, bool ctrl) {
    OnWheel(notches, ctrl);
    return true;
  });
  Control().SetContextMenuHandler([this](int x, int y) { ShowContextMenu(x, y); });
  ViewList().push_back(this);
}

CNCLEditView::~CNCLEditView() {
  auto& views = ViewList();
  views.erase(std::remove(views.begin(), views.end(), this), views.end());
  // Both handlers capture this view, so they are cleared here; an event arriving later would
  // otherwise call into a destroyed object.
  Control().SetWheelHandler(nullptr);
  Control().SetContextMenuHandler(nullptr);
}

void CNCLEditView::OnInitialUpdate() {
  if (auto* doc = dynamic_cast<CNCDoc*>(GetDocument())) doc->OnViewReady(*this);
}

int CNCLEditView::SetLocked(bool locked) {
  locked_ = locked;
  Control().SetReadOnly(locked);
  SetBackgroundColor(locked ? kColorButtonFace : kColorWindow);
  return 1;
}

int CNCLEditView::GetCursorPos(int* line, int* column, int* lineCount) const {
  const vm::ui::EditorSelection s = Control().GetSelection();
  if (line != nullptr) *line = s.endLine - 1;
  if (column != nullptr) *column = s.endColumn;
  if (lineCount != nullptr) *lineCount = Control().LineCount();
  return 1;
}

bool CNCLEditView::HasSelection() const {
  const vm::ui::EditorSelection s = Control().GetSelection();
  return !(s.startLine == s.endLine && s.startColumn == s.endColumn);
}

int CNCLEditView::SetFont(const EditorFont* font) {
  // A null font selects the default EditorFont.
  const EditorFont f = font != nullptr ? *font : EditorFont{};
  Control().SetFont(f.face, f.PointSize());
  if (QWidget* w = Widget()) w->update();
  return 1;
}

bool CNCLEditView::IsEmpty() const { return Control().TextLength() == 0; }

veld::CTextServer* CNCLEditView::CreateTextServer() { return new CTSLEdit(this); }

int CNCLEditView::SerializeRaw(bool storing, std::string& bytes) {
  CLEditView::SerializeRaw(storing, bytes);
  return 1;
}

int CNCLEditView::SetCursorPos(int line, int column) {
  vm::ui::EditorSelection s;
  s.startLine = s.endLine = line + 1;
  s.startColumn = s.endColumn = column;
  Control().SetSelection(s);
  return 1;
}

bool CNCLEditView::CanEvaluateSelection() const {
  if (!Control().IsCommandAvailable(vm::ui::kEdCut)) return false;
  const vm::ui::EditorSelection s = Control().GetSelection();
  // A caret without a selection passes this test too; EvaluateSelection refuses an empty text
  // itself.
  return s.startLine == s.endLine;
}

bool CNCLEditView::EvaluateSelection() {
  // Zero-filled, and at most 127 characters are copied in, so the expression always reaches the
  // evaluator with a terminator.
  char buffer[kEvalBufferSize] = {};
  const std::string selected = Control().SelectedText();
  // An empty text would evaluate to 0 and replace the selection: a selection of 128 characters
  // or more is refused instead, like any text that does not evaluate.
  if (selected.empty() || selected.size() >= static_cast<std::size_t>(kEvalBufferSize)) {
    QApplication::beep();
    return false;
  }
  std::memcpy(buffer, selected.data(), selected.size());
  // Rewrites the buffer in place, so it has to come before the evaluation that reads the same
  // buffer.
  veld::EvalExpressionRewrite(buffer);
  int error = 0;
  const double value = veld::EvalExpression(buffer, &error);
  if (error != 0) {
    QApplication::beep();
    return false;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  Control().ReplaceSelection(text);
  return true;
}

int CNCLEditView::ContextMenuIndex(bool locked, bool hasSelection) {
  // Unlocked gives 2 or 3, locked gives 4 or 5; the odd number of each pair means text is
  // selected. Locked with a selection is 4 + 1 = 5, which the switch below takes as its default.
  return (locked ? 4 : 2) + (hasSelection ? 1 : 0);
}

std::vector<ContextMenuItem> CNCLEditView::ContextMenuItems(bool locked, bool hasSelection, bool coreRunning) {
  std::vector<ContextMenuItem> items;
  switch (ContextMenuIndex(locked, hasSelection)) {
    case 2:  // "Edit:NoSel"
      items = {{kIdEditPaste, "&Paste"}, {kIdEditSelectAll, "Select &All"}, {0, ""}, {kIdGotoLine, "&Goto Line..."}};
      break;
    case 3:  // "Edit:Sel"
      items = {{kIdEditCut, "Cu&t"},
               {kIdEditCopy, "&Copy"},
               {kIdEditPaste, "&Paste"},
               {kIdEditClear, "&Delete"},
               {0, ""},
               {kIdEvaluateSelection, "&Evaluate Selection"}};
      break;
    case 4:  // "Edit:LockNoSel"
      items = {{kIdEditSelectAll, "Select &All"}, {0, ""}, {kIdGotoLine, "&Goto Line..."}};
      break;
    default:  // "Edit:LockSel"
      items = {{kIdEditCopy, "&Copy"}, {kIdEditSelectAll, "Select &All"}};
      break;
  }
  // The run commands are added to whichever menu was chosen, but only while no run is going on.
  if (!coreRunning) {
    // "Edit:NotRunning"
    items.push_back({0, ""});
    items.push_back({kIdQuickRun, "&QuickRun"});
    items.push_back({kIdQuickVerify, "Quick&Verify"});
    items.push_back({kIdEstimateRuntime, "&Estimate Runtime"});
  }
  return items;
}

bool CNCLEditView::OnViewCommand(int id) {
  if (id == kIdEvaluateSelection) {
    if (CanEvaluateSelection()) EvaluateSelection();
    // The command counts as handled even when nothing could be evaluated, so it does not fall
    // through to the framework.
    return true;
  }
  return OnFrameworkCommand(id);
}

void CNCLEditView::ShowContextMenu(int screenX, int screenY) {
  // Without a running_ callback the core is taken as not running, so the run commands are offered.
  const bool running = running_ && running_();
  QMenu menu(Widget());
  for (const ContextMenuItem& item : ContextMenuItems(locked_, HasSelection(), running)) {
    if (item.id == 0) {
      menu.addSeparator();
      continue;
    }
    QAction* action = menu.addAction(QString::fromStdString(item.text.substr(0, 64)));
    const int id = item.id;
    // Evaluation asks this view and commands the control knows ask the control; the remaining
    // ones, such as the run commands, stay enabled.
    if (id == kIdEvaluateSelection) action->setEnabled(CanEvaluateSelection());
    else if (ControlCommandFor(id) >= 0) action->setEnabled(IsFrameworkCommandAvailable(id));
    QObject::connect(action, &QAction::triggered, &menu, [this, id] {
      if (commandSink_) commandSink_(id);
      else OnViewCommand(id);
    });
  }
  // exec returns only once the menu has closed, which is why the menu and its connections can live
  // on the stack.
  menu.exec(QPoint(screenX, screenY));
}

void CNCLEditView::OnWheel(int notches, bool ctrl) {
  const int first = Control().FirstVisibleLine() - notches * (ctrl ? 10 : 1);
  Control().ScrollToLine(std::max(first, 1));
}

std::uint32_t CNCLEditView::TokenColor(int tokenClass) const {
  if (tokenClass == kTokenClassRedA || tokenClass == kTokenClassRedB) return 0x0000FF;
  return TextColor();
}

void CNCLEditView::ApplyEditorSettings() {
  const EditorSettings& s = GetEditorSettings();
  Control().SetCommentColor(s.commentColor);
  Control().SetShowSyntax(s.showSyntax != 0);
  if (QWidget* w = Widget()) w->update();
}

// Returns a copy of the list, so a view opening or closing does not disturb a caller's loop. The
// pointers do not keep the views alive.
std::vector<CNCLEditView*> CNCLEditView::LiveViews() { return ViewList(); }

void CNCLEditView::RepaintAll() {
  for (CNCLEditView* v : ViewList()) v->ApplyEditorSettings();
}

void CNCLEditView::OnChange() {
  if (auto* doc = dynamic_cast<CNCDoc*>(GetDocument())) doc->OnTextChanged(Control().IsModified());
}

// A locked view has the button-face background; printing switches to the window colour, and
// OnAfterPrint brings the locked colour back.
void CNCLEditView::OnBeforePrint() { SetBackgroundColor(kColorWindow); }

void CNCLEditView::OnAfterPrint() {
  if (locked_) SetBackgroundColor(kColorButtonFace);
}
