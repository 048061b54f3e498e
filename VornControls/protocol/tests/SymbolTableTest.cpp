// The controller's symbol table and API definition table brought to the PC: the lines written
// from symbol records, the legacy upload against the scripted controller's records, and the files
// of the controller's file system, packed or not.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ProgramFilesTestSupport.h"
#include "VornControls/protocol/IcmWords.h"
#include "VornControls/protocol/SymbolTableText.h"
#include "common/host/PackedBlock.h"
#include "platform/sys/Folders.h"
#include "platform/testing/GoldenCases.h"

namespace vm::vorn::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kSymbolGolden = fs::path(VORN_PROTOCOL_GOLDEN_DIR) / "symbols";

// A record as the controller sends it: the words, then the name with its NUL, padded to a word.
Bytes Record(const std::vector<int32_t>& words, const std::string& name) {
    Bytes bytes(4 * words.size());
    for (std::size_t i = 0; i < words.size(); ++i) PutWordLE(bytes.data() + 4 * i, static_cast<uint32_t>(words[i]));
    bytes.insert(bytes.end(), name.begin(), name.end());
    // Adds one to four zero bytes, so a NUL is there even when the name fills whole words: a
    // 3-letter name gets 1, a 4-letter name gets 4. The words in front take a multiple of four
    // bytes and don't affect the sum.
    bytes.resize(bytes.size() + 4 - name.size() % 4, 0);
    return bytes;
}

// Fills a name up to its 31-column field. Names passed here must be 31 characters or shorter,
// since the unsigned subtraction would wrap; the long keyword below is therefore written out in
// full.
std::string Pad(const std::string& name) { return name + std::string(31 - name.size(), ' '); }

TEST(SymbolTableTextTest, LinesOfKeywordsEventsAndConstants) {
    struct Case {
        SymbolClass cls;
        std::vector<int32_t> words;
        std::string name;
        int16_t code;
        std::string line;
    };
    // Keyword lines print the name in lower case, then a short form from its capitals and digits:
    // MoveA gives ma, Out2Port gives o2p, and jog has neither and gets a dash. The first record
    // word moves to third place, so -1, 0, 0, 0 prints as 0 0 -1 0. Constants keep their case
    // after an underscore. Type 2 prints its value, 0x12 is still an integer but gets a dash, and
    // 3 is unknown rather than a mix of 1 and 2.
    const Case cases[] = {
        {SymbolClass::kKeyword, {1, 1, 1, 3, 7, 0, 2, 1}, "ADC", 0, Pad("adc") + " vml 0 adc   1 1 1 3 7 0 2 1"},
        {SymbolClass::kKeyword, {0, 2, 2, 0, 412, 1, 5, -3}, "MoveA", 0, Pad("movea") + " vml 0 ma    2 2 0 0 412 1 5 -3"},
        {SymbolClass::kKeyword, {0, 0, 0, 0, 9, 0}, "jog", 0, Pad("jog") + " vml 0 -     0 0 0 0 9 0"},
        {SymbolClass::kKeyword, {-1, 0, 0, 0, 9, 0, 4}, "Out2Port", 0, Pad("out2port") + " vml 0 o2p   0 0 -1 0 9 0 4"},
        // A name longer than its column is kept whole.
        {SymbolClass::kKeyword, {0, 0, 0, 0, 1, 0}, "AVeryLongKeywordNameThatGoesOnAndOn", 0,
         "averylongkeywordnamethatgoesonandon vml 0 avlkntgoao 0 0 0 0 1 0"},
        {SymbolClass::kKeyword, {0, 0, 0, 0, 9, 0}, "2Fast", 1157, ""},
        // Lists that claim more words than the record holds.
        {SymbolClass::kKeyword, {40, 0, 0, 0, 9, 0}, "X", 1066, ""},
        {SymbolClass::kEvent, {3, -1}, "Stop", 0, Pad("#stop") + " event void -2 3 -1"},
        {SymbolClass::kConstant, {2, 0, 16777215}, "MAXINT", 0, Pad("_MAXINT") + " constant integer  0  16777215"},
        {SymbolClass::kConstant, {1, 0, 7}, "Pi", 0, Pad("_Pi") + " constant float    0  -"},
        {SymbolClass::kConstant, {0x12, 0, 7}, "Mixed", 0, Pad("_Mixed") + " constant integer  0  -"},
        {SymbolClass::kConstant, {8, 0, 1}, "Yes", 0, Pad("_Yes") + " constant boolean  0  -"},
        {SymbolClass::kConstant, {4, 0, 1}, "Mask", 0, Pad("_Mask") + " constant bitmap   0  -"},
        {SymbolClass::kConstant, {0, 0, 1}, "Nil", 0, Pad("_Nil") + " constant void     0  -"},
        {SymbolClass::kConstant, {3, 0, 1}, "Odd", 0, Pad("_Odd") + " constant unknown  0  -"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string line;
        EXPECT_EQ(c.code, FormatSymbolLine(c.cls, Record(c.words, c.name), line));
        if (c.code == 0) {
            EXPECT_EQ(c.line, line);
        }
    }
    // A record cut short before its fixed words.
    std::string line;
    // Eight bytes are two words, one short of the three that the constant records above start
    // with.
    EXPECT_EQ(1066, FormatSymbolLine(SymbolClass::kConstant, Bytes(8), line));
}

TEST(SymbolTableTextTest, DefinesAndTheirReplacements) {
    const std::pair<std::pair<int16_t, const char*>, std::string> cases[] = {
        {{3, "In"}, Pad("in3") + " define void 0 3 inx . 3"},
        {{3, "I"}, Pad("i3") + " define void 0 3 inx . 3"},
        {{2, "Out"}, Pad("out2") + " define void 0 3 outx . 2"},
        {{2, "O"}, Pad("o2") + " define void 0 3 outx . 2"},
        {{0, "Adc"}, Pad("adc0") + " define void 0 3 adc . 0"},
        {{-1, "tron"}, Pad("tron") + " define void 0 1 nop"},
        {{-1, "troff"}, Pad("troff") + " define void 0 1 nop"},
        {{-1, "wt"}, Pad("wt") + " define void 0 1 wait"},
        {{-1, "te"}, Pad("te") + " define void 0 1 time"},
        {{-1, "tm"}, Pad("tm") + " define void 0 1 terminal"},
        {{-1, "ik"}, Pad("ik") + " define void 0 1 inkey"},
        {{-1, "rk"}, Pad("rk") + " define void 0 1 readkey"},
    };
    for (const auto& [define, line] : cases) EXPECT_EQ(line, FormatDefineLine(define.first, define.second));
}

class SymbolTableUploadTest : public ProgramFilesTest {
protected:
    // Classes are 1 for keywords, 2 for events and 3 for constants; the position in a class's list
    // is the index the upload asks for.
    void AddSymbol(int16_t cls, std::vector<int32_t> words, std::string name) {
        Controller().symbols[cls].push_back({std::move(words), std::move(name), std::nullopt});
    }
    void SetIO(int16_t inputs, int16_t outputs, int16_t adcs) {
        Controller().numberOf[2] = inputs;
        Controller().numberOf[3] = outputs;
        Controller().numberOf[5] = adcs;
    }
    int16_t Upload(const char* file) { return Sequencer().DoSymbolTableUpload(Path(file).c_str(), Progress()); }
    // Temporary files the uploads leave behind.
    static std::size_t TempFiles() {
        // rfind with position 0 can match at the start alone, which makes it a prefix test. The
        // folder may hold other files, so the count is compared before and after instead of being
        // expected to be zero.
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(vm::sys::TempFolder()))
            n += e.path().filename().string().rfind("tmp", 0) == 0 ? 1 : 0;
        return n;
    }
};

