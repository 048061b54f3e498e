// The motion members with arrays and axis lists, called through the control's dispatch interface
// as a container calls them, over a recording router.
#include <gtest/gtest.h>

#include <vector>

#include "DispatchValues.h"
#include "RouterControlTest.h"
#include "VornControls/protocol/IcmWords.h"
#include "platform/com/OleException.h"
#include "platform/com/SafeArray.h"

namespace vm::vorn::testing {
namespace {

using vm::com::Variant;

// Motion members are called by name with arrays of shorts, floats or longs, and the recorded
// requests show what reached the controller. Most tests pair an accepted call with near misses in
// count, element type or presence, and check that the refused ones sent nothing. The last two
// tests use no router: one passes values to a fake server, the other has no link at all.
Variant Shorts(const std::vector<SHORT>& v) { return VariantArray(VT_I2, v); }
Variant Floats(const std::vector<float>& v) { return VariantArray(VT_R4, v); }
Variant Longs(const std::vector<LONG>& v) { return VariantArray(VT_I4, v); }

class MotionMembersTest : public RouterControlTest {
protected:
    // The link is made in the constructor, which runs before each test's body.
    MotionMembersTest() { LinkToRouter(FALSE); }
};

TEST_F(MotionMembersTest, VectorMovesTakeAnExplicitCountOrTheCountFirstForm) {
    const Variant axes = Shorts({0, 1, 2});
    const Variant positions = Floats({10, 20, 30});
    ASSERT_EQ(S_OK, Call("VectorA", {Variant(SHORT{3}), axes, positions}));
    EXPECT_EQ(505, Keyword(0));
    // The count goes first, then the three axes, then the positions as the bits of 32-bit floats.
    EXPECT_EQ((std::vector<uint32_t>{3, 0, 1, 2, FloatBits(10), FloatBits(20), FloatBits(30)}), Words(0));
    // The explicit count must equal the length of both arrays. A count of 2 with three elements is
    // refused, not cut to the first two.
    EXPECT_EQ(Raised(1130), Call("VectorA", {Variant(SHORT{2}), axes, positions}));
    EXPECT_EQ(0u, Sent());

    // A count of -1 means that each array starts with its own count. {2, 0, 1} is two axes and {2,
    // 5.5, 7} two positions, and the request carries the count once.
    ASSERT_EQ(S_OK, Call("VectorR", {Variant(SHORT{-1}), Shorts({2, 0, 1}), Floats({2, 5.5f, 7})}));
    EXPECT_EQ(506, Keyword(0));
    EXPECT_EQ((std::vector<uint32_t>{2, 0, 1, FloatBits(5.5f), FloatBits(7)}), Words(0));
    // The axes claim 3 but only two follow, which is 1128: an array that contradicts its own
    // count.
    EXPECT_EQ(Raised(1128), Call("VectorA", {Variant(SHORT{-1}), Shorts({3, 0, 1}), Floats({2, 5.5f, 7})}));
    // Both arrays agree with their own counts, but two axes do not match one position, which is
    // 1130.
    EXPECT_EQ(Raised(1130), Call("VectorA", {Variant(SHORT{-1}), Shorts({2, 0, 1}), Floats({1, 5.5f})}));

    // Element types and required arrays.
    EXPECT_EQ(E_INVALIDARG, Call("VectorA", {Variant(SHORT{3}), Longs({0, 1, 2}), positions}));
    EXPECT_EQ(E_INVALIDARG, Call("VectorA", {Variant(SHORT{3}), axes, Variant(LONG{4})}));
    EXPECT_EQ(0u, Sent());
}

TEST_F(MotionMembersTest, GoAndTheAxisCommands) {
    ASSERT_EQ(S_OK, Call("DoGo2", {Variant(SHORT{4}), Variant(SHORT{7})}));
    ASSERT_EQ(1u, Sent());
    EXPECT_EQ(218, Keyword(0));
    // The fixed-argument forms build the same request as the array form: the count, then the axes.
    EXPECT_EQ((std::vector<uint32_t>{2, 4, 7}), Words(0));
    ASSERT_EQ(S_OK, Call("DoGo4", {Variant(SHORT{1}), Variant(SHORT{2}), Variant(SHORT{3}), Variant(SHORT{4})}));
    EXPECT_EQ((std::vector<uint32_t>{4, 1, 2, 3, 4}), Words(0));
    ASSERT_EQ(S_OK, Call("DoGo", {Variant(SHORT{-1}), Shorts({2, 5, 6})}));
    EXPECT_EQ((std::vector<uint32_t>{2, 5, 6}), Words(0));
    // The explicit count 1 does not match the two axes, so it is 1130 as for the vector moves.
    EXPECT_EQ(Raised(1130), Call("DoGo", {Variant(SHORT{1}), Shorts({5, 6})}));

    // These commands share one request layout, the count 1 followed by the axis, and differ just
    // in the keyword.
    const struct {
        const char* member;
        KeywordId keyword;
    } commands[] = {{"DoStop", 450}, {"DoCancel", 71}, {"DoReset", 412}, {"DoDefault", 125}};
    for (const auto& c : commands) {
        ASSERT_EQ(S_OK, Call(c.member, {Variant(SHORT{3})})) << c.member;
        EXPECT_EQ(c.keyword, Keyword(0)) << c.member;
        EXPECT_EQ((std::vector<uint32_t>{1, 3}), Words(0)) << c.member;
    }
}

TEST_F(MotionMembersTest, TableMembersCheckTheirArrays) {
    const float a = 1.f, b = 2.f, c = 3.f;
    // The first table carries its count in front, {3, a, b, c}, while the second is plain and must
    // have as many elements as that count. Both have three values here, and the call takes five
    // requests.
    ASSERT_EQ(S_OK, Call("CamTable", {Variant(SHORT{0}), Floats({3, a, b, c}), Floats({4, 5, 6})}));
    ASSERT_EQ(5u, Sent());
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 3}), Words(2));
    EXPECT_EQ(234, Keyword(4));
    EXPECT_EQ(Raised(1130), Call("CamTable", {Variant(SHORT{0}), Floats({3, a, b, c}), Floats({4, 5, 6, 7})}));
    // The first table claims 3 values and holds 2. An empty variant stands for an absent second
    // table and is accepted as such.
    EXPECT_EQ(Raised(1128), Call("CamTable", {Variant(SHORT{0}), Floats({3, a, b}), Variant()}));
    EXPECT_EQ(E_INVALIDARG, Call("CamTable", {Variant(SHORT{0}), Variant(LONG{3}), Variant()}));
    // The first table is required, so leaving it out is an invalid argument and not an empty
    // table.
    EXPECT_EQ(E_INVALIDARG, Call("PrecisionTable", {Variant(SHORT{0}), Variant(), Variant()}));
    EXPECT_EQ(Raised(1130), Call("SplineTable", {Variant(SHORT{0}), Floats({2, a, b}), Floats({a}), Variant()}));
    EXPECT_EQ(0u, Sent());

    ASSERT_EQ(S_OK, Call("PrecisionTable", {Variant(SHORT{1}), Floats({2, a, b}), Variant()}));
    // The number of requests before the final one is not fixed here, so the keyword is read from
    // the last request.
    EXPECT_EQ(235, Keyword(Sent() - 1));
    ASSERT_EQ(S_OK, Call("CamBoxData", {Variant(SHORT{1}), Variant(SHORT{2}), Variant(SHORT{3}), Variant(SHORT{4}),
                                        Variant(SHORT{5}), Floats({1, a})}));
    EXPECT_EQ(107, Keyword(Sent() - 1));

    // Segments: required, count-first, at least one; the start segment is the operation's check.
    ASSERT_EQ(S_OK, Call("CamSegment", {Variant(SHORT{0}), Variant(SHORT{1}), Variant(LONG{5}), Floats({2, a, b})}));
    EXPECT_EQ((std::vector<uint32_t>{0, 12, 3}), Words(0));
    // A count of 0 and an absent array both give 1129, since at least one segment is needed. {3,
    // a} gives 1128 because two values are lacking, and a third argument of 0 gives 1140 although
    // its array is valid.
    EXPECT_EQ(Raised(1129), Call("CamSegment", {Variant(SHORT{0}), Variant(SHORT{1}), Variant(LONG{5}), Floats({0})}));
    EXPECT_EQ(Raised(1129), Call("SplineSegment", {Variant(SHORT{0}), Variant(SHORT{1}), Variant(LONG{5}), Variant()}));
    EXPECT_EQ(Raised(1128), Call("SplineSegment", {Variant(SHORT{0}), Variant(SHORT{1}), Variant(LONG{5}), Floats({3, a})}));
    EXPECT_EQ(Raised(1140), Call("SplineSegment", {Variant(SHORT{0}), Variant(SHORT{1}), Variant(LONG{0}), Floats({1, a})}));
    EXPECT_EQ(0u, Sent());
}

