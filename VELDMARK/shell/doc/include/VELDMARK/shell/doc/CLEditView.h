#pragma once
// A document view that is an editor control: its text as the document's file contents, the
// framework's edit commands mapped onto the control's own, colours, and the change notification
// that keeps the document's modified flag. UI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Document.h"

class QDialog;
class QWidget;

namespace vm::ui {
class EditorControl;
struct EditorSelection;
}  // namespace vm::ui

// Framework command identifiers the view handles.
inline constexpr int kIdFilePrintSetup = 57606;
inline constexpr int kIdFilePrint = 57607;
inline constexpr int kIdFilePrintPreview = 57609;
inline constexpr int kIdEditClear = 57632;
inline constexpr int kIdEditClearAll = 57633;
inline constexpr int kIdEditCopy = 57634;
inline constexpr int kIdEditCut = 57635;
inline constexpr int kIdEditFind = 57636;
inline constexpr int kIdEditPaste = 57637;
inline constexpr int kIdEditRepeat = 57640;
inline constexpr int kIdEditReplace = 57641;
inline constexpr int kIdEditSelectAll = 57642;
inline constexpr int kIdEditUndo = 57643;
inline constexpr int kIdEditRedo = 57644;

// Colours as 0x00BBGGRR.
inline constexpr std::uint32_t kColorWindow = 0xFFFFFF;
inline constexpr std::uint32_t kColorWindowText = 0x000000;
inline constexpr std::uint32_t kColorButtonFace = 0xF0F0F0;
inline constexpr std::uint32_t kColorHighlight = 0xD77800;
inline constexpr std::uint32_t kColorHighlightText = 0xFFFFFF;

class CLEditView : public vm::ui::View {
 public:
  explicit CLEditView(QWidget* parent = nullptr);
  ~CLEditView() override;
  CLEditView(const CLEditView&) = delete;
  CLEditView& operator=(const CLEditView&) = delete;

  QWidget* Widget() override;
  vm::ui::EditorControl& Control() { return *control_; }
  const vm::ui::EditorControl& Control() const { return *control_; }

  // The file contents with a leading 32-bit little-endian length. Loading takes that many bytes
  // after the length as the new text (a short read drops what was read; false); storing
  // appends the length and the text to bytes. Both leave the text unmodified.
  bool Serialize(bool storing, std::string& bytes);
  // The file contents as they are: loading makes all of bytes the new text, storing appends the
  // text. Both leave the text unmodified.
  bool SerializeRaw(bool storing, std::string& bytes);
  // Empties the text; the text and the document are unmodified.
  void ClearAll();

  // The whole text with CR LF line ends, and its length.
  std::string TextCopy() const;
  int TextLength() const;
  int LineCount() const;
  // Length and text of a 1-based line (without its line end).
  int LineLength(int line) const;
  std::string LineText(int line) const;
  void SetSelection(const vm::ui::EditorSelection& selection);

  // The control's command for a framework command; -1 when it has none.
  static int ControlCommandFor(int frameworkCommand);
  // Runs a mapped framework command on the control (print: the print colours apply); false
  // when the command is not one of the view's.
  bool OnFrameworkCommand(int frameworkCommand);
  bool IsFrameworkCommandAvailable(int frameworkCommand) const;
  // The print preview of the text in the print colours (modal); `shown` gets the preview window
  // and its page count once the pages are laid out.
  void PrintPreview(const std::string& title, const std::function<void(QDialog& window, int pages)>& shown);

  std::uint32_t BackgroundColor() const { return background_; }
  std::uint32_t TextColor() const { return text_; }

 protected:
  // The text changed (the document's modified flag is already updated).
  virtual void OnChange() {}
  // Before and after the control prints.
  virtual void OnBeforePrint() {}
  virtual void OnAfterPrint() {}
  void SetBackgroundColor(std::uint32_t bgr);
  void SetTextColor(std::uint32_t bgr);

 private:
  void NotifyChange();
  void ApplyColors();
  // New text: the control and the document count as unchanged.
  void MarkUnmodified();

  std::unique_ptr<vm::ui::EditorControl> control_;
  std::uint32_t background_ = kColorWindow;
  std::uint32_t text_ = kColorWindowText;
  std::uint32_t selectionBackground_ = kColorHighlight;
  std::uint32_t selectionText_ = kColorHighlightText;
  int doubleBuffered_ = 0;
};
