// Members with array arguments, list results, texts and server-backed values, called through the
// control's dispatch interface over a recording router.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DispatchValues.h"
#include "RouterControlTest.h"
#include "VornControls/protocol/IcmWords.h"

namespace vm::vorn::testing {
namespace {

// Members are called by name on a control whose router records the requests and answers them from
// a queue of scripted replies. A test queues replies in the order the member will ask for them,
// makes the call, then checks the result along with the keywords and words that were sent. The
// server-backed members are checked against a fake server instead. Some tests add a second control
// without a link, to show which refusal comes first.
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

class ListAndTextMembersTest : public RouterControlTest {
protected:
    void SetUp() override { LinkToRouter(TRUE); }
};

TEST_F(ListAndTextMembersTest, ArrayArgumentsAreCheckedBeforeTheLinkAndBeforeAnythingIsSent) {
    Variant byReference = VariantArray<float>(VT_R4, {1, 2});
    // This variant holds the address of the other variant's array pointer, not a copy of the
    // array, so byReference has to outlive it.
    Variant reference = Variant::ByRef(static_cast<VARTYPE>(VT_ARRAY | VT_R4), &byReference.parray);
    const Variant positions = VariantArray<float>(VT_R4, {1, 2});
    // With a count of -1 the array's first element is the count. A real count is cut, not rounded:
    // {2.9, 1, 2, 3} claims 2 values but holds 3, which gives 1128, whereas rounding to 3 would
    // have matched. {3, 0, 1} claims 3 and holds 2.
    struct Case {
        const char* what;
        std::function<HRESULT(IDispatch*)> call;
        HRESULT expected;
    } cases[] = {
        {"CommsMultiple count 3, four values",
         [](IDispatch* d) { return vm::com::PutProperty(d, IdOf(d, "CommsMultiple"), VariantArray<float>(VT_R4, {1, 2, 3, 4}), {Variant(SHORT{1}), Variant(SHORT{3})}); },
         Raised(1130)},
        {"CommsMultiple counted form with a wrong count",
         [](IDispatch* d) { return vm::com::PutProperty(d, IdOf(d, "CommsMultiple"), VariantArray<float>(VT_R4, {2.9f, 1, 2, 3}), {Variant(SHORT{1}), Variant(SHORT{-1})}); },
         Raised(1128)},
        {"OkToLoadMove counted form with a wrong count",
         [](IDispatch* d) { VARIANT r; VariantInit(&r); return vm::com::GetProperty(d, IdOf(d, "OkToLoadMove"), &r, {Variant(SHORT{-1}), VariantArray<int16_t>(VT_I2, {3, 0, 1})}); },
         Raised(1128)},
        {"SetBusReceiveTelegram with 16-bit values",
         [](IDispatch* d) { return vm::com::CallMethod(d, IdOf(d, "SetBusReceiveTelegram"), {Variant(SHORT{1}), Variant(SHORT{2}), VariantArray<int16_t>(VT_I2, {1, 2})}); },
         E_INVALIDARG},
        {"SetMultipleInterpolatedMoves without its count",
         [](IDispatch* d) { return vm::com::CallMethod(d, IdOf(d, "SetMultipleInterpolatedMoves"), {VariantArray<float>(VT_R4, {3, 1, 2})}); },
         Raised(1128)},
        {"DoMoveFiducial with an array by reference",
         [&](IDispatch* d) {
             // The fourth argument is the array by reference. The fifth has the same element type
             // and values but is passed by value.
             return vm::com::CallMethod(d, IdOf(d, "DoMoveFiducial"),
                                        {Variant(SHORT{0}), Variant(SHORT{1}), Variant(SHORT{1}), reference, positions,
                                         Variant(SHORT{0}), Variant(SHORT{0}), Variant(SHORT{1}), Variant(SHORT{5}),
                                         Variant(FLOAT{2}), Variant(SHORT{0}), Variant(SHORT{0}), Variant(SHORT{0})});
         },
         E_INVALIDARG},
        {"VornExtendedStatus with a text", [](IDispatch* d) { VARIANT r; VariantInit(&r); return vm::com::GetProperty(d, IdOf(d, "VornExtendedStatus"), &r, {Variant(SHORT{2}), Variant("x")}); }, E_INVALIDARG},
        {"DoVornCommandEx with a real array", [](IDispatch* d) { return vm::com::CallMethod(d, IdOf(d, "DoVornCommandEx"), {Variant(SHORT{2}), VariantArray<float>(VT_R4, {1})}); }, E_INVALIDARG},
    };
    // The same calls go to a control that has no link. They must give the argument's error and not
    // the one for a missing link, which proves that the arguments are checked first.
    ControlFixture unlinked;
    for (const Case& c : cases) {
        // These calls do not go through the fixture's Get and Call, so the recorded requests are
        // cleared by hand and the count below covers one call.
        m_router->requests.clear();
        EXPECT_EQ(c.expected, c.call(f.Dispatch())) << c.what;
        EXPECT_EQ(0u, Sent()) << c.what;
        EXPECT_EQ(c.expected, c.call(unlinked.Dispatch())) << c.what << " without a link";
    }
}

TEST_F(ListAndTextMembersTest, ArraysReachTheirOperationsAndRefusalsAreRaised) {
    Variant result;
    ASSERT_EQ(S_OK, Get("OkToLoadMove", {Variant(SHORT{2}), VariantArray<int16_t>(VT_I2, {4, -1})}, &result));
    EXPECT_EQ(VT_BOOL, result.vt);
    EXPECT_NE(0, result.boolVal);
    ASSERT_EQ(1u, Sent());
    EXPECT_EQ(556u, Keyword(0));
    const std::vector<uint32_t> axes = Words(0);
    // The size is checked before three words are taken, because an iterator past the end would be
    // undefined behaviour. Words after the third are left unchecked.
    ASSERT_GE(axes.size(), 3u);
    // The count 2 goes first, then the axes. The 16-bit -1 is sign-extended to 0xFFFFFFFF on its
    // way to a 32-bit word.
    EXPECT_EQ((std::vector<uint32_t>{2, 4, 0xFFFFFFFFu}), std::vector<uint32_t>(axes.begin(), axes.begin() + 3));
    // An error code in the controller's reply is raised under the same number.
    m_router->QueueReply(40);
    EXPECT_EQ(Raised(40), Get("OkToLoadMove", {Variant(SHORT{1}), VariantArray<int16_t>(VT_I2, {0})}, &result));

    ASSERT_EQ(S_OK, Call("SetBusReceiveTelegram", {Variant(SHORT{1}), Variant(SHORT{2}), VariantArray<int32_t>(VT_I4, {7, -8})}));
    ASSERT_EQ(1u, Sent());
    // The two values follow the arguments directly, with no count word between them, and -8
    // travels as 0xFFFFFFF8.
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 7, 0xFFFFFFF8u}), Words(0));
}

