#pragma once
// The error answers a start or a run of the manager may get from the simulated controller: each is
// what the controller answers by its own keyword table for this card, not a step the manager takes
// in the wrong state, and each row says how the manager takes it.

#include <string>
#include <vector>

namespace veld::testing {

// A trace line "#n Member kind(first, ...) -> error code" is the controller's own answer when a
// row names its member and code and its first argument is at least the row's (-1: any).
struct ControllerAnswer {
  const char* member;
  int code;
  int fromArgument;
  const char* why;
};

// Empty when the trace line holds no error answer, or one that a row of the table or of `also`
// (the answers a test provokes on purpose) names; otherwise the line.
std::string UnnamedErrorAnswer(const std::string& line, const std::vector<ControllerAnswer>& also = {});

// The trace lines of `lines` that UnnamedErrorAnswer gives, each on a line of its own after a
// line break and two blanks; empty when there are none.
std::string UnnamedErrorAnswers(const std::vector<std::string>& lines, const std::vector<ControllerAnswer>& also = {});

}  // namespace veld::testing
