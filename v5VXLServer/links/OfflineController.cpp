/*
 * Answers controller calls without a port of its own: port, speed and controller type are the
 * values given to the constructor, ICM commands are forwarded to the server, and serial, transport
 * and event open or close calls are refused with kErrNotOnPlatform.
 */
#include "v5VXLServer/links/OfflineController.h"

#include "v5VXLServer/server/ServerForwarding.h"

namespace vm::vxl {

COfflineController::COfflineController(int16_t node, int16_t port, int32_t baudRate, int32_t version,
                                       int16_t controller)
    : Cv5Controller(node), m_nCommPort(port), m_lBaudRate(baudRate), m_lVersion(version), m_nController(controller) {}

// Runs before the members and the base are destroyed, so shutdownEvents() still works on a whole
// object.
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
// Leaves both outputs untouched, so the caller's values stay as they were.
void COfflineController::getEventData(int32_t*, int32_t*) {}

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
