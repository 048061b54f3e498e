// The USB links against the USB driver stand-in: device lists, the process's device table, the
// transport with its sequence numbers, stale replies and time-outs, events, terminal characters,
// the boot-loader download, and a device held by another process.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "common/host/HostErrors.h"
#include "common/host/ICMLogFile.h"
#include "common/host/PackedBlock.h"
#include "fixture/UsbStandInFixture.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Folders.h"
#include "platform/sys/NamedMutex.h"
#include "platform/sys/Process.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/HermeticFolders.h"
#include "v5VXLServer/links/DevNotify.h"
#include "v5VXLServer/links/USBController.h"
#include "v5VXLServer/links/USBControllerList.h"
#include "v5VXLServer/links/USBDeviceList.h"

namespace vm::vxl {
namespace {

using testing::Bytes;
using Step = usbdriver::standin::Step;

using vm::testing::Eventually;

// ---- Names ---------------------------------------------------------------------------------------

TEST(USBDeviceNames, ProductAndRevisionDigitsReadAsDecimal) {
    struct Case {
        const char* text;
        const char* marker;
        int32_t value;
        bool found;
    } cases[] = {
        {"\\\\?\\usb#vid_1f6b&pid_0007#1#{c}", "&pid_", 7, true},
        {"\\\\?\\usb#vid_1f6b&pid_0010#1#{c}", "&pid_", 10, true},  // hexadecimal 16 lists as 10
        {"\\\\?\\usb#vid_1f6b&pid_000a#1#{c}", "&pid_", 0, true},   // and 10 as 0
        {"usb\\vid_1f6b&pid_0001&rev_0008", "&rev_", 8, true},
        {"usb\\vid_1f6b&pid_0001&rev_000a", "&rev_", 0, true},
        {"usb\\vid_1f6b&pid_0001", "&rev_", 0, false},
        {"usb\\vid_1f6b&pid_", "&pid_", 0, true},
    };
    for (const Case& c : cases) {
        bool found = !c.found;
        EXPECT_EQ(USBNumberAfter(c.text, c.marker, &found), c.value) << c.text;
        EXPECT_EQ(found, c.found) << c.text;
    }
    EXPECT_EQ(USBDeviceKey("\\\\?\\usb#vid_1f6b&pid_0001#6&1#{c}"), "vid_1f6b&pid_0001#6&1#{c}");
    EXPECT_EQ(USBDeviceKey("\\\\?\\usb#pid_0001"), "");
}

// The terminal ring: 511 bytes at most, the 512th replaces the oldest, and the fill reads 99 %.
TEST(USBTerminalRing, KeepsAtMost511BytesAndOverwritesTheOldest) {
    CCircularBuffer<unsigned char> ring(kUSBTerminalRingBytes, true);
    for (int i = 0; i < 511; ++i) ring.Put(static_cast<unsigned char>(i));
    EXPECT_EQ(ring.FillLevel(), 511u);
    ring.Put(0xAA);
    EXPECT_EQ(ring.FillLevel(), 511u);
    EXPECT_EQ(ring.FillPercent(), 99);
    unsigned char c = 0;
    ASSERT_TRUE(ring.Get(c, true));
    EXPECT_EQ(c, 1);  // byte 0 was replaced
}

TEST(USBDeviceEntry, SequenceNumbersWrapFrom255To1) {
    CUSBControllerListItem withSequence("no-device-1", 1);
    EXPECT_EQ(withSequence.NextSequence(), 2);  // starts at 1: the first request carries 2
    for (int i = 3; i <= 255; ++i) withSequence.NextSequence();
    EXPECT_TRUE(withSequence.IsCurrentSequence(255));
    EXPECT_EQ(withSequence.NextSequence(), 1);
    EXPECT_EQ(withSequence.GetProtocolByte(), 1);
    CUSBControllerListItem without("no-device-2", 0);
    EXPECT_EQ(without.GetProtocolByte(), 255);
    EXPECT_EQ(without.GetLastSequence(), 255);
}

// ---- Against the stand-in ------------------------------------------------------------------------

class USBLinkTest : public testing::UsbStandInFixture {
protected:
    std::unique_ptr<CUSBController> Link(size_t device, int32_t flag) {
        int16_t error = -1;
        auto link = CUSBController::Create(paths[device], flag, &error);
        EXPECT_TRUE(link) << error;
        EXPECT_EQ(error, 0);
        return link;
    }
};

TEST_F(USBLinkTest, ListsDevicesByProductWithTheirRevisionFlags) {
    {
        CUSBDeviceEnumeration controllers(CUSBDeviceList::Instance(), 1);
        ASSERT_TRUE(controllers.IsAvailable());
        ASSERT_EQ(controllers.GetEntries().size(), 2u);
        EXPECT_EQ(controllers.GetEntries()[0].linkName, paths[0]);
        EXPECT_EQ(controllers.GetEntries()[0].revisionFlag, 1);
        EXPECT_EQ(controllers.GetEntries()[0].description, "Motion Controller (USB)");
        EXPECT_EQ(controllers.GetEntries()[1].linkName, paths[2]);
        EXPECT_EQ(controllers.GetEntries()[1].revisionFlag, 0);
    }
    CUSBDeviceEnumeration drives(CUSBDeviceList::Instance(), 2);
    ASSERT_EQ(drives.GetEntries().size(), 1u);
    EXPECT_EQ(drives.GetEntries()[0].linkName, paths[1]);
}

TEST_F(USBLinkTest, FirstRequestCarriesSequenceTwoAndTheReplyIsParsed) {
    auto link = Link(0, 1);
    int16_t type = 0;
    ASSERT_EQ(link->getControllerType(&type), 0);
    EXPECT_EQ(type, 21);
    // The keyword-369 read.
    EXPECT_EQ(controller->LastRequest(), (Bytes{4, 0, 2, 1, 0x71, 0x01, 0x00, 0xFF}));
    ASSERT_EQ(link->getControllerType(&type), 0);
    EXPECT_EQ(controller->LastRequest()[2], 3);

    // Without sequence numbers the header is the 32-bit length.
    auto old = Link(2, 0);
    int16_t node = 0;
    ASSERT_EQ(old->getControllerNodeNumber(&node), 0);
    EXPECT_EQ(node, 5);
    EXPECT_EQ(older->LastRequest(), (Bytes{4, 0, 0, 0, 0x61, 0x01, 0x00, 0xFF}));
}

TEST_F(USBLinkTest, StaleRepliesTimeOutsAndBadRepliesEndTransactions) {
    auto link = Link(0, 1);
    int16_t node = 0;
    struct Case {
        std::vector<Step> steps;
        int16_t result;
        uint32_t requests;  // sent for the transaction
        const char* what;
    } cases[] = {
        {{Step::StaleFirst}, 0, 1, "a stale reply is read past"},
        {{Step::SequenceZero}, 0, 1, "sequence number 0 is not checked"},
        {{Step::StaleOnly}, kErrUSBPacketId, 1, "the 50th stale reply ends it"},
        {{Step::Silent, Step::Answer}, 0, 2, "a time-out resends once"},
        {{Step::Silent, Step::Silent}, host::kErrHostRxTimeout, 2, "a second time-out ends it"},
        {{Step::Short}, host::kErrInvalidProtocol, 1, "a length beyond the bytes received"},
        {{Step::Oversized}, host::kErrInvalidProtocol, 1, "a reply longer than one transfer"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(link->doSerialClearReceiveBuffer(), 0);  // what an earlier case left behind
        const testing::StandInCounters before = controller->Counters();
        Bytes in(4 + 4 * c.steps.size());
        host::PutWordLE(in.data(), static_cast<uint32_t>(c.steps.size()));
        for (size_t i = 0; i < c.steps.size(); ++i) host::PutWordLE(in.data() + 4 + 4 * i, static_cast<uint32_t>(c.steps[i]));
        controller->Control(usbdriver::standin::kIoctlScript, in);
        node = 0;
        EXPECT_EQ(link->getControllerNodeNumber(&node), c.result) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(node, 3) << c.what;
        }
        const testing::StandInCounters after = controller->Counters();
        EXPECT_EQ(after.requests - before.requests, c.requests) << c.what;
        if (c.result != 0 && c.result != kErrUSBPacketId) {
            EXPECT_GT(after.pipeResets, before.pipeResets) << c.what;
        }
    }
    // After all that the link still works.
    ASSERT_EQ(link->doSerialClearReceiveBuffer(), 0);
    EXPECT_EQ(link->getControllerNodeNumber(&node), 0);
    EXPECT_EQ(node, 3);

    // A request longer than one transfer is refused before anything is sent; so is nothing sent
    // twice for a request without reply.
    const uint32_t sent = controller->Counters().requests;
    ByteBuffer big(1021), reply;
    std::memset(big.GetData(), 0, 1021);
    EXPECT_EQ(link->transportTransaction(big, reply, 0, 0, 0), kErrInternal);
    EXPECT_EQ(controller->Counters().requests, sent);
    EXPECT_EQ(link->doProcessorReset(0), 0);
    EXPECT_EQ(controller->Counters().requests, sent + 1);
}

// With "USB Logging" on, each request and reply is a line; a limit of 10 lines puts 11 into the
// "a" file before the "b" file takes the next.
TEST_F(USBLinkTest, TrafficLogAlternatesAfterTheLineLimit) {
    auto key = profile::RegKey::Create(profile::Hive::CurrentUser, "Software\\Zelvane\\VXLServer");
    ASSERT_TRUE(key);
    key->SetDword("USB Logging", 1);
    key->SetDword("USB Logfile Lines", 10);
    auto link = Link(0, 1);
    ASSERT_TRUE(link->GetDeviceEntry()->GetLog());
    const std::string base = link->GetDeviceEntry()->GetLog()->GetKey();
    EXPECT_EQ(base, USBDeviceKey(paths[0]));
    int16_t node = 0;
    for (int i = 0; i < 6; ++i) ASSERT_EQ(link->getControllerNodeNumber(&node), 0);
    link.reset();  // closes the log
    const auto folder = sys::UserConfigFolder() / "LogFiles";
    auto lines = [&](const char* which) {
        std::ifstream in(folder / (base + "." + which + ".log"));
        std::vector<std::string> all;
        for (std::string line; std::getline(in, line);) all.push_back(line);
        return all;
    };
    const auto a = lines("a");
    const auto b = lines("b");
    ASSERT_EQ(a.size(), 11u);
    ASSERT_EQ(b.size(), 1u);
    // "hh:mm:ss.mmmm " then the request (keyword 353 read, its words in hexadecimal) or the reply.
    EXPECT_EQ(a[0].substr(14), "GetICM(353) ->");
    EXPECT_EQ(a[1].substr(14), "ICM <- 3");
    key->SetDword("USB Logging", 0);
}

TEST_F(USBLinkTest, LinksShareTheDeviceEntryWithinTheProcess) {
    auto first = Link(0, 1);
    auto second = Link(0, 1);
    CUSBControllerListItem* entry = CUSBControllerList::Instance().Find(paths[0]);
    ASSERT_TRUE(entry);
    EXPECT_EQ(first->GetDeviceEntry(), entry);
    EXPECT_EQ(second->GetDeviceEntry(), entry);
    EXPECT_EQ(entry->GetRefCount(), 2);
    int16_t type = 0;
    ASSERT_EQ(first->getControllerType(&type), 0);
    ASSERT_EQ(second->getControllerType(&type), 0);
    EXPECT_EQ(controller->LastRequest()[2], 3);  // one counter for both links
    EXPECT_TRUE(CUSBControllerList::Instance().IsAvailable(paths[0]));
    EXPECT_FALSE(sys::NamedMutex::OpenElsewhere(USBDeviceKey(paths[0])));
    second.reset();
    EXPECT_EQ(CUSBControllerList::Instance().Find(paths[0]), entry);
    EXPECT_EQ(entry->GetRefCount(), 1);
    first.reset();
    EXPECT_EQ(CUSBControllerList::Instance().Find(paths[0]), nullptr);
}

TEST_F(USBLinkTest, AnotherProcessHoldingTheDeviceMakesItInUse) {
    const auto marker = sys::TempFolder() / "holder-ready";
    std::filesystem::remove(marker);
    auto holder = sys::Process::Start(VXL_USB_HOLDER_PROGRAM, {paths[0], marker.string()});
    ASSERT_TRUE(holder);
    ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(marker) || holder->TryWait(); }));
    ASSERT_TRUE(std::filesystem::exists(marker)) << "the holder ended early";
    EXPECT_FALSE(CUSBControllerList::Instance().IsAvailable(paths[0]));
    int16_t error = 0;
    EXPECT_FALSE(CUSBController::Create(paths[0], 1, &error));
    EXPECT_EQ(error, kErrUSBPortInUse);
    // Other devices stay free, and the node search passes over the device in use.
    auto found = CUSBController::findUSBControllerByNode(5);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->GetLinkName(), paths[2]);
    EXPECT_FALSE(CUSBController::findUSBControllerByNode(3));
    holder->Kill();
    holder->Wait();
    auto link = Link(0, 1);
    ASSERT_TRUE(link);
}

