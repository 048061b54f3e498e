/*
 * Provides a mutex that is shared between processes when its name can be opened and otherwise
 * works within this process, plus a holder that counts its locks. CZelvaneMutex forwards to the
 * Impl that MakeMutex chooses. CTakeMutex keeps a raw pointer and gives back the counted locks on
 * destruction, so the mutex must outlive it.
 */
#include "common/host/ZelvaneMutex.h"

#include <mutex>

#include "platform/sys/NamedMutex.h"

namespace vm::host {

class CZelvaneMutex::Impl {
public:
    virtual ~Impl() = default;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual bool IsCrossProcess() const = 0;
};

namespace detail {

class LocalMutex : public CZelvaneMutex::Impl {
public:
    void Lock() override { m_mutex.lock(); }
    void Unlock() override { m_mutex.unlock(); }
    bool IsCrossProcess() const override { return false; }

private:
    // Recursive, because CTakeMutex::TakeOneMore may lock again on a thread that already holds it.
    std::recursive_mutex m_mutex;
};

class SystemMutex : public CZelvaneMutex::Impl {
public:
    explicit SystemMutex(std::unique_ptr<sys::NamedMutex> mutex) : m_mutex(std::move(mutex)) {}
    // The wait's outcome is not examined: a mutex whose holder died is taken all the same.
    void Lock() override { m_mutex->Lock(); }
    void Unlock() override { m_mutex->Unlock(); }
    bool IsCrossProcess() const override { return true; }

private:
    std::unique_ptr<sys::NamedMutex> m_mutex;
};

std::unique_ptr<CZelvaneMutex::Impl> MakeMutex(const char* name) {
    if (name && *name) {
        // If the open fails, the caller gets a process-local mutex and no error; IsCrossProcess
        // tells the two apart.
        if (auto named = sys::NamedMutex::Open(name)) return std::make_unique<SystemMutex>(std::move(named));
    }
    return std::make_unique<LocalMutex>();
}

}  // namespace detail

CZelvaneMutex::CZelvaneMutex() : m_hMutex(detail::MakeMutex(nullptr)) {}

CZelvaneMutex::CZelvaneMutex(const char* name) : m_hMutex(detail::MakeMutex(name)) {}

CZelvaneMutex::~CZelvaneMutex() = default;

void CZelvaneMutex::Lock() { m_hMutex->Lock(); }

void CZelvaneMutex::Unlock() { m_hMutex->Unlock(); }

bool CZelvaneMutex::IsCrossProcess() const { return m_hMutex->IsCrossProcess(); }

CTakeMutex::CTakeMutex(CZelvaneMutex* mutex, bool take) : m_pMutex(mutex), m_nCount(0) {
    if (take) {
        m_nCount = 1;
        if (m_pMutex) m_pMutex->Lock();
    }
}

CTakeMutex::~CTakeMutex() { ReleaseAll(); }

int CTakeMutex::TakeOneMore() {
    // With no mutex the count still rises, and -1 says that nothing was locked.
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
    // The old mutex is released before the pointer changes, or the counted unlocks would go to the
    // new one.
    ReleaseAll();
    m_pMutex = mutex;
}

void CTakeMutex::HoldLock(CZelvaneMutex* mutex) {
    Rebind(mutex);
    // Repeated calls with the same mutex keep the lock already held and do not nest.
    if (m_nCount == 0) TakeOneMore();
}

void CTakeMutex::ReleaseAll() {
    while (m_nCount > 0) {
        --m_nCount;
        if (m_pMutex) m_pMutex->Unlock();
    }
}

}  // namespace vm::host
