#pragma once
// The machine status strip along the bottom of the main frame (template 275): the error
// indicator, the effective feed rate and spindle speed, and the spindle-load, air-pressure and
// queue gauges, drawn from a MachineStatusModel that the information manager feeds. Pressing the
// indicator opens the error report (CErrorWnd) above it.
#include <atomic>
#include <memory>
#include <string>

#include <QPointer>
#include <QWidget>

#include "VELDMARK/shell/controls/CBarDialog.h"
#include "VELDMARK/shell/controls/CCustomLabel.h"
#include "VELDMARK/shell/controls/CQRZGauge.h"
#include "VELDMARK/shell/displays/MachineStatusModel.h"
#include "platform/ui/DialogModel.h"

namespace veld {
struct CtlCore;
}
class CInfoManager;
class CDlgMachineStatus;

inline constexpr int kMachineStatusTemplate = 275;
inline constexpr int kIdErrorIndicator = 1298;
inline constexpr int kIdFeedLabel = 1297;
inline constexpr int kIdSpeedLabel = 1296;
inline constexpr int kIdLoadGauge = 1293;
inline constexpr int kIdAirGauge = 1295;
inline constexpr int kIdQueueGauge = 1292;
inline constexpr int kIdProbeZ = 1299;
// The report pop-up tells the indicator that it has closed.
inline constexpr vm::ui::MessageId kMsgErrorWndClosed = 1343;

// The report pop-up: the text on the tool-tip colours in three frames, closed by losing the
// focus, Esc or a click outside.
class CErrorWnd : public QWidget {
 public:
  CErrorWnd(vm::ui::WindowHandle owner, const std::string& text);
  // Places the pop-up with its bottom at y (above), or its top at y (below), at x - 2; shows it.
  void Show(int x, int y, bool below);
  const std::string& Text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  vm::ui::WindowHandle owner_;
  std::string text_;
  bool closed_ = false;
};

class CErrorIndicator : public CCustomLabel, public vm::ui::Window {
 public:
  explicit CErrorIndicator(CDlgMachineStatus& strip);
  QWidget* Widget() override { return this; }
  // Shows the model's state: text and colours.
  void ShowState(const ErrorIndicatorModel& state);
  // Pressing: the report above the indicator, which shows itself pressed until it closes.
  void Press();
  CErrorWnd* Report() const { return report_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  CDlgMachineStatus& strip_;
  QPointer<CErrorWnd> report_;
};

// The dialog model of the strip's template (it has no data of its own to exchange).
struct MachineStatusDialogModel {
  vm::ui::DialogModel dialogModel;
};

class CDlgMachineStatus : private MachineStatusDialogModel, public CBarDialog {
 public:
  explicit CDlgMachineStatus(veld::CtlCore* core, QWidget* parent = nullptr);
  // Unregisters from the manager first: no call of the poller's thread reaches a dying strip.
  ~CDlgMachineStatus() override;

  // Makes the controls of template 275 and registers the strip with the manager; 1.
  int Create(CInfoManager& manager);
  // The real controller's signals (the gauges follow them), or none.
  void SetSignals(std::unique_ptr<ControllerSignals> source);
  MachineStatusModel& Model() { return model_; }
  CErrorIndicator* Indicator() const { return indicator_; }
  CCustomLabel* FeedLabel() const { return feed_; }
  CCustomLabel* SpeedLabel() const { return speed_; }
  CQRZGauge* Gauge(int id) const;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowPending();
  // Whether the pointer is over one of the controls that have a prompt.
  bool PointerOverControl();

  veld::CtlCore* core_;
  MachineStatusModel model_;
  std::unique_ptr<ControllerSignals> signals_;
  CInfoManager* manager_ = nullptr;
  CErrorIndicator* indicator_ = nullptr;
  CCustomLabel* feed_ = nullptr;
  CCustomLabel* speed_ = nullptr;
  CQRZGauge* load_ = nullptr;
  CQRZGauge* air_ = nullptr;
  CQRZGauge* queue_ = nullptr;
  bool m_bPromptShown = false;
  std::shared_ptr<std::atomic<std::uint32_t>> pending_;
};
