#pragma once
// The simulation control ("TestCtl", control type 0): the driver table that moves the machine in
// software against a simulated clock, keeps the output states, answers homing and status
// questions from the core's own fields and creates the configured tool changer. Also the
// soft-limit geometry that the interpreter and the real controller's jog use.

#include <cstdint>
#include <mutex>

namespace veld {

struct CtlCore;

// Fills the core's start-up steps for control type 0 (install and finish).
void ctl_install_simulation_steps();

// The install step of ctl_init for type 0: points the core at the simulation table (filled afresh
// on every call), sets the controller kind and code file, selects the "TestCtl" machine profile
// and its configuration file.
bool testctl_install(CtlCore* core);
// The finishing step after the configuration load: motion records, handler tables, the clock.
bool testctl_finish(CtlCore* core);

// The machine-configuration rebuild the install asks for (from "Veld4k.bmc", or "Korvid.bmc" for
// machine type 5); false fails the install. None installed: the rebuild is skipped.
using SimConfigRebuildFn = bool (*)(CtlCore* core, const char* baseFile);
void testctl_set_config_rebuild(SimConfigRebuildFn fn);
// The application's machine type (5 selects the "Korvid" file names).
void testctl_set_machine_type(int type);

// The simulated clock, one per process. Simulated time advances by the real milliseconds elapsed
// times rate / 100, rate = feed percent x jog percent / 100. Readings never go back.
class SimClock {
 public:
  // The simulated time now (the last reading while paused or at rate 0).
  uint32_t Now();
  // Folds the time elapsed so far into the accumulated time.
  void Update();
  void Start();  // last real tick = now
  void Pause();
  void Resume();
  bool Paused();
  void SetFeedOverride(double factor);
  void SetJogOverride(double factor);
  int Rate();
  // The 0-5 ms jitter added to each reading (on by default; tests switch it off).
  void SetJitter(bool on);
  // Back to 100 %, running, simulated time 0; the jitter setting stays (tests).
  void Reset();

 private:
  uint32_t ReadLocked();
  std::mutex mutex_;
  int feedPercent_ = 100;
  int jogPercent_ = 100;
  int rate_ = 100;
  bool paused_ = false;
  bool jitter_ = true;
  uint32_t lastRealTick_ = 0;
  uint32_t accumulated_ = 0;
  uint32_t lastReading_ = 0;
};

SimClock& GetSimClock();

// Soft limits: limits[axis] = {negative, positive} for the first three axes; flags bits 0-2
// select axes, 0x10 asks to shorten the move. 0 when no selected target lies beyond its limit in
// its direction of travel; else 1 (with 0x10 the targets are pulled back along the move onto the
// box).
int ctl_clip_to_soft_limits(const double start[], double target[], const double limits[][2],
                            int flags);
// 1 when the arc from start to end about start + centreOffset leaves the box: the end point, or
// an extreme point of the circle the arc passes (0, 90, 180, 270 degrees). Flags bits 0-2 select
// the axes (the first two selected ones are the arc's plane; XY when fewer), 0x20: use radius,
// else the distance from the centre to the start.
int ctl_arc_within_limits(const double start[], const double end[], const double centreOffset[],
                          double radius, bool clockwise, const double limits[][2], int flags);

}  // namespace veld
