// The members that answer from the server program itself: its version text and the lists of
// attached USB devices.
#include "ServerObjectDetail.h"
#include "platform/com/Bstr.h"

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

// This server carries no USB device enumeration: the list is unavailable.
HRESULT Cv5VornServer::getUSBDeviceListForProduct(LONG, VARIANT* pvList) {
    if (pvList) VariantClear(pvList);
    return HostError(info_detail::kErrNoUSBDevice);
}

}  // namespace vm::vxl
