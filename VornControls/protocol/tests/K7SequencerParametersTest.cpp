// The K7 sequencer's API definitions, values and parameter tables against the scripted drive:
// addresses by family and index, data types, values in the active set and in tables, the drive
// parameter operations, the definition-table upload and value-table download, counts, lists and
// texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <map>

#include "VornControls/protocol/ICMK7Sequencer.h"
#include "VornControls/protocol/ICMRouterToServer.h"
#include "VornControls/protocol/IcmWords.h"
#include "VornControls/protocol/RawICMTranslator.h"
#include "VornControls/protocol/testing/K7DriveServer.h"
#include "VornControls/tools/APIDefinitionTable.h"
#include "VornControls/tools/ProgressScope.h"
#include "VornControls/tools/testing/RecordingToolsHost.h"
#include "common/host/ByteOrder.h"
#include "common/host/HostErrors.h"
#include "common/host/PackedDate.h"
#include "platform/com/Variant.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::vorn::testing {
namespace {

namespace fs = std::filesystem;
using Octets = std::vector<uint8_t>;
using Descriptor = host::testing::K7DriveModel::Descriptor;
using Fault = host::testing::K7DriveModel::Fault;

// Descriptor flags: read, write, non-volatile, unselectable, instanced.
constexpr uint16_t kRead = 0x0001, kWrite = 0x0002, kNonVolatile = 0x0008, kHidden = 0x0010, kInstanced = 0x4000;

// Runs the whole sequencer against the drive model: calls go through a router to a server object,
// which answers from the model and keeps the frames. Tests set up the drive, call the sequencer
// and then look at the drive's state or at the recorded requests.
class K7SequencerParametersTest : public ::testing::Test {
protected:
    K7SequencerParametersTest()
        : m_server(vm::com::MakeObject<K7DriveServer>()),
          m_k7(CICMK7Sequencer::kUSBLink, std::make_unique<CICMRouterToServer>(m_server.Get())) {}

    host::testing::K7DriveModel& Drive() { return m_server->drive; }
    // Comparing this count before and after a call shows whether the call was answered without
    // sending anything.
    std::size_t Frames() const { return m_server->frames.size(); }
    // The request units sent with this function code (and command).
    std::vector<Octets> Requests(uint8_t function, int command) const {
        std::vector<Octets> out;
        for (const auto& f : m_server->frames) {
            K7Frame frame;
            std::copy(f.begin(), f.end(), frame.bytes);
            // The recorded frame is copied into a K7Frame so that its own fields give the length
            // of the request unit. Units of a single byte have no command to compare and are
            // skipped.
            const uint32_t n = DecodeK7FrameFields(frame).requestLength;
            if (n > 1 && frame.bytes[0] == function && frame.bytes[1] == command)
                out.emplace_back(frame.bytes, frame.bytes + n);
        }
        return out;
    }
    fs::path Temp(const char* name) {
        // Made on first use, so tests that write no file create no folder.
        if (m_folder.empty()) m_folder = vm::testing::MakeTempFolder("k7values");
        return m_folder / name;
    }

