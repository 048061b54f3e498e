/*
 * Supplies what forwarding handlers share: the lookup of a control's links and the writing of
 * results. The lookups hold no state and ask for the links on each call, so a link made or dropped
 * between two calls is noticed. The result writers all follow one order: clear the result variant,
 * set its type tag, then fill the member that belongs to that tag.
 */
#include "ControllerForwardingSupport.h"

#include <cstring>

#include "VornControls/protocol/HostErrorMapping.h"
#include "common/host/HostErrors.h"

namespace vm::vorn::api::forwarding {

void RaiseCode(int16_t code) { ThrowDispatchError(code); }

CServerICM& SequencerOf(void* control) {
    CServerICM* sequencer = GetControllerLinks(control).sequencer;
    if (!sequencer) RaiseCode(host::kErrNoLink);
    return *sequencer;
}

Iv5VornServer2& ServerOf(void* control) {
    Iv5VornServer2* server = GetControllerLinks(control).server;
    if (!server) RaiseCode(host::kErrNoLink);
    return *server;
}

void CheckServer(HRESULT hr) { CheckServerHResult(hr); }

void ReturnI2(com::DispatchArgs& a, int16_t value) {
    VARIANT& r = a.Result();
    // Clearing comes first because it frees a string or object according to the old tag; with the
    // tag overwritten, that content would leak.
    VariantClear(&r);
    r.vt = VT_I2;
    r.iVal = value;
}

void ReturnI4(com::DispatchArgs& a, int32_t value) {
    VARIANT& r = a.Result();
    VariantClear(&r);
    r.vt = VT_I4;
    r.lVal = value;
}

void ReturnR4(com::DispatchArgs& a, float value) {
    VARIANT& r = a.Result();
    VariantClear(&r);
    r.vt = VT_R4;
    r.fltVal = value;
}

void ReturnBool(com::DispatchArgs& a, bool value) {
    VARIANT& r = a.Result();
    VariantClear(&r);
    r.vt = VT_BOOL;
    // VARIANT_TRUE is -1, not 1, so the bool cannot be stored directly.
    r.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

void ReturnDate(com::DispatchArgs& a, double value) {
    VARIANT& r = a.Result();
    VariantClear(&r);
    r.vt = VT_DATE;
    r.date = value;
}

void ReturnText(com::DispatchArgs& a, const std::string& text) {
    VARIANT& r = a.Result();
    VariantClear(&r);
    r.vt = VT_BSTR;
    r.bstrVal = com::AllocBstr(text);
}

void ReturnBufferText(com::DispatchArgs& a, const char* buffer, std::size_t size) {
    VARIANT& r = a.Result();
    VariantClear(&r);
    r.vt = VT_BSTR;
    // A buffer filled to its last byte without a NUL gives exactly size characters.
    r.bstrVal = com::AllocBstr(std::string_view(buffer, strnlen(buffer, size)));
}

}  // namespace vm::vorn::api::forwarding
