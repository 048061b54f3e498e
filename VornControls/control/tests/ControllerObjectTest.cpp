// The control object: its fresh state, identity, server connection and links, and the members
// that belong to the object itself.
#include <gtest/gtest.h>

#include <set>

#include "ControlFixture.h"
#include "VornControls/protocol/HostErrorMapping.h"
#include "VornControls/protocol/testing/RecordingRouter.h"
#include "platform/com/ClassTable.h"
#include "platform/com/DispatchCall.h"

namespace vm::vorn::testing {
namespace {

using vm::com::CallArgs;
using vm::com::Variant;

HRESULT GetI2Indexed(IDispatch* d, const char* name, SHORT index, VARIANT* out) {
    return vm::com::GetProperty(d, IdOf(d, name), out, {Variant(index)});
}

// Without a link the members have neither a sequencer nor a server to ask, so the calls here end
// in 1127. None of them may connect on its own: the creation count stays 0.
TEST(ControllerObject, FreshControlRaisesNoLinkFromSequencerServerAndInstallationMembers) {
    ControlFixture f;
    IDispatch* d = f.Dispatch();
    Variant v;
    EXPECT_EQ(Raised(1127), GetI2Indexed(d, "Pos", 0, &v));
    EXPECT_EQ(Raised(1127), vm::com::GetProperty(d, IdOf(d, "ControllerPresent"), &v));
    EXPECT_EQ(Raised(1127), vm::com::GetProperty(d, IdOf(d, "ServerVersion"), &v));
    int installers = 0;
    // The range holds 23 ids. Four belong to members whose names don't start with Install and are
    // passed over, which leaves the 19 expected below; the count catches an installer that the
    // name filter would otherwise skip unnoticed.
    for (DISPID id = 214; id <= 236; ++id) {
        const auto* m = CVornControllerCtrl::GetDispatchTable().Find(id);
        ASSERT_NE(nullptr, m);
        if (m->name.rfind("Install", 0) != 0) continue;
        ++installers;
        LONG notification = 0;
        VARIANT out;
        VariantInit(&out);
        out.vt = VT_BYREF | VT_I4;
        out.plVal = &notification;
        // A single parameter is an on/off flag. The other installers are called with a LONG 0 and
        // a reference through which a notification value can come back.
        const HRESULT hr = m->params.size() == 1 ? vm::com::CallMethod(d, id, {Variant(true)})
                                                 : vm::com::CallMethod(d, id, CallArgs({Variant(LONG{0}), Variant(out)}));
        EXPECT_EQ(Raised(1127), hr) << m->name;
    }
    EXPECT_EQ(19, installers);
    EXPECT_EQ(0, f.creations);
}

// One server code becomes an answer instead of an error: 1014 gives a successful FALSE. Another
// server code, such as 1062, is raised, and a plain E_FAIL comes back as it is.
TEST(ControllerObject, ControllerPresentAnswersByTheServersCode) {
    struct Case {
        HRESULT serverResult;
        HRESULT callResult;
        bool present;
    };
    const Case cases[] = {
        {S_OK, S_OK, true},
        {FakeVornServer::HostError(1014), S_OK, false},  // no controller at the link
        {FakeVornServer::HostError(1062), Raised(1062), false},
        {E_FAIL, E_FAIL, false},  // no server error: raised by its own result
    };
    for (const Case& c : cases) {
        ControlFixture f;
        f.LinkToServer();
        f.server->presentResult = c.serverResult;
        Variant v;
        ASSERT_EQ(c.callResult, vm::com::GetProperty(f.Dispatch(), 32, &v)) << std::hex << c.serverResult;
        if (c.callResult == S_OK) {
            ASSERT_EQ(VT_BOOL, v.vt);
            EXPECT_EQ(c.present ? VARIANT_TRUE : VARIANT_FALSE, v.boolVal);
        }
    }
}

// The identifier has the text form of a GUID without braces: groups of 8, 4, 4, 4 and 12 hex
// digits, 32 in all, plus 4 hyphens make 36. The hyphens therefore fall at offsets 8, 13, 18 and
// 23.
TEST(ControllerObject, EachControlHasItsOwnThirtySixCharacterIdentifier) {
    ControlFixture a, b;
    Variant ida, idb;
    ASSERT_EQ(S_OK, vm::com::GetProperty(a.Dispatch(), 31, &ida));
    ASSERT_EQ(S_OK, vm::com::GetProperty(b.Dispatch(), 31, &idb));
    const std::string sa(vm::com::BstrView(ida.bstrVal)), sb(vm::com::BstrView(idb.bstrVal));
    EXPECT_EQ(36u, sa.size());
    EXPECT_EQ(36u, sb.size());
    EXPECT_NE(sa, sb);
    for (std::size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ('-', sa[i]);
    EXPECT_EQ(std::string::npos, sa.find_first_not_of("0123456789abcdefABCDEF-"));
}

// Connecting does more than store a pointer: the control advises its sink on the server's events
// and reads the callback cookie, which is -1 until then. Disconnecting must end the advise and
// have the server drop its link.
TEST(ControllerObject, ConnectingAdvisesTheSinkAndReadsTheCallbackCookie) {
    ControlFixture f;
    EXPECT_EQ(-1, f.control->GetCallbackCookieValue());
    f.LinkToServer();
    EXPECT_TRUE(f.control->IsServerConnected());
    EXPECT_EQ(f.server.Get(), f.control->GetServer());
    EXPECT_EQ(1u, f.server->EventConnections());
    EXPECT_EQ(41, f.control->GetCallbackCookieValue());
    // A second front link over the server keeps the connection it has.
    ASSERT_EQ(S_OK, f.control->MakeFrontLink(nullptr, TRUE));
    EXPECT_EQ(1, f.creations);

    f.control->DisconnectServer();
    EXPECT_FALSE(f.control->IsServerConnected());
    EXPECT_EQ(nullptr, f.control->GetServer());
    EXPECT_EQ(1, f.server->nullLinks);
    EXPECT_EQ(0u, f.server->EventConnections());
    f.control->DisconnectServer();  // nothing more when not connected
    EXPECT_EQ(1, f.server->nullLinks);
}

// Disconnecting clears the control's own server pointer but not the sequencer built earlier, whose
// route still leads to the server. Pos goes through the sequencer and keeps working, while a
// member that asks the server directly answers 1127.
TEST(ControllerObject, FrontLinkBuiltBeforeADisconnectStillReachesTheServer) {
    ControlFixture f;
    f.LinkToServer();
    f.control->DisconnectServer();
    f.server->QueueWords(S_OK, {0x40490FDBu});  // 3.1415927f
    Variant v;
    ASSERT_EQ(S_OK, GetI2Indexed(f.Dispatch(), "Pos", 2, &v));
    ASSERT_EQ(VT_R4, v.vt);
    EXPECT_FLOAT_EQ(3.1415927f, v.fltVal);
    ASSERT_EQ(1u, f.server->transactions.size());
    EXPECT_EQ(2u, f.server->transactions[0].Word(0));
    // The server members need the control's own connection.
    EXPECT_EQ(Raised(1127), vm::com::GetProperty(f.Dispatch(), 32, &v));
}

// MakeFrontLink must have its server before it replaces anything. When the creation fails, the old
// sequencer and router stay in use and the creation's HRESULT comes back unchanged.
TEST(ControllerObject, FailedConnectionKeepsThePreviousLinkAndReportsTheCreationResult) {
    ControlFixture f;
    auto router = std::make_unique<RecordingRouter>();
    // Taken before the move, since the control owns the router afterwards. The pointer is usable
    // as long as the control keeps this router, which the test expects even after the failed link.
    RecordingRouter* recording = router.get();
    ASSERT_EQ(S_OK, f.control->MakeFrontLink(std::move(router), FALSE));
    CServerICM* before = f.control->GetSequencer();
    ASSERT_NE(nullptr, before);

    f.createResult = REGDB_E_CLASSNOTREG;
    EXPECT_EQ(REGDB_E_CLASSNOTREG, f.control->MakeFrontLink(std::make_unique<RecordingRouter>(), TRUE));
    EXPECT_EQ(before, f.control->GetSequencer());
    EXPECT_FALSE(f.control->IsServerConnected());

    Variant v;
    ASSERT_EQ(S_OK, GetI2Indexed(f.Dispatch(), "Pos", 1, &v));
    EXPECT_EQ(1u, recording->requests.size());
}

// With no router given and no server wanted, a sequencer is still built. Its requests fail with
// 1127, the code a control without a sequencer raises too, so the error alone doesn't tell the two
// states apart.
TEST(ControllerObject, NullLinkAnswersNoLinkFromEveryTransaction) {
    ControlFixture f;
    ASSERT_EQ(S_OK, f.control->MakeFrontLink(nullptr, FALSE));
    ASSERT_NE(nullptr, f.control->GetSequencer());
    Variant v;
    EXPECT_EQ(Raised(1127), GetI2Indexed(f.Dispatch(), "Pos", 0, &v));
    EXPECT_EQ(0, f.creations);
}

TEST(ControllerObject, ServerVersionNeedsAServerThatKnowsTheMethod) {
    ControlFixture f;
    f.LinkToServer();
    Variant v;
    ASSERT_EQ(S_OK, vm::com::GetProperty(f.Dispatch(), 115, &v));
    EXPECT_EQ("5.5.63", vm::com::BstrView(v.bstrVal));

    f.server->versionResult = FakeVornServer::HostError(1003);
    EXPECT_EQ(Raised(1003), vm::com::GetProperty(f.Dispatch(), 115, &v));

    // versionResult still holds 1003 here, so getting 1062 shows that the control gives up when
    // the name isn't found, before it calls the method.
    f.server->m_names.erase("getServerVersion");
    EXPECT_EQ(Raised(1062), vm::com::GetProperty(f.Dispatch(), 115, &v));
}

TEST(ControllerObject, ShowProgressDialogsIsStoredAndMarksTheControlModified) {
    ControlFixture f;
    Variant v;
    ASSERT_EQ(S_OK, vm::com::GetProperty(f.Dispatch(), 1, &v));
    EXPECT_EQ(VARIANT_TRUE, v.boolVal);
    EXPECT_FALSE(f.control->IsModified());
    ASSERT_EQ(S_OK, vm::com::PutProperty(f.Dispatch(), 1, Variant(false)));
    EXPECT_TRUE(f.control->IsModified());
    ASSERT_EQ(S_OK, vm::com::GetProperty(f.Dispatch(), 1, &v));
    EXPECT_EQ(VARIANT_FALSE, v.boolVal);
}

// Hears the changes of bound properties, as a container does.
class ChangeSink final : public vm::com::ComObject<ChangeSink, IPropertyNotifySink> {
public:
    HRESULT OnChanged(DISPID id) override {
        changes.push_back(id);
        return S_OK;
    }
    // S_OK lets the change go ahead; S_FALSE would refuse it.
    HRESULT OnRequestEdit(DISPID) override { return S_OK; }
    std::vector<DISPID> changes;
};

// Uses EXPECT because a gtest ASSERT can't stand in a function that returns a value. The returned
// pointer owns the reference that QueryInterface added.
vm::com::ComPtr<IPersistPropertyStream> Persistence(CVornControllerCtrl* control) {
    vm::com::ComPtr<IPersistPropertyStream> persist;
    EXPECT_EQ(S_OK, control->QueryInterface(IPersistPropertyStream::kIid, persist.ReleaseAndGetVoidAddress()));
    return persist;
}

// Follows one value the whole way: put on the first control, saved to bytes, loaded into a second
// control that still has the default TRUE. The FALSE read there must have come from the stream.
TEST(ControllerObject, ShowProgressDialogsIsSavedLoadedIntoANewControlAndReportedOnce) {
    ControlFixture f;
    auto sink = vm::com::MakeObject<ChangeSink>();
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, vm::com::Advise(f.control->GetUnknown(), IPropertyNotifySink::kIid, sink.Get(), &cookie));
    ASSERT_EQ(S_OK, vm::com::PutProperty(f.Dispatch(), 1, Variant(false)));
    EXPECT_EQ(sink->changes, std::vector<DISPID>{1});

    std::vector<uint8_t> stream;
    ASSERT_EQ(S_OK, Persistence(f.control.Get())->Save(&stream, TRUE));
    EXPECT_FALSE(f.control->IsModified());

    ControlFixture other;
    ASSERT_EQ(S_OK, Persistence(other.control.Get())->Load(stream.data(), static_cast<ULONG>(stream.size())));
    Variant v;
    ASSERT_EQ(S_OK, vm::com::GetProperty(other.Dispatch(), 1, &v));
    EXPECT_EQ(VARIANT_FALSE, v.boolVal);
    // Loading sets the property without counting as an edit; otherwise a freshly loaded control
    // would look as if it needed saving.
    EXPECT_FALSE(other.control->IsModified());
    vm::com::Unadvise(f.control->GetUnknown(), IPropertyNotifySink::kIid, cookie);
}

// A failed load must not leave the old value behind: the property returns to its default in each
// case. Damaged data gives STG_E_READFAULT, while a well-formed stream with too high a version
// gives STG_E_OLDDLL.
TEST(ControllerObject, ABrokenOrNewerStreamLoadsTheDefaultsAndFails) {
    ControlFixture f;
    ASSERT_EQ(S_OK, vm::com::PutProperty(f.Dispatch(), 1, Variant(false)));
    std::vector<uint8_t> saved;
    ASSERT_EQ(S_OK, Persistence(f.control.Get())->Save(&saved, FALSE));
    // A newer version of the control wrote this one (version 2.0).
    vm::com::PropertyBag newer;
    newer.Write("_Version", Variant(LONG{0x00020000}));
    newer.Write("ShowProgressDialogs", Variant(false));
    std::vector<uint8_t> newerStream;
    vm::com::SavePropertyStream(newer, newerStream);

    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
        HRESULT expected;
    };
    const Case cases[] = {
        {"cut short", std::vector<uint8_t>(saved.begin(), saved.end() - 1), STG_E_READFAULT},
        {"only the start", std::vector<uint8_t>(saved.begin(), saved.begin() + 6), STG_E_READFAULT},
        {"empty", {}, STG_E_READFAULT},
        {"not a property stream", {'N', 'O', 'P', 'E', 0, 0, 0, 0}, STG_E_READFAULT},
        {"a newer version", newerStream, STG_E_OLDDLL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ControlFixture other;
        // FALSE is set first because a new control already holds TRUE. Without this step a load
        // that touched nothing would pass the check below.
        ASSERT_EQ(S_OK, vm::com::PutProperty(other.Dispatch(), 1, Variant(false)));
        EXPECT_EQ(c.expected, Persistence(other.control.Get())->Load(c.stream.data(), static_cast<ULONG>(c.stream.size())));
        Variant v;
        ASSERT_EQ(S_OK, vm::com::GetProperty(other.Dispatch(), 1, &v));
        EXPECT_EQ(VARIANT_TRUE, v.boolVal);  // the default
    }
}

// The offset is added to the code of a raised error: with 1000 set, the usual 1127 comes out as
// 2127.
TEST(ControllerObject, ErrorOffsetMovesEveryRaisedCode) {
    ControlFixture f;
    ASSERT_EQ(S_OK, vm::com::PutProperty(f.Dispatch(), 76, Variant(SHORT{1000})));
    Variant v;
    ASSERT_EQ(S_OK, vm::com::GetProperty(f.Dispatch(), 76, &v));
    EXPECT_EQ(1000, v.iVal);
    EXPECT_EQ(Raised(1127 + 1000), vm::com::GetProperty(f.Dispatch(), 32, &v));
    // The offset is global, not part of this control. Left at 1000 it would shift the codes that
    // later tests in the same process expect.
    vm::vorn::SetVXLErrorOffsetGlobal(0);
}

TEST(ControllerObject, OffersNoObjectSafetyAndShowsItsAboutBox) {
    ControlFixture f;
    // The identifier of IObjectSafety, through which a container asks whether a control may be
    // scripted or initialized with data it doesn't trust.
    constexpr IID kIObjectSafety = vm::com::MakeGuid("CB5BDC81-93C1-11CF-8F20-00805F2CD064");
    void* p = nullptr;
    EXPECT_EQ(E_NOINTERFACE, f.control->QueryInterface(kIObjectSafety, &p));
    EXPECT_EQ(nullptr, p);

    int shown = 0;
    // The presenter takes the place of the dialog, so the call can be counted. The id -552 used
    // below is the standard DISPID_ABOUTBOX.
    f.control->SetAboutBoxPresenter([&] { ++shown; });
    ASSERT_EQ(S_OK, vm::com::CallMethod(f.Dispatch(), -552, {}));
    EXPECT_EQ(1, shown);
}

}  // namespace
}  // namespace vm::vorn::testing

