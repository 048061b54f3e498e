// Result codes of the component layer, with their standard numbers.
#pragma once

#include "platform/com/ComTypes.h"

#include <string>

// Packs a success-or-failure bit, a facility and a 16-bit code into one signed 32-bit result, and
// takes them apart again. The top bit marks failure, so a sign test is enough to tell the two
// outcomes apart. The named constants are fixed values of this layout. The functions at the end
// map other error numbers (host errors, dispatch exception codes, control errors) into it, and one
// of them maps back. Everything but the message lookup is constexpr and keeps no state, so no
// order of calls matters.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

inline constexpr int SEVERITY_SUCCESS = 0;
inline constexpr int SEVERITY_ERROR = 1;
inline constexpr int FACILITY_NULL = 0;
inline constexpr int FACILITY_RPC = 1;
inline constexpr int FACILITY_DISPATCH = 2;
inline constexpr int FACILITY_ITF = 4;
inline constexpr int FACILITY_WIN32 = 7;
inline constexpr int FACILITY_CONTROL = 10;

// Only code is masked to 16 bits; facility must fit the bits between it and the severity bit, or
// it would spill into bit 31. MAKE_HRESULT(1, 10, 383) gives 0x80000000 | 0x000A0000 | 0x017F =
// 0x800A017F, which is CTL_E_SETNOTSUPPORTED.
constexpr HRESULT MAKE_HRESULT(int severity, int facility, int code) {
  return static_cast<HRESULT>((std::uint32_t(severity) << 31) | (std::uint32_t(facility) << 16) |
                              std::uint32_t(code & 0xFFFF));
}
constexpr SCODE MAKE_SCODE(int severity, int facility, int code) {
  return MAKE_HRESULT(severity, facility, code);
}
constexpr int HRESULT_CODE(HRESULT hr) { return hr & 0xFFFF; }
constexpr int SCODE_CODE(SCODE sc) { return sc & 0xFFFF; }
// Shifting a negative result copies the sign bit downwards; the 13-bit mask drops those copies and
// the severity bit, so 0x800A017F yields 10.
constexpr int HRESULT_FACILITY(HRESULT hr) { return (hr >> 16) & 0x1FFF; }
constexpr int HRESULT_SEVERITY(HRESULT hr) { return (std::uint32_t(hr) >> 31) & 1; }
constexpr HRESULT HRESULT_FROM_WIN32(std::uint32_t err) {
  // Zero stays S_OK, and a value with the top bit set is taken as already being a result and
  // passes unchanged. Otherwise the low 16 bits are wrapped: 5 becomes 0x80070005, the value of
  // E_ACCESSDENIED.
  return static_cast<HRESULT>(err) <= 0 ? static_cast<HRESULT>(err)
                                       : MAKE_HRESULT(SEVERITY_ERROR, FACILITY_WIN32, int(err & 0xFFFF));
}

// Goes through the unsigned 32-bit type so that a value such as 0x80004005 keeps its bit pattern
// and comes out negative, as FAILED expects.
#define VM_COM_HR(value) static_cast<HRESULT>(static_cast<std::uint32_t>(value))

inline constexpr HRESULT S_OK = 0;
// Counts as success: SUCCEEDED(S_FALSE) is true, so a caller that must tell "no" or "nothing
// there" from S_OK has to compare the value itself.
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT NOERROR = 0;

