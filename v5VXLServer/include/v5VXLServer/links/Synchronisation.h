#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace vm::host {
class CZelvaneMutex;
}
namespace vm::vxl {

// The locks of one link: the ICM channel (one whole transaction or exchange) and the serial
// channel (one terminal-channel exchange). The base only counts; each lock needs its own unlock.
class CSynchronisation {
public:
    virtual ~CSynchronisation();
    virtual void lockICM() { ++m_nICMLocks; }
    virtual void lockSerial() { ++m_nSerialLocks; }
    virtual void unlockICM() { --m_nICMLocks; }
    virtual void unlockSerial() { --m_nSerialLocks; }

    int32_t GetSerialLockCount() const { return m_nSerialLocks; }
    int32_t GetICMLockCount() const { return m_nICMLocks; }

protected:
    // Read without the lock by the port that a serial lock belongs to.
    std::atomic<int32_t> m_nSerialLocks{0};
    std::atomic<int32_t> m_nICMLocks{0};
};

// Locks named across processes after a controller key ("ZELVANE" + key + "ICM" and
// "ZELVANE" + key + "SERIAL"), the names the machine-control program's controller library uses
// for the same controller. When a named mutex cannot be made, the lock still serialises the
// threads of this process (IsCrossProcess tells which).
class CTVXSync : public CSynchronisation {
public:
    explicit CTVXSync(const std::string& key);
    // The key is the prefix followed by the number in decimal ("TVXPCI1", 0 -> "TVXPCI10").
    CTVXSync(const std::string& keyPrefix, int16_t number);
    ~CTVXSync() override;

    void lockICM() override;
    void lockSerial() override;
    void unlockICM() override;
    void unlockSerial() override;

    const std::string& GetKey() const { return m_key; }
    bool IsCrossProcess() const;

private:
    std::string m_key;
    std::unique_ptr<host::CZelvaneMutex> m_hSerialMutex;
    std::unique_ptr<host::CZelvaneMutex> m_hICMMutex;
};

// The COM port a serial lock belongs to: told each time the serial lock has been given back, so
// that characters which arrived while it was held are reported then.
class CSerialLockOwner {
public:
    virtual ~CSerialLockOwner() = default;
    virtual void serialLockReleased() = 0;
};

// One process-local mutex for both channels of a serial port's links. Giving the serial lock back
// hands the port over: the port (when there is one) is told after the release.
class CSerialSync : public CSynchronisation {
public:
    explicit CSerialSync(CSerialLockOwner* port);
    ~CSerialSync() override;

    void lockICM() override;
    void lockSerial() override;
    void unlockICM() override;
    void unlockSerial() override;

private:
    std::unique_ptr<host::CZelvaneMutex> m_hMutex;
    CSerialLockOwner* m_pPort;
};

// Anything that hands out its locks.
class CSyncAbleObject {
public:
    virtual ~CSyncAbleObject() = default;
    // The link's locks, or null for a link without any.
    virtual CSynchronisation* getSync() = 0;
};

// Scoped holders of a link's ICM or serial lock around one whole exchange. A link without locks
// (getSync answers null) is not locked.
class CTakeICM {
public:
    explicit CTakeICM(CSyncAbleObject* link);
    ~CTakeICM();
    CTakeICM(const CTakeICM&) = delete;
    CTakeICM& operator=(const CTakeICM&) = delete;

private:
    CSyncAbleObject* m_pLink;
    int32_t m_bReleased = 0;
};

class CTakeSerial {
public:
    explicit CTakeSerial(CSyncAbleObject* link);
    ~CTakeSerial();
    CTakeSerial(const CTakeSerial&) = delete;
    CTakeSerial& operator=(const CTakeSerial&) = delete;

private:
    CSyncAbleObject* m_pLink;
    int32_t m_bReleased = 0;
};

}  // namespace vm::vxl
