#pragma once
// The tool setup wizard without widgets: ten pages that define a reference height with the
// reference tool (tool 0) and then set each tool's height by touching it off at that height.
// Tool changes run as M6 lines on the core; the pages watch the core until it stops.
#include <cstdint>
#include <string>
#include <vector>

namespace veld {

struct CtlCore;

// The pages in the sheet's order.
enum WizToolPage : int {
  kWizWelcome = 0,      // CWizTool1
  kWizRefOptions,       // CWizTool2
  kWizInsertRef,        // CWizTool3
  kWizMoveRef,          // CWizTool4 (jog)
  kWizRemoveRef,        // CWizTool4b
  kWizRefSet,           // CWizTool5
  kWizSelectTool,       // CWizTool6
  kWizInsertTool,       // CWizTool7
  kWizMoveTool,         // CWizTool8 (jog)
  kWizComplete,         // CWizTool9
  kWizPageCount,
};

// The wizard's buttons.
inline constexpr int kWizButtonBack = 1;
inline constexpr int kWizButtonNext = 2;
inline constexpr int kWizButtonFinish = 4;

// The wizard's flags.
inline constexpr std::uint32_t kWizDefineReference = 1;
inline constexpr std::uint32_t kWizPendingRestore = 4;
inline constexpr std::uint32_t kWizLibraryChanged = 8;
inline constexpr std::uint32_t kWizFinished = 16;
inline constexpr std::uint32_t kWizReferenceInserted = 32;
inline constexpr std::uint32_t kWizMoreTools = 64;

// The marked M6 lines the wizard runs: insert the tool (the reference tool for T0), or remove the
// reference tool.
inline constexpr const char* kWizInsertMarker = "Q1234";
inline constexpr const char* kWizRemoveMarker = "Q4321";
inline constexpr unsigned kWizCyclePeriodMs = 500;
inline constexpr unsigned kWizJogPeriodMs = 50;
inline constexpr double kWizHeightLimit = 4;
inline constexpr int kWizCaption = 2184;

// "M6T<tool>", 20 blanks and the marker.
std::string WizToolChangeLine(int tool, const char* marker);
// A length as the last page shows it: "%.5lf" in inches or "%.4lf" in millimetres (the value
// times 25.4), without trailing zeros and then without a trailing decimal point.
std::string WizLengthText(double inches, bool metric);

// What the wizard asks of the program's windows.
class WizardHost {
 public:
  virtual ~WizardHost() = default;
  virtual void SetMessageText(const std::string& text) { (void)text; }
  // The jog bar beside the wizard while a jog page shows, and back as it was.
  virtual void EnterJogPage() {}
  virtual void LeaveJogPage() {}
  // The wizard becomes the active window after a tool change.
  virtual void ActivateWizard() {}
  // Every displayed position becomes 0; true when it worked.
  virtual bool ZeroPosition() { return false; }
  virtual void Beep() {}
  // Runs one program line on the core (ctl_run_text_lines); the core reads running until it ends.
  virtual int RunLine(CtlCore* core, const std::string& line);
};

class CWizardTool {
 public:
  CWizardTool(CtlCore* core, WizardHost& host);
  // Puts back a height that was zeroed and not measured.
  ~CWizardTool();
  CWizardTool(const CWizardTool&) = delete;
  CWizardTool& operator=(const CWizardTool&) = delete;

  // ---- the sheet's messages ----
  int GetTool() const { return m_nTool; }
  // With a pending restore, the previous tool's height becomes the saved height first.
  void SetTool(int tool);
  std::uint32_t TestFlags(std::uint32_t mask) const { return m_dwFlags & mask; }
  std::uint32_t ChangeFlags(std::uint32_t mask, bool set);
  void SaveHeight(double height) { m_dSavedHeight = height; }

  // ---- pages ----
  // Shows the first page.
  void Start();
  int Page() const { return m_nPage; }
  void Next();
  void Back();
  // The radio choices of pages 1, 2 and 10 (0: the first option).
  void ChooseOption(int option);
  int Option() const { return m_aOption[m_nPage]; }
  // The insert/remove button of pages 3, 5 and 8.
  void PressPageButton();
  // The tool-change cycle's 500 ms timer; true while it still runs.
  bool OnCycleTimer();
  bool CycleRunning() const { return m_bCycle; }
  // Page 7's list: the defined tools other than tool 0; the selected item.
  const std::vector<int>& ToolList() const { return m_tools; }
  void SelectToolItem(int index);
  int SelectedToolItem() const { return m_nToolItem; }
  // Finish posts Cancel, which ends the wizard.
  void Finish();
  void Cancel();
  bool Closed() const { return m_bClosed; }

  // ---- what the window shows ----
  int Buttons() const { return m_nButtons; }
  bool CancelEnabled() const { return m_bCancelEnabled; }
  bool PageButtonEnabled() const { return m_bPageButton; }
  // Page 10: "Tool length offset for tool %d set to:" and the length.
  std::string CompleteText() const;
  std::string LengthText() const;
  double SavedHeight() const { return m_dSavedHeight; }

 private:
  void Go(int page);
  void Activate();
  void Leave();
  void StartCycle(const std::string& status, const std::string& line);
  void EndCycle();
  bool ChangerRefuses();
  void SetHeight(int tool, double height);
  double ToolLength(int tool) const;
  bool Metric() const;

  CtlCore* m_pCore;
  WizardHost& m_host;
  int m_nTool = 0;
  std::uint32_t m_dwFlags = 0;
  double m_dSavedHeight = 0;
  int m_nPage = -1;
  int m_aOption[kWizPageCount] = {};
  int m_nButtons = 0;
  bool m_bCancelEnabled = true;
  bool m_bPageButton = false;
  bool m_bCycle = false;
  bool m_bClosed = false;
  bool m_bToolsFilled = false;
  std::vector<int> m_tools;
  int m_nToolItem = -1;
};

}  // namespace veld
