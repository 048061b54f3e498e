// The dispatch side of the server object: every member of Iv5VornServer and Iv5VornServer2 by its
// dispatch identifier, so that clients in other processes reach the same methods.
#include "platform/com/DispatchTable.h"
#include "v5VXLServer/server/VornServerObject.h"

namespace vm::vxl {

namespace dispatch_detail {

// The character travels as a 16-bit integer (the table's narrowest integer) and is narrowed here.
void SimulateTerminalCharHandler(void* object, com::DispatchArgs& args) {
    // A static_cast from void* does no address adjustment, so the pointer handed in must have been
    // made from a Cv5VornServer pointer. With several base classes, an interface pointer turned
    // into void* could hold a different address, and the call below would then work on the wrong
    // memory.
    auto* server = static_cast<Cv5VornServer*>(object);
    // The positions and types must match the argument list of the SimulateTerminalChar row in the
    // table, {VT_I4, VT_I2}: index 0 is the 32-bit value and index 1 the character. The cast keeps
    // the low 8 bits, so 0x0041 arrives as 'A' and 0x0141 does too. Reading an argument with
    // another accessor than its row declares would break the match between table and handler.
    const HRESULT hr = server->SimulateTerminalChar(args.I4(0), static_cast<CHAR>(args.I2(1)));
    // The handler returns void, so a failure can only leave it as an exception. Success codes
    // other than S_OK are lost here: S_FALSE (1) is not FAILED, so the caller sees a plain
    // success, while E_INVALIDARG has its top bit set and is thrown.
    if (FAILED(hr)) com::detail::ThrowFromFailedResult(hr);
}

}  // namespace dispatch_detail

// The table is a function-local static: it is built on the first call, under the language's
// thread-safe initialisation, and shared by all server objects. A row holds name, identifier,
// kind, argument types, result type and two handlers; the second is nullptr for methods and the
// setter for the three properties at the end. Outputs carry VT_BYREF. Argument types must agree
// with the bound member's signature. Clients may have stored the identifiers, so never renumber or
// reuse one: withdrawn members keep their rows, and numbers such as 9 and 26 have none. Rows need
// not be in numeric order, as 127 after 134 shows.
const com::DispatchTable& Cv5VornServer::GetDispatchTable() {
    using S = Cv5VornServer;
    using com::BindDual;
    using com::BindDualRetval;
    using com::DispKind;
    using dispatch_detail::SimulateTerminalCharHandler;
    // clang-format off
    static const com::DispatchTable table({
        {"updateHardware", 1, DispKind::Method, {VT_I2, VT_I2, VT_I4}, VT_EMPTY, BindDual<&S::updateHardware>(), nullptr},
        {"setTavrixPCI1Link", 2, DispKind::Method, {VT_I2, VT_I2}, VT_EMPTY, BindDual<&S::setTavrixPCI1Link>(), nullptr},
        {"getErrorString", 3, DispKind::Method, {VT_BSTR | VT_BYREF, VT_I2}, VT_EMPTY, BindDual<&S::getErrorString>(), nullptr},
        {"setSimvantaLink", 4, DispKind::Method, {VT_I2, VT_I2}, VT_EMPTY, BindDual<&S::setSimvantaLink>(), nullptr},
        {"getNodeNumber", 5, DispKind::Method, {VT_I2 | VT_BYREF}, VT_EMPTY, BindDual<&S::getNodeNumber>(), nullptr},
        {"getSerialChar", 6, DispKind::Method, {VT_I2 | VT_BYREF}, VT_EMPTY, BindDual<&S::getSerialChar>(), nullptr},
        {"setSerialChar", 7, DispKind::Method, {VT_I2}, VT_EMPTY, BindDual<&S::setSerialChar>(), nullptr},
        {"setNodeNumber", 8, DispKind::Method, {VT_I2}, VT_EMPTY, BindDual<&S::setNodeNumber>(), nullptr},
        {"getSerialCharTimeoutRemoved", 10, DispKind::Method, {VT_I2 | VT_BYREF, VT_I4}, VT_EMPTY, BindDual<&S::getSerialCharTimeoutRemoved>(), nullptr},
        {"setSerialCharTimeoutRemoved", 11, DispKind::Method, {VT_I2, VT_I4}, VT_EMPTY, BindDual<&S::setSerialCharTimeoutRemoved>(), nullptr},
        {"setSerialStringTimeoutRemoved", 12, DispKind::Method, {VT_BSTR, VT_I4}, VT_EMPTY, BindDual<&S::setSerialStringTimeoutRemoved>(), nullptr},
        {"doDeviceClose", 13, DispKind::Method, {}, VT_EMPTY, BindDual<&S::doDeviceClose>(), nullptr},
        {"doSerialClearReceiveBuffer", 14, DispKind::Method, {}, VT_EMPTY, BindDual<&S::doSerialClearReceiveBuffer>(), nullptr},
        {"doSerialClearTransmitBuffer", 15, DispKind::Method, {}, VT_EMPTY, BindDual<&S::doSerialClearTransmitBuffer>(), nullptr},
        {"getDeviceOpen", 21, DispKind::Method, {VT_BOOL | VT_BYREF}, VT_EMPTY, BindDual<&S::getDeviceOpen>(), nullptr},
        {"doDeviceOpen", 22, DispKind::Method, {}, VT_EMPTY, BindDual<&S::doDeviceOpen>(), nullptr},
        {"doVornFileUploadRemoved", 23, DispKind::Method, {VT_BSTR, VT_I2}, VT_EMPTY, BindDual<&S::doVornFileUploadRemoved>(), nullptr},
        {"getControllerPresent", 24, DispKind::Method, {}, VT_EMPTY, BindDual<&S::getControllerPresent>(), nullptr},
        {"getControllerAddressRemoved", 25, DispKind::Method, {VT_I2 | VT_BYREF}, VT_EMPTY, BindDual<&S::getControllerAddressRemoved>(), nullptr},
        {"getDPRFloat", 27, DispKind::Method, {VT_I2, VT_R4 | VT_BYREF}, VT_EMPTY, BindDual<&S::getDPRFloat>(), nullptr},
        {"getDPRLong", 28, DispKind::Method, {VT_I2, VT_I4 | VT_BYREF}, VT_EMPTY, BindDual<&S::getDPRLong>(), nullptr},
        {"getControllerType", 29, DispKind::Method, {VT_I2 | VT_BYREF}, VT_EMPTY, BindDual<&S::getControllerType>(), nullptr},
        {"getDPRWord", 30, DispKind::Method, {VT_I2, VT_I2 | VT_BYREF}, VT_EMPTY, BindDual<&S::getDPRWord>(), nullptr},
        {"lockDPRRemoved", 31, DispKind::Method, {VT_BOOL}, VT_EMPTY, BindDual<&S::lockDPRRemoved>(), nullptr},
        {"getVornExecutingRemoved", 32, DispKind::Method, {VT_BOOL | VT_BYREF}, VT_EMPTY, BindDual<&S::getVornExecutingRemoved>(), nullptr},
        {"setDPRFloat", 33, DispKind::Method, {VT_I2, VT_R4}, VT_EMPTY, BindDual<&S::setDPRFloat>(), nullptr},
        {"setDPRLong", 34, DispKind::Method, {VT_I2, VT_I4}, VT_EMPTY, BindDual<&S::setDPRLong>(), nullptr},
        {"setDPRWord", 35, DispKind::Method, {VT_I2, VT_I2}, VT_EMPTY, BindDual<&S::setDPRWord>(), nullptr},
        {"getSerialHandshakeMode", 36, DispKind::Method, {VT_I2 | VT_BYREF}, VT_EMPTY, BindDual<&S::getSerialHandshakeMode>(), nullptr},
        {"setSerialHandshakeMode", 37, DispKind::Method, {VT_I2}, VT_EMPTY, BindDual<&S::setSerialHandshakeMode>(), nullptr},
        {"getLogFilename", 38, DispKind::Method, {VT_BSTR | VT_BYREF}, VT_EMPTY, BindDual<&S::getLogFilename>(), nullptr},
        {"setLogFilename", 39, DispKind::Method, {VT_BSTR}, VT_EMPTY, BindDual<&S::setLogFilename>(), nullptr},
        {"getLogRXEnabled", 40, DispKind::Method, {VT_BOOL | VT_BYREF}, VT_EMPTY, BindDual<&S::getLogRXEnabled>(), nullptr},
        {"getLogTXEnabled", 41, DispKind::Method, {VT_BOOL | VT_BYREF}, VT_EMPTY, BindDual<&S::getLogTXEnabled>(), nullptr},
        {"setLogRXEnabled", 42, DispKind::Method, {VT_BOOL}, VT_EMPTY, BindDual<&S::setLogRXEnabled>(), nullptr},
        {"setLogTXEnabled", 43, DispKind::Method, {VT_BOOL}, VT_EMPTY, BindDual<&S::setLogTXEnabled>(), nullptr},
        {"getPortNumber", 44, DispKind::Method, {VT_I2 | VT_BYREF}, VT_EMPTY, BindDual<&S::getPortNumber>(), nullptr},
        {"getPortSpeed", 45, DispKind::Method, {VT_I4 | VT_BYREF}, VT_EMPTY, BindDual<&S::getPortSpeed>(), nullptr},
        {"getCardNumber", 46, DispKind::Method, {VT_I2 | VT_BYREF}, VT_EMPTY, BindDual<&S::getCardNumber>(), nullptr},
        {"doSerialClearError", 47, DispKind::Method, {VT_I4 | VT_BYREF}, VT_EMPTY, BindDual<&S::doSerialClearError>(), nullptr},
        {"setTavrixBXLink", 48, DispKind::Method, {VT_I2, VT_I2, VT_I4, VT_BOOL}, VT_EMPTY, BindDual<&S::setTavrixBXLink>(), nullptr},
        {"setNullLink", 50, DispKind::Method, {}, VT_EMPTY, BindDual<&S::setNullLink>(), nullptr},
        {"updateFirmwareMemory", 52, DispKind::Method, {VT_VARIANT, VT_I4}, VT_EMPTY, BindDual<&S::updateFirmwareMemory>(), nullptr},
        {"getVornLineExecuting", 53, DispKind::Method, {VT_I4 | VT_BYREF}, VT_EMPTY, BindDual<&S::getVornLineExecuting>(), nullptr},
        {"transmitICMCommand", 54, DispKind::Method, {VT_VARIANT, VT_VARIANT | VT_BYREF, VT_I4}, VT_EMPTY, BindDual<&S::transmitICMCommand>(), nullptr},
        {"doSymbolTableUploadRemoved", 55, DispKind::Method, {VT_I4, VT_VARIANT | VT_BYREF}, VT_EMPTY, BindDual<&S::doSymbolTableUploadRemoved>(), nullptr},
        {"downloadDataObjectRemoved", 56, DispKind::Method, {VT_I2, VT_I2, VT_VARIANT, VT_I4}, VT_EMPTY, BindDual<&S::downloadDataObjectRemoved>(), nullptr},
        {"uploadDataObjectRemoved", 57, DispKind::Method, {VT_I2, VT_I2, VT_VARIANT | VT_BYREF}, VT_EMPTY, BindDual<&S::uploadDataObjectRemoved>(), nullptr},
        {"setVornDrive2Link", 58, DispKind::Method, {VT_I2, VT_I2, VT_I4, VT_BOOL}, VT_EMPTY, BindDual<&S::setVornDrive2Link>(), nullptr},
        {"uploadCaptureChannelRemoved", 61, DispKind::Method, {VT_I2, VT_I4, VT_VARIANT | VT_BYREF}, VT_EMPTY, BindDual<&S::uploadCaptureChannelRemoved>(), nullptr},
        {"getFirmwareVersionRemoved", 62, DispKind::Method, {VT_BSTR | VT_BYREF}, VT_EMPTY, BindDual<&S::getFirmwareVersionRemoved>(), nullptr},
        {"getFirmwareVornVMBuildRemoved", 63, DispKind::Method, {VT_I2 | VT_BYREF}, VT_EMPTY, BindDual<&S::getFirmwareVornVMBuildRemoved>(), nullptr},
        {"doControllerReset", 64, DispKind::Method, {}, VT_EMPTY, BindDual<&S::doControllerReset>(), nullptr},
        {"installEventXXXHandler", 65, DispKind::Method, {VT_I2, VT_BOOL}, VT_EMPTY, BindDual<&S::installEventXXXHandler>(), nullptr},
        {"getCommsRemoved", 66, DispKind::Method, {VT_I2, VT_BOOL, VT_I2, VT_R4 | VT_BYREF}, VT_EMPTY, BindDual<&S::getCommsRemoved>(), nullptr},
        {"setCommsMultipleRemoved", 67, DispKind::Method, {VT_I2, VT_BOOL, VT_I2, VT_VARIANT}, VT_EMPTY, BindDual<&S::setCommsMultipleRemoved>(), nullptr},
        {"setCommsANSI328ModeRemoved", 68, DispKind::Method, {VT_BOOL}, VT_EMPTY, BindDual<&S::setCommsANSI328ModeRemoved>(), nullptr},
        {"getCommsANSI328ModeRemoved", 69, DispKind::Method, {VT_BOOL | VT_BYREF}, VT_EMPTY, BindDual<&S::getCommsANSI328ModeRemoved>(), nullptr},
        {"getCallbackCookie", 70, DispKind::Method, {VT_I4 | VT_BYREF}, VT_EMPTY, BindDual<&S::getCallbackCookie>(), nullptr},
        {"cancelFunction", 71, DispKind::Method, {}, VT_EMPTY, BindDual<&S::cancelFunction>(), nullptr},
        {"setTrenvold2Link", 72, DispKind::Method, {VT_I2, VT_I2, VT_I4, VT_BOOL}, VT_EMPTY, BindDual<&S::setTrenvold2Link>(), nullptr},
        {"setTrenvoldPlus2Link", 73, DispKind::Method, {VT_I2, VT_I2, VT_I4, VT_BOOL}, VT_EMPTY, BindDual<&S::setTrenvoldPlus2Link>(), nullptr},
        {"getSupportsVornRemoved", 74, DispKind::Method, {VT_BOOL | VT_BYREF}, VT_EMPTY, BindDual<&S::getSupportsVornRemoved>(), nullptr},
        {"getPlatformNameRemoved", 75, DispKind::Method, {VT_BSTR | VT_BYREF}, VT_EMPTY, BindDual<&S::getPlatformNameRemoved>(), nullptr},
        {"updateBootloaderMemory", 76, DispKind::Method, {VT_VARIANT}, VT_EMPTY, BindDual<&S::updateBootloaderMemory>(), nullptr},
        {"setWexanAmpLink", 77, DispKind::Method, {VT_I2, VT_I2, VT_I4, VT_BOOL}, VT_EMPTY, BindDual<&S::setWexanAmpLink>(), nullptr},
        {"setTavrixBX2Link", 78, DispKind::Method, {VT_I2, VT_I2, VT_I4, VT_BOOL}, VT_EMPTY, BindDual<&S::setTavrixBX2Link>(), nullptr},
        {"doDeleteAppDataObjectsRemoved", 79, DispKind::Method, {}, VT_EMPTY, BindDual<&S::doDeleteAppDataObjectsRemoved>(), nullptr},
        {"setTavrixESLink", 80, DispKind::Method, {VT_I2, VT_I2, VT_I4, VT_BOOL}, VT_EMPTY, BindDual<&S::setTavrixESLink>(), nullptr},
        {"uploadVariableDataRemoved", 81, DispKind::Method, {VT_I4, VT_I4, VT_I2, VT_I4, VT_VARIANT | VT_BYREF}, VT_EMPTY, BindDual<&S::uploadVariableDataRemoved>(), nullptr},
        {"downloadVariableDataOld", 82, DispKind::Method, {VT_I4, VT_VARIANT}, VT_EMPTY, BindDual<&S::downloadVariableDataOld>(), nullptr},
        {"setTavrixSTLink", 83, DispKind::Method, {VT_I2, VT_I2, VT_I4, VT_BOOL}, VT_EMPTY, BindDual<&S::setTavrixSTLink>(), nullptr},
        {"getCommsMultipleRemoved", 84, DispKind::Method, {VT_I2, VT_BOOL, VT_I2, VT_I2, VT_VARIANT | VT_BYREF}, VT_EMPTY, BindDual<&S::getCommsMultipleRemoved>(), nullptr},
        {"updateFPGAMemory", 85, DispKind::Method, {VT_VARIANT, VT_I4}, VT_EMPTY, BindDual<&S::updateFPGAMemory>(), nullptr},
        {"getSerialBufferUsage", 86, DispKind::Method, {VT_I2 | VT_BYREF}, VT_EMPTY, BindDual<&S::getSerialBufferUsage>(), nullptr},
        {"setPendrelLink", 87, DispKind::Method, {VT_I2, VT_I2, VT_I4, VT_BOOL}, VT_EMPTY, BindDual<&S::setPendrelLink>(), nullptr},
        {"getDriveParameter", 88, DispKind::Method, {VT_I2, VT_I2 | VT_BYREF, VT_BOOL, VT_BOOL}, VT_EMPTY, BindDual<&S::getDriveParameter>(), nullptr},
        {"setDriveParameter", 89, DispKind::Method, {VT_I2, VT_I2, VT_BOOL, VT_BOOL}, VT_EMPTY, BindDual<&S::setDriveParameter>(), nullptr},
        {"getDriveArrayParameter", 90, DispKind::Method, {VT_I2, VT_I2, VT_VARIANT | VT_BYREF, VT_BOOL, VT_BOOL}, VT_EMPTY, BindDual<&S::getDriveArrayParameter>(), nullptr},
        {"setDriveArrayParameter", 91, DispKind::Method, {VT_I2, VT_VARIANT, VT_BOOL, VT_BOOL}, VT_EMPTY, BindDual<&S::setDriveArrayParameter>(), nullptr},
        {"getDriveRandomArrayParameter", 92, DispKind::Method, {VT_VARIANT, VT_VARIANT | VT_BYREF, VT_BOOL, VT_BOOL}, VT_EMPTY, BindDual<&S::getDriveRandomArrayParameter>(), nullptr},
        {"SimulateTerminalChar", 93, DispKind::Method, {VT_I4, VT_I2}, VT_EMPTY, SimulateTerminalCharHandler, nullptr},
        {"getFirmwareBuildNumber", 94, DispKind::Method, {VT_I4 | VT_BYREF}, VT_EMPTY, BindDual<&S::getFirmwareBuildNumber>(), nullptr},
        {"getPlatform", 95, DispKind::Method, {VT_I4 | VT_BYREF}, VT_EMPTY, BindDual<&S::getPlatform>(), nullptr},
        {"setDSPControllerLink", 96, DispKind::Method, {VT_I2, VT_I2, VT_I4, VT_BOOL}, VT_EMPTY, BindDual<&S::setDSPControllerLink>(), nullptr},
        {"getFirmwareInfoRemoved", 97, DispKind::Method, {VT_BOOL | VT_BYREF, VT_I2 | VT_BYREF, VT_BOOL | VT_BYREF, VT_I2 | VT_BYREF, VT_BSTR | VT_BYREF}, VT_EMPTY, BindDual<&S::getFirmwareInfoRemoved>(), nullptr},
        {"getCommsRead", 98, DispKind::Method, {VT_I2, VT_R4 | VT_BYREF}, VT_EMPTY, BindDual<&S::getCommsRead>(), nullptr},
        {"setCommsWrite", 99, DispKind::Method, {VT_I2, VT_R4}, VT_EMPTY, BindDual<&S::setCommsWrite>(), nullptr},
        {"setCommsWriteMultiple", 100, DispKind::Method, {VT_I2, VT_VARIANT}, VT_EMPTY, BindDual<&S::setCommsWriteMultiple>(), nullptr},
        {"downloadVariableDataRemoved", 101, DispKind::Method, {VT_I4, VT_I4, VT_VARIANT}, VT_EMPTY, BindDual<&S::downloadVariableDataRemoved>(), nullptr},
        {"setSerialControllerLink", 102, DispKind::Method, {VT_I2, VT_I2, VT_I2, VT_I4, VT_BOOL}, VT_EMPTY, BindDual<&S::setSerialControllerLink>(), nullptr},
        {"updateFirmwareMemorySpeed", 103, DispKind::Method, {VT_VARIANT, VT_I4, VT_I4}, VT_EMPTY, BindDual<&S::updateFirmwareMemorySpeed>(), nullptr},
        {"updateAndProgramFirmware", 104, DispKind::Method, {VT_VARIANT, VT_I4, VT_I2, VT_I4}, VT_EMPTY, BindDual<&S::updateAndProgramFirmware>(), nullptr},
        {"setSolmiraLink", 105, DispKind::Method, {VT_I2, VT_I2, VT_I4, VT_BOOL}, VT_EMPTY, BindDual<&S::setSolmiraLink>(), nullptr},
        {"setDriveRandomArrayParameter", 106, DispKind::Method, {VT_VARIANT, VT_VARIANT, VT_BOOL, VT_BOOL}, VT_EMPTY, BindDual<&S::setDriveRandomArrayParameter>(), nullptr},
        {"getICMChannel", 107, DispKind::Method, {VT_I2 | VT_BYREF}, VT_EMPTY, BindDual<&S::getICMChannel>(), nullptr},
        {"setOfflineDSPControllerLink", 108, DispKind::Method, {VT_I2, VT_I4, VT_I2, VT_I2, VT_I4, VT_BOOL}, VT_EMPTY, BindDual<&S::setOfflineDSPControllerLink>(), nullptr},
        {"getServerVersion", 109, DispKind::Method, {VT_BSTR | VT_BYREF}, VT_EMPTY, BindDual<&S::getServerVersion>(), nullptr},
        {"setUSBControllerLink", 110, DispKind::Method, {VT_I2}, VT_EMPTY, BindDual<&S::setUSBControllerLink>(), nullptr},
        {"updateCommsFirmwareMemory", 111, DispKind::Method, {VT_VARIANT, VT_I4}, VT_EMPTY, BindDual<&S::updateCommsFirmwareMemory>(), nullptr},
        {"setUSBDeviceLink", 112, DispKind::Method, {VT_BSTR}, VT_EMPTY, BindDual<&S::setUSBDeviceLink>(), nullptr},
        {"getUSBDeviceList", 113, DispKind::Method, {VT_VARIANT | VT_BYREF}, VT_EMPTY, BindDual<&S::getUSBDeviceList>(), nullptr},
        {"getCommsReadZCP2", 114, DispKind::Method, {VT_I2, VT_I2, VT_R4 | VT_BYREF}, VT_EMPTY, BindDual<&S::getCommsReadZCP2>(), nullptr},
        {"setCommsWriteZCP2", 115, DispKind::Method, {VT_I2, VT_I2, VT_R4}, VT_EMPTY, BindDual<&S::setCommsWriteZCP2>(), nullptr},
        {"setCommsWriteMultipleZCP2", 116, DispKind::Method, {VT_I2, VT_I2, VT_VARIANT}, VT_EMPTY, BindDual<&S::setCommsWriteMultipleZCP2>(), nullptr},
        {"installUSBDeviceChangedHandler", 117, DispKind::Method, {VT_I4, VT_I4 | VT_BYREF}, VT_EMPTY, BindDual<&S::installUSBDeviceChangedHandler>(), nullptr},
        {"getUSBDriverVersion", 118, DispKind::Method, {VT_BSTR | VT_BYREF}, VT_EMPTY, BindDual<&S::getUSBDriverVersion>(), nullptr},
        {"setTavrixPCI2Link", 119, DispKind::Method, {VT_I2, VT_I2}, VT_EMPTY, BindDual<&S::setTavrixPCI2Link>(), nullptr},
        {"setK7SerialLink", 120, DispKind::Method, {VT_I2, VT_I2, VT_I4, VT_BOOL}, VT_EMPTY, BindDual<&S::setK7SerialLink>(), nullptr},
        {"setK7USBLink", 121, DispKind::Method, {VT_BSTR}, VT_EMPTY, BindDual<&S::setK7USBLink>(), nullptr},
        {"transmitICMModbus", 122, DispKind::Method, {VT_VARIANT | VT_BYREF}, VT_EMPTY, BindDual<&S::transmitICMModbus>(), nullptr},
        {"doPushRedirect", 123, DispKind::Method, {VT_I4, VT_I4}, VT_EMPTY, BindDual<&S::doPushRedirect>(), nullptr},
        {"doPopRedirect", 124, DispKind::Method, {}, VT_EMPTY, BindDual<&S::doPopRedirect>(), nullptr},
        {"setEthernetControllerLink", 125, DispKind::Method, {VT_BSTR}, VT_EMPTY, BindDual<&S::setEthernetControllerLink>(), nullptr},
        {"getUSBDeviceListForProduct", 126, DispKind::Method, {VT_I4, VT_VARIANT | VT_BYREF}, VT_EMPTY, BindDual<&S::getUSBDeviceListForProduct>(), nullptr},
        {"updatePLXEEPROM", 128, DispKind::Method, {VT_VARIANT}, VT_EMPTY, BindDual<&S::updatePLXEEPROM>(), nullptr},
        {"setControllerTarget", 131, DispKind::Method, {VT_I2}, VT_EMPTY, BindDual<&S::setControllerTarget>(), nullptr},
        {"getExtendedEventData", 132, DispKind::Method, {VT_VARIANT | VT_BYREF}, VT_EMPTY, BindDual<&S::getExtendedEventData>(), nullptr},
        {"getUSBLinkName", 133, DispKind::Method, {VT_BSTR | VT_BYREF}, VT_EMPTY, BindDual<&S::getUSBLinkName>(), nullptr},
        {"getMotionStoppedForGoneHost", 134, DispKind::Method, {VT_I2, VT_BOOL | VT_BYREF}, VT_EMPTY,
         BindDual<&S::getMotionStoppedForGoneHost>(), nullptr},
        {"LogCommsErrors", 127, DispKind::Property, {}, VT_BOOL, BindDualRetval<&S::get_LogCommsErrors>(), BindDual<&S::put_LogCommsErrors>()},
        {"EEPROMData", 129, DispKind::Property, {VT_I2}, VT_I2, BindDualRetval<&S::get_EEPROMData>(), BindDual<&S::put_EEPROMData>()},
        {"PLXData", 130, DispKind::Property, {VT_I2}, VT_I4, BindDualRetval<&S::get_PLXData>(), BindDual<&S::put_PLXData>()},
    });
    // clang-format on
    return table;
}

}  // namespace vm::vxl
