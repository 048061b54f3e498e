#pragma once
// The changers' operator dialogs as widget dialogs over their models, the station list and combo
// they draw, and QtAtcWindows, the changers' dialog seam that veldmark installs.
#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>

#include "VELDMARK/tooling/atcdlg/AtcDialogs.h"
#include "VELDMARK/tooling/atcdlg/DlgATCConfig.h"
#include "platform/ui/OwnerDraw.h"
#include "VELDMARK/tooling/ui/AtcDialogWidgets.h"
#include "platform/ui/Dialog.h"

class QPainter;
class QTimer;

namespace veld {

// One cell of the changer picture, with the tool's number in white (tool 0: none), centred in
// `rect`; silver is transparent.
void DrawChangerCell(QPainter& painter, const QRect& rect, int cell, int tool);
// One station as the lists draw it: the face, for a list the station number in a 14-pixel column,
// the changer's cell centred in the rest with the tool number on it, and the spindle's frame.
void DrawStationItem(QPainter& painter, const QRect& rect, int stationNumber, int tool, bool spindle, bool focus);

// "Tool Station Use": a row per station, the station in the spindle framed.
class CStationListbox : public QListWidget {
 public:
  explicit CStationListbox(QWidget* parent = nullptr);
  // Fills the rows from the station tools.
  void SetStations(const std::vector<int>& tools);
  void SetSpindleItem(int item);
  int m_nSpindleItem = -1;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void UpdateRowHeight();
};

// A combo of tools (0: the empty entry) drawn as stations.
class CStationCombo : public QComboBox {
 public:
  explicit CStationCombo(QWidget* parent = nullptr);
  void SetTools(const std::vector<int>& tools);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class OperateAtcDialog : public vm::ui::Dialog {
 public:
  OperateAtcDialog(CDlgATC& model, QWidget* parent);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  CDlgATC& m_model;
  QTimer* m_timer;
};

class ConfigureAtcDialog : public vm::ui::Dialog {
 public:
  ConfigureAtcDialog(CDlgATCCfg& model, QWidget* parent);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Show();
  CDlgATCCfg& m_model;
  CStationListbox* m_list;
  CStationCombo* m_combo;
};

class StationToolDialog : public vm::ui::Dialog {
 public:
  StationToolDialog(CDlgATCStationTool& model, QWidget* parent);
};

class AtcWaitDialog : public vm::ui::Dialog {
 public:
  AtcWaitDialog(CDlgATCWait& model, QWidget* parent);
};

// "Reference Tool Insert/Remove" (with its E-stop note) and "Ready to Continue...".
class RefToolDialog : public vm::ui::Dialog {
 public:
  RefToolDialog(CRefToolStep& model, const char* caption, bool estopNote, QWidget* parent);
};

// The terminal's edit: navigation keys do nothing, typed characters go to the unit.
class CTerminalEdit : public QPlainTextEdit {
 public:
  CTerminalEdit(CDlgATCTerminal& model, QWidget* parent);
  // Appends the unit's text (its line breaks as carriage return + line feed) at the end.
  void AppendUnitText(const std::string& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  CDlgATCTerminal& m_model;
};

class AtcTerminalDialog : public vm::ui::Dialog {
 public:
  AtcTerminalDialog(CDlgATCTerminal& model, QWidget* parent);
  CTerminalEdit* Edit() const { return m_edit; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  CTerminalEdit* m_edit;
};

// The terminal over the XT changer, modal on the UI thread.
void RunAtcTerminal(CAtcXT& atc, QWidget* parent);

// The carousel strip: a cell per station, the dialog's position in the middle; a click on a cell
// makes it the position and sends the strip's command.
class CCarouselButton : public vm::ui::OwnerDrawButton {
 public:
  CCarouselButton(CarouselStrip& strip, const CDlgATCConfig& dialog, QWidget* parent);

 protected:
  void DrawItem(QPainter& painter, const QRect& rect, const vm::ui::DrawItemState& state) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  CarouselStrip& m_strip;
  const CDlgATCConfig& m_dialog;
  bool m_bTracking = false;
  bool m_bPushed = false;
};

class ATCConfigXtDialog : public vm::ui::Dialog {
 public:
  ATCConfigXtDialog(CDlgATCConfig& model, QWidget* parent);
  CCarouselButton* Carousel() const { return m_carousel; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Refresh();
  CDlgATCConfig& m_model;
  CCarouselButton* m_carousel;
  QTimer* m_timer;
};

class QtAtcWindows : public QtAtcUi {
 public:
  bool RunConfigXT(CAtcXT& atc, void* window) override;
  bool RunOperate4Station(CAtc4Station& atc, void* window) override;
  bool RunConfigure(CATC& atc, AtcConfiguration& config) override;
  bool RunStationTool(CATC& atc, int station, int& tool) override;
  bool RunWait(CATC& atc, CtlCore* core, const char* text, int kind) override;
  bool RunReferenceToolAction(CtlCore* core, bool insert) override;
  bool RunReferenceToolContinue(CtlCore* core, bool insert) override;
};

}  // namespace veld
