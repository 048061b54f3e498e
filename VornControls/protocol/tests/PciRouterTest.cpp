// The direct PCI routers against the card driver's program with simulated cards, the shared ICM
// traffic log and the DSP float conversions of the dual-port memory.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "VornControls/protocol/ICMLogFileStore.h"
#include "VornControls/protocol/ICMRouterToTVXPCI.h"
#include "common/host/ICMLogFile.h"
#include "oldercard/OlderDriverInterface.h"
#include "oldercard/testing/OlderDriverService.h"
#include "platform/kernel/DeviceProtocol.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Folders.h"
#include "platform/sys/Process.h"
#include "platform/testing/HermeticFolders.h"
#include "platform/testing/KilledDriver.h"
#include "platform/testing/ShortAnswerDevice.h"
#include "platform/testing/StoppedDriver.h"

namespace vm::vorn {
namespace {

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(PciRouterPathTest, CardCountsDevicesAndMustMatchTheGeneration) {
    const std::vector<std::string> paths{"x#ven_1&dev_0002#{c}", "noise", "y#ven_1&dev_0001#{c}",
                                         "z#ven_1&dev_0001#{c}"};
    EXPECT_EQ(CICMRouterToTVXPCI::ChooseDevicePath(paths, 0, 2), paths[0]);
    EXPECT_EQ(CICMRouterToTVXPCI::ChooseDevicePath(paths, 1, 1), paths[2]);
    EXPECT_EQ(CICMRouterToTVXPCI::ChooseDevicePath(paths, 2, 1), paths[3]);
    EXPECT_EQ(CICMRouterToTVXPCI::ChooseDevicePath(paths, 0, 1), "");  // device 0 is generation 2
    EXPECT_EQ(CICMRouterToTVXPCI::ChooseDevicePath(paths, 3, 1), "");
}

// The control's logs and the server's share one place: "LogFiles" in the user's folder, private.
TEST(ICMLogFileStoreTest, TheModuleStoreUsesTheUsersPrivateFolder) {
    constexpr const char* kKey = "Software\\Zelvane\\VXLServer";
    auto key = vm::profile::RegKey::Create(vm::profile::Hive::CurrentUser, kKey);
    ASSERT_TRUE(key);
    key->SetDword("PCI Logging", 1);
    const std::filesystem::path folder = vm::sys::UserConfigFolder() / "LogFiles";
    vm::host::CICMLogFile* log = CICMLogFileStore::Module().Attach("TVXPCI1_0_A0");
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_TRUE(std::filesystem::exists(folder / "TVXPCI1_0_A0.a.log"));
    CICMLogFileStore::Module().Release(log);
    vm::profile::RegKey::DeleteTree(vm::profile::Hive::CurrentUser, kKey);
}

class PciRouterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vm::kernel::RegisterDriverService("TavrixPci", kTavrixPciInterfaceClass,
                                                      std::string("\"") + VM_TAVRIXPCI_PROGRAM +
                                                          "\" --idle-ms 400 --cards 1,2"));
        m_folder = vm::testing::MakeTempFolder().string() + "/";
    }
    std::string m_folder;
};