    // Must stay declared ahead of the sequencer: members are initialised in this order, and the
    // sequencer's router is built from this pointer.
    vm::com::ComPtr<K7DriveServer> m_server;
    CICMK7Sequencer m_k7;
    fs::path m_folder;
};

TEST(K7APIAddresses, FamilyAndIndexNameADriveParameter) {
    struct Case {
        int16_t family, index;
        int16_t code;
        uint16_t parameter;
    };
    // The number is (family - 1000) * 100 + index: family 1005 with index 12 gives 512. The index
    // must lie in 0 to 99, so 1024 with 99 gives 2499 and with 100 is refused. Family -1 means the
    // index is the parameter number itself. Family 1656 with index 0 would be 65600, which does
    // not fit in 16 bits. Refused addresses give 3.
    for (const Case c : {Case{1005, 12, 0, 512}, Case{999, 12, 3, 0}, Case{-1, 2409, 0, 2409}, Case{1000, 0, 0, 0},
                         Case{1024, 99, 0, 2499}, Case{1024, 100, 3, 0}, Case{1024, -1, 3, 0}, Case{-2, 5, 3, 0},
                         Case{1656, 0, 3, 0}}) {
        uint16_t parameter = 0;
        EXPECT_EQ(c.code, CICMK7Sequencer::ParameterOfAddress(c.family, c.index, &parameter)) << c.family << "," << c.index;
        // The parameter is compared only where the address is accepted; nothing is expected of it
        // after a refusal.
        if (c.code == 0) {
            EXPECT_EQ(c.parameter, parameter) << c.family << "," << c.index;
        }
    }
}

TEST(K7APIAddresses, TheDrivesTypeByteGivesTheAPIDataType) {
    // Indexed by the drive's type byte, for a parameter that has a unit. Signed and hexadecimal
    // words, types 2 and 3, share API type 1.
    const int16_t expected[] = {2, 24, 1, 1, 7, 21, 22, 23};
    for (uint8_t type = 0; type < 8; ++type) {
        int16_t code = -1;
        ASSERT_EQ(0, CICMK7Sequencer::APIDataTypeOf(9, type, &code)) << int(type);
        EXPECT_EQ(expected[type], code) << int(type);
        ASSERT_EQ(0, CICMK7Sequencer::APIDataTypeOf(0, type, &code)) << int(type);
        EXPECT_EQ(5, code) << "without a unit the value is enumerated";
    }
    // Type 8 is the first one past the table and is an internal error, not a default type.
    int16_t code = -1;
    EXPECT_EQ(host::kErrInternal, CICMK7Sequencer::APIDataTypeOf(1, 8, &code));
}

TEST_F(K7SequencerParametersTest, APIValuesAreReadByFamilyAndIndexFromTheActiveSetOrATable) {
    // Both parameters have unit 4, because unit 0 would make their API type 5, enumerated. The
    // last field of 2409 allows one decimal place.
    Drive().descriptors = {{512, 0, 0, 4, 2, 0, 0, 1000, 7}, {2409, 0, 0, 4, 0, 0, FloatBits(0.5f), FloatBits(9.5f), FloatBits(1.0f), 1}};
    Drive().SetParameter(512, -40);
    Drive().SetParameter(2409, static_cast<int32_t>(FloatBits(3.25f)));
    int16_t type = 0;
    int32_t values[4] = {};
    ASSERT_EQ(0, m_k7.GetAPIValue(0, 1005, 12, 0, nullptr, &type, nullptr, values, 4));
    EXPECT_EQ(1, type);
    EXPECT_EQ(-40, values[0]);
    // Family 1005 with index 12 has been turned into parameter 512, sent as 0x02, 0x00.
    EXPECT_EQ((Octets{'C', 5, 0x02, 0x00}), Requests('C', 5).back());

    // An address that names no parameter must be refused without a request, so the frame count may
    // not move.
    const std::size_t before = Frames();
    EXPECT_EQ(3, m_k7.GetAPIValue(0, 999, 12, 0, nullptr, &type, nullptr, values, 4));
    EXPECT_EQ(before, Frames());

    ASSERT_EQ(0, m_k7.GetAPIValue(0, -1, 2409, 0, nullptr, &type, nullptr, values, 4));
    EXPECT_EQ(2, type);
    // A real travels in the integer array as its bits. 3.25 has been rounded to the one decimal
    // place of the descriptor.
    EXPECT_EQ(3.3f, FloatFromBits(static_cast<uint32_t>(values[0])));  // one decimal place

    Drive().tables[3].entries = {{2409, FloatBits(6.0f)}};
    ASSERT_EQ(0, m_k7.GetAPIValue(3, 1024, 9, 0, nullptr, &type, nullptr, values, 4));
    EXPECT_EQ(6.0f, FloatFromBits(static_cast<uint32_t>(values[0])));
    // Table 3 of the API goes out as 2, because the drive's table read counts from zero. Family
    // 1024 with index 9 is parameter 2409, or 0x09, 0x69.
    EXPECT_EQ((Octets{'C', 6, 2, 0x09, 0x69}), Requests('C', 6).back());

    // The drive's own answer for a parameter it does not have comes back unchanged.
    EXPECT_EQ(91, m_k7.GetAPIValue(0, -1, 77, 0, nullptr, &type, nullptr, values, 4));
    // Parameter 512 is valid, so the code comes from the room for 0 values alone.
    EXPECT_EQ(host::kErrArraySizeOrPointer, m_k7.GetAPIValue(0, -1, 512, 0, nullptr, &type, nullptr, values, 0));
}

TEST_F(K7SequencerParametersTest, TheExtendedReadGivesVariantsOfTheValuesTypeAndItsUnits) {
    // The second parameter is a date whose default is a proper packed date, while its maximum of
    // 0xFFFFFFFF has month 15 and so cannot become one.
    Drive().descriptors = {{2409, 0, 0, 4, 0, 0, FloatBits(0.5f), FloatBits(9.5f), FloatBits(1.0f), 2},
                           {46, 0, 0, 1, 6, 0, 0, 0xFFFFFFFF, 0x25DEDB5E}};
    Drive().texts[{9, 4}] = "rpm";
    Drive().SetParameter(2409, static_cast<int32_t>(FloatBits(3.25f)));
    com::Variant current, minimum, maximum, defaultValue;
    // The units string is allocated by the call and belongs to the caller, who frees it with
    // SysFreeString after each read.
    BSTR units = nullptr;
    int16_t type = 0;
    ASSERT_EQ(0, m_k7.GetAPIValueEx(0, 1024, 9, nullptr, &current, &minimum, &maximum, &defaultValue, &units, &type));
    EXPECT_EQ(2, type);
    // The type is asserted first, because fltVal is meaningful only while the variant holds a
    // VT_R4.
    ASSERT_EQ(VT_R4, current.vt);
    EXPECT_EQ(3.25f, current.fltVal);
    EXPECT_EQ(0.5f, minimum.fltVal);
    EXPECT_EQ(9.5f, maximum.fltVal);
    EXPECT_EQ(1.0f, defaultValue.fltVal);
    ASSERT_NE(nullptr, units);
    EXPECT_STREQ("rpm", units);
    SysFreeString(units);
    // Cleared after the free, so the next read starts without a pointer to released memory.
    units = nullptr;

    Drive().SetParameter(46, 0x25DEDB5E);
    ASSERT_EQ(0, m_k7.GetAPIValueEx(0, -1, 46, nullptr, &current, &minimum, &maximum, &defaultValue, &units, &type));
    SysFreeString(units);
    EXPECT_EQ(22, type);
    EXPECT_EQ(VT_DATE, current.vt);
    // The result still succeeds when one limit cannot be converted; that variant is left empty and
    // the others are filled.
    EXPECT_EQ(VT_EMPTY, maximum.vt) << "a word that names no date";
}

TEST_F(K7SequencerParametersTest, ValuesAreWrittenToTheActiveSetOrAsATableOfOne) {
    Drive().descriptors = {{1234}};
    // "AB" in value words: the word count, then the text with its terminator.
    const int32_t text[] = {1, 0x00004241};
    ASSERT_EQ(0, m_k7.SetAPIValue(0, 1012, 34, 0, nullptr, 21, 2, text));
    EXPECT_EQ(0x41422020, Drive().Parameter(1234));
    // Six characters in two words. A drive parameter has room for four, so ABCD is stored and EF
    // is dropped; no error is reported.
    const int32_t longText[] = {2, 0x44434241, 0x00004645};
    ASSERT_EQ(0, m_k7.SetAPIValue(0, -1, 1234, 0, nullptr, 3, 3, longText));
    EXPECT_EQ(0x41424344, Drive().Parameter(1234));
    const int32_t number[] = {-5};
    ASSERT_EQ(0, m_k7.SetAPIValue(0, -1, 1234, 0, nullptr, 1, 1, number));
    EXPECT_EQ(-5, Drive().Parameter(1234));

    // With a table number the value goes as a parameter table with a single entry, which takes two
    // table writes, the header and one page. The word is passed on bit for bit: -5 arrives as
    // 0xFFFFFFFB although the type given is the one for reals.
    ASSERT_EQ(0, m_k7.SetAPIValue(2, -1, 1234, 0, nullptr, 2, 1, number));
    EXPECT_EQ((std::vector<std::pair<uint16_t, uint32_t>>{{1234, 0xFFFFFFFB}}), Drive().tables[2].entries);
    ASSERT_EQ(2u, Drive().tableWrites.size());

    // The four calls below each break one rule: data type 9, family 999, table 256, which does not
    // fit in a byte, and an empty value array. All must be refused before a frame is sent, so one
    // count covers them.
    const std::size_t before = Frames();
    EXPECT_EQ(3, m_k7.SetAPIValue(0, -1, 1234, 0, nullptr, 9, 1, number));
    EXPECT_EQ(3, m_k7.SetAPIValue(0, 999, 1, 0, nullptr, 1, 1, number));
    EXPECT_EQ(host::kErrInvalidTableNumber, m_k7.SetAPIValue(256, -1, 1234, 0, nullptr, 1, 1, number));
    EXPECT_EQ(host::kErrArraySizeOrPointer, m_k7.SetAPIValue(0, -1, 1234, 0, nullptr, 1, 0, number));
    EXPECT_EQ(before, Frames());
}

TEST_F(K7SequencerParametersTest, DriveParametersKeepToTheirTypes) {
    // Parameter 10 is a signed integer and 11 a real with one decimal place, so each typed read
    // has one parameter it accepts and one it must refuse.
    Drive().descriptors = {{10, 0, 0, 3, 2}, {11, 0, 0, 3, 0, 0, 0, 0, 0, 1}};
    Drive().SetParameter(10, 77);
    Drive().SetParameter(11, static_cast<int32_t>(FloatBits(1.5f)));
    float real = 0;
    int32_t integer = 0;
    EXPECT_EQ(host::kErrIncompatibleDataType, m_k7.GetDriveParameterFloat(0, 10, &real));
    ASSERT_EQ(0, m_k7.GetDriveParameterInteger(0, 10, &integer));
    EXPECT_EQ(77, integer);
    ASSERT_EQ(0, m_k7.GetDriveParameterFloat(0, 11, &real));
    EXPECT_EQ(1.5f, real);
    EXPECT_EQ(host::kErrIncompatibleDataType, m_k7.GetDriveParameterInteger(0, 11, &integer));

    struct Case {
        int16_t dataType;
        int16_t code;
        uint8_t driveType;
    };
    // The columns are the API data type, the expected code and the type byte the drive receives.
    // Type 24 is refused with 1158 here, although a drive type of 1 is reported as 24 when
    // reading.
    for (const Case c : {Case{1, 0, 2}, Case{2, 0, 0}, Case{21, 0, 5}, Case{22, 0, 6}, Case{23, 0, 7}, Case{24, 1158, 0},
                         Case{0, 1158, 0}}) {
        // Taken again for each case, since the accepted writes pile up and a refused one must add
        // nothing.
        const std::size_t before = Requests('C', 7).size();
        EXPECT_EQ(c.code, m_k7.SetDriveParameter(1, c.dataType, 300, 0x01020304)) << c.dataType;
        const auto writes = Requests('C', 7);
        if (c.code != 0) {
            EXPECT_EQ(before, writes.size()) << c.dataType;
            // After a refusal the last recorded write belongs to an earlier case, so its bytes may
            // not be compared.
            continue;
        }
        // Parameter 300 is 0x01, 0x2C and the value follows high byte first. The table number 1 is
        // sent unchanged.
        EXPECT_EQ((Octets{'C', 7, 1, c.driveType, 0x01, 0x2C, 1, 2, 3, 4}), writes.back()) << c.dataType;
    }
    ASSERT_EQ(0, m_k7.SetDriveParameterFloat(0, 12, 2.0f));
    EXPECT_EQ(static_cast<int32_t>(FloatBits(2.0f)), Drive().Parameter(12));
    // A single parameter for a table goes as one write with command 7, not as the header and page
    // that SetAPIValue sends for a table.
    ASSERT_EQ(0, m_k7.SetDriveParameterInteger(4, 12, 9));
    EXPECT_EQ((Octets{'C', 7, 4, 2, 0, 12, 0, 0, 0, 9}), Requests('C', 7).back());
    EXPECT_EQ(host::kErrInvalidTableNumber, m_k7.SetDriveParameterInteger(256, 12, 9));
}

TEST_F(K7SequencerParametersTest, CountsTheDriveDoesNotKnowAreAnsweredByTheSequencer) {
    // Items 4 and 42 are the counts this drive knows; asking it for another item brings an
    // unsupported-request answer, and the sequencer then answers itself.
    Drive().numbersOf[{4, 0}] = 6;
    Drive().numbersOf[{42, 0}] = 1;
    // Item 30 is expected to be 17, the number of descriptors, and item 23 to be the 12 scripted
    // below, so these two answers follow the drive's content and are not fixed numbers.
    Drive().descriptors.resize(17);
    Drive().listEntryNumbers[1u] = 12;  // the entry of flag set (byte 0) and index 1
    struct Case {
        int16_t item;
        int16_t code;
        int16_t count;
    };
    // Item 4 comes back as the drive gives it, but item 42 is 15 although the drive says 1, so
    // that count is not passed through unchanged. Item 9 succeeds with 0, which is a count and not
    // a refusal; items 13, 32 and 38 are refused with 3.
    for (const Case c : {Case{4, 0, 6}, Case{42, 0, 15}, Case{2, 0, 8}, Case{3, 0, 4}, Case{5, 0, 2}, Case{0, 0, 1},
                         Case{37, 0, 1}, Case{23, 0, 12}, Case{24, 0, 127}, Case{30, 0, 17}, Case{33, 0, 1000},
                         Case{35, 0, 125}, Case{9, 0, 0}, Case{13, 3, 0}, Case{32, 3, 0}, Case{38, 3, 0}}) {
        int16_t count = 0;
        EXPECT_EQ(c.code, m_k7.GetNumberOf(c.item, &count)) << c.item;
        if (c.code == 0) {
            EXPECT_EQ(c.count, count) << c.item;
        }
    }
    // Other drive errors are not answered in the drive's place.
    Drive().FailNext('E', 7, Fault::Exception, 4);
    int16_t count = 0;
    EXPECT_EQ(1183, m_k7.GetNumberOf(2, &count));
}

TEST_F(K7SequencerParametersTest, ListsTextsAndFixedAnswersNeedNoDrive) {
    int16_t value = -1;
    ASSERT_EQ(0, m_k7.GetNumberOfExtended(2, 0, &value));
    EXPECT_EQ(8, value);
    EXPECT_EQ(3, m_k7.GetNumberOfExtended(3, 1, &value));
    EXPECT_EQ(4, value) << "the count is set before the parameter is refused";
    EXPECT_EQ(3, m_k7.GetNumberOfExtended(4, 0, &value));

    // The nines make the 0 in the second place visible as something the call wrote.
    int16_t list[4] = {9, 9, 9, 9};
    ASSERT_EQ(0, m_k7.GetListOf(6, 3, 4, list));
    EXPECT_EQ(1, list[0]);
    EXPECT_EQ(0, list[1]);
    EXPECT_EQ(3, m_k7.GetListOf(5, 0, 4, list));
    // The same item with room for one element is refused, so the caller's array must be large
    // enough for the whole list.
    EXPECT_EQ(host::kErrInternal, m_k7.GetListOf(6, 0, 1, list));

    const char* texts[] = {"", "Chn.", "Axis ", "Bank ", "Tbl.", "", "Bit ", ""};
    for (int16_t i = 0; i < 8; ++i) {
        // Some of the expected texts are empty. Starting from x shows that the string is really
        // replaced.
        std::string text = "x";
        ASSERT_EQ(0, m_k7.GetDiagnosticIndexedString(13, i, text)) << i;
        EXPECT_EQ(texts[i], text) << i;
    }
    std::string text;
    EXPECT_EQ(3, m_k7.GetDiagnosticIndexedString(13, 8, text));
    EXPECT_EQ(4, m_k7.GetDiagnosticIndexedString(12, 0, text));
    int32_t version = 0;
    ASSERT_EQ(0, m_k7.GetParameterTableVersion(&version));
    EXPECT_EQ(-1, version);
    // This closes the part that must not send anything. The calls after it do ask the drive, so it
    // has to stay above them.
    EXPECT_EQ(0u, Frames());

    // The language is a parameter whose value picks its own enumeration text: 2102 holds 3, so the
    // text is looked up under 2102 in the high half and 3 in the low half.
    Drive().SetParameter(2102, 3);
    Drive().texts[{3, 2102u << 16 | 3}] = "Francais";
    ASSERT_EQ(0, m_k7.GetLanguage(text));
    EXPECT_EQ("Francais", text);
    Drive().texts[{3, 2102u << 16 | 1}] = "English";
    ASSERT_EQ(0, m_k7.GetParameterListString(2102, 1, text));
    EXPECT_EQ("English", text);

    Drive().valueSubsets[{1, 40}] = {7, 0x12345678};
    std::vector<int32_t> values;
    ASSERT_EQ(0, m_k7.GetParameterValuesSubset(1, 40, values));
    EXPECT_EQ((std::vector<int32_t>{7, 0x12345678}), values);
    // A subset number of 256 does not fit in the byte the request has for it and is refused with
    // 3.
    EXPECT_EQ(3, m_k7.GetParameterValuesSubset(1, 256, values));
    Drive().numberSubsets[2] = {5, 6};
    std::vector<int16_t> numbers;
    ASSERT_EQ(0, m_k7.GetParameterNumberSubset(2, numbers));
    EXPECT_EQ((std::vector<int16_t>{5, 6}), numbers);
}

TEST_F(K7SequencerParametersTest, ClonesAndTheCSVGoThroughTheLayer) {
    for (int t = 1; t <= 4; ++t) Drive().tables[t].entries = {{static_cast<uint16_t>(t), static_cast<uint32_t>(10 * t)}};
    const fs::path clone = Temp("drive.cln");
    ASSERT_EQ(0, m_k7.DoK7ParameterTableCloneSave(clone.string().c_str()));
    // With the tables emptied, the entries found after the restore can only have come from the
    // clone file.
    Drive().tables.clear();
    ASSERT_EQ(0, m_k7.DoK7ParameterTableCloneRestore(clone.string().c_str()));
    for (int t = 1; t <= 4; ++t)
        EXPECT_EQ((std::vector<std::pair<uint16_t, uint32_t>>{{static_cast<uint16_t>(t), static_cast<uint32_t>(10 * t)}}),
                  Drive().tables[t].entries);
    // A null path is answered with the same code as a file that cannot be read.
    EXPECT_EQ(host::kErrFileReadWrite, m_k7.DoK7ParameterTableCloneRestore(nullptr));

    const fs::path csv = Temp("drive.csv");
    ASSERT_EQ(0, m_k7.DoAPIValueTableUploadCSV(3, csv.string().c_str()));
    std::ifstream in(csv);
    std::string heading;
    std::getline(in, heading);
    // Searching backwards from position 0 can match nowhere but at the start, so this checks the
    // beginning of the line and leaves the remaining enumeration columns open.
    EXPECT_EQ(0u, heading.rfind("Level,Block,Param,Name,Value,Unit,Class,Attribute,Type,Min,Max,Default,Scale,Help,Enum 0,", 0));
}

// A raw request (keyword, index words) answered by the sequencer; the reply as words.
std::vector<uint32_t> RawRead(CICMK7Sequencer& k7, KeywordId keyword, const std::vector<uint32_t>& words, int16_t* code) {
    // Each index word is packed low byte first, the order in which the reply is read back below.
    std::vector<uint8_t> request(4 * words.size());
    for (std::size_t i = 0; i < words.size(); ++i) host::PutWordLE(&request[4 * i], words[i]);
    // Room for exactly one word, so only keywords with a four-byte answer can be read this way. It
    // starts as zero, so a failed request also returns a word; the code has to be checked with it.
    std::vector<uint8_t> reply(4);
    ICMFrontStruct h;
    h.nKeywordId = keyword;
    h.bWrite = 0;
    h.nRequestBytes = static_cast<uint16_t>(request.size());
    // A keyword without index words passes no buffer at all, in keeping with its length of 0.
    h.pRequest = request.empty() ? nullptr : request.data();
    h.nReplyBytes = static_cast<uint16_t>(reply.size());
    h.pReply = reply.data();
    *code = TranslateRawICM(k7, h);
    return {host::GetWordLE(reply.data())};
}

TEST_F(K7SequencerParametersTest, RawRequestsReachTheCountsAndDriveParameters) {
    Drive().descriptors = {{11, 0, 0, 3, 0, 0, 0, 0, 0, 2}};
    Drive().SetParameter(11, static_cast<int32_t>(FloatBits(1.25f)));
    int16_t code = -1;
    // The answers must agree with the direct calls: 357 with item 2 gives the 8 of GetNumberOf,
    // 1140 with table 0 and parameter 11 gives the bits of the real, and 497 gives the table
    // version -1 as an unsigned word.
    EXPECT_EQ(std::vector<uint32_t>{8}, RawRead(m_k7, 357, {2}, &code));
    EXPECT_EQ(0, code);
    EXPECT_EQ(std::vector<uint32_t>{FloatBits(1.25f)}, RawRead(m_k7, 1140, {0, 11}, &code));
    EXPECT_EQ(0, code);
    EXPECT_EQ(std::vector<uint32_t>{0xFFFFFFFFu}, RawRead(m_k7, 497, {}, &code));
    EXPECT_EQ(0, code);
}

// A drive describing definitions 0 to 4: index 0 is never read, 1 a real with a unit and decimal
// places, 2 an enumeration without a help split, 3 a date, 4 an instanced hidden text.
void DescribeDrive(host::testing::K7DriveModel& drive) {
    // The position in this list is the definition index and the first field the parameter number.
    // The number decides the family: 2409 goes to 1024, 2102 to 1021, 46 to 1000 and 512 to 1005.
    drive.descriptors = {
        {9999},
        {2409, 0, kRead | kWrite | kNonVolatile, 4, 0, 0, FloatBits(0.0f), FloatBits(100.0f), FloatBits(50.0f), 2},
        {2102, 0, kRead, 0, 2, 0, 1, 3, 1},
        {46, 0, kWrite, 1, 6, 0, 0, 0, 0},
        {512, 0, kInstanced | kHidden | kNonVolatile, 1, 5, 0, 0, 0, 0},
    };
    // The count includes index 0, so 5 means that definitions 1 to 4 are read. It has to match the
    // list above.
    drive.numbersOf[{30, 0}] = 5;
    // Help texts with ".~" supply both name and description. That of 2102 has no such mark, so its
    // name comes from text kind 1. Its enumeration has no text for value 2.
    drive.texts = {
        {{2, 2409}, "Speed limit.~The highest speed"}, {{7, 2409}, "SPEED LOOP"}, {{9, 4}, "rpm"},
        {{2, 2102}, "The language of the keypad"},      {{1, 2102}, "Language"},   {{7, 2102}, "KEYPAD"},
        {{3, 2102u << 16 | 1}, "English"},             {{3, 2102u << 16 | 3}, "Deutsch"}, {{9, 1}, "-"},
        {{2, 46}, "Clock.~Date and time"},              {{7, 46}, "RTC CLOCK"},    {{2, 512}, "Code.~Drive code"},
        {{7, 512}, "MOTOR CONTROL"},
    };
    // The language parameter is also one of the definitions. Its value 3 makes Deutsch the
    // language of the saved table.
    drive.SetParameter(2102, 3);
}

TEST_F(K7SequencerParametersTest, TheDefinitionTableIsReadFromTheDrivesDescriptorsAndTexts) {
    DescribeDrive(Drive());
    const fs::path path = Temp("defs.xml");
    ASSERT_EQ(0, m_k7.DoAPIDefinitionTableUpload(path.string().c_str(), nullptr));
    EXPECT_TRUE(Requests('C', 2).size() == 4u && Requests('C', 2).front() == (Octets{'C', 2, 0, 1}))
        << "definitions 1 to N - 1 only";

    // The result is checked by loading the saved file, so both the upload and the writing of the
    // XML are covered.
    CAPIDefinitionTable table;
    ASSERT_TRUE(table.LoadFromXML(path.string(), false));
    EXPECT_EQ("Deutsch", table.GetLanguage());
    host::CTakeMutex lock(nullptr, false);
    const CAPIDefinition* speed = table.LookupDefinition(2409, lock);
    ASSERT_NE(nullptr, speed);
    EXPECT_EQ("Speed limit", speed->GetName());
    EXPECT_EQ("The highest speed", speed->GetDescription());
    EXPECT_EQ(1024, speed->GetFamily());
    EXPECT_EQ(9, speed->GetNumber());
    // Access follows from the read and write flags: both give 0, read alone gives 1 and write
    // alone gives 2, as the definitions below show.
    EXPECT_EQ(0, speed->GetAccess());
    EXPECT_TRUE(speed->IsNonVolatile());
    std::string units;
    EXPECT_TRUE(speed->GetUnitsText(units));
    EXPECT_EQ("rpm", units);

    const CAPIDefinition* language = table.LookupDefinition(2102, lock);
    ASSERT_NE(nullptr, language);
    EXPECT_EQ("Language", language->GetName());
    EXPECT_EQ("The language of the keypad", language->GetDescription());
    EXPECT_EQ(1, language->GetAccess());
    EXPECT_FALSE(language->IsNonVolatile());
    std::map<int32_t, std::string> enumeration;
    ASSERT_TRUE(language->GetEnumMap(enumeration));
    EXPECT_EQ("English", enumeration[1]);
    EXPECT_EQ("Deutsch", enumeration[3]);

    const CAPIDefinition* clock = table.LookupDefinition(46, lock);
    ASSERT_NE(nullptr, clock);
    EXPECT_EQ(2, clock->GetAccess());
    EXPECT_EQ(1000, clock->GetFamily());
    const CAPIDefinition* code = table.LookupDefinition(512, lock);
    ASSERT_NE(nullptr, code);
    EXPECT_TRUE(code->IsInstanced());
    EXPECT_TRUE(code->IsUnselectable());
    EXPECT_FALSE(table.HasDefinition(9999));

    // Family names come from the block texts in mixed case: SPEED LOOP becomes Speed Loop, while
    // RTC keeps its capitals.
    std::string name;
    ASSERT_TRUE(table.LookupFamilyName(1024, name));
    EXPECT_EQ("Speed Loop", name);
    ASSERT_TRUE(table.LookupFamilyName(1000, name));
    EXPECT_EQ("RTC Clock", name);
    ASSERT_TRUE(table.LookupFamilyName(1005, name));
    EXPECT_EQ("Motor Control", name);
}

TEST_F(K7SequencerParametersTest, AnUnreadableDefinitionIsLeftOutUnlessItIsTheLast) {
    DescribeDrive(Drive());
    const fs::path path = Temp("some.xml");
    // The upload reports 0 although definition 1 failed, because the result is the answer for the
    // last definition and 4 was read without trouble.
    Drive().FailNext('C', 2, Fault::Exception, 4);  // definition 1
    ASSERT_EQ(0, m_k7.DoAPIDefinitionTableUpload(path.string().c_str(), nullptr));
    CAPIDefinitionTable table;
    ASSERT_TRUE(table.LoadFromXML(path.string(), false));
    EXPECT_FALSE(table.HasDefinition(2409));
    EXPECT_TRUE(table.HasDefinition(512));

    // The last definition's answer is the result, and nothing is saved.
    const fs::path none = Temp("none.xml");
    // Four faults, one for the block text of each definition from 1 to 4, so the last one fails as
    // well. Exception 3 comes back as 1182.
    Drive().FailNext('B', 7, Fault::Exception, 3);  // definition 1's block text
    Drive().FailNext('B', 7, Fault::Exception, 3);
    Drive().FailNext('B', 7, Fault::Exception, 3);
    Drive().FailNext('B', 7, Fault::Exception, 3);
    EXPECT_EQ(1182, m_k7.DoAPIDefinitionTableUpload(none.string().c_str(), nullptr));
    EXPECT_FALSE(fs::exists(none));

    // A drive reporting one definition yields none, and no file.
    Drive().numbersOf[{30, 0}] = 1;
    EXPECT_EQ(0, m_k7.DoAPIDefinitionTableUpload(none.string().c_str(), nullptr));
    EXPECT_FALSE(fs::exists(none));
}

TEST_F(K7SequencerParametersTest, TheDefinitionUploadShowsEachStepAndCanBeCancelled) {
    DescribeDrive(Drive());
    // The recording host must be installed before a progress scope is opened, so that the scope's
    // window is created in it and can be examined.
    RecordingToolsHost host(9);
    ScopedToolsWindowHost installed(host);
    const fs::path path = Temp("cancel.xml");
    {
        // The inner block ends this scope before the second one opens. The host numbers windows in
        // order, so this is window 0 and the later one window 1.
        CProgressScope progress(TRUE, "Uploading");
        ASSERT_EQ(0, m_k7.DoAPIDefinitionTableUpload(path.string().c_str(), &progress));
        const auto& texts = host.Window(0).texts;
        for (const char* step : {"Reading API definition 1 of 5...", "Reading API definition 4 of 5..."})
            EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), step)) << step;
        const auto& positions = host.Window(0).positions;
        // Definition i of 5 stands at i * 100 / 5 percent, and index 0 is not read, so the steps
        // are 20 to 80.
        for (int percent : {20, 40, 60, 80})
            EXPECT_NE(positions.end(), std::find(positions.begin(), positions.end(), percent)) << percent;
    }
    // The first upload has saved its file here. It has to go, or its presence at the end would say
    // nothing about the cancelled run.
    fs::remove(path);
    CProgressScope progress(TRUE, "Uploading");
    // Asked once before the click and answered with false, which means carry on, so the cancelled
    // upload below results from the click alone.
    EXPECT_FALSE(progress.Update(0));
    host.ClickCancel(1);
    EXPECT_EQ(host::kErrCancelledByUser, m_k7.DoAPIDefinitionTableUpload(path.string().c_str(), &progress));
    EXPECT_FALSE(fs::exists(path));
}

