// The K7 layer's parameter services: the requests byte for byte, range checks before sending, the
// replies of the scripted drive, parameter tables page by page, clone files, the parameter CSV,
// subsets, the capture record and upload, the error log and the drive's counts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "K7TestSupport.h"
#include "VornControls/protocol/IcmWords.h"
#include "VornControls/protocol/testing/RecordingRouter.h"
#include "common/host/ByteOrder.h"
#include "common/host/HostErrors.h"
#include "common/host/ModbusCRC.h"
#include "platform/sys/Clock.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::vorn::testing {
namespace {

namespace fs = std::filesystem;
using Fault = host::testing::K7DriveModel::Fault;
using ByteList = std::vector<uint8_t>;
using Entries = std::vector<std::pair<uint16_t, uint32_t>>;

// Reads the file whole. A file that is missing or cannot be opened gives an empty list and no
// error, so a test that depends on the content has to compare the size or the bytes.
ByteList ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return ByteList(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const fs::path& path) {
    const ByteList b = ReadFile(path);
    return std::string(b.begin(), b.end());
}

// Opening for output cuts an existing file to nothing first, so the loop over spoilt clone files
// can write its variants to the same path without leftovers from a longer one.
void WriteFile(const fs::path& path, const ByteList& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<K7TableEntry> ToEntries(const Entries& e) {
    std::vector<K7TableEntry> out;
    for (const auto& [p, v] : e) out.push_back(K7TableEntry{p, v});
    return out;
}

// Parameter numbers rise by 1 and values by 7, so an entry that is lost, doubled or moved between
// pages changes the comparison. Numbered(3, 20, 5) gives {20, 5}, {21, 12} and {22, 19}.
Entries Numbered(std::size_t n, uint16_t firstParameter, uint32_t firstValue) {
    Entries e;
    for (std::size_t i = 0; i < n; ++i)
        e.emplace_back(static_cast<uint16_t>(firstParameter + i), static_cast<uint32_t>(firstValue + 7 * i));
    return e;
}

TEST(K7ParameterRequests, EveryRequestIsBuiltFieldByField) {
    // The first entry uses a different value in each byte, which pins the byte order: it must
    // travel as 1, 2, 0x0A, 0x0B, 0x0C, 0x0D. The small second entry pins the leading zeros.
    const K7TableEntry two[2] = {{0x0102, 0x0A0B0C0D}, {3, 4}};
    // Fields wider than a byte go high byte first: parameter 2409 travels as 0x09, 0x69. Table
    // numbers differ by service. Reading from table 3 sends 2, counting tables from zero, while
    // writing to table 2 sends 2 unchanged, because 0 there means the active set. The 243 of a
    // table page is 3 bytes plus 40 entries of 6 bytes. The header's 0x0129 entries are 297, which
    // fill 8 pages of 40.
    const std::vector<RequestCase> cases = {
        {"GetParameterCount", [](CK7AppLayer& l) { uint16_t n; return l.GetParameterCount(&n); }, {'C', 1}, 4, 4},
        {"GetParameterDescriptor", [](CK7AppLayer& l) { K7ParameterDescriptor d; return l.GetParameterDescriptor(0x0203, d); },
         {'C', 2, 2, 3}, 47, 47},
        {"ReadParameterTableInfo",
         [](CK7AppLayer& l) { uint16_t n, w; uint8_t p; return l.ReadParameterTableInfo(3, &n, &p, &w); },
         {'C', 3, 3, 40, 0}, 10, 10, 10000},
        {"ReadParameterTablePage",
         [](CK7AppLayer& l) { std::vector<K7TableEntry> e; return l.ReadParameterTablePage(2, 5, e); },
         {'C', 3, 2, 40, 5}, 3, 243, 10000},
        {"WriteParameterTableHeader", [](CK7AppLayer& l) { return l.WriteParameterTableHeader(4, 0x0129, 8, 0xBEEF); },
         {'C', 4, 0, 4, 0x01, 0x29, 40, 8, 0xBE, 0xEF}, 3, 3, 10000},
        {"WriteParameterTablePage", [&](CK7AppLayer& l) { return l.WriteParameterTablePage(7, two, 2); },
         {'C', 4, 7, 1, 2, 0x0A, 0x0B, 0x0C, 0x0D, 0, 3, 0, 0, 0, 4}, 3, 3, 10000},
        {"GetParameterDetails",
         [](CK7AppLayer& l) { uint32_t v; return l.GetParameterDetails(512, &v, nullptr, nullptr, nullptr, nullptr, nullptr); },
         {'C', 5, 2, 0}, 23, 23},
        {"ReadTableParameter 3",
         [](CK7AppLayer& l) { uint32_t v; return l.ReadTableParameter(3, 2409, &v, nullptr, nullptr, nullptr, nullptr, nullptr); },
         {'C', 6, 2, 0x09, 0x69}, 24, 24},
        {"WriteTableParameter", [](CK7AppLayer& l) { return l.WriteTableParameter(2, 5, 0x1234, 0x41422020); },
         {'C', 7, 2, 5, 0x12, 0x34, 0x41, 0x42, 0x20, 0x20}, 2, 2},
        {"GetParameterListCount", [](CK7AppLayer& l) { uint16_t n; return l.GetParameterListCount(9, 4, 8, 60, &n); },
         {'D', 8, 60, 9, 4, 0}, 10, 10},
        {"ReadParameterListPage", [](CK7AppLayer& l) { uint16_t w[3]; return l.ReadParameterListPage(1, 0, 7, 120, 2, w, 3); },
         {'D', 7, 120, 1, 0, 2}, 11, 11},
        {"ReadCaptureSetup", [](CK7AppLayer& l) { K7CaptureSetup s; return l.ReadCaptureSetup(s); }, {'E', 2}, 25, 25},
        {"WriteCaptureSetup",
         [](CK7AppLayer& l) {
             // Channel modes 1 and 2 are left alone and must go out as zeros, so the row also pins
             // the defaults of the setup. The record is 4 bytes of duration, four modes of 2
             // bytes, a byte each for trigger source and channel, 4 bytes of trigger value, 1 of
             // trigger mode and 4 of pre-trigger: 23 bytes after the command, which with its two
             // leading bytes matches the 25 of the read.
             K7CaptureSetup s;
             s.duration = 0x00010203;
             s.channelModes[0] = 5;
             // A negative mode shows the sign surviving in two bytes: -1 must travel as 0xFF,
             // 0xFF.
             s.channelModes[3] = -1;
             s.triggerSource = 3;
             s.triggerChannel = 2;
             // The trigger value and the pre-trigger are held as the bits of a real, here 1.0 and
             // 25.0, and are sent as plain words without conversion.
             s.triggerValue = 0x3F800000;
             s.triggerMode = 6;
             s.preTrigger = 0x41C80000;
             return l.WriteCaptureSetup(s);
         },
         {'E', 3, 0, 1, 2, 3, 0, 5, 0, 0, 0, 0, 0xFF, 0xFF, 3, 2, 0x3F, 0x80, 0, 0, 6, 0x41, 0xC8, 0, 0}, 2, 2},
        {"UploadCapture", [](CK7AppLayer& l) { K7CaptureChannel c; K7CaptureInfo i; return l.UploadCapture(2, c, i); },
         {'E', 4, 2, 0}, 18, 18},
        {"ReadCaptureProgress", [](CK7AppLayer& l) { int16_t p; return l.ReadCaptureProgress(1, &p); }, {'E', 5, 1}, 4, 4},
        {"ReadErrorLogEntry", [](CK7AppLayer& l) { K7ErrorLogEntry e; return l.ReadErrorLogEntry(255, e); },
         {'E', 6, 255}, 14, 14},
        {"ReadNumberOf", [](CK7AppLayer& l) { int16_t n; return l.ReadNumberOf(42, -1, &n); },
         {'E', 7, 0, 42, 0xFF, 0xFF}, 4, 4},
    };
    ExpectRequests(cases);
}

TEST(K7ParameterRequests, ArgumentsOutOfRangeAreAnsweredBeforeAnythingIsSent) {
    // One entry more than the 40 a table page holds.
    const std::vector<K7TableEntry> many(41);
    // The numbers at the end of the rows are the codes the caller must get. They belong to the
    // service and not to the kind of mistake: a subset outside a byte is 1138 for the count but 3
    // for the page. Table 0 is refused for reading, though writing accepts it as the active set.
    // In a clone restore, 0 stands for all tables and may only be paired with 0, so both 0 into 2
    // and 1 into 0 give 1219.
    const std::vector<RefusalCase> cases = {
        {"WriteParameterTablePage 41", [&](CK7AppLayer& l) { return l.WriteParameterTablePage(1, many.data(), 41); }, 1034},
        {"WriteTableParameter table 256", [](CK7AppLayer& l) { return l.WriteTableParameter(256, 0, 1, 0); }, 1225},
        {"WriteTableParameter table -1", [](CK7AppLayer& l) { return l.WriteTableParameter(-1, 0, 1, 0); }, 1225},
        {"WriteTableParameter type 256", [](CK7AppLayer& l) { return l.WriteTableParameter(0, 256, 1, 0); }, 1226},
        {"ReadTableParameter table 0",
         [](CK7AppLayer& l) { uint32_t v; return l.ReadTableParameter(0, 1, &v, nullptr, nullptr, nullptr, nullptr, nullptr); },
         1225},
        {"GetParameterListCount subset 256", [](CK7AppLayer& l) { uint16_t n; return l.GetParameterListCount(256, 0, 7, 120, &n); },
         1138},
        {"ReadParameterListPage subset -1",
         [](CK7AppLayer& l) { uint16_t w[1]; return l.ReadParameterListPage(-1, 0, 7, 120, 1, w, 1); }, 3},
        {"ReadParameterNumberSubset subset 300",
         [](CK7AppLayer& l) { std::vector<int16_t> v; return l.ReadParameterNumberSubset(300, 0, v); }, 1138},
        {"UploadCapture channel 0", [](CK7AppLayer& l) { K7CaptureChannel c; K7CaptureInfo i; return l.UploadCapture(0, c, i); },
         1138},
        {"UploadCapture channel 5", [](CK7AppLayer& l) { K7CaptureChannel c; K7CaptureInfo i; return l.UploadCapture(5, c, i); },
         1138},
        {"ReadErrorLogEntry 256", [](CK7AppLayer& l) { K7ErrorLogEntry e; return l.ReadErrorLogEntry(256, e); }, 3},
        {"ReadErrorLogEntry -1", [](CK7AppLayer& l) { K7ErrorLogEntry e; return l.ReadErrorLogEntry(-1, e); }, 3},
        {"ReadNumberOf item -1", [](CK7AppLayer& l) { int16_t n; return l.ReadNumberOf(-1, 0, &n); }, 1138},
        {"SaveParameterTableClone 5", [](CK7AppLayer& l) { return l.SaveParameterTableClone(5, "unused"); }, 1138},
        {"RestoreParameterTableClone 5", [](CK7AppLayer& l) { return l.RestoreParameterTableClone(5, 1, "unused"); }, 1138},
        {"RestoreParameterTableClone 0 into 2", [](CK7AppLayer& l) { return l.RestoreParameterTableClone(0, 2, "unused"); },
         1219},
        {"RestoreParameterTableClone 1 into 0", [](CK7AppLayer& l) { return l.RestoreParameterTableClone(1, 0, "unused"); },
         1219},
    };
    ExpectRefusedBeforeSending(cases);
}

// Both functions are static and work from the type code and the 32-bit word alone, so no drive is
// scripted here.
TEST(K7ParameterFormats, ValuesShowByTheirTypeCode) {
    struct Case {
        uint8_t type;
        uint32_t value;
        const char* text;
        const char* name;
    };
    // Text is taken from the high byte down: a zero byte ends it, while spaces are kept. An
    // address is taken from the low byte up, so 0x0100A8C0 reads 192, 168, 0, 1. A date packs,
    // from the top, 6 bits of year since 2000, 4 of month, 5 of day, 5 of hour, 6 of minute and 6
    // of second: 0x25DEDB5E splits into 9, 7, 15, 13, 45, 30. A word whose fields name no date is
    // shown as its number.
    const Case cases[] = {
        {0, FloatBits(2.5f), "2.5", "float"},
        {0, FloatBits(1.0e-7f), "1E-07", "float"},
        {1, 0xFFFFFFFF, "4294967295", "uint32"},
        {2, 0xFFFFFFFE, "-2", "int32"},
        {3, 0xBEEF, "0xBEEF", "hex"},
        {4, 0x80000005, "bin:10000000000000000000000000000101", "bin"},
        {5, 0x41422020, "AB  ", "STRING4"},
        {5, 0x41420000, "AB", "STRING4"},
        {6, 0x25DEDB5E, "15 July 2009 13:45:30", "RTC"},
        {6, 0x275EDB5E, "660527966", "RTC"},  // month 13
        {6, 0, "0", "RTC"},
        {7, 0x0100A8C0, "192.168.0.1", "IP"},
        {8, 0x10, "Unknown data type : 0x8", "Unknown[8]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text, CK7AppLayer::FormatParameterValue(c.type, c.value)) << int(c.type) << " " << c.value;
        EXPECT_EQ(c.name, CK7AppLayer::ParameterTypeName(c.type)) << int(c.type);
    }
}

// Adds clone and CSV paths and a digest of the table pages to the scripted drive. gtest builds a
// new fixture object for each test, so the folder is not shared between tests.
class K7ParameterTablesTest : public K7DriveTest {
protected:
    fs::path Temp(const char* name) {
        // The folder is made on the first call and kept for later ones, so all files of one test
        // lie side by side and tests without files create no folder.
        if (m_folder.empty()) m_folder = vm::testing::MakeTempFolder("k7tables");
        return m_folder / name;
    }
    // The table pages written to the drive: {page, entries}.
    std::vector<std::pair<int, std::size_t>> PagesWritten() {
        // Byte 2 of a table write is the page number, and 0 marks the header, which is left out.
        // Three bytes precede the entries and an entry takes 6, so a write of 243 bytes counts as
        // 40 entries and one of 9 bytes as 1.
        std::vector<std::pair<int, std::size_t>> out;
        for (const ByteList& r : Drive().tableWrites)
            if (r[2] != 0) out.emplace_back(r[2], (r.size() - 3) / 6);
        return out;
    }

    fs::path m_folder;
};

TEST_F(K7ParameterTablesTest, DescriptorsAndDetailsAreReadFromTheirPositions) {
    // The fields are number, class, attribute, unit, type, scale, minimum, maximum, default and
    // decimal places. The index used to ask for a descriptor is its position here, so parameter
    // 512 is found at index 1 behind a blank one.
    Drive().descriptors = {{}, {512, 5, 0x4001, 3, 0, FloatBits(0.5f), FloatBits(-1), FloatBits(100), FloatBits(10), 2}};
    // The drive model stores signed words, so a real is handed over as its bits and not as a
    // converted number.
    Drive().SetParameter(512, static_cast<int32_t>(FloatBits(12.3456f)));
    uint16_t count = 0;
    ASSERT_EQ(0, m_layer.GetParameterCount(&count));
    EXPECT_EQ(2, count);
    K7ParameterDescriptor d;
    ASSERT_EQ(0, m_layer.GetParameterDescriptor(1, d));
    EXPECT_EQ(512, d.number);
    EXPECT_EQ(5, d.classFlags);
    EXPECT_EQ(0x4001, d.attribute);
    EXPECT_EQ(3, d.unit);
    EXPECT_EQ(0.5f, d.scale);
    // The descriptor gives the value with all its digits. The details read below gives the same
    // parameter rounded to 2 places: 12.3456 becomes 12.35.
    EXPECT_EQ(FloatBits(12.3456f), d.value);
    EXPECT_EQ(FloatBits(100), d.maximum);
    EXPECT_EQ(FloatBits(10), d.defaultValue);
    EXPECT_EQ(FloatBits(-1), d.minimum);

    // A real value comes rounded to the parameter's decimal places; a = minimum, b = maximum, c = default.
    uint32_t value = 0, a = 0, b = 0, c = 0;
    // Starting the type at 9 makes the expected 0 prove that the call filled it in.
    uint8_t unit = 0, type = 9;
    ASSERT_EQ(0, m_layer.GetParameterDetails(512, &value, &a, &b, &c, &unit, &type));
    EXPECT_EQ(12.35f, FloatFromBits(value));
    EXPECT_EQ(FloatBits(-1), a);
    EXPECT_EQ(FloatBits(100), b);
    EXPECT_EQ(FloatBits(10), c);
    EXPECT_EQ(3, unit);
    EXPECT_EQ(0, type);
    int16_t places = 0;
    ASSERT_EQ(0, m_layer.GetParameterDecimalPlaces(512, &places));
    EXPECT_EQ(2, places);

    // The table supplies just the value. The limits still come from the parameter's descriptor, so
    // 100 is expected as the maximum although the table entry does not carry it.
    Drive().tables[2].entries = {{512, FloatBits(7.0f)}};
    ASSERT_EQ(0, m_layer.ReadTableParameter(2, 512, &value, &a, &b, &c, &unit, &type));
    EXPECT_EQ(7.0f, FloatFromBits(value));
    EXPECT_EQ(FloatBits(100), b);

    // A parameter the drive does not describe: its own code comes back.
    EXPECT_EQ(91, m_layer.GetParameterDetails(513, &value, &a, &b, &c, &unit, &type));
    // Two descriptors are present, at indexes 0 and 1, so index 2 is the first one past the end.
    EXPECT_EQ(91, m_layer.GetParameterDescriptor(2, d));
    // The fault is taken by the next request with this function and command. A reply that does not
    // echo the request must be reported as a protocol error, even though parameter 512 exists.
    Drive().FailNext('C', 5, Fault::WrongEcho);
    EXPECT_EQ(host::kErrInvalidProtocol, m_layer.GetParameterDetails(512, &value, &a, &b, &c, &unit, &type));
}

TEST_F(K7ParameterTablesTest, TableWritesChangeTheActiveSetOrATable) {
    Drive().descriptors = {{77}};
    // Table 0 addresses the active set, so the word lands in the parameter itself. 0xFFFFFFF6 read
    // as a signed word is -10.
    ASSERT_EQ(0, m_layer.WriteTableParameter(0, 2, 77, 0xFFFFFFF6));
    EXPECT_EQ(-10, Drive().Parameter(77));
    ASSERT_EQ(0, m_layer.WriteTableParameter(3, 5, 77, 0x41422020));
    EXPECT_EQ((Entries{{77, 0x41422020}}), Drive().tables[3].entries);
}

TEST_F(K7ParameterTablesTest, ATableOf41EntriesGoesAsAHeaderAndPagesOf40And1) {
    // One entry more than a page holds, so the split and the short last page are both exercised.
    const Entries entries = Numbered(41, 100, 0x01020304);
    std::vector<int> percents;
    // The callback gets the share of pages as a percentage, and returning true would cancel. With
    // two pages it is called with 50 and 100.
    ASSERT_EQ(0, m_layer.RestoreParameterTable(2, ToEntries(entries), [&](int p) {
        percents.push_back(p);
        return false;
    }));
    ASSERT_EQ(3u, Drive().tableWrites.size());
    const ByteList& header = Drive().tableWrites[0];
    host::CModbusCRC crc;
    // The checksum in the header runs over the values alone, high byte first and in table order;
    // the parameter numbers are not part of it. It is computed here independently and compared
    // high byte first.
    for (const auto& e : entries) {
        uint8_t v[4];
        host::PutWordBE(v, e.second);
        crc.update(v, 4);
    }
    EXPECT_EQ((ByteList{'C', 4, 0, 2, 0, 41, 40, 2, crc.getHigh(), crc.getLow()}), header);
    EXPECT_EQ((std::vector<std::pair<int, std::size_t>>{{1, 40}, {2, 1}}), PagesWritten());
    EXPECT_EQ((std::vector<int>{50, 100}), percents);
    EXPECT_EQ(entries, Drive().tables[2].entries);
}

TEST_F(K7ParameterTablesTest, ACancelledRestoreLeavesThePagesAlreadyWritten) {
    // 100 entries need three pages. The callback is asked before its page goes out, so answering
    // true on the second call holds page 2 back while page 1 stays in the drive.
    int calls = 0;
    EXPECT_EQ(host::kErrCancelledByUser,
              m_layer.RestoreParameterTable(1, ToEntries(Numbered(100, 1, 1)), [&](int) { return ++calls == 2; }));
    EXPECT_EQ((std::vector<std::pair<int, std::size_t>>{{1, 40}}), PagesWritten());

    // More pages than a header can announce is refused before anything is sent.
    const std::size_t before = FrameCount();
    // 40 * 255 + 1 is 10201 entries and needs 256 pages, but the header has a single byte for the
    // page count. The empty callback means that no progress is wanted.
    EXPECT_EQ(host::kErrFileReadWrite, m_layer.RestoreParameterTable(1, std::vector<K7TableEntry>(40 * 255 + 1), {}));
    EXPECT_EQ(before, FrameCount());
}

TEST_F(K7ParameterTablesTest, AllFourTablesCloneToOneFileAndOneOfThemRestoresIntoAnother) {
    // The tables differ in word, length and numbers, so a section restored to the wrong place
    // cannot match. Table 3 gets 45 entries, which makes it the one that needs two pages, of 40
    // and 5.
    for (int t = 1; t <= 4; ++t) {
        Drive().tables[t].tableWord = static_cast<uint16_t>(0x0100 * t + 1);
        Drive().tables[t].entries = Numbered(t == 3 ? 45 : t, static_cast<uint16_t>(1000 * t), 0xA0000000u + t);
    }
    const fs::path clone = Temp("all.cln");
    ASSERT_EQ(0, m_layer.SaveParameterTableClone(0, clone.string()));

    const ByteList file = ReadFile(clone);
    // A 12-byte header, then for each table 4 bytes of count and table word and 6 bytes per entry:
    // 12 + 10 + 16 + 274 + 28 = 340.
    ASSERT_EQ(12u + (4 + 6 * 1) + (4 + 6 * 2) + (4 + 6 * 45) + (4 + 6 * 4), file.size());
    EXPECT_EQ(1, host::GetHalfLE(&file[0]));
    EXPECT_EQ(12, host::GetHalfLE(&file[2]));
    // The header holds the time of saving in seconds. The clock is read again here, after the
    // save, so a difference of up to two seconds is accepted.
    EXPECT_LE(std::abs(sys::CalendarSeconds() - static_cast<int64_t>(host::GetWordLE(&file[4]))), 2);
    EXPECT_EQ(1, host::GetHalfLE(&file[8]));
    EXPECT_EQ(4, host::GetHalfLE(&file[10]));
    // Table 1: count and table word little-endian, the entry as the drive sends it.
    EXPECT_EQ((ByteList{1, 0, 0x01, 0x01, 0x03, 0xE8, 0xA0, 0, 0, 1}), ByteList(file.begin() + 12, file.begin() + 22));

    // Emptying the drive makes sure that what is found afterwards came from the file, and clearing
    // the writes puts the restore's header at index 0.
    Drive().tables.clear();
    Drive().tableWrites.clear();
    ASSERT_EQ(0, m_layer.RestoreParameterTableClone(3, 2, clone.string()));
    // Only table 3's entries were sent, into table 2, in two pages.
    ASSERT_FALSE(Drive().tableWrites.empty());
    // The destination, table 2, stands in the header although the entries come from section 3. The
    // comparison stops before the two checksum bytes.
    EXPECT_EQ((ByteList{'C', 4, 0, 2, 0, 45, 40, 2}), ByteList(Drive().tableWrites[0].begin(), Drive().tableWrites[0].begin() + 8));
    EXPECT_EQ(Numbered(45, 3000, 0xA0000003u), Drive().tables[2].entries);
    // Looking up a table that is absent would add it to the map, so the line above touches just
    // table 2 before the tables are counted.
    EXPECT_EQ(1u, Drive().tables.size());

    Drive().tables.clear();
    ASSERT_EQ(0, m_layer.RestoreParameterTableClone(0, 0, clone.string()));
    for (int t = 1; t <= 4; ++t)
        EXPECT_EQ(Numbered(t == 3 ? 45 : t, static_cast<uint16_t>(1000 * t), 0xA0000000u + t), Drive().tables[t].entries);
}

TEST_F(K7ParameterTablesTest, CloneFilesThatDoNotFitAreRefused) {
    Drive().tables[2].entries = Numbered(3, 20, 5);
    const fs::path one = Temp("two.cln");
    ASSERT_EQ(0, m_layer.SaveParameterTableClone(2, one.string()));
    // The untouched bytes are the starting point for each spoilt copy, so a case carries one
    // defect and no more.
    const ByteList good = ReadFile(one);
    ASSERT_EQ(12u + 4 + 18, good.size());

    struct Case {
        const char* name;
        std::function<void(ByteList&)> spoil;
        int table;
        int destination;
    };
    // Offset 0 is the version, 2 the header length and 12 the low byte of the first section's
    // entry count. Setting that count to 255 claims 1530 bytes of entries where 18 follow.
    // Dropping the last byte leaves 17 of the 18. The first two cases leave the file intact and
    // ask for a table it does not hold, once before and once after table 2.
    const std::vector<Case> cases = {
        {"table outside the file", [](ByteList&) {}, 1, 1},
        {"table after the file's last", [](ByteList&) {}, 3, 3},
        {"version 2", [](ByteList& b) { b[0] = 2; }, 2, 2},
        {"header length 10", [](ByteList& b) { b[2] = 10; }, 2, 2},
        {"short section", [](ByteList& b) { b.pop_back(); }, 2, 2},
        {"count beyond the file", [](ByteList& b) { b[12] = 0xFF; }, 2, 2},
        {"short header", [](ByteList& b) { b.resize(8); }, 2, 2},
    };
    for (const Case& c : cases) {
        ByteList bytes = good;
        c.spoil(bytes);
        const fs::path path = Temp("spoilt.cln");
        WriteFile(path, bytes);
        // Cleared for each case, so the check below speaks for this file alone. No table write at
        // all, not even the header, means the file is checked before the drive is changed.
        Drive().tableWrites.clear();
        EXPECT_EQ(host::kErrFileReadWrite, m_layer.RestoreParameterTableClone(c.table, c.destination, path.string())) << c.name;
        EXPECT_TRUE(Drive().tableWrites.empty()) << c.name;
    }
    EXPECT_EQ(host::kErrFileReadWrite, m_layer.RestoreParameterTableClone(2, 2, Temp("missing.cln").string()));
    // Opening a file for writing does not create its folder, so the save fails on the path.
    EXPECT_EQ(host::kErrFileReadWrite, m_layer.SaveParameterTableClone(2, (Temp("no-folder") / "x.cln").string()));
}

TEST_F(K7ParameterTablesTest, ASaveStopsAtTheFirstDriveErrorKeepingWhatWasWritten) {
    Drive().tables[1].entries = Numbered(2, 1, 1);
    const fs::path path = Temp("partial.cln");
    // The fault hits the first table read, after the file header has been written. Exception 4
    // reaches the caller as 1183, and the file keeps its 12 header bytes without a section.
    Drive().FailNext('C', 3, Fault::Exception, 4);
    EXPECT_EQ(1183, m_layer.SaveParameterTableClone(1, path.string()));
    EXPECT_EQ(12u, ReadFile(path).size());
}

TEST_F(K7ParameterTablesTest, TheParameterListExportsWithTextsUnitsAndEnumerations) {
    // A real with a unit, an enumeration (unit 0, 1 to 3), a date, and one index the drive skips.
    Drive().descriptors = {
        {100, 3, 0x0010, 7, 0, FloatBits(1.0f), FloatBits(0.0f), FloatBits(50.0f), FloatBits(10.0f)},
        {101, 0, 0, 9},
        {205, 4, 0x8001, 0, 2, FloatBits(1.0f), 1, 3, 2},
        {310, 0, 0, 9, 6, FloatBits(0.1f), 0, 0xFFFFFFFF, 0x275EDB5E},
    };
    Drive().SetParameter(100, static_cast<int32_t>(FloatBits(12.5f)));
    Drive().SetParameter(205, 2);
    Drive().SetParameter(310, 0x25DEDB5E);
    // A key is the kind of text and its argument: 6 the level, 7 the block, 1 the name, 2 the
    // help, 9 a unit. Kind 3 is an enumeration text, with the parameter number in the high half
    // and the value in the low half. Value 2 of parameter 205 has no text, which gives the empty
    // column between Off and On. Where the help text contains ".~", the part before it becomes the
    // name. Unit 9 is used by two exported parameters but requested once.
    Drive().texts = {
        {{6, 100}, "Basic"},    {{7, 100}, "MOTOR CONTROL"},        {{2, 100}, "Speed.~The set speed, rpm"},
        {{9, 7}, "rpm"},        {{6, 205}, "Advanced"},             {{7, 205}, "PLC TASKS"},
        {{1, 205}, "Mode"},     {{2, 205}, "How the task runs"},    {{3, 205 << 16 | 1}, "Off"},
        {{3, 205 << 16 | 3}, "On"}, {{7, 310}, "RTC CLOCK"},        {{2, 310}, "Clock.~Time of day"},
        {{9, 9}, "\x89" "C"},
    };
    Drive().FailNext('C', 2, Fault::Exception, 3);  // index 0 answered 1182: skipped
    // Index 1's descriptor reads; it is written with the drive's empty texts.
    const fs::path path = Temp("params.csv");
    ASSERT_EQ(0, m_layer.UploadParameterTableCSV(path.string(), true));

    // The heading has 14 fixed columns and then 128 enumeration columns. Rows end at their last
    // enumeration text, or at the help if there is none.
    std::string heading = "Level,Block,Param,Name,Value,Unit,Class,Attribute,Type,Min,Max,Default,Scale,Help";
    for (int i = 0; i < 128; ++i) heading += ",Enum " + std::to_string(i);
    // Parameter 100 is missing because its descriptor was refused. Byte 0x89 of the unit text
    // comes out as 0xB0. Block names are put into mixed case, but PLC and RTC stay in capitals.
    // The limits of the date parameter that name no date are written as signed numbers: 0xFFFFFFFF
    // as -1 and 0x275EDB5E as 660527966.
    const std::string expected =
        heading + "\r\n" +
        "Unknown,Unknown,101,\"\",0,\xB0" "C,none,0x0000,float,0,0,0,0,\"\"\r\n"
        "Advanced,PLC Tasks,205,\"Mode\",2,,S,0x8001,int32,1,3,2,1,\"How the task runs\",Off,,On\r\n"
        "Unknown,RTC Clock,310,\"Clock\",15 July 2009 13:45:30,\xB0" "C,none,0x0000,RTC,0,-1,660527966,0.1,\"Time of day\"\r\n";
    EXPECT_EQ(expected, ReadText(path));
    // Each unit text is read once.
    EXPECT_EQ(1u, Requests('B', 9).size());
}

TEST_F(K7ParameterTablesTest, TheParameterListStopsAtADriveErrorOtherThanAMissingParameter) {
    Drive().descriptors = {{1}, {2}};
    // Exception 4 ends the export with 1183, whereas exception 3, answered as 1182, makes the
    // export skip the index and go on.
    Drive().FailNext('C', 2, Fault::Exception, 4);
    const fs::path path = Temp("stopped.csv");
    EXPECT_EQ(1183, m_layer.UploadParameterTableCSV(path.string(), false));
    EXPECT_EQ("", ReadText(path));
    EXPECT_EQ(host::kErrFileReadWrite, m_layer.UploadParameterTableCSV((Temp("none") / "p.csv").string(), true));
}

TEST_F(K7ParameterTablesTest, SubsetsArriveInPagesInOrder) {
    // Numbers travel 120 to a page, so 130 need a full page and one of 10.
    std::vector<uint16_t> numbers(130);
    for (std::size_t i = 0; i < numbers.size(); ++i) numbers[i] = static_cast<uint16_t>(3000 + i);
    // Numbers are returned as signed 16-bit values, so this one has to come back as -1.
    numbers[5] = 0xFFFF;
    Drive().numberSubsets[4] = numbers;
    // An element left in the list shows that the read replaces the content and does not append to
    // it; otherwise 131 would come back.
    std::vector<int16_t> got = {1};
    ASSERT_EQ(0, m_layer.ReadParameterNumberSubset(4, 0, got));
    ASSERT_EQ(130u, got.size());
    EXPECT_EQ(3000, got[0]);
    EXPECT_EQ(-1, got[5]);
    EXPECT_EQ(3129, got[129]);
    EXPECT_EQ(3u, Requests('D', 7).size());  // the count and two pages

    std::vector<uint32_t> values(61);
    // The low half has its top bit set, so joining the halves with a sign extension would spoil
    // the high half. Element 60 is 60 * 0x10000 + 0x8000 = 0x003C8000.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = 0x00010000u * static_cast<uint32_t>(i) + 0x8000u;
    Drive().valueSubsets[{2, 9}] = values;
    std::vector<int32_t> read;
    ASSERT_EQ(0, m_layer.ReadParameterValueSubset(2, 9, read));
    ASSERT_EQ(61u, read.size());
    EXPECT_EQ(0x00008000, read[0]);
    EXPECT_EQ(0x003C8000, read[60]);
    const auto pages = Requests('D', 8);
    ASSERT_EQ(3u, pages.size());
    // Values travel 60 to a page. The last byte is the page: 0 asks for the count, 1 brings 60
    // values and 2 the remaining one.
    EXPECT_EQ((ByteList{'D', 8, 60, 2, 9, 2}), pages[2]);

    got = {1, 2};
    // A subset the drive does not have counts as empty: the call succeeds and the two old elements
    // are gone.
    ASSERT_EQ(0, m_layer.ReadParameterNumberSubset(7, 0, got));
    EXPECT_TRUE(got.empty());
}

TEST_F(K7ParameterTablesTest, TheCaptureRecordAndItsSamplesComeBackWhole) {
    K7CaptureSetup setup;
    setup.duration = 1000;
    setup.channelModes[0] = 12;
    setup.channelModes[2] = 30;
    setup.triggerSource = 3;
    setup.triggerChannel = 1;
    setup.triggerValue = FloatBits(2.5f);
    setup.triggerMode = 7;
    setup.preTrigger = FloatBits(33.3f);
    // The setup stays in the drive model, and the uploads below depend on it: modes 0 and 2 are
    // set, which makes the channel count 2.
    ASSERT_EQ(0, m_layer.WriteCaptureSetup(setup));
    K7CaptureSetup read;
    ASSERT_EQ(0, m_layer.ReadCaptureSetup(read));
    EXPECT_EQ(1000u, read.duration);
    EXPECT_EQ(12, read.channelModes[0]);
    EXPECT_EQ(0, read.channelModes[1]);
    EXPECT_EQ(30, read.channelModes[2]);
    EXPECT_EQ(3, read.triggerSource);
    EXPECT_EQ(1, read.triggerChannel);
    EXPECT_EQ(FloatBits(2.5f), read.triggerValue);
    EXPECT_EQ(7, read.triggerMode);
    EXPECT_EQ(FloatBits(33.3f), read.preTrigger);

    Drive().captureRate = 125;
    Drive().captureSampleCount = 70;
    // The samples belong to index 2, which is channel 3 of the upload call, whose channels count
    // from 1. Negative values check the sign.
    for (int i = 0; i < 70; ++i) Drive().captureSamples[2].push_back(-i);
    K7CaptureChannel channel;
    K7CaptureInfo info;
    ASSERT_EQ(0, m_layer.UploadCapture(3, channel, info));
    EXPECT_EQ(30, channel.value);
    EXPECT_EQ(125, info.out1);
    EXPECT_EQ(2, info.channelCount);
    EXPECT_EQ(70, info.sampleCount);
    ASSERT_EQ(70u, channel.samples.size());
    EXPECT_EQ(-69, channel.samples[69]);
    const auto blocks = Requests('E', 4);
    // The first request brings the record and the other two the samples. The last reply is
    // announced as 8 samples of 4 bytes plus 4 bytes, which leaves 62 of the 70 for the block
    // before it.
    ASSERT_EQ(3u, blocks.size());
    // This looks at the last frame sent, so it has to stay ahead of the next call to the layer.
    EXPECT_EQ(5000, DecodeK7FrameFields(Frame(FrameCount() - 1)).extraWaitMs);
    EXPECT_EQ(4u * 8 + 4, DecodeK7FrameFields(Frame(FrameCount() - 1)).minReplyLength);

    // A channel without a source uploads no samples.
    ASSERT_EQ(0, m_layer.UploadCapture(2, channel, info));
    EXPECT_EQ(0, channel.value);
    EXPECT_TRUE(channel.samples.empty());

    Drive().FailNext('E', 4, Fault::WrongEcho);
    EXPECT_EQ(host::kErrInvalidProtocol, m_layer.UploadCapture(1, channel, info));

    Drive().captureProgress[1] = 80;
    int16_t progress = 0;
    ASSERT_EQ(0, m_layer.ReadCaptureProgress(1, &progress));
    EXPECT_EQ(80, progress);
}

TEST_F(K7ParameterTablesTest, ErrorLogEntriesAndCountsComeFromTheDrive) {
    // The log is addressed by position, so index 1 is the filled entry. Its fields are the first
    // number, month, day, year, hour, minute, second and code.
    Drive().errorLog = {{}, {-2, 7, 15, 2009, 13, 45, 30, 311}};
    K7ErrorLogEntry entry;
    ASSERT_EQ(0, m_layer.ReadErrorLogEntry(1, entry));
    EXPECT_EQ(-2, entry.first);
    EXPECT_EQ(2009, entry.when.year);
    EXPECT_EQ(7, entry.when.month);
    EXPECT_EQ(15, entry.when.day);
    EXPECT_EQ(13, entry.when.hour);
    EXPECT_EQ(45, entry.when.minute);
    EXPECT_EQ(30, entry.when.second);
    EXPECT_EQ(311, entry.code);
    // A wrong echo still fills the entry.
    entry = K7ErrorLogEntry{};
    // The entry was reset just before, so the 311 found afterwards must come from this reply
    // although the call reports an error.
    Drive().FailNext('E', 6, Fault::WrongEcho);
    EXPECT_EQ(host::kErrInvalidProtocol, m_layer.ReadErrorLogEntry(1, entry));
    EXPECT_EQ(311, entry.code);

    Drive().numbersOf[{30, 0}] = 250;
    int16_t n = 0;
    ASSERT_EQ(0, m_layer.ReadNumberOf(30, 0, &n));
    EXPECT_EQ(250, n);
    // Item 31 is not scripted, and the drive refuses it with this code. A refused count is
    // therefore distinct from a count of 0.
    EXPECT_EQ(host::kErrModbusSubFunction, m_layer.ReadNumberOf(31, 0, &n));
}

}  // namespace
}  // namespace vm::vorn::testing
