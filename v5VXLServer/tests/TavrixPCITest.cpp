// The PCI card links against the card driver's program and its simulated cards.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "VornControls/protocol/ICMFrontStruct.h"
#include "common/host/PackedBlock.h"
#include "platform/com/remote/UnixSocket.h"
#include "platform/kernel/DeviceProtocol.h"
#include "platform/com/Variant.h"
#include "platform/sys/Clock.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/HermeticFolders.h"
#include "platform/testing/KilledDriver.h"
#include "platform/testing/ShortAnswerDevice.h"
#include "platform/testing/StoppedDriver.h"
#include "common/host/testing/HexImageText.h"
#include "v5VXLServer/links/TavrixPCI.h"

namespace vm::vxl {
namespace {

using host::testing::BareImageRecords;
using host::testing::HexImageText;

void PutLe(std::vector<uint8_t>& b, size_t at, uint32_t v, int bytes) {
    if (b.size() < at + bytes) b.resize(at + bytes, 0);
    for (int k = 0; k < bytes; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

// A processor executable of format version 0 with one loaded section of `words` words and one
// section that is not loaded.
std::vector<uint8_t> Executable(uint32_t words, uint16_t flags = 0x2, uint16_t id = 0x0093) {
    std::vector<uint8_t> f;
    PutLe(f, 0, id, 2);
    PutLe(f, 2, 2, 2);       // sections
    PutLe(f, 16, 28, 2);     // optional header size
    PutLe(f, 18, flags, 2);
    PutLe(f, 20 + 16, 0x809C00, 4);  // entry point
    const size_t sections = 20 + 28;
    const size_t raw = sections + 2 * 40;
    PutLe(f, sections + 8, 0x809C00, 4);
    PutLe(f, sections + 16, words, 4);
    PutLe(f, sections + 20, static_cast<uint32_t>(raw), 4);
    PutLe(f, sections + 40 + 16, 4, 4);
    PutLe(f, sections + 40 + 36, 0x80, 1);  // not loaded
    for (uint32_t i = 0; i < words; ++i) PutLe(f, raw + 4 * i, 0x1000 + i, 4);
    return f;
}

std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const auto path = vm::testing::MakeTempFolder("pci") / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

// A driver program an earlier test of this process started may still be idling with cards of its
// own, and it would answer in place of the one a test registers: stop it first. (Run one test a
// process, as the test runner does, there is none.)
void StopIdleDriver() {
    ipc::UniqueFd idle = ipc::ConnectUnixSocket(kernel::DriverSocketPath("TavrixPci"));
    if (!idle.Valid()) return;
    const auto driver = ipc::GetPeerCredentials(idle.Get());
    idle = ipc::UniqueFd();
    ASSERT_TRUE(driver);
    ::kill(driver->pid, SIGTERM);
    ASSERT_TRUE(vm::testing::Eventually(
        [] { return !ipc::ConnectUnixSocket(kernel::DriverSocketPath("TavrixPci")).Valid(); }));
}

// The driver program registered with the cards a test wants. The registration goes with the test:
// a later test of the process (the older driver's among them) finds only the drivers it registers.
class DriverProgramTest : public ::testing::Test {
protected:
    static void RegisterDriver(const std::string& cards) {
        StopIdleDriver();
        ASSERT_TRUE(kernel::RegisterDriverService("TavrixPci", kTavrixPCIInterfaceClass,
                                                  std::string("\"") + VM_TAVRIXPCI_PROGRAM +
                                                      "\" --idle-ms 400 " + cards));
    }
    void TearDown() override { kernel::UnregisterDriverService("TavrixPci", kTavrixPCIInterfaceClass); }
};

class TavrixPCITest : public DriverProgramTest {
protected:
    // Two cards of the first generation, then one of the second.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(RegisterDriver("--cards 1,1,2")); }
};

TEST_F(TavrixPCITest, CardsAreCountedOverEveryInterface) {
    struct Case {
        int generation;
        int16_t card;
        bool opens;
    };
    for (const Case& c : {Case{1, 0, true}, Case{1, 1, true}, Case{1, 2, false}, Case{2, 2, true},
                          Case{2, 0, false}, Case{2, 3, false}}) {
        std::unique_ptr<Cv5TavrixPCI> link;
        if (c.generation == 1) {
            link = std::make_unique<Cv5TavrixPCI1>(0, c.card);
        } else {
            link = std::make_unique<Cv5TavrixPCI2>(0, c.card);
        }
        BOOL32 open = -1;
        EXPECT_EQ(link->getDeviceOpen(&open), 0);
        EXPECT_EQ(open, c.opens ? 1 : 0) << c.generation << " " << c.card;
        int16_t type = 0;
        EXPECT_EQ(link->getControllerType(&type), 0);
        EXPECT_EQ(type, c.generation == 1 ? 9 : 29);
        if (c.opens) {
            EXPECT_EQ(link->getControllerPresent(), 0);
            EXPECT_EQ(link->DriverKind(), 2);
            std::string version;
            EXPECT_EQ(link->getUSBDriverVersion(version), 0);
            EXPECT_EQ(version, "Version 3");
        } else {
            // No device of this generation at that place, and the older driver is not there.
            EXPECT_EQ(link->getControllerPresent(), 1014);
            EXPECT_EQ(link->doDeviceOpen(), 1070);
            int32_t value = 0;
            EXPECT_EQ(link->getDPRLong(0, &value), 1039);
            EXPECT_EQ(link->getDPRLong(4096, &value), 1011);  // refused before any driver call
            EXPECT_EQ(link->setDPRLong(4096, 1), 1039);       // the setter goes to the driver
            EXPECT_EQ(link->doControllerReset(), 1039);
            EXPECT_EQ(link->doDeviceClose(), 0);
        }
    }
}

TEST_F(TavrixPCITest, DualPortMemoryAndFloats) {
    Cv5TavrixPCI1 link(0, 0);
    ASSERT_EQ(link.getControllerPresent(), 0);
    int32_t value = 0;
    EXPECT_EQ(link.getDPRLong(4096, &value), 1011);
    EXPECT_NE(link.setDPRLong(4096, 1), 1039);

    struct FloatCase {
        float ieee;
        uint32_t raw;
    };
    for (const FloatCase& c : {FloatCase{1.0f, 0x00000000u}, FloatCase{0.0f, 0x80000000u},
                               FloatCase{-1.0f, 0xFF800000u}, FloatCase{2.5f, 0x01200000u},
                               FloatCase{-0.75f, 0xFFC00000u}}) {
        ASSERT_EQ(link.setDPRFloat(100, c.ieee), 0);
        ASSERT_EQ(link.getDPRLong(100, &value), 0);
        EXPECT_EQ(static_cast<uint32_t>(value), c.raw) << c.ieee;
        float back = 99;
        ASSERT_EQ(link.getDPRFloat(100, &back), 0);
        EXPECT_EQ(back, c.ieee);
    }

    const float comms[3] = {1.0f, -1.0f, 0.0f};
    ASSERT_EQ(link.setCommsWrite(5, comms, 3), 0);
    for (int i = 0; i < 3; ++i) {
        float back = 99;
        ASSERT_EQ(link.getCommsRead(static_cast<int16_t>(5 + i), &back), 0);
        EXPECT_EQ(back, comms[i]);
    }
    EXPECT_EQ(link.getDPRLong(468 + 2 * 6, &value), 0);
    EXPECT_EQ(static_cast<uint32_t>(value), 0xFF800000u);

    // Words are the low 16 bits; a written word is sign-extended.
    ASSERT_EQ(link.setDPRWord(200, -2), 0);
    ASSERT_EQ(link.getDPRLong(200, &value), 0);
    EXPECT_EQ(value, -2);
    int16_t word = 0;
    ASSERT_EQ(link.setDPRLong(201, 0x12345678), 0);
    ASSERT_EQ(link.getDPRWord(201, &word), 0);
    EXPECT_EQ(word, 0x5678);

    // The bridge registers are the older driver's requests, which this driver does not know.
    EXPECT_EQ(link.setPLXData(20, 1), 1003);
    EXPECT_EQ(link.getPLXData(4096, &value), 1011);
}

TEST_F(TavrixPCITest, TransactionThroughTheCard) {
    Cv5TavrixPCI2 link(0, 2);
    ASSERT_EQ(link.getControllerPresent(), 0);
    const std::vector<uint8_t> bytes{42, 0, 0, 0xFF, 5, 0, 0, 0, 6, 0, 0, 0};
    ByteBuffer packet(static_cast<uint32_t>(bytes.size()));
    std::memcpy(packet.GetData(), bytes.data(), bytes.size());
    ByteBuffer reply;
    ASSERT_EQ(link.transportTransaction(packet, reply, 0, 0, 0), 0);
    ASSERT_EQ(reply.GetCount(), 12u);
    EXPECT_EQ(reply[4], 5);
    EXPECT_EQ(reply[8], 6);
    // A keyword read through the link's ICM transaction: keyword 0 answers the card's build.
    int32_t build = -1;
    EXPECT_EQ(link.getFirmwareBuildNumber(&build), 0);
    EXPECT_EQ(build, 5500);
    // A keyword the card refuses: its own "Function not available" comes back as the answer.
    uint8_t index[4] = {3, 0, 0, 0};
    uint8_t value[4] = {};
    ICMFrontStruct refused;
    refused.nKeywordId = 358;
    refused.nRequestBytes = sizeof index;
    refused.pRequest = index;
    refused.nReplyBytes = sizeof value;
    refused.pReply = value;
    EXPECT_EQ(link.transmitICMCommand(&refused, 0), 66);
    int16_t card = -1;
    EXPECT_EQ(link.getCardNumber(&card), 0);
    EXPECT_EQ(card, 2);
}

// The driver program with a card of the first generation (card 0) and one of the second backed by
// the simulated controller (card 1).
class TavrixPCISimvantaCard : public DriverProgramTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(RegisterDriver("--cards 1,2 --simvanta 1")); }
};

// A card of the driver program backed by the simulated controller answers as that controller does,
// and its dual-port build word agrees with keyword 0; the other card keeps the built-in answers.
TEST_F(TavrixPCISimvantaCard, AnswersAsTheSimulatedController) {
    Cv5TavrixPCI2 link(0, 1);
    ASSERT_EQ(link.getControllerPresent(), 0);
    int32_t build = -1;
    EXPECT_EQ(link.getFirmwareBuildNumber(&build), 0);
    EXPECT_EQ(build, 5600);
    int32_t platform = -1;
    EXPECT_EQ(link.getPlatform(&platform), 0);
    EXPECT_EQ(platform, 12);
    int32_t word = 0;
    ASSERT_EQ(link.getDPRLong(5, &word), 0);
    EXPECT_EQ(word, 5600);
    // A keyword the controller lacks: no echo, its "Function not available".
    uint8_t in[4] = {1, 2, 3, 4};
    uint8_t out[4] = {};
    ICMFrontStruct missing;
    missing.nKeywordId = 5;
    missing.nRequestBytes = sizeof in;
    missing.pRequest = in;
    missing.nReplyBytes = sizeof out;
    missing.pReply = out;
    EXPECT_EQ(link.transmitICMCommand(&missing, 0), 66);

    Cv5TavrixPCI1 other(0, 0);
    EXPECT_EQ(other.getFirmwareBuildNumber(&build), 0);
    EXPECT_EQ(build, 5500);
}

// On a card of the simulated controller a request without reply is answered at once, and the read
// after it gets its own answer, again and again: the card is not held past the driver's handshake
// while the controller would wait for a reply that never comes.
TEST_F(TavrixPCISimvantaCard, ANoReplyWriteLeavesTheNextAnswerItsOwn) {
    Cv5TavrixPCI2 link(0, 1);
    ASSERT_EQ(link.getControllerPresent(), 0);
    // The link's pause after a request without reply passes on this clock without waiting.
    sys::ManualClock clock(0, true);
    sys::ScopedClock use(clock);
    constexpr uint16_t kCommsEventEnable = 172;
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(link.setValueNoReply(kCommsEventEnable, 0, 1), 0) << "request " << i;
        int32_t build = -1;
        ASSERT_EQ(link.getFirmwareBuildNumber(&build), 0) << "request " << i;
        ASSERT_EQ(build, 5600) << "request " << i;
    }
}

// A timed wait of the simulated controller (the processor reset's keyword with 1000 ms or more)
// outlasts the driver's handshake: the requests sent meanwhile may fail, but none takes the
// wait's answer (a status 0 with no data) as its own, and the card answers in step after it.
TEST_F(TavrixPCISimvantaCard, ATimedWaitOfTheControllerLeavesEveryAnswerItsOwn) {
    Cv5TavrixPCI2 link(0, 1);
    ASSERT_EQ(link.getControllerPresent(), 0);
    sys::ManualClock clock(0, true);
    sys::ScopedClock use(clock);
    for (int round = 0; round < 3; ++round) {
        link.doProcessorReset(3000);
        for (int i = 0; i < 4; ++i) {
            int32_t build = -1;
            if (link.getFirmwareBuildNumber(&build) == 0) EXPECT_EQ(build, 5600) << "round " << round << ", read " << i;
        }
        int32_t build = -1;
        EXPECT_EQ(link.getFirmwareBuildNumber(&build), 0) << "round " << round;
        EXPECT_EQ(build, 5600) << "round " << round;
    }
}

// A driver that stops answering (stopped by a signal here) gives the transaction its keyword's
// time-out from the table, and a dual-port access the driver's request time-out, not a hung
// caller; the late answers are dropped, and the next transaction gets its own answer.
TEST_F(TavrixPCITest, AHungDriverGivesTheTransactionItsTimeOut) {
    Cv5TavrixPCI2 link(0, 2);
    ASSERT_EQ(link.getControllerPresent(), 0);
    const std::optional<pid_t> driver = vm::testing::ServingProcess("TavrixPci");
    ASSERT_TRUE(driver);
    vm::testing::StoppedProcess stopped(*driver);
    ASSERT_TRUE(stopped.Stopped());

    uint8_t word[4] = {1, 0, 0, 0};
    uint8_t value[4] = {};
    ICMFrontStruct h;
    h.nKeywordId = 20;  // 2000 ms in the time-out table
    h.nRequestBytes = sizeof word;
    h.pRequest = word;
    h.nReplyBytes = sizeof value;
    h.pReply = value;
    EXPECT_EQ(link.transmitICMCommand(&h, 0), 1092);
    // A dual-port word waits the driver's request time-out.
    int32_t word5 = 0;
    EXPECT_EQ(link.getDPRLong(5, &word5), 1092);

    ASSERT_TRUE(stopped.Continue());
    const std::vector<uint8_t> bytes{42, 0, 0, 0xFF, 9, 0, 0, 0};
    ByteBuffer packet(static_cast<uint32_t>(bytes.size()));
    std::memcpy(packet.GetData(), bytes.data(), bytes.size());
    ByteBuffer reply;
    ASSERT_EQ(link.transportTransaction(packet, reply, 0, 0, 0), 0);
    ASSERT_EQ(reply.GetCount(), 8u);
    EXPECT_EQ(reply[4], 9);
}

// A driver whose answer is shorter than its status word (or than the status and the word asked
// for, or a success than the status and the reply packet's header word) fails the call with the
// driver-call error: the zeros of the caller's buffer are no status.
TEST(TavrixPCIShortAnswerTest, AnAnswerShorterThanItsStatusIsAFailedCall) {
    ASSERT_NO_FATAL_FAILURE(StopIdleDriver());
    vm::testing::ShortAnswerDevice driver("TavrixPci", kTavrixPCIInterfaceClass,
                                          "pci#ven_0000&dev_0002&subsys_00000000&rev_01#0");
    std::string error;
    ASSERT_TRUE(driver.Serve(&error)) << error;
    // Whole answers while the link opens: it takes the driver for the current one.
    driver.SetAnswerBytes(8);
    Cv5TavrixPCI2 link(0, 0);
    ASSERT_EQ(link.getControllerPresent(), 0);
    const std::vector<uint8_t> bytes{42, 0, 0, 0xFF, 5, 0, 0, 0};
    struct Case {
        size_t answer;
        int16_t transaction;  // the transport's result
        int16_t read;         // a dual-port word's
        int16_t write;
    };
    for (const Case& c : {Case{0, 1084, 1084, 1084}, Case{2, 1084, 1084, 1084}, Case{4, 1084, 1084, 0},
                          Case{6, 1084, 1084, 0}, Case{8, 0, 0, 0}}) {
        driver.SetAnswerBytes(c.answer);
        ByteBuffer packet(static_cast<uint32_t>(bytes.size()));
        std::memcpy(packet.GetData(), bytes.data(), bytes.size());
        ByteBuffer reply;
        EXPECT_EQ(link.transportTransaction(packet, reply, 0, 0, 0), c.transaction) << c.answer << " bytes";
        if (c.transaction == 0) EXPECT_EQ(reply.GetCount(), c.answer - 4) << c.answer << " bytes";
        int32_t word = 7;
        EXPECT_EQ(link.getDPRLong(5, &word), c.read) << c.answer << " bytes";
        if (c.read != 0) EXPECT_EQ(word, 7) << c.answer << " bytes";
        EXPECT_EQ(link.setDPRLong(5, 1), c.write) << c.answer << " bytes";
    }
}

// The same on the older driver's requests (a link that opened on a driver whose capability answer
// was short takes it for the older one): a read whose answer holds the status but not the word
// asked for fails.
TEST(TavrixPCIShortAnswerTest, AnOlderDriversAnswerWithoutItsWordIsAFailedCall) {
    ASSERT_NO_FATAL_FAILURE(StopIdleDriver());
    vm::testing::ShortAnswerDevice driver("TavrixPci", kTavrixPCIInterfaceClass,
                                          "pci#ven_0000&dev_0002&subsys_00000000&rev_01#0");
    std::string error;
    ASSERT_TRUE(driver.Serve(&error)) << error;
    Cv5TavrixPCI2 link(0, 0);
    ASSERT_EQ(link.getControllerPresent(), 0);
    for (size_t answer : {size_t{0}, size_t{2}, size_t{4}}) {
        driver.SetAnswerBytes(answer);
        int32_t word = 7;
        EXPECT_EQ(link.getDPRLong(5, &word), 1084) << answer << " bytes";
        EXPECT_EQ(word, 7) << answer << " bytes";
        int16_t character = 7;
        EXPECT_EQ(link.getSerialChar(&character), 1084) << answer << " bytes";
        EXPECT_EQ(character, 7) << answer << " bytes";
    }
    driver.SetAnswerBytes(8);
    int32_t word = 7;
    EXPECT_EQ(link.getDPRLong(5, &word), 0);
    EXPECT_EQ(word, 0);
}

// Kills the driver program that serves the card now.
void KillServingDriver() {
    ASSERT_TRUE(vm::testing::ServingProcess("TavrixPci"));
    ASSERT_TRUE(vm::testing::KillServingDriver("TavrixPci"));
}

// A driver that ends (killed here) takes the link's handle, and the card's state, with it: the
// request that finds it gone fails, so the caller learns of the loss; the next one opens the device
// again, which starts the driver anew, and answers "The handle to the controller is not valid"
// (1025) unsent, so that the caller learns that the card lost its settings (it went on silently);
// the one after gets its answer. Each kind of request takes the same road.
TEST_F(TavrixPCITest, ALostDriverIsStartedAgainByTheNextTransaction) {
    Cv5TavrixPCI2 link(0, 2);
    ASSERT_EQ(link.getControllerPresent(), 0);
    ASSERT_TRUE(link.DriverConnected());
    KillServingDriver();
    ASSERT_TRUE(vm::testing::Eventually([&] { return !link.DriverConnected(); }));

    int32_t build = -1;
    EXPECT_EQ(link.getFirmwareBuildNumber(&build), 1084);
    EXPECT_FALSE(link.DriverConnected());
    EXPECT_EQ(link.getFirmwareBuildNumber(&build), 1025);
    EXPECT_EQ(build, -1);
    EXPECT_TRUE(link.DriverConnected());
    EXPECT_EQ(link.getFirmwareBuildNumber(&build), 0);
    EXPECT_EQ(build, 5500);
    int32_t word = 0;
    EXPECT_EQ(link.getDPRLong(5, &word), 0);
    EXPECT_EQ(word, 5500);

    // The same through a dual-port read.
    KillServingDriver();
    ASSERT_TRUE(vm::testing::Eventually([&] { return !link.DriverConnected(); }));
    EXPECT_EQ(link.getDPRLong(5, &word), 1084);
    word = -1;
    EXPECT_EQ(link.getDPRLong(5, &word), 1025);
    EXPECT_EQ(word, -1);
    EXPECT_EQ(link.getDPRLong(5, &word), 0);
    EXPECT_EQ(word, 5500);
}

TEST_F(TavrixPCITest, ApplicationFiles) {
    Cv5TavrixPCI1 link(0, 1);
    ASSERT_EQ(link.getControllerPresent(), 0);
    const auto good = WriteFile("app.out", Executable(8));
    EXPECT_EQ(link.updateBootloaderMemory(good.c_str(), 0, 0, nullptr, nullptr), 0);

    EXPECT_EQ(link.updateBootloaderMemory("/nonexistent/app.out", 0, 0, nullptr, nullptr), 1063);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int16_t expected;
    };
    auto cut = Executable(8);
    cut.resize(cut.size() - 4);
    const std::vector<Case> cases = {
        {"other id", Executable(8, 0x2, 0x0094), 1064},
        {"not executable", Executable(8, 0x0), 1064},
        {"flag bit 4", Executable(8, 0x12), 1064},
        {"short header", {0x93, 0, 1}, 1064},
        {"section data cut", cut, 1028},
    };
    for (const auto& c : cases) {
        const auto path = WriteFile("bad.out", c.bytes);
        EXPECT_EQ(link.loadApplication(path.c_str(), 1), c.expected) << c.what;
    }
    Cv5TavrixPCI1 closed(0, 2);
    EXPECT_EQ(closed.updateBootloaderMemory(good.c_str(), 0, 0, nullptr, nullptr), 1039);
}

