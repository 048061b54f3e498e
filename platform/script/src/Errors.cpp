/*
 * Builds and throws the runtime errors of the language. Throw pairs a number with its standard
 * text and marks the errors that no script may resume after; the line stays unset, for the
 * interpreter to fill in while the exception passes through the running blocks.
 */
#include "Errors.h"

#include "platform/script/ScriptHost.h"

namespace vm::script::detail {

// The returned pointers are string literals, so they stay valid and need no release.
const char* RuntimeErrorText(std::int32_t number) {
  switch (number) {
    case kErrInvalidCall: return "Invalid procedure call or argument";
    case kErrOverflow: return "Overflow";
    case kErrOutOfMemory: return "Out of memory";
    case kErrSubscript: return "Subscript out of range";
    case kErrOutOfStringSpace: return "Out of string space";
    case kErrArrayFixed: return "This array is fixed or temporarily locked";
    case kErrDivByZero: return "Division by zero";
    case kErrTypeMismatch: return "Type mismatch";
    case kErrOutOfStack: return "Out of stack space";
    case kErrPermission: return "Permission denied";
    case kErrObjectNotSet: return "Object variable not set";
    case kErrInvalidNull: return "Invalid use of Null";
    case kErrObjectRequired: return "Object required";
    case kErrNoMember: return "Object doesn't support this property or method";
    case kErrWrongArgs: return "Wrong number of arguments or invalid property assignment";
    case kErrNotCollection: return "Object not a collection";
    case kErrUndefined: return "Variable is undefined";
    case kErrIllegalAssign: return "Illegal assignment";
    case kErrRedefined: return "Name redefined";
    case kErrStepLimit: return "Script stopped: it ran longer than its step limit";
    default: return "Unknown runtime error";
  }
}

// A length equal to the limit still passes. The check is made on a size, so a caller can test it
// before allocating the string.
void CheckStringLength(std::size_t bytes) {
  if (bytes > kMaxScriptStringBytes) Throw(kErrOutOfStringSpace);
}

// Throw(kErrUndefined, "x") gives the description "Variable is undefined: 'x'"; an empty detail
// leaves the standard text alone.
void Throw(std::int32_t number, const std::string& detail) {
  ScriptError e;
  e.number = number;
  e.description = RuntimeErrorText(number);
  if (!detail.empty()) e.description += ": '" + detail + "'";
  // If these two could be resumed, a script could run on past the limits meant to stop it.
  e.fatal = number == kErrStepLimit || number == kErrOutOfStack;
  throw e;
}

}  // namespace vm::script::detail
