#pragma once
// The "ATC Control" tool bar's station button: it shows the tool in the spindle and drops down a
// palette of every station; choosing one asks the frame to insert (or remove) that station's tool.
// It is an information display, told when the current tool changes.
#include <functional>

#include <QPointer>
#include <QWidget>

#include "VELDMARK/widgets/InfoManager.h"
#include "VELDMARK/tooling/atcdlg/PopupPalette.h"
#include "platform/ui/OwnerDraw.h"

class QToolBar;

namespace veld {

struct CtlCore;
class CATCPopDownButton;

class CPopupPalette : public QWidget {
 public:
  CPopupPalette(CATCPopDownButton& owner, int stations, int highlight);
  const PaletteGeometry& Geometry() const { return m_geometry; }
  int Hover() const { return m_nHover; }
  const std::string& Caption() const { return m_strCaption; }
  void SetCaption(const std::string& caption);
  // Closes once: with the hovered station (choice) or without.
  void ClosePalette(bool choice);

  int m_nHighlight;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void SetHover(int station);
  CATCPopDownButton& m_owner;
  PaletteGeometry m_geometry;
  int m_nHover = -2;
  bool m_bClosing = false;
  std::string m_strCaption;
};

class CATCPopDownButton : public vm::ui::OwnerDrawButton, public CInfoDisplay {
 public:
  // insertStation runs the frame's command 38501 + station.
  CATCPopDownButton(CtlCore* core, std::function<void(int command)> runCommand, QWidget* parent = nullptr);
  ~CATCPopDownButton() override;

  // Takes the place of the bar's button for the command; 1.
  int PlaceOnToolBar(QToolBar* bar, int commandId);
  // Registers with the information manager (and leaves it when destroyed).
  void Register(CInfoManager& manager);
  void ShowPalette();

  // ---- information display ----
  void EnterMode(CtlCore* core, int mode) override;
  void LeaveMode(CtlCore* core, int oldMode) override;
  void ToolChanged(int tool) override;

  // ---- the palette's messages ----
  void OnPaletteChoice(int station);
  void OnPaletteNoChoice();
  void OnPaletteHover(int item);
  int OnPaletteAskTool(int item) const;

  CPopupPalette* Palette() const { return m_pPalette; }
  int m_nMode = 0;
  int m_nSpindleItem = 0;
  bool m_bTracking = false;
  bool m_bInside = false;
  bool m_bPressed = false;

 protected:
  void DrawItem(QPainter& painter, const QRect& rect, const vm::ui::DrawItemState& state) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  CtlCore* m_pCore;
  std::function<void(int)> m_runCommand;
  CInfoManager* m_pManager = nullptr;
  QPointer<CPopupPalette> m_pPalette;
};

}  // namespace veld
