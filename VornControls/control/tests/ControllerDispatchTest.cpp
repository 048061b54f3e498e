// The control's dispatch interface: identifiers by name, access modes, conversion of arguments
// and the road of one property read.
#include <gtest/gtest.h>

#include "ControlFixture.h"
#include "platform/com/OleException.h"
#include "platform/com/DispatchCall.h"

namespace vm::vorn::testing {
namespace {

using vm::com::Variant;

// "Pos" and "pos" must both give 938, so names are matched without regard to case. The identifiers
// are fixed because containers may have stored them.
TEST(ControllerDispatch, NamesGiveTheFixedIdentifiers) {
    ControlFixture f;
    const std::pair<const char*, DISPID> cases[] = {
        {"Pos", 938}, {"AboutBox", -552}, {"ShowProgressDialogs", 1}, {"ZeroSpeedDeadband", 1144},
        {"pos", 938}, {"ControllerID", 31}, {"MultipleCommandsExecute", 894}, {"TransmitICMCommand", 357},
    };
    for (const auto& [name, id] : cases) EXPECT_EQ(id, IdOf(f.Dispatch(), name)) << name;
    DISPID id = 0;
    EXPECT_EQ(DISP_E_UNKNOWNNAME, vm::com::GetIDOfName(f.Dispatch(), "NoSuchMember", &id));
    EXPECT_EQ(1146u, CVornControllerCtrl::GetDispatchTable().Size());
}

TEST(ControllerDispatch, ReadOnlyAndWriteOnlyPropertiesFailWithControlErrors) {
    ControlFixture f;
    f.LinkToServer();
    vm::com::CallError error;
    // 0x17F is 383, the standard control error for a property that cannot be set; 0x18A below is
    // 394, the one for a property that cannot be read.
    EXPECT_EQ(static_cast<HRESULT>(0x800A017F), vm::com::PutProperty(f.Dispatch(), 2, Variant(LONG{1}), {}, &error));
    Variant v;
    EXPECT_EQ(static_cast<HRESULT>(0x800A018A), vm::com::GetProperty(f.Dispatch(), 3, &v, {}, &error));
    // A member of the object itself keeps its access mode too.
    EXPECT_EQ(static_cast<HRESULT>(0x800A017F), vm::com::PutProperty(f.Dispatch(), 31, Variant("x")));
    // The control is linked, so the empty list shows that the access mode is checked before
    // anything is sent.
    EXPECT_TRUE(f.server->transactions.empty());
}

TEST(ControllerDispatch, EveryDeclaredHalfAnswers) {
    // Halves whose code lives elsewhere answer "not implemented" rather than a control error
    // that would claim the property cannot be read or written.
    for (std::size_t i = 0; i < CVornControllerCtrl::GetDispatchTable().Size(); ++i) {
        // Walks the identifiers from 1 up to the table's size. Numbers without a member are
        // skipped, and negative ones such as -552 are not visited.
        const auto* m = CVornControllerCtrl::GetDispatchTable().Find(static_cast<DISPID>(i + 1));
        if (!m) continue;
        if (m->kind == vm::com::DispKind::Method) {
            // A method keeps its handler in get, so that one must be there; a property needs only
            // one of its two halves.
            EXPECT_NE(nullptr, m->get) << m->name;
        }
        else EXPECT_TRUE(m->get || m->put) << m->name;
    }
}

TEST(ControllerDispatch, ArgumentThatDoesNotConvertFailsBeforeTheMember) {
    ControlFixture f;
    f.LinkToServer();
    Variant v;
    EXPECT_EQ(DISP_E_TYPEMISMATCH, vm::com::GetProperty(f.Dispatch(), 938, &v, {Variant("axis")}));
    EXPECT_TRUE(f.server->transactions.empty());
    // Leaving out the axis index is a different failure from passing one that does not convert.
    EXPECT_EQ(DISP_E_BADPARAMCOUNT, vm::com::GetProperty(f.Dispatch(), 938, &v));
}

TEST(ControllerDispatch, PosReadGoesToTheControllerAndBack) {
    ControlFixture f;
    f.LinkToServer();
    f.server->QueueWords(S_OK, {0x3FC00000u});  // 1.5f
    Variant v;
    ASSERT_EQ(S_OK, vm::com::GetProperty(f.Dispatch(), 938, &v, {Variant(LONG{3})}));  // widened I4 converts
    ASSERT_EQ(VT_R4, v.vt);
    EXPECT_EQ(1.5f, v.fltVal);
    ASSERT_EQ(1u, f.server->transactions.size());
    const auto& t = f.server->transactions[0];
    // The keyword lies in the first two header bytes, low byte first: 373 is sent as 0x75, 0x01.
    // The axis follows as the first data word.
    EXPECT_EQ(373, t.header[0] | (t.header[1] << 8));
    EXPECT_EQ(3u, t.Word(0));

    f.server->QueueAnswer(FakeVornServer::HostError(2));
    // A host error in the answer becomes the result of the read: code 2 gives 0x80040202.
    EXPECT_EQ(Raised(2), vm::com::GetProperty(f.Dispatch(), 938, &v, {Variant(SHORT{9})}));
}

TEST(ControllerDispatch, EveryMemberIsReachableByNameAndIdentifier) {
    ControlFixture f;
    const auto& table = CVornControllerCtrl::GetDispatchTable();
    std::size_t reached = 0;
    // The bounds are the lowest and highest identifiers, AboutBox at -552 and ZeroSpeedDeadband at
    // 1144; a member added outside them would not be counted.
    for (DISPID id = -552; id <= 1144; ++id) {
        const auto* m = table.Find(id);
        if (!m) continue;
        // Goes from identifier to name and back. If two members shared a name, at least one of
        // them would come back with the wrong identifier.
        EXPECT_EQ(id, IdOf(f.Dispatch(), m->name.c_str())) << m->name;
        ++reached;
    }
    EXPECT_EQ(1145u, reached);
}

TEST(ControllerDispatch, PresetViewGoesToTheControllerAndBack) {
    ControlFixture f;
    f.LinkToServer();
    f.server->QueueWords(S_OK, {0x40200000u});  // 2.5f
    Variant v;
    // PresetAccel (nPreset 3, nFmt 2): parameter 6 of preset 3.
    ASSERT_EQ(S_OK, vm::com::GetProperty(f.Dispatch(), 960, &v, {Variant(SHORT{3}), Variant(SHORT{2})}));
    ASSERT_EQ(VT_R4, v.vt);
    EXPECT_EQ(2.5f, v.fltVal);
    ASSERT_EQ(1u, f.server->transactions.size());
    const auto& t = f.server->transactions[0];
    EXPECT_EQ(616, t.header[0] | (t.header[1] << 8));
    EXPECT_EQ(3u, t.Word(0));
    // The second word is the parameter number 6 that belongs to this property, not the 2 passed as
    // the second index.
    EXPECT_EQ(6u, t.Word(1));
}

TEST(ControllerDispatch, ParameterTableEntryReads) {
    ControlFixture f;
    // Called directly in C++, the member reports an error by throwing; there is no dispatch layer
    // in between to turn it into a result code.
    try {
        f.control->GetKeyword496(1);
        ADD_FAILURE() << "no error without a link";
    } catch (const com::COleDispatchException& e) {
        EXPECT_EQ(1127, e.m_wCode);
    }
    f.LinkToServer();
    f.server->QueueWords(S_OK, {0x12345678u});
    EXPECT_EQ(0x12345678, f.control->GetKeyword496(4));
    ASSERT_EQ(1u, f.server->transactions.size());
    EXPECT_EQ(496, f.server->transactions[0].header[0] | (f.server->transactions[0].header[1] << 8));
    EXPECT_EQ(4u, f.server->transactions[0].Word(0));

    // 63 characters and the closing zero make a reply of 64 bytes. The text handed back must have
    // all 63 and not the zero.
    const std::string name(63, 'n');
    std::vector<uint8_t> reply(name.begin(), name.end());
    reply.push_back(0);
    f.server->QueueAnswer(S_OK, reply);
    EXPECT_EQ(name, f.control->GetKeyword520Text(5));
    EXPECT_EQ(520, f.server->transactions[1].header[0] | (f.server->transactions[1].header[1] << 8));

    // An error answer to a text read must throw too, and not come back as an empty string.
    f.server->QueueAnswer(FakeVornServer::HostError(59));
    EXPECT_THROW(f.control->GetKeyword520Text(5), com::COleDispatchException);
}

}  // namespace
}  // namespace vm::vorn::testing