std::atomic<int> g_events{0};
std::atomic<int32_t> g_word0{0};
void OnEvent(CServerAbstract*, int32_t word0, int32_t) {
    g_word0 = word0;
    ++g_events;
}

TEST_F(USBLinkTest, EventsExtendedWordsAndTerminalCharacters) {
    auto link = Link(0, 1);
    g_events = 0;
    ASSERT_EQ(link->installTimerEventHandler(&OnEvent), 0);
    ASSERT_TRUE(Eventually([&] { return link->GetDeviceEntry()->IsEventReaderRunning(); }));
    controller->RaiseEvent(258, 1234, 0, {0x3F800000u, 0x40000000u, 7});
    ASSERT_TRUE(Eventually([] { return g_events.load() == 1; }));
    EXPECT_EQ(g_word0.load(), 1234);
    com::Variant data;
    ASSERT_EQ(link->getExtendedEventData(&data), 0);
    ASSERT_EQ(data.vt, VT_ARRAY | VT_R4);
    float* values = nullptr;
    ASSERT_EQ(SafeArrayAccessData(V_ARRAY(&data), reinterpret_cast<void**>(&values)), S_OK);
    EXPECT_EQ(com::SafeArrayTotalCount(V_ARRAY(&data)), 3u);
    EXPECT_EQ(values[0], 1.0f);
    EXPECT_EQ(values[1], 2.0f);
    SafeArrayUnaccessData(V_ARRAY(&data));

    // Terminal characters reach the ring once the reader runs; the link takes them in order.
    int16_t c = 0;
    EXPECT_EQ(link->getSerialChar(&c), host::kErrReceiveBufferEmpty);
    controller->TerminalInput("hi");
    ASSERT_TRUE(Eventually([&] { return link->GetDeviceEntry()->GetRing().FillLevel() == 2; }));
    int16_t usage = -1;
    EXPECT_EQ(link->getSerialBufferUsage(&usage), 0);
    EXPECT_EQ(usage, 0);  // 2 x 100 / 512
    ASSERT_EQ(link->getSerialChar(&c), 0);
    EXPECT_EQ(c, 'h');
    ASSERT_EQ(link->getSerialChar(&c), 0);
    EXPECT_EQ(c, 'i');
    EXPECT_EQ(link->getSerialChar(&c), host::kErrReceiveBufferEmpty);
    EXPECT_EQ(link->setSerialChar('x'), 0);
    EXPECT_EQ(controller->Counters().terminalBytes, 1u);
    ASSERT_EQ(link->installTimerEventHandler(nullptr), 0);
}