std::string WriteText(const std::string& name, const std::string& text) {
    return WriteFile(name, std::vector<uint8_t>(text.begin(), text.end()));
}

TEST_F(TavrixPCITest, FPGAImages) {
    // The card's acknowledgement polls run on a clock that a sleep moves.
    sys::ManualClock clock(0, true);
    sys::SetClock(&clock);
    struct Restore {
        ~Restore() { sys::SetClock(nullptr); }
    } restore;
    Cv5TavrixPCI2 link(0, 2);
    ASSERT_EQ(link.getControllerPresent(), 0);
    EXPECT_EQ(link.updateFPGAMemory(WriteText("good.hex", HexImageText(4, 16)).c_str(), 0, 0, nullptr, nullptr), 0);
    // A wrong checksum or a record longer than 32 bytes loads nothing.
    EXPECT_EQ(link.updateFPGAMemory(WriteText("sum.hex", HexImageText(4, 16, 2)).c_str(), 0, 0, nullptr, nullptr), 1043);
    EXPECT_EQ(link.updateFPGAMemory(WriteText("long.hex", HexImageText(2, 33)).c_str(), 0, 0, nullptr, nullptr), 1064);
    EXPECT_EQ(link.updateFPGAMemory("/nonexistent/f.hex", 0, 0, nullptr, nullptr), 1028);
    // A file of bare binary records loads as its HEX text does; one that is not records at all is
    // of no type the loader knows.
    EXPECT_EQ(link.updateFPGAMemory(WriteFile("bare.fpga", BareImageRecords(4, 16)).c_str(), 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(link.updateFPGAMemory(WriteFile("sum.fpga", BareImageRecords(4, 16, 2)).c_str(), 0, 0, nullptr, nullptr),
              1043);
    const std::vector<uint8_t> notRecords = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1};
    EXPECT_EQ(link.updateFPGAMemory(WriteFile("photo.fpga", notRecords).c_str(), 0, 0, nullptr, nullptr), 1029);

    Cv5TavrixPCI1 first(0, 0);
    EXPECT_EQ(first.updateFPGAMemory(WriteText("good.hex", HexImageText(1, 16)).c_str(), 0, 0, nullptr, nullptr), 1062);
}

TEST_F(TavrixPCITest, PackedFirmwareIsUnpackedAndLoaded) {
    sys::ManualClock clock(0, true);
    sys::SetClock(&clock);
    struct Restore {
        ~Restore() { sys::SetClock(nullptr); }
    } restore;
    Cv5TavrixPCI1 link(0, 0);
    ASSERT_EQ(link.getControllerPresent(), 0);
    const auto app = Executable(16);
    std::vector<uint8_t> block;
    ASSERT_EQ(host::PackedBlockCompress(app.data(), static_cast<uint32_t>(app.size()), &block), 0);
    std::vector<uint8_t> packed;
    PutLe(packed, 0, 0xA502, 4);
    PutLe(packed, 4, 1, 4);
    PutLe(packed, 8, 3, 4);
    packed.insert(packed.end(), {'1', '.', '0'});
    packed.insert(packed.end(), block.begin(), block.end());
    const int16_t packedResult =
        link.updateAndProgramFirmware(WriteFile("fw.bin", packed).c_str(), 0, 0, nullptr, nullptr);
    const int16_t plainResult =
        link.updateAndProgramFirmware(WriteFile("fw.out", app).c_str(), 0, 0, nullptr, nullptr);
    EXPECT_EQ(packedResult, plainResult);
    EXPECT_EQ(packedResult, 0);
    EXPECT_EQ(link.updateAndProgramFirmware("/nonexistent/fw.bin", 0, 0, nullptr, nullptr), 1028);
}

// This card driver does not serve the bridge registers, so every EEPROM access stops at the first
// register request with its answer; an image of the wrong size is refused before that.
TEST_F(TavrixPCITest, BridgeEEPROM) {
    sys::ManualClock clock(0, true);
    sys::SetClock(&clock);
    struct Restore {
        ~Restore() { sys::SetClock(nullptr); }
    } restore;
    Cv5TavrixPCI2 link(0, 2);
    ASSERT_EQ(link.getControllerPresent(), 0);
    int16_t word = 0;
    EXPECT_EQ(link.getEEPROMData(3, &word), 1003);
    EXPECT_EQ(link.setEEPROMData(3, 0x1234), 1003);

    EXPECT_EQ(link.updatePLXEEPROMFile(WriteFile("short.bin", std::vector<uint8_t>(135, 1)).c_str()), 1028);
    EXPECT_EQ(link.updatePLXEEPROMFile(WriteFile("long.bin", std::vector<uint8_t>(137, 1)).c_str()), 1028);
    EXPECT_EQ(link.updatePLXEEPROMFile("/nonexistent/plx.bin"), 1028);
    com::Variant name(WriteFile("plx.bin", std::vector<uint8_t>(136, 1)));
    EXPECT_EQ(link.updatePLXEEPROM(name), 1003);
    com::Variant number(int32_t(5));
    EXPECT_EQ(link.updatePLXEEPROM(number), 1066);

    Cv5TavrixPCI2 closed(0, 0);
    EXPECT_EQ(closed.getEEPROMData(3, &word), 1039);
}

// The card's event server runs while any kind of the card is open, whichever link opened it; a
// link that closes a kind leaves the kind open for the other links that opened it.
TEST_F(TavrixPCITest, EventServerFollowsTheOpenKinds) {
    Cv5TavrixPCI1 first(0, 1);
    Cv5TavrixPCI1 second(0, 1);
    ASSERT_EQ(first.getControllerPresent(), 0);
    EXPECT_FALSE(TavrixPCIEventServerRunning(1));
    ASSERT_EQ(first.openEvent(3), 0);
    EXPECT_TRUE(TavrixPCIEventServerRunning(1));
    ASSERT_EQ(second.openEvent(3), 0);
    ASSERT_EQ(second.openEvent(5), 0);
    EXPECT_EQ(first.closeEvent(3), 0);
    EXPECT_TRUE(TavrixPCIEventServerRunning(1));
    EXPECT_EQ(second.closeEvent(3), 0);
    EXPECT_TRUE(TavrixPCIEventServerRunning(1));
    EXPECT_EQ(second.closeEvent(5), 0);
    EXPECT_FALSE(TavrixPCIEventServerRunning(1));

    // A link that ends with a kind open stops the server it was the last user of.
    {
        Cv5TavrixPCI1 leaving(0, 1);
        ASSERT_EQ(leaving.openEvent(7), 0);
        EXPECT_TRUE(TavrixPCIEventServerRunning(1));
    }
    EXPECT_FALSE(TavrixPCIEventServerRunning(1));

    Cv5TavrixPCI1 closed(0, 2);
    EXPECT_EQ(closed.openEvent(3), 1039);
    EXPECT_EQ(first.openEvent(22), 1062);
}

// A card link whose application loads and acknowledgement location are scripted.
class ScriptedLoads : public Cv5TavrixPCI1 {
public:
    ScriptedLoads() : Cv5TavrixPCI1(0, 0) {}
    int16_t loadApplication(const char*, int32_t mode) override {
        modes.push_back(mode);
        const int16_t answer = answers.empty() ? 0 : answers.front();
        if (!answers.empty()) answers.erase(answers.begin());
        return answer;
    }
    int16_t getDPRWord(int16_t location, int16_t* value) override {
        if (location != 1019) return Cv5TavrixPCI1::getDPRWord(location, value);
        *value = acknowledgement;
        return 0;
    }
    int16_t doControllerReset() override {
        ++resets;
        return Cv5TavrixPCI1::doControllerReset();
    }
    std::vector<int32_t> modes;
    std::vector<int16_t> answers;
    int16_t acknowledgement = 0;
    int resets = 0;
};

// A firmware file the load would refuse is refused before the card is reset, so the card keeps
// running the firmware it has.
TEST_F(TavrixPCITest, ABadFirmwareFileIsRefusedBeforeTheReset) {
    const auto app = Executable(4);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        int16_t expected;
    } cases[] = {
        {"not an executable", {'h', 'e', 'l', 'l', 'o'}, 1064},
        {"cut in its section data", std::vector<uint8_t>(app.begin(), app.end() - 4), 1028},
        {"a packed container cut short", {0x02, 0xA5, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, '1', '.', '0', 1, 0}, 1138},
    };
    for (const auto& c : cases) {
        ScriptedLoads link;
        ASSERT_EQ(link.getControllerPresent(), 0);
        EXPECT_EQ(link.updateAndProgramFirmware(WriteFile("bad.out", c.bytes).c_str(), 0, 0, nullptr, nullptr),
                  c.expected)
            << c.what;
        EXPECT_EQ(link.resets, 0) << c.what;
        EXPECT_TRUE(link.modes.empty()) << c.what;
    }
}

