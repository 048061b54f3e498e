// The named views of a preset's tables, the member that reads a whole preset (with its fall-back
// to the older request), the two preset reads of the front sequencer, and the 16-bit result check.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ControllerForwardingSupport.h"
#include "TestControl.h"
#include "VornControls/api/ControllerDispatchTable.h"
#include "VornControls/protocol/ICMFrontSequencer.h"
#include "VornControls/protocol/IcmWords.h"
#include "VornControls/protocol/testing/RecordingRouter.h"
#include "VornControls/protocol/testing/ScriptedController.h"
#include "common/host/HostErrors.h"

namespace vm::vorn::api {
namespace {

using vm::com::Variant;
using vm::vorn::testing::RecordingRouter;

// The tests compare these ids with nKeywordId in the recorded requests, so a request sent under
// another id fails even if its words are right.
constexpr int kKeywordPresetParameter = 616;
constexpr int kKeywordPresetType = 617;
constexpr int kKeywordPresetData = 649;
constexpr int kKeywordPresetDataOld = 608;
// The one reply code that makes GetPresetMoveData send a second request; the tests below check
// that two other codes do not.
constexpr int16_t kFunctionNotAvailable = 66;

// Calls members by name through a real dispatch table. The control starts without a sequencer
// link, and a test that wants one calls Link() or installs its own sequencer, so the unlinked
// state can be tested first.
class PresetMembersTest : public ::testing::Test {
protected:
    PresetMembersTest() : m_table(MakeControllerDispatchMembers({})) {}

    // The sequencer takes ownership of the router, so its address is saved before the move leaves
    // the local pointer empty. m_router stays valid for as long as m_sequencer holds that
    // sequencer.
    void Link() {
        auto router = std::make_unique<RecordingRouter>();
        m_router = router.get();
        m_sequencer = std::make_unique<CICMFrontSequencer>(std::move(router));
        m_control.links.sequencer = m_sequencer.get();
    }

