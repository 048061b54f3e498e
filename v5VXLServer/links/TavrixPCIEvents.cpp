// The card's event server: one thread per card number waits for the card's events through the
// driver and wakes the event thread of every link that installed the event's kind on that card
// (several clients may watch one card; each gets every event).
#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "common/host/HostErrors.h"
#include "pcidriver/ControlCodes.h"
#include "platform/kernel/DeviceIoControl.h"
#include "platform/sys/Clock.h"
#include "v5VXLServer/links/EventKinds.h"
#include "v5VXLServer/links/TavrixPCI.h"

namespace vm::vxl {

namespace pci_event_detail {

constexpr uint32_t kWaitEvent = tavrixpci::IOCTL_TAVRIXPCI_WAIT_EVENT;
constexpr int kCards = 32;

struct CPCIEventServerStruct {
    // Held by StopServer while it joins the thread, so the thread itself must not take it; it uses
    // only slotLock and deviceLock.
    std::mutex section;  // start and stop of the thread
    std::mutex slotLock;
    // These are plain pointers with no ownership: a link has to leave every list before it is
    // destroyed, or the thread would call into freed memory.
    std::array<std::vector<Cv5TavrixPCI*>, kEventKinds> slot{};  // the installers of each kind
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<bool> stop{false};
    // Guards `device`, which the thread publishes and resets while StopServer may be cancelling
    // I/O on it.
    std::mutex deviceLock;
    std::shared_ptr<kernel::DeviceFile> device;
    std::string path;
};

// Does no range check of its own, so callers test ValidCard first.
CPCIEventServerStruct& EventServer(int16_t card) {
    static CPCIEventServerStruct servers[kCards];
    return servers[card];
}

bool ValidCard(int16_t card) { return card >= 0 && card < kCards; }

// Reads four bytes, lowest first: 01 02 00 00 gives 0x201, or 513. The buffer must hold at least
// at + 4 bytes.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

void ServeCardEvents(CPCIEventServerStruct* server) {
    std::shared_ptr<kernel::DeviceFile> device(kernel::DeviceFile::Open(server->path, true).release());
    if (!device) {
        // Clearing the flag lets a later openEvent try again; the ended thread stays joinable
        // until then.
        server->running = false;
        return;
    }
    {
        std::lock_guard<std::mutex> hold(server->deviceLock);
        server->device = device;
    }
    const uint8_t in[4] = {};
    while (!server->stop) {
        auto pending = device->Start(kWaitEvent, in, 8);
        // The stopper cancels the wait; a stop that came before the wait was sent is seen here.
        while (!pending->Wait(100)) {
            // Cancelling does not leave the loop: the request is waited on until it completes, and
            // the cancel is repeated after each timeout.
            if (server->stop) device->CancelIo();
        }
        if (server->stop) break;
        const auto out = pending->Output();
        // A usable reply is exactly 8 bytes: a zero word, then the event code. The size test comes
        // first because Le32 does not check bounds.
        if (kernel::NT_SUCCESS(pending->Status()) && out.size() == 8 && Le32(out, 0) == 0) {
            const int32_t kind = eventKindFromCode(static_cast<int32_t>(Le32(out, 4)));
            // Held through delivery, so a link that has removed itself under this lock gets no
            // further calls. deliverEvent must not lead back into closeEvent or othersWatch on
            // this thread, as the mutex is not recursive.
            std::lock_guard<std::mutex> hold(server->slotLock);
            if (kind >= 0 && kind < kEventKinds)
                for (Cv5TavrixPCI* link : server->slot[kind]) link->deliverEvent(kind);
        } else {
            // Keeps a wait that fails at once from turning into a busy loop.
            sys::SleepMs(50);
        }
    }
    {
        std::lock_guard<std::mutex> hold(server->deviceLock);
        server->device.reset();
    }
    server->running = false;
}

void StopServer(CPCIEventServerStruct& server) {
    std::lock_guard<std::mutex> hold(server.section);
    // Not joinable means never started or already joined, so a repeated stop does nothing.
    if (!server.thread.joinable()) return;
    // Set before the cancel, so the thread finds it when its wait ends. If the device is not
    // published yet, the loop condition sees it instead.
    server.stop = true;
    {
        std::lock_guard<std::mutex> device(server.deviceLock);
        if (server.device) server.device->CancelIo();
    }
    server.thread.join();
    server.running = false;
}

// The caller holds slotLock.
bool AnySlot(CPCIEventServerStruct& server) {
    for (const auto& links : server.slot) {
        if (!links.empty()) return true;
    }
    return false;
}

// Takes `link` out of the installers of one kind; true when it was among them.
bool RemoveInstaller(std::vector<Cv5TavrixPCI*>& links, Cv5TavrixPCI* link) {
    const auto found = std::find(links.begin(), links.end(), link);
    if (found == links.end()) return false;
    links.erase(found);
    return true;
}

}  // namespace pci_event_detail

using namespace pci_event_detail;

bool TavrixPCIEventServerRunning(int16_t card) { return ValidCard(card) && EventServer(card).running; }

int16_t Cv5TavrixPCI::openEvent(int16_t kind) {
    if (!device()) return host::kErrPortNotOpen;
    if (!ValidCard(m_nCardNumber)) return kErrNotOnPlatform;
    int16_t rc = createEventHandle(kind);
    if (rc != 0) return rc;
    if (usesOlderDriver()) return openOlderEvent(kind);
    CPCIEventServerStruct& server = EventServer(m_nCardNumber);
    {
        std::lock_guard<std::mutex> hold(server.slotLock);
        auto& links = server.slot[kind];
        // Opening the same kind twice leaves one entry, so each event is delivered once and a
        // single closeEvent removes the link.
        if (std::find(links.begin(), links.end(), this) == links.end()) links.push_back(this);
    }
    if (!server.running) {
        std::lock_guard<std::mutex> hold(server.section);
        // Tested again under the lock, since another link may have started the thread in the
        // meantime.
        if (!server.running) {
            const std::string path = FindTavrixPCIDevicePath(m_nCardNumber, 0);
            if (!path.empty()) {
                // Assigning to a std::thread that is still joinable would terminate the process.
                if (server.thread.joinable()) server.thread.join();  // ended on its own
                server.stop = false;
                server.path = path;
                // Set before the thread starts; set afterwards, it could overwrite the false
                // written by a thread that failed to open the device.
                server.running = true;
                server.thread = std::thread(ServeCardEvents, &server);
            }
        }
    }
    return 0;
}

int16_t Cv5TavrixPCI::closeEvent(int16_t kind) {
    if (usesOlderDriver()) {
        const int16_t rc = closeOlderEvent(kind);
        releaseEventHandle(kind);
        return rc;
    }
    if (ValidCard(m_nCardNumber) && kind >= 0 && kind < kEventKinds) {
        CPCIEventServerStruct& server = EventServer(m_nCardNumber);
        bool any = false;
        {
            std::lock_guard<std::mutex> hold(server.slotLock);
            RemoveInstaller(server.slot[kind], this);
            any = AnySlot(server);
        }
        // Called after slotLock is released: the thread may need that lock to finish a delivery,
        // and joining it while holding the lock would deadlock.
        if (!any) StopServer(server);
    }
    // Comes after the removal above, so the server thread is no longer delivering this kind to the
    // link.
    releaseEventHandle(kind);
    return 0;
}

bool Cv5TavrixPCI::othersWatch(int32_t kind) {
    if (!ValidCard(m_nCardNumber) || kind < 0 || kind >= kEventKinds) return false;
    CPCIEventServerStruct& server = EventServer(m_nCardNumber);
    std::lock_guard<std::mutex> hold(server.slotLock);
    const auto& links = server.slot[kind];
    return std::any_of(links.begin(), links.end(), [this](const Cv5TavrixPCI* link) { return link != this; });
}

int16_t Cv5TavrixPCI::setControllerEventEnable(int32_t kind, int32_t on) {
    // With links A and B both on a kind, A's disable returns 0 and leaves the controller's event
    // on for B; once B has gone, A's disable goes through. Enabling is always passed on.
    if (!on && othersWatch(kind)) return 0;
    return Cv5Controller::setControllerEventEnable(kind, on);
}

void Cv5TavrixPCI::dropEventSlots() {
    if (!ValidCard(m_nCardNumber)) return;
    CPCIEventServerStruct& server = EventServer(m_nCardNumber);
    bool any = false;
    bool mine = false;
    {
        std::lock_guard<std::mutex> hold(server.slotLock);
        for (auto& links : server.slot) {
            // No early exit, because one link can be installed for several kinds.
            if (RemoveInstaller(links, this)) mine = true;
        }
        any = AnySlot(server);
    }
    // A link that had installed nothing leaves the thread alone, even when all lists are empty.
    if (mine && !any) StopServer(server);
}

}  // namespace vm::vxl
