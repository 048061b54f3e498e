#pragma once
// The solid player: turns the played records into command lines for the solid preview engine
// "PREVIEW.DLL", which removes material from the stock and draws the solid into the player's
// window. The player prepares the engine's project file ("TESTPREV.PRJ", made once from the
// template "TESTPREV.PR1") and set-up file ("PREVIEW.RVP", written at every Begin) in the data
// folder, and keeps the engine client that all solid players share.
#include <memory>
#include <vector>

#include "VELDMARK/shell/verify/VerifyPlayer.h"
#include "outside/solidpreview/PreviewApi.h"

namespace vm::sys {
class SharedLibrary;
}

namespace veld {

inline constexpr int kStrPreviewLoadError = 2190;  // "Error loading PREVIEW.DLL.\n..."
inline constexpr const char* kPreviewProjectTemplate = "TESTPREV.PR1";
inline constexpr const char* kPreviewProject = "TESTPREV.PRJ";
inline constexpr const char* kPreviewSetup = "PREVIEW.RVP";
// The most the tool line sends: a diameter of 2.5 (and no more than the stock) and a length of 8.
inline constexpr double kPreviewMostDiameter = 2.5;
inline constexpr double kPreviewMostLength = 8;

// The engine's five calls.
struct PreviewCalls {
  PreviewOpenFn* open = nullptr;
  PreviewCloseFn* close = nullptr;
  PreviewRefreshFn* refresh = nullptr;
  PreviewSetViewAnglesFn* setViewAngles = nullptr;
  PreviewCommandFn* command = nullptr;
};

// The engine client of the process, shared by every solid player.
struct PreviewClient {
  std::unique_ptr<vm::sys::SharedLibrary> g_hPreview;
  PreviewCalls calls;
  bool loaded = false;
  int g_bPreviewOpen = 0;
  long g_nPreviewLine = 1;  // the number of the next command line
  double g_ptPreviewLast[3] = {0, 0, 0};
};
PreviewClient& GetPreviewClient();
// Puts these calls in place of the library's (a test's recording engine); the client counts as
// loaded until ForgetPreviewEngine.
void UsePreviewCalls(const PreviewCalls& calls);
// Closes an open preview and frees the library.
void ForgetPreviewEngine();

class CSolidPlayer : public CVerifyPlayer {
 public:
  CSolidPlayer() = default;
  ~CSolidPlayer() override;

  int MoveTo(const double position[3], int mask) override;
  int Feed(const double position[3], int mask) override;
  int Rapid(const double position[3], int mask) override;
  int Arc(const double end[3], const double centre[3], int mask, int plane, int ccw) override;
  int ToolChange(int tool, int station, int shape, double diameter, double length, double radius,
                 double angle) override;
  int Text(int, const uint8_t*, int) override { return 1; }
  int Begin(VerifyPlayerHost* host) override;
  int Paint() override;
  int Idle() override { return 1; }
  VerifySetupPlayer& GetSetup() override { return m_Setup; }

  VerifySetupSolid m_Setup;

 private:
  bool PrepareProject(const std::string& folder);
  bool WriteSetup(const std::string& folder);
  bool OpenPreview(const std::string& folder);
  // One command line: 1 when the engine took it.
  int Send(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int Line(int command, const double end[3]);
  int ArcLine(int code, const double centre[3], const double end[3]);

  // The engine draws into these pixels; the paint copies them into the window's bitmap.
  std::vector<uint32_t> m_pixels;
  std::unique_ptr<VerifyCanvas> m_pMemDC;
  PreviewTarget m_target{};
};

}  // namespace veld
