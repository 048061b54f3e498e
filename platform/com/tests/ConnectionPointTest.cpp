/*
 * Checks how an event source delivers dispatch events to the sinks advised on its connection
 * point. Advise asks the sink for the event interface, stores the reference and returns a cookie;
 * Fire then invokes each stored sink by dispatch id, and Unadvise gives the cookie's slot back.
 * Sources and sinks share a counter of live objects, which two tests compare with zero once their
 * inner scope has released everything.
 */
#include "platform/com/Com.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/DispatchTable.h"

#include <gtest/gtest.h>

#include <vector>

using vm::com::ComPtr;
using vm::com::DispKind;
using vm::com::Variant;

namespace {

constexpr IID kEventsIid = vm::com::MakeGuid("A9C9DD98-BB23-4095-8EE7-7C1DB1DB17D0");
// Counts Source and Sink objects but not Mute. It is a plain global shared by the tests, so an
// object leaked in one of them would also upset a later check for zero.
int g_objectsAlive = 0;

// An event source with one outgoing dispatch interface.
class Source final : public vm::com::ComObject<Source, IDispatch, vm::com::ConnectionPointContainerImpl> {
 public:
  // A limit of 0 does not mean that no sink is accepted: the tests that use the default advise
  // two. A limit of 1 refuses the second.
  explicit Source(std::size_t limit = 0) : events(GetUnknown(), this, kEventsIid, limit) {
    SetConnectionPoints({&events});
    ++g_objectsAlive;
  }
  ~Source() override { --g_objectsAlive; }
  HRESULT GetTypeInfoCount(UINT* n) override { return *n = 0, S_OK; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
  vm::com::ConnectionPoint events;
};

// A sink answering the event interface with its dispatch table.
class Sink final : public vm::com::ComObject<Sink, vm::com::DispatchImpl<Sink>> {
 public:
  Sink() { ++g_objectsAlive; }
  ~Sink() override { --g_objectsAlive; }
  static const vm::com::DispatchTable& GetDispatchTable() {
    static const vm::com::DispatchTable table({
        {"InputEventHandler", 7, DispKind::Method, {VT_I2, VT_I4}, VT_EMPTY, vm::com::Bind<&Sink::OnInput>()},
        {"MoveBufferFull", 15, DispKind::Method, {VT_BOOL | VT_BYREF}, VT_EMPTY, vm::com::Bind<&Sink::OnFull>()},
    });
    return table;
  }
  void OnInput(SHORT bank, LONG inputs) {
    received.push_back({bank, inputs});
    // Runs inside the delivery of the event, which lets a test change the connections while the
    // source is still firing. The event is recorded first.
    if (onInput) onInput();
  }
  void OnFull(BOOL* retry) { *retry = FALSE; }

  std::vector<std::pair<SHORT, LONG>> received;
  std::function<void()> onInput;

