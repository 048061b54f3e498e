// The drive's macros: their byte code, the macro file written from and loaded into the scripted
// drive, the presence test and the source text (compared with reviewed golden files).
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <map>

#include "K7MacroSource.h"
#include "K7Macros.h"
#include "K7SequencerTestSupport.h"
#include "VornControls/protocol/RouterErrors.h"
#include "common/host/HostErrors.h"
#include "platform/testing/GoldenCases.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::vorn::testing {
namespace {

namespace fs = std::filesystem;
using Model = host::testing::K7DriveModel;
using Code = std::vector<uint8_t>;

// VORN_PROTOCOL_GOLDEN_DIR is a macro that the build must define; the listings and the binary
// macro file are compared with the files in this folder.
const fs::path kMacroGolden = fs::path(VORN_PROTOCOL_GOLDEN_DIR) / "macros";

// Instructions, numbers big-endian.
Code Integer(uint8_t table, uint16_t parameter, uint32_t value) {
    // Eight bytes: opcode 2, the table, two bytes of parameter and four of value, high byte first.
    // Integer(0, 2101, 1) gives 2, 0, 0x08, 0x35, 0, 0, 0, 1.
    return {2, table, static_cast<uint8_t>(parameter >> 8), static_cast<uint8_t>(parameter),
            static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value)};
}
Code Real(uint8_t table, uint16_t parameter, float value) {
    // A real has the layout of an integer, so its IEEE bits travel as the value and the opcode
    // alone changes to 3. bit_cast keeps the bits where a conversion would round: 1.5f becomes
    // 0x3FC00000, not 1.
    Code c = Integer(table, parameter, std::bit_cast<uint32_t>(value));
    c[0] = 3;
    return c;
}
Code Units(uint8_t units) { return {4, units}; }
// Joins the instructions and adds the end mark, byte 1. Cases that need code without an end mark
// must therefore pass the bytes directly.
Code Macro(std::initializer_list<Code> steps) {
    Code code;
    for (const Code& s : steps) code.insert(code.end(), s.begin(), s.end());
    code.push_back(1);
    return code;
}

