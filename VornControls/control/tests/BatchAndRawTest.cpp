// Command batches, raw ICM requests and the array arguments of members.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "ControlFixture.h"
#include "VornControls/control/VariantArrayData.h"
#include "VornControls/protocol/testing/RecordingRouter.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/SafeArray.h"

namespace vm::vorn::testing {
namespace {

using vm::com::Variant;

// These three members are called by number, whereas Pos is resolved by name through IdOf.
constexpr DISPID kBegin = 185;
constexpr DISPID kExecute = 894;
constexpr DISPID kTransmit = 357;

// Executing a batch is a property read whose argument holds the flags. The tests use 0 to send the
// collected commands and 2 to discard them; the codes come back in out.
HRESULT Execute(ControlFixture& f, LONG flags, VARIANT* out) {
    return vm::com::GetProperty(f.Dispatch(), kExecute, out, {Variant(flags)});
}

// With a batch open this put is collected instead of sent, and still returns S_OK.
HRESULT PutPos(ControlFixture& f, SHORT axis, float value) {
    return vm::com::PutProperty(f.Dispatch(), IdOf(f.Dispatch(), "Pos"), Variant(value), {Variant(axis)});
}

// A VARIANT holding a new one-dimensional array of the given type and element count.
Variant ArrayOf(VARTYPE vt, ULONG count, bool byReference = false, SAFEARRAY** holder = nullptr) {
    // The vector has lower bound 0, so element i is found at pvData[i] and rgsabound[0].cElements
    // is the count.
    SAFEARRAY* psa = SafeArrayCreateVector(vt, 0, count);
    Variant v;
    if (byReference) {
        *holder = psa;
        // A by-reference VARIANT does not own the array. The caller must pass a holder that
        // outlives the VARIANT and must destroy the array itself.
        v.vt = VT_BYREF | VT_ARRAY | vt;
        v.pparray = holder;
    } else {
        // By value the VARIANT owns the array, and clearing it frees the array.
        v.vt = VT_ARRAY | vt;
        v.parray = psa;
    }
    return v;
}

// The control's reads sent ahead, as a client in its process uses them: the first run of the
// property reads answers at once and sends nothing, the reads go to the link together, and the second run
// takes each read's own value or error (the late one raises its own code, its neighbours their
// values); the control answers as usual afterwards. Without a link, or on a link that sends one
// request at a time, nothing is read ahead.
TEST(ReadsSentAhead, EachReadTakesItsOwnAnswerThroughTheControl) {
    ControlFixture f;
    vm::com::ComPtr<IControllerReadAhead> ahead;
    ASSERT_EQ(S_OK, f.control->QueryInterface(IControllerReadAhead::kIid, ahead.ReleaseAndGetVoidAddress()));
    // Without a link there is nothing to read ahead on, and the call fails with E_FAIL instead of
    // a raised code.
    EXPECT_EQ(E_FAIL, ahead->BeginReadAhead());

    auto owned = std::make_unique<RecordingRouter>();
    // The link takes ownership of the router, so this plain pointer is kept to queue replies and
    // inspect requests. It must not be used after the link is gone.
    RecordingRouter* router = owned.get();
    ASSERT_EQ(S_OK, f.control->MakeFrontLink(std::move(owned), FALSE));
    // Both runs must make the same reads, since the second run collects the answers to what the
    // first one noted.
    const auto reads = [&](Variant* first, Variant* second, Variant* third) {
        return std::array<HRESULT, 3>{f.Get("InState", {Variant(SHORT{0})}, first),
                                      f.Get("MoveBufferID", {Variant(SHORT{0})}, second),
                                      f.Get("InState", {Variant(SHORT{1})}, third)};
    };
    ASSERT_EQ(S_OK, ahead->BeginReadAhead());
    Variant a, b, c;
    for (HRESULT hr : reads(&a, &b, &c)) EXPECT_EQ(S_OK, hr);
    EXPECT_TRUE(router->requests.empty());
    // The replies are queued in the order of the reads. The middle one is an error, to show that
    // 1092 reaches MoveBufferID and leaves both InState reads intact.
    router->QueueWordsReply(0, {0x15});
    router->QueueWordsReply(1092, {});
    router->QueueWordsReply(0, {7});
    ASSERT_EQ(S_OK, ahead->SendReadAhead());
    // One entry of 3 means a single joint transmission of three requests, not three separate ones.
    EXPECT_EQ(std::vector<std::size_t>{3}, router->together);
    const auto results = reads(&a, &b, &c);
    EXPECT_EQ(S_OK, results[0]);
    EXPECT_EQ(0x15, a.lVal);
    EXPECT_EQ(Raised(1092), results[1]);
    EXPECT_EQ(S_OK, results[2]);
    EXPECT_EQ(7, c.lVal);
    // Still three, so the second run was answered from the replies already received.
    EXPECT_EQ(3u, router->requests.size());
    ASSERT_EQ(S_OK, ahead->EndReadAhead());

    router->QueueWordsReply(0, {0x16});
    ASSERT_EQ(S_OK, f.Get("InState", {Variant(SHORT{0})}, &a));
    EXPECT_EQ(0x16, a.lVal);
    // The fourth request shows that a read after EndReadAhead goes to the link again, and does not
    // reuse the earlier 0x15.
    EXPECT_EQ(4u, router->requests.size());

    router->sendsTogether = false;
    EXPECT_EQ(Raised(1062), ahead->BeginReadAhead());
}

// Checks the order of the refusals: a missing link gives 1127 for both members, and once linked,
// executing without a begun batch gives 1223.
TEST(BatchedCommands, ExecutingWithoutABatchRaisesNothingToExecute) {
    ControlFixture f;
    Variant v;
    EXPECT_EQ(Raised(1127), Execute(f, 0, &v));
    EXPECT_EQ(Raised(1127), vm::com::CallMethod(f.Dispatch(), kBegin, {}));
    f.LinkToServer();
    EXPECT_EQ(Raised(1223), Execute(f, 0, &v));
    EXPECT_TRUE(f.server->transactions.empty());
}

TEST(BatchedCommands, TwoWritesGoAsOneRequestAndReturnOneCodeEach) {
    ControlFixture f;
    f.LinkToServer();
    ASSERT_EQ(S_OK, vm::com::CallMethod(f.Dispatch(), kBegin, {}));
    ASSERT_EQ(S_OK, PutPos(f, 0, 1.0f));
    ASSERT_EQ(S_OK, PutPos(f, 1, 2.0f));
    EXPECT_TRUE(f.server->transactions.empty());
    // A command's code is in the upper half of its word: 0x00030000 gives 3 for the second put,
    // and 0 means success for the first. Execute itself returns S_OK although one command failed,
    // so a caller must look at the codes.
    f.server->QueueWords(S_OK, {2u, 0x00000000u, 0x00030000u});  // the count, then one word per command
    Variant v;
    ASSERT_EQ(S_OK, Execute(f, 0, &v));
    ASSERT_EQ(1u, f.server->transactions.size());
    ASSERT_EQ(VT_ARRAY | VT_I2, v.vt);
    ASSERT_EQ(2u, v.parray->rgsabound[0].cElements);
    const auto* codes = static_cast<const SHORT*>(v.parray->pvData);
    EXPECT_EQ(0, codes[0]);
    EXPECT_EQ(3, codes[1]);
}

// Flag 2 drops the collected put. The result is VT_EMPTY rather than an empty array, so a caller
// must check the type before using parray.
TEST(BatchedCommands, DiscardingReturnsEmptyAndSendsNothing) {
    ControlFixture f;
    f.LinkToServer();
    ASSERT_EQ(S_OK, vm::com::CallMethod(f.Dispatch(), kBegin, {}));
    ASSERT_EQ(S_OK, PutPos(f, 0, 1.0f));
    Variant v;
    ASSERT_EQ(S_OK, Execute(f, 2, &v));
    EXPECT_EQ(VT_EMPTY, v.vt);
    EXPECT_TRUE(f.server->transactions.empty());
}

// A raw request: 16 header bytes {function 373, read, 4 request bytes, 4 reply bytes} and 4 bytes.
struct RawRequest {
    Variant header = ArrayOf(VT_I1, 16);
    Variant data = ArrayOf(VT_I1, 4);
    RawRequest() {
        auto* h = static_cast<uint8_t*>(header.parray->pvData);
        // The function number is stored low byte first: 373 is 0x0175, so byte 0 is 0x75 and byte
        // 1 is 0x01.
        h[0] = 373 & 0xFF;
        h[1] = 373 >> 8;
        h[4] = 4;  // request bytes
        h[10] = 4;  // reply bytes
    }
    // Points at the member data, so the reply replaces the request bytes there. The RawRequest
    // must therefore outlive the call.
    VARIANT InOut() {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BYREF | VT_VARIANT;
        v.pvarVal = &data;
        return v;
    }
};

TEST(RawICMCommand, WithoutALinkRaisesNoLinkAndCallsNothing) {
    ControlFixture f;
    RawRequest raw;
    EXPECT_EQ(Raised(1127), vm::com::CallMethod(f.Dispatch(), kTransmit, {Variant(raw.header), Variant(raw.InOut())}));
    // No server object was created either: the missing link is found before any connection is
    // attempted.
    EXPECT_EQ(0, f.creations);
}

TEST(RawICMCommand, FrontLinkSendsTheRequestThroughTheServer) {
    ControlFixture f;
    f.LinkToServer();
    RawRequest raw;
    f.server->QueueAnswer(S_OK, {1, 2, 3, 4});
    ASSERT_EQ(S_OK, vm::com::CallMethod(f.Dispatch(), kTransmit, {Variant(raw.header), Variant(raw.InOut())}));
    ASSERT_EQ(1u, f.server->transactions.size());
    EXPECT_EQ(0, f.server->transactions[0].broadcast);
    // The reply arrives in the variant that held the request, as a byte array of the four reply
    // bytes that the header asks for.
    ASSERT_EQ(VT_ARRAY | VT_I1, raw.data.vt);
    ASSERT_EQ(4u, raw.data.parray->rgsabound[0].cElements);
    const auto* reply = static_cast<const uint8_t*>(raw.data.parray->pvData);
    EXPECT_EQ(1, reply[0]);
    EXPECT_EQ(4, reply[3]);

    // A failing result from the server is turned into a raised dispatch exception with the host's
    // code, 1003.
    f.server->QueueAnswer(FakeVornServer::HostError(1003));
    EXPECT_EQ(Raised(1003), vm::com::CallMethod(f.Dispatch(), kTransmit, {Variant(raw.header), Variant(raw.InOut())}));
}

// A front link exists here but runs over a recording router, so the raw request finds no server
// connection and raises the same 1127 as with no link.
TEST(RawICMCommand, FrontLinkWithoutAServerConnectionRaisesNoLink) {
    ControlFixture f;
    ASSERT_EQ(S_OK, f.control->MakeFrontLink(std::make_unique<RecordingRouter>(), FALSE));
    RawRequest raw;
    EXPECT_EQ(Raised(1127), vm::com::CallMethod(f.Dispatch(), kTransmit, {Variant(raw.header), Variant(raw.InOut())}));
}

TEST(VariantArrayData, ChecksElementTypeAndCount) {
    {
        Variant longs = ArrayOf(VT_I4, 3);
        CVariantArrayData<int32_t> data;
        try {
            // The element type fits but three elements are offered where four are required. That
            // raises the coded exception 1130, and the data pointer stays null.
            data.Access(longs, 4);
            FAIL() << "no error";
        } catch (const com::COleDispatchException& e) {
            EXPECT_EQ(1130, e.m_wCode);
        }
        EXPECT_EQ(nullptr, data.m_pData);
    }
    {
        Variant shorts = ArrayOf(VT_I2, 3);
        CVariantArrayData<int32_t> data;
        try {
            // The count fits but the element type does not, which throws a COleException with
            // E_INVALIDARG instead of a coded dispatch exception.
            data.Access(shorts, 3);
            FAIL() << "no error";
        } catch (const com::COleException& e) {
            EXPECT_EQ(E_INVALIDARG, e.m_sc);
        }
    }
    {
        Variant floats = ArrayOf(VT_R4, 5);
        static_cast<float*>(floats.parray->pvData)[4] = 2.5f;
        CVariantArrayData<float> data;
        // A count of -1 accepts an array of whatever length; m_nCount then tells how many elements
        // there are, here 5.
        data.Access(floats, -1);
        EXPECT_EQ(5, data.m_nCount);
        ASSERT_NE(nullptr, data.m_pData);
        EXPECT_EQ(2.5f, data.m_pData[4]);
    }
    {
        SAFEARRAY* held = nullptr;
        Variant byRef = ArrayOf(VT_I2, 2, true, &held);
        {
            // The inner scope ends the accessor before the array is destroyed. While it holds its
            // lock, SafeArrayDestroy would fail.
            CVariantArrayData<int16_t> data;
            data.Access(byRef, 2);
            EXPECT_EQ(2, data.m_nCount);
            EXPECT_NE(nullptr, data.m_pData);
        }
        byRef.vt = VT_EMPTY;  // the test owns the array
        EXPECT_EQ(S_OK, SafeArrayDestroy(held));  // unlocked again
    }
    {
        CVariantArrayData<int32_t> data;
        // A value that is no array is not an error: nothing is thrown, the pointer is null and the
        // count 0. A caller has to test m_pData before reading elements.
        data.Access(Variant(LONG{4}), 1);
        EXPECT_EQ(nullptr, data.m_pData);
        EXPECT_EQ(0, data.m_nCount);
    }
}

}  // namespace
}  // namespace vm::vorn::testing
