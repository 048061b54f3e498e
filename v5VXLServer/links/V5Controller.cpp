/*
 * Sends ICM commands over the transport a concrete link supplies and runs one waiting thread for
 * each event kind that has a handler. A command is turned into a packet by the redirect list,
 * passed to transportTransaction, and its reply is parsed back into the request structure.
 * Installing a handler claims the callback slot, opens the event, starts the thread and last
 * enables the event in the controller; removal runs the other way. m_threadLock guards the thread
 * objects and m_eventLock the wait handles; when both are held, m_threadLock is taken first. A
 * concrete link calls shutdownEvents from its own destructor, while its overrides still exist.
 */
#include "v5VXLServer/links/V5Controller.h"

#include <cstring>
#include <string>
#include <thread>

#include "VornControls/protocol/ICMFrontStruct.h"
#include "VornControls/protocol/IcmWords.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Event.h"
#include "platform/sys/Thread.h"
#include "v5VXLServer/links/EventKinds.h"
#include "v5VXLServer/links/Timeouts.h"

namespace vm::vxl {

namespace controller_detail {

// The event thread writes these two keywords, with the kind as the value, before and after each
// callback.
constexpr uint16_t kKeywordEventStart = 258;
constexpr uint16_t kKeywordEventDone = 259;
constexpr uint16_t kKeywordCAN1Older = 170;
constexpr uint16_t kKeywordBatch = 1003;
constexpr int16_t kResetLocation = 4095;
// A request marked no-reply is followed by this pause, so that a controller that resets on such a
// command is not spoken to at once.
constexpr uint32_t kNoReplyPauseMs = 20;

// Guards every index into the per-kind arrays; the array accesses themselves do not check.
bool ValidKind(int32_t kind) { return kind >= 0 && kind < kEventKinds; }

}  // namespace controller_detail

// A null callback means that the kind is free; setEventThread claims a kind by exchanging that
// null for the new callback.
Cv5Controller::Cv5Controller(int16_t node) : m_nNodeNumber(node), m_redirects(node) {
    for (int i = 0; i < kEventKinds; ++i) {
        m_bStopEventThread[i] = 0;
        m_pfnEventCallback[i] = nullptr;
    }
}

Cv5Controller::~Cv5Controller() {
    // Normally the concrete link has already shut its events down; end any thread still running
    // without calling into the (already destroyed) concrete link.
    for (int kind = 0; kind < kEventKinds; ++kind) stopEventThread(kind);
}

int64_t Cv5Controller::millisecondsNow() const { return static_cast<int64_t>(sys::NowMs()); }

// Changes the redirect list only; the number that getNodeNumber reports stays as it is.
int16_t Cv5Controller::setControllerTarget(int16_t target) {
    m_redirects.setTarget(target);
    return 0;
}

void Cv5Controller::attachServer(Cv5VornServer* server) { m_pServer = server; }

int16_t Cv5Controller::getNodeNumber(int16_t* node) {
    if (node) *node = m_nNodeNumber;
    return 0;
}

int16_t Cv5Controller::setNodeNumber(int16_t node) {
    m_nNodeNumber = node;
    return 0;
}

// While hasRedirects() holds, setEventThread refuses to install or remove a handler, so handlers
// belong to the directly connected controller.
int16_t Cv5Controller::doPushRedirect(const RedirectRecord* redirect) {
    if (!redirect) return kErrArraySize;
    m_redirects.push(*redirect);
    return 0;
}

int16_t Cv5Controller::doPopRedirect() {
    m_redirects.pop();
    return 0;
}

// Returns the first error met: bad sizes or pointers, then the transport's code, then what
// parseReply reports. Reply bytes reach the caller's buffer only through that last step.
int16_t Cv5Controller::transmitICMCommand(ICMFrontStruct* request, int32_t broadcast) {
    if (!request) return kErrArraySize;
    // A 16-bit size above 32767 turns negative in this cast and is rejected below: 40000 becomes
    // -25536. A size of zero may come with a null pointer.
    const int16_t requestBytes = static_cast<int16_t>(request->nRequestBytes);
    const int16_t capacity = static_cast<int16_t>(request->nReplyBytes);
    if (requestBytes < 0 || capacity < 0 || (requestBytes > 0 && !request->pRequest) ||
        (capacity > 0 && !request->pReply))
        return kErrArraySize;

    ByteBuffer reply(static_cast<uint32_t>(capacity));
    if (capacity > 0) std::memset(reply.GetData(), 0, static_cast<size_t>(capacity));
    uint32_t timeout = CTimeouts::Instance().get(request->nKeywordId);
    ByteBuffer packet;
    m_redirects.buildPacket(*request, packet, timeout);

    const int16_t code = transportTransaction(packet, reply, timeout, request->bNoResponse, broadcast);
    if (code != 0) return code;
    // Nothing was received, so there is nothing to parse. A failed send has already returned above
    // and skips the pause.
    if (request->bNoResponse) {
        sys::SleepMs(controller_detail::kNoReplyPauseMs);
        return 0;
    }
    if (broadcast) return 0;
    return CRedirectList::parseReply(reply, *request);
}

// Event handlers -------------------------------------------------------------------------------

int16_t Cv5Controller::installAxisIdleEventHandler(EventCallback cb) { return installEventHandler(kEventAxisIdle, cb); }
int16_t Cv5Controller::installCAN1EventHandler(EventCallback cb) { return installEventHandler(kEventCAN1, cb); }
int16_t Cv5Controller::installCAN2EventHandler(EventCallback cb) { return installEventHandler(kEventCAN2, cb); }
int16_t Cv5Controller::installCommsEventHandler(EventCallback cb) { return installEventHandler(kEventComms, cb); }
int16_t Cv5Controller::installDPREventHandler(EventCallback cb) { return installEventHandler(kEventDPR, cb); }
int16_t Cv5Controller::installErrorEventHandler(EventCallback cb) { return installEventHandler(kEventError, cb); }
int16_t Cv5Controller::installFastInEventHandler(EventCallback cb) { return installEventHandler(kEventFastIn, cb); }
int16_t Cv5Controller::installInputEventHandler(EventCallback cb) { return installEventHandler(kEventInput, cb); }
int16_t Cv5Controller::installKnifeEventHandler(EventCallback cb) { return installEventHandler(kEventKnife, cb); }
int16_t Cv5Controller::installMoveBufferLowEventHandler(EventCallback cb) {
    return installEventHandler(kEventMoveBufferLow, cb);
}
int16_t Cv5Controller::installSerialReceiveEventHandler(EventCallback cb) {
    return installEventHandler(kEventSerialReceive, cb);
}
int16_t Cv5Controller::installStopSwitchEventHandler(EventCallback cb) {
    return installEventHandler(kEventStopSwitch, cb);
}
int16_t Cv5Controller::installTimerEventHandler(EventCallback cb) { return installEventHandler(kEventTimer, cb); }
// Reports success but stores nothing, so no thread is started for it.
int16_t Cv5Controller::installUnknownEventHandler(EventCallback) { return 0; }
int16_t Cv5Controller::installResetEventHandler(EventCallback cb) { return installEventHandler(kEventReset, cb); }
int16_t Cv5Controller::installLatchEventHandler(EventCallback cb) { return installEventHandler(kEventLatch, cb); }
int16_t Cv5Controller::installBusMessageEventHandler(EventCallback cb) {
    return installEventHandler(kEventBusMessage, cb);
}
int16_t Cv5Controller::installTerminalReceiveEventHandler(EventCallback cb) {
    return installEventHandler(kEventTerminalReceive, cb);
}
int16_t Cv5Controller::installStopEventHandler(EventCallback cb) { return installEventHandler(kEventStop, cb); }

// The thread is waiting before the controller is told to send, so the first event already finds a
// waiter. If the enable fails, the thread and event are taken down again and the caller gets the
// enable's error.
int16_t Cv5Controller::installEventHandler(int32_t kind, EventCallback callback) {
    if (callback) {
        const int16_t code = setEventThread(kind, callback);
        if (code != 0) return code;
        const int16_t enable = setControllerEventEnable(kind, 1);
        if (enable != 0) {
            setEventThread(kind, nullptr);
            return enable;
        }
        return 0;
    }
    // The result of the disable is ignored on purpose of the order: a controller that no longer
    // answers must not keep the thread and the event alive.
    setControllerEventEnable(kind, 0);
    return setEventThread(kind, nullptr);
}

int16_t Cv5Controller::setEventThread(int32_t kind, EventCallback callback) {
    if (!controller_detail::ValidKind(kind) || m_redirects.hasRedirects()) return kErrNotOnPlatform;
    if (callback) {
        EventCallback none = nullptr;
        // The exchange decides between two installs at the same time: the loser gets
        // kErrHandlerInstalled and has touched nothing of the winner's. Replacing a handler
        // therefore needs a removal first.
        if (!m_pfnEventCallback[kind].compare_exchange_strong(none, callback)) return kErrHandlerInstalled;
        const int16_t opened = openEvent(static_cast<int16_t>(kind));
        if (opened != 0) {
            m_pfnEventCallback[kind] = nullptr;
            return opened;
        }
        // The slot was null, so an earlier thread of this kind has already left its loop and
        // cannot miss its stop through this reset.
        m_bStopEventThread[kind] = 0;
        // The thread gets its own reference, so closing the event later cannot destroy it under a
        // thread that still waits on it.
        std::shared_ptr<sys::Event> handle;
        {
            std::lock_guard<std::mutex> hold(m_eventLock);
            handle = m_hEvent[kind];
        }
        bool started = false;
        {
            std::lock_guard<std::mutex> hold(m_threadLock);
            // A thread that removed its own handler has ended (its callback is clear) but is not
            // joined yet.
            if (m_eventThread[kind]) m_eventThread[kind]->Join();
            m_eventThread[kind] = std::make_unique<sys::Thread>();
            started = m_eventThread[kind]->Start(
                "LinkEvent" + std::to_string(kind), [this, kind, handle] { eventThread(kind, handle); },
                sys::Priority::Highest);
        }
        // Undo both earlier steps, or the kind would stay claimed with no thread to serve it.
        if (!started) {
            m_pfnEventCallback[kind] = nullptr;
            closeEvent(static_cast<int16_t>(kind));
            return kErrInternal;
        }
        return 0;
    }
    // The ending thread clears the slot itself. A handler that removes itself therefore cannot
    // install a successor until its callback has returned; before that the slot still counts as
    // taken.
    if (m_pfnEventCallback[kind]) stopEventThread(kind);
    return closeEvent(static_cast<int16_t>(kind));
}

// Ends the thread of a kind and waits for it, except when called from that very thread, which
// cannot join itself. Does nothing when there is no thread object.
void Cv5Controller::stopEventThread(int32_t kind) {
    std::unique_ptr<sys::Thread> thread;
    {
        std::lock_guard<std::mutex> hold(m_threadLock);
        if (!m_eventThread[kind]) return;
        // The flag goes up before the signal. In the other order the thread could wake, find the
        // flag clear, take the signal for an event and go back to waiting. The handle must still
        // be registered here, which is why setEventThread calls closeEvent afterwards.
        m_bStopEventThread[kind] = 1;
        {
            std::lock_guard<std::mutex> handles(m_eventLock);
            if (m_hEvent[kind]) m_hEvent[kind]->Set();
        }
        // A handler removed from its own callback: the thread ends when the callback returns and
        // is joined by the next install or by the link's end.
        if (m_eventThread[kind]->Id() == std::this_thread::get_id()) return;
        // Moved out so that the join happens without m_threadLock: the callback still running
        // there may remove its own handler, which needs this lock, and both sides would wait for
        // each other.
        thread = std::move(m_eventThread[kind]);
    }
    thread->Join();
}

void Cv5Controller::eventThread(int32_t kind, std::shared_ptr<sys::Event> handle) {
    const EventKindInfo& info = EventKindDescription(kind);
    // Without a wait handle there is nothing to wait for: the thread ends rather than spin.
    while (handle) {
        handle->Wait(sys::kInfinite);
        // Tested right after the wait, so a stop wins over an event that arrived at the same time.
        if (m_bStopEventThread[kind]) break;
        int32_t word0 = 0;
        int32_t word1 = 0;
        // The words start at 0, so a link that supplies none hands zeros to the callback.
        getEventData(&word0, &word1);
        doEventHandlerStart(kind);
        if (EventCallback callback = m_pfnEventCallback[kind]) {
            switch (info.data) {
                case EventData::None: callback(this, 0, 0); break;
                case EventData::Word0: callback(this, word0, 0); break;
                case EventData::Words01: callback(this, word0, word1); break;
                case EventData::ResetByte: {
                    // A link without dual-port memory passes 0.
                    int32_t value = 0;
                    if (getDPRLong(controller_detail::kResetLocation, &value) != 0) value = 0;
                    // Only the low byte is passed on: 0x1234 gives 0x34.
                    callback(this, value & 0xFF, 0);
                    break;
                }
                case EventData::NotCalled: break;
            }
        }
        // Sent for each event, even when the kind's callback is not called, so that start and done
        // stay paired.
        doEventHandlerDone(kind);
    }
    // Frees the kind for the next install, which then joins this thread before it starts another.
    m_pfnEventCallback[kind] = nullptr;
}

// Writes the value as one little-endian word, so 1 goes out as the bytes 01 00 00 00. No reply
// data is requested, but the result code is still returned.
int16_t Cv5Controller::writeEnable(int32_t keyword, int32_t on) {
    uint8_t request[4];
    vorn::PutWordLE(request, static_cast<uint32_t>(on));
    ICMFrontStruct header;
    header.nKeywordId = static_cast<uint16_t>(keyword);
    header.bWrite = 1;
    header.nRequestBytes = sizeof request;
    header.pRequest = request;
    return transmitICMCommand(&header, 0);
}

int16_t Cv5Controller::setControllerEventEnable(int32_t kind, int32_t on) {
    // Needs no enabling here, so nothing is sent and the install goes on.
    if (kind == kEventReset) return 0;
    const EventKindInfo& info = EventKindDescription(kind);
    // A negative keyword marks a kind that cannot be enabled this way; the install then fails and
    // is undone.
    if (info.enableKeyword < 0) return kErrNotOnPlatform;
    const int16_t code = writeEnable(info.enableKeyword, on);
    // A controller that does not know the first CAN1 keyword is tried once more with the other
    // one; any other error is returned as it is.
    if (kind == kEventCAN1 && code == kErrFunctionNotAvailable)
        return writeEnable(controller_detail::kKeywordCAN1Older, on);
    return code;
}

int16_t Cv5Controller::removeAllEventHandlers() {
    // Results are ignored so that one failed removal does not keep the remaining handlers
    // installed.
    for (int32_t kind = 0; kind < kEventKinds; ++kind)
        if (m_pfnEventCallback[kind]) installEventHandler(kind, nullptr);
    return 0;
}

void Cv5Controller::shutdownEvents() {
    removeAllEventHandlers();
    // Also ends threads whose removal was refused because of redirects, and joins those that
    // removed their own handler and so have a clear callback already.
    for (int32_t kind = 0; kind < kEventKinds; ++kind) stopEventThread(kind);
}

bool Cv5Controller::HasEventCallback(int32_t kind) const {
    return controller_detail::ValidKind(kind) && m_pfnEventCallback[kind] != nullptr;
}

int16_t Cv5Controller::doEventHandlerStart(int32_t kind) { return setValue(controller_detail::kKeywordEventStart, kind); }

int16_t Cv5Controller::doEventHandlerDone(int32_t kind) { return setValue(controller_detail::kKeywordEventDone, kind); }

int16_t Cv5Controller::createEventHandle(int32_t kind) {
    if (!controller_detail::ValidKind(kind)) return kErrNotOnPlatform;
    std::lock_guard<std::mutex> hold(m_eventLock);
    // An existing handle is kept, so the waiting thread and whoever signals go on sharing one
    // object.
    if (!m_hEvent[kind]) m_hEvent[kind] = std::make_shared<sys::Event>(false, false);
    return 0;
}

void Cv5Controller::releaseEventHandle(int32_t kind) {
    if (!controller_detail::ValidKind(kind)) return;
    std::lock_guard<std::mutex> hold(m_eventLock);
    // Drops this object's reference only; a thread that still waits holds its own.
    m_hEvent[kind].reset();
}

std::shared_ptr<sys::Event> Cv5Controller::eventHandle(int32_t kind) const {
    if (!controller_detail::ValidKind(kind)) return nullptr;
    std::lock_guard<std::mutex> hold(m_eventLock);
    return m_hEvent[kind];
}

bool Cv5Controller::signalEvent(int32_t kind) {
    if (!controller_detail::ValidKind(kind)) return false;
    std::lock_guard<std::mutex> hold(m_eventLock);
    // No handle means that nobody waits for this kind, and the event is reported as not delivered.
    if (!m_hEvent[kind]) return false;
    m_hEvent[kind]->Set();
    return true;
}

// A code that maps to no valid kind gives false.
bool Cv5Controller::signalEventCode(int32_t code) { return signalEvent(eventKindFromCode(code)); }

// Status snapshot -----------------------------------------------------------------------------

int16_t Cv5Controller::getStatusSnapshot(float pos[3], BOOL32 idle[3], int32_t axisMode[3], float adc[3],
                                         int32_t* inState) {
    // Each pair is a keyword and an index. The order is fixed by the reads at the end: items 0 to
    // 2 fill pos, 3 to 5 idle, 6 to 8 axisMode, 9 to 11 adc, and 12 is inState.
    static constexpr uint32_t kItems[13][2] = {{373, 0}, {373, 1}, {373, 2}, {244, 0}, {244, 1}, {244, 2}, {45, 0},
                                               {45, 1},  {45, 2},  {7, 0},   {7, 1},   {7, 2},   {256, 0}};
    uint8_t request[4 + 13 * 8];
    vorn::PutWordLE(request, 14);
    for (int i = 0; i < 13; ++i) {
        // Item i starts at byte 4 + 8 * i, after the leading word: the last one, 12, takes bytes
        // 100 to 107 of the 108.
        vorn::PutWordLE(request + 4 + 8 * i, kItems[i][0]);
        vorn::PutWordLE(request + 8 + 8 * i, kItems[i][1]);
    }
    uint8_t reply[13 * 8] = {};
    ICMFrontStruct header;
    header.nKeywordId = controller_detail::kKeywordBatch;
    header.bWrite = 1;
    header.nRequestBytes = sizeof request;
    header.pRequest = request;
    header.nReplyBytes = sizeof reply;
    header.pReply = reply;
    const int16_t code = transmitICMCommand(&header, 0);
    // On failure the caller's arrays are left untouched.
    if (code != 0) return code;
    // Each reply record has 8 bytes with the value in its second word, so item 12 is read from
    // byte 100 of 104.
    auto value = [&](int i) { return vorn::GetWordLE(reply + 8 * i + 4); };
    for (int i = 0; i < 3; ++i) {
        // Every output may be null and is then skipped, though the whole batch is requested all
        // the same.
        if (pos) pos[i] = vorn::FloatFromBits(value(i));
        if (idle) idle[i] = value(3 + i) != 0 ? 1 : 0;
        if (axisMode) axisMode[i] = static_cast<int32_t>(value(6 + i));
        if (adc) adc[i] = vorn::FloatFromBits(value(9 + i));
    }
    if (inState) *inState = static_cast<int32_t>(value(12));
    return 0;
}

}  // namespace vm::vxl