TEST_F(USBLinkTest, DriverVersionDescriptionAndWhatTheLinkDoesNotCarry) {
    auto link = Link(0, 1);
    std::string text;
    ASSERT_EQ(link->getUSBDriverVersion(text), 0);
    EXPECT_EQ(text, "ZKTUSB stand-in 1.00");
    link->getLinkDescription(text);
    EXPECT_EQ(text, "USB(" + paths[0] + ")");
    ASSERT_EQ(link->getUSBLinkName(text), 0);
    EXPECT_EQ(text, paths[0]);
    EXPECT_EQ(link->getControllerPresent(), 0);
    int16_t value = 0;
    EXPECT_EQ(link->getCardNumber(&value), kErrNotOnPlatform);
    EXPECT_EQ(link->getPortNumber(&value), kErrNotOnPlatform);
    EXPECT_EQ(link->doDeviceClose(), 0);
    EXPECT_EQ(link->getControllerPresent(), kErrUSBControllerMissing);
    EXPECT_EQ(link->getControllerType(&value), host::kErrDriverCallFailed);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(link->doDeviceOpen(), 0);
    EXPECT_EQ(link->getControllerType(&value), 0);
}

TEST(USBDeviceNotices, HeadersAndTheirTests) {
    const std::vector<uint8_t> byHandle = CDevNotify::HandleHeader(0x1234, 7);
    ASSERT_EQ(byHandle.size(), 44u);
    EXPECT_EQ(host::GetWordLE(byHandle.data()), 44u);
    EXPECT_EQ(host::GetWordLE(byHandle.data() + 4), 6u);
    EXPECT_EQ(host::GetWordLE(byHandle.data() + 16), 7u);
    EXPECT_TRUE(CDevNotify::IsOurNotification(7, byHandle));
    EXPECT_FALSE(CDevNotify::IsOurNotification(8, byHandle));
    const std::vector<uint8_t> byClass = CDevNotify::InterfaceHeader();
    ASSERT_EQ(byClass.size(), 32u);
    EXPECT_TRUE(CDevNotify::IsOurInterface(byClass));
    EXPECT_FALSE(CDevNotify::IsOurInterface(byHandle));
    EXPECT_FALSE(CDevNotify::IsOurNotification(7, byClass));
    // {00873FDF-61A8-11D1-...}: the first field little-endian.
    EXPECT_EQ(byClass[12], 0xDF);
    EXPECT_EQ(byClass[15], 0x00);
    EXPECT_TRUE(CDevNotify::IsArrival(0x8000));
    EXPECT_TRUE(CDevNotify::IsRemoveComplete(0x8004));
    EXPECT_FALSE(CDevNotify::IsRemoveComplete(0x8000));
}