TEST_F(PciRouterTest, TransactsWithTheSimulatedCardAndLogsTheTraffic) {
    CICMLogFileStore logs(m_folder, 2);
    {
        CICMRouterToTVXPCI1 router(0, &logs);
        ASSERT_TRUE(router.IsOpen());
        EXPECT_EQ(router.GetDriverKind(), CICMRouterToTVXPCI::kDriverKMDF);
        EXPECT_EQ(router.IsServerLink(), 0);

        // A write of the position, then a read: the simulated card answers a read with its words.
        uint8_t words[8] = {0, 0, 0, 0, 0, 0, 0x80, 0x3F};
        ICMFrontStruct write;
        write.nKeywordId = 373;
        write.bWrite = 1;
        write.nRequestBytes = 8;
        write.pRequest = words;
        EXPECT_EQ(router.Transact(&write, 0), 0);
        // A read of the position: the simulated card answers with the request words.
        uint8_t request[4] = {3, 0, 0, 0};
        uint8_t reply[4] = {};
        ICMFrontStruct read;
        read.nKeywordId = 373;
        read.nRequestBytes = 4;
        read.pRequest = request;
        read.nReplyBytes = 4;
        read.pReply = reply;
        ASSERT_EQ(router.Transact(&read, 0), 0);
        EXPECT_EQ(reply[0], 3);

        // "PCI Logfile Lines" 2: three lines to a file, then the b file takes over.
        const auto a = ReadLines(m_folder + "TVXPCI1_0_Ax.a.log");
        ASSERT_EQ(a.size(), 3u);
        EXPECT_EQ(a[0].substr(14), "SetICM(373) -> 0 1065353216");
        EXPECT_EQ(a[1].substr(14), "ICM(373) <-");
        EXPECT_EQ(a[2].substr(14), "GetICM(373) -> 3");
        EXPECT_EQ(a[0][2], ':');
        EXPECT_EQ(a[0][8], '.');

        // A controller error (the card keeps no non-volatile variables and answers 66).
        uint8_t nvIndex[4] = {3, 0, 0, 0};
        uint8_t nvValue[4] = {};
        ICMFrontStruct bad;
        bad.nKeywordId = 358;
        bad.nRequestBytes = 4;
        bad.pRequest = nvIndex;
        bad.nReplyBytes = 4;
        bad.pReply = nvValue;
        EXPECT_EQ(router.Transact(&bad, 0), 66);

        // Refused before the driver: an oversized request, missing buffers.
        std::vector<uint8_t> big(1024, 0);
        ICMFrontStruct tooBig;
        tooBig.nKeywordId = 5;
        tooBig.bWrite = 1;
        tooBig.nRequestBytes = 1024;
        tooBig.pRequest = big.data();
        EXPECT_EQ(router.Transact(&tooBig, 0), 63);
        ICMFrontStruct noReply;
        noReply.nKeywordId = 5;
        noReply.nReplyBytes = 4;
        EXPECT_EQ(router.Transact(&noReply, 0), 1034);

        // A second link to the same card shares the log.
        CICMRouterToTVXPCI1 second(0, &logs);
        EXPECT_EQ(second.GetLogFile(), router.GetLogFile());
    }
    EXPECT_EQ(logs.GetOpenCount(), 0u);

    // The sixth line switched back to the a file, truncating it.
    EXPECT_TRUE(ReadLines(m_folder + "TVXPCI1_0_Ax.a.log").empty());
    const auto b = ReadLines(m_folder + "TVXPCI1_0_Ax.b.log");
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0].substr(14), "ICM(373) <- 3");
    EXPECT_EQ(b[1].substr(14), "GetICM(358) -> 3");
    EXPECT_EQ(b[2].substr(14), "ICM(358) <- Error 66");
}