    // Builds the DISPPARAMS an automation client would send. Callers list the arguments in
    // declared order, with a put's new value last. Automation wants them reversed: a put with {3,
    // 1, 1.5f} gives rgvarg {1.5f, 1, 3}, where the value comes first and is the single named
    // argument, DISPID_PROPERTYPUT.
    HRESULT Call(const char* name, WORD flags, std::vector<Variant> args, VARIANT* result = nullptr) {
        const com::DispMember* member = m_table.Find(name);
        if (!member) return DISP_E_UNKNOWNNAME;
        // These are plain VARIANT copies that nothing here clears; args keeps ownership of the
        // contents and outlives the Invoke call.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPID put = DISPID_PROPERTYPUT;
        DISPPARAMS params{reversed.data(), flags == DISPATCH_PROPERTYPUT ? &put : nullptr,
                          static_cast<UINT>(reversed.size()), flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
        // Clears what an earlier call left, so that a wCode checked afterwards belongs to this
        // call. The result is cleared next for the same reason, as tests reuse one Variant for
        // several reads.
        com::ClearExcepInfo(&m_excep);
        if (result) VariantClear(result);
        UINT argErr = 0;
        return m_table.Invoke(&m_control, member->id, flags, &params, result, &m_excep, &argErr);
    }

    com::DispatchTable m_table;
    testing::TestControl m_control;
    // Not owned: it points into the sequencer's router and is null until Link() runs.
    RecordingRouter* m_router = nullptr;
    std::unique_ptr<CICMFrontSequencer> m_sequencer;
    EXCEPINFO m_excep{};
};

// One row gives the arguments before any value, and the keyword and second request word expected
// from them. The keyword also decides the value type: kKeywordPresetParameter rows carry reals,
// kKeywordPresetType rows 16-bit integers.
struct PresetViewCase {
    const char* member;
    std::vector<int16_t> index;
    int keyword;
    uint32_t selector;
};

// For PresetAccel the format picks the entry: 1 gives 4, 2 gives 6, and the other formats tried
// (7, 0, -2) fall back to 2. PresetDecel uses the entry one higher in each case. Two pairs of
// names share an entry: PresetMoveSpeed with PresetJogSpeed, and PresetMoveHomeType with
// PresetJogDirection.
const std::vector<PresetViewCase> kPresetViews = {
    {"PresetMovePosition", {3}, kKeywordPresetParameter, 0},
    {"PresetMoveSpeed", {3}, kKeywordPresetParameter, 1},
    {"PresetJogSpeed", {3}, kKeywordPresetParameter, 1},
    {"PresetAccel", {3, 1}, kKeywordPresetParameter, 4},
    {"PresetAccel", {3, 2}, kKeywordPresetParameter, 6},
    {"PresetAccel", {3, 7}, kKeywordPresetParameter, 2},
    {"PresetAccel", {3, 0}, kKeywordPresetParameter, 2},
    {"PresetAccel", {3, -2}, kKeywordPresetParameter, 2},
    {"PresetDecel", {3, 1}, kKeywordPresetParameter, 5},
    {"PresetDecel", {3, 2}, kKeywordPresetParameter, 7},
    {"PresetDecel", {3, 7}, kKeywordPresetParameter, 3},
    {"PresetMoveHomeType", {3}, kKeywordPresetType, 1},
    {"PresetJogDirection", {3}, kKeywordPresetType, 1},
};

TEST_F(PresetMembersTest, ViewsReadAndWriteTheirEntry) {
    Link();
    for (const PresetViewCase& c : kPresetViews) {
        // For members with a single index the last index is the preset itself, so their trace
        // reads "fmt 3".
        SCOPED_TRACE(std::string(c.member) + " fmt " + std::to_string(c.index.back()));
        const bool real = c.keyword == kKeywordPresetParameter;
        std::vector<Variant> args;
        for (int16_t i : c.index) args.emplace_back(SHORT{i});

        // Starts each row with an empty record, so that the get is request 0 and the put request
        // 1.
        m_router->requests.clear();
        // A real travels as its bit pattern in one 32-bit word, so 2.5f is queued as 0x40200000
        // and not as the number 2.
        m_router->QueueWordsReply(0, {real ? FloatBits(2.5f) : 9u});
        Variant result;
        ASSERT_EQ(Call(c.member, DISPATCH_PROPERTYGET, args, &result), S_OK);
        ASSERT_EQ(m_router->requests.size(), 1u);
        const auto& get = m_router->requests[0];
        EXPECT_EQ(get.header.nKeywordId, c.keyword);
        EXPECT_EQ(get.header.bWrite, 0);
        ASSERT_EQ(get.WordCount(), 2u);
        EXPECT_EQ(get.Word(0), 3u);
        EXPECT_EQ(get.Word(1), c.selector);
        if (real) {
            ASSERT_EQ(result.vt, VT_R4);
            EXPECT_FLOAT_EQ(result.fltVal, 2.5f);
        } else {
            ASSERT_EQ(result.vt, VT_I2);
            EXPECT_EQ(result.iVal, 9);
        }

        // The put reuses the get's indices with the value appended. No reply is queued for it; the
        // test relies on the router answering success when its queue is empty.
        args.push_back(real ? Variant(1.5f) : Variant(SHORT{4}));
        ASSERT_EQ(Call(c.member, DISPATCH_PROPERTYPUT, args), S_OK);
        ASSERT_EQ(m_router->requests.size(), 2u);
        const auto& put = m_router->requests[1];
        EXPECT_EQ(put.header.nKeywordId, c.keyword);
        EXPECT_EQ(put.header.bWrite, 1);
        ASSERT_EQ(put.WordCount(), 3u);
        EXPECT_EQ(put.Word(0), 3u);
        EXPECT_EQ(put.Word(1), c.selector);
        // The value follows the same two index words as in the read: 1.5f is sent as 0x3FC00000,
        // the integer 4 as plain 4.
        EXPECT_EQ(put.Word(2), real ? FloatBits(1.5f) : 4u);
    }
}

// Against a controller that keeps its presets: the two names of one entry read what either wrote,
// and the entry is the generic member's.
TEST_F(PresetMembersTest, ViewsOfOneEntryShareTheControllersValue) {
    // The controller takes the router's place in the sequencer, which then owns it. The reference
    // is taken before the move so that the stored tables can be inspected at the end.
    auto controller = std::make_unique<vm::vorn::testing::ScriptedController>();
    vm::vorn::testing::ScriptedController& stored = *controller;
    m_sequencer = std::make_unique<CICMFrontSequencer>(std::move(controller));
    m_control.links.sequencer = m_sequencer.get();

    struct Case {
        const char* writer;
        const char* reader;
        Variant value;
    };
    // Order matters: each pair writes the same entry of preset 1 twice, so the speed ends at -3.25
    // and not 12.5, which the generic read below expects. The negative values also check that the
    // sign survives the trip through a 32-bit word.
    const Case cases[] = {
        {"PresetMoveSpeed", "PresetJogSpeed", Variant(12.5f)},
        {"PresetJogSpeed", "PresetMoveSpeed", Variant(-3.25f)},
        {"PresetMoveHomeType", "PresetJogDirection", Variant(SHORT(2))},
        {"PresetJogDirection", "PresetMoveHomeType", Variant(SHORT(-1))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.writer) + " -> " + c.reader);
        ASSERT_EQ(Call(c.writer, DISPATCH_PROPERTYPUT, {Variant(SHORT(1)), c.value}), S_OK);
        Variant read;
        ASSERT_EQ(Call(c.reader, DISPATCH_PROPERTYGET, {Variant(SHORT(1))}, &read), S_OK);
        if (c.value.vt == VT_R4) {
            EXPECT_EQ(read.vt, VT_R4);
            EXPECT_EQ(read.fltVal, c.value.fltVal);
        } else {
            EXPECT_EQ(read.vt, VT_I2);
            EXPECT_EQ(read.iVal, c.value.iVal);
        }
        // Another preset's entry is not touched.
        ASSERT_EQ(Call(c.reader, DISPATCH_PROPERTYGET, {Variant(SHORT(2))}, &read), S_OK);
        // An entry that was never written reads as zero. The conditional turns both kinds of value
        // into a float before comparing.
        EXPECT_EQ(c.value.vt == VT_R4 ? read.fltVal : read.iVal, 0);
    }
    // The speed entry is entry 1 of the generic parameter table.
    Variant generic;
    // The indices are preset 1 and entry 1, the selector that the speed views send.
    ASSERT_EQ(Call("PresetMoveParameter", DISPATCH_PROPERTYGET, {Variant(SHORT(1)), Variant(SHORT(1))}, &generic), S_OK);
    EXPECT_EQ(generic.fltVal, -3.25f);
    // One element in each table shows that both names of a pair wrote to the same place and that
    // reading preset 2 added nothing.
    EXPECT_EQ(stored.presetParameters.size(), 1u);
    EXPECT_EQ(stored.presetTypes.size(), 1u);
}

// Both failures reach the caller as DISP_E_EXCEPTION, so wCode is what tells a missing link from a
// code the controller returned.
TEST_F(PresetMembersTest, ViewsNeedALinkAndRaiseTheControllersCode) {
    Variant result;
    EXPECT_EQ(Call("PresetAccel", DISPATCH_PROPERTYGET, {Variant(SHORT{1}), Variant(SHORT{1})}, &result),
              DISP_E_EXCEPTION);
    EXPECT_EQ(m_excep.wCode, host::kErrNoLink);
    com::ClearExcepInfo(&m_excep);
    // One variable can stand in for several outputs here, because just the error is checked.
    int16_t type = 0;
    float real = 0;
    EXPECT_EQ(Call("GetPresetMoveData", DISPATCH_METHOD,
                   {Variant(SHORT{1}), Variant(SHORT{1}), Variant::ByRef(VT_I2, &type), Variant::ByRef(VT_I2, &type),
                    Variant::ByRef(VT_R4, &real), Variant::ByRef(VT_R4, &real), Variant::ByRef(VT_R4, &real),
                    Variant::ByRef(VT_R4, &real)}),
              DISP_E_EXCEPTION);
    EXPECT_EQ(m_excep.wCode, host::kErrNoLink);
    com::ClearExcepInfo(&m_excep);

    Link();
    m_router->QueueReply(host::kErrMoveBufferFull);
    EXPECT_EQ(Call("PresetMoveHomeType", DISPATCH_PROPERTYPUT, {Variant(SHORT{1}), Variant(SHORT{2})}),
              DISP_E_EXCEPTION);
    EXPECT_EQ(m_excep.wCode, host::kErrMoveBufferFull);
    com::ClearExcepInfo(&m_excep);
}

// The outputs of GetPresetMoveData, prefilled so that an untouched one shows.
struct PresetOutputs {
    // The prefilled values differ from the 2 and 5 in kPresetReply, so a stored result cannot be
    // mistaken for an untouched one.
    int16_t type = 77;
    int16_t subType = 78;
    float position = -1, speed = -1, accel = -1, decel = -1;