TEST_F(SymbolTableUploadTest, AControllerWithoutAFileGetsTheTableWrittenFromItsRecords) {
    AddSymbol(1, {1, 1, 1, 3, 7, 0, 2, 1}, "ADC");
    AddSymbol(1, {0, 2, 2, 0, 412, 1, 5, -3}, "MoveA");
    AddSymbol(1, {0, 0, 0, 0, 9, 0}, "jog");
    AddSymbol(2, {5, 1}, "in");
    AddSymbol(2, {3, -1}, "Stop");
    AddSymbol(3, {2, 0, 16777215}, "MAXINT");
    AddSymbol(3, {1, 0, 0x40490FDB}, "PI");
    SetIO(2, 2, 1);
    ASSERT_EQ(0, Upload("legacy.stb"));
    vm::testing::ExpectGoldenFile(kSymbolGolden / "legacy.stb", vm::testing::ReadGoldenFile(Path("legacy.stb")));
    // Each record's length, then the record.
    const auto lengths = Controller().RequestsOf(456);
    // Three keywords, two events and two constants make seven. The request words are index and
    // class, so lengths[1] asks for the second keyword.
    ASSERT_EQ(7u, lengths.size());
    EXPECT_EQ((std::vector<uint32_t>{1, 1}), lengths[1].words);
    const auto records = Controller().RequestsOf(455);
    ASSERT_EQ(7u, records.size());
    // Index 0 of class 3 is MAXINT, with a length of 5 words: three of its own plus 8 bytes for
    // the six letters, the NUL and one of padding.
    EXPECT_EQ((std::vector<uint32_t>{0, 3, 5}), records[5].words);
}

TEST_F(SymbolTableUploadTest, TheDefineSectionHasALinePerInputOutputAndADCThenTheFixedOnes) {
    SetIO(8, 8, 4);
    ASSERT_EQ(0, Upload("defines.stb"));
    const std::string text = vm::testing::ReadGoldenFile(Path("defines.stb"));
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    // Eight inputs and eight outputs give two lines each, for in/i and out/o, four ADCs give one
    // each, and seven fixed words follow. Index 31 is thus the last output line.
    ASSERT_EQ(16u + 16u + 4u + 7u, lines.size());
    EXPECT_EQ(Pad("in0") + " define void 0 3 inx . 0", lines.front());
    EXPECT_EQ(Pad("o7") + " define void 0 3 outx . 7", lines[31]);
    EXPECT_EQ(Pad("rk") + " define void 0 1 readkey", lines.back());
    // Nothing to count: the progress does not divide by the empty total.
    EXPECT_TRUE(Positions().empty());
}

