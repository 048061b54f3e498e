#include "common/host/ZelvaneMutex.h"

#include <mutex>

namespace vm::host {

class CZelvaneMutex::Impl {
public:
    std::recursive_mutex mutex;
};

CZelvaneMutex::CZelvaneMutex() : m_hMutex(std::make_unique<Impl>()) {}

CZelvaneMutex::~CZelvaneMutex() = default;

void CZelvaneMutex::Lock() { m_hMutex->mutex.lock(); }

void CZelvaneMutex::Unlock() { m_hMutex->mutex.unlock(); }

CTakeMutex::CTakeMutex(CZelvaneMutex* mutex, bool take) : m_pMutex(mutex), m_nCount(0) {
    if (take) {
        m_nCount = 1;
        if (m_pMutex) m_pMutex->Lock();
    }
}

CTakeMutex::~CTakeMutex() { ReleaseAll(); }

int CTakeMutex::TakeOneMore() {
    if (!m_pMutex) {
        ++m_nCount;
        return -1;
    }
    m_pMutex->Lock();
    ++m_nCount;
    return 0;
}

void CTakeMutex::GiveBackOne() {
    if (!m_pMutex || m_nCount <= 0) return;
    --m_nCount;
    m_pMutex->Unlock();
}

void CTakeMutex::Rebind(CZelvaneMutex* mutex) {
    if (mutex == m_pMutex) return;
    ReleaseAll();
    m_pMutex = mutex;
}

void CTakeMutex::HoldLock(CZelvaneMutex* mutex) {
    Rebind(mutex);
    if (m_nCount == 0) TakeOneMore();
}

void CTakeMutex::ReleaseAll() {
    while (m_nCount > 0) {
        --m_nCount;
        if (m_pMutex) m_pMutex->Unlock();
    }
}

}  // namespace vm::host
