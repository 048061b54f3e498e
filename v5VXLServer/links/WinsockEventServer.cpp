/*
 * Receives controller events on one UDP socket for the process and wakes the links that wait for
 * them. Links register wait handles by controller address and event kind; a registration starts
 * the listener thread when none runs, and taking out the last handle stops it. The thread decodes
 * a datagram, finds the sender's entry, stores the two data words there and sets the handles of
 * that kind; a woken link then fetches the words with getEventData. m_listLock guards the entries
 * and m_section the start and stop; where both are needed, the section is taken first.
 */
#include "WinsockEventServer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "common/host/EthernetEventDatagram.h"
#include "platform/sys/Socket.h"
#include "v5VXLServer/links/EventKinds.h"
#include "v5VXLServer/links/WinsockController.h"

namespace vm::vxl {

namespace event_server_detail {

// The port of a listener run: the event port, or the one the environment names instead.
uint16_t ListenerPort() {
    if (const char* text = std::getenv(kEthernetEventPortVariable); text != nullptr && *text != '\0') {
        char* end = nullptr;
        const unsigned long port = std::strtoul(text, &end, 10);
        // The whole text must be a number from 1 to 65535; "8080x" and "70000" both fall back to
        // the default port.
        if (*end == '\0' && port > 0 && port <= 0xFFFF) return static_cast<uint16_t>(port);
    }
    return kEthernetEventPort;
}

}  // namespace event_server_detail

CWinsockEventServerStruct& CWinsockEventServerStruct::Instance() {
    static CWinsockEventServerStruct server;
    return server;
}

CWinsockEventServerStruct::~CWinsockEventServerStruct() { stopListener(); }

// The caller holds m_listLock. Entries are added but not erased, so an address keeps its last data
// words after its handles are gone.
CWinsockEventServerStruct::Entry& CWinsockEventServerStruct::findOrAdd(const std::string& address) {
    if (Entry* entry = find(address)) return *entry;
    m_entries.emplace_back();
    m_entries.back().address = address;
    return m_entries.back();
}

CWinsockEventServerStruct::Entry* CWinsockEventServerStruct::find(const std::string& address) {
    for (Entry& entry : m_entries) {
        // The comparison is by text, and deliver looks a sender up in the form FormatIpv4 gives,
        // so events reach only an address registered in that same spelling.
        if (entry.address == address) return &entry;
    }
    return nullptr;
}

bool CWinsockEventServerStruct::hasHandle(const Entry& entry) {
    for (const auto& handles : entry.handles) {
        if (!handles.empty()) return true;
    }
    return false;
}

bool CWinsockEventServerStruct::anyHandle() const {
    for (const Entry& entry : m_entries) {
        if (hasHandle(entry)) return true;
    }
    return false;
}

void CWinsockEventServerStruct::addHandle(const std::string& address, int32_t kind,
                                          std::shared_ptr<sys::Event> handle) {
    // A bad kind or a null handle is ignored, so the lists hold no null handles.
    if (kind < 0 || kind >= kEventKinds || !handle) return;
    {
        std::lock_guard<std::mutex> hold(m_listLock);
        auto& handles = findOrAdd(address).handles[static_cast<size_t>(kind)];
        // Registering the same handle twice keeps it once, and a single removal is enough.
        if (std::find(handles.begin(), handles.end(), handle) == handles.end()) handles.push_back(std::move(handle));
    }
    // The flag is read without the section first, then again inside it, since another link may
    // have started the listener meanwhile. The list lock is already released: stopListener joins a
    // thread that may need it in deliver.
    if (!m_bRunning) {
        std::lock_guard<sys::CriticalSection> section(m_section);
        if (!m_bRunning) {
            stopListener();  // one that ended by itself
            startListener();
        }
    }
}

void CWinsockEventServerStruct::removeHandle(const std::string& address, int32_t kind, const sys::Event* handle) {
    if (kind < 0 || kind >= kEventKinds) return;
    bool any = true;
    {
        std::lock_guard<std::mutex> hold(m_listLock);
        if (Entry* entry = find(address)) {
            auto& handles = entry->handles[static_cast<size_t>(kind)];
            handles.erase(std::remove_if(handles.begin(), handles.end(),
                                         [&](const std::shared_ptr<sys::Event>& h) { return h.get() == handle; }),
                          handles.end());
        }
        any = anyHandle();
    }
    // Most removals end here, without taking the section.
    if (any) return;
    std::lock_guard<sys::CriticalSection> section(m_section);
    {
        std::lock_guard<std::mutex> hold(m_listLock);
        if (anyHandle()) return;  // registered again meanwhile
    }
    // The inner block has released the list lock by now. Holding it through the join would block a
    // listener that is just delivering a datagram.
    stopListener();
}

// With a null handle, any registered handle counts as another one. The Ethernet link asks this
// before a disable, so that it does not switch off events a second link still needs.
bool CWinsockEventServerStruct::othersWatch(const std::string& address, int32_t kind, const sys::Event* handle) {
    if (kind < 0 || kind >= kEventKinds) return false;
    std::lock_guard<std::mutex> hold(m_listLock);
    const Entry* entry = find(address);
    if (!entry) return false;
    const auto& handles = entry->handles[static_cast<size_t>(kind)];
    return std::any_of(handles.begin(), handles.end(),
                       [&](const std::shared_ptr<sys::Event>& h) { return h.get() != handle; });
}

// There is one pair of words per address, shared by all kinds, so a later event of another kind
// replaces them. An address that is registered but has had no event yet gives 0 and 0 with true.
bool CWinsockEventServerStruct::getEventData(const std::string& address, int32_t* word0, int32_t* word1) {
    std::lock_guard<std::mutex> hold(m_listLock);
    const Entry* entry = find(address);
    if (!entry) return false;
    if (word0) *word0 = entry->data0;
    if (word1) *word1 = entry->data1;
    return true;
}

// Under the section. The socket is bound before the listener thread starts, so that an event the
// controller sends as soon as it is enabled finds it; every local address, because the listener
// starts before any link has a connection and one process may reach controllers through several
// interfaces. A port that cannot be bound leaves the listener stopped until the next handler.
void CWinsockEventServerStruct::startListener() {
    // Read again at each start, so a changed environment takes effect with the next listener.
    m_nPort = event_server_detail::ListenerPort();
    std::string error;
    std::unique_ptr<sys::UdpReceiver> receiver = sys::UdpReceiver::Bind(m_nPort, sys::kAnyIpv4Address, &error);
    if (!receiver) {
        std::fprintf(stderr, "Ethernet controller events: no listener (%s)\n", error.c_str());
        return;
    }
    m_receiver = std::move(receiver);
    // Set before the thread starts, because listen clears it on leaving; set afterwards, it could
    // hide that the thread has already ended.
    m_bRunning = true;
    m_thread = std::make_unique<sys::Thread>();
    // The thread uses a plain pointer, which stays valid because stopListener joins the thread
    // before it releases the receiver.
    if (!m_thread->Start("EthernetEvents", [this, r = m_receiver.get()] { listen(r); }, sys::Priority::Highest)) {
        m_thread.reset();
        m_receiver.reset();
        m_bRunning = false;
    }
}

// Under the section (or at the end of the process).
void CWinsockEventServerStruct::stopListener() {
    // A listener that ended by itself still has its thread object, so it is joined and cleared
    // here before a new one starts.
    if (!m_thread) return;
    // The cancel has to come before the join: the thread may sit in Receive with no datagram on
    // its way.
    m_receiver->Cancel();
    m_thread->Join();
    m_thread.reset();
    m_receiver.reset();
    m_bRunning = false;
}

void CWinsockEventServerStruct::listen(sys::UdpReceiver* receiver) {
    // The counter runs on for the life of the process; the difference gives the drops of this run
    // alone.
    const uint64_t droppedBefore = m_nDropped;
    for (;;) {
        // One byte more than a datagram holds, so that a longer one is seen as such.
        uint8_t bytes[host::EthernetEventDatagram::kBytes + 1];
        sys::UdpReceiver::Datagram datagram;
        // Any status but Done ends the loop, whether it comes from the cancel or from a socket
        // error.
        if (receiver->Receive(bytes, sizeof bytes, &datagram) != sys::IoStatus::Done) break;
        deliver(bytes, datagram.size, datagram.sender);
    }
    if (const uint64_t dropped = m_nDropped - droppedBefore; dropped > 0) {
        std::fprintf(stderr,
                     "Ethernet controller events: %llu datagrams dropped (not 16 bytes, or from an address "
                     "no link listens to)\n",
                     static_cast<unsigned long long>(dropped));
    }
    // Tells the next addHandle that a new listener is needed.
    m_bRunning = false;
}

void CWinsockEventServerStruct::deliver(const uint8_t* bytes, size_t size, uint32_t sender) {
    const std::optional<host::EthernetEventDatagram> datagram = host::DecodeEthernetEventDatagram(bytes, size);
    if (!datagram) {
        ++m_nDropped;
        return;
    }
    const std::string from = sys::FormatIpv4(sender);
    const int32_t kind = eventKindFromCode(datagram->eventCode);
    std::lock_guard<std::mutex> hold(m_listLock);
    Entry* entry = find(from);
    // A known address whose handles have all been removed counts as dropped too, and its stored
    // words stay as they were.
    if (!entry || !hasHandle(*entry)) {
        ++m_nDropped;
        return;
    }
    // Stored before the handles are set and under the same lock, so a woken thread cannot read
    // words older than its event.
    entry->data0 = static_cast<int32_t>(datagram->data0);
    entry->data1 = static_cast<int32_t>(datagram->data1);
    // An event code with no valid kind still updates the words but wakes nobody.
    if (kind >= 0 && kind < kEventKinds) {
        for (const auto& handle : entry->handles[static_cast<size_t>(kind)]) handle->Set();
    }
}

// These three may be called before any link exists; that creates the server object but starts no
// listener.
bool EthernetEventListenerRunning() { return CWinsockEventServerStruct::Instance().Running(); }
uint16_t EthernetEventListenerPort() { return CWinsockEventServerStruct::Instance().Port(); }
uint64_t EthernetEventDatagramsDropped() { return CWinsockEventServerStruct::Instance().Dropped(); }

}  // namespace vm::vxl
