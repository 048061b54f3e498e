/*
 * Runs CICMFrontSequencer calls through CICMRouterToServer against a FakeVornServer that records
 * what arrives and returns queued answers. Covered are the packing of a transaction into header
 * and data, the translation of server failures into host codes, batches, raw frames, the USB count
 * and dual-port memory. Sequencer calls go through m_seq, while the router's own calls use
 * m_router, which m_seq owns.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/com/OleException.h"
#include "VornControls/protocol/ICMFrontSequencer.h"
#include "VornControls/protocol/ICMRouterToServer.h"
#include "VornControls/protocol/K7Frame.h"
#include "VornControls/protocol/testing/FakeVornServer.h"
#include "common/host/HostErrors.h"
#include "platform/com/SafeArray.h"

namespace vm::vorn {
namespace {

using testing::FakeVornServer;

class RouterToServerTest : public ::testing::Test {
protected:
    RouterToServerTest() : m_server(vm::com::MakeObject<FakeVornServer>()) {
        auto router = std::make_unique<CICMRouterToServer>(m_server.Get());
        m_router = router.get();
        m_seq = std::make_unique<CICMFrontSequencer>(std::move(router));
    }

    // The test's own reference, which keeps the fake readable after the router is gone.
    vm::com::ComPtr<FakeVornServer> m_server;
    CICMRouterToServer* m_router;
    std::unique_ptr<CICMFrontSequencer> m_seq;
};

TEST_F(RouterToServerTest, ATransactionTravelsAsHeaderAndDataArrays) {
    float pos = 0;
    m_server->QueueWords(S_OK, {0x41280000u});
    EXPECT_EQ(m_seq->GetParam(kKeywordPos, 2, CFloatParam(&pos)), 0);
    EXPECT_EQ(pos, 10.5f);
    ASSERT_EQ(m_server->transactions.size(), 1u);
    const auto& t = m_server->transactions[0];
    const ICMFrontStruct header = DecodeICMFrontStruct(t.header.data());
    EXPECT_EQ(header.nKeywordId, kKeywordPos);
    EXPECT_EQ(header.bWrite, 0);
    EXPECT_EQ(header.nRequestBytes, 4);
    EXPECT_EQ(header.nReplyBytes, 4);
    EXPECT_EQ(t.request.size(), 4u);
    EXPECT_EQ(t.Word(0), 2u);
    EXPECT_EQ(t.broadcast, 0);
}

TEST_F(RouterToServerTest, ARequestWithoutWordsSendsOneZeroByte) {
    int32_t build = 0;
    m_server->QueueWords(S_OK, {5400});
    // The qualified name selects the CServerICMFront version and switches off virtual dispatch for
    // this call.
    EXPECT_EQ(m_seq->CServerICMFront::GetAAABuild(&build), 0);
    EXPECT_EQ(build, 5400);
    // A request with no payload words still carries one zero byte of data, so the array passed to
    // the server is not empty.
    EXPECT_EQ(m_server->transactions[0].request, (std::vector<uint8_t>{0}));
}

TEST_F(RouterToServerTest, BroadcastAndWritesWithoutReply) {
    EXPECT_EQ(m_seq->SetParamNoIndexBroadcast(700, 3), 0);
    EXPECT_EQ(m_server->transactions[0].broadcast, 1);
    EXPECT_EQ(DecodeICMFrontStruct(m_server->transactions[0].header.data()).nReplyBytes, 0);
}

TEST_F(RouterToServerTest, ServerErrorsComeBackAsTheirCodesAndLeaveTheReplyAlone) {
    int32_t value = 0;
    uint8_t buffer[4] = {9, 9, 9, 9};
    // The failure arrives as an HRESULT and comes back as the plain code 59, with the caller's 9s
    // untouched.
    m_server->QueueAnswer(FakeVornServer::HostError(59));
    EXPECT_EQ(m_seq->GetBuffer(10, 0, buffer, 4), 59);
    EXPECT_EQ(buffer[0], 9);
    m_server->QueueAnswer(FakeVornServer::HostError(host::kErrNoLink));
    EXPECT_EQ(m_seq->GetParam(10, 0, CLongParam(&value)), host::kErrNoLink);
    // This HRESULT is not turned into a return code; the call throws instead.
    m_server->QueueAnswer(static_cast<HRESULT>(0x80040200u));
    EXPECT_THROW(m_seq->SetParam(10, 0, 1), com::COleException);
}

TEST_F(RouterToServerTest, TheBatchGoesThroughTheServer) {
    m_seq->DoMultipleCommandsBegin();
    m_seq->SetParam(373, 0, 1);
    m_seq->SetParam(373, 1, 2);
    m_seq->SetParam(373, 2, 3);
    // Reply layout: the command count, then one word per command with its result in the upper
    // half. 0x00420000 >> 16 is 66, so the second command failed while the other two returned 0.
    m_server->QueueWords(S_OK, {3, 0, 0x00420000u, 0});
    vm::com::Variant results;
    // Returns 0 for the transaction as a whole even though one command reports 66; failures of
    // single commands appear in the results array.
    EXPECT_EQ(m_seq->MultipleCommandsExecute(0, &results), 0);
    ASSERT_EQ(m_server->transactions.size(), 1u);
    const auto& t = m_server->transactions[0];
    // 44 bytes are 11 words: the count 3, a 0, then three words for each of the three commands.
    EXPECT_EQ(t.request.size(), 44u);
    EXPECT_EQ(t.Word(0), 3u);
    EXPECT_EQ(t.Word(1), 0u);
    EXPECT_EQ(DecodeICMFrontStruct(t.header.data()).nReplyBytes, 16);
    ASSERT_EQ(results.vt, VT_ARRAY | VT_I2);
    ASSERT_EQ(results.parray->rgsabound[0].cElements, 3u);
    const auto* codes = static_cast<const SHORT*>(results.parray->pvData);
    EXPECT_EQ(codes[0], 0);
    EXPECT_EQ(codes[1], 66);
    EXPECT_EQ(codes[2], 0);

    // Discarding writes nothing to the results.
    m_seq->DoMultipleCommandsBegin();
    m_seq->SetParam(373, 0, 1);
    vm::com::Variant untouched;
    EXPECT_EQ(m_seq->MultipleCommandsExecute(CICMFrontSequencer::kBatchDiscard, &untouched), 0);
    EXPECT_EQ(untouched.vt, VT_EMPTY);
    // Still the one from the batch above: the discarded command never reached the server.
    EXPECT_EQ(m_server->transactions.size(), 1u);
}

TEST_F(RouterToServerTest, WithoutAServerEverythingButTheLinkTestAnswersNoLink) {
    CICMRouterToServer router(nullptr);
    ICMFrontStruct header;
    K7Frame frame;
    int16_t count = 0;
    float f = 0;
    int32_t l = 0;
    // The link test answers 1 even with a null server, so it can't be used to tell whether calls
    // will get through.
    EXPECT_EQ(router.IsServerLink(), 1);
    EXPECT_EQ(router.Transact(&header, 0), host::kErrNoLink);
    EXPECT_EQ(router.TransactFrame(&frame), host::kErrNoLink);
    EXPECT_EQ(router.GetUSBDeviceCount(2, &count), host::kErrNoLink);
    EXPECT_EQ(router.GetDPRFloat(0, &f), host::kErrNoLink);
    EXPECT_EQ(router.SetDPRFloat(0, f), host::kErrNoLink);
    EXPECT_EQ(router.GetDPRLong(0, &l), host::kErrNoLink);
    EXPECT_EQ(router.SetDPRLong(0, l), host::kErrNoLink);
    EXPECT_EQ(router.SetDCFSection(0, 1), host::kErrNotAvailableOnPlatform);
}

TEST_F(RouterToServerTest, TheRouterHoldsItsOwnReference) {
    FakeVornServer* raw = m_server.Get();
    // AddRef followed by Release leaves the count as it was, and Release returns that count, which
    // is how it is read here.
    raw->AddRef();
    const ULONG withRouter = raw->Release();
    m_seq.reset();  // deletes the router
    raw->AddRef();
    const ULONG withoutRouter = raw->Release();
    EXPECT_EQ(withRouter, withoutRouter + 1);
}

TEST_F(RouterToServerTest, FramesComeBackWhateverTheResult) {
    K7Frame frame;
    frame.bytes[0] = 3;
    frame.bytes[1] = 0x10;
    // The queued bytes land at bytes[255] onwards even though the call fails with 1191, and
    // bytes[528] becomes 2, matching the two bytes answered.
    m_server->QueueAnswer(FakeVornServer::HostError(1191), {0x83, 0x02});
    EXPECT_EQ(m_router->TransactFrame(&frame), 1191);
    ASSERT_EQ(m_server->frames.size(), 1u);
    EXPECT_EQ(m_server->frames[0][1], 0x10);
    EXPECT_EQ(frame.bytes[255], 0x83);
    EXPECT_EQ(frame.bytes[256], 0x02);
    EXPECT_EQ(frame.bytes[528], 2);
}

TEST_F(RouterToServerTest, UsbDeviceCount) {
    int16_t count = -1;
    m_server->usbList = std::vector<std::string>{"USB\\VID_1&PID_0002\\A", "USB\\VID_1&PID_0002\\B"};
    EXPECT_EQ(m_router->GetUSBDeviceCount(2, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(m_server->lastProductId, 2);

    // A list whose elements aren't strings counts as empty rather than as an error.
    m_server->usbList.reset();
    m_server->usbListNotStrings = true;
    EXPECT_EQ(m_router->GetUSBDeviceCount(2, &count), 0);
    EXPECT_EQ(count, 0);

    count = 7;
    m_server->usbListNotStrings = false;
    m_server->usbListResult = FakeVornServer::HostError(1167);
    EXPECT_EQ(m_router->GetUSBDeviceCount(2, &count), 1167);
    EXPECT_EQ(count, 7);

    // An older server without the method.
    m_server->m_names.erase("getUSBDeviceListForProduct");
    EXPECT_EQ(m_router->GetUSBDeviceCount(2, &count), host::kErrNotAvailableOnPlatform);
    EXPECT_EQ(count, 7);
}

TEST_F(RouterToServerTest, DualPortMemory) {
    // 1.5 has an exact binary form, so the round trip can be compared for equality.
    EXPECT_EQ(m_router->SetDPRFloat(12, 1.5f), 0);
    float f = 0;
    EXPECT_EQ(m_router->GetDPRFloat(12, &f), 0);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(m_router->SetDPRLong(13, -4), 0);
    int32_t l = 0;
    EXPECT_EQ(m_router->GetDPRLong(13, &l), 0);
    EXPECT_EQ(l, -4);
    m_server->dprResult = FakeVornServer::HostError(1011);
    l = 77;
    EXPECT_EQ(m_router->GetDPRLong(13, &l), 1011);
    EXPECT_EQ(l, 77);  // written only on success
}

}  // namespace
}  // namespace vm::vorn
