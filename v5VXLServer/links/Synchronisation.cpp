/*
 * Serialises access to a controller, with one lock for ICM traffic and one for serial traffic.
 * CTVXSync pairs each in-process lock of CSynchronisation with a mutex named from the controller's
 * key, so programs using the same key can take turns; CSerialSync puts one mutex behind both
 * kinds. CTakeICM and CTakeSerial lock in the constructor and unlock in the destructor, and do
 * nothing when the link or its sync object is null.
 */
#include "v5VXLServer/links/Synchronisation.h"

#include <cstdio>

#include "common/host/ZelvaneMutex.h"
#include "common/host/ZelvaneNames.h"

namespace vm::vxl {

CSynchronisation::~CSynchronisation() = default;

CTVXSync::CTVXSync(const std::string& key)
    : m_key(key),
      m_hSerialMutex(std::make_unique<host::CZelvaneMutex>(host::ZelvaneSerialMutexName(key).c_str())),
      m_hICMMutex(std::make_unique<host::CZelvaneMutex>(host::ZelvaneICMMutexName(key).c_str())) {
    // Without the system-wide mutexes the links of this process still take turns, but another
    // program using the same controller is not kept out: say so rather than run on silently.
    if (!IsCrossProcess())
        std::fprintf(stderr, "Controller %s: cross-process locks unavailable, serialising within this process only\n",
                     key.c_str());
}

CTVXSync::CTVXSync(const std::string& keyPrefix, int16_t number) : CTVXSync(keyPrefix + std::to_string(number)) {}

CTVXSync::~CTVXSync() = default;

bool CTVXSync::IsCrossProcess() const { return m_hICMMutex->IsCrossProcess() && m_hSerialMutex->IsCrossProcess(); }

void CTVXSync::lockICM() {
    m_hICMMutex->Lock();
    CSynchronisation::lockICM();
}

void CTVXSync::unlockICM() {
    CSynchronisation::unlockICM();
    m_hICMMutex->Unlock();
}

void CTVXSync::lockSerial() {
    m_hSerialMutex->Lock();
    CSynchronisation::lockSerial();
}

void CTVXSync::unlockSerial() {
    m_hSerialMutex->Unlock();
    CSynchronisation::unlockSerial();
}

// Both lock kinds go through this one mutex, so an ICM exchange and serial traffic on the same
// port keep each other out across threads.
CSerialSync::CSerialSync(CSerialLockOwner* port) : m_hMutex(std::make_unique<host::CZelvaneMutex>()), m_pPort(port) {}

CSerialSync::~CSerialSync() = default;

void CSerialSync::lockICM() {
    m_hMutex->Lock();
    CSynchronisation::lockICM();
}

void CSerialSync::unlockICM() {
    CSynchronisation::unlockICM();
    m_hMutex->Unlock();
}

void CSerialSync::lockSerial() {
    m_hMutex->Lock();
    CSynchronisation::lockSerial();
}

void CSerialSync::unlockSerial() {
    m_hMutex->Unlock();
    CSynchronisation::unlockSerial();
    // Comes last, so the port is told once this call has given up both locks.
    if (m_pPort) m_pPort->serialLockReleased();
}

CTakeICM::CTakeICM(CSyncAbleObject* link) : m_pLink(link) {
    if (CSynchronisation* sync = m_pLink ? m_pLink->getSync() : nullptr) sync->lockICM();
}

CTakeICM::~CTakeICM() {
    // A guard already marked as released must not unlock a second time.
    if (m_bReleased) return;
    m_bReleased = 1;
    if (CSynchronisation* sync = m_pLink ? m_pLink->getSync() : nullptr) sync->unlockICM();
}

CTakeSerial::CTakeSerial(CSyncAbleObject* link) : m_pLink(link) {
    if (CSynchronisation* sync = m_pLink ? m_pLink->getSync() : nullptr) sync->lockSerial();
}

CTakeSerial::~CTakeSerial() {
    if (m_bReleased) return;
    m_bReleased = 1;
    if (CSynchronisation* sync = m_pLink ? m_pLink->getSync() : nullptr) sync->unlockSerial();
}

}  // namespace vm::vxl
