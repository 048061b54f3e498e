// What the generated forwarding handlers use: the control's links with the 1127 check, raising a
// sequencer code or a server result, and the argument and result conversions of the two rules.
#pragma once
#include <cstdint>
#include <string>

#include "VornControls/api/ControllerLinks.h"
#include "VornControls/api/ControllerMemberRows.h"
#include "VornControls/protocol/ServerICM.h"
#include "common/host/VornServer.h"
#include "platform/com/DispatchTable.h"

namespace vm::vorn::api::forwarding {

// The control's sequencer or server; raises 1127 "Must use a setXXXLink function" when it has none.
CServerICM& SequencerOf(void* control);
Iv5VornServer2& ServerOf(void* control);

// Raises a nonzero sequencer code as the member's dispatch error.
[[noreturn]] void RaiseCode(int16_t code);
// Only the low 16 bits of an operation's result are its code: a result whose low half is 0 is
// success whatever its higher bits hold.
template <class Result>
inline void Check(Result result) {
    const auto code = static_cast<int16_t>(static_cast<uint32_t>(result) & 0xFFFFu);
    if (code != 0) RaiseCode(code);
}
// Raises a failed server call: a server error by its host code, anything else by its result.
void CheckServer(HRESULT hr);

// A text argument as narrow text (an empty text for a null string).
inline const char* NarrowText(com::DispatchArgs& a, std::size_t i) {
    BSTR text = a.Bstr(i);
    return text ? text : "";
}
// A BOOL passed on as a one-byte flag.
inline uint8_t Flag(BOOL value) { return value != 0 ? 1 : 0; }

// Output slots of by-reference parameters.
inline int16_t* OutI2(com::DispatchArgs& a, std::size_t i) { return &a.Arg(i).iVal; }
inline int32_t* OutI4(com::DispatchArgs& a, std::size_t i) { return &a.Arg(i).lVal; }
inline float* OutR4(com::DispatchArgs& a, std::size_t i) { return &a.Arg(i).fltVal; }
// A variant output: its start value (the caller's) is cleared, as the operations write it whole.
inline VARIANT* OutVar(com::DispatchArgs& a, std::size_t i) {
    VariantClear(&a.Arg(i));
    return &a.Arg(i);
}

void ReturnI2(com::DispatchArgs& a, int16_t value);
void ReturnI4(com::DispatchArgs& a, int32_t value);
void ReturnR4(com::DispatchArgs& a, float value);
void ReturnBool(com::DispatchArgs& a, bool value);
void ReturnDate(com::DispatchArgs& a, double value);
void ReturnText(com::DispatchArgs& a, const std::string& text);
// The NUL-terminated text of a buffer (read no further than its size); a text that cannot be
// allocated comes back as a null string without an error.
void ReturnBufferText(com::DispatchArgs& a, const char* buffer, std::size_t size);

}  // namespace vm::vorn::api::forwarding