TEST_F(MotionMembersTest, AsyncErrorsTravelAsTwoWordsAndTwelveAxisArrays) {
    // The record is 26 words: two single values, twelve errors and twelve warnings. Word i holds
    // 100 + i, so a shifted field shows in its value: errors start at 102, warnings at 114, and
    // the last is 125.
    std::vector<uint32_t> record(26);
    for (uint32_t i = 0; i < 26; ++i) record[i] = 100 + i;
    m_router->QueueWordsReply(0, record);
    LONG present = 0, misc = 0;
    Variant errors, warnings;
    // The outputs are passed by reference, and the arrays come back inside the two variants.
    ASSERT_EQ(S_OK, Call("GetAsyncError", {Variant::ByRef(VT_I4, &present), Variant::ByRef(VT_I4, &misc),
                                           Variant::ByRef(VT_VARIANT, static_cast<VARIANT*>(&errors)),
                                           Variant::ByRef(VT_VARIANT, static_cast<VARIANT*>(&warnings))}));
    EXPECT_EQ(100, present);
    EXPECT_EQ(101, misc);
    ASSERT_EQ(VT_ARRAY | VT_I4, errors.vt);
    // The type and length are checked before the elements are read through the raw data pointer.
    ASSERT_EQ(12u, errors.parray->rgsabound[0].cElements);
    EXPECT_EQ(102, static_cast<const LONG*>(errors.parray->pvData)[0]);
    EXPECT_EQ(125, static_cast<const LONG*>(warnings.parray->pvData)[11]);

    // All four outputs absent: the record is still read and its error raised.
    m_router->requests.clear();
    m_router->QueueReply(1010);
    try {
        // This calls the control directly, so the error arrives as an exception. Through the
        // dispatch interface it would come back as a result code.
        f.control->GetAsyncError(nullptr, nullptr, nullptr, nullptr);
        ADD_FAILURE() << "no error raised";
    } catch (const com::COleDispatchException& e) {
        EXPECT_EQ(1010, e.m_wCode);
    }
    EXPECT_EQ(1u, Sent());

    std::vector<LONG> twelve(12);
    for (LONG i = 0; i < 12; ++i) twelve[i] = i;
    ASSERT_EQ(S_OK, Call("SetAsyncError", {Variant(LONG{1}), Variant(LONG{2}), Longs(twelve), Longs(twelve)}));
    const auto words = Words(0);
    ASSERT_EQ(26u, words.size());
    EXPECT_EQ(1u, words[0]);
    // After the two leading words the errors fill words 2 to 13 and the warnings 14 to 25, so both
    // of these are the last element, 11.
    EXPECT_EQ(11u, words[13]);
    EXPECT_EQ(11u, words[25]);
    // When writing, each array must be there with exactly twelve elements, whereas the outputs of
    // GetAsyncError may be absent.
    EXPECT_EQ(E_INVALIDARG, Call("SetAsyncError", {Variant(LONG{1}), Variant(LONG{2}), Longs({1, 2}), Longs(twelve)}));
    EXPECT_EQ(E_INVALIDARG, Call("SetAsyncError", {Variant(LONG{1}), Variant(LONG{2}), Longs(twelve), Variant()}));
    EXPECT_EQ(0u, Sent());
}