// A definition file with non-volatile values of each kind and a volatile one.
fs::path WriteValueTable(const fs::path& path, DATE date) {
    CAPIDefinitionTable table;
    // Splits the keyword the way drive addresses are formed: 103 becomes family 1001 with number
    // 3.
    const auto add = [&](uint16_t keyword, uint16_t storage, APIDataType type, const com::Variant& value) {
        auto d = std::make_unique<CAPIDefinition>(keyword, "P" + std::to_string(keyword), "", 0, storage, 0,
                                                  static_cast<uint16_t>(keyword / 100 + 1000),
                                                  static_cast<uint16_t>(keyword % 100), "", type, 0, 0, 0, 3);
        d->SetInstanceValue({}, value);
        table.SetDefinition(keyword, std::move(d));
    };
    add(100, kAPIStorageNonVolatile, 2, com::Variant(2.5f));
    add(101, kAPIStorageNonVolatile, 1, com::Variant(int32_t{-7}));
    // Storage 0 makes this value volatile. It is in the file so that a download that fails to
    // filter would send parameter 102 too.
    add(102, 0, 1, com::Variant(int32_t{5}));
    add(103, kAPIStorageNonVolatile, 22, com::Variant::Date(date));
    // A function that returns a value cannot use the ASSERT macros, so a failed save is recorded
    // and the test goes on.
    EXPECT_TRUE(table.SaveToXML(path.string(), true, FamilyIndexSet(), FamilyIndexSet()));
    return path;
}

