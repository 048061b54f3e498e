#pragma once
#include <cstdint>
#include <memory>

namespace vm::host {

// Owner of one mutex, created unowned when the owner is built. Like the system mutex it stands for,
// it is recursive for the thread that holds it: that thread may take it again, and must give it
// back as many times as it took it.
class CZelvaneMutex {
public:
    // An unnamed mutex, private to its owner.
    CZelvaneMutex();
    // A mutex named across the system's processes (null or empty: unnamed). When the named mutex
    // cannot be opened it still excludes the threads of this process (IsCrossProcess is false).
    explicit CZelvaneMutex(const char* name);
    virtual ~CZelvaneMutex();

    CZelvaneMutex(const CZelvaneMutex&) = delete;
    CZelvaneMutex& operator=(const CZelvaneMutex&) = delete;

    // Waits without time-out. Only CTakeMutex should call these two.
    void Lock();
    void Unlock();

    bool IsCrossProcess() const;

    class Impl;

private:
    std::unique_ptr<Impl> m_hMutex;
};

// Scoped lock on a CZelvaneMutex (which may be null). It counts the levels it took and gives every
// one of them back when it ends, on every path out of the guarded block.
class CTakeMutex {
public:
    // With take set: counts one level and, when there is a mutex, waits for it without time-out.
    CTakeMutex(CZelvaneMutex* mutex, bool take);
    virtual ~CTakeMutex();

    CTakeMutex(const CTakeMutex&) = delete;
    CTakeMutex& operator=(const CTakeMutex&) = delete;

    // Takes one more level: waits for the mutex without time-out and counts it. With no mutex it
    // counts the level and answers -1; otherwise 0.
    int TakeOneMore();

    // Gives back one level: counts one less and releases the mutex once. Does nothing when no
    // level is held or when there is no mutex.
    void GiveBackOne();

    // Binds this holder to another mutex: every level held on the current one is given back first.
    // Binding to the mutex already bound changes nothing.
    void Rebind(CZelvaneMutex* mutex);

    // Rebinds to the mutex and, when no level is then held, takes one. The lock stays held until
    // this holder ends, so one holder can guard a whole walk over a table across several calls.
    void HoldLock(CZelvaneMutex* mutex);

    CZelvaneMutex* GetMutex() const { return m_pMutex; }
    int32_t GetCount() const { return m_nCount; }

private:
    void ReleaseAll();

    CZelvaneMutex* m_pMutex;
    int32_t m_nCount;
};

}  // namespace vm::host
