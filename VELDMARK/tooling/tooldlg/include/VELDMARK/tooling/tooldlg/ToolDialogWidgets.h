#pragma once
// The drawn tools (CListTools, CBtnTool, CBtnToolPreview) and the widget dialogs of the tool
// library models, with a modal runner that builds the right one for a model.
#include <functional>
#include <memory>

#include <QListWidget>
#include <QPushButton>

#include "VELDMARK/widgets/ModalRunner.h"
#include "VELDMARK/tooling/ToolLibrary.h"
#include "platform/ui/Dialog.h"

namespace veld {

class CDlgTools;
class CDlgMatlType;
class CDlgSelTool;

// Draws a tool's outline into the rectangle with the current pen.
void PaintTool(QPainter& painter, const CTool& tool, const QRect& rect, double scale, double extraLength);

// An owner-drawn list of tool pictures, all at one scale; each item's text is the tool number.
class CListTools : public QListWidget {
 public:
  explicit CListTools(QWidget* parent = nullptr);
  // Every tool n of the library: without tool 0 with flag 2, without undefined tools with flag 1,
  // and only those the filter accepts. False when an item cannot be added.
  bool Fill(CToolLibrary& library, int flags, std::function<bool(const CTool&, int)> filter = {});
  void UpdateScale();
  void SetItemHeight(int pixels);
  int ItemHeight() const { return itemHeight_; }
  CTool* ToolAt(int row) const;
  double m_dReferenceLength = 0;
  double m_dScale = 0;

 private:
  class Delegate;
  int itemHeight_ = 60;
};

// A button showing one tool.
class CBtnTool : public QPushButton {
 public:
  explicit CBtnTool(QWidget* parent = nullptr);
  void SetTool(const CTool* tool);
  double m_dReferenceLength = 0;
  double m_dScale = 0;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void UpdateScale();
  const CTool* tool_ = nullptr;
};

// A button showing the picture of a tool type (a sample tool of that type drawn).
class CBtnToolPreview : public QPushButton {
 public:
  explicit CBtnToolPreview(QWidget* parent = nullptr);
  // Bitmaps 172-176 are types 1-5, 177 type 0.
  void LoadBitmap(int bitmapId);
  int Bitmap() const { return bitmap_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int bitmap_ = 177;
};

std::unique_ptr<vm::ui::Dialog> MakeToolsDialog(CDlgTools& model, QWidget* parent);
std::unique_ptr<vm::ui::Dialog> MakeMatlTypeDialog(CDlgMatlType& model, QWidget* parent);
std::unique_ptr<vm::ui::Dialog> MakeSelToolDialog(CDlgSelTool& model, QWidget* parent);

class ToolDialogRunner : public ModalRunner {
 public:
  explicit ToolDialogRunner(QWidget* parent) : parent_(parent) {}
  int DoModal(vm::ui::DialogModel& dialog) override;
  std::unique_ptr<vm::ui::Dialog> Make(vm::ui::DialogModel& dialog);

 private:
  QWidget* parent_;
};

}  // namespace veld
