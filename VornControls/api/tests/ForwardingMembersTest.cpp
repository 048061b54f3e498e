// Members built by the two forwarding rules, called through the dispatch table as a container calls
// them: no link, codes raised, results by variant, flags, texts and the server-backed members.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "GenericOperationProbes.h"
#include "TestControl.h"
#include "VornControls/api/ControllerDispatchTable.h"
#include "VornControls/protocol/HostErrorMapping.h"
#include "VornControls/protocol/ICMFrontSequencer.h"
#include "VornControls/protocol/IcmWords.h"
#include "VornControls/protocol/testing/RecordingRouter.h"
#include "VornControls/protocol/testing/VornServerStub.h"
#include "common/host/HostErrors.h"
#include "platform/sys/Clock.h"

namespace vm::vorn::api {
namespace {

using vm::com::Variant;
using vm::vorn::testing::RecordingRouter;

// A front sequencer whose operations of other topics answer as a test wants.
class ScriptedSequencer : public CICMFrontSequencer {
public:
    using CICMFrontSequencer::CICMFrontSequencer;

    int16_t GetSupportsVorn(int16_t* flag) override {
        *flag = supportsVorn;
        return 0;
    }
    // Records the pair and answers success without sending, so a coil write leaves no request in
    // the router. The flag is kept as it arrives, after the member has converted the caller's
    // value.
    int16_t SetCoil(int16_t nCoil, uint8_t flag) override {
        coilWrites.emplace_back(nCoil, flag);
        return 0;
    }
    // Keeps just the channel and the enable flag; the seven other arguments are dropped.
    int16_t SetPLCTask(int16_t nChannel, uint8_t bEnable, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t,
                       int16_t) override {
        plcEnable.emplace_back(nChannel, bEnable);
        return 0;
    }
    int16_t GetFirmwareVersion(std::string& text) override {
        text = firmwareVersion;
        return 0;
    }

    // Sixteen bits wide, so a test can set 0x0100, whose low byte is zero, and catch a conversion
    // that looks at one byte.
    int16_t supportsVorn = 0;
    std::string firmwareVersion;
    std::vector<std::pair<int16_t, uint8_t>> coilWrites;
    std::vector<std::pair<int16_t, uint8_t>> plcEnable;
};

// A server whose answers come from plain fields the test sets between calls. Calls not overridden
// here fall to the stub it derives from.
class ServerForTest : public vm::vorn::testing::VornServerStub {
public:
    HRESULT getDeviceOpen(VARIANT_BOOL* open) override {
        *open = deviceOpen;
        return S_OK;
    }
    HRESULT getLogRXEnabled(VARIANT_BOOL* enabled) override {
        *enabled = logRx;
        return S_OK;
    }
    // Stores the value as received, so the test can see what the member made of the caller's
    // argument.
    HRESULT setLogRXEnabled(VARIANT_BOOL enabled) override {
        logRx = enabled;
        return S_OK;
    }
    // The node is written even when nodeResult is a failure, so the member has to judge by the
    // HRESULT and not by the output.
    HRESULT getNodeNumber(SHORT* node) override {
        *node = 4;
        return nodeResult;
    }
    // The answer depends on the address, 5 giving 2.5, so a wrong or lost argument shows in the
    // value.
    HRESULT getCommsRead(SHORT address, FLOAT* value) override {
        *value = static_cast<float>(address) / 2;
        return S_OK;
    }

    // Raw VARIANT_BOOL fields can hold values such as 1 or 2, which are neither VARIANT_TRUE (-1)
    // nor VARIANT_FALSE (0).
    VARIANT_BOOL deviceOpen = 0;
    VARIANT_BOOL logRx = 0;
    HRESULT nodeResult = S_OK;
};

// Starts with neither link set: a test calls Link for the sequencer, Connect for the server, or
// leaves one out to see the member fail. The fixture owns the sequencer and a reference to the
// server, while the control's links point at them. Call then goes through m_table the way a
// container would, and the router or the server fields show what arrived.
class ForwardingMembersTest : public ::testing::Test {
protected:
    ForwardingMembersTest() : m_table(MakeControllerDispatchMembers({})) {}

