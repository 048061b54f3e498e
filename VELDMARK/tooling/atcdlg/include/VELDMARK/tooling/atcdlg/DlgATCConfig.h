#pragma once
// "Automatic Tool Changer Control" of the XT changers without widgets: the unit's mechanisms and
// sensors from its status word, the commands that move them, the carousel strip, the unit's reset
// and terminal, and the servo spindle's homing, test and home offset.
#include <cstdint>
#include <functional>

#include "platform/ui/DialogModel.h"

namespace veld {

class CAtcXT;
struct CtlCore;

// The carousel strip (CCarouselButton) without its drawing: which station each cell shows, the
// middle cell showing m_nPos.
class CarouselStrip {
 public:
  explicit CarouselStrip(int count);
  // The cell width follows the client width.
  void SetClientWidth(int width);
  // The left edge of station i's cell.
  int CellX(int station) const;
  // The station cell `cell` shows, counted from the left.
  int StationAtCell(int cell) const;
  // The station under x (from the strip's left edge).
  int StationAtX(int x) const;
  // Wraps n into the stations; true when the position changed.
  bool SetPos(int n);
  // 1 shows tool numbers, else station numbers; true when it changed.
  bool SetMode(int mode);

  int m_nPos = 0;
  int m_nCount;
  int m_nCellWidth = 0;
  int m_nMode = 1;
  int m_nHot = -1;
};

inline constexpr int kIdcCarousel = 1344;
inline constexpr int kIdcCarouselBack = 1345;
inline constexpr int kIdcCarouselForward = 1346;
inline constexpr int kIdcPlatterUp = 1357;
inline constexpr int kIdcPlatterDown = 1358;
inline constexpr int kIdcChangerIn = 1359;
inline constexpr int kIdcChangerOut = 1360;
inline constexpr int kIdcForkUp = 1361;
inline constexpr int kIdcForkDown = 1362;
inline constexpr int kIdcDrawbarClamp = 1363;
inline constexpr int kIdcDrawbarUnclamp = 1364;
inline constexpr int kIdcSetHome = 1371;
inline constexpr int kIdcGoHome = 1372;
inline constexpr int kIdcSensorPlatterUp = 1373;
inline constexpr int kIdcSensorPlatterDown = 1374;
inline constexpr int kIdcSensorForkUp = 1375;
inline constexpr int kIdcSensorForkDown = 1376;
inline constexpr int kIdcSensorChangerOut = 1377;
inline constexpr int kIdcSensorChangerIn = 1378;
inline constexpr int kIdcReady = 1379;
inline constexpr int kIdcTerminalMode = 1380;
inline constexpr int kIdcEmpty = 1381;
inline constexpr int kIdcParms = 1391;
inline constexpr int kIdcCarouselOffset = 1392;
inline constexpr int kIdcStationOffsetHere = 1393;
inline constexpr int kIdcSpindleOffset = 1394;
inline constexpr int kIdcShowStations = 1395;
inline constexpr int kIdcShowTools = 1396;
inline constexpr int kIdcSpindleHome = 1397;
inline constexpr int kIdcSpindleSetOffset = 1398;
inline constexpr int kIdcSpindleTest = 1399;
inline constexpr int kIdcResetAtc = 1400;
inline constexpr unsigned kAtcConfigPeriodMs = 100;

class CDlgATCConfig : public vm::ui::DialogModel {
 public:
  // With the real controller and a servo spindle, keeps its home offset for Cancel.
  CDlgATCConfig(CtlCore* core, CAtcXT& atc);
  ~CDlgATCConfig() override;
  bool OnInitDialog() override;
  // The 100 ms timer: the status into the members; the carousel's position every fifth tick.
  void OnTimer();
  // "Done": 2226 while the unit is not safe (Yes keeps the dialog).
  void OnOK() override;
  void OnCancel() override;

  // The terminal window, run by the widget dialog (modally); the dialog stops its timer while it
  // runs. Without the real controller the dialog opens the terminal at once and closes after it.
  void SetTerminalRunner(std::function<void()> runner) { m_runTerminal = std::move(runner); }
  void OnTerminal();
  bool WantsTerminalAtOnce() const { return m_bTerminalAtOnce; }
  bool TimerRunning() const { return m_bTimerRunning; }

  // What the widgets show.
  bool ShowsPlatter() const;
  bool ShowsChanger() const;
  bool ShowsFork() const;
  bool ShowsSpindleButtons() const { return m_bSpindleButtons; }
  bool ShowsParms() const { return m_bParms; }
  bool SetOffsetEnabled() const { return m_bSetOffsetEnabled; }
  bool Busy() const { return m_bBusy; }
  bool HasTool(int station) const;
  CarouselStrip& Strip() { return m_strip; }

  std::int32_t m_bPlatterUp = 0, m_bPlatterDown = 0, m_bForkUp = 0, m_bForkDown = 0, m_bChangerIn = 0,
               m_bChangerOut = 0;
  int m_nPlatter = 0, m_nChanger = 0, m_nFork = 0, m_nDrawbar = 0;
  bool m_bReady = false;
  bool m_bEmpty = false;
  int m_nShow = 1;
  CtlCore* m_pCore;
  CAtcXT& m_atc;
  std::int32_t m_bWasNotClamped = 0;
  std::int32_t m_bModeSwitched = 0;
  std::int32_t m_bHomeOffsetChanged = 0;
  double m_dSavedHomeOffset = 0;

 private:
  void Mechanism(int id);
  void OnCarouselStep(bool forward);
  void OnShow(int mode);
  void OnReset();
  void OnSpindle(bool rehome);
  void OnSetOffset();
  // The door closed, the E-stop released and the drawbar clamped; otherwise tells why.
  bool SafeForSpindle();
  void ShowStatus();
  std::uint32_t Status() const;

  bool m_bReal;
  CarouselStrip m_strip;
  std::function<void()> m_runTerminal;
  bool m_bTerminalAtOnce = false;
  bool m_bTimerRunning = false;
  bool m_bSpindleButtons = false;
  bool m_bParms = false;
  bool m_bSetOffsetEnabled = false;
  bool m_bBusy = false;
  int m_nTicks = 5;
};

}  // namespace veld