TEST(MotionMembers, CommsWriteMultiplePassesTheValuesToTheServerUnchanged) {
    ControlFixture f;
    f.LinkToServer();
    IDispatch* d = f.Dispatch();
    ASSERT_EQ(S_OK, vm::com::CallMethod(d, IdOf(d, "SetCommsWriteMultiple"), {Variant(SHORT{6}), Floats({1.5f, 2.5f})}));
    ASSERT_EQ(1u, f.server->commsWrites.size());
    EXPECT_EQ(6, f.server->commsWrites[0].first);
    const VARIANT& values = f.server->commsWrites[0].second;
    // The server gets the same kind of float array, with no count added and no change of element
    // type.
    ASSERT_EQ(VT_ARRAY | VT_R4, values.vt);
    EXPECT_EQ(2.5f, static_cast<const float*>(values.parray->pvData)[1]);

    // A host error that the server returns is raised by the control under the same number.
    f.server->commsWriteResult = FakeVornServer::HostError(1003);
    EXPECT_EQ(Raised(1003), vm::com::CallMethod(d, IdOf(d, "SetCommsWriteMultiple"), {Variant(SHORT{6}), Floats({1})}));
}

TEST(MotionMembers, WithoutALinkOrServerNothingIsSent) {
    ControlFixture f;
    IDispatch* d = f.Dispatch();
    // The arguments in these calls are well formed, so the missing link is what refuses them, with
    // 1127.
    EXPECT_EQ(Raised(1127), vm::com::CallMethod(d, IdOf(d, "DoStop"), {Variant(SHORT{1})}));
    EXPECT_EQ(Raised(1127), vm::com::CallMethod(d, IdOf(d, "VectorA"), {Variant(SHORT{1}), Shorts({0}), Floats({1})}));
    EXPECT_EQ(Raised(1127), vm::com::CallMethod(d, IdOf(d, "SetCommsWriteMultiple"), {Variant(SHORT{1}), Floats({1})}));
    // The refused calls must not start a server as a side effect.
    EXPECT_EQ(0, f.creations);
}

}  // namespace
}  // namespace vm::vorn::testing
