// The PCI card links on the cards' older driver (its stand-in program with emulated cards): the
// transaction with its refusals and its ICM log, the dual-port memory, events through the driver's
// registrations, and the FPGA load through the dual-port memory for a driver without a version.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "VornControls/protocol/ICMFrontStruct.h"
#include "oldercard/OlderDriverInterface.h"
#include "oldercard/StandInControl.h"
#include "oldercard/testing/OlderDriverService.h"
#include "platform/com/remote/Wire.h"
#include "platform/kernel/DeviceIoControl.h"
#include "platform/kernel/DeviceProtocol.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Folders.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/HermeticFolders.h"
#include "common/host/testing/HexImageText.h"
#include "v5VXLServer/links/EventKinds.h"
#include "v5VXLServer/links/TavrixPCI.h"

namespace vm::vxl {
namespace {

using host::testing::HexImageText;

std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class OlderDriverLinkTest : public ::testing::Test {
protected:
    // The stand-in serving the cards, under the names of the first cards of both generations. Each
    // start has a runtime folder of its own: the program started before (by this test or an
    // earlier one) idles out there with its own cards and options, never answering this one.
    // The newer driver is not installed: its cards would be found first.
    void StartDriver(const std::string& cards, const std::string& options = {}) {
        kernel::UnregisterDriverService("TavrixPci", kTavrixPCIInterfaceClass);
        m_driver.reset();
        m_runtime.reset();
        m_runtime.emplace();
        m_driver.emplace(VM_TAVRIXNT_PROGRAM, cards,
                         std::vector<std::string>{olderdriver::PciDeviceName(0, 1), olderdriver::PciDeviceName(0, 2)},
                         options);
        ASSERT_TRUE(m_driver->Registered());
    }
    void TearDown() override {
        m_driver.reset();
        m_runtime.reset();
    }
    // A request of the stand-in's own to card 0: the words after the status.
    static std::vector<uint32_t> StandIn(const std::string& name, uint32_t code, std::vector<uint32_t> words,
                                         uint32_t outputLength = 16) {
        auto device = kernel::DeviceFile::Open(name, true);
        if (!device) return {};
        ipc::WireWriter in;
        in.U32(0);
        for (uint32_t word : words) in.U32(word);
        std::vector<uint8_t> out(outputLength);
        uint32_t returned = 0;
        if (!device->IoControl(code, in.Data(), out, &returned) || returned < 4) return {};
        ipc::WireReader r(std::span<const uint8_t>(out.data(), returned));
        r.U32();
        std::vector<uint32_t> values;
        while (r.Remaining() >= 4) values.push_back(r.U32());
        return values;
    }
    std::optional<vm::testing::ScopedRuntimeFolder> m_runtime;
    std::optional<oldercard::testing::OlderDriverService> m_driver;
};

int16_t Read(Cv5TavrixPCI& link, uint16_t keyword, uint32_t index, uint32_t* value) {
    ICMFrontStruct read;
    read.nKeywordId = keyword;
    read.nRequestBytes = 4;
    read.pRequest = &index;
    read.nReplyBytes = 4;
    read.pReply = value;
    return link.transmitICMCommand(&read, 0);
}

TEST_F(OlderDriverLinkTest, TransactionsGoThroughTheOlderDriverAndItsLog) {
    auto key = profile::RegKey::Create(profile::Hive::CurrentUser, "Software\\Zelvane\\VXLServer");
    ASSERT_TRUE(key);
    key->SetDword("PCI Logging", 1);
    key->SetDword("PCI Logfile Lines", 100);
    StartDriver("pci:0");

    Cv5TavrixPCI1 link(0, 0);
    ASSERT_EQ(link.getControllerPresent(), 0);
    EXPECT_EQ(link.DriverKind(), 1);
    EXPECT_EQ(link.DriverVersion(), 3);
    std::string version;
    EXPECT_EQ(link.getUSBDriverVersion(version), 0);
    EXPECT_EQ(version, "Version 1");

    uint32_t value = 0;
    ASSERT_EQ(Read(link, 373, 3, &value), 0);
    EXPECT_EQ(value, 3u);  // the emulated firmware answers a read with its request words
    uint32_t words[2] = {1, 0x3F800000};
    ICMFrontStruct write;
    write.nKeywordId = 373;
    write.bWrite = 1;
    write.nRequestBytes = 8;
    write.pRequest = words;
    EXPECT_EQ(link.transmitICMCommand(&write, 0), 0);

    // Refused before the driver: a missing reply or request area, a pushed redirect.
    struct Case {
        const char* what;
        uint16_t requestBytes;
        const void* request;
        uint16_t replyBytes;
        void* reply;
        int16_t expected;
    };
    for (const Case& c : {Case{"no reply area", 0, nullptr, 4, nullptr, 1034},
                          Case{"no request area", 4, nullptr, 0, nullptr, 1034}}) {
        ICMFrontStruct bad;
        bad.nKeywordId = 5;
        bad.nRequestBytes = c.requestBytes;
        bad.pRequest = c.request;
        bad.nReplyBytes = c.replyBytes;
        bad.pReply = c.reply;
        EXPECT_EQ(link.transmitICMCommand(&bad, 0), c.expected) << c.what;
    }
    RedirectRecord redirect;
    redirect.bus = 1;
    redirect.node = 4;
    ASSERT_EQ(link.doPushRedirect(&redirect), 0);
    EXPECT_EQ(Read(link, 373, 3, &value), 1062);
    ASSERT_EQ(link.doPopRedirect(), 0);
    EXPECT_EQ(Read(link, 373, 4, &value), 0);
    EXPECT_EQ(value, 4u);

    const auto lines = ReadLines(sys::UserConfigFolder() / "LogFiles" / "TVXPCI1_0.a.log");
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].substr(14), "GetICM(373) -> 3");
    EXPECT_EQ(lines[1].substr(14), "ICM(373) <- 3");
    EXPECT_EQ(lines[2].substr(14), "SetICM(373) -> 1 1065353216");
    EXPECT_EQ(lines[3].substr(14), "ICM(373) <-");
    EXPECT_EQ(lines[4].substr(14), "GetICM(373) -> 4");
}

