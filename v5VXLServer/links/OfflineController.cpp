#include "v5VXLServer/links/OfflineController.h"

#include "v5VXLServer/server/ServerForwarding.h"

namespace vm::vxl {

COfflineController::COfflineController(int16_t node, int16_t port, int32_t baudRate, int32_t version,
                                       int16_t controller)
    : Cv5Controller(node), m_nCommPort(port), m_lBaudRate(baudRate), m_lVersion(version), m_nController(controller) {}

COfflineController::~COfflineController() { shutdownEvents(); }

int16_t COfflineController::transmitICMCommand(ICMFrontStruct* request, int32_t broadcast) {
    return ForwardICMToServer(GetServer(), request, broadcast);
}

int16_t COfflineController::getControllerType(int16_t* type) {
    if (type) *type = m_nController;
    return 0;
}
int16_t COfflineController::getPortNumber(int16_t* port) {
    if (port) *port = m_nCommPort;
    return 0;
}
int16_t COfflineController::getPortSpeed(int32_t* speed) {
    if (speed) *speed = m_lBaudRate;
    return 0;
}
void COfflineController::getEventData(int32_t*, int32_t*) {}
void COfflineController::installUSBDeviceChangedHandler(int32_t, int32_t*) {}

int16_t COfflineController::getCardNumber(int16_t*) { return kErrNotOnPlatform; }
int16_t COfflineController::getControllerPresent() { return kErrNotOnPlatform; }
int16_t COfflineController::doControllerReset() { return kErrNotOnPlatform; }
int16_t COfflineController::doDeviceClose() { return kErrNotOnPlatform; }
int16_t COfflineController::getDeviceOpen(BOOL32*) { return kErrNotOnPlatform; }
int16_t COfflineController::doDeviceOpen() { return kErrNotOnPlatform; }
int16_t COfflineController::getLogFilename(std::string&) { return kErrNotOnPlatform; }
int16_t COfflineController::getLogRXEnabled(BOOL32*) { return kErrNotOnPlatform; }
int16_t COfflineController::getLogTXEnabled(BOOL32*) { return kErrNotOnPlatform; }
int16_t COfflineController::setLogFilename(const char*) { return kErrNotOnPlatform; }
int16_t COfflineController::setLogRXEnabled(BOOL32) { return kErrNotOnPlatform; }
int16_t COfflineController::setLogTXEnabled(BOOL32) { return kErrNotOnPlatform; }
int16_t COfflineController::getLinkOption(uint8_t*) { return kErrNotOnPlatform; }
int16_t COfflineController::setLinkOption(BOOL32) { return kErrNotOnPlatform; }
int16_t COfflineController::getVornLineExecuting(int32_t*) { return kErrNotOnPlatform; }
int16_t COfflineController::getSerialChar(int16_t*) { return kErrNotOnPlatform; }
int16_t COfflineController::setSerialChar(int16_t) { return kErrNotOnPlatform; }
int16_t COfflineController::doSerialClearError(int32_t*) { return kErrNotOnPlatform; }
int16_t COfflineController::getSerialHandshakeMode(int16_t*) { return kErrNotOnPlatform; }
int16_t COfflineController::setSerialHandshakeMode(int16_t) { return kErrNotOnPlatform; }
int16_t COfflineController::doSerialClearReceiveBuffer() { return kErrNotOnPlatform; }
int16_t COfflineController::doSerialClearTransmitBuffer() { return kErrNotOnPlatform; }
int16_t COfflineController::updateBootloaderMemory(const char*, int32_t, int16_t, ProgressCallback, void*) {
    return kErrNotOnPlatform;
}
int16_t COfflineController::updateCommsFirmwareMemory(const char*, int32_t, int16_t, ProgressCallback, void*) {
    return kErrNotOnPlatform;
}
int16_t COfflineController::updateAndProgramFirmware(const char*, int32_t, int16_t, ProgressCallback, void*) {
    return kErrNotOnPlatform;
}
int16_t COfflineController::updateFPGAMemory(const char*, int32_t, int16_t, ProgressCallback, void*) {
    return kErrNotOnPlatform;
}
int16_t COfflineController::getCommsRead(int16_t, float*) { return kErrNotOnPlatform; }
int16_t COfflineController::setCommsWrite(int16_t, const float*, int16_t) { return kErrNotOnPlatform; }
int16_t COfflineController::getUSBDriverVersion(std::string&) { return kErrNotOnPlatform; }
int16_t COfflineController::getUSBLinkName(std::string&) { return kErrNotOnPlatform; }
int16_t COfflineController::setSerialString(const char*, int32_t, int32_t) { return kErrNotOnPlatform; }
int16_t COfflineController::spareSerialOperation(int32_t, int32_t, int32_t, int32_t, int32_t) {
    return kErrNotOnPlatform;
}
int16_t COfflineController::transportTransaction(ByteBuffer&, ByteBuffer&, uint32_t, uint8_t, int32_t) {
    return kErrNotOnPlatform;
}
int16_t COfflineController::closeEvent(int16_t) { return kErrNotOnPlatform; }
int16_t COfflineController::openEvent(int16_t) { return kErrNotOnPlatform; }

}  // namespace vm::vxl