std::string ReadBytes(const fs::path& path) { return vm::testing::ReadGoldenFile(path); }
// Binary mode keeps a byte 10 from being widened to a line end on Windows. The temporary stream
// closes at the end of the statement, so the file is complete on return, and opening it truncates
// what an earlier case left there.
void WriteBytes(const fs::path& path, const Code& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

TEST(K7MacroCode, InstructionsAreCheckedAsTheyAreDecoded) {
    struct Case {
        const char* name;
        Code code;
        int16_t result;
        std::size_t steps;
    };
    // The end mark counts as a step, so three instructions decode to 4. A refused code must leave
    // no steps at all, even where whole instructions came before the fault: Integer(0, 1, 1) is
    // complete, and its last byte happens to be 1, but that byte belongs to the value and is no
    // end mark.
    const Case cases[] = {
        {"the end mark alone", {1}, 0, 1},
        {"an assignment of each kind and the units", Macro({Integer(0, 2101, 1), Real(2, 1101, 1.5f), Units(1)}), 0, 4},
        {"an opcode-3 instruction cut short", {3, 0, 0, 5}, 1027, 0},
        {"an end mark before the last byte", {1, 1}, 1027, 0},
        {"units cut short", {4}, 1027, 0},
        {"an unknown opcode", {5, 1}, 1027, 0},
        {"opcode 0", {0, 1}, 1027, 0},
        {"code without its end mark", Integer(0, 1, 1), 1027, 0},
        {"no code at all", {}, 1027, 0},
    };
    for (const Case& c : cases) {
        std::vector<k7_macro::Step> steps;
        EXPECT_EQ(c.result, k7_macro::Decode(c.code, &steps)) << c.name;
        EXPECT_EQ(c.steps, steps.size()) << c.name;
    }
    std::vector<k7_macro::Step> steps;
    // Each byte of the parameter and the value differs from its neighbours, so a swapped byte
    // order would show; the value also has its top bit set, which must not disturb it.
    ASSERT_EQ(0, k7_macro::Decode(Macro({Integer(3, 0x1234, 0x89ABCDEF)}), &steps));
    EXPECT_EQ(3, steps[0].table);
    EXPECT_EQ(0x1234, steps[0].parameter);
    EXPECT_EQ(0x89ABCDEFu, steps[0].value);
}

class K7MacroTest : public K7SequencerDriveTest {
protected:
    // Gives the drive two macros that do something and three that hold just their end mark. The
    // second name is longer than the 16 characters a macro file has room for, which the round trip
    // below relies on.
    void SetUp() override {
        Drive().macros[1] = {"Warm up", Macro({Real(0, 2003, 1500.0f), Units(1)})};
        Drive().macros[2] = {"A name longer than sixteen", Macro({Integer(0, 1401, 16)})};
        for (int n = 3; n <= 5; ++n) Drive().macros[n] = {"", {1}};
    }
    fs::path File(const char* name) const { return m_folder / name; }

    // Google Test builds a new fixture object for each test, so files of one test cannot be found
    // by another.
    fs::path m_folder = vm::testing::MakeTempFolder();
};

TEST_F(K7MacroTest, TheMacroFileKeepsEveryMacroAndLoadsBack) {
    const fs::path file = File("drive.macros");
    ASSERT_EQ(0, K7().DoDriveMacroUpload(file.c_str()));
    const std::string bytes = ReadBytes(file);
    vm::testing::ExpectGoldenFile(kMacroGolden / "drive.macros", bytes);
    // The name starts at 12 because the file header takes 8 bytes and the record's leading word 4
    // more.
    EXPECT_EQ("Warm up         ", bytes.substr(12, 16));  // seven characters and nine blanks

    // A copy, since the drive's macros are cleared next so that what is found afterwards can only
    // have come from the file.
    const auto saved = Drive().macros;
    Drive().macros.clear();
    ASSERT_EQ(0, K7().DoDriveMacroDownload(file.c_str()));
    ASSERT_EQ(5u, Drive().macros.size());
    EXPECT_EQ("Warm up", Drive().macros[1].name);
    EXPECT_EQ(saved.at(1).bytes, Drive().macros[1].bytes);
    // The name comes back cut to its first 16 characters, while the blanks that padded "Warm up"
    // are gone again. Names are thus not kept exactly by a round trip, but the code bytes are.
    EXPECT_EQ("A name longer th", Drive().macros[2].name);
    EXPECT_EQ(saved.at(2).bytes, Drive().macros[2].bytes);
}

TEST_F(K7MacroTest, MalformedMacroFilesAreRefused) {
    const Code header = {0x05, 0xA5, 0, 0, 0, 0, 0, 0};
    // Builds a record of a 4-byte word, a 16-character name, a 4-byte length and the code. The
    // length is low byte first, unlike the numbers inside the code, and is given separately so
    // that a case can state a length that its code does not have.
    auto record = [](uint32_t length, const Code& code) {
        Code r = {1, 0, 0, 0};
        const std::string name = "Macro           ";
        r.insert(r.end(), name.begin(), name.end());
        r.insert(r.end(), {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                           static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)});
        r.insert(r.end(), code.begin(), code.end());
        return r;
    };
    auto join = [](std::initializer_list<Code> parts) {
        Code all;
        for (const Code& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    struct Case {
        const char* name;
        Code file;
        int16_t code;
        std::size_t downloaded;
    };
    // Faults in the 8-byte header answer 1029 and faults in a record 1064. The 1025-byte code is
    // wholly present and ends in 1, so just the limit of 1024 refuses it. The 1024 ones are
    // accepted although Decode would stop at the first of them: a download looks at the length and
    // the last byte, not at the instructions.
    const Case cases[] = {
        {"only the header", header, 0, 0},
        {"an empty file", {}, 1029, 0},
        {"a short header", {0x05, 0xA5, 0, 0}, 1029, 0},
        {"a wrong magic", {0x06, 0xA5, 0, 0, 0, 0, 0, 0}, 1029, 0},
        {"a nonzero second word", {0x05, 0xA5, 0, 0, 1, 0, 0, 0}, 1029, 0},
        {"a partial record header", join({header, {1, 0, 0, 0, 'M'}}), 1064, 0},
        {"a code length of 0", join({header, record(0, {})}), 1064, 0},
        {"a code length of 1025", join({header, record(1025, Code(1025, 1))}), 1064, 0},
        {"a length beyond the file", join({header, record(0xFFFFFFFF, {1})}), 1064, 0},
        {"a partial code", join({header, record(10, {1, 1, 1})}), 1064, 0},
        {"code ending in 2", join({header, record(2, {1, 2})}), 1064, 0},
        {"a good record, then a bad one", join({header, record(1, {1}), record(2, {1, 2})}), 1064, 1},
        {"the longest code", join({header, record(1024, Code(1024, 1))}), 0, 1},
    };
    for (const Case& c : cases) {
        Drive().macros.clear();
        // Frames and macros left by the case before would otherwise be counted for this one.
        m_server->frames.clear();
        const fs::path file = File("case.macros");
        WriteBytes(file, c.file);
        EXPECT_EQ(c.code, K7().DoDriveMacroDownload(file.c_str())) << c.name;
        EXPECT_EQ(c.downloaded, Drive().macros.size()) << c.name;
        // A file refused at its first record must not have caused any traffic with the drive.
        if (c.downloaded == 0) EXPECT_EQ(0u, FrameCount()) << c.name;
    }
    EXPECT_EQ(kErrBadFile, K7().DoDriveMacroDownload(File("missing.macros").c_str()));
}

TEST_F(K7MacroTest, AFailedUploadKeepsTheMacrosAlreadySaved) {
    // An absent macro makes the drive answer exception 2, illegal data address, which is reported
    // as the code for exception 1 plus 1.
    Drive().macros.erase(3);
    const fs::path file = File("partial.macros");
    EXPECT_EQ(host::kErrModbusIllegalFunction + 1, K7().DoDriveMacroUpload(file.c_str()));
    const std::string bytes = ReadBytes(file);
    // Header 8, record header 24 and code 11 make 43 bytes; the second record adds 24 + 9 = 33.
    // The file must therefore end after 76 bytes, with nothing of macro 3.
    const std::size_t first = 8 + 24 + Drive().macros[1].bytes.size();
    const std::size_t second = 24 + Drive().macros[2].bytes.size();
    EXPECT_EQ(first + second, bytes.size());
    // The folder "no" does not exist, and the upload does not create it.
    EXPECT_EQ(host::kErrFileReadWrite, K7().DoDriveMacroUpload((m_folder / "no" / "such.macros").c_str()));
}

TEST_F(K7MacroTest, AMacroCountsWhenItHoldsMoreThanItsEndMark) {
    // Starts at 7, neither TRUE nor FALSE, so an output left unwritten would fail the checks.
    uint8_t nonEmpty = 7;
    ASSERT_EQ(0, K7().GetDriveMacroNonEmpty(0, &nonEmpty));
    EXPECT_EQ(FALSE, nonEmpty);
    EXPECT_EQ(0u, FrameCount());

    // Bit n - 1 of the mask stands for macro n, so 0x1C is macros 3 to 5 and 0x1F adds 1 and 2.
    // One macro with real steps is enough for TRUE.
    ASSERT_EQ(0, K7().GetDriveMacroNonEmpty(0x1C, &nonEmpty));  // macros 3 to 5: end marks only
    EXPECT_EQ(FALSE, nonEmpty);
    ASSERT_EQ(0, K7().GetDriveMacroNonEmpty(0x1F, &nonEmpty));
    EXPECT_EQ(TRUE, nonEmpty);

    // A macro the drive does not have is an error, not an empty one; 0x18 asks for macros 4 and 5.
    Drive().macros.erase(4);
    EXPECT_EQ(host::kErrModbusIllegalFunction + 1, K7().GetDriveMacroNonEmpty(0x18, &nonEmpty));
}

// A dictionary of a few parameters, as a drive would describe them.
class FakeDictionary : public k7_macro::SourceDictionary {
public:
    struct Parameter {
        std::string name;
        uint8_t unitsText = 1;
        uint8_t type = 2;
        std::map<int32_t, std::string> values;
    };
    std::map<uint16_t, Parameter> parameters;
    std::vector<Definition> definitions;
    int reads = 0;

    int16_t ReadValueType(uint16_t p, uint8_t* unitsText, uint8_t* type) override {
        ++reads;
        const auto it = parameters.find(p);
        // 91 stands for an unknown record here and leaves the outputs as they were.
        if (it == parameters.end()) return 91;
        *unitsText = it->second.unitsText;
        *type = it->second.type;
        return 0;
    }
    int16_t ReadName(uint16_t p, std::string& name) override {
        ++reads;
        const auto it = parameters.find(p);
        if (it == parameters.end()) return 91;
        name = it->second.name;
        return 0;
    }
    int16_t ReadValueText(uint16_t p, int32_t value, std::string& text) override {
        ++reads;
        const auto it = parameters.find(p);
        // A known parameter can still lack a text for one value: 2102 has a text for 0 but none
        // for 3. The end check must come first, as the second test uses the iterator.
        if (it == parameters.end() || !it->second.values.count(value)) return 91;
        text = it->second.values.at(value);
        return 0;
    }
    int16_t ReadDefinitionCount(int16_t* count) override {
        *count = static_cast<int16_t>(definitions.size() + 1);
        return 0;
    }
    int16_t ReadDefinition(uint16_t index, Definition* d) override {
        // Indexes start at 1, so the count reported above is one past the last index: four
        // definitions give a count of 5 and the indexes 1 to 4.
        if (index < 1 || index > definitions.size()) return 91;
        *d = definitions[index - 1];
        return 0;
    }
};

FakeDictionary SampleDrive() {
    FakeDictionary d;
    d.parameters[1401] = {"Operating Mode", 0, 2, {{11, "Speed (keypad)"}, {16, "PLC control"}}};
    d.parameters[2003] = {"Max Speed", 4, 0, {}};
    d.parameters[2101] = {"Speed Units", 0, 2, {{0, "Hz"}, {1, "RPM"}}};
    d.parameters[2102] = {"Language", 0, 2, {{0, "English"}}};  // enumerated, but one of its texts is missing
    d.parameters[1705] = {"Drive Name", 1, 5, {}};
    d.parameters[46] = {"Clock", 1, 6, {}};
    d.parameters[1710] = {"IP Address", 1, 7, {}};
    d.parameters[1101] = {"Accel Time 1", 5, 0, {}};
    d.parameters[1102] = {"Accel-Time 1", 5, 0, {}};  // the same constant name once the dash goes
    d.parameters[3401] = {"Digital Preset", 0, 2, {{-1, "Off"}}};  // its prefix would be _dp
    d.parameters[2104] = {"Stop Unit", 0, 2, {{2, "Ramp to stop"}}};  // its prefix would be Speed Units' _su
    // The second field separates the cases: 0x0002 lacks the 0x4000 of the settable ones, and
    // 0x4012 adds 0x0010 to them.
    d.definitions = {
        {2101, 0x4002, 0, 1},   // settable and enumerated: a constant and both values
        {2003, 0x4002, 4, 0},   // settable
        {1404, 0x0002, 0, 0},   // not settable: left out
        {1401, 0x4012, 0, 16},  // hidden: left out
    };
    return d;
}

std::vector<Code> SampleMacros() {
    return {
        Macro({Units(1), Integer(0, 2101, 1), Real(0, 2003, 1500.25f), Integer(2, 1401, 16), Integer(0, 2102, 3)}),
        Macro({Integer(0, 1705, 0x41422043), Integer(1, 46, 0x25DEDB5E), Integer(0, 46, 0x03400000),
               Integer(0, 1710, 0xC0A80001), Real(0, 1101, 0.5f), Real(0, 1102, 12.5f), Integer(0, 3401, 0xFFFFFFFF),
               Integer(0, 2104, 2), Units(0)}),
    };
}

TEST(K7MacroSource, ListingsAsReviewed) {
    struct Case {
        const char* file;
        int32_t flags;
    };
    for (const Case c : {Case{"source-plain.txt", 0x03}, Case{"source-commented.txt", 0x43},
                         Case{"source-symbolic.txt", 0xE3}}) {
        FakeDictionary dictionary = SampleDrive();
        k7_macro::SourceText source(dictionary, c.flags);
        // The declarations are asked for before the first macro is added, and by the caller:
        // setting the flag does not by itself make this test's source declare them.
        if (c.flags & k7_macro::kDeclareAllParameters) ASSERT_EQ(0, source.DeclareAllParameters()) << c.file;
        const std::vector<Code> macros = SampleMacros();
        ASSERT_EQ(0, source.AddMacro(1, "Warm up", macros[0])) << c.file;
        ASSERT_EQ(0, source.AddMacro(4, "Settings", macros[1])) << c.file;
        vm::testing::ExpectGoldenFile(kMacroGolden / c.file, source.Text());
    }
}

TEST(K7MacroSource, UndecodableCodeAndDriveErrorsEndTheListing) {
    struct Case {
        const char* name;
        Code code;
        int16_t result;
    };
    const Case cases[] = {
        {"an opcode-3 instruction cut short", {3, 0, 0, 5}, 1027},
        {"an end mark before the last byte", {1, 1}, 1027},
        {"an unknown opcode", Macro({{9, 0}}), 1027},
        {"a parameter without a value record", Macro({Integer(0, 999, 1)}), 91},
    };
    for (const Case& c : cases) {
        FakeDictionary dictionary = SampleDrive();
        k7_macro::SourceText source(dictionary, 0x01);
        EXPECT_EQ(c.result, source.AddMacro(1, "Bad", c.code)) << c.name;
    }
}

TEST_F(K7MacroTest, AFailedSourceUploadWritesNoFile) {
    Drive().texts[{2, 2003}] = "Max Speed.~The highest speed the drive runs at";
    const fs::path file = File("warm-up.txt");
    // The low five bits choose the macros as in the presence test, so 0x41 lists macro 1 and adds
    // 0x40, which the commented listing above has too. Just "Max Speed" of the longer text reaches
    // the line, and 1500.0f is written without decimals.
    ASSERT_EQ(0, K7().DoDriveMacroSourceUpload(file.c_str(), 0x41));
    EXPECT_EQ(
        "\n"
        "'-------------------------------------------------------------------------\n"
        "' Warm up\n"
        "'-------------------------------------------------------------------------\n"
        "DriveMacro Warm up(1)\n"
        "  DriveParameterFloat  (0, 2003) = 1500 \t'Max Speed\n"
        "  MacroSpeedUnits=1\n"
        "End DriveMacro\n\n\n",
        ReadBytes(file));

    Drive().macros[3] = {"Broken", {3, 0, 0, 5}};
    const fs::path broken = File("broken.txt");
    // 0x05 takes macros 1 and 3. Macro 1 could be listed, yet no file may appear, whereas a failed
    // upload to a macro file keeps the records before the fault.
    EXPECT_EQ(1027, K7().DoDriveMacroSourceUpload(broken.c_str(), 0x05));
    EXPECT_FALSE(fs::exists(broken));
    Drive().macros.erase(5);
    EXPECT_EQ(host::kErrModbusIllegalFunction + 1, K7().DoDriveMacroSourceUpload(broken.c_str(), 0x10));
    EXPECT_FALSE(fs::exists(broken));
}

}  // namespace
}  // namespace vm::vorn::testing
