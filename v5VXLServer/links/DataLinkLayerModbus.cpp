/*
 * Gives a Modbus link its trace settings by passing each getter and setter on to the link's log,
 * m_log, and returning the log's own code. The log keeps its switches as bytes, so they are
 * widened to BOOL32 or narrowed from it on the way.
 */
#include "v5VXLServer/links/DataLinkLayerModbus.h"

namespace vm::vxl {

CDataLinkLayerModbus::~CDataLinkLayerModbus() = default;

int16_t CDataLinkLayerModbus::getLogFilename(std::string& name) { return m_log.getLogFilename(name); }

int16_t CDataLinkLayerModbus::getLogRXEnabled(BOOL32* on) {
    uint8_t value = 0;
    const int16_t rc = m_log.getLogRXEnabled(&value);
    if (on) *on = value;
    return rc;
}

int16_t CDataLinkLayerModbus::getLogTXEnabled(BOOL32* on) {
    uint8_t value = 0;
    const int16_t rc = m_log.getLogTXEnabled(&value);
    if (on) *on = value;
    return rc;
}

int16_t CDataLinkLayerModbus::setLogFilename(const char* name) { return m_log.setLogFilename(name); }
// Any non-zero value becomes 1 before it is narrowed to the log's byte; a plain cast would turn
// 256 into 0.
int16_t CDataLinkLayerModbus::setLogRXEnabled(BOOL32 on) { return m_log.setLogRXEnabled(on ? 1 : 0); }
int16_t CDataLinkLayerModbus::setLogTXEnabled(BOOL32 on) { return m_log.setLogTXEnabled(on ? 1 : 0); }

}  // namespace vm::vxl