// Requests run together on the card: each is answered as it is on its own (the card's reply, its
// refusal, or the router's refusal before anything is sent), and the log shows each request beside
// its answer, in their order.
TEST_F(PciRouterTest, RequestsRunTogetherAnswerEachAsOnItsOwn) {
    CICMLogFileStore logs(m_folder, 100);
    CICMRouterToTVXPCI1 router(0, &logs);
    ASSERT_TRUE(router.IsOpen());
    EXPECT_TRUE(router.SendsTogether());
    struct Read {
        KeywordId keyword;
        uint8_t index;
        bool withReply;  // false: no reply buffer, refused before the driver
        int16_t code;
        std::vector<std::string> log;
    };
    const Read reads[] = {
        {373, 3, true, 0, {"GetICM(373) -> 3", "ICM(373) <- 3"}},
        {358, 4, true, 66, {"GetICM(358) -> 4", "ICM(358) <- Error 66"}},
        {5, 0, false, 1034, {}},
        {373, 9, true, 0, {"GetICM(373) -> 9", "ICM(373) <- 9"}},
    };
    std::vector<std::array<uint8_t, 4>> requests(std::size(reads));
    std::vector<std::array<uint8_t, 4>> replies(std::size(reads));
    std::vector<ICMFrontStruct> headers(std::size(reads));
    std::vector<ICMFrontStruct*> pointers;
    for (size_t i = 0; i < std::size(reads); ++i) {
        requests[i] = {reads[i].index, 0, 0, 0};
        replies[i] = {0xEE, 0xEE, 0xEE, 0xEE};
        headers[i].nKeywordId = reads[i].keyword;
        headers[i].nRequestBytes = 4;
        headers[i].pRequest = requests[i].data();
        headers[i].nReplyBytes = 4;
        headers[i].pReply = reads[i].withReply ? replies[i].data() : nullptr;
        pointers.push_back(&headers[i]);
    }
    std::vector<int16_t> results(std::size(reads), -1);
    router.TransactTogether(pointers, results);

    std::vector<std::string> expectedLog;
    for (size_t i = 0; i < std::size(reads); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i], reads[i].code);
        // A reply only for a read answered with success: a refused one leaves its buffer alone.
        EXPECT_EQ(replies[i][0], reads[i].code == 0 ? reads[i].index : 0xEE);
        expectedLog.insert(expectedLog.end(), reads[i].log.begin(), reads[i].log.end());
    }
    std::vector<std::string> log;
    for (const std::string& line : ReadLines(m_folder + "TVXPCI1_0_Ax.a.log")) log.push_back(line.substr(14));
    EXPECT_EQ(log, expectedLog);
}

