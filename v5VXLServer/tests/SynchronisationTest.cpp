#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "platform/sys/Event.h"
#include "platform/sys/Folders.h"
#include "platform/sys/Process.h"
#include "platform/sys/NamedMutex.h"
#include "v5VXLServer/links/PortArray.h"
#include "v5VXLServer/links/Synchronisation.h"

namespace vm::vxl {
namespace {

// True when another thread of this process could take the named mutex right now.
bool FreeElsewhere(const std::string& name) {
    bool free = false;
    std::thread probe([&] {
        auto mutex = sys::NamedMutex::Open(name);
        ASSERT_TRUE(mutex);
        const auto result = mutex->TryLock();
        free = sys::Taken(result);
        if (free) mutex->Unlock();
    });
    probe.join();
    return free;
}

TEST(CTVXSyncTest, LocksAreTheControllersNamedMutexes) {
    CTVXSync sync("TVXPCI1", 0);
    EXPECT_EQ(sync.GetKey(), "TVXPCI10");
    EXPECT_TRUE(sync.IsCrossProcess());
    EXPECT_TRUE(sys::NamedMutex::Exists("ZELVANETVXPCI10ICM"));
    EXPECT_TRUE(sys::NamedMutex::Exists("ZELVANETVXPCI10SERIAL"));

    sync.lockICM();
    sync.lockICM();  // nests
    EXPECT_EQ(sync.GetICMLockCount(), 2);
    EXPECT_FALSE(FreeElsewhere("ZELVANETVXPCI10ICM"));
    EXPECT_TRUE(FreeElsewhere("ZELVANETVXPCI10SERIAL"));  // the channels are independent
    sync.unlockICM();
    EXPECT_FALSE(FreeElsewhere("ZELVANETVXPCI10ICM"));
    sync.unlockICM();
    EXPECT_TRUE(FreeElsewhere("ZELVANETVXPCI10ICM"));

    sync.lockSerial();
    EXPECT_FALSE(FreeElsewhere("ZELVANETVXPCI10SERIAL"));
    sync.unlockSerial();
    EXPECT_EQ(sync.GetSerialLockCount(), 0);
    EXPECT_TRUE(FreeElsewhere("ZELVANETVXPCI10SERIAL"));
}

// Another program using the same controller key is kept out while a link holds its lock.
TEST(CTVXSyncTest, ExcludesOtherProcessesByName) {
    auto tryLockElsewhere = [](const char* name) {
        return sys::RunProcess(sys::ProgramFolder() / "vm_sys_test_helper", {"try-lock", name}).value_or(-1);
    };
    CTVXSync sync("TVXPCI2", 1);
    sync.lockICM();
    EXPECT_EQ(tryLockElsewhere("ZELVANETVXPCI21ICM"), 1);  // busy
    EXPECT_EQ(tryLockElsewhere("ZELVANETVXPCI21SERIAL"), 0);
    sync.unlockICM();
    EXPECT_EQ(tryLockElsewhere("ZELVANETVXPCI21ICM"), 0);
}

class SyncOwner : public CSyncAbleObject {
public:
    explicit SyncOwner(CSynchronisation* sync) : m_sync(sync) {}
    CSynchronisation* getSync() override { return m_sync; }

private:
    CSynchronisation* m_sync;
};

TEST(CTakeICMTest, ScopedHoldersTakeAndGiveBackTheLinksLock) {
    CTVXSync sync("Simvanta", 3);
    SyncOwner link(&sync);
    {
        CTakeICM icm(&link);
        EXPECT_EQ(sync.GetICMLockCount(), 1);
        EXPECT_FALSE(FreeElsewhere("ZELVANESimvanta3ICM"));
        {
            CTakeSerial serial(&link);
            EXPECT_EQ(sync.GetSerialLockCount(), 1);
        }
        EXPECT_EQ(sync.GetSerialLockCount(), 0);
    }
    EXPECT_EQ(sync.GetICMLockCount(), 0);
    EXPECT_TRUE(FreeElsewhere("ZELVANESimvanta3ICM"));

    SyncOwner without(nullptr);  // a link without locks is simply not locked
    CTakeICM icm(&without);
    CTakeSerial serial(&without);
}

// The port hears of every release of the serial lock, after the lock is given back (the count it
// reads then is the one left), and nothing of the ICM channel.
class RecordingPort : public CSerialLockOwner {
public:
    void serialLockReleased() override { countsSeen.push_back(sync->GetSerialLockCount()); }
    CSerialSync* sync = nullptr;
    std::vector<int32_t> countsSeen;
};

TEST(CSerialSyncTest, GivingBackTheSerialLockTellsThePort) {
    RecordingPort port;
    CSerialSync sync(&port);
    port.sync = &sync;

    sync.lockSerial();
    sync.lockSerial();
    sync.unlockSerial();
    sync.unlockSerial();
    EXPECT_EQ(port.countsSeen, (std::vector<int32_t>{1, 0}));

    sync.lockICM();
    sync.unlockICM();
    EXPECT_EQ(port.countsSeen.size(), 2u);

    CSerialSync bare(nullptr);
    bare.lockSerial();
    bare.unlockSerial();
}

class FakePort : public CPortTransport {
public:
    FakePort(int16_t port, uint32_t baud, int* alive) : m_port(port), m_baud(baud), m_alive(alive) { ++*m_alive; }
    ~FakePort() override { --*m_alive; }
    void applyPortSettings(uint32_t baud, int16_t) override { m_baud = baud; }
    int16_t m_port;
    uint32_t m_baud;
    int* m_alive;
};

TEST(CPortArrayTest, LinksOfOnePortShareOneTransportUntilTheLastLetsGo) {
    int alive = 0;
    CPortArray ports([&](int16_t port, uint32_t baud, int16_t) { return std::make_unique<FakePort>(port, baud, &alive); });
    CPortTransport* first = ports.acquire(3, 9600, 0);
    ASSERT_NE(first, nullptr);
    CPortTransport* second = ports.acquire(3, 115200, 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(static_cast<FakePort*>(first)->m_baud, 115200u);  // the shared port takes the new speed
    EXPECT_EQ(ports.GetUseCount(3), 2);
    EXPECT_EQ(alive, 1);

    ports.release(3);
    EXPECT_EQ(alive, 1);  // the second link keeps it open
    ports.release(3);
    EXPECT_EQ(alive, 0);
    ports.release(3);  // not held: nothing happens
    EXPECT_EQ(ports.GetUseCount(3), 0);

    EXPECT_EQ(ports.acquire(256, 9600, 0), nullptr);
    EXPECT_EQ(ports.acquire(-1, 9600, 0), nullptr);
    ASSERT_NE(ports.acquire(255, 9600, 0), nullptr);
    EXPECT_EQ(alive, 1);  // deleted with the array
}

}  // namespace
}  // namespace vm::vxl
