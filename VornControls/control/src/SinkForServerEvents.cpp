/*
 * Receives the host server's events through a dispatch table and raises the matching events on the
 * control. The table ties a server event identifier to a handler, which packs its arguments into
 * variants and hands them to Fire together with the control's own event identifier. The two
 * progress callbacks take another path: they call the control directly and hand its answer back to
 * the server as a Boolean. Both paths depend on m_pCtrl, and both cope with it being null.
 */
#include "VornControls/control/SinkForServerEvents.h"

#include "VornControls/control/VornControllerCtrl.h"
#include "common/host/VornServer.h"

namespace vm::vorn {

namespace sink_detail {

using Sink = CSinkForServerEvents;
using com::Bind;
using com::DispMethod;

// The server's events by its identifiers; its two CAN events have no entry and are not forwarded.
std::vector<com::DispMember> SinkRows() {
    namespace ev = vm::host;
    // The type list of a row has to agree with the parameters of the bound handler: VT_I2 for
    // SHORT, VT_I4 for LONG, VT_R4 for FLOAT. The trailing VT_BOOL, present only on the two
    // progress callbacks, declares their result.
    return {
        DispMethod("FastInEventHandler", ev::FastInEventHandler, {VT_I2, VT_I4}, Bind<&Sink::FastInEventHandler>()),
        DispMethod("TimerEventHandler", ev::TimerEventHandler, {VT_I2}, Bind<&Sink::TimerEventHandler>()),
        DispMethod("ErrorEventHandler", ev::ErrorEventHandler, {}, Bind<&Sink::ErrorEventHandler>()),
        DispMethod("StopSwitchEventHandler", ev::StopSwitchEventHandler, {}, Bind<&Sink::StopSwitchEventHandler>()),
        DispMethod("InputEventHandler", ev::InputEventHandler, {VT_I2, VT_I4}, Bind<&Sink::InputEventHandler>()),
        DispMethod("CommsEventHandler", ev::CommsEventHandler, {VT_I4}, Bind<&Sink::CommsEventHandler>()),
        DispMethod("SerialReceiveEventHandler", ev::SerialReceiveEventHandler, {},
                   Bind<&Sink::SerialReceiveEventHandler>()),
        DispMethod("AxisIdleEventHandler", ev::AxisIdleEventHandler, {VT_I2}, Bind<&Sink::AxisIdleEventHandler>()),
        DispMethod("MoveBufferLowEventHandler", ev::MoveBufferLowEventHandler, {VT_I2},
                   Bind<&Sink::MoveBufferLowEventHandler>()),
        DispMethod("DPREventHandler", ev::DPREventHandler, {VT_I2}, Bind<&Sink::DPREventHandler>()),
        DispMethod("UnknownEventHandler", ev::UnknownEventHandler, {VT_I2}, Bind<&Sink::UnknownEventHandler>()),
        DispMethod("ResetEventHandler", ev::ResetEventHandler, {VT_I2}, Bind<&Sink::ResetEventHandler>()),
        DispMethod("KnifeEventHandler", ev::KnifeEventHandler, {VT_I2}, Bind<&Sink::KnifeEventHandler>()),
        DispMethod("percentageCallBack", ev::percentageCallBack, {VT_I4, VT_R4}, Bind<&Sink::percentageCallBack>(),
                   VT_BOOL),
        DispMethod("updateFirmwareProgress", ev::updateFirmwareProgress, {VT_I4, VT_I2, VT_R4},
                   Bind<&Sink::updateFirmwareProgress>(), VT_BOOL),
        DispMethod("BusEventHandler", ev::BusEventHandler, {VT_I4}, Bind<&Sink::BusEventHandler>()),
        DispMethod("LatchEventHandler", ev::LatchEventHandler, {VT_I2}, Bind<&Sink::LatchEventHandler>()),
        DispMethod("BusMessageEventHandler", ev::BusMessageEventHandler, {VT_I4},
                   Bind<&Sink::BusMessageEventHandler>()),
        DispMethod("TerminalReceiveEventHandler", ev::TerminalReceiveEventHandler, {},
                   Bind<&Sink::TerminalReceiveEventHandler>()),
        // The server fires it with one 16-bit argument.
        DispMethod("StopEventHandler", ev::StopEventHandler, {VT_I2}, Bind<&Sink::StopEventHandler>()),
    };
}

}  // namespace sink_detail

const com::DispatchTable& CSinkForServerEvents::GetDispatchTable() {
    // Built on the first call and shared by every sink from then on, as the rows bind member
    // functions and not a particular object.
    static const com::DispatchTable table(sink_detail::SinkRows());
    return table;
}

HRESULT CSinkForServerEvents::QueryInterfaceExtra(REFIID riid, void** ppv) {
    // The event interface is a dispinterface: its events arrive through IDispatch::Invoke, so the
    // plain IDispatch pointer is a complete answer to a request for it.
    if (!IsEqualIID(riid, DIID_Iv5VornServerEvents)) return E_NOINTERFACE;
    *ppv = static_cast<IDispatch*>(this);
    // COM hands out an interface pointer with a reference already counted for the caller, who
    // releases it later.
    AddRef();
    return S_OK;
}

void CSinkForServerEvents::Fire(DISPID id, com::CallArgs args) {
    // A null m_pCtrl means there is no control to notify; the event is then dropped without an
    // error to the server.
    if (m_pCtrl) m_pCtrl->FireEvent(id, args);
}

// The server's identifiers and the control's kEv identifiers are separate sets, so the handler is
// the place where one is translated into the other. The variants stand in the order of the
// handler's parameters.
void CSinkForServerEvents::FastInEventHandler(SHORT nBank, LONG lActivatedInputs) {
    Fire(kEvFastInEvent, {com::Variant(nBank), com::Variant(lActivatedInputs)});
}
void CSinkForServerEvents::TimerEventHandler(SHORT nTimer) { Fire(kEvTimerEvent, {com::Variant(nTimer)}); }
void CSinkForServerEvents::ErrorEventHandler() { Fire(kEvErrorEvent); }
void CSinkForServerEvents::StopSwitchEventHandler() { Fire(kEvStopSwitchEvent); }
void CSinkForServerEvents::InputEventHandler(SHORT nBank, LONG lActivatedInputs) {
    Fire(kEvInputEvent, {com::Variant(nBank), com::Variant(lActivatedInputs)});
}
void CSinkForServerEvents::CommsEventHandler(LONG lCommsEvent) { Fire(kEvCommsEvent, {com::Variant(lCommsEvent)}); }
void CSinkForServerEvents::SerialReceiveEventHandler() { Fire(kEvSerialReceiveEvent); }
// The pattern is a signed 16-bit number: one with only bit 15 set, 0x8000, is held as -32768. Code
// that tests bits has to allow for the sign when it widens the value.
void CSinkForServerEvents::AxisIdleEventHandler(SHORT nAxisBitPattern) {
    Fire(kEvAxisIdleEvent, {com::Variant(nAxisBitPattern)});
}
void CSinkForServerEvents::MoveBufferLowEventHandler(SHORT nAxisBitPattern) {
    Fire(kEvMoveBufferLowEvent, {com::Variant(nAxisBitPattern)});
}
void CSinkForServerEvents::DPREventHandler(SHORT nCode) { Fire(kEvDPREvent, {com::Variant(nCode)}); }
void CSinkForServerEvents::UnknownEventHandler(SHORT nCode) { Fire(kEvUnknownEvent, {com::Variant(nCode)}); }
void CSinkForServerEvents::ResetEventHandler(SHORT nCode) { Fire(kEvResetEvent, {com::Variant(nCode)}); }
void CSinkForServerEvents::KnifeEventHandler(SHORT nAxisBitPattern) {
    Fire(kEvKnifeEvent, {com::Variant(nAxisBitPattern)});
}
void CSinkForServerEvents::BusEventHandler(LONG nBusMap) { Fire(kEvBusEvent, {com::Variant(nBusMap)}); }
void CSinkForServerEvents::LatchEventHandler(SHORT nLatchChannel) {
    Fire(kEvLatchEvent, {com::Variant(nLatchChannel)});
}
void CSinkForServerEvents::BusMessageEventHandler(LONG nBusMap) { Fire(kEvBusMessageEvent, {com::Variant(nBusMap)}); }
void CSinkForServerEvents::TerminalReceiveEventHandler() { Fire(kEvTerminalReceiveEvent); }
// The control's event declares a long; the value is widened.
void CSinkForServerEvents::StopEventHandler(SHORT nAxis) { Fire(kEvStopEvent, {com::Variant(static_cast<LONG>(nAxis))}); }

// The progress of the server's long operations never fails towards the server.
bool CSinkForServerEvents::percentageCallBack(LONG lID, FLOAT fValue) {
    try {
        // The null test comes first, so a missing control gives false without a call.
        return m_pCtrl && m_pCtrl->OnPercentage(lID, fValue);
    } catch (...) {
        // An exception must not travel back through the dispatch call into the server, so it
        // becomes false, the same answer the server gets when no control is attached.
        return false;
    }
}

// Follows the same rules as percentageCallBack: false stands for a missing control, an exception,
// or the control's own refusal, and the server cannot tell these apart.
bool CSinkForServerEvents::updateFirmwareProgress(LONG lID, SHORT nCode, FLOAT fPercentage) {
    try {
        return m_pCtrl && m_pCtrl->OnFirmwareProgress(lID, nCode, fPercentage);
    } catch (...) {
        return false;
    }
}

}  // namespace vm::vorn
