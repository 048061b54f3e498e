/*
 * Shows the cut part by driving a preview engine, loaded from a library, with numbered text lines.
 * Begin prepares the project and setup files in the data folder, opens the engine on this player's
 * pixel buffer and sends the current tool. Moves then become lines that pass through Send, and
 * Paint has the engine refresh the pixels before copying them to the canvas. The engine's calls,
 * open flag, line counter and last point sit in one client shared by the whole process. Arc starts
 * from that last point, so moves have to arrive in program order.
 */
#include "VELDMARK/shell/verify/SolidPlayer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>

#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/Tolerance.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/shell/verify/VerifyLiveMove.h"
#include "platform/sys/Library.h"

namespace veld {

namespace {

constexpr double kSolidPi = 3.14159265358979323846;
constexpr uint32_t kLogVerifyFault = 18;
constexpr int kSmallestPreview = 10;
constexpr ResString kSolidStrings[] = {
    {kStrPreviewLoadError, "Error loading PREVIEW.DLL.\nYou may need to reinstall the software."},
};

// The engine's library exports its calls by number; here each number is found under its name.
struct PreviewExport {
  int ordinal;
  const char* name;
};
constexpr PreviewExport kExports[] = {
    {2, outside::preview::kOpenName},          {3, outside::preview::kCloseName},
    {4, outside::preview::kRefreshName},       {8, outside::preview::kSetViewAnglesName},
    {11, outside::preview::kCommandName},
};

// The context is the host that OpenPreview stores in m_target, which is null when the player has
// no window.
void RepaintTarget(void* context) {
  auto* host = static_cast<VerifyPlayerHost*>(context);
  if (host != nullptr) host->Invalidate(host->ClientRect());
}

// Loads the library from the program folder (never through a search path). False, with message
// 2190, when it or one of its calls is missing.
bool LoadPreviewEngine(PreviewClient& client) {
  // Calls set through UsePreviewCalls count as loaded too, so no library is opened over them.
  if (client.loaded) return true;
  auto library = vm::sys::SharedLibrary::Open(GetProgramFolder() + outside::preview::kLibraryName);
  PreviewCalls calls;
  if (library != nullptr) {
    for (const PreviewExport& e : kExports) {
      void* symbol = library->Symbol(e.name);
      switch (e.ordinal) {
        case 2: calls.open = reinterpret_cast<PreviewOpenFn*>(symbol); break;
        case 3: calls.close = reinterpret_cast<PreviewCloseFn*>(symbol); break;
        case 4: calls.refresh = reinterpret_cast<PreviewRefreshFn*>(symbol); break;
        case 8: calls.setViewAngles = reinterpret_cast<PreviewSetViewAnglesFn*>(symbol); break;
        case 11: calls.command = reinterpret_cast<PreviewCommandFn*>(symbol); break;
        default: break;
      }
    }
  }
  // The calls are gathered in a local copy and reach the client once all five are found, so a
  // failed load leaves the client as it was.
  if (library == nullptr || calls.open == nullptr || calls.close == nullptr || calls.refresh == nullptr ||
      calls.setViewAngles == nullptr || calls.command == nullptr) {
    RegisterResStrings(kSolidStrings);
    MessageBoxRequest box;
    box.text = FindResString(kStrPreviewLoadError);
    box.icon = MbIcon::Error;
    GetUiPort().MessageBox(box);
    return false;
  }
  // The client must keep the library open for as long as it holds the calls, which point into it.
  client.g_hPreview = std::move(library);
  client.calls = calls;
  client.loaded = true;
  return true;
}

}  // namespace

// Built on first use and shared by all solid players, so one player's destructor closes the
// preview for the others as well.
PreviewClient& GetPreviewClient() {
  static PreviewClient client;
  return client;
}

// Installs the given calls without a library. Forgetting comes first so that an open preview is
// closed through the calls that opened it.
void UsePreviewCalls(const PreviewCalls& calls) {
  ForgetPreviewEngine();
  PreviewClient& client = GetPreviewClient();
  client.calls = calls;
  client.loaded = true;
}

// The order matters: close runs while its code is still loaded, then the pointers are cleared, and
// the library goes last. The next OpenPreview loads it again.
void ForgetPreviewEngine() {
  PreviewClient& client = GetPreviewClient();
  if (client.loaded && client.g_bPreviewOpen != 0 && client.calls.close != nullptr) client.calls.close();
  client.g_bPreviewOpen = 0;
  client.calls = {};
  client.loaded = false;
  client.g_hPreview.reset();
}

// The engine was given the addresses of m_target and m_pixels, so it has to be closed before these
// members are destroyed.
CSolidPlayer::~CSolidPlayer() { ForgetPreviewEngine(); }

// ---- Files -------------------------------------------------------------------------------------

bool CSolidPlayer::PrepareProject(const std::string& folder) {
  const std::string project = folder + kPreviewProject;
  // An existing project is kept as it is; the template is expanded only when there is none.
  if (FileExists(project)) return true;
  std::ifstream in(folder + kPreviewProjectTemplate);
  std::FILE* out = in ? std::fopen(project.c_str(), "w") : nullptr;
  if (out == nullptr) {
    LogPrintf(kLogVerifyFault, "Error (%d) creating TESTPREV.PRJ file - missing PR1 template", errno);
    return false;
  }
  bool written = true;
  for (std::string line; written && std::getline(in, line);) {
    // The search resumes behind the inserted folder, so a folder name that itself contains the
    // mark can't cause an endless loop.
    for (size_t at = line.find("<PATH>"); at != std::string::npos; at = line.find("<PATH>", at + folder.size()))
      line.replace(at, 6, folder);
    written = std::fputs(line.c_str(), out) >= 0 && std::fputc('\n', out) != EOF;
  }
  written = !in.bad() && written;
  // fclose stands first so that the file is closed even after a failed write.
  written = std::fclose(out) == 0 && written;
  if (!written) {
    // A partial file left here would pass the FileExists test on the next call and be used as the
    // project.
    std::remove(project.c_str());
    LogPrintf(kLogVerifyFault, "Exception while creating TESTPREV.PRJ file");
    return false;
  }
  return true;
}

bool CSolidPlayer::WriteSetup(const std::string& folder) {
  std::FILE* out = std::fopen((folder + kPreviewSetup).c_str(), "w");
  if (out == nullptr) return false;
  const VerifySettings& s = m_Settings;
  int failed = 0;
  auto put = [&](const char* format, auto... values) {
    if constexpr (sizeof...(values) == 0) {
      if (std::fputs(format, out) < 0) failed = 1;
    } else if (std::fprintf(out, format, values...) < 0) {
      failed = 1;
    }
  };
  put("0 24003 0 0 9\n");
  put("0 24002 0 0 0\n");
  put("0 24100 %g %g\n", 2.5, 200.0);
  put("0 24101 %g\n", 8.0);
  put("0 24102 10\n");
  // The stock's origin is at its top, but this line gives the lowest corner: origin Z 0 and depth
  // 20 write -20.
  put("0 24000 %g %g %g %g %g %g\n", s.StockOrigin.x, s.StockOrigin.y, s.StockOrigin.z - s.StockDim.z, s.StockDim.x,
      s.StockDim.y, s.StockDim.z);
  put("0 24005 0 0\n");
  put("0 20001 T2 1 .05 0 0 0 0 0 2 .05 2 1 0 0 0 0\n");
  put("0 7000  %g %g %g\n", s.InitToolPos.x, s.InitToolPos.y, s.InitToolPos.z);
  put("\n");
  if (std::fclose(out) != 0) failed = 1;
  if (failed != 0) return false;
  // Matches the start position written above, so that an arc sent as the first move has the right
  // start.
  double* last = GetPreviewClient().g_ptPreviewLast;
  last[0] = s.InitToolPos.x;
  last[1] = s.InitToolPos.y;
  last[2] = s.InitToolPos.z;
  return true;
}

bool CSolidPlayer::OpenPreview(const std::string& folder) {
  PreviewClient& client = GetPreviewClient();
  if (!LoadPreviewEngine(client)) return false;
  // The old preview is closed before m_pixels is reassigned below, since the engine still holds
  // the old buffer's address.
  if (client.g_bPreviewOpen != 0) {
    client.calls.close();
    client.g_bPreviewOpen = 0;
  }
  client.calls.setViewAngles(static_cast<float>(-(m_Settings.ViewTheta + 90)), static_cast<float>(m_Settings.ViewPhi));
  client.g_nPreviewLine = 1;
  // Without a window the rectangle is empty, and the preview gets the smallest size, 10 by 10.
  const VerifyRect rect = m_hWnd != nullptr ? m_hWnd->ClientRect() : VerifyRect{};
  const int width = std::max(kSmallestPreview, rect.Width());
  const int height = std::max(kSmallestPreview, rect.Height());
  m_pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  m_pMemDC = m_hWnd != nullptr ? m_hWnd->CreateCanvas(width, height) : nullptr;
  m_target = PreviewTarget{width, height, m_pixels.data(), &RepaintTarget, m_hWnd};
  const std::string project = folder + kPreviewProject;
  // Starts as a failure so that an exception from open leaves the preview marked as closed.
  int result = 1;
  try {
    result = client.calls.open(project.c_str(), &m_target, width, height);
    if (result != 0) LogPrintf(kLogVerifyFault, "Error (%d) opening the preview of %s", result, project.c_str());
  } catch (const std::exception& e) {
    LogPrintf(kLogVerifyFault, "Exception while opening the preview of %s: %s", project.c_str(), e.what());
  } catch (...) {
    LogPrintf(kLogVerifyFault, "Exception while opening the preview of %s", project.c_str());
  }
  client.g_bPreviewOpen = result == 0 ? 1 : 0;
  return result == 0;
}

int CSolidPlayer::Begin(VerifyPlayerHost* host) {
  CVerifyPlayer::Begin(host);
  // This system's paths have no short form: the engine gets the data folder's path itself.
  const std::string folder = GetDataFolder();
  int result = 0;
  if (PrepareProject(folder)) {
    m_bChanged = 0;
    if (WriteSetup(folder) && OpenPreview(folder))
      result = ToolChange(m_nTool, m_nStation, m_nShape, m_dDiameter, m_dLength, m_dRadius, m_dAngle);
  }
  // Set after a failure too; callers learn of that from the result.
  m_bReady.store(1);
  return result;
}

int CSolidPlayer::Paint() {
  PreviewClient& client = GetPreviewClient();
  if (m_hWnd == nullptr || !client.loaded) return 1;
  client.calls.refresh();
  if (m_pMemDC != nullptr && !m_pixels.empty()) {
    m_pMemDC->Blit(m_pixels.data(), m_target.width, m_target.height);
    m_pMemDC->Present(VerifyRect{0, 0, m_target.width, m_target.height});
  }
  return 1;
}

// ---- Command lines -----------------------------------------------------------------------------

int CSolidPlayer::Send(const char* format, ...) {
  PreviewClient& client = GetPreviewClient();
  // With no open preview, a move returns 0 and uses up no line number.
  if (client.g_bPreviewOpen == 0) return 0;
  char body[512];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(body, sizeof body, format, args);
  va_end(args);
  // Text that doesn't fit is refused whole, not cut short. This comes before the counter moves on,
  // so the numbers sent have no gap.
  if (length < 0 || static_cast<size_t>(length) >= sizeof body) return 0;
  char line[560];
  std::snprintf(line, sizeof line, "%ld %s", client.g_nPreviewLine++, body);
  try {
    // The engine answers 0 for success, while the players return 1 for it.
    return client.calls.command(line) == 0 ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// The end is stored even when sending fails, so a later arc is still reckoned from the programmed
// position. %g writes six significant digits: 1234.5678 goes out as 1234.57.
int CSolidPlayer::Line(int command, const double end[3]) {
  const int sent = Send("%d %g %g %g", command, end[0], end[1], end[2]);
  std::copy(end, end + 3, GetPreviewClient().g_ptPreviewLast);
  return sent;
}

// The code completes the command number: 72 gives 7172. The centre is absolute here, unlike the
// offsets that Arc receives.
int CSolidPlayer::ArcLine(int code, const double centre[3], const double end[3]) {
  const int sent = Send("71%d %g %g %g %g %g %g", code, centre[0], centre[1], centre[2], end[0], end[1], end[2]);
  std::copy(end, end + 3, GetPreviewClient().g_ptPreviewLast);
  return sent;
}

int CSolidPlayer::MoveTo(const double position[3], int) { return Line(7000, position); }

int CSolidPlayer::Feed(const double position[3], int) { return Line(7001, position); }

int CSolidPlayer::Rapid(const double position[3], int) { return Line(7001, position); }

// The tool is shown no wider than the stock: diameter 50 on a 30 by 80 stock becomes at most 30.
// The station forms the end of the command number, so station 5 sends 20005.
int CSolidPlayer::ToolChange(int tool, int station, int shape, double diameter, double length, double radius,
                             double angle) {
  diameter = std::min({diameter, kPreviewMostDiameter, m_Settings.StockDim.x, m_Settings.StockDim.y});
  length = std::min(length, kPreviewMostLength);
  return Send("200%02d T%d %d %g %g 0 0 %g 0 %g %g %g 1 0 0 0 0", station, tool, shape + 1, diameter, radius, angle,
              length, diameter, length);
}

int CSolidPlayer::Arc(const double end[3], const double offsets[3], int, int plane, int ccw) {
  // Plane 1 clockwise gives 82, which ArcLine sends as 7182.
  const int code = plane * 10 + (ccw != 0 ? 73 : 72);
  const double* last = GetPreviewClient().g_ptPreviewLast;
  // Copied because ArcLine overwrites the last point after each piece.
  const double start[3] = {last[0], last[1], last[2]};
  double centre[3] = {start[0], start[1], start[2]};
  const double tolerance = LinearTolerance();
  if (plane == 0) {
    centre[0] += offsets[0];
    centre[1] += offsets[1];
    if (std::fabs(end[0] - start[0]) > tolerance || std::fabs(end[1] - start[1]) > tolerance)
      return ArcLine(code, centre, end);
    // A whole circle goes as two halves: to the opposite point, then back to the end.
    const double opposite[3] = {start[0] + 2 * offsets[0], start[1] + 2 * offsets[1], start[2]};
    if (ArcLine(code, centre, opposite) == 0) return 0;
    return ArcLine(code, centre, end);
  }
  // ZX and YZ: the arc is cut at every crossing of the angles 0 and pi about its centre, measured
  // from the plane's horizontal axis toward Z.
  const int h = plane == 1 ? 0 : 1;
  centre[h] += offsets[h];
  centre[2] += offsets[2];
  const double radius = std::hypot(start[h] - centre[h], start[2] - centre[2]);
  // For the ZX plane the measured direction is the other way round; the lines keep the flag.
  const bool increasing = VerifyArcIncreasing(plane, ccw);
  const double from = VerifyAngle0To2Pi(std::atan2(start[2] - centre[2], start[h] - centre[h]));
  const double to = VerifyAngle0To2Pi(std::atan2(end[2] - centre[2], end[h] - centre[h]));
  double sweep = increasing ? to - from : from - to;
  if (sweep < 0) sweep += 2 * kSolidPi;
  if (sweep <= tolerance) sweep = 2 * kSolidPi;
  const int other = plane == 1 ? 1 : 0;  // the axis outside the plane moves with the angle
  // The crossings in the direction of travel, strictly inside the sweep.
  double travelled = increasing ? (std::floor(from / kSolidPi) + 1) * kSolidPi - from : from - (std::ceil(from / kSolidPi) - 1) * kSolidPi;
  // The margin keeps rounding from adding a cut at the end itself.
  while (travelled < sweep - 1e-12) {
    const double angle = increasing ? from + travelled : from - travelled;
    double crossing[3];
    crossing[h] = centre[h] + radius * std::cos(angle);
    crossing[2] = centre[2] + radius * std::sin(angle);
    crossing[other] = start[other] + (end[other] - start[other]) * travelled / sweep;
    if (ArcLine(code, centre, crossing) == 0) return 0;
    travelled += kSolidPi;
  }
  return ArcLine(code, centre, end);
}

}  // namespace veld