TEST_F(OlderDriverLinkTest, DualPortMemoryTerminalAndReset) {
    StartDriver("pci:0");
    Cv5TavrixPCI1 link(0, 0);
    ASSERT_EQ(link.getControllerPresent(), 0);
    ASSERT_EQ(link.setDPRLong(300, 0x12345678), 0);
    int32_t cell = 0;
    ASSERT_EQ(link.getDPRLong(300, &cell), 0);
    EXPECT_EQ(cell, 0x12345678);
    ASSERT_EQ(link.setDPRFloat(301, -1.0f), 0);
    float f = 0;
    ASSERT_EQ(link.getDPRFloat(301, &f), 0);
    EXPECT_EQ(f, -1.0f);
    EXPECT_EQ(link.getDPRLong(4096, &cell), 1011);
    EXPECT_EQ(link.doControllerReset(), 0);
    EXPECT_EQ(link.setSerialChar('A'), 0);
    int32_t bridge = 0;
    EXPECT_EQ(link.setPLXData(20, 0x1234), 0);
    EXPECT_EQ(link.getPLXData(20, &bridge), 0);
    EXPECT_EQ(bridge, 0x1234);
}

std::atomic<int> g_idleEvents{0};
std::atomic<int32_t> g_lastWord{0};
void OnAxisIdle(CServerAbstract*, int32_t word0, int32_t) {
    g_lastWord = word0;
    ++g_idleEvents;
}

