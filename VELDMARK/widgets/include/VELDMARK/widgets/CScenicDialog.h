#pragma once
// A modeless dialog that lives in a bar and has a picture as its background. The picture is
// loaded on first use, released when the bar is hidden (message 1271 with 0, at the next idle
// pass) and loaded again when needed; the bar can be dragged by the background.
#include <string>

#include "common/machines/DIBResource.h"
#include "common/machines/DlgBase.h"
#include "platform/ui/Dialog.h"

class CScenicDialog : public CDlgBase, public vm::ui::Dialog {
 public:
  CScenicDialog(int templateId, QWidget* parent = nullptr);
  ~CScenicDialog() override;

  // Remembers the picture's bitmap id; 1.
  int SetBackground(int bitmapId);
  // Frees the picture (1 when one was loaded) and clears a pending release.
  int ClearBackground();
  // Loads the picture and takes its size; 1, or 0 when it cannot be loaded.
  int LoadBackground();
  // The tool-tip text of a control (or of the dialog itself): nonzero when the text has a
  // status-line part before its first line break. The default has no text.
  virtual int GetToolTipText(QWidget* control, std::string& text);

  // Message 1271: 0 asks for a release at the next idle pass; anything else loads the picture.
  void OnBarShown(bool shown);
  // Message 1233: cursor, status line and a pending release; it asks the display server nothing
  // (IdleInput.h).
  void OnBarIdle();
  // The tip shown for a control (or the dialog) and its status-line part, as a tool tip would.
  std::string ToolTipFor(QWidget* control);

  bool HasPicture() const { return picture_.IsLoaded(); }
  int BackgroundId() const { return backgroundId_; }
  bool ReleasePending() const { return releasePending_; }
  bool StatusLineOwner() const { return statusOwner_; }
  const CDIBResource& Picture() const { return picture_; }

  // OK and Cancel do nothing: the dialog stays in its bar.
  void OnOK() override {}
  void OnCancel() override {}

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int backgroundId_ = 0;
  CDIBResource picture_;
  bool statusOwner_ = false;
  bool releasePending_ = false;
};
