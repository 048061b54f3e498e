/*
 * Guards one controller with two mutexes named after its key, one for serial traffic and one for
 * ICM, and keeps beside each the holding thread and a count of nested locks. A lock call takes the
 * mutex first and then notes holder and count. The destructor reads these notes to give back what
 * is still held before the mutexes are destroyed. CTakeMutex is a separate scope guard over one
 * mutex, and does nothing for null.
 */
#include "VELDMARK/controller/inprocess/TVXSync.h"

#include "common/host/ZelvaneMutex.h"
#include "common/host/ZelvaneNames.h"

namespace veld {

CTakeMutex::CTakeMutex(vm::host::CZelvaneMutex* mutex) : m_hMutex(mutex) {
  if (m_hMutex) m_hMutex->Lock();
}

CTakeMutex::~CTakeMutex() {
  if (m_hMutex) m_hMutex->Unlock();
}

CTVXSync::CTVXSync(const std::string& key)
    : m_key(key),
      m_hSerialMutex(std::make_unique<vm::host::CZelvaneMutex>(vm::host::ZelvaneSerialMutexName(key).c_str())),
      m_hICMMutex(std::make_unique<vm::host::CZelvaneMutex>(vm::host::ZelvaneICMMutexName(key).c_str())) {}

CTVXSync::~CTVXSync() {
  const std::thread::id self = std::this_thread::get_id();
  // Only the destroying thread's own locks are given back, once per nested lock, as a mutex is to
  // be unlocked by the thread that holds it.
  if (m_serialHolder.thread.load() == self) {
    for (int32_t n = m_nSerialLocks; n > 0; --n) m_hSerialMutex->Unlock();
  }
  m_hSerialMutex.reset();
  if (m_icmHolder.thread.load() == self) {
    for (int32_t n = m_nICMLocks; n > 0; --n) m_hICMMutex->Unlock();
  }
  m_hICMMutex.reset();
}

void CTVXSync::LockICM() {
  m_hICMMutex->Lock();
  m_icmHolder.thread = std::this_thread::get_id();
  ++m_nICMLocks;
}

void CTVXSync::LockSerial() {
  m_hSerialMutex->Lock();
  m_serialHolder.thread = std::this_thread::get_id();
  ++m_nSerialLocks;
}

void CTVXSync::UnlockICM() {
  if (--m_nICMLocks == 0) m_icmHolder.thread = std::thread::id{};
  m_hICMMutex->Unlock();
}

// The serial lock is given back before the count drops, as its users expect.
void CTVXSync::UnlockSerial() {
  const bool last = m_nSerialLocks == 1;
  // The holder is cleared while the mutex is still held; afterwards it could wipe out the id of
  // the next thread.
  if (last) m_serialHolder.thread = std::thread::id{};
  m_hSerialMutex->Unlock();
  --m_nSerialLocks;
}

bool CTVXSync::IsCrossProcess() const { return m_hICMMutex->IsCrossProcess() && m_hSerialMutex->IsCrossProcess(); }

}  // namespace veld