    // The by-reference arguments point at this object's fields, so it must outlive the call that
    // uses them.
    std::vector<Variant> Args(int16_t preset, int16_t format) {
        return {Variant(SHORT{preset}),           Variant(SHORT{format}),          Variant::ByRef(VT_I2, &type),
                Variant::ByRef(VT_I2, &subType),  Variant::ByRef(VT_R4, &position), Variant::ByRef(VT_R4, &speed),
                Variant::ByRef(VT_R4, &accel),    Variant::ByRef(VT_R4, &decel)};
    }
};

// Six words, in the order type, subtype, position, speed, acceleration, deceleration. The upper
// halves of the first two are deliberately not zero: 0xFFFF0002 must come out as 2 and 0x00010005
// as 5.
const std::vector<uint32_t> kPresetReply = {0xFFFF0002u, 0x00010005u, FloatBits(10.0f), FloatBits(20.0f),
                                            FloatBits(30.0f), FloatBits(40.0f)};

TEST_F(PresetMembersTest, PresetDataInOneRequest) {
    Link();
    PresetOutputs out;
    m_router->QueueWordsReply(0, kPresetReply);
    ASSERT_EQ(Call("GetPresetMoveData", DISPATCH_METHOD, out.Args(4, 2)), S_OK);
    ASSERT_EQ(m_router->requests.size(), 1u);
    const auto& r = m_router->requests[0];
    EXPECT_EQ(r.header.nKeywordId, kKeywordPresetData);
    EXPECT_EQ(r.header.bWrite, 0);
    // Six reply words of four bytes each.
    EXPECT_EQ(r.header.nReplyBytes, 24);
    ASSERT_EQ(r.WordCount(), 2u);
    EXPECT_EQ(r.Word(0), 4u);
    EXPECT_EQ(r.Word(1), 2u);
    // Only the low 16 bits of the first two words count.
    EXPECT_EQ(out.type, 2);
    EXPECT_EQ(out.subType, 5);
    EXPECT_FLOAT_EQ(out.position, 10.0f);
    EXPECT_FLOAT_EQ(out.speed, 20.0f);
    EXPECT_FLOAT_EQ(out.accel, 30.0f);
    EXPECT_FLOAT_EQ(out.decel, 40.0f);
}

TEST_F(PresetMembersTest, PresetDataFallsBackToTheOlderRequestOnlyFor66) {
    Link();
    {
        SCOPED_TRACE("66, then the older request answers");
        PresetOutputs out;
        m_router->QueueReply(kFunctionNotAvailable);
        m_router->QueueWordsReply(0, kPresetReply);
        // Preset -3 tests the widening to 32 bits. The format 1 does not appear in the second
        // request, which carries the preset word alone.
        ASSERT_EQ(Call("GetPresetMoveData", DISPATCH_METHOD, out.Args(-3, 1)), S_OK);
        ASSERT_EQ(m_router->requests.size(), 2u);
        EXPECT_EQ(m_router->requests[0].header.nKeywordId, kKeywordPresetData);
        const auto& old = m_router->requests[1];
        EXPECT_EQ(old.header.nKeywordId, kKeywordPresetDataOld);
        EXPECT_EQ(old.header.bWrite, 0);
        ASSERT_EQ(old.WordCount(), 1u);
        EXPECT_EQ(old.Word(0), 0xFFFFFFFDu);  // sign-extended
        EXPECT_EQ(out.type, 2);
        EXPECT_EQ(out.subType, 5);
        EXPECT_FLOAT_EQ(out.decel, 40.0f);
    }
    for (const int16_t code : {host::kErrMoveBufferFull, int16_t{1062}}) {
        SCOPED_TRACE(code);
        // The router is shared with the block above, so the record is emptied to count this call's
        // requests alone.
        m_router->requests.clear();
        PresetOutputs out;
        m_router->QueueReply(code);
        EXPECT_EQ(Call("GetPresetMoveData", DISPATCH_METHOD, out.Args(1, 1)), DISP_E_EXCEPTION);
        EXPECT_EQ(m_excep.wCode, code);
        EXPECT_EQ(m_router->requests.size(), 1u);
        // A failed call leaves the caller's variables as they were, although the sequencer's older
        // read stores its outputs even on failure, as PresetOperationsTest shows.
        EXPECT_EQ(out.type, 77);
        EXPECT_EQ(out.subType, 78);
        com::ClearExcepInfo(&m_excep);
    }
    {
        SCOPED_TRACE("66 from both requests");
        m_router->requests.clear();
        PresetOutputs out;
        m_router->QueueReply(kFunctionNotAvailable);
        m_router->QueueReply(kFunctionNotAvailable);
        // The second 66 is final: it is raised to the caller and no third request follows.
        EXPECT_EQ(Call("GetPresetMoveData", DISPATCH_METHOD, out.Args(1, 1)), DISP_E_EXCEPTION);
        EXPECT_EQ(m_excep.wCode, kFunctionNotAvailable);
        EXPECT_EQ(m_router->requests.size(), 2u);
        EXPECT_EQ(out.type, 77);
        com::ClearExcepInfo(&m_excep);
    }
}

// Calls the sequencer directly, below the dispatch table, where a failure is a return value and
// not an exception. The reply holds a code and no words, so the outputs prefilled with 7 become 0.
TEST(PresetOperationsTest, OutputsAreStoredWhateverTheCode) {
    auto router = std::make_unique<RecordingRouter>();
    RecordingRouter* recorder = router.get();
    CICMFrontSequencer sequencer(std::move(router));
    int16_t type = 7, subType = 7;
    float p = 7, s = 7, a = 7, d = 7;
    recorder->QueueReply(host::kErrMoveBufferFull);
    EXPECT_EQ(sequencer.GetPresetMoveDataOld(2, &type, &subType, &p, &s, &a, &d), host::kErrMoveBufferFull);
    ASSERT_EQ(recorder->requests.size(), 1u);
    EXPECT_EQ(recorder->requests[0].header.nKeywordId, kKeywordPresetDataOld);
    EXPECT_EQ(recorder->requests[0].header.nReplyBytes, 24);
    EXPECT_EQ(type, 0);
    EXPECT_FLOAT_EQ(d, 0.0f);
}

// Both 0x10000 and -65536 (0xFFFF0000) are nonzero as 32-bit values but have zero low halves, so
// they count as success.
TEST(ForwardingResultCheckTest, OnlyTheLow16BitsAreTheCode) {
    EXPECT_NO_THROW(forwarding::Check(int32_t{0x10000}));
    EXPECT_NO_THROW(forwarding::Check(int32_t{-65536}));
    EXPECT_NO_THROW(forwarding::Check(int16_t{0}));
    try {
        // The 7 in the upper half must be dropped, leaving the bare code in the exception. If
        // nothing is thrown, the next line records the failure.
        forwarding::Check(int32_t{0x70000 | host::kErrMoveBufferFull});
        ADD_FAILURE() << "no error raised";
    } catch (const com::COleDispatchException& e) {
        EXPECT_EQ(e.m_wCode, host::kErrMoveBufferFull);
    }
}

}  // namespace
}  // namespace vm::vorn::api
