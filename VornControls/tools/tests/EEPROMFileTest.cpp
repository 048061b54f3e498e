/*
 * Tests the text form of a memory image of 32-bit words, in both directions, and the resizing of
 * the image. In the text ":" sets the word address for the values that follow, "~" starts a fill
 * block of address, count and value lines, and ";" starts a comment; numbers are hexadecimal.
 * Reading changes an image that already has its size and contents, so the tests prefill it with a
 * known word to see which words were touched. Writing gives a dated header and one line per word,
 * which reading must accept again.
 */
#include "VornControls/tools/EEPROMFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <ctime>
#include <vector>
#include <string>

#include "common/host/HostErrors.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::vorn::testing {
namespace {

// Valid word addresses are 0 to 3F, so 40 in the cases below is the first one beyond the image.
constexpr uint16_t kWords = 64;
constexpr uint32_t kFill = 0xCCCCCCCC;  // what the image held before the read

// The folder is made on the first call and shared by later ones, so an equal name replaces the
// earlier file. Binary mode keeps CR LF as written, and the temporary stream has closed the file
// before the path is returned.
std::string WriteText(const std::string& name, const std::string& text) {
    static const std::filesystem::path folder = vm::testing::MakeTempFolder("eeprom");
    const std::filesystem::path path = folder / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

struct ReadCase {
    const char* name;
    std::string text;
    int16_t code;
    std::map<std::size_t, uint32_t> words;  // every other word keeps the fill
};

// Values are stored as they are read, so words before an error stay changed: ":3E" with three
// values fills 62 and 63 before the third is refused. A fill block is checked as a whole first:
// "~3E" with count 3 would reach word 64, so it stores nothing. With count 0 even an address
// beyond the image is accepted.
TEST(EEPROMFile, ReadsTheTextFormIntoTheImage) {
    // One digit and 253 blanks make the longest accepted line. The failing case adds one more
    // blank, so length is the only difference between the two.
    const std::string longValue = "1" + std::string(253, ' ');  // 254 characters: still a line
    const ReadCase cases[] = {
        {"block start then values", ":10\n1\n2\n", 0, {{16, 1}, {17, 2}}},
        {"fill block", "~20\n3\nFF\n", 0, {{32, 0xFF}, {33, 0xFF}, {34, 0xFF}}},
        {"fill block continued by values", "~0\n2\n7\n9\n", 0, {{0, 7}, {1, 7}, {2, 9}}},
        {"comments, empty lines, blanks before a value", "; header\n\n:0 ; start\n  A ; ten\nb\n", 0,
         {{0, 0xA}, {1, 0xB}}},
        {"a second block", ":0\n1\n:3F\n2\n", 0, {{0, 1}, {63, 2}}},
        {"CR LF line ends", ":10\r\n1\r\n", 0, {{16, 1}}},
        {"0x prefix and text after the number", ":0x10\n0x2 words\n12zz\n", 0, {{16, 2}, {17, 0x12}}},
        {"a line of 254 characters", ":0\n" + longValue + "\n", 0, {{0, 1}}},
        {"an empty file", "", 0, {}},
        {"a line of 255 characters", ":0\n" + longValue + " \n", host::kErrFileReadWrite, {}},
        {"a value before the first block", "5\n:0\n1\n", host::kErrFileReadWrite, {}},
        {"a line of blanks only", ":0\n   \n", host::kErrFileReadWrite, {}},
        {"letters that are not hexadecimal", ":0\nzz\n", host::kErrFileReadWrite, {}},
        {"a value over 32 bits", ":0\n123456789\n", host::kErrFileReadWrite, {}},
        {"a fill block without its value line", "~0\n3\n", host::kErrFileReadWrite, {}},
        {"a fill block whose count line is a comment", "~0\n; three\n3\n1\n", host::kErrFileReadWrite, {}},
        {"a fill block followed by a block line", "~0\n3\n:4\n", host::kErrFileReadWrite, {}},
        {"the blocks before a malformed line stay", ":0\n1\n:2\nzz\n", host::kErrFileReadWrite, {{0, 1}}},
        {"a value on the word after the last", ":3E\n1\n2\n3\n", host::kErrAddressTooLarge, {{62, 1}, {63, 2}}},
        {"a block starting beyond the image", ":40\n1\n", host::kErrAddressTooLarge, {}},
        {"a fill block that overruns stores nothing", ":0\n1\n~3E\n3\n7\n", host::kErrAddressTooLarge, {{0, 1}}},
        {"a huge fill count is refused before anything is made", "~0\nFFFFFFFF\n1\n", host::kErrAddressTooLarge, {}},
        {"an empty fill block beyond the image stores nothing", ":0\n1\n~50\n0\n7\n", 0, {{0, 1}}},
        {"a fill block that ends on the last word", "~3E\n2\n7\n", 0, {{62, 7}, {63, 7}}},
    };
    int index = 0;
    for (const ReadCase& c : cases) {
        CEEPROMFile image(kWords);
        // Done anew for each case, so words left by an earlier case cannot hide a missing write.
        image.Words().assign(kWords, kFill);
        EXPECT_EQ(c.code, image.Read(WriteText("case" + std::to_string(index++) + ".txt", c.text))) << c.name;
        // Checks every word and not just the listed ones, so a store at a wrong address is noticed
        // as well.
        for (std::size_t i = 0; i < kWords; ++i) {
            const auto expected = c.words.count(i) ? c.words.at(i) : kFill;
            EXPECT_EQ(expected, image.Words()[i]) << c.name << ", word " << i;
        }
    }
}

TEST(EEPROMFile, AFileThatCannotBeOpenedIsAReadError) {
    CEEPROMFile image(4);
    // The suffix makes a path that was not created. The next line gives a folder in place of a
    // file, which must end in the same error code.
    EXPECT_EQ(host::kErrFileReadWrite, image.Read(WriteText("x", "") + ".missing"));
    EXPECT_EQ(host::kErrFileReadWrite, image.Read(vm::testing::MakeTempFolder("eeprom-dir").string()));
}

TEST(EEPROMFile, WritesADatedHeaderAndOneLinePerWordThatReadsBack) {
    CEEPROMFile image(3);
    // Chosen for the width of the column: eight digits, two digits and a single zero, which are
    // padded with blanks to the same length.
    image.Words() = {0x1234ABCD, 0xFF, 0};
    // The file already has content, so the exact line count below also shows that writing replaces
    // it and does not append.
    const std::string path = WriteText("written.txt", "old content that is replaced");
    ASSERT_EQ(0, image.Write(path));

    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Four comment lines, the ":0000" line and three words. Asserted because the lines are indexed
    // below.
    ASSERT_EQ(8u, lines.size());
    EXPECT_EQ(";", lines[0]);
    // The second line is the local date and time in the form "%d %B %Y, %H:%M:%S".
    ASSERT_EQ(';', lines[1].front());
    std::tm when{};
    // Parsing starts after the ';' and must use up the whole line, so text after the time would be
    // noticed. The date itself is not compared, since it depends on the clock.
    const char* end = strptime(lines[1].c_str() + 1, "%d %B %Y, %H:%M:%S", &when);
    ASSERT_NE(nullptr, end) << lines[1];
    EXPECT_EQ('\0', *end) << lines[1];
    // strptime also accepts a one-digit day, so the width is checked apart: in ";05 March" the
    // first blank is at index 3, and less the ';' that leaves 2 digits.
    EXPECT_EQ(2, lines[1].find(' ') - 1) << "two-digit day: " << lines[1];
    // The byte address is four times the word index, so word 2 is at 0x0008. The comment after
    // each value does not disturb reading, as text after a number is ignored.
    EXPECT_EQ((std::vector<std::string>{";", ";", ":0000", "1234ABCD\t; Byte Address 0x0000 (DWORD 0x0000)",
                                        "FF      \t; Byte Address 0x0004 (DWORD 0x0001)",
                                        "0       \t; Byte Address 0x0008 (DWORD 0x0002)"}),
              std::vector<std::string>(lines.begin() + 2, lines.end()));

    CEEPROMFile again(3);
    // The fill differs from all three written words, so equality below means that each one came
    // from the file.
    again.Words().assign(3, kFill);
    ASSERT_EQ(0, again.Read(path));
    EXPECT_EQ(image.Words(), again.Words());
}

// Writing does not create the folders of the path; it fails with the same code as a read error.
TEST(EEPROMFile, WriteIntoAMissingFolderFails) {
    CEEPROMFile image(1);
    EXPECT_EQ(host::kErrFileReadWrite, image.Write(WriteText("y", "") + ".d/none/file.txt"));
}

// Growing from 2 to 4 appends zeros, and shrinking to 1 then cuts from the end, so the first word
// survives both steps.
TEST(EEPROMFile, ResizeKeepsTheWordsThatStayAndAddsZeros) {
    CEEPROMFile image(2);
    image.Words() = {5, 6};
    image.Resize(4);
    EXPECT_EQ((std::vector<uint32_t>{5, 6, 0, 0}), image.Words());
    image.Resize(1);
    EXPECT_EQ((std::vector<uint32_t>{5}), image.Words());
}

}  // namespace
}  // namespace vm::vorn::testing