TEST_F(K7SequencerParametersTest, AValueTableDownloadsItsNonVolatileValuesIntoTheActiveTableOrTheOneNamed) {
    DATE date = 0;
    ASSERT_TRUE(host::PackedDateToDate({2009, 7, 15, 13, 45, 30}, &date));
    const fs::path file = WriteValueTable(Temp("values.xml"), date);
    // Parameter 52 holds the active table counted from zero, so 2 sends the values to table 3 when
    // the caller names table 0.
    Drive().SetParameter(52, 2);
    ASSERT_EQ(0, m_k7.DoAPIValueTableDownload(0, file.string().c_str(), nullptr));
    // A real goes as its bits, -7 as 0xFFFFFFF9 and the date packed as 0x25DEDB5E. Parameter 102
    // is absent.
    EXPECT_EQ((std::vector<std::pair<uint16_t, uint32_t>>{{100, FloatBits(2.5f)}, {101, 0xFFFFFFF9}, {103, 0x25DEDB5E}}),
              Drive().tables[3].entries);
    ASSERT_EQ(0, m_k7.DoAPIValueTableDownload(1, file.string().c_str(), nullptr));
    EXPECT_EQ(3u, Drive().tables[1].entries.size());

    // A file without definitions, and a failed read of the active table.
    const fs::path empty = Temp("empty.xml");
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the download opens it.
    std::ofstream(empty) << "<APIDefinitionTable/>";
    EXPECT_EQ(host::kErrIncorrectFileType, m_k7.DoAPIValueTableDownload(0, empty.string().c_str(), nullptr));
    EXPECT_EQ(host::kErrIncorrectFileType, m_k7.DoAPIValueTableDownload(0, Temp("missing.xml").string().c_str(), nullptr));
    // Function 3 is the Modbus register read, through which the active table number is fetched.
    // Without that number there is no destination, so the drive's code is returned.
    Drive().FailNext(3, -1, Fault::Exception, 4);
    EXPECT_EQ(1183, m_k7.DoAPIValueTableDownload(0, file.string().c_str(), nullptr));
}

