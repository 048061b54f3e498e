// Controller events through the server object: installEventXXXHandler puts the server's callback
// into the link, the link's event thread fires the matching events to the connected sinks.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/ConnectionPoint.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Variant.h"
#include "v5VXLServer/server/VornServerObject.h"
#include "v5VXLServer/testing/ScriptedLink.h"

namespace vm::vxl::servertest {
namespace {

using com::ComPtr;
using com::HostErrorToHResult;

// Equality is member by member, so a comparison of two event lists checks the order, the dispids,
// the argument types and the values together: a VT_I2 of 3 and a VT_I4 of 3 differ.
struct Fired {
    DISPID id;
    std::vector<std::pair<VARTYPE, LONG>> args;  // first argument first
    bool operator==(const Fired&) const = default;
};

// Records every event with its arguments; raw Invoke so that every dispid of the interface lands.
class RecordingSink final : public com::ComObject<RecordingSink, IDispatch> {
public:
    HRESULT GetTypeInfoCount(UINT* n) override { return *n = 0, S_OK; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
        Fired f{id, {}};
        // The decrement sits in the condition, so the unsigned index never has to go below zero.
        // With two arguments it visits 1 and then 0, which turns the reversed array back into call
        // order; null params give no pass at all.
        for (UINT i = params ? params->cArgs : 0; i-- > 0;) {
            const VARIANT& v = params->rgvarg[i];  // stored last argument first
            // Any type other than these two is recorded with the value 0, so for it only the type
            // in the pair says anything.
            const LONG value = v.vt == VT_I2 ? v.iVal : v.vt == VT_I4 ? v.lVal : 0;
            f.args.push_back({v.vt, value});
        }
        // Invoke runs on a link's event thread while the test thread reads the list, so both sides
        // take this mutex.
        std::lock_guard<std::mutex> hold(m_lock);
        m_fired.push_back(std::move(f));
        m_changed.notify_all();
        return S_OK;
    }
    // Waits (bounded by a generous guard so a broken test fails instead of hanging) for count events.
    std::vector<Fired> WaitFor(size_t count) {
        // The count is the total since the sink was made, not the number of new events: after
        // WaitFor(2), one more event is awaited with WaitFor(3). On timeout the copy returned is
        // simply shorter, and the caller's comparison then fails.
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait_for(hold, std::chrono::seconds(10), [&] { return m_fired.size() >= count; });
        return m_fired;
    }
    std::vector<Fired> Events() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_fired;
    }

protected:
    // Advise is given the sink as a plain object, so the sink must answer for the event interface.
    // The pointer handed out carries its own reference, which the caller releases.
    HRESULT QueryInterfaceExtra(REFIID riid, void** ppv) override {
        if (!IsEqualIID(riid, DIID_Iv5VornServerEvents)) return E_NOINTERFACE;
        *ppv = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Fired> m_fired;
};

class ScriptedFactory : public CLinkFactory {
public:
    // Not owned here: the link belongs to whoever takes the Result, so the pointer is good only
    // while the server keeps that link.
    testing::CScriptedLink* link = nullptr;
    Result Simvanta(int16_t node) override {
        auto made = std::make_unique<testing::CScriptedLink>(node);
        link = made.get();
        return {std::move(made), 0};
    }
};

struct Client {
    // Declared before the server, which is built from it, and therefore destroyed after it.
    ScriptedFactory factory;
    ComPtr<Cv5VornServer> server = com::MakeObject<Cv5VornServer>(factory);
    ComPtr<RecordingSink> sink = com::MakeObject<RecordingSink>();
    DWORD cookie = 0;

