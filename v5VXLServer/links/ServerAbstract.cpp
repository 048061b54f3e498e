/*
 * Gives each link operation listed here a fallback for links that have no such operation: nothing
 * is done, and the caller gets kErrNotOnPlatform. The bodies ignore their arguments, keep no state
 * and call nothing, so they may run in any order, with null pointers, and before a device is open.
 * Output parameters stay as the caller left them, so the return code has to be looked at before an
 * output is used. The one method without that code is installUSBDeviceChangedHandler, which
 * returns void. A link that does support an operation supplies its own body, as Cv5TavrixPCI does
 * for DPR and PLX access.
 */
#include "v5VXLServer/links/ServerAbstract.h"

namespace vm::vxl {

int16_t CServerAbstract::getDriveParameter(int16_t, int16_t*, BOOL32, BOOL32) { return kErrNotOnPlatform; }
int16_t CServerAbstract::setDriveParameter(int16_t, int16_t, BOOL32, BOOL32) { return kErrNotOnPlatform; }
// The VARIANT is neither filled nor initialised here. A caller that clears it afterwards must have
// initialised it before the call, since clearing reads its type field.
int16_t CServerAbstract::getDriveArrayParameter(int16_t, int16_t, VARIANT*, BOOL32, BOOL32) {
    return kErrNotOnPlatform;
}
int16_t CServerAbstract::setDriveArrayParameter(int16_t, const VARIANT&, BOOL32, BOOL32) { return kErrNotOnPlatform; }
int16_t CServerAbstract::getDriveRandomArrayParameter(const VARIANT&, VARIANT*, BOOL32, BOOL32) {
    return kErrNotOnPlatform;
}
int16_t CServerAbstract::setDriveRandomArrayParameter(const VARIANT&, const VARIANT&, BOOL32, BOOL32) {
    return kErrNotOnPlatform;
}
int16_t CServerAbstract::SimulateTerminalChar(int32_t, uint8_t) { return kErrNotOnPlatform; }
int16_t CServerAbstract::updatePLXEEPROM(const VARIANT&) { return kErrNotOnPlatform; }
// A refusal here means that no hardware value was passed on. Cv5Simvanta has its own version,
// which hands all three arguments to its simulated controller and then returns 0.
int16_t CServerAbstract::updateHardware(int16_t, int16_t, int32_t) { return kErrNotOnPlatform; }
int16_t CServerAbstract::getCommsReadZCP2(int16_t, int16_t, float*) { return kErrNotOnPlatform; }
int16_t CServerAbstract::setCommsWriteZCP2(int16_t, int16_t, const float*, int16_t) { return kErrNotOnPlatform; }
// The register number is not range-checked before the refusal, so a bad register and a good one
// get the same answer. Cv5TavrixPCI::getPLXData does check it and answers
// kErrDprLocationOutOfRange outside 0 to 4095.
int16_t CServerAbstract::getPLXData(int16_t, int32_t*) { return kErrNotOnPlatform; }
int16_t CServerAbstract::setPLXData(int16_t, int32_t) { return kErrNotOnPlatform; }
int16_t CServerAbstract::setEEPROMData(int16_t, int16_t) { return kErrNotOnPlatform; }
int16_t CServerAbstract::getEEPROMData(int16_t, int16_t*) { return kErrNotOnPlatform; }

int16_t CServerAbstract::getSerialBufferUsage(int16_t*) { return kErrNotOnPlatform; }
int16_t CServerAbstract::setControllerTarget(int16_t) { return kErrNotOnPlatform; }
// CServerICMFront sends its requests through a method of this name and returns the result
// unchanged. Where this body is the one reached, its getters and setters therefore report
// kErrNotOnPlatform too.
int16_t CServerAbstract::transmitICMCommand(ICMFrontStruct*, int32_t) { return kErrNotOnPlatform; }
int16_t CServerAbstract::transmitICMModbus(VARIANT*) { return kErrNotOnPlatform; }
int16_t CServerAbstract::getFirmwareBuildNumber(int32_t*) { return kErrNotOnPlatform; }
int16_t CServerAbstract::getCardNumber(int16_t*) { return kErrNotOnPlatform; }
// The answer is carried by the return code alone, with 0 for present, as in Cv5TavrixPCI. A caller
// that tests for zero therefore reads this fallback as "no controller".
int16_t CServerAbstract::getControllerPresent() { return kErrNotOnPlatform; }
int16_t CServerAbstract::getControllerType(int16_t*) { return kErrNotOnPlatform; }
int16_t CServerAbstract::doControllerReset() { return kErrNotOnPlatform; }
int16_t CServerAbstract::doDeviceClose() { return kErrNotOnPlatform; }
// The flag is not set to 0 here, so a caller that reads it without checking the code sees its own
// earlier value, not "closed".
int16_t CServerAbstract::getDeviceOpen(BOOL32*) { return kErrNotOnPlatform; }
int16_t CServerAbstract::doDeviceOpen() { return kErrNotOnPlatform; }
int16_t CServerAbstract::getICMChannel(int16_t*) { return kErrNotOnPlatform; }
// The string is not cleared. After this refusal it still holds whatever text the caller passed in.
int16_t CServerAbstract::getLogFilename(std::string&) { return kErrNotOnPlatform; }
int16_t CServerAbstract::getLogRXEnabled(BOOL32*) { return kErrNotOnPlatform; }
int16_t CServerAbstract::getLogTXEnabled(BOOL32*) { return kErrNotOnPlatform; }
int16_t CServerAbstract::setLogFilename(const char*) { return kErrNotOnPlatform; }
int16_t CServerAbstract::setLogRXEnabled(BOOL32) { return kErrNotOnPlatform; }
int16_t CServerAbstract::setLogTXEnabled(BOOL32) { return kErrNotOnPlatform; }
int16_t CServerAbstract::getLinkOption(uint8_t*) { return kErrNotOnPlatform; }
int16_t CServerAbstract::setLinkOption(BOOL32) { return kErrNotOnPlatform; }
int16_t CServerAbstract::getVornLineExecuting(int32_t*) { return kErrNotOnPlatform; }
int16_t CServerAbstract::getControllerNodeNumber(int16_t*) { return kErrNotOnPlatform; }
int16_t CServerAbstract::getNodeNumber(int16_t*) { return kErrNotOnPlatform; }
int16_t CServerAbstract::setNodeNumber(int16_t) { return kErrNotOnPlatform; }
int16_t CServerAbstract::getPlatform(int32_t*) { return kErrNotOnPlatform; }
int16_t CServerAbstract::doProcessorReset(int16_t) { return kErrNotOnPlatform; }
int16_t CServerAbstract::getPortNumber(int16_t*) { return kErrNotOnPlatform; }
int16_t CServerAbstract::getPortSpeed(int32_t*) { return kErrNotOnPlatform; }
// The record is not kept, so a push that gets this answer must not be paired with a pop.
// doPopRedirect has nothing to undo and refuses in the same way.
int16_t CServerAbstract::doPushRedirect(const RedirectRecord*) { return kErrNotOnPlatform; }
int16_t CServerAbstract::doPopRedirect() { return kErrNotOnPlatform; }
int16_t CServerAbstract::getSerialChar(int16_t*) { return kErrNotOnPlatform; }
int16_t CServerAbstract::setSerialChar(int16_t) { return kErrNotOnPlatform; }
int16_t CServerAbstract::doSerialClearError(int32_t*) { return kErrNotOnPlatform; }
int16_t CServerAbstract::getSerialHandshakeMode(int16_t*) { return kErrNotOnPlatform; }
int16_t CServerAbstract::setSerialHandshakeMode(int16_t) { return kErrNotOnPlatform; }
int16_t CServerAbstract::doSerialClearReceiveBuffer() { return kErrNotOnPlatform; }
int16_t CServerAbstract::doSerialClearTransmitBuffer() { return kErrNotOnPlatform; }
// The file is not opened and the progress callback is not called, so a caller cannot wait for a
// final progress report. The return code is the sole sign that the update has ended. The three
// update methods below behave alike.
int16_t CServerAbstract::updateBootloaderMemory(const char*, int32_t, int16_t, ProgressCallback, void*) {
    return kErrNotOnPlatform;
}
int16_t CServerAbstract::updateCommsFirmwareMemory(const char*, int32_t, int16_t, ProgressCallback, void*) {
    return kErrNotOnPlatform;
}
int16_t CServerAbstract::updateAndProgramFirmware(const char*, int32_t, int16_t, ProgressCallback, void*) {
    return kErrNotOnPlatform;
}
int16_t CServerAbstract::updateFPGAMemory(const char*, int32_t, int16_t, ProgressCallback, void*) {
    return kErrNotOnPlatform;
}
int16_t CServerAbstract::getCommsRead(int16_t, float*) { return kErrNotOnPlatform; }
int16_t CServerAbstract::setCommsWrite(int16_t, const float*, int16_t) { return kErrNotOnPlatform; }
// The callback is dropped, not stored, in this and the other EventCallback installers below. A
// caller must take the non-zero code to mean that no events will arrive through this call, and
// fall back to polling if it needs the state.
int16_t CServerAbstract::installAxisIdleEventHandler(EventCallback) { return kErrNotOnPlatform; }
int16_t CServerAbstract::installCAN1EventHandler(EventCallback) { return kErrNotOnPlatform; }
int16_t CServerAbstract::installCAN2EventHandler(EventCallback) { return kErrNotOnPlatform; }
int16_t CServerAbstract::installCommsEventHandler(EventCallback) { return kErrNotOnPlatform; }
int16_t CServerAbstract::installDPREventHandler(EventCallback) { return kErrNotOnPlatform; }
int16_t CServerAbstract::installErrorEventHandler(EventCallback) { return kErrNotOnPlatform; }
int16_t CServerAbstract::installFastInEventHandler(EventCallback) { return kErrNotOnPlatform; }
int16_t CServerAbstract::installInputEventHandler(EventCallback) { return kErrNotOnPlatform; }
int16_t CServerAbstract::installKnifeEventHandler(EventCallback) { return kErrNotOnPlatform; }
int16_t CServerAbstract::installMoveBufferLowEventHandler(EventCallback) { return kErrNotOnPlatform; }
int16_t CServerAbstract::installSerialReceiveEventHandler(EventCallback) { return kErrNotOnPlatform; }
int16_t CServerAbstract::installStopSwitchEventHandler(EventCallback) { return kErrNotOnPlatform; }
int16_t CServerAbstract::installTimerEventHandler(EventCallback) { return kErrNotOnPlatform; }
int16_t CServerAbstract::installUnknownEventHandler(EventCallback) { return kErrNotOnPlatform; }
int16_t CServerAbstract::installResetEventHandler(EventCallback) { return kErrNotOnPlatform; }
int16_t CServerAbstract::installLatchEventHandler(EventCallback) { return kErrNotOnPlatform; }
int16_t CServerAbstract::installBusMessageEventHandler(EventCallback) { return kErrNotOnPlatform; }
int16_t CServerAbstract::installTerminalReceiveEventHandler(EventCallback) { return kErrNotOnPlatform; }
int16_t CServerAbstract::installStopEventHandler(EventCallback) { return kErrNotOnPlatform; }
// These DPR fallbacks refuse without looking at the location, so kErrNotOnPlatform says nothing
// about whether the location would be valid on a link that has DPR.
int16_t CServerAbstract::getDPRLong(int16_t, int32_t*) { return kErrNotOnPlatform; }
int16_t CServerAbstract::setDPRLong(int16_t, int32_t) { return kErrNotOnPlatform; }
int16_t CServerAbstract::getDPRWord(int16_t, int16_t*) { return kErrNotOnPlatform; }
int16_t CServerAbstract::setDPRWord(int16_t, int16_t) { return kErrNotOnPlatform; }
int16_t CServerAbstract::getDPRFloat(int16_t, float*) { return kErrNotOnPlatform; }
int16_t CServerAbstract::setDPRFloat(int16_t, float) { return kErrNotOnPlatform; }
// With no return value, the caller cannot learn from this call that nothing was installed. The
// int32_t that the pointer leads to is left unchanged.
void CServerAbstract::installUSBDeviceChangedHandler(int32_t, int32_t*) {}
int16_t CServerAbstract::getUSBDriverVersion(std::string&) { return kErrNotOnPlatform; }
int16_t CServerAbstract::getExtendedEventData(VARIANT*) { return kErrNotOnPlatform; }
int16_t CServerAbstract::getUSBLinkName(std::string&) { return kErrNotOnPlatform; }
// The flag stays untouched, so kErrNotOnPlatform has to be read as "not known" and not as "not
// stopped". Cv5TavrixPCI gives the same code while the older driver is in use.
int16_t CServerAbstract::getMotionStoppedForGoneHost(int16_t, bool*) { return kErrNotOnPlatform; }

}  // namespace vm::vxl
