#pragma once
// Runtime errors of the language: their numbers and texts, and the internal exception that carries
// one from where it happens to the statement that handles or reports it. The exception never leaves
// the engine.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vm::script::detail {

enum RuntimeErrorNumber : std::int32_t {
  kErrInvalidCall = 5,
  kErrOverflow = 6,
  kErrOutOfMemory = 7,
  kErrSubscript = 9,
  kErrOutOfStringSpace = 14,
  kErrArrayFixed = 10,
  kErrDivByZero = 11,
  kErrTypeMismatch = 13,
  kErrOutOfStack = 28,
  kErrPermission = 70,
  kErrObjectNotSet = 91,
  kErrInvalidNull = 94,
  kErrObjectRequired = 424,
  kErrNoMember = 438,
  kErrWrongArgs = 450,
  kErrNotCollection = 451,
  kErrUndefined = 500,
  kErrIllegalAssign = 501,
  kErrRedefined = 1041,
  kErrStepLimit = 5100,  // the step budget of one run is used up
};

// Raises "Out of string space" when a string of `bytes` would be longer than a script may make
// (kMaxScriptStringBytes of ScriptHost.h).
void CheckStringLength(std::size_t bytes);

// The standard text of a runtime error number ("Unknown runtime error" for others).
const char* RuntimeErrorText(std::int32_t number);

struct ScriptError {
  std::int32_t number = 0;
  std::string description;
  std::string source;
  bool fatal = false;  // not handled by On Error Resume Next (the step and depth limits)
  int line = -1;       // the statement it happened in, once known
  // The text that line belongs to and the line number of its first line.
  std::shared_ptr<const std::string> text;
  int firstLine = 0;
};

// Throws the runtime error `number` with its standard text, `detail` appended as ": 'detail'".
[[noreturn]] void Throw(std::int32_t number, const std::string& detail = {});

}  // namespace vm::script::detail
