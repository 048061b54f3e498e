#include "v5VXLServer/links/ServerAbstract.h"

namespace vm::vxl {

int16_t CServerAbstract::getDriveParameter(int16_t, int16_t*, BOOL32, BOOL32) { return kErrNotOnPlatform; }
int16_t CServerAbstract::setDriveParameter(int16_t, int16_t, BOOL32, BOOL32) { return kErrNotOnPlatform; }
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
int16_t CServerAbstract::updateHardware(int16_t, int16_t, int32_t) { return kErrNotOnPlatform; }
int16_t CServerAbstract::getCommsReadZCP2(int16_t, int16_t, float*) { return kErrNotOnPlatform; }
int16_t CServerAbstract::setCommsWriteZCP2(int16_t, int16_t, const float*, int16_t) { return kErrNotOnPlatform; }
int16_t CServerAbstract::getPLXData(int16_t, int32_t*) { return kErrNotOnPlatform; }
int16_t CServerAbstract::setPLXData(int16_t, int32_t) { return kErrNotOnPlatform; }
int16_t CServerAbstract::setEEPROMData(int16_t, int16_t) { return kErrNotOnPlatform; }
int16_t CServerAbstract::getEEPROMData(int16_t, int16_t*) { return kErrNotOnPlatform; }

}  // namespace vm::vxl
