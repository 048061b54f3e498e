// The members that answer from the server program itself: its version text and the lists of
// attached USB devices.
#include "ServerObjectDetail.h"
#include "platform/com/Bstr.h"
#include "platform/com/SafeArray.h"
#include "v5VXLServer/links/USBDeviceList.h"

namespace vm::vxl {

namespace info_detail {

// The description in the program's version block.
constexpr const char* kFileDescription = "Vorn Server Build 5563";
constexpr int16_t kErrNoUSBDevice = 1167;  // "Unable to locate USB device"
constexpr LONG kControllerProduct = 1;

}  // namespace info_detail

HRESULT Cv5VornServer::getServerVersion(BSTR* pbstrVersion) {
    if (!pbstrVersion) return E_POINTER;
    *pbstrVersion = com::AllocBstr(info_detail::kFileDescription);
    return *pbstrVersion ? S_OK : E_FAIL;
}

HRESULT Cv5VornServer::getUSBDeviceList(VARIANT* pvList) {
    return getUSBDeviceListForProduct(info_detail::kControllerProduct, pvList);
}

// The link names of the attached devices of the product, in list order; no devices leave the
// VARIANT empty.
HRESULT Cv5VornServer::getUSBDeviceListForProduct(LONG nProductID, VARIANT* pvList) {
    if (!pvList) return E_POINTER;
    VariantClear(pvList);
    CUSBDeviceEnumeration devices(CUSBDeviceList::Instance(), nProductID);
    if (!devices.IsAvailable()) return HostError(info_detail::kErrNoUSBDevice);
    const auto& entries = devices.GetEntries();
    if (entries.empty()) return S_OK;
    SAFEARRAY* names = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(entries.size()));
    if (!names) return E_OUTOFMEMORY;
    void* raw = nullptr;
    if (SafeArrayAccessData(names, &raw) != S_OK) {
        SafeArrayDestroy(names);
        return E_FAIL;
    }
    for (size_t i = 0; i < entries.size(); ++i) static_cast<BSTR*>(raw)[i] = com::AllocBstr(entries[i].linkName);
    SafeArrayUnaccessData(names);
    V_VT(pvList) = static_cast<VARTYPE>(VT_ARRAY | VT_BSTR);
    V_ARRAY(pvList) = names;
    return S_OK;
}

}  // namespace vm::vxl