// A window registered on a link hears of its device's removal; without a route to client windows
// the registration fails and answers no handle.
TEST_F(USBLinkTest, RemovalReachesTheRegisteredWindow) {
    auto link = Link(0, 1);
    int32_t notification = -1;
    CDevNotify::Instance().SetRouteSource(nullptr);
    link->installUSBDeviceChangedHandler(77, &notification);
    EXPECT_EQ(notification, 0);
    CDevNotify::Instance().SetRouteSource([] { return CDevNotify::Route{}; });  // no client calling
    link->installUSBDeviceChangedHandler(77, &notification);
    EXPECT_EQ(notification, 0);

    struct Notice {
        int32_t window;
        uint32_t message, wParam;
        std::vector<uint8_t> header;
    };
    std::mutex lock;
    std::vector<Notice> notices;
    CDevNotify::Instance().SetRouteSource([&] {
        return [&](int32_t window, uint32_t message, uint32_t wParam, std::vector<uint8_t> header) {
            std::lock_guard<std::mutex> hold(lock);
            notices.push_back({window, message, wParam, std::move(header)});
        };
    });
    link->installUSBDeviceChangedHandler(77, &notification);
    EXPECT_GT(notification, 0);
    controller->Control(usbdriver::standin::kIoctlRemove, {});
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> hold(lock);
        return !notices.empty();
    }));
    {
        std::lock_guard<std::mutex> hold(lock);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].window, 77);
        EXPECT_EQ(notices[0].message, kWmDeviceChange);
        EXPECT_TRUE(CDevNotify::IsRemoveComplete(notices[0].wParam));
        EXPECT_TRUE(CDevNotify::IsOurNotification(notification, notices[0].header));
    }
    // The device is gone: transactions fail, and the link goes without trouble.
    int16_t node = 0;
    EXPECT_NE(link->getControllerNodeNumber(&node), 0);
    link.reset();
    EXPECT_EQ(CDevNotify::Instance().Unregister(notification), 0);  // the link unregistered it
    CDevNotify::Instance().SetRouteSource(nullptr);
}