TEST_F(SymbolTableUploadTest, FailuresLeaveNoFile) {
    // Ten records let the failures strike at index 4 or 6, after earlier records have gone
    // through, so the checks cover an upload that stops halfway.
    for (int i = 0; i < 10; ++i) AddSymbol(1, {0, 0, 0, 0, i, 0}, "Kw" + std::to_string(i));
    struct Case {
        const char* what;
        std::function<void(ScriptedController&)> arrange;
        int16_t code;
    };
    const Case cases[] = {
        {"a keyword name beginning with a digit", [](ScriptedController& c) { c.symbols[1][4].name = "9Lives"; }, 1157},
        {"a record longer than the record buffer", [](ScriptedController& c) { c.symbols[1][4].length = 241; }, 1066},
        {"a failed record read", [](ScriptedController& c) { c.intercept = [](const auto& r) { return static_cast<int16_t>(r.keyword == 455 && r.words[0] == 6 ? 1032 : 0); }; }, 1032},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, because arrange edits the controller in place; restoring it and the intercept
        // below keeps one case from affecting the next.
        const auto symbols = Controller().symbols;
        c.arrange(Controller());
        EXPECT_EQ(c.code, Upload("failed.stb"));
        EXPECT_FALSE(fs::exists(Path("failed.stb")));
        Controller().symbols = symbols;
        Controller().intercept = nullptr;
    }
    // A count that cannot be read is returned before any file is made; a folder that does not
    // exist cannot take the file.
    FailAt(357, 2, 1010);
    EXPECT_EQ(1010, Upload("counts.stb"));
    EXPECT_FALSE(fs::exists(Path("counts.stb")));
    // Otherwise the next upload would stop at the count again and never reach the missing folder.
    Controller().intercept = nullptr;
    EXPECT_EQ(1063, Upload("missing/table.stb"));

    // Cancel during the keywords (the dialog shows with the second record).
    CancelAt(455, 3);
    EXPECT_EQ(1053, Upload("cancelled.stb"));
    EXPECT_FALSE(fs::exists(Path("cancelled.stb")));
}

TEST_F(SymbolTableUploadTest, AFileOfTheControllerArrivesUnpackedWithoutReadingRecords) {
    const std::string table = "adc                             vml 0 adc   1 1 1 3 7 0 2 1\r\n";
    Bytes packed;
    ASSERT_EQ(0, host::PackedBlockCompress(reinterpret_cast<const uint8_t*>(table.data()),
                                           static_cast<uint32_t>(table.size()), &packed));
    // The neighbouring entries check that the right file is picked: the symbol upload takes the
    // packed second one, the definition upload the unpacked third.
    Controller().files = {{"prog.mex", 1, Pattern(10)}, {"symbols.stb", 8, packed}, {"api.ptxml", 9, Pattern(3000)}};
    // A decoy: it would show up in the output if the table were built from records.
    AddSymbol(1, {0, 0, 0, 0, 1, 0}, "Ignored");
    const std::size_t temps = TempFiles();

    ASSERT_EQ(0, Upload("from-file.stb"));
    EXPECT_EQ(table, vm::testing::ReadGoldenFile(Path("from-file.stb")));
    EXPECT_TRUE(Controller().RequestsOf(455).empty());
    EXPECT_TRUE(Controller().RequestsOf(456).empty());

    // The definition table comes as it is; a packed block that is corrupt is not passed on.
    ASSERT_EQ(0, Sequencer().DoAPIDefinitionTableUpload(Path("table.ptxml").c_str(), Progress()));
    EXPECT_EQ(Pattern(3000), ReadHostFile(Path("table.ptxml")));
    Controller().files[2].data = packed;
    // Damages the block at its end and at byte 20, so that unpacking it fails with 1138 below.
    Controller().files[2].data.back() ^= 0xFF;
    Controller().files[2].data[20] = 0xFF;
    // An older file at the destination must be gone after the failed upload, not left there
    // looking like a fresh result.
    WriteHostFile(Path("table.ptxml"), Pattern(5));
    EXPECT_EQ(1138, Sequencer().DoAPIDefinitionTableUpload(Path("table.ptxml").c_str(), Progress()));
    EXPECT_FALSE(fs::exists(Path("table.ptxml")));
    // Measured against the count taken before the first upload, so it covers the successful
    // transfers as well as the corrupt one.
    EXPECT_EQ(temps, TempFiles());

    // Without a definition table in the file system there is no other way to it.
    Controller().files.pop_back();
    EXPECT_EQ(180, Sequencer().DoAPIDefinitionTableUpload(Path("none.ptxml").c_str(), Progress()));
    EXPECT_FALSE(fs::exists(Path("none.ptxml")));
}

}  // namespace
}  // namespace vm::vorn::testing