TEST_F(OlderDriverLinkTest, EventsArriveThroughTheDriversRegistrations) {
    StartDriver("pci:0");
    const std::string name = olderdriver::PciDeviceName(0, 1);
    Cv5TavrixPCI1 link(0, 0);
    ASSERT_EQ(link.getControllerPresent(), 0);
    g_idleEvents = 0;
    ASSERT_EQ(link.installAxisIdleEventHandler(&OnAxisIdle), 0);
    EXPECT_EQ(StandIn(name, oldercard::standin::kIoctlRegistrations, {}), std::vector<uint32_t>{1});
    for (uint32_t data : {7u, 8u}) {
        StandIn(name, oldercard::standin::kIoctlRaiseEvent, {static_cast<uint32_t>(kEventAxisIdle), data, 0, 0});
        const int expected = static_cast<int>(data) - 6;
        EXPECT_TRUE(vm::testing::Eventually([&] { return g_idleEvents.load() == expected; }));
        EXPECT_EQ(g_lastWord.load(), static_cast<int32_t>(data));
    }
    ASSERT_EQ(link.installAxisIdleEventHandler(nullptr), 0);
    EXPECT_EQ(StandIn(name, oldercard::standin::kIoctlRegistrations, {}), std::vector<uint32_t>{0});
}

TEST_F(OlderDriverLinkTest, FPGALoadsThroughTheDualPortMemoryWithoutADriverVersion) {
    StartDriver("pci2:0", "--driver-version 0");
    Cv5TavrixPCI2 link(0, 0);
    ASSERT_EQ(link.getControllerPresent(), 0);
    EXPECT_EQ(link.DriverKind(), 1);
    EXPECT_EQ(link.DriverVersion(), 0);
    // A block holds 4078 words (one image byte each): a part of one block, and two full blocks
    // and a short last one, arrive whole and in order.
    const struct {
        int records;
        int length;
    } images[] = {{8, 16}, {260, 32}};
    uint32_t loadedWords = 0, loadedSum = 0;
    for (const auto& image : images) {
        SCOPED_TRACE(std::to_string(image.records) + " records of " + std::to_string(image.length) + " bytes");
        const auto path = vm::testing::MakeTempFolder("fpga") / "image.hex";
        std::ofstream(path) << HexImageText(image.records, image.length);
        ASSERT_EQ(link.updateFPGAMemory(path.string().c_str(), 0, 0, nullptr, nullptr), 0);
        uint32_t sum = 0;
        for (int r = 0; r < image.records; ++r)
            for (int k = 0; k < image.length; ++k) sum += static_cast<uint32_t>((r * 7 + k) & 0xFF);
        const uint32_t last = static_cast<uint32_t>(((image.records - 1) * 7 + image.length - 1) & 0xFF);
        // What the card's loader took since the driver started: the images loaded so far.
        const auto loaded = StandIn(olderdriver::PciDeviceName(0, 2), oldercard::standin::kIoctlLoadedWords, {});
        ASSERT_EQ(loaded.size(), 3u);
        EXPECT_EQ(loaded[2], last);
        loadedWords += static_cast<uint32_t>(image.records * image.length);
        loadedSum += sum;
        EXPECT_EQ(loaded[0], loadedWords);
        EXPECT_EQ(loaded[1], loadedSum);
    }
}

// A block whose sum the card reports differently from what was written and read back: the load
// stops there with the corruption error, and no later block is sent.
TEST_F(OlderDriverLinkTest, FPGALoadStopsAtABlockWhoseSumTheCardDisputes) {
    StartDriver("pci2:0", "--driver-version 0");
    const std::string name = olderdriver::PciDeviceName(0, 2);
    Cv5TavrixPCI2 link(0, 0);
    ASSERT_EQ(link.getControllerPresent(), 0);
    StandIn(name, oldercard::standin::kIoctlBlockSumFault, {1});
    const auto path = vm::testing::MakeTempFolder("fpga") / "image.hex";
    std::ofstream(path) << HexImageText(130, 32);  // a full block and a part of the next
    EXPECT_EQ(link.updateFPGAMemory(path.string().c_str(), 0, 0, nullptr, nullptr), 1040);
    const auto loaded = StandIn(name, oldercard::standin::kIoctlLoadedWords, {});
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[0], 4078u);
}

}  // namespace
}  // namespace vm::vxl
