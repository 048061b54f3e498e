// The server's events relayed as the control's own, the event-handler installations, the busy
// retry's MoveBufferFull and the server's progress for this control.
#include <gtest/gtest.h>

#include <bit>

#include "ControlFixture.h"
#include "VornControls/tools/ProgressThread.h"
#include "VornControls/tools/testing/RecordingToolsHost.h"
#include "platform/com/DispatchCall.h"

namespace vm::vorn::testing {
namespace {

using vm::com::Variant;
namespace ev = vm::host;

TEST(ControllerEvents, ServerEventsAreFiredOneToOneAsControlEvents) {
    struct Case {
        DISPID serverId;
        std::vector<Variant> args;
        DISPID controlId;
        std::vector<VARTYPE> types;  // of the control event's arguments
    };
    // The types are listed apart from the arguments because they can differ: the stop event
    // arrives from the server as a SHORT and leaves the control as VT_I4.
    const std::vector<Case> cases = {
        {ev::FastInEventHandler, {Variant(SHORT{2}), Variant(LONG{0x55})}, kEvFastInEvent, {VT_I2, VT_I4}},
        {ev::TimerEventHandler, {Variant(SHORT{4})}, kEvTimerEvent, {VT_I2}},
        {ev::ErrorEventHandler, {}, kEvErrorEvent, {}},
        {ev::StopSwitchEventHandler, {}, kEvStopSwitchEvent, {}},
        {ev::InputEventHandler, {Variant(SHORT{1}), Variant(LONG{9})}, kEvInputEvent, {VT_I2, VT_I4}},
        {ev::CommsEventHandler, {Variant(LONG{12})}, kEvCommsEvent, {VT_I4}},
        {ev::SerialReceiveEventHandler, {}, kEvSerialReceiveEvent, {}},
        {ev::AxisIdleEventHandler, {Variant(SHORT{3})}, kEvAxisIdleEvent, {VT_I2}},
        {ev::MoveBufferLowEventHandler, {Variant(SHORT{5})}, kEvMoveBufferLowEvent, {VT_I2}},
        {ev::DPREventHandler, {Variant(SHORT{6})}, kEvDPREvent, {VT_I2}},
        {ev::UnknownEventHandler, {Variant(SHORT{7})}, kEvUnknownEvent, {VT_I2}},
        {ev::ResetEventHandler, {Variant(SHORT{8})}, kEvResetEvent, {VT_I2}},
        {ev::KnifeEventHandler, {Variant(SHORT{9})}, kEvKnifeEvent, {VT_I2}},
        {ev::BusEventHandler, {Variant(LONG{0x10})}, kEvBusEvent, {VT_I4}},
        {ev::LatchEventHandler, {Variant(SHORT{11})}, kEvLatchEvent, {VT_I2}},
        {ev::BusMessageEventHandler, {Variant(LONG{0x20})}, kEvBusMessageEvent, {VT_I4}},
        {ev::TerminalReceiveEventHandler, {}, kEvTerminalReceiveEvent, {}},
        {ev::StopEventHandler, {Variant(SHORT{3})}, kEvStopEvent, {VT_I4}},
    };
    ControlFixture f;
    f.LinkToServer();
    for (const Case& c : cases) {
        // Cleared for each case, so the count of one below proves that an event is passed on once
        // and not doubled.
        f.sink->events.clear();
        f.server->Fire(c.serverId, vm::com::CallArgs(c.args.data(), c.args.size()));
        ASSERT_EQ(1u, f.sink->events.size()) << c.serverId;
        const auto& e = f.sink->events[0];
        EXPECT_EQ(c.controlId, e.id) << c.serverId;
        ASSERT_EQ(c.types.size(), e.args.size()) << c.serverId;
        for (std::size_t i = 0; i < c.types.size(); ++i) {
            Variant expected;
            // Brings the server's argument to the type expected of the control's event, so that
            // both can be compared through the same field.
            ASSERT_EQ(S_OK, VariantChangeType(&expected, &c.args[i], 0, c.types[i]));
            EXPECT_EQ(c.types[i], e.args[i].vt) << c.serverId;
            // A VT_I2 fills only the low 16 bits of lVal and the rest is undefined, so those are
            // masked off. For VT_I4 the mask -1 keeps every bit.
            EXPECT_EQ(expected.lVal & (c.types[i] == VT_I2 ? 0xFFFF : -1),
                      e.args[i].lVal & (c.types[i] == VT_I2 ? 0xFFFF : -1))
                << c.serverId;
        }
    }
    // The CAN events are not forwarded.
    f.sink->events.clear();
    f.server->Fire(ev::CAN1EventHandler);
    f.server->Fire(ev::CAN2EventHandler);
    EXPECT_TRUE(f.sink->events.empty());
}

TEST(ControllerEvents, NoEventsReachTheContainerAfterADisconnect) {
    ControlFixture f;
    f.LinkToServer();
    // The fixture still holds the server, so the event below really is fired; it must find no way
    // through the control any more.
    f.control->DisconnectServer();
    f.server->Fire(ev::ErrorEventHandler);
    EXPECT_TRUE(f.sink->events.empty());
}

TEST(ControllerEvents, InstallationMembersPassTheirKindAndFlagToTheServer) {
    // Kinds 2 and 3 are missing because the bus event member installs both in one call, which the
    // next test covers.
    const std::pair<const char*, SHORT> members[] = {
        {"InstallSerialReceiveEventHandler", 0}, {"InstallErrorEventHandler", 1},
        {"InstallStopSwitchEventHandler", 4},    {"InstallFastInEventHandler", 5},
        {"InstallTimerEventHandler", 6},         {"InstallInputEventHandler", 7},
        {"InstallCommsEventHandler", 9},         {"InstallDPREventHandler", 11},
        {"InstallKnifeEventHandler", 12},        {"InstallMoveBufferLowEventHandler", 13},
        {"InstallAxisIdleEventHandler", 14},     {"InstallResetEventHandler", 15},
        {"InstallUnknownEventHandler", 16},      {"InstallLatchEventHandler", 17},
        {"InstallBusMessageEventHandler", 18},   {"InstallTerminalReceiveEventHandler", 19},
        {"InstallStopEventHandler", 20},
    };
    ControlFixture f;
    f.LinkToServer();
    for (const auto& [name, kind] : members) {
        f.server->installs.clear();
        ASSERT_EQ(S_OK, vm::com::CallMethod(f.Dispatch(), IdOf(f.Dispatch(), name), {Variant(true)})) << name;
        ASSERT_EQ(S_OK, vm::com::CallMethod(f.Dispatch(), IdOf(f.Dispatch(), name), {Variant(false)})) << name;
        ASSERT_EQ(2u, f.server->installs.size()) << name;
        EXPECT_EQ(kind, f.server->installs[0].first) << name;
        // Only zero or not zero is checked, so the test does not depend on which number stands for
        // true.
        EXPECT_NE(0, f.server->installs[0].second) << name;
        EXPECT_EQ(0, f.server->installs[1].second) << name;
    }
    // Only kind 7 is made to fail, so member 225 returns 1062 only if it installs that kind.
    f.server->installResults[7] = FakeVornServer::HostError(1062);
    EXPECT_EQ(Raised(1062), vm::com::CallMethod(f.Dispatch(), 225, {Variant(true)}));
}

TEST(ControllerEvents, BusEventInstallationToleratesALinkWithoutTheSecondKind) {
    struct Case {
        HRESULT kind2;
        HRESULT kind3;
        HRESULT expected;
        std::size_t calls;
    };
    // Codes 66 and 17 are forgiven for kind 3 alone. Other host codes are raised, and E_FAIL,
    // which is no host code, comes through unchanged. If kind 2 fails, even with 66, the member
    // stops there and kind 3 is never tried, hence one call.
    const Case cases[] = {
        {S_OK, S_OK, S_OK, 2},
        {S_OK, FakeVornServer::HostError(66), S_OK, 2},
        {S_OK, FakeVornServer::HostError(17), S_OK, 2},
        {S_OK, FakeVornServer::HostError(1003), Raised(1003), 2},
        {S_OK, E_FAIL, E_FAIL, 2},
        {FakeVornServer::HostError(66), S_OK, Raised(66), 1},
    };
    for (const Case& c : cases) {
        // A new fixture for each case starts with no recorded installs and no results left from
        // the case before.
        ControlFixture f;
        f.LinkToServer();
        f.server->installResults[2] = c.kind2;
        f.server->installResults[3] = c.kind3;
        EXPECT_EQ(c.expected, vm::com::CallMethod(f.Dispatch(), 219, {Variant(true)})) << std::hex << c.kind3;
        ASSERT_EQ(c.calls, f.server->installs.size());
        EXPECT_EQ(2, f.server->installs[0].first);
        if (c.calls == 2) {
            EXPECT_EQ(3, f.server->installs[1].first);
        }
    }
    // With an error offset the tolerated codes are still recognised.
    ControlFixture f;
    f.LinkToServer();
    // If the offset were added before the comparison, 66 would be seen as 166 and no longer be
    // forgiven.
    vm::vorn::SetVXLErrorOffsetGlobal(100);
    f.server->installResults[3] = FakeVornServer::HostError(66);
    EXPECT_EQ(S_OK, vm::com::CallMethod(f.Dispatch(), 219, {Variant(true)}));
    // The offset is global to the process, and Raised in the other tests counts on it being 0.
    vm::vorn::SetVXLErrorOffsetGlobal(0);
}

TEST(ControllerEvents, USBDeviceChangedHandlerNeedsAServerThatKnowsIt) {
    ControlFixture f;
    f.LinkToServer();
    LONG notification = 0;
    VARIANT out;
    VariantInit(&out);
    // Passed by reference, so that the control can write the notification handle back into the
    // local variable.
    out.vt = VT_BYREF | VT_I4;
    out.plVal = &notification;
    ASSERT_EQ(S_OK, vm::com::CallMethod(f.Dispatch(), 236, {Variant(LONG{5}), Variant(out)}));
    EXPECT_EQ(77, notification);
    EXPECT_EQ(std::vector<LONG>{5}, f.server->usbHandlerWindows);
    // With the name gone from the server, the same call that has just succeeded is raised as 1062.
    f.server->m_names.erase("installUSBDeviceChangedHandler");
    EXPECT_EQ(Raised(1062), vm::com::CallMethod(f.Dispatch(), 236, {Variant(LONG{5}), Variant(out)}));
}

TEST(ControllerEvents, ContainerRefusingARetryEndsAMoveWithCancelled) {
    ControlFixture f;
    f.LinkToServer();
    // The container's answer to MoveBufferFull decides whether the move is sent again. On a
    // refusal the caller gets 1053, not the controller's 59, and the single transaction shows that
    // nothing was sent a second time.
    f.sink->retry = VARIANT_FALSE;
    f.server->QueueAnswer(FakeVornServer::HostError(59));  // move buffer full
    const DISPID moveA = IdOf(f.Dispatch(), "MoveA");
    EXPECT_EQ(Raised(1053), vm::com::PutProperty(f.Dispatch(), moveA, Variant(FLOAT{10}), {Variant(SHORT{0})}));
    ASSERT_EQ(1u, f.sink->events.size());
    EXPECT_EQ(kEvMoveBufferFull, f.sink->events[0].id);
    EXPECT_EQ(1u, f.server->transactions.size());

    // A container that lets it retry: the move goes through on the next answer.
    f.sink->events.clear();
    f.sink->retry = VARIANT_TRUE;
    f.server->QueueAnswer(FakeVornServer::HostError(59));
    f.server->QueueAnswer(S_OK);
    EXPECT_EQ(S_OK, vm::com::PutProperty(f.Dispatch(), moveA, Variant(FLOAT{10}), {Variant(SHORT{0})}));
    EXPECT_EQ(1u, f.sink->events.size());
    // The list is not cleared in between: one transaction from the refused move, then the full
    // answer and the successful retry make three.
    EXPECT_EQ(3u, f.server->transactions.size());
}

// Without a control there is no container to ask, so the callback must answer 1, retry, and not
// touch the null pointer.
TEST(ControllerEvents, RetryCallbackWithoutAControlRetries) { EXPECT_EQ(1, CVornControllerCtrl::OnMoveBufferFull(nullptr)); }

TEST(ControllerEvents, ProgressReachesTheProgressWindowOnlyForThisControlsCookie) {
    // The host outlives the control, which stops its progress thread when it goes.
    RecordingToolsHost host;
    ScopedToolsWindowHost installed(host);
    ControlFixture f;
    f.LinkToServer();
    // No progress thread: nothing happens.
    f.server->Fire(ev::percentageCallBack, {Variant(LONG{41}), Variant(FLOAT{10})});

    auto thread = std::make_unique<CProgressThread>();
    // Ownership moves to the control further down; this pointer keeps the thread reachable for
    // Start.
    CProgressThread* progress = thread.get();
    ASSERT_TRUE(progress->Start("Updating Firmware"));
    // The dialog is there before its window shows.
    ASSERT_TRUE(host.WaitFor([](const RecordingToolsHost& h) { return h.Window(0).shows == 1; }));
    f.control->SetProgressThread(std::move(thread));

    // 41 is the cookie this control goes by. Events with 99 must leave no text in the window, or
    // the list compared below would be longer.
    f.server->Fire(ev::percentageCallBack, {Variant(LONG{99}), Variant(FLOAT{10})});  // another client's
    f.server->Fire(ev::updateFirmwareProgress, {Variant(LONG{99}), Variant(SHORT{2}), Variant(FLOAT{10})});
    // The fraction is cut off and not rounded up in a way that shows: 25.5 is displayed as 25%.
    f.server->Fire(ev::percentageCallBack, {Variant(LONG{41}), Variant(FLOAT{25.5f})});
    f.server->Fire(ev::updateFirmwareProgress, {Variant(LONG{41}), Variant(SHORT{3}), Variant(FLOAT{0})});
    // Texts arrive from another thread, so the test waits for all three: the title, the percentage
    // and the text for step 3.
    ASSERT_TRUE(host.WaitFor([](const RecordingToolsHost& h) { return h.Window(0).texts.size() == 3; }));
    EXPECT_EQ((std::vector<std::string>{"Updating Firmware", "Progress : 25%", "Reading file information"}),
              host.Window(0).texts);
    EXPECT_EQ(0, f.server->cancels);

    host.ClickCancel(0);
    // Waits until the click has been handled on the progress thread. Fired earlier, the next event
    // could arrive before the cancel is known, and no cancel would reach the server.
    ASSERT_TRUE(host.WaitFor([](const RecordingToolsHost& h) { return !h.Window(0).cancelEnabled.empty(); }));
    // The click alone does not call the server; the cancel is passed on when the next progress
    // event for this control comes in.
    f.server->Fire(ev::updateFirmwareProgress, {Variant(LONG{41}), Variant(SHORT{-2}), Variant(FLOAT{50})});
    EXPECT_EQ(1, f.server->cancels);
    EXPECT_TRUE(f.sink->events.empty());  // progress is no control event
}

}  // namespace
}  // namespace vm::vorn::testing
