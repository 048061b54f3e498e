#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "v5VXLServer/links/RedirectList.h"
#include "v5VXLServer/links/ServerICMFront.h"

namespace vm::sys {
class Event;
class Thread;
}  // namespace vm::sys

namespace vm::vxl {

// Base of every ICM link: node number, redirect stack and controller target, the ICM transaction,
// and the controller events with one event thread per installed kind.
//
// Events: a concrete link makes a kind's wait handle in openEvent (createEventHandle) and lets it
// go in closeEvent (releaseEventHandle); its receive path stores the event's data where
// getEventData finds it and wakes the kind (signalEvent, or signalEventCode with the controller's
// event code). The kind's thread then writes keyword 258 with the kind, calls the callback and
// writes keyword 259 with the kind. A concrete link's destructor calls shutdownEvents() first,
// before it closes its transport, so no event thread calls into a half-destroyed link.
class Cv5Controller : public CServerICMFront {
public:
    explicit Cv5Controller(int16_t node);
    ~Cv5Controller() override;

    int16_t setControllerTarget(int16_t target) override;
    // Builds the packet, hands it to transportTransaction with the keyword's time-out and parses
    // the reply into the request's reply buffer. A request whose byte counts are negative (read
    // as signed 16-bit numbers) or whose buffers are missing answers 1066 and sends nothing.
    int16_t transmitICMCommand(ICMFrontStruct* request, int32_t broadcast) override;
    void attachServer(Cv5VornServer* server) override;
    int16_t getNodeNumber(int16_t* node) override;
    int16_t setNodeNumber(int16_t node) override;
    int16_t doPushRedirect(const RedirectRecord* redirect) override;
    int16_t doPopRedirect() override;

    int16_t installAxisIdleEventHandler(EventCallback callback) override;
    int16_t installCAN1EventHandler(EventCallback callback) override;
    int16_t installCAN2EventHandler(EventCallback callback) override;
    int16_t installCommsEventHandler(EventCallback callback) override;
    int16_t installDPREventHandler(EventCallback callback) override;
    int16_t installErrorEventHandler(EventCallback callback) override;
    int16_t installFastInEventHandler(EventCallback callback) override;
    int16_t installInputEventHandler(EventCallback callback) override;
    int16_t installKnifeEventHandler(EventCallback callback) override;
    int16_t installMoveBufferLowEventHandler(EventCallback callback) override;
    int16_t installSerialReceiveEventHandler(EventCallback callback) override;
    int16_t installStopSwitchEventHandler(EventCallback callback) override;
    int16_t installTimerEventHandler(EventCallback callback) override;
    // Installs nothing and answers 0.
    int16_t installUnknownEventHandler(EventCallback callback) override;
    int16_t installResetEventHandler(EventCallback callback) override;
    int16_t installLatchEventHandler(EventCallback callback) override;
    int16_t installBusMessageEventHandler(EventCallback callback) override;
    int16_t installTerminalReceiveEventHandler(EventCallback callback) override;
    int16_t installStopEventHandler(EventCallback callback) override;

    // Operations of the ICM links.
    virtual int16_t setSerialString(const char* text, int32_t value1, int32_t value2) = 0;
    virtual int16_t spareSerialOperation(int32_t v1, int32_t v2, int32_t v3, int32_t v4, int32_t v5) = 0;
    // Carries one packet. Unless noReply is set it waits up to timeoutMs (0: its own default) and
    // replaces the reply buffer's contents and size with the raw reply. Nonzero: the transport's
    // failure, and the reply is not parsed.
    virtual int16_t transportTransaction(ByteBuffer& packet, ByteBuffer& reply, uint32_t timeoutMs, uint8_t noReply,
                                         int32_t broadcast) = 0;
    // With a callback: starts the kind's thread and enables the kind in the controller (a refused
    // enable removes the thread again). Without: disables the kind and removes its thread.
    virtual int16_t installEventHandler(int32_t kind, EventCallback callback);
    // 1062 while a redirect is pushed or for a kind outside 0 to 21; 1136 when the kind already has
    // a callback.
    virtual int16_t setEventThread(int32_t kind, EventCallback callback);
    virtual int16_t setControllerEventEnable(int32_t kind, int32_t on);
    virtual int16_t removeAllEventHandlers();
    virtual int16_t closeEvent(int16_t kind) = 0;
    virtual int16_t openEvent(int16_t kind) = 0;
    virtual void getEventData(int32_t* word0, int32_t* word1) = 0;
    virtual int16_t doEventHandlerStart(int32_t kind);  // keyword 258 with the kind
    virtual int16_t doEventHandlerDone(int32_t kind);   // keyword 259 with the kind
    // One batch read (keyword 1003) of Pos, Idle and AxisMode of axes 0 to 2, ADC 0 to 2 and
    // InState of bank 0; outs written on success only.
    virtual int16_t getStatusSnapshot(float pos[3], BOOL32 idle[3], int32_t axisMode[3], float adc[3],
                                      int32_t* inState);

    Cv5VornServer* GetServer() const { return m_pServer; }
    uint8_t GetControllerTarget() const { return m_redirects.getTarget(); }
    bool HasEventCallback(int32_t kind) const;
    // Milliseconds on the process clock.
    int64_t millisecondsNow() const;

protected:
    // The kind's wait handle (auto-reset), made when missing; 0 or 1062 for a kind outside 0-21.
    int16_t createEventHandle(int32_t kind);
    void releaseEventHandle(int32_t kind);
    // The kind's wait handle, or null.
    std::shared_ptr<sys::Event> eventHandle(int32_t kind) const;
    // Wakes the kind's thread; false when the kind has no wait handle.
    bool signalEvent(int32_t kind);
    bool signalEventCode(int32_t code);
    // Removes every handler and ends every event thread still running (also while redirects are
    // pushed), without asking the controller for anything more than the removals do.
    void shutdownEvents();

    int16_t m_nNodeNumber;
    CRedirectList m_redirects;

private:
    void eventThread(int32_t kind, std::shared_ptr<sys::Event> handle);
    void stopEventThread(int32_t kind);
    int16_t writeEnable(int32_t keyword, int32_t on);

    Cv5VornServer* m_pServer = nullptr;
    std::atomic<int32_t> m_bStopEventThread[kEventKinds];
    std::atomic<EventCallback> m_pfnEventCallback[kEventKinds];
    std::shared_ptr<sys::Event> m_hEvent[kEventKinds];
    std::unique_ptr<sys::Thread> m_eventThread[kEventKinds];
    mutable std::mutex m_eventLock;   // guards m_hEvent
    std::mutex m_threadLock;          // guards m_eventThread
};

}  // namespace vm::vxl