// A driver whose answer is shorter than the status words of a transaction (the driver's, then the
// reply's count and status), or holds none of the reply bytes asked for, or is shorter than a
// dual-port word's status and word, fails the call with the driver-call error instead of reading
// the zeros of the buffer as a success without data.
TEST(PciRouterShortAnswerTest, AnAnswerShorterThanItsStatusIsAFailedCall) {
    vm::testing::ShortAnswerDevice driver("TavrixPci", kTavrixPciInterfaceClass,
                                          "pci#ven_0000&dev_2&subsys_00000000&rev_01#0");
    std::string error;
    ASSERT_TRUE(driver.Serve(&error)) << error;
    CICMLogFileStore logs(vm::testing::MakeTempFolder().string() + "/", 2);
    CICMRouterToTVXPCI router(0, 2, &logs);
    uint8_t index[4] = {3, 0, 0, 0};
    struct Case {
        size_t answer;
        int16_t transaction;
        int16_t read;  // a dual-port word's
        int16_t write;
    };
    for (const Case& c : {Case{0, 1084, 1084, 1084}, Case{2, 1084, 1084, 1084}, Case{4, 1084, 1084, 0},
                          Case{6, 1084, 1084, 0}, Case{8, 1084, 0, 0}, Case{12, 0, 0, 0}}) {
        driver.SetAnswerBytes(c.answer);
        uint8_t reply[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        ICMFrontStruct read;
        read.nKeywordId = 20;
        read.nRequestBytes = sizeof index;
        read.pRequest = index;
        read.nReplyBytes = sizeof reply;
        read.pReply = reply;
        EXPECT_EQ(router.Transact(&read, 0), c.transaction) << c.answer << " bytes";
        EXPECT_EQ(reply[0], c.transaction == 0 ? 0 : 0xEE) << c.answer << " bytes";
        int32_t word = 7;
        EXPECT_EQ(router.GetDPRLong(5, &word), c.read) << c.answer << " bytes";
        if (c.read != 0) EXPECT_EQ(word, 7) << c.answer << " bytes";
        EXPECT_EQ(router.SetDPRLong(5, 1), c.write) << c.answer << " bytes";
    }
}

// A card that the current driver does not publish for the generation is reached by the older
// driver's device name, and the older driver's requests are used: the same keyword read gives the
// same value as on the current driver.
class OlderDriverRouterTest : public PciRouterTest {
protected:
    void SetUp() override {
        PciRouterTest::SetUp();
        ASSERT_TRUE(m_olderDriver.Registered());
    }

    oldercard::testing::OlderDriverService m_olderDriver{VM_TAVRIXNT_PROGRAM, "pci:1", {olderdriver::PciDeviceName(1)}};

    static int16_t ReadKeyword(CICMRouterToTVXPCI& router, uint16_t keyword, uint32_t index, uint32_t* value) {
        uint8_t request[4];
        for (int k = 0; k < 4; ++k) request[k] = static_cast<uint8_t>(index >> (8 * k));
        uint8_t reply[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        ICMFrontStruct read;
        read.nKeywordId = keyword;
        read.nRequestBytes = 4;
        read.pRequest = request;
        read.nReplyBytes = 4;
        read.pReply = reply;
        const int16_t result = router.Transact(&read, 0);
        *value = static_cast<uint32_t>(reply[0]) | (static_cast<uint32_t>(reply[1]) << 8) |
                 (static_cast<uint32_t>(reply[2]) << 16) | (static_cast<uint32_t>(reply[3]) << 24);
        return result;
    }
};

TEST_F(OlderDriverRouterTest, TransactsAndReachesTheDualPortMemoryOnTheOlderDriver) {
    CICMLogFileStore logs(m_folder, 100);
    CICMRouterToTVXPCI1 current(0, &logs);
    CICMRouterToTVXPCI1 older(1, &logs);  // position 1 is a second-generation card of the current driver
    ASSERT_TRUE(current.IsOpen());
    ASSERT_TRUE(older.IsOpen());
    EXPECT_EQ(current.GetDriverKind(), CICMRouterToTVXPCI::kDriverKMDF);
    EXPECT_EQ(older.GetDriverKind(), CICMRouterToTVXPCI::kDriverNT);

    for (const uint32_t axis : {3u, 0x80000001u}) {
        SCOPED_TRACE(axis);
        uint32_t viaCurrent = 0, viaOlder = 0;
        ASSERT_EQ(ReadKeyword(current, 373, axis, &viaCurrent), 0);
        ASSERT_EQ(ReadKeyword(older, 373, axis, &viaOlder), 0);
        EXPECT_EQ(viaOlder, viaCurrent);
        EXPECT_EQ(viaOlder, axis);
    }

    // A write carries its words and answers none.
    uint8_t words[8] = {1, 0, 0, 0, 0, 0, 0x80, 0x3F};
    ICMFrontStruct write;
    write.nKeywordId = 373;
    write.bWrite = 1;
    write.nRequestBytes = 8;
    write.pRequest = words;
    EXPECT_EQ(older.Transact(&write, 0), 0);
    ICMFrontStruct noReply;
    noReply.nKeywordId = 5;
    noReply.nReplyBytes = 4;
    EXPECT_EQ(older.Transact(&noReply, 0), 1034);

    // The dual-port memory through the older driver's requests: a written word reads back.
    ASSERT_EQ(older.SetDPRLong(200, 0x12345678), 0);
    int32_t cell = 0;
    ASSERT_EQ(older.GetDPRLong(200, &cell), 0);
    EXPECT_EQ(cell, 0x12345678);
    ASSERT_EQ(older.SetDPRFloat(201, -1.0f), 0);
    float f = 0;
    ASSERT_EQ(older.GetDPRFloat(201, &f), 0);
    EXPECT_EQ(f, -1.0f);
    EXPECT_EQ(older.GetDPRLong(4096, &cell), 1011);

    const auto lines = ReadLines(m_folder + "TVXPCI1_1_Ax.a.log");
    ASSERT_EQ(lines.size(), 6u);  // the refused request is not logged
    EXPECT_EQ(lines[0].substr(14), "GetICM(373) -> 3");
    EXPECT_EQ(lines[1].substr(14), "ICM(373) <- 3");
    EXPECT_EQ(lines[4].substr(14), "SetICM(373) -> 1 1065353216");
    EXPECT_EQ(lines[5].substr(14), "ICM(373) <-");
}

TEST_F(PciRouterTest, DualPortMemoryChecksTheLocation) {
    CICMLogFileStore logs("", 0);
    CICMRouterToTVXPCI2 router(1, &logs);
    ASSERT_TRUE(router.IsOpen());
    EXPECT_EQ(router.GetLogFile(), nullptr);
    int32_t value = 7;
    EXPECT_EQ(router.GetDPRLong(4096, &value), 1011);
    EXPECT_EQ(router.GetDPRLong(-1, &value), 1011);
    EXPECT_EQ(router.SetDPRLong(4096, 1), 1011);
    EXPECT_EQ(value, 7);
    ASSERT_EQ(router.SetDPRFloat(100, -1.5f), 0);
    ASSERT_EQ(router.GetDPRLong(100, &value), 0);
    EXPECT_EQ(static_cast<uint32_t>(value), 0x00C00000u);
    float f = 0;
    ASSERT_EQ(router.GetDPRFloat(100, &f), 0);
    EXPECT_EQ(f, -1.5f);
    EXPECT_EQ(router.TransactFrame(nullptr), 1062);
    EXPECT_EQ(router.SetDCFSection(0, 0), 1062);
}

// The driver's program dies under an open router, and is started again by hand: the router finds
// it. The calls that find the driver gone fail (1084); the next one opens the card's device again
// and says the card lost its settings (1025) without sending anything; the ones after it reach the
// driver that was started (no second one is started). Before, every call after the loss failed on
// the dead handle without reaching any driver. Both ways in: the dual-port memory and a
// transaction.
TEST_F(PciRouterTest, ADriverStartedAgainAfterItsProgramDiedIsFoundByTheNextCalls) {
    CICMLogFileStore logs(m_folder, 0);
    CICMRouterToTVXPCI1 router(0, &logs);
    ASSERT_TRUE(router.IsOpen());
    int32_t word = 0;
    ASSERT_EQ(router.GetDPRLong(0, &word), 0);
    ASSERT_TRUE(vm::testing::ServingProcess("TavrixPci"));
    ASSERT_TRUE(vm::testing::KillServingDriver("TavrixPci"));
    EXPECT_EQ(router.GetDPRLong(0, &word), 1084);

    std::optional<vm::sys::Process> again =
        vm::testing::StartServingDriver("TavrixPci", VM_TAVRIXPCI_PROGRAM, {"--idle-ms", "60000", "--cards", "1,2"});
    ASSERT_TRUE(again);
    // The lost handle is handed out once (1084) before the device is opened again: that call is
    // this one, unless the call above was sent before the handle had seen the driver go.
    int16_t found = router.GetDPRLong(0, &word);
    if (found == 1084) found = router.GetDPRLong(0, &word);
    EXPECT_EQ(found, 1025);
    EXPECT_EQ(router.GetDPRLong(0, &word), 0);
    // A read of the position: the simulated card answers with the request words.
    uint8_t request[4] = {3, 0, 0, 0};
    uint8_t reply[4] = {};
    ICMFrontStruct read;
    read.nKeywordId = 373;
    read.nRequestBytes = 4;
    read.pRequest = request;
    read.nReplyBytes = 4;
    read.pReply = reply;
    EXPECT_EQ(router.Transact(&read, 0), 0);
    EXPECT_EQ(reply[0], 3);
    EXPECT_EQ(vm::testing::ServingProcess("TavrixPci"), again->Pid());
    again->Kill();
    again->Wait();
    EXPECT_TRUE(vm::testing::KillServingDriver("TavrixPci"));
}

TEST_F(PciRouterTest, AMissingCardAnswersNotOpen) {
    CICMLogFileStore logs(m_folder, 0);
    CICMRouterToTVXPCI1 router(5, &logs);
    EXPECT_FALSE(router.IsOpen());
    ICMFrontStruct read;
    read.nKeywordId = 373;
    EXPECT_EQ(router.Transact(&read, 0), 1039);
    int32_t value = 0;
    EXPECT_EQ(router.GetDPRLong(0, &value), 1039);
    EXPECT_EQ(router.GetDPRLong(5000, &value), 1011);
}

}  // namespace
}  // namespace vm::vorn