namespace vm::vorn::testing {
namespace {

// Hands out one server object as the server class.
class ServerClassObject : public vm::com::ComObject<ServerClassObject, IClassFactory> {
public:
    explicit ServerClassObject(ControllerServerDouble* server) : m_server(server) {}
    // Each creation hands out the same server object, which lets the test compare its address with
    // the one the control holds. The count goes up before the aggregation check, so a refused
    // request is counted too.
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        ++created;
        return outer ? CLASS_E_NOAGGREGATION : m_server->QueryInterface(riid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
    int created = 0;

private:
    vm::com::ComPtr<ControllerServerDouble> m_server;
};

TEST(ControllerObject, ConnectsToTheServerClassByItsClassIdentifier) {
    vm::com::ComPtr<CVornControllerCtrl> control = vm::com::MakeObject<CVornControllerCtrl>();
    // Nothing serves the class: the creation's result comes back and nothing changes.
    EXPECT_EQ(REGDB_E_CLASSNOTREG, control->MakeFrontLink(nullptr, TRUE));
    EXPECT_EQ(nullptr, control->GetSequencer());

    vm::com::ComPtr<ControllerServerDouble> server = vm::com::MakeObject<ControllerServerDouble>();
    vm::com::ComPtr<ServerClassObject> factory = vm::com::MakeObject<ServerClassObject>(server.Get());
    DWORD registration = 0;
    // Registration has to come before the second MakeFrontLink, because the control looks for the
    // class during that call. REGCLS_MULTIPLEUSE lets one registration serve repeated creations.
    ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_v5VornServer, factory->GetUnknown(), CLSCTX_LOCAL_SERVER,
                                          REGCLS_MULTIPLEUSE, &registration));
    EXPECT_EQ(S_OK, control->MakeFrontLink(nullptr, TRUE));
    EXPECT_EQ(1, factory->created);
    EXPECT_EQ(server.Get(), control->GetServer());
    EXPECT_EQ(1u, server->EventConnections());
    EXPECT_EQ(41, control->GetCallbackCookieValue());
    // The control lets go of the server first; revoking then takes the class away again, so it
    // isn't served to tests that run later.
    control->DisconnectServer();
    EXPECT_EQ(S_OK, CoRevokeClassObject(registration));
}

}  // namespace
}  // namespace vm::vorn::testing
