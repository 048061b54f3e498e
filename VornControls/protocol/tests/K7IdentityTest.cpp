// What a K7 drive reports about itself and how it is kept, through the sequencer against the
// scripted drive: firmware texts and builds, serial number and production date, clock, error log
// and events, defaults, EEPROM and the drive's serial port.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "K7SequencerTestSupport.h"
#include "common/host/HostErrors.h"
#include "platform/com/Variant.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::vorn::testing {
namespace {

using Fault = host::testing::K7DriveModel::Fault;
using ByteList = std::vector<uint8_t>;
namespace fs = std::filesystem;

// First of three consecutive words: letter, packed date and number.
constexpr uint32_t kSerialNumberRecord = 0x3D7BFC;

class K7IdentityTest : public K7SequencerDriveTest {
protected:
    // The serial number record in flash: letter, production date (year in bits 9-15, month 5-8,
    // day 0-4) and number.
    void SetSerialNumber(char letter, int year, int month, int day, uint16_t number) {
        // The values are packed without a range check, so a test can store month 13, which still
        // fits the four bits. The year counts from 2000: 8, 12, 15 gives 4096 + 384 + 15 = 0x118F.
        Drive().flash[kSerialNumberRecord] = static_cast<uint8_t>(letter);
        Drive().flash[kSerialNumberRecord + 1] = static_cast<uint16_t>((year << 9) | (month << 5) | day);
        Drive().flash[kSerialNumberRecord + 2] = number;
    }
    // A single-coil write: {15, coil, count 1, 1 byte, bits}.
    static ByteList CoilWrite(uint16_t coil, bool on) {
        // The coil number goes high byte first: switching coil 67 on is {15, 0, 67, 0, 1, 1, 1}.
        return {15, static_cast<uint8_t>(coil >> 8), static_cast<uint8_t>(coil), 0, 1, 1, static_cast<uint8_t>(on)};
    }
};

// The build is made of the digits after the hyphen with the dots left out, so 1.23.45 becomes
// 12345 and 1.07 becomes 107. A text without a build gives -1 and still succeeds; the VM build
// then fails, as it does below 107.
TEST_F(K7IdentityTest, BuildNumbersComeFromTheFirmwareText) {
    struct Case {
        const char* firmware;
        int32_t build;
        int16_t vmCode;
    } cases[] = {
        {"SHH-1.23.45", 12345, 0},  // K7 Servo Build 12345
        {"ZHH-1.07", 107, 0},       // the first build that runs programs
        {"ZHH-1.06", 106, 1062},
        {"K7B-01", -1, 1062},       // no "Build" in the text
    };
    for (const Case& c : cases) {
        Drive().firmwareVersion = c.firmware;
        int32_t build = 0;
        ASSERT_EQ(0, K7().GetAAABuild(&build)) << c.firmware;
        EXPECT_EQ(c.build, build) << c.firmware;
        // A value no drive reports, so it shows that a failed call leaves the output alone.
        int16_t vm = -5;
        EXPECT_EQ(c.vmCode, K7().GetFirmwareVornVMBuild(&vm)) << c.firmware;
        EXPECT_EQ(c.vmCode == 0 ? 1000 : -5, vm) << c.firmware;
    }
    Drive().FailNext('B', 5, Fault::Exception, 4);
    int32_t build = 77;
    // When the text cannot be read at all, the error is passed on and the old value stays, in
    // contrast to the -1 for a text without a build.
    EXPECT_EQ(1183, K7().GetAAABuild(&build));
    EXPECT_EQ(77, build);

    int32_t keyword = 0;
    const std::size_t frames = FrameCount();
    ASSERT_EQ(0, K7().GetKeyword369(&keyword));
    EXPECT_EQ(30, keyword);
    // The keyword is answered without asking the drive.
    EXPECT_EQ(frames, FrameCount());
}

TEST_F(K7IdentityTest, BootloaderDetailsAreAlwaysTerminatedInsideTheBuffer) {
    Drive().inBootblock = true;
    Drive().bootVersion = "K7B-1.00.17";
    char buffer[8];
    // Filled with a visible character, so a missing terminator would not be hidden by a zero that
    // happened to be there.
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(0, K7().GetBootloaderDetails(buffer, sizeof buffer));
    // Eight bytes hold seven characters and the terminator; the rest of the text is cut off
    // without an error.
    EXPECT_STREQ("K7B-1.0", buffer);

    char wide[32];
    ASSERT_EQ(0, K7().GetBootloaderDetails(wide, sizeof wide));
    EXPECT_STREQ("K7B-1.00.17", wide);

    // Erased details are not there to report.
    Drive().inBootblock = false;
    // Outside the boot block the details come from flash, where nothing has been stored.
    EXPECT_EQ(1062, K7().GetBootloaderDetails(wide, sizeof wide));
}

TEST_F(K7IdentityTest, TheKeypadVersionIsTheTextOfParameter82AndNeverAnError) {
    Drive().SetParameter(82, 3);
    // The text is looked up by parameter and value together, the parameter number in the upper
    // half and its value 3 in the lower. The blanks at both ends must be gone from the result.
    Drive().texts[{3, (82u << 16) | 3}] = "  KP 2.10 ";
    std::string text = "old";
    ASSERT_EQ(0, K7().GetKeypadFirmwareVersion(text));
    EXPECT_EQ("KP 2.10", text);
    // Parameter 82 and value 3 are sent as 16-bit numbers, high byte first.
    EXPECT_EQ((ByteList{'B', 3, 0, 82, 0, 3}), Requests('B', 3).back());

    // Two steps can fail, reading the parameter with function 3 and fetching its text with 'B'.
    // Either way the call returns 0 and the caller's text stays as it was.
    for (const uint8_t function : {uint8_t{3}, uint8_t{'B'}}) {
        Drive().FailNext(function, -1, Fault::Exception, 2);
        text = "old";
        EXPECT_EQ(0, K7().GetKeypadFirmwareVersion(text)) << int(function);
        EXPECT_EQ("old", text);
    }
}

TEST_F(K7IdentityTest, SerialNumberAndTheProductionDateItCarries) {
    // Gives the letter, two digits each for year, month and day, then the number with at least
    // four digits.
    SetSerialNumber('A', 8, 12, 15, 123);
    char serial[16];
    ASSERT_EQ(0, K7().GetProductSerialNumberText(serial, sizeof serial));
    EXPECT_STREQ("A0812150123", serial);

    // The raw reply: bytes copied (text and terminator), then the text.
    uint8_t reply[4 + 256] = {};
    ASSERT_EQ(0, K7().GetProductSerialNumber(nullptr, reply));
    // Eleven characters and the terminator; the count itself is little-endian in the first four
    // bytes.
    EXPECT_EQ(12u, host::GetWordLE(reply));
    EXPECT_EQ(0, std::memcmp(reply + 4, "A0812150123", 12));

    struct Case {
        int year, month, day;
        uint16_t number;
        const char* serial;
        // The date is taken back out of the serial text, so it needs the usual eleven characters.
        // A five-digit number makes twelve, and nothing is written; the serial number is still
        // returned.
        const char* built;  // "-": not written
    } cases[] = {
        {8, 12, 15, 123, "A0812150123", "15Dec2008"},
        {26, 1, 5, 9999, "A2601059999", "05Jan2026"},
        {8, 12, 15, 12345, "A08121512345", "-"},  // twelve characters: no date in it
        {8, 13, 15, 123, "A0813150123", "-"},     // month 13 is no month
    };
    for (const Case& c : cases) {
        SetSerialNumber('A', c.year, c.month, c.day, c.number);
        // Each output starts with a value that differs from what a successful call leaves, except
        // `built`, whose "-" must survive when there is no date.
        char catalog[33] = "x", got[13], built[10] = "-";
        uint8_t revision = 9;
        int32_t beta = 9, demo = 9;
        ASSERT_EQ(0, K7().GetDriveUnitProductionData(catalog, got, built, &revision, &beta, &demo)) << c.serial;
        EXPECT_STREQ("", catalog);
        // The compare is limited to the 13 bytes of the buffer, whether or not a terminator is
        // found in them.
        EXPECT_EQ(std::string(c.serial), std::string(got, strnlen(got, sizeof got))) << c.serial;
        EXPECT_STREQ(c.built, built) << c.serial;
        // The drive has no data for these three, so the 9s are replaced by 0.
        EXPECT_EQ(0, revision + beta + demo);
    }

    Drive().FailNext('D', 1, Fault::Exception, 2);
    char catalog[33], got[13] = "kept", built[10] = "kept";
    uint8_t revision = 0;
    int32_t beta = 0, demo = 0;
    // If the serial number cannot be read the call fails, and the date buffer is left as it was.
    EXPECT_EQ(1181, K7().GetDriveUnitProductionData(catalog, got, built, &revision, &beta, &demo));
    EXPECT_STREQ("kept", built);
}

TEST_F(K7IdentityTest, TheClockIsSetFromTheDateWithItsDayOfWeek) {
    struct Case {
        com::DateParts date;
        // After 'A' and 20 come the month counted from 0, the day, the year high byte first, the
        // day of the week with Sunday as 1, then hour, minute and second. 2026 is 0x07EA and
        // December is 11.
        ByteList request;
    } cases[] = {
        {{2026, 12, 13, 14, 5, 59, 0}, {'A', 20, 11, 13, 0x07, 0xEA, 1, 14, 5, 59}},  // a Sunday
        {{2009, 7, 15, 13, 45, 30, 0}, {'A', 20, 6, 15, 0x07, 0xD9, 4, 13, 45, 30}},  // a Wednesday
        {{1899, 12, 30, 0, 0, 0, 0}, {'A', 20, 11, 30, 0x07, 0x6B, 7, 0, 0, 0}},      // day 0, a Saturday
    };
    for (const Case& c : cases) {
        CDateTimeValue value;
        // The day of the week is not part of the input that counts; it has to be worked out from
        // the date value.
        ASSERT_TRUE(com::DateFromParts(c.date, &value.date));
        ASSERT_EQ(0, K7().SetRealTimeClock(value));
        EXPECT_EQ(c.request, Requests('A', 20).back()) << c.date.year;
    }
}

// The descriptor of parameter 46 decides how the clock is read: type 6 is one packed word, another
// type means six separate parameters from 46 on. Without a descriptor the call fails.
TEST_F(K7IdentityTest, TheClockIsAPackedDateOrSixParameters) {
    host::testing::K7DriveModel::Descriptor clock;
    clock.number = 46;
    clock.unit = 1;
    clock.type = 6;  // a packed date
    Drive().descriptors = {clock};
    // Builds the expected value with the platform's own conversion; -1 stays visible if that
    // should fail.
    const auto date = [](int year, int month, int day, int hour, int minute, int second) {
        DATE d = -1;
        EXPECT_TRUE(com::DateFromParts({year, month, day, hour, minute, second, 0}, &d));
        return d;
    };
    // From the top: year from 2000 at bit 26, month from 1 at bit 22, day at 17, hour at 12,
    // minute at 6 and second at 0. A word that is no valid date, such as month 13 or plain 0,
    // gives date 0.0 and still returns success.
    struct Packed {
        uint32_t word;
        DATE date;
    } packed[] = {
        {(9u << 26) | (7u << 22) | (15u << 17) | (13u << 12) | (45u << 6) | 30u, date(2009, 7, 15, 13, 45, 30)},
        {(9u << 26) | (13u << 22) | (15u << 17) | (13u << 12) | (45u << 6) | 30u, 0.0},  // month 13
        {0, 0.0},
    };
    for (const Packed& p : packed) {
        Drive().SetParameter(46, static_cast<int32_t>(p.word));
        // Both members start with values that do not occur in a result, so the cases expecting 0.0
        // prove that the call wrote them.
        CDateTimeValue value{-5.0, 9};
        ASSERT_EQ(0, K7().GetRealTimeClock(&value)) << p.word;
        EXPECT_EQ(p.date, value.date) << p.word;
        EXPECT_EQ(0, value.status);
    }

    // Otherwise the fields: year, month from 0, day, hour, minute, second; the year kept to 1971-2037.
    Drive().descriptors[0].type = 1;
    // A year outside the range is moved to the nearer limit and the other fields are kept: 2040
    // becomes 2037 and 1960 becomes 1971, both still 31 December 23:59:58.
    struct Fields {
        int32_t year;
        DATE date;
    } fields[] = {
        {2036, date(2036, 12, 31, 23, 59, 58)},
        {2040, date(2037, 12, 31, 23, 59, 58)},
        {1960, date(1971, 12, 31, 23, 59, 58)},
    };
    for (const Fields& f : fields) {
        // Here the month counts from 0, so 11 is December, unlike in the packed word. The six
        // values go to parameters 46 to 51.
        const int32_t values[] = {f.year, 11, 31, 23, 59, 58};
        for (uint16_t i = 0; i < 6; ++i) Drive().SetParameter(static_cast<uint16_t>(46 + i), values[i]);
        CDateTimeValue value;
        ASSERT_EQ(0, K7().GetRealTimeClock(&value)) << f.year;
        EXPECT_EQ(f.date, value.date) << f.year;
    }

    Drive().descriptors.clear();
    CDateTimeValue value{-5.0, 9};
    // A failed read leaves the caller's date untouched.
    EXPECT_NE(0, K7().GetRealTimeClock(&value));
    EXPECT_EQ(-5.0, value.date);
}

// The flags of an entry choose the type reported: 0x10 gives 4, an event, and 0x00 gives 15, a
// drive error. An empty entry is no failure; it comes back as type 0 and code 0.
TEST_F(K7IdentityTest, ErrorLogEntriesGiveTypeCodeAndLocalTime) {
    // flags, month (from 0), day, year, hour, minute, second, code; entry 255 is empty
    Drive().errorLog = {{0x10, 6, 15, 2009, 13, 45, 30, 300},  // an event
                        {0x00, 0, 2, 2026, 8, 0, 1, 42}};      // a drive error
    struct Case {
        int16_t index, type;
        int32_t code;
        int year, month, day, hour, minute, second;
    } cases[] = {
        {0, 4, 300, 2009, 6, 15, 13, 45, 30},
        {1, 15, 42, 2026, 0, 2, 8, 0, 1},
        {255, 0, 0, -1, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        int16_t axis = 9, type = -1;
        int32_t code = -1, stamp = 0;
        ASSERT_EQ(0, K7().GetErrorLogEntryRTC(c.index, &axis, &type, &code, &stamp)) << c.index;
        // The index travels as a single byte, which is why larger or negative values are refused
        // further down.
        EXPECT_EQ((ByteList{'E', 6, static_cast<uint8_t>(c.index)}), Requests('E', 6).back());
        EXPECT_EQ(0, axis);
        EXPECT_EQ(c.type, type) << c.index;
        EXPECT_EQ(c.code, code) << c.index;
        // An empty entry carries no time to compare.
        if (c.year < 0) continue;
        // The drive logs its local clock time and the stamp counts seconds as time_t does.
        // Converting back with localtime_r makes the check independent of the time zone of the
        // machine running it.
        const std::time_t t = stamp;
        std::tm local{};
        ASSERT_NE(nullptr, localtime_r(&t, &local));
        EXPECT_EQ(c.year, local.tm_year + 1900) << c.index;
        EXPECT_EQ(c.month, local.tm_mon) << c.index;
        EXPECT_EQ(c.day, local.tm_mday) << c.index;
        EXPECT_EQ(c.hour * 3600 + c.minute * 60 + c.second, local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
    }

    const std::size_t frames = FrameCount();
    int16_t axis = 9, type = 0;
    int32_t code = 0, stamp = 0;
    // 256 and -1 do not fit the index byte; both are refused before a frame is sent.
    EXPECT_EQ(3, K7().GetErrorLogEntryRTC(256, &axis, &type, &code, &stamp));
    EXPECT_EQ(3, K7().GetErrorLogEntryRTC(-1, &axis, &type, &code, &stamp));
    EXPECT_EQ(frames, FrameCount());

    // A reply for another entry is not taken for the one asked.
    Drive().FailNext('E', 6, Fault::WrongEcho);
    // The reply names the entry it belongs to, and a mismatch is reported as 1027.
    EXPECT_EQ(1027, K7().GetErrorLogEntryRTC(0, &axis, &type, &code, &stamp));
}

TEST_F(K7IdentityTest, ErrorTextsOfTheTwoLogTypesAreReadFromTheDrive) {
    // Stored once, under type 4. Type 15 must find the same text, so both types lead to one
    // request to the drive.
    Drive().texts[{4, 300}] = "Motor overload";
    char text[64];
    for (const int16_t type : {int16_t{4}, int16_t{15}}) {
        std::memset(text, 'x', sizeof text);
        ASSERT_EQ(0, K7().GetErrorString(type, 300, text, sizeof text)) << type;
        EXPECT_STREQ("Motor overload", text);
    }
    // Read afresh each time, and cut to the buffer with its terminator.
    ASSERT_EQ(0, K7().GetErrorString(4, 300, text, 6));
    // Six bytes leave room for five characters and the terminator.
    EXPECT_STREQ("Motor", text);
    // Two calls in the loop and one after it, each with its own request: no text is kept between
    // calls.
    EXPECT_EQ(3u, Requests('B', 4).size());

    const std::size_t frames = FrameCount();
    // Types other than 4 and 15 are refused without a frame.
    EXPECT_EQ(3, K7().GetErrorString(0, 300, text, sizeof text));
    EXPECT_EQ(3, K7().GetErrorString(5, 300, text, sizeof text));
    EXPECT_EQ(frames, FrameCount());
}

// Each command is two coil writes whose order matters. The log is cleared by taking coil 67 from
// off to on; the defaults first switch coil 14 on, which selects their source, and then the coil
// that starts the job, 69 or 68.
TEST_F(K7IdentityTest, LogClearAndDefaultsAreCoilSequences) {
    struct Case {
        const char* name;
        int16_t (CICMK7Sequencer::*call)();
        std::vector<ByteList> coils;
        // Extra time granted to the second write, the one that starts the work; the first write
        // gets none.
        uint16_t lastWaitMs;
    } cases[] = {
        {"DoClearErrorLog", &CICMK7Sequencer::DoClearErrorLog, {CoilWrite(67, false), CoilWrite(67, true)}, 5000},
        {"DoFactoryDefaults", &CICMK7Sequencer::DoFactoryDefaults, {CoilWrite(14, true), CoilWrite(69, true)}, 10000},
        {"DoSystemDefaults", &CICMK7Sequencer::DoSystemDefaults, {CoilWrite(14, true), CoilWrite(68, true)}, 0},
    };
    for (const Case& c : cases) {
        // Request(i) and Frame(i) count from the start of this list, so it must be empty before
        // each case.
        m_server->frames.clear();
        ASSERT_EQ(0, (K7().*c.call)()) << c.name;
        ASSERT_EQ(c.coils.size(), FrameCount()) << c.name;
        for (std::size_t i = 0; i < c.coils.size(); ++i) EXPECT_EQ(c.coils[i], Request(i)) << c.name << i;
        EXPECT_EQ(0, DecodeK7FrameFields(Frame(0)).extraWaitMs) << c.name;
        EXPECT_EQ(c.lastWaitMs, DecodeK7FrameFields(Frame(1)).extraWaitMs) << c.name;
    }

    // The log clears on the rising edge: a failed reset of the coil does not stop it; a failed
    // defaults source does.
    m_server->frames.clear();
    Drive().FailNext(15, -1, Fault::Exception, 4);
    EXPECT_EQ(0, K7().DoClearErrorLog());
    // Both writes went out although the first one failed.
    EXPECT_EQ(2u, FrameCount());
    m_server->frames.clear();
    Drive().FailNext(15, -1, Fault::Exception, 4);
    EXPECT_EQ(1183, K7().DoFactoryDefaults());
    // The starting coil is not written after the failure, so no defaults are loaded from a source
    // that was not selected.
    EXPECT_EQ(1u, FrameCount());
}

TEST_F(K7IdentityTest, ActiveEventsAndCompensationReference) {
    Drive().activeEvents[0] = {12, -3};
    Drive().activeEvents[1] = {7};
    std::vector<int16_t> codes;
    // The first argument picks one of two lists, 0 or 1. The vector is replaced by each call and
    // not added to, as the single 7 below shows.
    ASSERT_EQ(0, K7().GetActiveEventCodes(0, codes));
    EXPECT_EQ((std::vector<int16_t>{12, -3}), codes);
    ASSERT_EQ(0, K7().GetActiveEventCodes(1, codes));
    EXPECT_EQ((std::vector<int16_t>{7}), codes);
    const std::size_t frames = FrameCount();
    // There is no third list and no negative one; both are refused without a frame.
    EXPECT_EQ(3, K7().GetActiveEventCodes(2, codes));
    EXPECT_EQ(3, K7().GetActiveEventCodes(-1, codes));
    EXPECT_EQ(frames, FrameCount());

    // The drive's reals arrive as they are; the raw counts as whole numbers.
    ByteList calcs;
    // Appends a 32-bit value high byte first, the order in which the drive sends it.
    const auto put = [](ByteList& b, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
    };
    calcs = {0x00, 0x05, 0xFF, 0xFE};  // parameters 5 and -2
    // These values are exact in binary, so they can be compared for equality after the round trip.
    const float reals[] = {1.5f, -2.25f, 0.125f, 3.0f, 4.5f, 5.25f, -6.0f, 7.75f};
    // The record is two 16-bit parameter numbers, a raw count, three reals, a second raw count and
    // five reals, 44 bytes in all. The outputs of the call are filled in the same order, so a
    // shift by one field would show in the distinct values.
    put(calcs, static_cast<uint32_t>(-100));
    for (int i = 0; i < 3; ++i) put(calcs, std::bit_cast<uint32_t>(reals[i]));
    put(calcs, 200);
    for (int i = 3; i < 8; ++i) put(calcs, std::bit_cast<uint32_t>(reals[i]));
    Drive().compRefCalcs = calcs;
    int16_t a = 0, b = 0;
    int32_t aRaw = 0, bRaw = 0;
    float v[8] = {};
    ASSERT_EQ(0, K7().GetCompRefCalcs(&a, &b, &aRaw, &v[0], &v[1], &v[2], &bRaw, &v[3], &v[4], &v[5], &v[6], &v[7]));
    EXPECT_EQ(5, a);
    EXPECT_EQ(-2, b);
    EXPECT_EQ(-100, aRaw);
    EXPECT_EQ(200, bRaw);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(reals[i], v[i]) << i;

    // Two parameter numbers and six reals, 4 + 24 = 28 bytes; the reset below must clear this same
    // length.
    ByteList log = {0x00, 0x01, 0x00, 0x02};
    for (int i = 0; i < 6; ++i) put(log, std::bit_cast<uint32_t>(reals[i]));
    Drive().compRefLog = log;
    float w[6] = {};
    ASSERT_EQ(0, K7().GetCompRefLog(&a, &b, &w[0], &w[1], &w[2], &w[3], &w[4], &w[5]));
    EXPECT_EQ(1, a);
    EXPECT_EQ(2, b);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(reals[i], w[i]) << i;
    ASSERT_EQ(0, K7().DoCompRefLogReset());
    EXPECT_EQ(ByteList(28, 0), Drive().compRefLog);
}

TEST_F(K7IdentityTest, EepromUploadReadsTheDevicesSize) {
    const fs::path folder = vm::testing::MakeTempFolder();
    Drive().eeprom[1] = std::vector<uint32_t>(512);
    Drive().eeprom[3] = std::vector<uint32_t>(128);
    // Gives each word its own value, so a line with the wrong address shows.
    for (uint32_t i = 0; i < 512; ++i) Drive().eeprom[1][i] = i * 3;
    Drive().eeprom[3][127] = 0xCAFE;

    const auto lines = [](const fs::path& p) {
        std::ifstream in(p);
        std::vector<std::string> all;
        for (std::string line; std::getline(in, line);) all.push_back(line);
        return all;
    };
    // The number of words follows from the device, not from the caller: 512 for device 1 and 128
    // for device 3.
    ASSERT_EQ(0, K7().DoEEPROMUpload(1, (folder / "one.txt").string()));
    const auto one = lines(folder / "one.txt");
    // Five heading lines stand before the data, which takes one line per word.
    ASSERT_EQ(5u + 512u, one.size());
    // Word 511 holds 511 * 3 = 1533 = 0x5FD. The value and its semicolon are padded to nine
    // characters before the tab.
    EXPECT_EQ("5FD;     \tDWORD Address 0x01FF", one.back());

    ASSERT_EQ(0, K7().DoEEPROMUpload(3, (folder / "three.txt").string()));
    const auto three = lines(folder / "three.txt");
    ASSERT_EQ(5u + 128u, three.size());
    EXPECT_EQ("CAFE;    \tDWORD Address 0x007F", three.back());

    const std::size_t frames = FrameCount();
    for (const int16_t device : {int16_t{0}, int16_t{5}, int16_t{-1}}) {
        // An unknown device is refused before the drive is asked and before the file is created.
        EXPECT_EQ(1177, K7().DoEEPROMUpload(device, (folder / "bad.txt").string())) << device;
    }
    EXPECT_EQ(frames, FrameCount());
    EXPECT_FALSE(fs::exists(folder / "bad.txt"));
}

// The parameter holds the position in the list of rates, not the rate itself: 2 stands for 38400.
// Reading and writing must use the same order.
TEST_F(K7IdentityTest, TheSerialPortRateIsParameter1701) {
    const int32_t rates[] = {9600, 19200, 38400, 56000, 115200};
    for (int32_t index = 0; index < 5; ++index) {
        Drive().SetParameter(1701, index);
        int32_t rate = 0;
        ASSERT_EQ(0, K7().GetSerialBaud(1, &rate)) << index;
        EXPECT_EQ(rates[index], rate);
        // Overwrites the index set above, so the check below sees what SetSerialBaud wrote.
        Drive().SetParameter(1701, -1);
        ASSERT_EQ(0, K7().SetSerialBaud(1, rates[index]));
        EXPECT_EQ(index, Drive().Parameter(1701));
    }
    // One past the last rate: the drive's answer cannot be translated, and the caller's value
    // stays.
    Drive().SetParameter(1701, 5);
    int32_t rate = 7;
    EXPECT_EQ(1067, K7().GetSerialBaud(1, &rate));
    EXPECT_EQ(7, rate);

    const std::size_t frames = FrameCount();
    // The drive has one serial port, number 1. Other port numbers give 130 and a rate missing from
    // the list, such as 57600, gives 3, in each case without a frame.
    EXPECT_EQ(130, K7().GetSerialBaud(2, &rate));
    EXPECT_EQ(130, K7().SetSerialBaud(0, 9600));
    EXPECT_EQ(3, K7().SetSerialBaud(1, 57600));
    int16_t count = 0;
    int32_t list[8] = {};
    EXPECT_EQ(130, K7().GetSerialBaudsSupported(2, 8, &count, list));
    EXPECT_EQ(frames, FrameCount());

    // The drive changes its rate before it answers: a lost answer is success, a refusal is not.
    Drive().FailNext(16, -1, Fault::NoReply);
    // The answer may come at the new rate and be lost, so silence after the write counts as done.
    EXPECT_EQ(0, K7().SetSerialBaud(1, 115200));
    Drive().FailNext(16, -1, Fault::Exception, 3);
    // A refusal is a real answer, sent because the rate was not changed, and is passed on.
    EXPECT_EQ(1182, K7().SetSerialBaud(1, 9600));

    ASSERT_EQ(0, K7().GetSerialBaudsSupported(1, 8, &count, list));
    EXPECT_EQ(5, count);
    EXPECT_EQ((std::vector<int32_t>(rates, rates + 5)), std::vector<int32_t>(list, list + 5));
    // Entries behind the last rate are not written.
    EXPECT_EQ(0, list[5]);
    // With room for two, the count reports the rates copied and not the five there are; a negative
    // size counts as no room.
    ASSERT_EQ(0, K7().GetSerialBaudsSupported(1, 2, &count, list));
    EXPECT_EQ(2, count);
    ASSERT_EQ(0, K7().GetSerialBaudsSupported(1, -4, &count, list));
    EXPECT_EQ(0, count);
}

}  // namespace
}  // namespace vm::vorn::testing
