#pragma once
#include <cstdint>

#include "platform/com/HResult.h"

namespace vm::vorn {

// The offset added to every code the controls of this process raise as a dispatch exception, so
// that a container can move the control's codes out of the way of its own. One value per process,
// 0 at load, shared by every controller control.
int16_t GetVXLErrorOffsetGlobal();
void SetVXLErrorOffsetGlobal(int16_t offset);

// Raises the code as a dispatch exception: code (code + offset, 16 bits), the code's text as the
// description, help context 0. Never returns.
[[noreturn]] void ThrowDispatchError(int16_t code);

// The host error code of a server call's result, for callers that go on working with the code:
// 0 for S_OK; otherwise the low 16 bits less 512 (a server error 0x80040000 | (code + 512) gives back
// its code). A result whose low 16 bits are exactly 512 would read as success and is raised as an
// OLE exception instead.
int16_t ServerHResultToCode(HRESULT hr);

// For a server call whose result only has to be checked: nothing for S_OK; a dispatch exception
// with (low 16 bits - 512) for a server error (0x8004xxxx whose low word, taken as a signed
// number, is 512 or more); an OLE exception with the result otherwise (E_FAIL, a broken connection).
void CheckServerHResult(HRESULT hr);

}  // namespace vm::vorn