    // The plain router pointer is taken before the move, since the unique_ptr is empty afterwards.
    // A second call replaces the sequencer and destroys the earlier router with it, so references
    // to old requests must not be kept across Link. The control's link is set last, to the new
    // sequencer.
    void Link() {
        auto router = std::make_unique<RecordingRouter>();
        m_router = router.get();
        m_sequencer = std::make_unique<ScriptedSequencer>(std::move(router));
        m_control.links.sequencer = m_sequencer.get();
    }
    // m_server holds a reference for the life of the fixture, so tests can change the fields of
    // the server after connecting it.
    void Connect() {
        m_server = vm::com::MakeObject<ServerForTest>();
        m_control.links.server = m_server.Get();
    }

    // Calls a member with its arguments in natural order; answers the result of Invoke.
    HRESULT Call(const char* name, WORD flags, std::vector<Variant> args, VARIANT* result = nullptr) {
        const com::DispMember* member = m_table.Find(name);
        // Distinguishes a name the table lacks from a member that fails, which comes back as
        // DISP_E_EXCEPTION.
        if (!member) return DISP_E_UNKNOWNNAME;
        // Automation passes arguments last first. A put of Pos with {1, 3.0} becomes {3.0, 1},
        // which leaves the new value at index 0 where a property put expects it. These are shallow
        // copies; args still owns any text and outlives the Invoke below.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        // A property put must name its value argument with DISPID_PROPERTYPUT and count one named
        // argument; gets and method calls pass none.
        DISPID put = DISPID_PROPERTYPUT;
        DISPPARAMS params{reversed.data(), flags == DISPATCH_PROPERTYPUT ? &put : nullptr,
                          static_cast<UINT>(reversed.size()), flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
        // Without this, a wCode left by an earlier failure could satisfy an expectation about the
        // present call.
        com::ClearExcepInfo(&m_excep);
        if (result) VariantClear(result);  // Invoke overwrites the result
        UINT argErr = 0;
        return m_table.Invoke(&m_control, member->id, flags, &params, result, &m_excep, &argErr);
    }
    HRESULT Get(const char* name, std::vector<Variant> index, VARIANT* result) {
        return Call(name, DISPATCH_PROPERTYGET, std::move(index), result);
    }
    // The value comes last, after the index arguments; Call reverses the list and so puts it
    // first.
    HRESULT Put(const char* name, std::vector<Variant> indexAndValue) {
        return Call(name, DISPATCH_PROPERTYPUT, std::move(indexAndValue));
    }

    com::DispatchTable m_table;
    testing::TestControl m_control;
    // Not owned: the router belongs to the sequencer. Null until Link has run.
    RecordingRouter* m_router = nullptr;
    std::unique_ptr<ScriptedSequencer> m_sequencer;
    vm::com::ComPtr<ServerForTest> m_server;
    EXCEPINFO m_excep{};
};

TEST_F(ForwardingMembersTest, NoLinkRaises1127AndCallsNothing) {
    Variant result;
    // Invoke reports a failing member as DISP_E_EXCEPTION; the host error itself travels in wCode
    // of the EXCEPINFO.
    EXPECT_EQ(Get("Pos", {Variant(SHORT{0})}, &result), DISP_E_EXCEPTION);
    EXPECT_EQ(m_excep.wCode, host::kErrNoLink);
    EXPECT_EQ(result.vt, VT_EMPTY);
    // DeviceOpen is served by the server and not by the sequencer, yet a missing server raises the
    // same code.
    EXPECT_EQ(Get("DeviceOpen", {}, &result), DISP_E_EXCEPTION);
    EXPECT_EQ(m_excep.wCode, host::kErrNoLink);
    com::ClearExcepInfo(&m_excep);
}

TEST_F(ForwardingMembersTest, SequencerCodesAreRaisedAndResultsReturned) {
    Link();
    // Makes the next request answer with this code, which the member must turn into an exception.
    m_router->QueueReply(host::kErrMoveBufferFull);
    Variant result;
    EXPECT_EQ(Get("Pos", {Variant(SHORT{1})}, &result), DISP_E_EXCEPTION);
    EXPECT_EQ(m_excep.wCode, host::kErrMoveBufferFull);
    // Call emptied the result beforehand, and a failed get must leave it that way.
    EXPECT_EQ(result.vt, VT_EMPTY);
    com::ClearExcepInfo(&m_excep);

    // A float travels as its bit pattern in one 32-bit word, hence FloatBits.
    m_router->QueueWordsReply(0, {FloatBits(2.5f)});
    ASSERT_EQ(Get("Pos", {Variant(SHORT{1})}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_R4);
    EXPECT_FLOAT_EQ(result.fltVal, 2.5f);

    // The error offset of the process moves the code.
    SetVXLErrorOffsetGlobal(1000);
    EXPECT_EQ(Get("AAABuild", {}, &result), DISP_E_EXCEPTION);  // read-only without a get handler yet
    com::ClearExcepInfo(&m_excep);
    m_router->QueueReply(host::kErrMoveBufferFull);
    EXPECT_EQ(Put("Pos", {Variant(SHORT{1}), Variant(FLOAT{3.0f})}), DISP_E_EXCEPTION);
    // The offset is added to the code on its way into wCode, so a caller sees the controller's
    // code plus 1000.
    EXPECT_EQ(m_excep.wCode, 1000 + host::kErrMoveBufferFull);
    // The offset is global to the process. Left at 1000, it would shift the codes expected by
    // tests that run later.
    SetVXLErrorOffsetGlobal(0);
    com::ClearExcepInfo(&m_excep);
}

TEST_F(ForwardingMembersTest, ReadOnlyAndWriteOnlyProperties) {
    Link();
    Variant result;
    EXPECT_EQ(Put("AAABuild", {Variant(LONG{1})}), DISP_E_EXCEPTION);
    // A refused direction is told by scode, unlike the host errors above, which are read from
    // wCode.
    EXPECT_EQ(m_excep.scode, CTL_E_SETNOTSUPPORTED);
    com::ClearExcepInfo(&m_excep);
    EXPECT_EQ(Get("ActiveRS485Node", {}, &result), DISP_E_EXCEPTION);
    EXPECT_EQ(m_excep.scode, CTL_E_GETNOTSUPPORTED);
    com::ClearExcepInfo(&m_excep);
    EXPECT_EQ(Get("SpeedRefEnable", {Variant(SHORT{0})}, &result), DISP_E_EXCEPTION);
    EXPECT_EQ(m_excep.scode, CTL_E_GETNOTSUPPORTED);
    com::ClearExcepInfo(&m_excep);
    // The three refusals must happen before the sequencer is asked. It also makes the count of one
    // request below belong to the put alone.
    EXPECT_TRUE(m_router->requests.empty());

    ASSERT_EQ(Put("ActiveRS485Node", {Variant(SHORT{3})}), S_OK);
    ASSERT_EQ(m_router->requests.size(), 1u);
    EXPECT_EQ(m_router->requests[0].broadcast, 1);
}

TEST_F(ForwardingMembersTest, BooleansFlagsAndSharedOperations) {
    Link();
    // BOOL put: -1 from the caller goes to the operation as a nonzero BOOL, on the wire as 1.
    ASSERT_EQ(Put("DriveEnable", {Variant(SHORT{0}), Variant(true)}), S_OK);
    // Word 0 is the axis and word 1 the value; TRUE is -1 in the variant and must not reach the
    // wire as 0xFFFFFFFF.
    EXPECT_EQ(m_router->requests.back().Word(1), 1u);

    // BOOL from flag: any nonzero flag is TRUE.
    m_sequencer->supportsVorn = 0x0100;
    Variant result;
    ASSERT_EQ(Get("SupportsVorn", {}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_BOOL);
    // Testing just the low byte of 0x0100 would give FALSE. The result has to be exactly -1, not
    // the flag itself.
    EXPECT_EQ(result.boolVal, VARIANT_TRUE);

    // A BOOL passed as a flag reaches the operation as 1.
    ASSERT_EQ(Put("Coil", {Variant(SHORT{5}), Variant(LONG{2})}), S_OK);
    ASSERT_EQ(m_sequencer->coilWrites.size(), 1u);
    // The LONG 2 is first coerced to a BOOL and then to the flag, so 1 arrives instead of 2.
    EXPECT_EQ(m_sequencer->coilWrites[0], std::make_pair(int16_t{5}, uint8_t{1}));
    std::vector<Variant> task = {Variant(SHORT{2}), Variant(true)};
    // Channel, enable flag and these seven zeros make the nine arguments of SetPLCTask.
    for (int i = 0; i < 7; ++i) task.emplace_back(SHORT{0});
    ASSERT_EQ(Call("SetPLCTask", DISPATCH_METHOD, task), S_OK);
    // VARIANT_TRUE simply cut to a byte would be 255; the expected 1 shows it is converted.
    EXPECT_EQ(m_sequencer->plcEnable.at(0), std::make_pair(int16_t{2}, uint8_t{1}));

    // CANBaud and BusBaud share one operation and its keyword.
    const std::size_t before = m_router->requests.size();
    ASSERT_EQ(Put("CANBaud", {Variant(SHORT{1}), Variant(LONG{250000})}), S_OK);
    // Counted against the earlier total because the DriveEnable put has already left a request in
    // the router.
    ASSERT_EQ(m_router->requests.size(), before + 1);
    EXPECT_EQ(m_router->requests.back().header.nKeywordId, 68);
    EXPECT_EQ(m_router->requests.back().header.bNoResponse, 1);

    // The member DoProcessorReset passes 0; DoProcessorResetParam its argument.
    ASSERT_EQ(Call("DoProcessorReset", DISPATCH_METHOD, {}), S_OK);
    // The member takes no argument, yet the request still carries a word.
    EXPECT_EQ(m_router->requests.back().Word(0), 0u);
    ASSERT_EQ(Call("DoProcessorResetParam", DISPATCH_METHOD, {Variant(SHORT{7})}), S_OK);
    EXPECT_EQ(m_router->requests.back().header.nKeywordId, 383);
    EXPECT_EQ(m_router->requests.back().Word(0), 7u);
}

TEST_F(ForwardingMembersTest, TextsInAndOut) {
    Link();
    const std::string units(63, 'u');
    std::vector<uint8_t> reply(units.begin(), units.end());
    // The 63 characters and this terminator fill the 64-byte reply exactly, the longest text that
    // still ends inside it.
    reply.push_back(0);
    m_router->QueueReply(0, reply);
    Variant result;
    ASSERT_EQ(Get("UserPositionUnits", {Variant(SHORT{0})}, &result), S_OK);
    EXPECT_EQ(m_router->requests.back().header.nReplyBytes, 64);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(com::BstrView(result.bstrVal), units);

    // No reply is queued this time. The result must still be an empty text of type VT_BSTR, not
    // VT_EMPTY.
    ASSERT_EQ(Get("UserPositionUnits", {Variant(SHORT{0})}, &result), S_OK);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(com::BstrView(result.bstrVal), "");

    // A text that fills its buffer without a terminator is read no further than the buffer.
    m_router->QueueReply(0, std::vector<uint8_t>(32, 'b'));
    ASSERT_EQ(Get("BootloaderDetails", {}, &result), S_OK);
    // The reply has no terminator, so the length must come from the 32-byte limit; a plain string
    // read would run on into whatever follows.
    EXPECT_EQ(com::BstrView(result.bstrVal), std::string(32, 'b'));

    ASSERT_EQ(Put("AccelScaleUnits", {Variant(SHORT{0}), Variant("mm")}), S_OK);
    // Four bytes of index, four of length and four for "mm", its terminator and one filler byte
    // make 12.
    EXPECT_EQ(m_router->requests.back().request.size(), 12u);

    // This text comes from the scripted sequencer and not from a router reply.
    m_sequencer->firmwareVersion = "5563 RC2";
    ASSERT_EQ(Get("FirmwareVersion", {}, &result), S_OK);
    EXPECT_EQ(com::BstrView(result.bstrVal), "5563 RC2");
}

TEST_F(ForwardingMembersTest, OutputParametersOfMethods) {
    Link();
    m_router->QueueWordsReply(0, {FloatBits(1.0f)});
    float value = 0;
    // The variant just points at value, so the local must outlive the call; the member writes the
    // result through it.
    Variant out = Variant::ByRef(VT_R4, &value);
    ASSERT_EQ(Call("debugGetBurnInParameter", DISPATCH_METHOD, {Variant(SHORT{3}), out}), S_OK);
    EXPECT_EQ(m_router->requests.back().header.nKeywordId, 58);
    EXPECT_FLOAT_EQ(value, 1.0f);
}

TEST_F(ForwardingMembersTest, CamPhaseTakesItsCountsAsI4) {
    Link();
    // The second argument comes as a LONG and the third as a SHORT; the table coerces both to
    // VT_I4 before the handler sees them.
    ASSERT_EQ(Call("DoCamPhase", DISPATCH_METHOD, {Variant(SHORT{1}), Variant(LONG{2}), Variant(SHORT{3}), Variant(0.5f)}),
              S_OK);
    const auto& r = m_router->requests.back();
    EXPECT_EQ(r.header.nKeywordId, 63);
    ASSERT_EQ(r.WordCount(), 4u);
    EXPECT_EQ(r.Word(0), 1u);
    EXPECT_EQ(r.Word(1), 2u);
    EXPECT_EQ(r.Word(2), 3u);
    EXPECT_EQ(r.Word(3), FloatBits(0.5f));
}

TEST_F(ForwardingMembersTest, ServerBackedMembers) {
    Connect();
    Variant result;
    for (const VARIANT_BOOL reported : {VARIANT_BOOL{-1}, VARIANT_BOOL{1}, VARIANT_BOOL{0}}) {
        m_server->deviceOpen = reported;
        ASSERT_EQ(Get("DeviceOpen", {}, &result), S_OK);
        // This member compares with -1 exactly: a server reporting 1 gives FALSE, although 1 is
        // nonzero.
        EXPECT_EQ(result.boolVal, reported == -1 ? VARIANT_TRUE : VARIANT_FALSE) << reported;
    }
    ASSERT_EQ(Put("LogRXEnabled", {Variant(LONG{5})}), S_OK);
    // The LONG 5 is coerced to a BOOL before the server sees it, so -1 is stored and not 5.
    EXPECT_EQ(m_server->logRx, VARIANT_TRUE);
    // Here any nonzero value counts as TRUE, unlike DeviceOpen above. The two rules must not be
    // merged.
    m_server->logRx = 2;
    ASSERT_EQ(Get("LogRXEnabled", {}, &result), S_OK);
    EXPECT_EQ(result.boolVal, VARIANT_TRUE);

    ASSERT_EQ(Get("NodeNumber", {}, &result), S_OK);
    EXPECT_EQ(result.iVal, 4);
    // Builds a failure HRESULT in FACILITY_ITF whose low word is the host code plus 512. The
    // member has to take the 512 off again, so wCode shows the plain kErrNoLink.
    m_server->nodeResult = static_cast<HRESULT>(0x80040000u | (host::kErrNoLink + 512));
    EXPECT_EQ(Get("NodeNumber", {}, &result), DISP_E_EXCEPTION);
    EXPECT_EQ(m_excep.wCode, host::kErrNoLink);
    com::ClearExcepInfo(&m_excep);
    m_server->nodeResult = E_FAIL;
    EXPECT_EQ(Get("NodeNumber", {}, &result), DISP_E_EXCEPTION);
    // E_FAIL does not have that shape, so it is handed on unchanged in scode.
    EXPECT_EQ(m_excep.scode, E_FAIL);
    com::ClearExcepInfo(&m_excep);

    float value = 0;
    Variant out = Variant::ByRef(VT_R4, &value);
    ASSERT_EQ(Call("GetCommsRead", DISPATCH_METHOD, {Variant(SHORT{5}), out}), S_OK);
    // The stub answers half the address: 5 / 2 = 2.5.
    EXPECT_FLOAT_EQ(value, 2.5f);

    // A member of the server rule needs no sequencer; one of the sequencer rule needs no server.
    EXPECT_EQ(Get("Pos", {Variant(SHORT{0})}, &result), DISP_E_EXCEPTION);
    // The server is connected but Link was never called, so Pos still lacks its link. The members
    // above worked without a sequencer in the same way.
    EXPECT_EQ(m_excep.wCode, host::kErrNoLink);
    com::ClearExcepInfo(&m_excep);
}

// The program members that forward to the front sequencer's own program operations.
TEST_F(ForwardingMembersTest, ProgramMembersReachTheProgramOperations) {
    // Sleeping moves this clock forward instead of blocking, so the pauses below cost no real time
    // and can be read off NowMs. It starts at 0.
    sys::ManualClock clock(0, /*sleepAdvances=*/true);
    sys::ScopedClock installed(clock);
    Link();
    EXPECT_EQ(Call("DoVornBreak", DISPATCH_METHOD, {}), S_OK);
    ASSERT_EQ(m_router->requests.size(), 1u);
    EXPECT_EQ(m_router->requests[0].header.nKeywordId, 307);
    EXPECT_EQ(m_router->requests[0].WordCount(), 2u);
    EXPECT_EQ(m_router->requests[0].Word(0), 1u);

    // A negative wait is refused before any time passes; otherwise the clock would not stand at
    // exactly 40 after the next call.
    EXPECT_EQ(Call("DoWait", DISPATCH_METHOD, {Variant(LONG{-1})}), DISP_E_EXCEPTION);
    EXPECT_EQ(m_excep.wCode, host::kErrParameterNegative);
    EXPECT_EQ(Call("DoWait", DISPATCH_METHOD, {Variant(LONG{40})}), S_OK);
    EXPECT_EQ(clock.NowMs(), 40u);
    // Waiting is done on this side, so the count stays at the one request of DoVornBreak.
    EXPECT_EQ(m_router->requests.size(), 1u);

    // Break, the pause, then the program files of a file system that holds none.
    m_router->requests.clear();
    EXPECT_EQ(Call("DoDeleteDataObjects", DISPATCH_METHOD, {}), S_OK);
    // 40 ms from DoWait plus a 250 ms pause after the break.
    EXPECT_EQ(clock.NowMs(), 290u);
    ASSERT_EQ(m_router->requests.size(), 2u);
    EXPECT_EQ(m_router->requests[0].header.nKeywordId, 307);
    // No reply is queued for this request, and the deletion ends after it with success.
    EXPECT_EQ(m_router->requests[1].header.nKeywordId, 864);
}

// The request word that an argument of the walk below becomes.
uint32_t WalkWord(VARTYPE type) {
    switch (type) {
        case VT_R4: return FloatBits(10.5f);
        case VT_BOOL: return 1u;
        // Right for the integer arguments, which are passed as 2. Texts and dates get 2 as well,
        // so a text's entry merely holds its place and must stay outside the words compared below.
        default: return 2u;
    }
}

// The three forms that travel with bWrite 0; the walk expects 1 for the others.
bool IsReadForm(std::string_view form) { return form == "read" || form == "text_read" || form == "list_read"; }

// Every member of the sequencer rule, called once through the table with plain arguments (2 for
// integers, 10.5 for reals, TRUE, "mm"): a generic operation sends its keyword with the write flag
// of its form and the member's arguments as its request words; a fixed answer or an operation not
// built yet is raised as the member's error without a request.
TEST_F(ForwardingMembersTest, EverySequencerMemberReachesItsOperation) {
    // Three lookups by operation name sort the targets into generic, fixed-answer and not yet
    // built. The map stores pointers into the probe table instead of copies.
    std::map<std::string, const vm::vorn::testing::GenericOperationProbe*> generic;
    for (const auto& p : vm::vorn::testing::GenericOperationProbes()) generic[p.name] = &p;
    std::map<std::string, int> codes;
    for (const auto& p : vm::vorn::testing::FixedOperationProbes()) codes[p.name] = p.code;
    std::set<std::string> notBuilt;
    for (const char* name : vm::vorn::testing::NotBuiltOperations()) notBuilt.insert(name);

    std::size_t checked = 0, notBuiltChecked = 0;
    for (const ForwardingHandler& h : ControllerForwardingHandlers()) {
        const std::string_view target = h.target;
        // DoCamPhase has a hand-written handler; the scripted operations answer as their tests want.
        if (h.rule != ForwardingRule::kSequencer || std::string_view(h.member) == "DoCamPhase" ||
            target == "SetCoil" || target == "SetPLCTask" || target == "GetSupportsVorn" ||
            target == "GetFirmwareVersion")
            continue;
        SCOPED_TRACE(std::string(h.member) + (h.half == MemberHalf::kPut ? " put" : ""));
        // A new sequencer and router for each handler, so that the request found afterwards can
        // come from this call alone.
        Link();
        // Reachable by its name and by its identifier, with this handler.
        const com::DispMember* member = m_table.Find(h.id);
        ASSERT_NE(member, nullptr);
        // Comparing addresses shows that both lookups lead to the same entry, not to two alike.
        EXPECT_EQ(m_table.Find(h.member), member);
        // A method keeps its handler in the get slot, so just the put half looks elsewhere.
        EXPECT_EQ(h.half == MemberHalf::kPut ? member->put : member->get, h.handler);
        // Storage for by-reference arguments.
        std::vector<VARIANT> storage(member->params.size() + 1);
        // The slots must be valid empty variants before the member writes to them. The vector is
        // not resized after this, because the arguments hold addresses of its elements.
        for (auto& v : storage) VariantInit(&v);
        std::vector<Variant> args;
        std::vector<uint32_t> words;  // the words the inputs become, in order
        for (std::size_t i = 0; i < member->params.size(); ++i) {
            const VARTYPE t = member->params[i];
            if (t & VT_BYREF) {
                // A reference to a VARIANT can receive an output of any type. Outputs are not
                // sent, so no request word is noted for them.
                args.push_back(Variant::ByRef(VT_VARIANT, &storage[i]));
                continue;
            }
            // Noted in parameter order, which puts the index words at the front, where the
            // comparisons below expect them.
            words.push_back(WalkWord(t));
            switch (t) {
                case VT_I2: args.emplace_back(SHORT{2}); break;
                case VT_I4: args.emplace_back(LONG{2}); break;
                case VT_R4: args.emplace_back(10.5f); break;
                case VT_BOOL: args.emplace_back(true); break;
                case VT_BSTR: args.emplace_back("mm"); break;
                case VT_DATE: args.push_back(Variant::Date(0.0)); break;
                default: args.emplace_back(); break;
            }
        }
        WORD flags = DISPATCH_METHOD;
        if (member->kind == com::DispKind::Property) {
            flags = h.half == MemberHalf::kGet ? DISPATCH_PROPERTYGET : DISPATCH_PROPERTYPUT;
            if (h.half == MemberHalf::kPut) {
                // The new value follows the index arguments in both lists, as Put and the request
                // layout require. With one index and a float value, words is {2, bits of 10.5}.
                words.push_back(WalkWord(member->type));
                switch (member->type) {
                    case VT_R4: args.emplace_back(10.5f); break;
                    case VT_BSTR: args.emplace_back("mm"); break;
                    case VT_BOOL: args.emplace_back(true); break;
                    case VT_DATE: args.push_back(Variant::Date(0.0)); break;
                    // A SHORT serves for VT_I4 properties too, since the table coerces it to the
                    // declared type.
                    default: args.emplace_back(SHORT{2}); break;
                }
            }
        }
        Variant result;
        const HRESULT hr = Call(h.member, flags, args, &result);
        // Releases whatever the member wrote, such as a text. The outputs are not examined here.
        for (auto& v : storage) VariantClear(&v);
        const auto probe = generic.find(std::string(target));
        const auto code = codes.find(std::string(target));
        if (probe != generic.end()) {
            const auto& p = *probe->second;
            const std::string_view form = p.form;
            EXPECT_EQ(hr, S_OK);
            ASSERT_EQ(m_router->requests.size(), 1u);
            const auto& r = m_router->requests[0];
            EXPECT_EQ(r.header.nKeywordId, p.keyword);
            EXPECT_EQ(r.header.bWrite, IsReadForm(form) ? 0 : 1);
            // The form noresponse_write implies the flag; for the other forms the probe data says
            // whether it is set.
            EXPECT_EQ(r.header.bNoResponse, form == "noresponse_write" ? 1 : p.noResponse);
            std::vector<uint32_t> sent;
            for (std::size_t i = 0; i < r.WordCount(); ++i) sent.push_back(r.Word(i));
            if (form == "read" || form == "text_read") {
                // The index words only.
                ASSERT_GE(words.size(), static_cast<std::size_t>(p.indexWords));
                EXPECT_EQ(sent, std::vector<uint32_t>(words.begin(), words.begin() + p.indexWords));
            } else if (form == "write" || form == "retried_write" || form == "broadcast_write" ||
                       form == "noresponse_write" || form == "command_value" || form == "command") {
                // The value word counts here as well as the indexes. A command without arguments
                // compares two empty lists.
                EXPECT_EQ(sent, words);
            } else if (form == "text_write") {
                // Just the index words are compared; the text after them has no counterpart in
                // words.
                ASSERT_GE(sent.size(), static_cast<std::size_t>(p.indexWords));
                EXPECT_EQ(std::vector<uint32_t>(sent.begin(), sent.begin() + p.indexWords),
                          std::vector<uint32_t>(words.begin(), words.begin() + p.indexWords));
            }
            // Requests of the axis_list and list_read forms match no branch above, so they are
            // counted after the header checks alone.
            ++checked;
        } else if (code != codes.end()) {
            EXPECT_EQ(hr, DISP_E_EXCEPTION);
            // Holds while the process error offset is 0, since the offset is added to wCode.
            EXPECT_EQ(m_excep.wCode, code->second);
            EXPECT_TRUE(m_router->requests.empty());
            ++checked;
        } else if (notBuilt.count(std::string(target))) {
            EXPECT_EQ(hr, DISP_E_EXCEPTION);
            EXPECT_EQ(m_excep.wCode, host::kErrNotAvailableOnPlatform);
            EXPECT_TRUE(m_router->requests.empty());
            ++notBuiltChecked;
        }
        com::ClearExcepInfo(&m_excep);
    }
    // A target found in none of the three lookups is called but not judged. This lower bound fails
    // the test if many handlers slip through that way.
    EXPECT_GT(checked, 1300u);
    // Every forwarded operation has its own code now; one added without it must still answer 1062.
    EXPECT_EQ(notBuiltChecked, 0u);
    EXPECT_TRUE(notBuilt.empty());
}

}  // namespace
}  // namespace vm::vorn::api