TEST_F(TavrixPCITest, BootLoaderIsLoadedTwiceAfterASuccessfulFirstLoad) {
    struct Case {
        std::vector<int16_t> answers;
        std::vector<int32_t> modes;
        int16_t expected;
    };
    const std::vector<Case> cases = {
        {{0, 0}, {1, 0}, 0},
        {{1088, 7}, {1, 0}, 7},
        {{1063}, {1}, 1063},
    };
    for (const auto& c : cases) {
        ScriptedLoads link;
        link.answers = c.answers;
        EXPECT_EQ(link.updateBootloaderMemory("boot.out", 0, 0, nullptr, nullptr), c.expected);
        EXPECT_EQ(link.modes, c.modes);
    }
}

TEST_F(TavrixPCITest, FirmwareStartAcknowledgement) {
    sys::ManualClock clock(0, true);
    sys::SetClock(&clock);
    struct Restore {
        ~Restore() { sys::SetClock(nullptr); }
    } restore;
    const auto app = WriteFile("app.out", Executable(4));
    struct Case {
        int16_t acknowledgement;
        int16_t expected;
    };
    for (const Case& c : {Case{99, 1079}, Case{1, 1010}, Case{0, 1010}, Case{5, 0}}) {
        ScriptedLoads link;
        ASSERT_EQ(link.getControllerPresent(), 0);
        link.acknowledgement = c.acknowledgement;
        EXPECT_EQ(link.updateAndProgramFirmware(app.c_str(), 0, 0, nullptr, nullptr), c.expected)
            << c.acknowledgement;
        EXPECT_EQ(link.modes, std::vector<int32_t>{2});
    }
}

}  // namespace
}  // namespace vm::vxl
