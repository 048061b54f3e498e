/*
 * Turns server HRESULTs into host error codes or exceptions; a host code travels in the low 16
 * bits with 512 added. One process-wide atomic offset shifts the codes that dispatch exceptions
 * report.
 */
#include "VornControls/protocol/HostErrorMapping.h"

#include <atomic>

#include "platform/com/OleException.h"
#include "common/host/HostErrors.h"

namespace vm::vorn {

namespace detail {
std::atomic<int16_t> g_vxlErrorOffsetGlobal{0};
}  // namespace detail

int16_t GetVXLErrorOffsetGlobal() { return detail::g_vxlErrorOffsetGlobal.load(); }

void SetVXLErrorOffsetGlobal(int16_t offset) { detail::g_vxlErrorOffsetGlobal.store(offset); }

void ThrowDispatchError(int16_t code) {
    char text[host::kErrorTextBytes];
    host::GetErrorText(text, code);
    // The sum wraps to 16 bits; the text above belongs to the code without the offset.
    const auto wCode = static_cast<WORD>(static_cast<uint16_t>(code) + static_cast<uint16_t>(GetVXLErrorOffsetGlobal()));
    throw com::COleDispatchException(text, 0, wCode);
}

int16_t ServerHResultToCode(HRESULT hr) {
    if (hr == S_OK) return 0;
    const auto low = static_cast<uint16_t>(static_cast<uint32_t>(hr) & 0xFFFF);
    // 512 would map to 0, which means success here.
    if (low == 512) throw com::COleException(hr);
    return static_cast<int16_t>(static_cast<uint16_t>(low - 512));
}

void CheckServerHResult(HRESULT hr) {
    if (hr == S_OK) return;
    // Only the server's own errors (interface facility) carry a host code; a system failure such as
    // E_FAIL keeps its status.
    const bool serverError = (static_cast<uint32_t>(hr) & 0xFFFF0000u) == 0x80040000u;
    const auto low = static_cast<int16_t>(static_cast<uint32_t>(hr) & 0xFFFF);
    // 0x80040627 has the low word 1575 and is thrown as code 1063. Low words from 0x8000 up are
    // negative here and fall through to the COleException.
    if (serverError && low >= 512) ThrowDispatchError(static_cast<int16_t>(low - 512));
    throw com::COleException(hr);
}

}  // namespace vm::vorn
