#pragma once
// The one UDP listener of the process for the Ethernet links' controller events, and the list of
// the controllers it listens to: per controller address text, the data words of its last event and
// the wait handles of the links that installed a handler for each event kind.
#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sys/Event.h"
#include "platform/sys/Sync.h"
#include "platform/sys/Thread.h"
#include "v5VXLServer/links/LinkTypes.h"

namespace vm::sys {
class UdpReceiver;
}

namespace vm::vxl {

class CWinsockEventServerStruct {
public:
    static CWinsockEventServerStruct& Instance();
    // Stops the listener.
    virtual ~CWinsockEventServerStruct();

    // Registers a link's wait handle of `kind` for the controller at `address` and starts the
    // listener when none runs. Every handle registered for a kind is signalled by its events.
    void addHandle(const std::string& address, int32_t kind, std::shared_ptr<sys::Event> handle);
    // Takes the handle out again; the last handle of the process stops the listener.
    void removeHandle(const std::string& address, int32_t kind, const sys::Event* handle);
    // True when a handle other than `handle` is registered for `kind` of `address`.
    bool othersWatch(const std::string& address, int32_t kind, const sys::Event* handle);
    // The data words of the last event from `address`; false (words untouched) when it has none.
    bool getEventData(const std::string& address, int32_t* word0, int32_t* word1);

    bool Running() const { return m_bRunning; }
    uint16_t Port() const { return m_nPort; }
    uint64_t Dropped() const { return m_nDropped; }

private:
    struct Entry {
        int32_t data0 = 0;
        int32_t data1 = 0;
        std::string address;
        std::array<std::vector<std::shared_ptr<sys::Event>>, kEventKinds> handles;
    };

    CWinsockEventServerStruct() = default;
    Entry& findOrAdd(const std::string& address);
    Entry* find(const std::string& address);
    static bool hasHandle(const Entry& entry);
    bool anyHandle() const;
    void startListener();
    void stopListener();
    void listen(sys::UdpReceiver* receiver);
    void deliver(const uint8_t* bytes, size_t size, uint32_t sender);

    std::mutex m_listLock;  // the entries; the listener reads them under it too
    std::list<Entry> m_entries;

    sys::CriticalSection m_section;  // starting and stopping the listener
    std::unique_ptr<sys::Thread> m_thread;
    std::atomic<bool> m_bRunning{false};
    std::atomic<uint16_t> m_nPort{0};
    std::atomic<uint64_t> m_nDropped{0};

    std::unique_ptr<sys::UdpReceiver> m_receiver;  // set while a listener runs
};

}  // namespace vm::vxl