// ---- Boot loader ---------------------------------------------------------------------------------

std::string WriteTextImage(const std::filesystem::path& path, size_t lines) {
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < lines; ++i) out << ":0400000001020304F2\r\n";
    out << ":00000001FF\r\n";
    return path.string();
}

// A packed image whose identity words are `ident`.
std::string WritePackedImage(const std::filesystem::path& path, const uint16_t ident[4]) {
    const Bytes records{4, 0x12, 0x34, 0, 0xDE, 0xAD, 0xBE, 0xEF, 0x59, 0, 0, 0, 1, 0xFF};
    Bytes block;
    EXPECT_EQ(host::PackedBlockCompress(records.data(), static_cast<uint32_t>(records.size()), &block), 0);
    Bytes file;
    auto put32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k) file.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    put32(0xA502);
    put32(3);
    put32(4);
    for (int k = 0; k < 4; ++k) file.insert(file.end(), {static_cast<uint8_t>(ident[k]), static_cast<uint8_t>(ident[k] >> 8)});
    put32(3);
    file.insert(file.end(), {'2', '.', '0'});
    file.insert(file.end(), block.begin(), block.end());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));
    return path.string();
}

struct Progress {
    std::vector<std::pair<int16_t, float>> calls;
    static uint8_t Report(void* context, int16_t stage, float value) {
        static_cast<Progress*>(context)->calls.emplace_back(stage, value);
        return 0;
    }
};

