#pragma once
// What the controller manager asks of the rest of the program during start-up and shut-down,
// gathered in one replaceable object so that tests observe each request as a call. The default
// answers are those of this system as far as it is built; the comments name which later work
// replaces each default.

#include <cstdint>
#include <memory>

#include "VELDMARK/controller/CSpindle.h"

namespace veld {

class CTVX;
class ITVXWrapper;
struct TVXConfigBlock;

// What the incident record shows of the machine-control core.
struct CoreIncidentState {
  long currentBlock = 0;
  long movesBuffered = 0;
  long movesQueued = 0;
  long currentMoveType = 0;  // block type of the core's current motion node, 0 when none
};

// State of an installed card driver.
enum class DriverState { kAbsent, kPresent, kRunning };

class CTVXServices {
 public:
  virtual ~CTVXServices() = default;

  // ---- Card drivers ------------------------------------------------------------------------
  // 0 when the installed drivers can be asked, else the system error.
  virtual int OpenDriverList() { return 0; }
  // The state of the named card driver: "TVXPCI" (the older cards' driver, whose stand-in is the
  // program "TavrixNT") and "TavrixPci" are present when their driver service is registered and
  // running when the driver process answers on its socket; "TVXPCI2" never exists here.
  virtual DriverState QueryDriver(const char* name);
  // The card generation (1 or 2, 0 for none) the controller control finds on card 0.
  virtual int ProbeCardGeneration();

  // ---- Controller paths --------------------------------------------------------------------
  // The in-process controller library (CTVXWrapper over the older driver).
  virtual std::unique_ptr<ITVXWrapper> CreateInProcessWrapper();
  // The path through the controller control.
  virtual std::unique_ptr<ITVXWrapper> CreateControlWrapper();

  // ---- Keyboard ----------------------------------------------------------------------------
  // True while Alt, Ctrl and Shift are all held down (forces the firmware load).
  virtual bool ResetKeysDown() { return false; }
  // True while the key (virtual-key number) is held down, as the program's windows have seen it;
  // asked by the input poll for inputs mapped to a key. By default the controller host answers.
  virtual bool IsKeyDown(int virtualKey);

  // ---- Firmware, support program and configuration send: the manager's own by default ----
  // Logs the details of the firmware file in use.
  virtual void LogFirmwareFile(CTVX& tvx, const char* path);
  // True when the firmware answers as expected (CTVX::IsFirmwareAlive).
  virtual bool FirmwareAlive(CTVX& tvx);
  // Loads the firmware again; false when that failed (CTVX::ReloadFirmware).
  virtual bool ReloadFirmware(CTVX& tvx);
  // CTVX::StartSupportApp; a failure is reported to the operator and the start goes on.
  virtual void StartSupportApp(CTVX& tvx);
  // Sends the configuration block (CTVX::Config); the result of the second start-up stage.
  virtual int Config(CTVX& tvx, const TVXConfigBlock& config);
  // CTVX::RunSupportAppAgain, after every configuration send; a failure is reported to the
  // operator and the start goes on.
  virtual void RunSupportAppAgain(CTVX& tvx);

  // ---- Pause and halt: the manager's own halt and motion state by default -------------------
  virtual void HaltMotion(CTVX& tvx, bool abort);
  // True while any commanded motion is still running.
  virtual bool IsMotionActive(CTVX& tvx);
  // The core's state for the incident record (filled by the real-controller layer, which knows the
  // core; until then zeros).
  virtual CoreIncidentState IncidentCoreState(CTVX& /*tvx*/) { return {}; }

  // ---- Spindle classes (filled by the tooling subsystem) ------------------------------------
  // The spindle object of the class; null while the class is not available.
  virtual std::unique_ptr<CSpindle> CreateSpindle(SpindleClass /*cls*/, int /*argument*/, CTVX& /*owner*/) {
    return nullptr;
  }
};

// The services used when a manager is built without its own: the defaults above.
CTVXServices& GetDefaultCTVXServices();

}  // namespace veld
