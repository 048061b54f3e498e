/*
 * Sorts error lines of a control trace into those a table row accounts for and those it does not.
 * UnnamedErrorAnswer cuts the member, the error code and the first argument out of one line and
 * puts them to Names, row by row, first for the fixed table and then for the caller's own rows.
 * UnnamedErrorAnswers runs it over a whole trace and joins what is left. Nothing is kept between
 * calls, so the order of rows and lines does not change which lines are named.
 */
#include "ControllerAnswers.h"

#include <cstdlib>

namespace veld::testing {

namespace {

// The members answered 66 "Function not available" have no keyword in the controller's table; the
// manager goes on as its own steps say for a failed call of each. The rows of the spindle are those
// of the card's demonstration mill, whose open-loop spindle runs on the controller's PWM output.
constexpr ControllerAnswer kControllersOwnAnswers[] = {
    {"NumberOf", 3, -1, "the controller counts no digital inputs or outputs by kinds 2 and 3"},
    {"ADCMode", 4, 2, "the card has two analogue inputs; the manager sets up eight"},
    {"ADC", 4, 2, "the card has two analogue inputs; the manager reads eight"},
    {"InState", 213, 1, "the card has one input bank"},
    {"Relay", 66, -1,
     "no relay keyword: switching the relay on reports the failure and leaves its output as it was "
     "(a machine whose output map reads the relay's state elsewhere, such as the card's mill from its "
     "support program, keeps its drives on); switching the drives off does not find the relay held on"},
    {"Looptime", 66, -1, "no loop-time keyword: the send reports it and goes on"},
    {"MaxSpeed", 66, -1, "no maximum-speed keyword: reported, the send or the spindle coupling goes on"},
    {"StopInputMode", 66, -1, "no stop-input-mode keyword: reported, the send or the probing move goes on"},
    {"PrecisionMode", 66, -1,
     "no precision-mode keyword: the axis gets precision mode 0, and its backlash is not zeroed for one"},
    {"GetAsyncError", 66, -1,
     "no asynchronous-error keyword: the once-a-second check reads the axis errors from the controller's error "
     "list instead"},
    {"BacklashMode", 66, -1,
     "no backlash keyword: the backlash of the axes is not switched; the manager reports the last answer after "
     "its loop over the axes and the start goes on"},
    {"PWMPeriod", 66, -1,
     "no PWM keyword: the open-loop spindle on the controller's PWM output hands the failure of its set-up to the "
     "manager's error handler and goes on"},
    {"PWMOnTime", 66, -1,
     "no PWM keyword: the open-loop spindle on the controller's PWM output hands the failure of a speed to the "
     "manager's error handler and goes on"},
    {"Config", 3, 4,
     "the controller has no axis type 3 (a PWM output): the open-loop spindle's set-up of channel 4 as one is handed "
     "to the manager's error handler and goes on"},
    {"AxisPosEncoder", 3, 3, "the card has three encoders: axis 3 gets none"},
    {"AxisVelEncoder", 3, 3, "the card has three encoders: axis 3 gets none"},
    {"Config", 197, 3, "axis 3 cannot be a servo axis without an encoder"},
    {"LimitMode", 11, 3, "the unused axes 3 to 7 have no type"},
    {"DoCancel", 11, 3, "the unused axes have no type (switching the drives on cancels all eight)"},
    {"LimitForwardInput", 11, 3, "the unused axes have no type"},
    {"LimitReverseInput", 11, 3, "the unused axes have no type"},
    {"DriveEnableOutput", 11, 3, "the unused axes have no type"},
    {"AbortMode", 11, 3, "the unused axes have no type"},
    {"ErrorInput", 11, 3, "the unused axes have no type"},
};

bool Names(const ControllerAnswer& a, const std::string& member, int code, int first) {
  // A row with a bound of 0 or more cannot match a call without arguments, whose `first` is -1.
  // One member may have several rows told apart by code: Config with error 3 is accepted from 4
  // on, with error 197 from 3 on.
  return member == a.member && code == a.code && (a.fromArgument < 0 || first >= a.fromArgument);
}

}  // namespace

std::string UnnamedErrorAnswer(const std::string& line, const std::vector<ControllerAnswer>& also) {
  const size_t at = line.find(" -> error ");
  if (at == std::string::npos) return {};
  // The member stands between the first and the second blank: "#7 ADC get(5) -> error 4" gives
  // ADC, code 4 and first argument 5, which the row {ADC, 4, 2} names; with get(1) the whole line
  // would come back.
  const size_t name = line.find(' ') + 1;
  const std::string member = line.substr(name, line.find(' ', name) - name);
  // 10 is the length of " -> error ", both outer blanks included; it must change with that text.
  const int code = std::atoi(line.c_str() + at + 10);
  const size_t open = line.find('(');
  // A bracket after the arrow belongs to the answer, not to the call, so it does not count. An
  // argument that is not a number reads as 0.
  const int first = open != std::string::npos && open < at ? std::atoi(line.c_str() + open + 1) : -1;
  for (const ControllerAnswer& a : kControllersOwnAnswers)
    if (Names(a, member, code, first)) return {};
  for (const ControllerAnswer& a : also)
    if (Names(a, member, code, first)) return {};
  return line;
}

std::string UnnamedErrorAnswers(const std::vector<std::string>& lines, const std::vector<ControllerAnswer>& also) {
  std::string unnamed;
  for (const std::string& line : lines) {
    // The empty string doubles as "nothing to report", so lines without an error drop out here
    // too.
    const std::string wrong = UnnamedErrorAnswer(line, also);
    if (!wrong.empty()) unnamed += "\n  " + wrong;
  }
  return unnamed;
}

}  // namespace veld::testing