TEST_F(USBLinkTest, BootLoaderDownloads) {
    const auto folder = vm::testing::MakeTempFolder();
    const std::string text = WriteTextImage(folder / "image.hex", 120);  // about 2.5 blocks
    const uint16_t none[4] = {0, 0, 0, 0};
    const uint16_t mine[4] = {1, 2, 3, 4};
    const uint16_t other[4] = {1, 9, 3, 4};
    auto link = Link(0, 1);

    // Kind 3 is refused before anything is sent.
    const uint32_t before = controller->Counters().requests;
    EXPECT_EQ(link->downloadImage(3, text.c_str(), nullptr, nullptr), 1064);
    EXPECT_EQ(controller->Counters().requests, before);
    EXPECT_EQ(controller->Counters().bootCommands, 0u);

    // A whole download with its progress.
    Progress progress;
    controller->BootLoader('S', 'P', mine, 'P');
    ASSERT_EQ(link->updateAndProgramFirmware(text.c_str(), 0, 0, &Progress::Report, &progress), 0);
    EXPECT_EQ(controller->Counters().imageBytes, std::filesystem::file_size(text));
    ASSERT_FALSE(progress.calls.empty());
    EXPECT_EQ(progress.calls.front(), (std::pair<int16_t, float>{1, 0.0f}));
    EXPECT_EQ(progress.calls.back(), (std::pair<int16_t, float>{4, 100.0f}));

    struct Case {
        uint8_t handshake, identity;
        const uint16_t* groups;
        uint8_t ready;
        uint32_t complaintBlock;
        uint8_t complaint;
        const uint16_t* imageIdent;  // null: the text image
        int16_t result;
        const char* what;
    } cases[] = {
        {'R', 'P', none, 'P', 0, 0, nullptr, 1161, "an 'R' to the handshake"},
        {'S', 'P', other, 'P', 0, 0, mine, 1161, "another identity"},
        {'S', 'P', other, 'P', 0, 0, none, 0, "an image without identity words"},
        {'S', 'Q', none, 'P', 0, 0, mine, 0, "a controller without identity"},
        {'S', 'X', none, 'P', 0, 0, nullptr, 0, "no identity check"},
        {'S', 'P', mine, '.', 0, 0, nullptr, 1005, "a '.' instead of ready"},
        {'S', 'P', mine, 'Z', 0, 0, nullptr, 1027, "another character instead of ready"},
        {'S', 'P', mine, 'P', 2, 'f', nullptr, 1043, "a complaint after the second block"},
        {'S', 'P', mine, 'P', 1, 'h', nullptr, 1006, "a complaint after the first block"},
    };
    for (const Case& c : cases) {
        controller->BootLoader(c.handshake, c.identity, c.groups, c.ready, c.complaintBlock, c.complaint);
        const std::string image = c.imageIdent ? WritePackedImage(folder / "packed.img", c.imageIdent) : text;
        EXPECT_EQ(link->downloadImage(2, image.c_str(), nullptr, nullptr), c.result) << c.what;
    }
}

