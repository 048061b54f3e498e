#pragma once
// The locks of the in-process controller library: a scoped holder that waits for a mutex and
// releases it once, and the pair of mutexes named after a card that keep whole requests (the ICM
// channel) and terminal traffic (the serial channel) of one card apart between the threads of
// this program and every other process of the system that uses the same key.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace vm::host {
class CZelvaneMutex;
}

namespace veld {

// Waits for the mutex without time-out when built and releases it once when it ends. It owns
// nothing: the mutex belongs to whoever created it. A null mutex is not locked.
class CTakeMutex {
 public:
  explicit CTakeMutex(vm::host::CZelvaneMutex* mutex);
  ~CTakeMutex();
  CTakeMutex(const CTakeMutex&) = delete;
  CTakeMutex& operator=(const CTakeMutex&) = delete;

 private:
  vm::host::CZelvaneMutex* m_hMutex;
};

// The two locks of a card. The base only counts; every lock needs its own unlock.
class CSynchronisation {
 public:
  virtual ~CSynchronisation() = default;
  virtual void LockICM() { ++m_nICMLocks; }
  virtual void LockSerial() { ++m_nSerialLocks; }
  virtual void UnlockICM() { --m_nICMLocks; }
  virtual void UnlockSerial() { --m_nSerialLocks; }

  int32_t GetSerialLockCount() const { return m_nSerialLocks; }
  int32_t GetICMLockCount() const { return m_nICMLocks; }

 protected:
  std::atomic<int32_t> m_nSerialLocks{0};
  std::atomic<int32_t> m_nICMLocks{0};
};

// The locks named "ZELVANE" + key + "SERIAL" and "ZELVANE" + key + "ICM", recursive for the
// thread that holds them and shared with every object and process that opens the same key.
class CTVXSync : public CSynchronisation {
 public:
  explicit CTVXSync(const std::string& key);
  // Gives back what the destroying thread still holds, then closes both mutexes; another
  // thread's hold is let go as abandoned when the last object of the name closes.
  ~CTVXSync() override;
  CTVXSync(const CTVXSync&) = delete;
  CTVXSync& operator=(const CTVXSync&) = delete;

  void LockICM() override;
  void LockSerial() override;
  void UnlockICM() override;
  void UnlockSerial() override;

  const std::string& GetKey() const { return m_key; }
  bool IsCrossProcess() const;

 private:
  // The thread that holds a lock, so that only the holder's levels are given back at the end.
  struct Holder {
    std::atomic<std::thread::id> thread{};
  };
  std::string m_key;
  std::unique_ptr<vm::host::CZelvaneMutex> m_hSerialMutex;
  std::unique_ptr<vm::host::CZelvaneMutex> m_hICMMutex;
  Holder m_serialHolder;
  Holder m_icmHolder;
};

}  // namespace veld