TEST_F(K7SequencerParametersTest, AValueTableWithADateThatPacksBadlySendsNothing) {
    DATE date = 0;
    ASSERT_TRUE(com::DateFromParts({1999, 12, 31, 23, 0, 0}, &date));
    const fs::path file = WriteValueTable(Temp("baddate.xml"), date);
    // The year field holds six bits counted from 2000, so 1999 gives -1, which is stored as 63.
    // The value is still accepted: with 12, 31, 23, 0 and 0 behind it, the word is 0xFF3F7000.
    ASSERT_EQ(0, m_k7.DoAPIValueTableDownload(2, file.string().c_str(), nullptr)) << "1999 packs as year 63";
    EXPECT_EQ(0xFF3F7000u, Drive().tables[2].entries.back().second);
    // A date before the year 100 packs as 0, which names no date.
    const fs::path bad = WriteValueTable(Temp("early.xml"), -700000.0);
    // The first download has left its writes in the record. They are cleared so that the check
    // below sees the second one alone.
    Drive().tableWrites.clear();
    // The file also holds two good values ahead of the date. None of them is sent, so all values
    // are converted before the table goes out.
    EXPECT_EQ(3, m_k7.DoAPIValueTableDownload(2, bad.string().c_str(), nullptr));
    EXPECT_TRUE(Drive().tableWrites.empty());
}

}  // namespace
}  // namespace vm::vorn::testing
