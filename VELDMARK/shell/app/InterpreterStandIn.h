#pragma once
// The program's interpreter link until the NC interpreter's own link is built into the program:
// an interpreter that holds no program. The core starts and the machine can be jogged and
// homed; a program run ends at once with nothing done.
namespace veld {
class CtlInterpreterLink;
}

veld::CtlInterpreterLink& InterpreterStandIn();
