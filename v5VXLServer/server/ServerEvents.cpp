// Controller events to the clients: installEventXXXHandler puts one of the server's callbacks into
// the current link for an event kind; the link's event thread calls it, and the callback fires the
// matching event(s) to the sinks connected to the server object the link is attached to. Each
// object fires only on its own connection point, so an event reaches only the client whose object
// owns the link.
#include "ServerObjectDetail.h"
#include "platform/com/Variant.h"
#include "v5VXLServer/links/EventKinds.h"
#include "v5VXLServer/links/V5Controller.h"

namespace vm::vxl {

namespace events_detail {

namespace id = host;  // the event dispatch identifiers

// The server object a link fires its events through; none until the server attached itself.
Cv5VornServer* ServerOf(CServerAbstract* link) {
    auto* controller = dynamic_cast<Cv5Controller*>(link);
    return controller ? controller->GetServer() : nullptr;
}

SHORT Low16(int32_t word) { return static_cast<SHORT>(static_cast<uint16_t>(word & 0xFFFF)); }

void FireNone(CServerAbstract* link, DISPID dispid) {
    if (Cv5VornServer* server = ServerOf(link)) server->Events().Fire(dispid);
}
void FireShort(CServerAbstract* link, DISPID dispid, int32_t word) {
    if (Cv5VornServer* server = ServerOf(link)) server->Events().Fire(dispid, {com::Variant(Low16(word))});
}
void FireLong(CServerAbstract* link, DISPID dispid, int32_t word) {
    if (Cv5VornServer* server = ServerOf(link)) server->Events().Fire(dispid, {com::Variant(LONG{word})});
}
void FireBankAndInputs(CServerAbstract* link, DISPID dispid, int32_t bank, int32_t inputs) {
    if (Cv5VornServer* server = ServerOf(link))
        server->Events().Fire(dispid, {com::Variant(Low16(bank)), com::Variant(LONG{inputs})});
}

void OnSerialReceive(CServerAbstract* link, int32_t, int32_t) { FireNone(link, id::SerialReceiveEventHandler); }
void OnError(CServerAbstract* link, int32_t, int32_t) { FireNone(link, id::ErrorEventHandler); }
// CAN1 on bus 0 is the first bus; any other bus map is reported as it is.
void OnCAN1(CServerAbstract* link, int32_t busMap, int32_t) {
    if (busMap == 0) {
        FireNone(link, id::CAN1EventHandler);
        FireLong(link, id::BusEventHandler, 1);
    } else {
        FireLong(link, id::BusEventHandler, busMap);
    }
}
void OnCAN2(CServerAbstract* link, int32_t, int32_t) {
    FireNone(link, id::CAN2EventHandler);
    FireLong(link, id::BusEventHandler, 2);
}
void OnStopSwitch(CServerAbstract* link, int32_t, int32_t) { FireNone(link, id::StopSwitchEventHandler); }
void OnFastIn(CServerAbstract* link, int32_t bank, int32_t inputs) {
    FireBankAndInputs(link, id::FastInEventHandler, bank, inputs);
}
void OnTimer(CServerAbstract* link, int32_t timer, int32_t) { FireShort(link, id::TimerEventHandler, timer); }
void OnInput(CServerAbstract* link, int32_t bank, int32_t inputs) {
    FireBankAndInputs(link, id::InputEventHandler, bank, inputs);
}
void OnComms(CServerAbstract* link, int32_t word, int32_t) { FireLong(link, id::CommsEventHandler, word); }
void OnDPR(CServerAbstract* link, int32_t code, int32_t) { FireShort(link, id::DPREventHandler, code); }
void OnKnife(CServerAbstract* link, int32_t pending, int32_t) { FireShort(link, id::KnifeEventHandler, pending); }
void OnMoveBufferLow(CServerAbstract* link, int32_t axes, int32_t) {
    FireShort(link, id::MoveBufferLowEventHandler, axes);
}
void OnAxisIdle(CServerAbstract* link, int32_t axes, int32_t) { FireShort(link, id::AxisIdleEventHandler, axes); }
void OnReset(CServerAbstract* link, int32_t code, int32_t) { FireShort(link, id::ResetEventHandler, code); }
void OnUnknown(CServerAbstract* link, int32_t code, int32_t) { FireShort(link, id::UnknownEventHandler, code); }
void OnLatch(CServerAbstract* link, int32_t channel, int32_t) { FireShort(link, id::LatchEventHandler, channel); }
void OnBusMessage(CServerAbstract* link, int32_t busMap, int32_t) {
    FireLong(link, id::BusMessageEventHandler, busMap);
}
void OnTerminalReceive(CServerAbstract* link, int32_t, int32_t) { FireNone(link, id::TerminalReceiveEventHandler); }
void OnStop(CServerAbstract* link, int32_t axis, int32_t) { FireShort(link, id::StopEventHandler, axis); }

using Install = int16_t (CServerAbstract::*)(EventCallback);

struct KindEntry {
    Install install;  // null: the kind has no installer (1127)
    EventCallback callback;
};

// By enumeration 0 to 20.
constexpr KindEntry kKinds[] = {
    {&CServerAbstract::installSerialReceiveEventHandler, OnSerialReceive},
    {&CServerAbstract::installErrorEventHandler, OnError},
    {&CServerAbstract::installCAN1EventHandler, OnCAN1},
    {&CServerAbstract::installCAN2EventHandler, OnCAN2},
    {&CServerAbstract::installStopSwitchEventHandler, OnStopSwitch},
    {&CServerAbstract::installFastInEventHandler, OnFastIn},
    {&CServerAbstract::installTimerEventHandler, OnTimer},
    {&CServerAbstract::installInputEventHandler, OnInput},
    {nullptr, nullptr},
    {&CServerAbstract::installCommsEventHandler, OnComms},
    {nullptr, nullptr},
    {&CServerAbstract::installDPREventHandler, OnDPR},
    {&CServerAbstract::installKnifeEventHandler, OnKnife},
    {&CServerAbstract::installMoveBufferLowEventHandler, OnMoveBufferLow},
    {&CServerAbstract::installAxisIdleEventHandler, OnAxisIdle},
    {&CServerAbstract::installResetEventHandler, OnReset},
    {&CServerAbstract::installUnknownEventHandler, OnUnknown},
    {&CServerAbstract::installLatchEventHandler, OnLatch},
    {&CServerAbstract::installBusMessageEventHandler, OnBusMessage},
    {&CServerAbstract::installTerminalReceiveEventHandler, OnTerminalReceive},
    {&CServerAbstract::installStopEventHandler, OnStop},
};
constexpr int kKindCount = static_cast<int>(sizeof kKinds / sizeof kKinds[0]);

}  // namespace events_detail

HRESULT Cv5VornServer::installEventXXXHandler(SHORT nEnumeration, VARIANT_BOOL bInstall) {
    using namespace events_detail;
    if (nEnumeration < 0 || nEnumeration >= kKindCount || !kKinds[nEnumeration].install)
        return HostError(host::kErrNoLink);
    const KindEntry& entry = kKinds[nEnumeration];
    return forward(false, [&](CServerAbstract& link) {
        return (link.*entry.install)(bInstall != 0 ? entry.callback : nullptr);
    });
}

}  // namespace vm::vxl