TEST_F(ListAndTextMembersTest, BusBaudsAskAgainWithTheOlderCapacityOnlyAfter1093) {
    // The first request has room for ten words. Refused with 1093, it is repeated with room for
    // nine: the count and eight rates.
    m_router->QueueReply(1093);
    m_router->QueueWordsReply(0, {8, 10, 20, 50, 125, 250, 500, 800, 1000});
    Variant bauds;
    ASSERT_EQ(S_OK, Get("BusBaudsSupported", {Variant(SHORT{1})}, &bauds));
    EXPECT_EQ(VT_ARRAY | VT_I4, bauds.vt);
    // The leading 8 is the count, so it is dropped from the list.
    EXPECT_EQ((std::vector<int32_t>{10, 20, 50, 125, 250, 500, 800, 1000}), ArrayElements<int32_t>(bauds));
    ASSERT_EQ(2u, Sent());
    EXPECT_EQ(4u * 10, m_router->requests[0].header.nReplyBytes);
    EXPECT_EQ(4u * 9, m_router->requests[1].header.nReplyBytes);

    // A count of zero is a success that leaves the result VT_EMPTY, not an array with no elements.
    m_router->QueueWordsReply(0, {0});
    VariantClear(&bauds);
    ASSERT_EQ(S_OK, Get("BusBaudsSupported", {Variant(SHORT{1})}, &bauds));
    EXPECT_EQ(VT_EMPTY, bauds.vt);
    // The second request's error is final: 1093 leads to one retry, and the 41 that answers it is
    // raised.
    m_router->QueueReply(1093);
    m_router->QueueReply(41);
    EXPECT_EQ(Raised(41), Get("BusBaudsSupported", {Variant(SHORT{1})}, &bauds));
    // An error other than 1093 is raised at once, so a single request is sent.
    m_router->QueueReply(41);
    EXPECT_EQ(Raised(41), Get("BusBaudsSupported", {Variant(SHORT{1})}, &bauds));
    EXPECT_EQ(1u, Sent());
    // A controller that claims more than it was asked for.
    m_router->QueueWordsReply(0, {33});
    // A count of 33 is refused with 1066 rather than used to read values that the reply does not
    // hold.
    EXPECT_EQ(Raised(1066), Get("SerialBaudsSupported", {Variant(SHORT{0})}, &bauds));
}