    Client() {
        // This call makes the server ask the factory for a link, which fills factory.link; the
        // tests use that pointer without a null check.
        EXPECT_EQ(server->setSimvantaLink(0, 0), S_OK);
        EXPECT_EQ(server->Events().Advise(sink.Get(), &cookie), S_OK);
    }
    ~Client() { server->setNullLink(); }  // stops the event threads before the sink goes
};

constexpr VARTYPE I2 = VT_I2;
constexpr VARTYPE I4 = VT_I4;

TEST(ServerEventsTest, CanOneOnBusZeroIsAlsoBusOneOtherBusMapsOnlyTheBusEvent) {
    Client c;
    ASSERT_EQ(c.server->installEventXXXHandler(2, VARIANT_TRUE), S_OK);
    // One raise with value 0 gives two events, CAN1 without arguments and then the bus event with
    // 1. The raise with 5 below adds only a bus event with 5, hence the totals 2 and 3.
    ASSERT_TRUE(c.factory.link->RaiseEvent(263, 0));
    auto fired = c.sink->WaitFor(2);
    ASSERT_TRUE(c.factory.link->RaiseEvent(263, 5));
    fired = c.sink->WaitFor(3);
    const std::vector<Fired> expected = {{host::CAN1EventHandler, {}},
                                         {host::BusEventHandler, {{I4, 1}}},
                                         {host::BusEventHandler, {{I4, 5}}}};
    EXPECT_EQ(fired, expected);
}

TEST(ServerEventsTest, ArgumentsTravelWithTheirTypesAndSixteenBitOnesTakeTheLowHalf) {
    Client c;
    ASSERT_EQ(c.server->installEventXXXHandler(7, VARIANT_TRUE), S_OK);   // input
    ASSERT_EQ(c.server->installEventXXXHandler(20, VARIANT_TRUE), S_OK);  // stop
    // The first argument is declared 16 bits wide, so 0x10003 arrives as 3; the second is 32 bits
    // wide and keeps 0x40.
    ASSERT_TRUE(c.factory.link->RaiseEvent(265, 0x10003, 0x40));
    c.sink->WaitFor(1);
    ASSERT_TRUE(c.factory.link->RaiseEvent(281, 2));
    const auto fired = c.sink->WaitFor(2);
    const std::vector<Fired> expected = {{host::InputEventHandler, {{I2, 3}, {I4, 0x40}}},
                                         {host::StopEventHandler, {{I2, 2}}}};
    EXPECT_EQ(fired, expected);

    // Removed: the link drops the kind's events.
    ASSERT_EQ(c.server->installEventXXXHandler(20, VARIANT_FALSE), S_OK);
    // The refusal is the return value itself, so no wait on the sink is needed.
    EXPECT_FALSE(c.factory.link->RaiseEvent(281, 2));
}

TEST(ServerEventsTest, KindsWithoutAnInstallerAnswerMustUseASetterEvenWithALink) {
    Client c;
    // Client has already set a link, so the 1127 here comes from the kind alone.
    for (SHORT kind : {8, 10, 21, -1, 200}) {
        EXPECT_EQ(c.server->installEventXXXHandler(kind, VARIANT_TRUE), HostErrorToHResult(1127)) << kind;
        EXPECT_EQ(com::TakeErrorDescription(static_cast<Iv5VornServer*>(c.server.Get()), IID_Iv5VornServer),
                  "Must use a setXXXLink function");
    }
    // It shares the client's factory, but no setter was called on it, so it has no link of its
    // own.
    ComPtr<Cv5VornServer> bare = com::MakeObject<Cv5VornServer>(c.factory);
    EXPECT_EQ(bare->installEventXXXHandler(1, VARIANT_TRUE), HostErrorToHResult(1127));
}

TEST(ServerEventsTest, EventsReachOnlyTheClientWhoseObjectOwnsTheLink) {
    Client a;
    Client b;
    ASSERT_EQ(a.server->installEventXXXHandler(14, VARIANT_TRUE), S_OK);
    ASSERT_EQ(b.server->installEventXXXHandler(14, VARIANT_TRUE), S_OK);
    // The same kind is installed on both servers, so only the values 7 and 9 tell whose event
    // reached which sink.
    ASSERT_TRUE(a.factory.link->RaiseEvent(273, 7));
    ASSERT_TRUE(b.factory.link->RaiseEvent(273, 9));
    EXPECT_EQ(a.sink->WaitFor(1), (std::vector<Fired>{{host::AxisIdleEventHandler, {{I2, 7}}}}));
    EXPECT_EQ(b.sink->WaitFor(1), (std::vector<Fired>{{host::AxisIdleEventHandler, {{I2, 9}}}}));
    // Nothing more arrives at either: each saw exactly its own link's event.
    ASSERT_TRUE(a.factory.link->RaiseEvent(273, 1));
    a.sink->WaitFor(2);
    // Read without waiting, since WaitFor(2) would sit out its full ten seconds for an event that
    // must not come. The wait on the first sink shows that the extra event has been delivered by
    // now.
    EXPECT_EQ(b.sink->Events().size(), 1u);
}

}  // namespace
}  // namespace vm::vxl::servertest
