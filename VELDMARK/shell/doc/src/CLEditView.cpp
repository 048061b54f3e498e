/*
 * Wraps an editor control as a view and keeps its modified state in step with the document's. Text
 * goes in and out in two forms, one behind a four-byte length and one as bare bytes, and loading
 * either marks the text unmodified. Framework command ids are translated through one table before
 * they reach the control, and printing runs between the two print hooks.
 */
#include "VELDMARK/shell/doc/CLEditView.h"

#include <QWidget>

#include "platform/ui/EditorControl.h"

namespace {
struct CommandPair {
  int framework;
  int control;
};
constexpr CommandPair kCommandMap[] = {
    {kIdFilePrintSetup, vm::ui::kEdPrintSetup}, {kIdEditPaste, vm::ui::kEdPaste},
    {kIdEditClear, vm::ui::kEdClear},           {kIdEditRepeat, vm::ui::kEdRepeat},
    {kIdEditClearAll, vm::ui::kEdClearAll},     {kIdEditReplace, vm::ui::kEdReplace},
    {kIdEditCopy, vm::ui::kEdCopy},             {kIdEditSelectAll, vm::ui::kEdSelectAll},
    {kIdEditCut, vm::ui::kEdCut},               {kIdEditUndo, vm::ui::kEdUndo},
    {kIdEditFind, vm::ui::kEdFind},             {kIdEditRedo, vm::ui::kEdRedo},
    {kIdFilePrint, vm::ui::kEdPrint},
};

// Lowest byte first, whatever the machine's byte order: 300 (0x12C) becomes 2C 01 00 00. Serialize
// reads it back the same way.
void AppendLength32(std::string& bytes, std::uint32_t n) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
}
}  // namespace

CLEditView::CLEditView(QWidget* parent) : control_(std::make_unique<vm::ui::EditorControl>(parent)) {
  ApplyColors();
  control_->SetChangeListener([this] { NotifyChange(); });
}

// The listener captures this, so it is taken off before the view's members are destroyed.
CLEditView::~CLEditView() { control_->SetChangeListener(nullptr); }

QWidget* CLEditView::Widget() { return control_->Widget(); }

// The control's own answer is copied, so the document's flag can also go back to unmodified here.
// OnChange runs even without a document.
void CLEditView::NotifyChange() {
  if (vm::ui::Document* doc = GetDocument()) doc->SetModifiedFlag(control_->IsModified());
  OnChange();
}

// Storing appends to bytes; loading reads from their start and ignores what follows the counted
// text.
bool CLEditView::Serialize(bool storing, std::string& bytes) {
  if (storing) {
    const std::string text = control_->Text();
    AppendLength32(bytes, static_cast<std::uint32_t>(text.size()));
    bytes += text;
    control_->ResetModified();
    return true;
  }
  if (bytes.size() < 4) return false;
  std::uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  // Ten bytes with a length of 7 are refused, as only 6 follow the prefix. Taking 4 from the size,
  // already known to be at least 4, cannot wrap, while adding 4 to a huge length could.
  if (bytes.size() - 4 < length) return false;  // a short read: nothing of it is kept
  control_->SetText(bytes.substr(4, length));
  MarkUnmodified();
  return true;
}

bool CLEditView::SerializeRaw(bool storing, std::string& bytes) {
  if (storing) {
    bytes += control_->Text();
    control_->ResetModified();
  } else {
    control_->SetText(bytes);
    MarkUnmodified();
  }
  return true;
}

// The lock is read first and set again after the text is emptied, so a locked view ends up locked.
void CLEditView::ClearAll() {
  const bool readOnly = control_->IsReadOnly();
  control_->SetText("");
  control_->SetReadOnly(readOnly);
  MarkUnmodified();
}

void CLEditView::MarkUnmodified() {
  control_->ResetModified();
  if (vm::ui::Document* doc = GetDocument()) doc->SetModifiedFlag(false);
}

std::string CLEditView::TextCopy() const { return control_->Text(); }
int CLEditView::TextLength() const { return control_->TextLength(); }
int CLEditView::LineCount() const { return control_->LineCount(); }
int CLEditView::LineLength(int line) const { return control_->LineLength(line); }
std::string CLEditView::LineText(int line) const { return control_->Line(line); }
void CLEditView::SetSelection(const vm::ui::EditorSelection& selection) { control_->SetSelection(selection); }

int CLEditView::ControlCommandFor(int frameworkCommand) {
  for (const CommandPair& p : kCommandMap)
    if (p.framework == frameworkCommand) return p.control;
  return -1;
}

// True says that the id has a control command, not that the command changed something. Printing
// alone needs the hooks around it.
bool CLEditView::OnFrameworkCommand(int frameworkCommand) {
  const int command = ControlCommandFor(frameworkCommand);
  if (command < 0) return false;
  if (command == vm::ui::kEdPrint) {
    OnBeforePrint();
    control_->ExecuteCommand(command);
    OnAfterPrint();
    return true;
  }
  control_->ExecuteCommand(command);
  return true;
}

void CLEditView::PrintPreview(const std::string& title,
                              const std::function<void(QDialog& window, int pages)>& shown) {
  OnBeforePrint();
  control_->PrintPreview(title, shown);
  // Runs once the control's PrintPreview has returned.
  OnAfterPrint();
}

bool CLEditView::IsFrameworkCommandAvailable(int frameworkCommand) const {
  const int command = ControlCommandFor(frameworkCommand);
  return command >= 0 && control_->IsCommandAvailable(command);
}

void CLEditView::SetBackgroundColor(std::uint32_t bgr) {
  background_ = bgr;
  ApplyColors();
}

void CLEditView::SetTextColor(std::uint32_t bgr) {
  text_ = bgr;
  ApplyColors();
}

// The control takes both colours in one call, so the view keeps each and sends the pair when
// either changes.
void CLEditView::ApplyColors() {
  control_->SetColors(text_, background_);
  if (QWidget* w = control_->Widget()) w->update();
}
