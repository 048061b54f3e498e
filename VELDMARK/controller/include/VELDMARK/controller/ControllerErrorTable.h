#pragma once
// The controller error table of the controller-control path, and the reporting of a failed
// dispatch call: a refusal raised by the control arrives as the COM result 0x80040200 + code.

#include <cstdint>
#include <span>
#include <string>

namespace veld {

struct ControllerErrorEntry {
  std::uint16_t code;
  const char* name;  // a short description; for host errors (above 1000) the "er..." name
  const char* text;  // null: the host's text for the code
};

// The table, sorted by ascending code.
std::span<const ControllerErrorEntry> ControllerErrorTable();

// The explanation of an entry.
std::string ControllerErrorText(const ControllerErrorEntry& entry);

// True, with the entry copied, when the result is a refusal (high 16 bits 0x8004) whose code
// (low 16 bits less 0x200) is in the table.
bool LookupControllerError(std::int32_t result, ControllerErrorEntry* entry);

// The controller's own code of an operation's result: a refusal the control raised with a code its
// table does not hold reaches the caller as the whole COM result (0x80040200 + code).
std::int32_t ControllerResultCode(std::int32_t result);

// The text an operator is shown for an operation's non-zero result: "Controller error 40: Drive is
// not enabled" for a code of the table (a host code, above 1000, with the host's text), the
// controller's own code of a refusal the table does not hold ("Controller error 236"), or the raw
// number of any other result.
std::string ControllerResultText(std::int32_t result);

// True when an operation's result says the call did not reach the controller: the driver or the
// link failed or timed out, or no link is left (a raw COM failure, or -1 "not connected"). A
// refusal the control raised is the controller's answer, whatever its code.
bool IsControllerUnreachable(std::int32_t result);
// Whether the result says the controller lost its state with its link (its driver gone, or the
// card started again): what it answers next is a card that has not been configured.
bool IsControllerStateGone(std::int32_t result);

// Turns the result of a dispatch call into the operation's result: 0 stays 0; a code in the
// table is logged in category 0 with its name and text and answered; any other result is logged
// as an unknown error and answered unchanged. A failure is logged when it starts: the same result
// of the same operation again is not logged until the operation answers (ReportAnswered) or
// returns another result, and then one line says how many times it came again. A poll that fails
// on every pass writes two lines, not one a second.
std::int32_t ReportError(const char* label, std::int32_t result);

// A new connection to the controller: the failures of the last one are forgotten unlogged, and
// each operation's first failure is logged again.
void ForgetReportedErrors();

// The operation answered: a failure of it that came again since its line ends with a line that
// counts its repeats. Costs one atomic read while no failure is open.
void ReportAnswered(const char* label);

}  // namespace veld