TEST_F(ListAndTextMembersTest, TabListsBecomeTheTextsBeforeEachTab) {
    // A tab ends a text rather than separating two. So "first\tsecond" gives one text and drops
    // "second", while "a\t\tc\t" gives three, the middle one empty. With no tab the result is
    // VT_EMPTY.
    struct Case {
        std::string reply;
        std::vector<std::string> texts;
        VARTYPE vt;
    } cases[] = {
        {"first\tsecond", {"first"}, VT_ARRAY | VT_BSTR},
        {"a\t\tc\t", {"a", "", "c"}, VT_ARRAY | VT_BSTR},
        {"no tab at all", {}, VT_EMPTY},
        {std::string(1000, 'x'), {}, VT_EMPTY},  // no terminator inside the buffer
    };
    for (const Case& c : cases) {
        for (const char* member : {"ErrorBitmapStrings", "BusTelegramDiagnosticStrings"}) {
            // The reply is queued inside the loop over the members, because each call uses one up.
            m_router->QueueReply(0, Bytes(c.reply));
            Variant texts;
            ASSERT_EQ(S_OK, Get(member, {Variant(SHORT{2})}, &texts)) << member;
            EXPECT_EQ(c.vt, texts.vt) << member << " " << c.reply.substr(0, 20);
            EXPECT_EQ(c.texts, TextElements(texts)) << member;
        }
    }
}

TEST_F(ListAndTextMembersTest, VornCommandsTakeTheirParameterAsIntegersOrText) {
    ASSERT_EQ(S_OK, Call("DoVornCommandEx", {Variant(SHORT{5}), Variant(DOUBLE{2.7})}));
    ASSERT_EQ(1u, Sent());
    EXPECT_EQ(307u, Keyword(0));
    // A real parameter is rounded to the nearest integer, 2.7 to 3, unlike the count in an array,
    // which is cut.
    EXPECT_EQ(3u, Words(0).back());
    ASSERT_EQ(S_OK, Call("DoVornCommandEx", {Variant(SHORT{5}), VariantArray<int32_t>(VT_I4, {11, 12})}));
    const std::vector<uint32_t> values = Words(0);
    ASSERT_GE(values.size(), 2u);
    // The array's elements are the last two words of the request. What stands before them is not
    // compared here.
    EXPECT_EQ((std::vector<uint32_t>{11, 12}), std::vector<uint32_t>(values.end() - 2, values.end()));
    ASSERT_EQ(S_OK, Call("DoVornCommandEx", {Variant(SHORT{5}), Variant("prog")}));
    // This refers to bytes inside the recorded request, so it is used before the next call changes
    // the recording.
    const auto& text = m_router->requests.at(0).request;
    EXPECT_NE(std::string(text.begin(), text.end()).find("prog"), std::string::npos);

    m_router->QueueWordsReply(0, {77});
    Variant status;
    ASSERT_EQ(S_OK, Get("VornExtendedStatus", {Variant(SHORT{4}), Variant(LONG{9})}, &status));
    EXPECT_EQ(77, status.lVal);
}

