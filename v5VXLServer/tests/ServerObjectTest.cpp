// The server object: its interfaces, the error convention of its members, and link selection
// (building the new link before the old one goes, refusals that keep the current link, the
// setters' arguments and the serial platforms handed to the DSP-family setters).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ServerTestLinks.h"
#include "VornControls/protocol/ICMFrontStruct.h"
#include "platform/com/Bstr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/ThreadWaits.h"
#include "v5VXLServer/server/ServerModule.h"
#include "v5VXLServer/server/VornServerObject.h"

namespace vm::vxl::servertest {
namespace {

using com::ComPtr;
using com::HostErrorToHResult;

// One keyword read with a 4-byte reply through the object's transmitICMCommand.
HRESULT ReadKeyword(Iv5VornServer* server, uint16_t keyword, int32_t* value = nullptr) {
    vorn::ICMFrontStruct h;
    h.nKeywordId = keyword;
    h.nReplyBytes = 4;
    uint8_t bytes[vorn::kICMFrontStructBytes];
    vorn::EncodeICMFrontStruct(h, bytes);
    com::Variant header = com::Variant::Array(SafeArrayCreateVector(VT_I1, 0, vorn::kICMFrontStructBytes));
    std::memcpy(header.parray->pvData, bytes, sizeof bytes);
    com::Variant data = com::Variant::Array(SafeArrayCreateVector(VT_I1, 0, 1));
    const HRESULT hr = server->transmitICMCommand(header, &data, 0);
    if (SUCCEEDED(hr) && value) std::memcpy(value, data.parray->pvData, 4);
    return hr;
}

std::string ErrorDescription(Cv5VornServer* server) {
    return com::TakeErrorDescription(static_cast<Iv5VornServer*>(server), IID_Iv5VornServer);
}

class ServerObjectTest : public ::testing::Test {
protected:
    TestFactory m_factory;
    ComPtr<Cv5VornServer> m_server = com::MakeObject<Cv5VornServer>(m_factory);
};

TEST_F(ServerObjectTest, AnswersItsInterfacesOnlyAndErrorInfoForTheFirstInterface) {
    const IID answered[] = {IID_IUnknown,  IID_Iv5VornServer2,    IID_Iv5VornServer,
                            IID_IDispatch, IID_ISupportErrorInfo, IID_IConnectionPointContainer};
    for (const IID& iid : answered) {
        ComPtr<IUnknown> p;
        EXPECT_EQ(m_server->QueryInterface(iid, p.ReleaseAndGetVoidAddress()), S_OK) << com::GuidToString(iid);
    }
    ComPtr<IUnknown> none;
    EXPECT_EQ(m_server->QueryInterface(IID_IDrivePlugin, none.ReleaseAndGetVoidAddress()), E_NOINTERFACE);
    EXPECT_EQ(m_server->InterfaceSupportsErrorInfo(IID_Iv5VornServer), S_OK);
    EXPECT_EQ(m_server->InterfaceSupportsErrorInfo(IID_Iv5VornServer2), S_FALSE);

    ComPtr<IConnectionPoint> events;
    EXPECT_EQ(m_server->FindConnectionPoint(DIID_Iv5VornServerEvents, events.ReleaseAndGetAddressOf()), S_OK);
}

TEST_F(ServerObjectTest, WithoutALinkAndAfterSetNullLinkCallsAnswerMustUseASetter) {
    EXPECT_EQ(ReadKeyword(m_server.Get(), 0), HostErrorToHResult(1127));
    EXPECT_EQ(ErrorDescription(m_server.Get()), "Must use a setXXXLink function");

    ASSERT_EQ(m_server->setSimvantaLink(0, 0), S_OK);
    EXPECT_EQ(ReadKeyword(m_server.Get(), 0), S_OK);
    EXPECT_EQ(m_server->setNullLink(), S_OK);
    EXPECT_EQ(m_factory.live, 0);  // the removed link is gone
    EXPECT_EQ(m_server->CurrentLink(), nullptr);
    EXPECT_EQ(ReadKeyword(m_server.Get(), 0), HostErrorToHResult(1127));
    LONG build = 0;
    EXPECT_EQ(m_server->getFirmwareBuildNumber(&build), HostErrorToHResult(1127));
}

TEST_F(ServerObjectTest, NewLinkIsBuiltWhileTheOldOneStillExistsThenReplacesIt) {
    ASSERT_EQ(m_server->setSimvantaLink(1, 77), S_OK);
    TestLink* first = m_factory.lastLink;
    EXPECT_EQ(first->GetServer(), m_server.Get());
    ASSERT_EQ(m_server->setTavrixPCI1Link(2, 3), S_OK);
    EXPECT_EQ(m_factory.livesAtLastBuild, 2);
    EXPECT_EQ(m_factory.live, 1);
    TestLink* second = m_factory.lastLink;
    EXPECT_EQ(m_server->CurrentLink(), second);
    EXPECT_EQ(second->GetServer(), m_server.Get());
    ASSERT_EQ(ReadKeyword(m_server.Get(), 369), S_OK);
    EXPECT_EQ(second->SentCount(), 1u);
}

// The reply of transmitICMCommand goes into the caller's array when that array already holds the
// reply's capacity (one dimension from 0), and into a new array of the capacity otherwise; either
// way the controller is sent the request the array held before, and a failed transaction leaves
// only zeros.
TEST_F(ServerObjectTest, TheReplyFillsTheCallersArrayOfItsCapacityAndANewArrayOtherwise) {
    struct Case {
        const char* name;
        ULONG elements;
        LONG lowerBound;
        bool fails;
        bool sameArray;
    };
    const Case cases[] = {
        {"the capacity", 4, 0, false, true},
        {"the capacity, the transaction failing", 4, 0, true, true},
        {"more than the capacity", 8, 0, false, false},
        {"the capacity, from 1", 4, 1, false, false},
        {"more than the capacity, the transaction failing", 8, 0, true, false},
    };
    const uint8_t request[4] = {0x11, 0x22, 0x33, 0x44};
    for (const Case& c : cases) {
        ASSERT_EQ(m_server->setSimvantaLink(0, 0), S_OK);
        TestLink* link = m_factory.lastLink;
        if (c.fails) {
            link->QueueFailure(1034);
        } else {
            link->QueueReply({0, 0, 0, 0, 0xA1, 0xB2, 0xC3, 0xD4});
        }
        vorn::ICMFrontStruct h;
        h.nKeywordId = 259;
        h.bWrite = 1;
        h.nRequestBytes = 4;
        h.nReplyBytes = 4;
        uint8_t bytes[vorn::kICMFrontStructBytes];
        vorn::EncodeICMFrontStruct(h, bytes);
        com::Variant header = com::Variant::Array(SafeArrayCreateVector(VT_I1, 0, vorn::kICMFrontStructBytes));
        std::memcpy(header.parray->pvData, bytes, sizeof bytes);
        com::Variant data = com::Variant::Array(SafeArrayCreateVector(VT_I1, c.lowerBound, c.elements));
        std::memset(data.parray->pvData, 0x5A, c.elements);
        std::memcpy(data.parray->pvData, request, sizeof request);
        SAFEARRAY* const before = data.parray;

        const HRESULT hr = m_server->transmitICMCommand(header, &data, 0);
        EXPECT_EQ(hr, c.fails ? HostErrorToHResult(1034) : S_OK) << c.name;
        ASSERT_EQ(link->SentCount(), 1u) << c.name;
        const std::vector<uint8_t> sent = link->Sent()[0].bytes;
        ASSERT_EQ(sent.size(), 8u) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(sent.begin() + 4, sent.end()), std::vector<uint8_t>(request, request + 4))
            << c.name;
        ASSERT_EQ(data.vt, VT_ARRAY | VT_I1) << c.name;
        EXPECT_EQ(data.parray == before, c.sameArray) << c.name;
        ASSERT_EQ(SafeArrayGetDim(data.parray), 1u) << c.name;
        LONG lower = -1, upper = -1;
        SafeArrayGetLBound(data.parray, 1, &lower);
        SafeArrayGetUBound(data.parray, 1, &upper);
        EXPECT_EQ(lower, 0) << c.name;
        EXPECT_EQ(upper, 3) << c.name;
        const auto* got = static_cast<const uint8_t*>(data.parray->pvData);
        const std::vector<uint8_t> expected =
            c.fails ? std::vector<uint8_t>(4, 0) : std::vector<uint8_t>{0xA1, 0xB2, 0xC3, 0xD4};
        EXPECT_EQ(std::vector<uint8_t>(got, got + 4), expected) << c.name;
    }
}

TEST_F(ServerObjectTest, CardNumberWithBitFifteenIsRefusedAndThePreviousLinkKeepsWorking) {
    using Setter = std::function<HRESULT(SHORT node, SHORT card)>;
    const Setter setters[] = {[&](SHORT n, SHORT c) { return m_server->setTavrixPCI1Link(n, c); },
                              [&](SHORT n, SHORT c) { return m_server->setTavrixPCI2Link(n, c); }};
    ASSERT_EQ(m_server->setSimvantaLink(0, 0), S_OK);
    TestLink* working = m_factory.lastLink;
    for (const auto& set : setters) {
        for (SHORT card : {SHORT(-1), SHORT(0x8000)}) {
            EXPECT_EQ(set(0, card), HostErrorToHResult(1047));
            EXPECT_EQ(ErrorDescription(m_server.Get()), "The card number was out of range");
        }
    }
    EXPECT_EQ(m_factory.built.size(), 1u);  // nothing was built
    EXPECT_EQ(m_server->CurrentLink(), working);
    EXPECT_EQ(ReadKeyword(m_server.Get(), 0), S_OK);
    EXPECT_EQ(working->SentCount(), 1u);
    EXPECT_EQ(m_server->setTavrixPCI2Link(0, 0x7FFF), S_OK);
}

TEST_F(ServerObjectTest, SettersPassTheirArgumentsToTheLinkTheyBuild) {
    struct Case {
        std::function<HRESULT()> call;
        std::string kind;
        std::vector<int32_t> args;
        std::string text;
    };
    com::Bstr name("K7-1");
    const std::vector<Case> cases = {
        {[&] { return m_server->setTavrixPCI1Link(1, 2); }, "PCI1", {1, 2}, ""},
        {[&] { return m_server->setTavrixPCI2Link(3, 4); }, "PCI2", {3, 4}, ""},
        {[&] { return m_server->setSimvantaLink(5, 99); }, "Simvanta", {5}, ""},
        {[&] { return m_server->setSerialControllerLink(9, 1, 3, 57600, VARIANT_TRUE); },
         "Serial",
         {9, 1, 3, 57600, 1, 1, 0},
         ""},
        {[&] { return m_server->setTavrixBXLink(1, 2, 9600, 0); }, "Serial", {2, 1, 2, 9600, 0, 1, 0}, ""},
        {[&] { return m_server->setVornDrive2Link(1, 2, 9600, 1); }, "Serial", {14, 1, 2, 9600, 1, 1, 0}, ""},
        {[&] { return m_server->setTrenvold2Link(1, 2, 9600, 0); }, "Serial", {16, 1, 2, 9600, 0, 1, 0}, ""},
        {[&] { return m_server->setTrenvoldPlus2Link(1, 2, 9600, 0); }, "Serial", {15, 1, 2, 9600, 0, 1, 0}, ""},
        {[&] { return m_server->setTavrixBX2Link(1, 2, 9600, 0); }, "Serial", {17, 1, 2, 9600, 0, 1, 0}, ""},
        {[&] { return m_server->setTavrixSTLink(1, 2, 9600, 0); }, "Serial", {19, 1, 2, 9600, 0, 1, 0}, ""},
        {[&] { return m_server->setTavrixESLink(1, 2, 9600, 0); }, "Serial", {20, 1, 2, 9600, 0, 1, 0}, ""},
        {[&] { return m_server->setDSPControllerLink(4, 5, 115200, VARIANT_TRUE); }, "DSP", {4, 5, 115200, 1, 1}, ""},
        {[&] { return m_server->setUSBControllerLink(6); }, "USBNode", {6}, ""},
        {[&] { return m_server->setUSBDeviceLink(name.Get()); }, "USBDevice", {}, "K7-1"},
        {[&] { return m_server->setK7SerialLink(7, 8, 19200, 1); }, "K7Serial", {7, 8, 19200, 1}, ""},
        {[&] { return m_server->setK7USBLink(nullptr); }, "K7USB", {}, ""},
        {[&] { return m_server->setEthernetControllerLink(nullptr); }, "Ethernet", {}, "<null>"},
    };
    for (const auto& c : cases) {
        m_factory.built.clear();
        EXPECT_EQ(c.call(), S_OK) << c.kind;
        ASSERT_EQ(m_factory.built.size(), 1u) << c.kind;
        EXPECT_EQ(m_factory.built[0].kind, c.kind);
        EXPECT_EQ(m_factory.built[0].args, c.args) << c.kind;
        EXPECT_EQ(m_factory.built[0].text, c.text) << c.kind;
        EXPECT_EQ(m_server->CurrentLink(), m_factory.lastLink) << c.kind;
        EXPECT_EQ(m_factory.live, 1) << c.kind;
    }
}

TEST_F(ServerObjectTest, UsbControllerSearchThatFindsNoneLeavesNoLink) {
    ASSERT_EQ(m_server->setSimvantaLink(0, 0), S_OK);
    m_factory.usbControllerFound = false;
    EXPECT_EQ(m_server->setUSBControllerLink(3), S_OK);
    EXPECT_EQ(m_server->CurrentLink(), nullptr);
    EXPECT_EQ(m_factory.live, 0);
    EXPECT_EQ(ReadKeyword(m_server.Get(), 0), HostErrorToHResult(1127));
}

TEST_F(ServerObjectTest, UsbPortInUseKeepsThePreviousLink) {
    ASSERT_EQ(m_server->setSimvantaLink(0, 0), S_OK);
    TestLink* working = m_factory.lastLink;
    m_factory.usbDeviceError = 1220;
    com::Bstr name("USB0");
    EXPECT_EQ(m_server->setUSBDeviceLink(name.Get()), HostErrorToHResult(1220));
    EXPECT_EQ(ErrorDescription(m_server.Get()), "USB port in use");
    EXPECT_EQ(m_server->CurrentLink(), working);
}

// The process's own factory builds the PCI links; a card that is not there leaves the link
// installed but closed.
TEST(ServerObjectDefaultFactory, PCISettersInstallALinkEvenWithoutACard) {
    ComPtr<Cv5VornServer> server = com::MakeObject<Cv5VornServer>();
    EXPECT_EQ(server->setTavrixPCI1Link(0, 0), S_OK);
    ASSERT_NE(server->CurrentLink(), nullptr);
    EXPECT_EQ(server->CurrentLink()->getControllerPresent(), 1014);
    EXPECT_EQ(server->setTavrixPCI2Link(0, 1), S_OK);
    ASSERT_NE(server->CurrentLink(), nullptr);
    EXPECT_EQ(server->CurrentLink()->getControllerPresent(), 1014);
    EXPECT_EQ(server->setNullLink(), S_OK);
}

// The process's own factory carries no other link kind yet: every setter answers 1062 and the
// object keeps what it had (here: no link).
// The DSP setters install their links also without a drive on the line: the product setters then
// cannot read the firmware build and the offline setter finds no plug-in, but the link stays.
TEST(ServerObjectDefaultFactory, DSPSettersInstallTheirLinksWithoutADrive) {
    ComPtr<Cv5VornServer> server = com::MakeObject<Cv5VornServer>();
    SHORT type = 0;
    ASSERT_EQ(server->setDSPControllerLink(0, 1, 57600, 0), S_OK);
    EXPECT_EQ(server->getControllerType(&type), S_OK);
    EXPECT_EQ(type, 22);
    const std::vector<std::function<HRESULT()>> products = {
        [&] { return server->setWexanAmpLink(0, 1, 57600, 0); },
        [&] { return server->setPendrelLink(0, 1, 57600, 0); },
        [&] { return server->setSolmiraLink(0, 1, 57600, 0); },
    };
    for (size_t i = 0; i < products.size(); ++i) {
        EXPECT_EQ(products[i](), HostErrorToHResult(1039)) << i;
        type = 0;
        EXPECT_EQ(server->getControllerType(&type), S_OK) << i;
        EXPECT_EQ(type, 22) << i;
    }
    EXPECT_EQ(server->setOfflineDSPControllerLink(18, 1, 0, 1, 57600, 0), HostErrorToHResult(1159));
    EXPECT_EQ(server->getControllerType(&type), S_OK);
    EXPECT_EQ(type, 18);
    EXPECT_EQ(server->setNullLink(), S_OK);
}

// Without a USB driver nothing is attached: a link name is refused before anything is opened, and
// the node search installs no link.
TEST(ServerObjectDefaultFactory, UsbSettersWithoutADriverFindNoDevice) {
    ComPtr<Cv5VornServer> server = com::MakeObject<Cv5VornServer>();
    com::Bstr name("\\\\?\\usb#vid_1f6b&pid_0001#6&2f0c&0&1#{00873fdf-61a8-11d1-aa5e-00c04fb1728b}");
    EXPECT_EQ(server->setUSBDeviceLink(name.Get()), HostErrorToHResult(1167));
    EXPECT_EQ(com::TakeErrorDescription(static_cast<Iv5VornServer*>(server.Get()), IID_Iv5VornServer),
              "Unable to locate USB device");
    EXPECT_EQ(server->setUSBDeviceLink(nullptr), HostErrorToHResult(1167));
    EXPECT_EQ(server->setK7USBLink(name.Get()), HostErrorToHResult(1167));
    EXPECT_EQ(server->setK7USBLink(nullptr), HostErrorToHResult(1167));
    EXPECT_EQ(server->setUSBControllerLink(1), S_OK);
    SHORT value = 0;
    EXPECT_EQ(server->getControllerType(&value), HostErrorToHResult(1127));
}

// The K7 serial setter installs the drive link, also with a bad node or a port that does not open:
// the drive link answers for itself.
TEST(ServerObjectDefaultFactory, K7SerialSetterInstallsTheDriveLink) {
    ComPtr<Cv5VornServer> server = com::MakeObject<Cv5VornServer>();
    ASSERT_EQ(server->setK7SerialLink(248, 1, 19200, 0), S_OK);
    SHORT value = 0;
    EXPECT_EQ(server->getControllerType(&value), S_OK);
    EXPECT_EQ(value, 30);
    EXPECT_EQ(server->getICMChannel(&value), HostErrorToHResult(1170));
    ASSERT_EQ(server->setK7SerialLink(5, 300, 19200, 0), S_OK);
    EXPECT_EQ(server->getICMChannel(&value), S_OK);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(server->setNodeNumber(248), HostErrorToHResult(1189));
}

// The serial setters install the serial controller link, also for a port that cannot be opened or
// has no port stack; the link then answers for itself.
TEST(ServerObjectDefaultFactory, SerialSettersInstallTheSerialControllerLink) {
    ComPtr<Cv5VornServer> server = com::MakeObject<Cv5VornServer>();
    ASSERT_EQ(server->setSerialControllerLink(2, 3, 256, 57600, -1), S_OK);
    SHORT value = 0;
    EXPECT_EQ(server->getControllerType(&value), S_OK);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(server->getPortNumber(&value), HostErrorToHResult(1034));  // no port stack from 256 on

    ASSERT_EQ(server->setTavrixBXLink(4, 200, 57600, -1), S_OK);  // COM200 has no device here
    EXPECT_EQ(server->getPortNumber(&value), S_OK);
    EXPECT_EQ(value, 200);
    EXPECT_EQ(ReadKeyword(server.Get(), 0), HostErrorToHResult(1039));
    EXPECT_EQ(server->setNullLink(), S_OK);
}

TEST(ServerObjectLifetime, ObjectsHoldTheModuleAndTheLastReleaseClosesTheLink) {
    TestFactory factory;
    const LONG before = CServerModule::LockCount();
    {
        ComPtr<Cv5VornServer> server = com::MakeObject<Cv5VornServer>(factory);
        EXPECT_EQ(CServerModule::LockCount(), before + 1);
        ASSERT_EQ(server->setSimvantaLink(0, 0), S_OK);
        EXPECT_EQ(factory.live, 1);
    }
    EXPECT_EQ(factory.live, 0);
    EXPECT_EQ(CServerModule::LockCount(), before);
}

// A call that holds the object's mutex finishes with the link it started on; a setter running
// meanwhile waits for it before the old link is detached and deleted.
TEST_F(ServerObjectTest, CallInProgressFinishesWithTheOldLinkBeforeItIsReplaced) {
    ASSERT_EQ(m_server->setSimvantaLink(0, 0), S_OK);
    TestLink* old = m_factory.lastLink;
    std::mutex gate;
    std::unique_lock<std::mutex> closed(gate);
    old->QueueReply({0, 0, 0, 0, 42, 0, 0, 0});
    old->hold = [&] { std::lock_guard<std::mutex> wait(gate); };
    int32_t value = 0;
    HRESULT callResult = E_FAIL;
    std::thread call([&] { callResult = ReadKeyword(m_server.Get(), 369, &value); });
    while (old->entered == 0) std::this_thread::yield();
    std::atomic<bool> replaced{false};
    std::atomic<pid_t> setterThread{0};
    std::thread setter([&] {
        setterThread = vm::testing::CurrentThreadId();
        m_server->setTavrixPCI1Link(0, 0);
        replaced = true;
    });
    // The new link is built while the old one still serves the call; the setter then waits for
    // the mutex the call holds (a setter that did not would end, having replaced the link).
    ASSERT_TRUE(vm::testing::Eventually([&] {
        return replaced || (m_factory.live == 2 && vm::testing::ThreadSleepsIn(setterThread, SYS_futex));
    }));
    EXPECT_FALSE(replaced);
    closed.unlock();
    call.join();
    setter.join();
    EXPECT_EQ(callResult, S_OK);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(m_factory.live, 1);
}

}  // namespace
}  // namespace vm::vxl::servertest