inline constexpr HRESULT E_UNEXPECTED = VM_COM_HR(0x8000FFFF);
inline constexpr HRESULT E_NOTIMPL = VM_COM_HR(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = VM_COM_HR(0x80004002);
inline constexpr HRESULT E_POINTER = VM_COM_HR(0x80004003);
inline constexpr HRESULT E_ABORT = VM_COM_HR(0x80004004);
inline constexpr HRESULT E_FAIL = VM_COM_HR(0x80004005);
inline constexpr HRESULT E_ACCESSDENIED = VM_COM_HR(0x80070005);
inline constexpr HRESULT E_HANDLE = VM_COM_HR(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = VM_COM_HR(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = VM_COM_HR(0x80070057);

inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = VM_COM_HR(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = VM_COM_HR(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = VM_COM_HR(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = VM_COM_HR(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = VM_COM_HR(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = VM_COM_HR(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = VM_COM_HR(0x80020008);
// The result alone doesn't say what went wrong; the details travel in the exception record that
// FillExcepInfo fills.
inline constexpr HRESULT DISP_E_EXCEPTION = VM_COM_HR(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = VM_COM_HR(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = VM_COM_HR(0x8002000B);
inline constexpr HRESULT DISP_E_UNKNOWNLCID = VM_COM_HR(0x8002000C);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = VM_COM_HR(0x8002000D);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = VM_COM_HR(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = VM_COM_HR(0x8002000F);
inline constexpr HRESULT DISP_E_BADCALLEE = VM_COM_HR(0x80020010);
inline constexpr HRESULT DISP_E_NOTACOLLECTION = VM_COM_HR(0x80020011);
inline constexpr HRESULT DISP_E_DIVBYZERO = VM_COM_HR(0x80020012);

inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = VM_COM_HR(0x8002802B);

inline constexpr HRESULT CONNECT_E_NOCONNECTION = VM_COM_HR(0x80040200);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = VM_COM_HR(0x80040201);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = VM_COM_HR(0x80040202);
inline constexpr HRESULT CONNECT_E_OVERRIDDEN = VM_COM_HR(0x80040203);
// Shares its number with CONNECT_E_NOCONNECTION, as SELFREG_E_CLASS does with
// CONNECT_E_ADVISELIMIT. The meaning depends on which call answered, and one switch cannot have
// cases for both names of a pair.
inline constexpr HRESULT SELFREG_E_TYPELIB = VM_COM_HR(0x80040200);
inline constexpr HRESULT SELFREG_E_CLASS = VM_COM_HR(0x80040201);

inline constexpr HRESULT CLASS_E_NOAGGREGATION = VM_COM_HR(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = VM_COM_HR(0x80040111);
inline constexpr HRESULT REGDB_E_READREGDB = VM_COM_HR(0x80040150);
inline constexpr HRESULT REGDB_E_WRITEREGDB = VM_COM_HR(0x80040151);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = VM_COM_HR(0x80040154);
inline constexpr HRESULT CO_E_NOTINITIALIZED = VM_COM_HR(0x800401F0);
inline constexpr HRESULT CO_E_CLASSSTRING = VM_COM_HR(0x800401F3);
inline constexpr HRESULT CO_E_DLLNOTFOUND = VM_COM_HR(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = VM_COM_HR(0x800401F9);
inline constexpr HRESULT CO_E_OBJNOTCONNECTED = VM_COM_HR(0x800401FD);
inline constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = VM_COM_HR(0x80080005);
inline constexpr HRESULT RPC_E_CALL_REJECTED = VM_COM_HR(0x80010001);
inline constexpr HRESULT RPC_E_DISCONNECTED = VM_COM_HR(0x80010108);
inline constexpr HRESULT RPC_E_SERVERFAULT = VM_COM_HR(0x80010105);
inline constexpr HRESULT RPC_E_WRONG_THREAD = VM_COM_HR(0x8001010E);

// Errors of the control facility: a property without a put or without a get.
inline constexpr SCODE CTL_E_SETNOTSUPPORTED = VM_COM_HR(0x800A017F);  // 383
inline constexpr SCODE CTL_E_GETNOTSUPPORTED = VM_COM_HR(0x800A018A);  // 394

namespace vm::com {

// A host error code carried as a result: 0x80040000 | (code + 512), the code a signed 16-bit value.
constexpr HRESULT HostErrorToHResult(std::int16_t code) {
  // The sum is cut to 16 bits before it is merged, so a negative code cannot disturb the upper
  // half: 13 gives 0x8004020D, and -600 gives 0x8004FFA8.
  return static_cast<HRESULT>(0x80040000u | static_cast<std::uint32_t>(std::uint16_t(code + 512)));
}
// The host error code of such a result: its low 16 bits less 512.
constexpr std::int16_t HResultToHostError(HRESULT hr) {
  // Undoes HostErrorToHResult, wrapping included: 0xFFA8 less 512 is 64936, which reads as -600 in
  // 16 signed bits. The upper half is not checked, so the answer means something only for a result
  // built that way; S_OK would give -512.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(hr & 0xFFFF) - 512);
}
// The result a dispatch exception code (wCode) stands for on the calling side: 0x80040200 + wCode.
constexpr HRESULT HResultFromWCode(WORD wCode) {
  // From 0xFE00 on, adding 0x200 would carry out of the low 16 bits and change the facility, so
  // those codes all share 0x8004FFFF. The code 0xFDFF reaches that same value by plain addition,
  // so it cannot be told from them afterwards.
  return wCode >= 0xFE00 ? VM_COM_HR(0x8004FFFF) : VM_COM_HR(0x80040200u + wCode);
}
// A control error number (383, 394, ...) as a result of the control facility.
constexpr HRESULT ControlError(int number) { return MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, number); }

// The standard message text of a result ("Type mismatch." for DISP_E_TYPEMISMATCH ...);
// "Unknown error 0x%08X" for results without a text.
std::string ErrorMessage(HRESULT hr);

}  // namespace vm::com
