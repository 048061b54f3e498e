// The DSP-family links: the DSP host link's drive-parameter protocol against a scripted DSP drive
// on a pseudo-terminal, and both forwarding links (DSP host and offline) carrying ICM requests
// through a server object in this process to a drive plug-in registered at run time.
#include <gtest/gtest.h>

#include <cstring>

#include "VornControls/protocol/ICMFrontStruct.h"
#include "common/host/HostErrors.h"
#include "common/host/PlatformNames.h"
#include "platform/com/ClassTable.h"
#include "platform/com/Guid.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "platform/profile/Registry.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/PtyPair.h"
#include "v5VXLServer/links/DSPControllerHost.h"
#include "v5VXLServer/links/OfflineController.h"
#include "v5VXLServer/server/VornServerObject.h"
#include "v5VXLServer/testing/FakeDrivePlugin.h"
#include "v5VXLServer/testing/ScriptedDSPDrive.h"

namespace vm::vxl {
namespace {

using Bytes = std::vector<uint8_t>;
using Answer = testing::ScriptedDSPDrive::Answer;
using com::HostErrorToHResult;
constexpr int16_t kDrivePort = 11;
constexpr int16_t kNode = 4;

Bytes Payload(std::initializer_list<int> bytes) {
    Bytes b;
    for (int v : bytes) b.push_back(static_cast<uint8_t>(v));
    return b;
}

// Builds a VT_I2 array that serves both as input (parameter numbers, values) and, filled with
// zeros, as the buffer a read writes into. Its length is therefore the room for the reply.
com::Variant Shorts(std::initializer_list<int16_t> values) {
    com::Variant v = com::Variant::Array(SafeArrayCreateVector(VT_I2, 0, static_cast<ULONG>(values.size())));
    std::memcpy(v.parray->pvData, values.begin(), values.size() * sizeof(int16_t));
    return v;
}

// 9600 baud: a stuffed exchange without a time-out of its own waits 2304000 / baud ms for the
// reply, long enough for a scripted drive on a loaded machine.
class DSPHostLinkTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse: the port name leads to the
    // pseudo-terminal before the link exists, and the link goes before the drive that answers it.
    vm::testing::PtyPair pty_;
    vm::testing::ScopedComPort com_{kDrivePort, pty_.Device()};
    testing::ScriptedDSPDrive drive_{pty_.Master()};
    CDSPControllerHost link_{kNode, kDrivePort, 9600, true, Cv5ZelvaneSerialPort::kModeDSP};
};

TEST_F(DSPHostLinkTest, QueriesAndTheirFallbacks) {
    int16_t type = 0;
    EXPECT_EQ(link_.getControllerType(&type), 0);
    EXPECT_EQ(type, 22);
    int32_t value = 0;
    ASSERT_EQ(link_.getPlatform(&value), 0);
    EXPECT_EQ(value, 22);
    ASSERT_EQ(link_.getFirmwareBuildNumber(&value), 0);
    EXPECT_EQ(value, 310);
    int16_t channel = 0;
    ASSERT_EQ(link_.getICMChannel(&channel), 0);
    EXPECT_EQ(channel, 1);
    // The request is the query number as a 16-bit word, low byte first.
    EXPECT_EQ(drive_.Requests().back(), Payload({8, 0}));

    // A drive that does not know the queries: the parameters 15198 and 15199 stand in.
    drive_.SetQuery(6, std::nullopt);
    drive_.SetQuery(7, std::nullopt);
    // With both queries unknown, getPlatform must give the value of 15198 and
    // getFirmwareBuildNumber that of 15199. The numbers differ from the earlier answers 22 and
    // 310, so a remembered answer would show.
    drive_.SetParameter(15198, 18);
    drive_.SetParameter(15199, 5563);
    ASSERT_EQ(link_.getPlatform(&value), 0);
    EXPECT_EQ(value, 18);
    ASSERT_EQ(link_.getFirmwareBuildNumber(&value), 0);
    EXPECT_EQ(value, 5563);
    EXPECT_EQ(drive_.Requests().back(), Payload({0, 0, 0x5F, 0x3B}));  // read of 15199
    // The channel query has no parameter to stand in for it, so here the failure reaches the
    // caller.
    drive_.SetQuery(8, std::nullopt);
    EXPECT_EQ(link_.getICMChannel(&channel), kErrSerialCommunication);
}

TEST_F(DSPHostLinkTest, ReadsWritesAndTheirStatusWords) {
    drive_.SetParameter(100, 7);
    drive_.SetParameter(101, -8);
    drive_.SetParameter(300, 9);
    com::Variant values = Shorts({0, 0});
    ASSERT_EQ(link_.getDriveArrayParameter(100, 2, &values, 0, 0), 0);
    EXPECT_EQ(static_cast<int16_t*>(values.parray->pvData)[1], -8);
    // A read of consecutive parameters: 0 for the kind of request, the count less one (2 - 1 = 1),
    // then the first number, low byte first.
    EXPECT_EQ(drive_.Requests().back(), Payload({0, 1, 100, 0}));
    com::Variant listed = Shorts({0, 0});
    ASSERT_EQ(link_.getDriveRandomArrayParameter(Shorts({300, 100}), &listed, 0, 0), 0);
    EXPECT_EQ(static_cast<int16_t*>(listed.parray->pvData)[0], 9);
    // A read of listed parameters has kind 1 and carries each number in the caller's order: 300 is
    // 0x012C, sent as 0x2C, 1. The values come back in that order too, so 300's value 9 is at
    // index 0.
    EXPECT_EQ(drive_.Requests().back(), Payload({1, 1, 0x2C, 1, 100, 0}));

    ASSERT_EQ(link_.setDriveArrayParameter(200, Shorts({1, 2, 3}), 0, 0), 0);
    EXPECT_EQ(drive_.Parameter(202), 3);
    // A write of consecutive parameters has kind 3, the count less one (3 - 1 = 2), the first
    // number 200 and then the three values as 16-bit words. The last value therefore lands in 200
    // + 2 = 202.
    EXPECT_EQ(drive_.Requests().back(), Payload({3, 2, 200, 0, 1, 0, 2, 0, 3, 0}));
    ASSERT_EQ(link_.setDriveRandomArrayParameter(Shorts({5, 9}), Shorts({50, 90}), 0, 0), 0);
    EXPECT_EQ(drive_.Parameter(9), 90);

    // One exchange: the drive's scripted answers in order, whether the call is a write, the code
    // the link returns, and how many requests it sends, repeats included.
    struct Case {
        const char* what;
        std::vector<Answer> script;
        bool write;
        int16_t code;
        size_t requests;
    };
    // Status 8 is repeated for a write only, up to five requests in all: four busy answers and
    // then 0 succeed, a fifth busy one fails. A read gives up on the same status at once. A read
    // without a reply is sent three times before the time-out is reported. A status word alone
    // completes a write but not a read, which needs its value.
    const Case cases[] = {
        {"a write busy four times, then done", {{8}, {8}, {8}, {8}, {0}}, true, 0, 5},
        {"a write busy five times", {{8}, {8}, {8}, {8}, {8}}, true, kErrEEPROMAccess, 5},
        {"a write with a communication error", {{2}}, true, kErrSerialCommunication, 1},
        {"a write answered by the status word alone", {{0, true}}, true, 0, 1},
        {"a read answered by the status word alone", {{0, true}}, false, kErrInternal, 1},
        {"a read with the EEPROM bit", {{8}}, false, kErrEEPROMAccess, 1},
        {"a read with a communication error", {{4}}, false, kErrSerialCommunication, 1},
        {"no reply to a read", {{0, false, true}, {0, false, true}, {0, false, true}}, false, kErrICMHostRxTimeout, 3},
    };
    for (const auto& c : cases) {
        // Each script has as many answers as the case expects requests, so none is left over to
        // upset the next case.
        drive_.Script(c.script);
        // The drive's list of requests grows through the whole test, so each case counts only what
        // was added after this point.
        const size_t before = drive_.Requests().size();
        int16_t value = 0;
        const int16_t rc = c.write ? link_.setDriveParameter(400, 44, 0, 0) : link_.getDriveParameter(400, &value, 0, 0);
        EXPECT_EQ(rc, c.code) << c.what;
        EXPECT_EQ(drive_.Requests().size() - before, c.requests) << c.what;
    }
    // A count of zero is refused even though the array passed has room for two values.
    EXPECT_EQ(link_.getDriveArrayParameter(100, 0, &values, 0, 0), kErrArraySize);
}

TEST_F(DSPHostLinkTest, ResetTerminalAndWhatTheLinkDoesNotCarry) {
    // The drive stays silent, so a reset that insisted on a reply would fail here.
    drive_.Script({{0, false, true}});
    ASSERT_EQ(link_.doProcessorReset(0), 0) << "no reply is awaited";
    // The call returns without a reply, so the drive may not have read the request yet; looking at
    // the list at once would be a race.
    ASSERT_TRUE(vm::testing::Eventually([&] { return !drive_.Requests().empty(); }));
    // The reset is an ordinary single write: 0x3B5D is parameter 15197, and the value is the low
    // 16 bits of the reset code, low byte first.
    EXPECT_EQ(drive_.Requests().back(),
              Payload({3, 0, 0x5D, 0x3B, kDSPResetCode & 0xFF, (kDSPResetCode >> 8) & 0xFF}));

    // Both calls report success, but only the character sent with 0x10000 reaches the input: the
    // first getSerialChar gives 'A' and the next finds nothing, so 'X' was neither ahead of it nor
    // behind it.
    EXPECT_EQ(link_.SimulateTerminalChar(1, 'X'), 0);
    EXPECT_EQ(link_.SimulateTerminalChar(0x10000, 'A'), 0);
    int16_t c = 0;
    ASSERT_EQ(link_.getSerialChar(&c), 0);
    EXPECT_EQ(c, 'A') << "only the simulated terminal's character arrived";
    EXPECT_NE(link_.getSerialChar(&c), 0);

    EXPECT_EQ(link_.doControllerReset(), kErrNotOnPlatform);
    vorn::ICMFrontStruct h;
    // ICM requests are forwarded to the attached server, not sent over the serial line; this link
    // was built without one.
    EXPECT_EQ(link_.transmitICMCommand(&h, 0), host::kErrNoLink) << "no server";
    // The mode is accepted without an error, yet the port's handshake stays 0. A caller can't tell
    // from the return value that nothing changed.
    EXPECT_EQ(link_.setSerialHandshakeMode(1), 0);
    EXPECT_EQ(link_.GetPort()->GetHandshake(), 0);
    EXPECT_EQ(link_.doDeviceClose(), 0);
    EXPECT_EQ(link_.doDeviceOpen(), 0);
    // The port must come back in DSP mode after closing and reopening, or the drive protocol would
    // no longer work on it.
    EXPECT_EQ(link_.GetPort()->GetMode(), Cv5ZelvaneSerialPort::kModeDSP);
}

// ---- Through the server object and a drive plug-in ----------------------------------------------

class DSPPluginTest : public ::testing::Test {
protected:
    // Registers the fake's class factory with COM in this process under a new class identifier, so
    // the server can create the plug-in without any library on disk. MULTIPLEUSE lets one
    // registration serve several creations.
    void SetUp() override {
        m_clsid = com::NewGuid();
        m_classFactory = com::MakeObject<testing::PluginFactory>(m_record);
        ASSERT_EQ(CoRegisterClassObject(m_clsid, m_classFactory->GetUnknown(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                        &m_cookie),
                  S_OK);
    }
    void TearDown() override { CoRevokeClassObject(m_cookie); }
    // The server looks a plug-in up by two things: the platform name is the registry key, and the
    // firmware build is the name of the value that holds the class identifier.
    void RegisterPlugin(int16_t platform, const std::string& build) {
        auto key = profile::RegKey::Create(profile::Hive::LocalMachine,
                                           std::string("Software\\Zelvane\\") + host::GetPlatformName(platform));
        ASSERT_TRUE(key && key->SetString(build, com::GuidToString(m_clsid)));
    }
    // A read of `keyword` with a reply capacity of `capacity` bytes through the server.
    HRESULT Read(uint16_t keyword, uint16_t capacity, Bytes* reply) {
        vorn::ICMFrontStruct h;
        h.nKeywordId = keyword;
        h.nReplyBytes = capacity;
        uint8_t bytes[vorn::kICMFrontStructBytes];
        vorn::EncodeICMFrontStruct(h, bytes);
        com::Variant header = com::Variant::Array(SafeArrayCreateVector(VT_I1, 0, vorn::kICMFrontStructBytes));
        std::memcpy(header.parray->pvData, bytes, sizeof bytes);
        // The array passed in has a single byte; the reply's length is taken from the array found
        // in `data` after the call.
        com::Variant data = com::Variant::Array(SafeArrayCreateVector(VT_I1, 0, 1));
        const HRESULT hr = m_server->transmitICMCommand(header, &data, 0);
        if (SUCCEEDED(hr) && reply) {
            const auto* p = static_cast<const uint8_t*>(data.parray->pvData);
            reply->assign(p, p + com::SafeArrayTotalCount(data.parray));
        }
        return hr;
    }
    // The link's own request, forwarded through the server into the plug-in.
    int16_t LinkRead(uint16_t capacity, Bytes& reply) {
        // The filler makes bytes the plug-in's reply never reached visible: they would compare as
        // 0xEE, not as a plausible zero.
        reply.assign(capacity, 0xEE);
        vorn::ICMFrontStruct h;
        h.nKeywordId = 5;
        h.nReplyBytes = capacity;
        h.pReply = reply.data();
        // Starts at the link, which hands the request to the server it is attached to, and that in
        // turn to the plug-in. The reply is written straight into the caller's vector through
        // pReply.
        return m_server->CurrentLink()->transmitICMCommand(&h, 0);
    }

    // Declared before m_server, so it outlives the server and any plug-in still reporting into it
    // when the fixture is destroyed.
    testing::PluginRecord m_record;
    CLSID m_clsid{};
    com::ComPtr<testing::PluginFactory> m_classFactory;
    DWORD m_cookie = 0;
    com::ComPtr<Cv5VornServer> m_server = com::MakeObject<Cv5VornServer>();
};

TEST_F(DSPPluginTest, ADSPDriveIsDrivenThroughItsPlugin) {
    vm::testing::PtyPair pty;
    vm::testing::ScopedComPort com(kDrivePort, pty.Device());
    testing::ScriptedDSPDrive drive(pty.Master());
    RegisterPlugin(18, "310");  // the build the drive reports
    ASSERT_EQ(m_server->setWexanAmpLink(kNode, kDrivePort, 9600, VARIANT_TRUE), S_OK);
    EXPECT_TRUE(m_server->HasDrivePlugin());
    // The drive is asked before a plug-in can be looked up, since the build is part of the
    // registration.
    EXPECT_EQ(drive.Requests().front(), Payload({7, 0}));
    // Eight bytes for a request with room for four: the surplus must be cut, not written past the
    // caller's buffer.
    m_record.reply = {1, 2, 3, 4, 5, 6, 7, 8};
    Bytes reply;
    ASSERT_EQ(LinkRead(4, reply), 0);
    EXPECT_EQ(reply, (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(m_record.lastKeyword, 5);
    // What the plug-in reports comes back: a host error as itself, another failure as 1084.
    m_record.status = 1044;
    EXPECT_EQ(LinkRead(4, reply), 1044);
    m_record.status = 0;
    m_record.result = E_FAIL;
    EXPECT_EQ(LinkRead(4, reply), 1084);
    m_record.result = S_OK;
    // The drive parameters still go to the drive itself.
    drive.SetParameter(12, 34);
    SHORT value = 0;
    ASSERT_EQ(m_server->getDriveParameter(12, &value, 0, 0), S_OK);
    EXPECT_EQ(value, 34);
    ASSERT_EQ(m_server->setNullLink(), S_OK);
    // The plug-in lives no longer than its link, so dropping the link releases it.
    EXPECT_EQ(m_record.alive, 0);
}

TEST_F(DSPPluginTest, TheOfflineLinkForwardsEveryRequestToThePlugin) {
    RegisterPlugin(22, "9");
    // With no drive to ask, the caller supplies what the lookup needs: controller 22 gives the
    // platform name and version 9 the build. Node 3, port 2 and speed 19200 are only kept and
    // handed on.
    ASSERT_EQ(m_server->setOfflineDSPControllerLink(22, 9, 3, 2, 19200, 0), S_OK);
    CServerAbstract* link = m_server->CurrentLink();
    ASSERT_NE(link, nullptr);
    int16_t type = 0;
    EXPECT_EQ(link->getControllerType(&type), 0);
    EXPECT_EQ(type, 22);
    int16_t port = 0;
    int32_t speed = 0;
    EXPECT_EQ(link->getPortNumber(&port), 0);
    EXPECT_EQ(link->getPortSpeed(&speed), 0);
    EXPECT_EQ(port, 2);
    EXPECT_EQ(speed, 19200);
    EXPECT_EQ(m_record.offlineNode, 3);

    m_record.reply = {9, 8, 7, 6, 5, 4};
    Bytes reply;
    ASSERT_EQ(LinkRead(4, reply), 0);
    EXPECT_EQ(reply, (Bytes{9, 8, 7, 6})) << "exactly the reply capacity";
    m_record.status = 1092;
    EXPECT_EQ(LinkRead(4, reply), 1092) << "the plug-in's failure is not turned into success";
    m_record.status = 0;

    // Requests the server sends on its own go the same way; a redirect changes nothing there.
    RedirectRecord redirect{};
    EXPECT_EQ(link->doPushRedirect(&redirect), 0);
    // Counting from here, after the redirect was pushed, shows that the request still reached the
    // plug-in exactly once.
    const int before = m_record.transmits;
    ASSERT_EQ(Read(369, 4, &reply), S_OK);
    EXPECT_EQ(m_record.transmits, before + 1);
    EXPECT_EQ(link->installErrorEventHandler([](CServerAbstract*, int32_t, int32_t) {}), kErrNotOnPlatform);
    EXPECT_EQ(link->doDeviceOpen(), kErrNotOnPlatform);
    // This link has no synchronisation object, so code that works on any link must expect null
    // from getSync.
    EXPECT_EQ(link->getSync(), nullptr);
}

TEST(OfflineLink, WithoutServerOrPluginNothingIsSent) {
    COfflineController link(1, 2, 9600, 7, 22);
    vorn::ICMFrontStruct h;
    EXPECT_EQ(link.transmitICMCommand(&h, 0), host::kErrNoLink);
    com::ComPtr<Cv5VornServer> server = com::MakeObject<Cv5VornServer>();
    // Attaching a server changes the error: the request now gets as far as the server, which has
    // no plug-in to pass it to. The two codes tell the two situations apart.
    link.attachServer(server.Get());
    EXPECT_EQ(link.transmitICMCommand(&h, 0), kErrNoDrivePlugin);
}

}  // namespace
}  // namespace vm::vxl