// A hand-moved process clock that moves on only while one thread (the driver) waits on it, by
// 50 ms for each real millisecond of the wait and never past the deadline of that wait, and only
// in the waits `moving` names by their length (and not while the driver stands it still): those
// that nothing but the time ends. The other threads wait on the hand-moved time without moving
// it, and a wait for a peer process that a loaded machine slows is never timed out by the test.
class DriverClock final : public sys::Clock {
public:
    DriverClock() = default;
    // The time stands still while the object lives (the driver's waits end by what they wait for).
    class StandStill {
    public:
        explicit StandStill(DriverClock& clock) : m_clock(clock) { m_clock.m_still = true; }
        ~StandStill() { m_clock.m_still = false; }
        StandStill(const StandStill&) = delete;
        StandStill& operator=(const StandStill&) = delete;

    private:
        DriverClock& m_clock;
    };
    // The calling thread drives the clock from now on.
    void Drive(std::function<bool(uint64_t waitMs)> moving) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_moving = std::move(moving);
        m_driver = std::this_thread::get_id();
    }
    uint64_t NowMs() override { return m_clock.NowMs(); }
    void SleepMs(uint32_t ms) override {
        if (Driving()) return m_clock.Advance(ms);  // the driver's pauses move the time at once
        sys::WakeSignal never;
        m_clock.WaitUntil(never, m_clock.NowMs() + ms);
    }
    bool WaitUntil(sys::WakeSignal& signal, uint64_t deadlineMs) override {
        if (!Driving()) return m_clock.WaitUntil(signal, deadlineMs);
        if (deadlineMs == kNoDeadline) return m_real.WaitUntil(signal, kNoDeadline);
        // Only the driver moves the time: the wait's length is what its caller asked for (a wait
        // taken up again after a wake-up that was not its own keeps the length it began with).
        if (deadlineMs != m_deadline) {
            m_deadline = deadlineMs;
            m_waitMs = deadlineMs - std::min(deadlineMs, m_clock.NowMs());
        }
        const uint64_t waitMs = m_waitMs;
        for (;;) {
            if (m_real.WaitUntil(signal, m_real.NowMs() + 1)) return true;
            const uint64_t now = m_clock.NowMs();
            if (now >= deadlineMs) return false;
            if (Moving(waitMs)) m_clock.Advance(std::min<uint64_t>(50, deadlineMs - now));
        }
    }

private:
    bool Driving() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_driver == std::this_thread::get_id();
    }
    bool Moving(uint64_t waitMs) {
        if (m_still) return false;
        std::function<bool(uint64_t)> moving;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            moving = m_moving;
        }
        return moving && moving(waitMs);
    }

    sys::ManualClock m_clock{1000};
    sys::RealClock m_real;
    std::mutex m_lock;
    std::thread::id m_driver;
    std::function<bool(uint64_t)> m_moving;
    std::atomic<bool> m_still{false};
    uint64_t m_deadline = kNoDeadline;  // of the driver's last wait, and its length
    uint64_t m_waitMs = 0;
};

