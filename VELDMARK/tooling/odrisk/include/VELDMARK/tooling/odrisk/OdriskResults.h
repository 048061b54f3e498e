#pragma once
// The probing-results collector of the thinning worksheet (machines with `EnableOdriskCustom`):
// the sample set, the two custom NC codes it adds to the core (group 0: code 1 the five-point
// probing line, code 0 the worksheet-page line), and the worksheet window it drives on the UI
// thread. The run thread hands work to the UI thread as typed tasks through the UI port.
#include <memory>
#include <string>
#include <vector>

#include "VELDMARK/tooling/odrisk/ProbeSampleSet.h"

namespace veld {

struct CtlCore;
struct NcContext;
struct NcBlockList;

inline constexpr int kOdriskPageCode = 0;
inline constexpr int kOdriskProbeCode = 1;
inline constexpr long kOdriskFail = static_cast<long>(0x80004005L);        // E_FAIL
inline constexpr long kOdriskInvalidArg = static_cast<long>(0x80070057L);  // E_INVALIDARG

// Worksheet-page steps (H of the line).
enum OdriskPageKind : int { kPageShow = 0, kPageStartPart = 1, kPageConfirm = 2, kPageStatus = 3 };

// The worksheet window as the collector drives it. UI thread only.
class OdriskWorksheet {
 public:
  virtual ~OdriskWorksheet() = default;
  virtual bool IsVisible() const = 0;
  virtual void Show(bool show) = 0;
  virtual void BringToTop() = 0;
  // 0 loaded, 1 already loaded, kOdriskInvalidArg when the file cannot be read.
  virtual long LoadTemplate(const std::string& name) = 0;
  virtual void ScheduleRefresh() = 0;
  virtual void ShowConfirmPage(const std::string& name) = 0;
  virtual bool SaveResults() = 0;
};

// The program around the collector. UI thread only.
class OdriskHost {
 public:
  virtual ~OdriskHost() = default;
  // The worksheet window over the collector's samples; null when it cannot be made.
  virtual std::unique_ptr<OdriskWorksheet> CreateWorksheet(ProbeSampleSet& samples) = 0;
  // The path of the NC document being run; empty when none runs.
  virtual std::string RunningProgramPath() = 0;
};

// The work offset's Z and the units the core is in now.
ProbeFrame CurrentProbeFrame(const CtlCore* core);

class OdriskResults {
 public:
  OdriskResults() = default;
  OdriskResults(const OdriskResults&) = delete;
  OdriskResults& operator=(const OdriskResults&) = delete;
  ~OdriskResults();

  // Called while the core initialises: with `EnableOdriskCustom` set, adds the two custom codes
  // and chains its close operation in front of the driver table's. Answers 0.
  int Install(CtlCore* core);
  void SetHost(OdriskHost* host) { m_pHost = host; }

  // UI thread: shows or hides the worksheet (made on first use) and schedules a refresh; 0, or
  // kOdriskFail without a window.
  long ShowWindow(bool show);
  // UI thread: a new part (or the previous one kept, after asking), then the worksheet template
  // `page` ("Thinning.htm" when empty). Answers the template's load result; 0 without loading
  // when the core has a stop status.
  long StartPart(const std::string& page);
  // Any thread: a probe value of the current sample, and a refresh of the worksheet.
  void AddSample(int point, double z);
  // UI thread: one worksheet-page step (OdriskPageKind) with its text.
  void RunPageStep(int kind, const std::string& text);
  // UI thread: the worksheet goes (at the program's end, before the toolkit does).
  void DestroyWindows();

  ProbeSampleSet& Samples() { return m_samples; }
  OdriskWorksheet* Worksheet() { return m_pWnd.get(); }
  CtlCore* Core() const { return m_pCore; }
  bool Installed() const { return m_bInstalled; }

  // Run thread: hands the showing of the worksheet, or a page step, to the UI thread.
  void PostShowWindow();
  void PostPageStep(int kind, std::string text);

  // The driver table's close operation as chained by Install.
  int OnClose(CtlCore* core);

 private:
  ProbeSampleSet m_samples;
  std::unique_ptr<OdriskWorksheet> m_pWnd;
  // Windows forgotten when the core closed: kept (never shown again) until DestroyWindows.
  std::vector<std::unique_ptr<OdriskWorksheet>> m_retired;
  int (*m_pfnPrevClose)(CtlCore*) = nullptr;
  CtlCore* m_pCore = nullptr;
  OdriskHost* m_pHost = nullptr;
  bool m_bInstalled = false;
};

OdriskResults& GetOdriskResults();

// The custom-code handlers (installed by OdriskResults::Install).
int odrisk_probe_code(int stage, NcContext* context, NcBlockList* list);
int odrisk_page_code(int stage, NcContext* context, NcBlockList* list);

}  // namespace veld
