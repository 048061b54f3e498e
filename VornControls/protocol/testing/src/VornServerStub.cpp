/*
 * Answers the name lookups of a COM dispatch client from a fixed table of method names and ids.
 * The constructor copies the table's names into m_names, and a lookup succeeds only for a name
 * found in both places. The table supplies the id, while m_names decides whether the stub admits
 * to knowing the name. No type information is offered, so a client has to ask for its ids by name.
 */
#include "VornControls/protocol/testing/VornServerStub.h"

#include <cstring>
#include <strings.h>

namespace vm::vorn::testing {

namespace detail {
// The name points at a string literal, so entries need no cleanup and stay valid for the whole
// run.
struct ServerName {
    const char* name;
    DISPID id;
};
// The ids are part of the table and can't be worked out from an entry's position, because the
// numbering has gaps: 8 is followed by 10, and 15 by 21. Lookups ignore case, so two names that
// differ only in case would collide.
const ServerName kServerNames[] = {
    {"updateHardware", 1},
    {"setTavrixPCI1Link", 2},
    {"getErrorString", 3},
    {"setSimvantaLink", 4},
    {"getNodeNumber", 5},
    {"getSerialChar", 6},
    {"setSerialChar", 7},
    {"setNodeNumber", 8},
    {"getSerialCharTimeoutRemoved", 10},
    {"setSerialCharTimeoutRemoved", 11},
    {"setSerialStringTimeoutRemoved", 12},
    {"doDeviceClose", 13},
    {"doSerialClearReceiveBuffer", 14},
    {"doSerialClearTransmitBuffer", 15},
    {"getDeviceOpen", 21},
    {"doDeviceOpen", 22},
    {"doVornFileUploadRemoved", 23},
    {"getControllerPresent", 24},
    {"getControllerAddressRemoved", 25},
    {"getDPRFloat", 27},
    {"getDPRLong", 28},
    {"getControllerType", 29},
    {"getDPRWord", 30},
    {"lockDPRRemoved", 31},
    {"getVornExecutingRemoved", 32},
    {"setDPRFloat", 33},
    {"setDPRLong", 34},
    {"setDPRWord", 35},
    {"getSerialHandshakeMode", 36},
    {"setSerialHandshakeMode", 37},
    {"getLogFilename", 38},
    {"setLogFilename", 39},
    {"getLogRXEnabled", 40},
    {"getLogTXEnabled", 41},
    {"setLogRXEnabled", 42},
    {"setLogTXEnabled", 43},
    {"getPortNumber", 44},
    {"getPortSpeed", 45},
    {"getCardNumber", 46},
    {"doSerialClearError", 47},
    {"setTavrixBXLink", 48},
    {"setNullLink", 50},
    {"updateFirmwareMemory", 52},
    {"getVornLineExecuting", 53},
    {"transmitICMCommand", 54},
    {"doSymbolTableUploadRemoved", 55},
    {"downloadDataObjectRemoved", 56},
    {"uploadDataObjectRemoved", 57},
    {"setVornDrive2Link", 58},
    {"uploadCaptureChannelRemoved", 61},
    {"getFirmwareVersionRemoved", 62},
    {"getFirmwareVornVMBuildRemoved", 63},
    {"doControllerReset", 64},
    {"installEventXXXHandler", 65},
    {"getCommsRemoved", 66},
    {"setCommsMultipleRemoved", 67},
    {"setCommsANSI328ModeRemoved", 68},
    {"getCommsANSI328ModeRemoved", 69},
    {"getCallbackCookie", 70},
    {"cancelFunction", 71},
    {"setTrenvold2Link", 72},
    {"setTrenvoldPlus2Link", 73},
    {"getSupportsVornRemoved", 74},
    {"getPlatformNameRemoved", 75},
    {"updateBootloaderMemory", 76},
    {"setWexanAmpLink", 77},
    {"setTavrixBX2Link", 78},
    {"doDeleteAppDataObjectsRemoved", 79},
    {"setTavrixESLink", 80},
    {"uploadVariableDataRemoved", 81},
    {"downloadVariableDataOld", 82},
    {"setTavrixSTLink", 83},
    {"getCommsMultipleRemoved", 84},
    {"updateFPGAMemory", 85},
    {"getSerialBufferUsage", 86},
    {"setPendrelLink", 87},
    {"getDriveParameter", 88},
    {"setDriveParameter", 89},
    {"getDriveArrayParameter", 90},
    {"setDriveArrayParameter", 91},
    {"getDriveRandomArrayParameter", 92},
    {"SimulateTerminalChar", 93},
    {"getFirmwareBuildNumber", 94},
    {"getPlatform", 95},
    {"setDSPControllerLink", 96},
    {"getFirmwareInfoRemoved", 97},
    {"getCommsRead", 98},
    {"setCommsWrite", 99},
    {"setCommsWriteMultiple", 100},
    {"downloadVariableDataRemoved", 101},
    {"setSerialControllerLink", 102},
    {"updateFirmwareMemorySpeed", 103},
    {"updateAndProgramFirmware", 104},
    {"setSolmiraLink", 105},
    {"setDriveRandomArrayParameter", 106},
    {"getICMChannel", 107},
    {"setOfflineDSPControllerLink", 108},
    {"getServerVersion", 109},
    {"setUSBControllerLink", 110},
    {"updateCommsFirmwareMemory", 111},
    {"setUSBDeviceLink", 112},
    {"getUSBDeviceList", 113},
    {"getCommsReadZCP2", 114},
    {"setCommsWriteZCP2", 115},
    {"setCommsWriteMultipleZCP2", 116},
    {"installUSBDeviceChangedHandler", 117},
    {"getUSBDriverVersion", 118},
    {"setTavrixPCI2Link", 119},
    {"setK7SerialLink", 120},
    {"setK7USBLink", 121},
    {"transmitICMModbus", 122},
    {"doPushRedirect", 123},
    {"doPopRedirect", 124},
    {"setEthernetControllerLink", 125},
    {"getUSBDeviceListForProduct", 126},
    {"LogCommsErrors", 127},
    {"updatePLXEEPROM", 128},
    {"EEPROMData", 129},
    {"PLXData", 130},
    {"setControllerTarget", 131},
    {"getExtendedEventData", 132},
    {"getUSBLinkName", 133},
    {"getMotionStoppedForGoneHost", 134}
};
}  // namespace detail

// A new stub starts out knowing every name in the table.
VornServerStub::VornServerStub() {
    for (const auto& n : detail::kServerNames) m_names.insert(n.name);
}

// A count of 0 with S_OK is the regular IDispatch way to say that an object has no type
// information.
HRESULT VornServerStub::GetTypeInfoCount(UINT* pctinfo) {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
}

// Resolves each name on its own and fills one id per name. For getPlatform and an unlisted name,
// the ids are 95 and DISPID_UNKNOWN, and the call returns DISP_E_UNKNOWNNAME.
HRESULT VornServerStub::GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) {
    if (!rgszNames || !rgDispId) return E_POINTER;
    // One unknown name is enough to change the result, but the loop goes on so that the remaining
    // names still get their ids. With no names at all the result stays S_OK.
    HRESULT hr = S_OK;
    for (UINT i = 0; i < cNames; ++i) {
        // Set before the search, so an unmatched name leaves a defined id and the check after the
        // search can recognise it.
        rgDispId[i] = DISPID_UNKNOWN;
        for (const auto& n : detail::kServerNames) {
            // The comparison ignores case, so GETPLATFORM also finds 95.
            if (strcasecmp(n.name, rgszNames[i]) != 0) continue;
            // The id is assigned only if m_names holds the name as well. A table entry missing
            // from that set is reported as unknown, just like a name that was never listed.
            for (const auto& known : m_names) {
                if (strcasecmp(known.c_str(), n.name) == 0) rgDispId[i] = n.id;
            }
        }
        if (rgDispId[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

}  // namespace vm::vorn::testing