 protected:
  // The event interface is a pure dispatch interface, so its id is answered with the sink's own
  // IDispatch. Without this, Advise would turn the sink away as it does Mute. The AddRef pays for
  // the reference handed to the caller.
  HRESULT QueryInterfaceExtra(REFIID riid, void** ppv) override {
    if (!IsEqualIID(riid, kEventsIid)) return E_NOINTERFACE;
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
};

// An object that does not answer the event interface, used to see a connection refused.
class Mute final : public vm::com::ComObject<Mute, IConnectionPointContainer> {
 public:
  HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  HRESULT FindConnectionPoint(REFIID, IConnectionPoint**) override { return E_NOTIMPL; }
};

void FireInput(Source& source, SHORT bank, LONG inputs) {
  // Arguments go in the order the handler declares them, bank before inputs.
  Variant args[2] = {Variant(bank), Variant(inputs)};
  source.events.Fire(7, args);
}

TEST(ConnectionPointTest, EveryAdvisedSinkReceivesEachEventUntilUnadvised) {
  {
    auto source = vm::com::MakeObject<Source>();
    auto a = vm::com::MakeObject<Sink>();
    auto b = vm::com::MakeObject<Sink>();
    DWORD cookieA = 0, cookieB = 0;
    ASSERT_EQ(vm::com::Advise(source->GetUnknown(), kEventsIid, a->GetUnknown(), &cookieA), S_OK);
    ASSERT_EQ(vm::com::Advise(source->GetUnknown(), kEventsIid, b->GetUnknown(), &cookieB), S_OK);
    EXPECT_NE(cookieA, cookieB);
    // Zero is never expected as a cookie, so a variable still holding 0 can stand for not
    // connected.
    EXPECT_NE(cookieA, 0u);

    FireInput(*source, 2, 0x40);
    ASSERT_EQ(a->received.size(), 1u);
    ASSERT_EQ(b->received.size(), 1u);
    EXPECT_EQ(a->received[0], std::make_pair(SHORT(2), LONG(0x40)));

    ASSERT_EQ(vm::com::Unadvise(source->GetUnknown(), kEventsIid, cookieA), S_OK);
    EXPECT_EQ(vm::com::Unadvise(source->GetUnknown(), kEventsIid, cookieA), CONNECT_E_NOCONNECTION);
    // An unknown cookie fails in the same way as one already given back.
    EXPECT_EQ(vm::com::Unadvise(source->GetUnknown(), kEventsIid, 77), CONNECT_E_NOCONNECTION);
    FireInput(*source, 3, 1);
    EXPECT_EQ(a->received.size(), 1u);
    EXPECT_EQ(b->received.size(), 2u);

    DWORD again = 0;
    ASSERT_EQ(vm::com::Advise(source->GetUnknown(), kEventsIid, a->GetUnknown(), &again), S_OK);
    // With two sinks connected and the first removed, the next Advise takes the first slot, so the
    // old cookie value becomes valid again. A client must forget a cookie once it has unadvised.
    EXPECT_EQ(again, cookieA) << "a freed slot is reused";
    EXPECT_EQ(source->events.ConnectionCount(), 2u);

    ComPtr<IEnumConnections> connections;
    ASSERT_EQ(source->events.EnumConnections(connections.ReleaseAndGetAddressOf()), S_OK);
    CONNECTDATA data[3];
    ULONG fetched = 0;
    // Asking for 3 with 2 connected fills two entries and returns S_FALSE, so fetched, not the
    // array size, bounds the loop below.
    EXPECT_EQ(connections->Next(3, data, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    // Each entry carries its own reference to the sink; keeping it would leave the live count
    // above zero.
    for (ULONG i = 0; i < fetched; ++i) data[i].pUnk->Release();

    // By-reference arguments let a sink answer.
    VARIANT_BOOL retry = VARIANT_TRUE;
    Variant full = Variant::ByRef(VT_BOOL, &retry);
    source->events.Fire(15, {&full, 1});
    EXPECT_EQ(retry, VARIANT_FALSE);
  }
  EXPECT_EQ(g_objectsAlive, 0) << "the source released every sink it held";
}

TEST(ConnectionPointTest, RefusesSinksWithoutTheInterfaceAndBeyondTheLimit) {
  {
    auto source = vm::com::MakeObject<Source>(1);
    auto mute = vm::com::MakeObject<Mute>();
    auto sink = vm::com::MakeObject<Sink>();
    auto second = vm::com::MakeObject<Sink>();
    DWORD cookie = 0;
    EXPECT_EQ(vm::com::Advise(source->GetUnknown(), kEventsIid, mute->GetUnknown(), &cookie), CONNECT_E_CANNOTCONNECT);
    // The sink does support IDispatch, but the source has no connection point under that id, so
    // the failure comes from the lookup and not from the sink.
    EXPECT_EQ(vm::com::Advise(source->GetUnknown(), IID_IDispatch, sink->GetUnknown(), &cookie), CONNECT_E_NOCONNECTION);
    // Succeeds with a limit of 1, which shows that the refused attempts above used up no slot.
    ASSERT_EQ(vm::com::Advise(source->GetUnknown(), kEventsIid, sink->GetUnknown(), &cookie), S_OK);
    DWORD other = 0;
    EXPECT_EQ(vm::com::Advise(source->GetUnknown(), kEventsIid, second->GetUnknown(), &other), CONNECT_E_ADVISELIMIT);

    ComPtr<IConnectionPoint> point;
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(source->FindConnectionPoint(kEventsIid, point.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(point->GetConnectionPointContainer(container.ReleaseAndGetAddressOf()), S_OK);
    IID iid{};
    point->GetConnectionInterface(&iid);
    EXPECT_EQ(iid, kEventsIid);
    // COM identity is decided by comparing the IUnknown pointers, since other interface pointers
    // of one object may differ.
    ComPtr<IUnknown> id1, id2;
    container.As(&id1);
    point.As(&id2);
    EXPECT_NE(id1.Get(), id2.Get()) << "the point is its own object, kept alive by the source";
  }
  EXPECT_EQ(g_objectsAlive, 0);
}

TEST(ConnectionPointTest, ASinkMayUnadviseWhileAnEventIsDelivered) {
  auto source = vm::com::MakeObject<Source>();
  auto a = vm::com::MakeObject<Sink>();
  auto b = vm::com::MakeObject<Sink>();
  DWORD cookieA = 0, cookieB = 0;
  source->events.Advise(a->GetUnknown(), &cookieA);
  source->events.Advise(b->GetUnknown(), &cookieB);
  // Sink a was advised first and gets the event first, so it removes b before b's turn. The source
  // must cope with its connections changing in the middle of Fire.
  a->onInput = [&] { source->events.Unadvise(cookieB); };
  FireInput(*source, 1, 1);
  EXPECT_EQ(a->received.size(), 1u);
  EXPECT_EQ(b->received.size(), 0u) << "a sink removed during the firing is skipped";
  a->onInput = nullptr;
  // Only a is still connected, as b was removed during the event.
  source->events.Unadvise(cookieA);
}

}  // namespace
