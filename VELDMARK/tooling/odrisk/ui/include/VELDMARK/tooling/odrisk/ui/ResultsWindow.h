#pragma once
// The "Thinning Worksheet" window: a small floating frame whose client area is the HTML view of
// the filled worksheet, with the entry fields of a confirm-step page under it. Links to
// "ACTION:..." are commands to the program; every other address outside the installation's pages
// is refused. UI thread only.
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "VELDMARK/tooling/odrisk/OdriskResults.h"
#include "VELDMARK/tooling/odrisk/ResultsViewModel.h"

class QComboBox;
class QFormLayout;
class QTimer;

namespace vm::ui {
class HtmlView;
}

namespace veld {

struct CtlCore;

inline constexpr const char* kResultsWndTitle = "Thinning Worksheet";
inline constexpr const char* kResultsPlacementSection = "OdriskCapture";
inline constexpr const char* kResultsPlacementKey = "ResultsWndPos";

// What the worksheet needs of the program around it.
struct WorksheetEnvironment {
  std::function<int()> runMode;           // the application's run mode
  std::function<bool()> coreRunning;      // a program is running
  std::function<void()> runContinue;      // posts the main window's Run/Continue command (32771)
  std::function<void()> beep;             // the information sound
};

class CResultsView : public QWidget {
 public:
  CResultsView(ProbeSampleSet& samples, CtlCore* core, WorksheetEnvironment environment, QWidget* parent);
  ~CResultsView() override;

  long LoadTemplate(const std::string& name);
  void ScheduleRefresh();
  void Refresh();
  void ShowConfirmPage(const std::string& name);
  void ClearConfirmPage();
  bool SaveResults();
  // One look at the run state (the timers' ticks and the frame's 100 ms timer).
  void CheckRunState();
  // Message 1068 (WM_USER + 44) with its number, posted by the "ACTION:" links.
  void OnWorksheetCommand(int command);
  // The address the browser is asked to go to: true when it was handled or refused.
  bool OnBeforeNavigate(const std::string& address);

  vm::ui::HtmlView* Browser() const { return browser_; }
  ResultsViewModel& Model() { return model_; }
  // The entry field of a form element (null when the page has none).
  QWidget* FormField(const std::string& id) const;

 private:
  void OnTimer();
  void BuildForm();

  ResultsViewModel model_;
  WorksheetEnvironment environment_;
  vm::ui::HtmlView* browser_ = nullptr;
  QWidget* formPanel_ = nullptr;
  QFormLayout* formLayout_ = nullptr;
  std::map<std::string, QPointer<QWidget>> formWidgets_;
  QTimer* refreshTimer_ = nullptr;
  std::uint32_t refreshDue_ = 0;
  std::string lastShown_;
};

class COdriskResultsWnd final : public QWidget, public OdriskWorksheet {
 public:
  COdriskResultsWnd(ProbeSampleSet& samples, CtlCore* core, WorksheetEnvironment environment, QWidget* owner);
  ~COdriskResultsWnd() override;

  CResultsView* View() const { return view_; }

  bool IsVisible() const override { return isVisible(); }
  void Show(bool show) override;
  void BringToTop() override;
  long LoadTemplate(const std::string& name) override { return view_->LoadTemplate(name); }
  void ScheduleRefresh() override { view_->ScheduleRefresh(); }
  void ShowConfirmPage(const std::string& name) override { view_->ShowConfirmPage(name); }
  bool SaveResults() override { return view_->SaveResults(); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void OnTimer();
  void SchedulePlacementSave();
  void RestorePlacement();

  WorksheetEnvironment environment_;
  CResultsView* view_ = nullptr;
  QTimer* timer_ = nullptr;
  std::uint32_t placementDue_ = 0;  // 0: nothing to save
};

}  // namespace veld
