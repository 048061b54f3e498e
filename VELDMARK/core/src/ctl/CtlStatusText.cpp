// The texts of the core's status codes and the other texts of the string table the core shows.
#include <cstdio>
#include <cstring>

#include "CtlInternal.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/ResStrings.h"

namespace veld {
namespace ctl_detail {

// Keyed by string number, not by status code: kStatusTextIds maps one to the other, so a number
// changed here must change there too. Code 12, for example, maps to 8258, "Error chaining to
// file". Several codes can share one text, as codes 10 and 11 both do with 8226. The last group
// has no status code; ctl_wait_and_pause loads 2201 by its number.
const ResString kCtlStrings[] = {
    {8211, "Normal Program Stop"},
    {8212, "Operator Requested Stop"},
    {8213, "Hardware Emergency Stop hit"},
    {8214, "Software Limit hit"},
    {8215, "Hardware Limit hit"},
    {8216, "Positive Limit Hit"},
    {8217, "Negative Limit Hit"},
    {8224, "Following Error on one or more axes."},
    {8225, "Drive Overheat Error"},
    {8226, "Unknown Error!"},
    {8258, "Error chaining to file"},
    {8259, "Error Parsing for sub-programs"},
    {8260, "Invalid Sub-Program Value"},
    {8261, "M99P?? must return to MAIN program"},
    {8262, "GOTO Destination Not Found"},
    {8263, "Duplicate Sub-Program Value"},
    {8264, "Too Many Sub-Programs"},
    {8265, "Sub-Program Max Depth Exceeded"},
    {8272, "Sub-Program Not Found"},
    {8274, "Error! Sub-Programs are not enabled!"},
    {8278, "Communications Error!"},
    {8279, "Error - Shield Open"},
    {8464, "Warning: 4th axis is ignored in verify and 3-axis modes"},
    {8466, "LASER has failed (LASER-OK has gone LOW)."},
    {8480,
     "Error: Probe triggered before motion started.\n\nCheck your program and make sure the probe "
     "is connected and functioning properly."},
    {8485, "M22 Command Format Error"},
    {8601, "Error opening file for M22"},
    {8758, "Tool In Position sensor not activated."},
    {8759, "Spindle Sensor indicates it is empty,~but there should be a tool in it."},
    {8760, "Spindle Sensor indicates it is not empty,~but it should be."},
    {8762,
     "Warning Generated an Emergency Stop\n(Use 'Run Preferences' to treat as warning)"},
    {8792, "Invalid COM Port specified."},
    {8794, "Unable to open specified COM Port"},
    {8795, "Chaining filename from COM Port is too long"},
    {8522,
     "Encoder Error Detected!\nIf this problem persists, consult your manual or contact "
     "Technical Support."},
    {8500,
     "Machine shutdown has started\nPress the Machine's On switch to prevent the machine from "
     "shutting down."},
    {8501, "Machine has been shutdown.\nTurn the machine on to operate it."},
    {8450, "Spindle operated in Overload Range for too long."},
    {8451, "Servo Amp Failure detected"},
    {8452,
     "Error locking the door.\nThe door must be locked to start, or to continue, from a pause."},
    {8453,
     "Error: Probe did not capture a position.\nVerify that your probe is functioning "
     "properly\nand that your program is plunging far enough."},
    {8454, "Error: You must shut off the spindle before opening the door."},
    {8455, "Error: You cannot turn the spindle on when the door is open."},
    {8457,
     "Error: Air Lost while Air Vise clamped.\n\nIf you are not using the Air Vise, unclamp it "
     "before running."},
    {8789, "Critical Error: Voltage low on Controller card."},
    {8799, "Unknown Error reported on one or more axes."},
    {2259,
     "Error: Air Pressure was lost while the spindle was on.\nAir Pressure is required to "
     "operate the spindle's Air Curtain."},
    {8807,
     "Error Executing ATC Command.\nVerify that the ATC is functioning properly and try again."},
    {8808, "Error: Spindle Temperature is too high.\nCheck cooling hardware."},
    {8458, "Spindle Fault Detected."},
    {8459, "Tool Check Failure.  Tool length changed too much."},
    {8460, "Return From External code not valid here - not in External Subprogram."},
    // Name-map defaults and the spindle-start wait.
    {8802, "Output"},
    {8803, "Input"},
    {8804, "ON"},
    {8805, "OFF"},
    {2196, "Waiting for Spindle to Start..."},
    {2201, "Program Paused"},
};

// String-table number of each status code 0-57 (0: no text).
const int kStatusTextIds[kCtlLastCode + 1] = {
    0,    8211, 8212, 8213, 8214, 8215, 8216, 8217, 8224, 8225,  // 0-9
    8226, 8226, 8258, 8259, 8260, 8261, 8262, 8263, 8264, 8265,  // 10-19
    8272, 8274, 8278, 8279, 8226, 8464, 8466, 8226, 8226, 8480,  // 20-29
    8485, 8601, 0,    8758, 8759, 8760, 8762, 8792, 8794, 8795,  // 30-39
    8522, 8500, 8501, 8450, 8451, 8452, 8453, 8454, 8455, 8457,  // 40-49
    8789, 8799, 2259, 8807, 8808, 8458, 8459, 8460,              // 50-57
};

// Must run before any of these texts is loaded, so ctl_status_text and ctl_wait_and_pause both
// call it first. Repeated calls cost little.
void RegisterCtlStrings() {
  // The initialiser of a function-local static runs once even when threads arrive together; the
  // others wait until registration is finished. The flag's value is never needed, only the side
  // effect of setting it.
  static const bool registered = [] {
    RegisterResStrings(kCtlStrings);
    return true;
  }();
  (void)registered;
}

}  // namespace ctl_detail

// Writes the text into the caller's buffer and returns that same pointer, so the result lives only
// as long as the buffer. The buffer must not be null and needs room for 256 characters, the size
// passed to the string loader.
char* ctl_status_text(int code, char* buffer) {
  ctl_detail::RegisterCtlStrings();
  // Keeps the table index in range: -1 or anything above kCtlLastCode is shown as the unknown
  // error instead of reading outside the array.
  if (code < 0 || code > kCtlLastCode) code = kCtlUnknownError;
  const int id = ctl_detail::kStatusTextIds[code];
  // Codes 0 and 32 map to number 0, which means no text. They skip the load below, so this
  // terminator is what gives the caller an empty string rather than old buffer contents.
  buffer[0] = 0;
  if (id != 0) LoadResString(id, buffer, 256);
  return buffer;
}

}  // namespace veld