// The boot loader's waits run on the process clock: the wait for its ready character gives up
// after 60 s, and after the image the link asks for the firmware build for at most 10 s (three
// answers end it early).
TEST_F(USBLinkTest, BootLoaderWaitsEndOnTheProcessClock) {
    const auto folder = vm::testing::MakeTempFolder();
    const std::string text = WriteTextImage(folder / "image.hex", 10);
    const uint16_t mine[4] = {1, 2, 3, 4};
    // The waits that only the time ends: the boot loader's reads of its ready character (1000 ms),
    // the looks for a complaint after each block of the image (10 ms), and with a silent
    // controller the asks' waits for their answers, whose time-out differs from every other wait
    // of the link.
    constexpr uint64_t kReadyMs = 1000, kComplaintMs = 10;
    constexpr uint32_t kRxMs = 1500;
    auto key = profile::RegKey::Open(profile::Hive::CurrentUser, "Software\\Zelvane\\VXLServer");
    ASSERT_TRUE(key);
    key->SetDword("USB Rx Timeout", kRxMs);
    auto link = Link(0, 1);  // made on the real clock: opening drains the pipe with short waits
    DriverClock clock;
    sys::ScopedClock scoped(clock);

    // Records the process time of each progress call; once the image is out, the controller goes
    // silent when asked to.
    struct Timeline {
        Timeline(DriverClock* c, testing::StandInDevice* d, bool silent = false)
            : clock(c), device(d), silentAfterImage(silent) {}
        DriverClock* clock;
        testing::StandInDevice* device;
        bool silentAfterImage;
        std::mutex lock;
        std::vector<uint64_t> waiting;
        uint64_t imageDone = 0;
        static uint8_t Report(void* context, int16_t stage, float value) {
            auto* t = static_cast<Timeline*>(context);
            // The stand-in is steered with the time standing: its answer ends the wait.
            DriverClock::StandStill still(*t->clock);
            std::lock_guard<std::mutex> hold(t->lock);
            if (stage == 2) t->waiting.push_back(t->clock->NowMs());
            if (stage == 4 && value == 100.0f) {
                t->imageDone = t->clock->NowMs();
                if (t->silentAfterImage)
                    t->device->Script(std::vector<usbdriver::standin::Step>(400, usbdriver::standin::Step::Silent));
            }
            return 0;
        }
        bool Waiting() {
            std::lock_guard<std::mutex> hold(lock);
            return !waiting.empty();
        }
        bool ImageDone() {
            std::lock_guard<std::mutex> hold(lock);
            return imageDone != 0;
        }
    };
    // The downloading thread moves the clock in the named waits of the named stage, so the
    // exchanges before it and those the stand-in answers are never timed out by the test.
    auto run = [&](Timeline& t, const std::function<bool(uint64_t waitMs)>& stageRuns) {
        return std::async(std::launch::async, [&] {
                   clock.Drive(stageRuns);
                   return link->downloadImage(2, text.c_str(), &Timeline::Report, &t);
               }).get();
    };

    {
        Timeline t{&clock, controller.get()};
        controller->BootLoader('S', 'P', mine, 0);
        EXPECT_EQ(run(t, [&](uint64_t waitMs) { return t.Waiting() && waitMs == kReadyMs; }), host::kErrTimeout);
        ASSERT_GE(t.waiting.size(), 2u);
        EXPECT_GE(t.waiting.back() - t.waiting.front(), 60000u);
        EXPECT_LT(t.waiting[t.waiting.size() - 2] - t.waiting.front(), 60000u);
        EXPECT_EQ(controller->Counters().imageBytes, 0u);
    }
    {
        Timeline t{&clock, controller.get(), true};
        controller->BootLoader('S', 'P', mine, 'P');
        const uint32_t before = controller->Counters().requests;
        EXPECT_EQ(run(t, [&](uint64_t waitMs) {
                      return waitMs == kComplaintMs || (t.ImageDone() && waitMs == kRxMs);
                  }), 0);
        const uint64_t asked = clock.NowMs() - t.imageDone;
        EXPECT_GE(asked, 10000u);
        // The last ask runs its own wait out: well under the minute that a link which never gave
        // up would take.
        EXPECT_LT(asked, 20000u) << asked;
        EXPECT_GT(controller->Counters().requests, before + 3);
        controller->Script(std::vector<usbdriver::standin::Step>{});  // the silence ends
    }
    {
        Timeline t{&clock, controller.get()};
        controller->BootLoader('S', 'P', mine, 'P');
        const uint32_t before = controller->Counters().requests;
        EXPECT_EQ(run(t, [](uint64_t waitMs) { return waitMs == kComplaintMs; }), 0);
        // Three answers end the wait early (the reset before the handshake is a request too).
        EXPECT_LT(clock.NowMs() - t.imageDone, 10000u);
        EXPECT_GE(controller->Counters().requests, before + 4);
    }
}

}  // namespace
}  // namespace vm::vxl