TEST_F(ListAndTextMembersTest, PrintFallsBackToCharactersAndStopsAtTheFirstFailure) {
    // Refusing the whole text with 66 makes the member send it again one character at a time.
    // Requests without a queued reply succeed, so "abc" takes one request under 716 and three
    // under 385.
    m_router->QueueReply(66);
    ASSERT_EQ(S_OK, Call("DoPrint", {Variant(LONG{1}), Variant("abc")}));
    ASSERT_EQ(4u, Sent());
    EXPECT_EQ(716u, Keyword(0));
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(385u, Keyword(i));
        // Each request carries the first argument and one character code: for i = 2 that is 1 and
        // 'b'.
        EXPECT_EQ((std::vector<uint32_t>{1, static_cast<uint32_t>('a' + i - 1)}), Words(i));
    }
    // 17 starts the same fallback. The first character succeeds and the second fails with 5, so
    // "c" is not sent and 5 is raised in place of 17.
    m_router->QueueReply(17);
    m_router->QueueReply(0);
    m_router->QueueReply(5);
    EXPECT_EQ(Raised(5), Call("DoPrint", {Variant(LONG{1}), Variant("abc")}));
    EXPECT_EQ(3u, Sent());
    // An empty text has no characters to fall back to, so the original refusal must be raised and
    // not lost as a success.
    m_router->QueueReply(17);
    EXPECT_EQ(Raised(17), Call("DoPrint", {Variant(LONG{1}), Variant("")}));
    EXPECT_EQ(1u, Sent());
    // 12 does not start the fallback and is raised after one request.
    m_router->QueueReply(12);
    EXPECT_EQ(Raised(12), Call("DoPrint", {Variant(LONG{1}), Variant("abc")}));
    EXPECT_EQ(1u, Sent());
}

TEST_F(ListAndTextMembersTest, MotorBrakeSendsAFlag) {
    ASSERT_EQ(S_OK, Put("MotorBrake", {Variant(SHORT{2})}, Variant(LONG{5})));
    ASSERT_EQ(1u, Sent());
    EXPECT_EQ(784u, Keyword(0));
    // A value other than zero is sent as 1, so the 5 does not reach the controller.
    EXPECT_EQ((std::vector<uint32_t>{2, 1}), Words(0));
}

TEST_F(ListAndTextMembersTest, ServerBackedMembersAskTheServerFirst) {
    Variant text;
    ASSERT_EQ(S_OK, Get("USBDriverVersion", {}, &text));
    EXPECT_EQ("2.4.1", std::string(text.bstrVal));
    // With the name gone from the server, the member raises 1062 instead of returning the version
    // it read before.
    f.server->m_names.erase("getUSBDriverVersion");
    EXPECT_EQ(Raised(1062), Get("USBDriverVersion", {}, &text));
    ASSERT_EQ(S_OK, Put("LogFilename", {}, Variant("trace.log")));
    EXPECT_EQ("trace.log", f.server->logFilename);
    VariantClear(&text);
    ASSERT_EQ(S_OK, Get("LogFilename", {}, &text));
    EXPECT_EQ("trace.log", std::string(text.bstrVal));

    // Without a server the two reads raise 1062 but the write raises 1127, so a caller cannot test
    // for one code.
    ControlFixture unlinked;
    EXPECT_EQ(Raised(1062), vm::com::GetProperty(unlinked.Dispatch(), IdOf(unlinked.Dispatch(), "USBDriverVersion"), &text));
    EXPECT_EQ(Raised(1062), vm::com::GetProperty(unlinked.Dispatch(), IdOf(unlinked.Dispatch(), "InterfaceID"), &text));
    EXPECT_EQ(Raised(1127), vm::com::PutProperty(unlinked.Dispatch(), IdOf(unlinked.Dispatch(), "LogFilename"), Variant("x")));
}

}  // namespace
}  // namespace vm::vorn::testing
