#pragma once
// The 45K spindle's dialogs as plain classes (state, rules and commands without widgets), and the
// seam through which the spindle runs them: the program's windows install their own; without
// them the warm-up runs its loop on the process clock and the prompt asks through the UI port.

#include <cstdint>
#include <string>

namespace veld {

class CXT45KSpindle;
struct CtlCore;

// "Warming Spindle...": progress of a warm-up, the remaining time, its end.
class CDlg45KWarmup {
 public:
  // output: the output value the spindle runs at now.
  CDlg45KWarmup(CXT45KSpindle& spindle, int output, CtlCore* core);
  // One update (every 1000 ms): the progress position and remaining text; the result the dialog
  // ends with (IDOK, IDCANCEL), 0 while it goes on. A change of the warm-up output (the second
  // hibernation stage) drives the spindle at the new value.
  int Tick();
  // Ticks every 1000 ms of the process clock until the dialog ends.
  int RunModal();

  std::uint32_t m_nTotal = 75000;  // ms
  std::uint64_t m_nStart;          // process clock ms
  bool m_bPromptAfter = true;      // "Prompt after warmup complete (before resuming)"
  bool m_bShowPromptAfter = false;
  bool m_bShowContinue = false;    // "Continue Now"
  int m_nPosition = 0;
  std::string m_strRemaining;

 private:
  CXT45KSpindle& m_spindle;
  CtlCore* m_pCore;
  int m_nOutput;
};

// "Spindle Warmup Options".
class CDlg45KWarmupOptions {
 public:
  explicit CDlg45KWarmupOptions(CXT45KSpindle& spindle);
  // OK: the spindle takes the choices; the prompt choice is written as `SuppressPrompt`.
  void OnOK();

  int m_nChoice;           // 0 always prompt, 1 always speed-limited, 2 always warm up
  bool m_bContinue;        // "&Continue Running after Warmup"
  bool m_bRestoreSpeed;    // "&Restore Speed after Warmup"

 private:
  CXT45KSpindle& m_spindle;
};

class SpindleUi {
 public:
  virtual ~SpindleUi() = default;
  // "Spindle Warmup Required": 6 warm up now, 7 continue speed-limited, 2 cancel.
  virtual int RunWarmupPrompt(CXT45KSpindle& spindle);
  virtual int RunWarmup(CDlg45KWarmup& dialog) { return dialog.RunModal(); }
  // The options dialog; its result (IDOK applies it).
  virtual int RunWarmupOptions(CDlg45KWarmupOptions& dialog);
  // "Setup Spindle" with the warm-up group; its result.
  virtual int RunSpindleSetup(CtlCore* core, CXT45KSpindle& spindle);
};

// The installed dialogs (null: the defaults again); not owned.
SpindleUi& GetSpindleUi();
void SetSpindleUi(SpindleUi* ui);

}  // namespace veld
