/*
 * Small code-translation texts are built with CodText, parsed into a table, and questioned one
 * letter and number at a time. The fixture owns the table for a test and swaps it on every Load,
 * while Find gathers all the answers of one lookup in a struct. The later tests work without the
 * fixture: they feed broken texts to the parser, and load files by bare name, by full path and as
 * a custom table beside a main one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "NcTestSupport.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/interpreter/NcCodeTable.h"
#include "platform/testing/HermeticFolders.h"

namespace veld {
namespace {

using testing_nc::CodText;

struct Lookup {
  int kind;
  int code;
  uint32_t flags;
  const char* macro;
};

Lookup Find(const NcCodeTable* table, char letter, int code) {
  Lookup r{};
  r.code = code;
  r.kind = nc_codes_lookup(table, letter, &r.code, &r.flags, &r.macro);
  return r;
}

class CodeTableTest : public ::testing::Test {
 protected:
  // Frees the table of an earlier Load first and clears the pointer, so the destructor never frees
  // it a second time. A failed ASSERT here leaves only Load; the test body itself goes on.
  void Load(const std::string& text) {
    nc_codes_free(table_);
    table_ = nullptr;
    ASSERT_EQ(nc_codes_parse(text.c_str(), &table_), 0);
  }
  ~CodeTableTest() override { nc_codes_free(table_); }
  NcCodeTable* table_ = nullptr;
};

// Whole numbers stay as they are and numbers with a fraction are multiplied by 100: 54.1 gives
// 5410 and -2.1 gives -210. So 0.5 and 50 share the code 50, and a table cannot tell them apart.
TEST(NcCodeEncodeTest, OneEncodingForTablesAndWords) {
  struct Case {
    double number;
    int code;
  } cases[] = {{1, 1}, {54, 54}, {54.1, 5410}, {0.5, 50}, {50, 50}, {131.2, 13120}, {2.3, 230},
               {0, 0}, {-2, -2}, {-2.1, -210}, {801.4, 80140}, {59.3, 5930}};
  for (const Case& c : cases) EXPECT_EQ(nc_code_encode(c.number), c.code) << c.number;
}

TEST_F(CodeTableTest, FindsEntriesByEncodedCode) {
  Load(CodText("(;", {"'G'\n(0) '\\129' 0\n(1) '\\129' 1\n(54.1) '\\142' 7\n"}));
  EXPECT_EQ(Find(table_, 'G', 5410).kind, 142);
  EXPECT_EQ(Find(table_, 'G', 5410).code, 7);
  EXPECT_EQ(Find(table_, 'G', 1).code, 1);
  // A known letter with an unknown number and a letter without a block give different answers,
  // kNcCodeUndefined and kNcLetterUndefined.
  EXPECT_EQ(Find(table_, 'G', 2).kind, kNcCodeUndefined);
  EXPECT_EQ(Find(table_, 'G', -1).kind, kNcCodeUndefined);
  EXPECT_EQ(Find(table_, 'g', 0).kind, 129);
  EXPECT_EQ(Find(table_, 'M', 0).kind, kNcLetterUndefined);
  // Where char is signed this letter is negative, so it must be turned down before it can serve as
  // an index.
  EXPECT_EQ(Find(table_, static_cast<char>(200), 0).kind, kNcLetterUndefined);
  EXPECT_STREQ(nc_codes_comments(table_), "(;");
}

TEST_F(CodeTableTest, TargetForms) {
  Load(CodText("(", {"'M'\n(3) 'M' 30\n(5) '' 66\n(7) '\\1' 160\n(8) '\\161' 0x10 (2)\n"
                     "(9) '' 205 \"M7 M8\"\n(10) 'X' 010 (4) \"\"\n"}));
  Lookup r = Find(table_, 'M', 3);
  EXPECT_EQ(r.kind, 'M');
  EXPECT_EQ(r.code, 30);
  // Entry 5 takes its kind, 66, from the number, and the code stays the 5 that was looked up.
  r = Find(table_, 'M', 5);
  EXPECT_EQ(r.kind, 66);
  EXPECT_EQ(r.code, 5);
  // A small quoted number changes places with the plain one: '\1' 160 gives kind 160 and code 1,
  // whereas '\161' 0x10 gives kind 161 and code 16.
  r = Find(table_, 'M', 7);
  EXPECT_EQ(r.kind, 160);
  EXPECT_EQ(r.code, 1);
  r = Find(table_, 'M', 8);
  EXPECT_EQ(r.kind, 161);
  EXPECT_EQ(r.code, 16);
  EXPECT_EQ(r.flags, 2u);
  r = Find(table_, 'M', 9);
  EXPECT_EQ(r.kind, 205);
  EXPECT_EQ(r.flags, kNcFlagMacro);
  ASSERT_NE(r.macro, nullptr);
  EXPECT_STREQ(r.macro, "M7 M8");
  r = Find(table_, 'M', 10);  // octal value, argument, empty macro text
  EXPECT_EQ(r.code, 8);
  EXPECT_EQ(r.flags, 4u);
  EXPECT_EQ(r.macro, nullptr);
}

TEST_F(CodeTableTest, WildcardAndLetterLevelDefinitions) {
  Load(CodText("(", {"'X'\n(*) '\\192' 0\n", "'G'\n(*) '\\205' 0\n(1) '\\129' 1\n(2) '\\129' 2\n",
                     "'F'\n() (0)\n", "'P'\n(x) (2) \"G1 X1\"\n", "'H'\n()\n(3) '\\161' 1\n"}));
  // The wildcard's own target replaces the number, so 17 and 5410 both come back as code 0.
  for (int code : {0, 1, 17, 5410}) {
    Lookup r = Find(table_, 'X', code);
    EXPECT_EQ(r.kind, 192);
    EXPECT_EQ(r.code, 0);
  }
  EXPECT_EQ(Find(table_, 'G', 2).kind, 129);
  EXPECT_EQ(Find(table_, 'G', 77).kind, 205);  // not found: the wildcard
  // A definition for the letter itself keeps both letter and number, F12 staying 'F' and 12. Flag
  // 1 is added to the flags written in the text, so (0) reads as 1 and the (2) of P as 1 | 2, plus
  // the macro flag.
  Lookup f = Find(table_, 'F', 12);
  EXPECT_EQ(f.kind, 'F');
  EXPECT_EQ(f.code, 12);
  EXPECT_EQ(f.flags, 1u);
  Lookup p = Find(table_, 'P', 0);
  EXPECT_EQ(p.kind, 'P');
  EXPECT_EQ(p.flags, 1u | 2u | kNcFlagMacro);
  EXPECT_STREQ(p.macro, "G1 X1");
  // A letter with its own definition and codes: unknown codes give the letter itself.
  EXPECT_EQ(Find(table_, 'H', 3).kind, 161);
  EXPECT_EQ(Find(table_, 'H', 4).kind, 'H');
}

TEST_F(CodeTableTest, LaterEntryWinsAndSecondBlockReplacesLetter) {
  Load(CodText("(", {"'G'\n(1) '\\129' 1\n(1) '\\129' 3\n", "'M'\n(1) '\\160' 1\n",
                     "'M'\n(2) '\\160' 0\n"}));
  // Within one block the later duplicate wins, so G1 gives 3. A second block for a letter drops
  // the first one whole, which is why M1 is gone below.
  EXPECT_EQ(Find(table_, 'G', 1).code, 3);
  EXPECT_EQ(Find(table_, 'M', 1).kind, kNcCodeUndefined);
  EXPECT_EQ(Find(table_, 'M', 2).kind, 160);
}

TEST_F(CodeTableTest, CollidingCodesAreAllReachable) {
  std::string block = "'G'\n";
  // The codes run from 0 to 882 in steps of 7, and 127 entries are accepted where the 128 of
  // RefusesMalformedFiles are not. Each entry has its own target i, so one entry answering for
  // another shows as a wrong number.
  for (int i = 0; i < 127; ++i) block += "(" + std::to_string(i * 7) + ") '\\129' " + std::to_string(i) + "\n";
  Load(CodText("(", {block.c_str()}));
  for (int i = 0; i < 127; ++i) {
    Lookup r = Find(table_, 'G', i * 7);
    ASSERT_EQ(r.kind, 129) << i;
    EXPECT_EQ(r.code, i);
  }
}

TEST(CodeTableLoadTest, RefusesMalformedFiles) {
  std::string tooMany = "'G'\n";
  for (int i = 0; i < 128; ++i) tooMany += "(" + std::to_string(i) + ") '\\129' 0\n";
  const std::string cases[] = {
      "no record here\n",
      "{\nComments: \"(\n{\n'G'\n(0) '\\129' 0\n}\n}\n",  // comment text not closed
      "{\nComments: \"(\"\n{\n'G'\n(0) '\\129' 0\n",       // ends inside a letter block
      "{\nComments: \"(\"\n{\nG\n(0) '\\129' 0\n}\n}\n",   // letter line without apostrophe
      "{\nComments: \"(\"\n{\n'G'\n(0) '\\129' 0\n}\n",    // no closing line
      "{\nComments: \"(\"\n{\n'G'\n(0) '\\x' 0\n}\n}\n",   // bad kind number
      CodText("(", {tooMany.c_str()}),
  };
  for (const std::string& text : cases) {
    // The pointer starts as a non-null dummy, so the null check below proves that a failed parse
    // writes the result. It is never followed or freed.
    NcCodeTable* table = reinterpret_cast<NcCodeTable*>(1);
    EXPECT_EQ(nc_codes_parse(text.c_str(), &table), kNcErrInvalidCodes) << text;
    EXPECT_EQ(table, nullptr);
  }
}

TEST(CodeTableLoadTest, FilesFromTheDataSearchAndCustomComments) {
  const std::filesystem::path folder = vm::testing::MakeTempFolder();
  // This setting outlives the test body, so the last line takes it back for the tests that follow.
  GetMachineSettings().SetMachineDir(folder.string().c_str());
  {
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the loads below.
    std::ofstream(folder / "Main.cod") << CodText("(", {"'G'\n(0) '\\129' 0\n"});
    std::ofstream(folder / "Custom.cod") << CodText(";", {"'G'\n(0) '\\129' 1\n"});
  }
  NcCodeTable* main = nullptr;
  NcCodeTable* custom = nullptr;
  EXPECT_EQ(nc_codes_load("NoSuch.cod", &main), kNcErrCantOpenCodes);
  EXPECT_EQ(nc_codes_load((folder / "NoSuch.cod").string().c_str(), &main), kNcErrCantOpenCodes);
  ASSERT_EQ(nc_codes_load("Main.cod", &main), 0);  // found in the machine folder
  nc_codes_free(main);
  ASSERT_EQ(nc_codes_load((folder / "MAIN.COD").string().c_str(), &main), 0);  // any case
  nc_codes_free(main);
  ASSERT_EQ(nc_codes_load((folder / "Main.cod").string().c_str(), &main), 0);
  EXPECT_EQ(nc_codes_load_custom(main, (folder / "Custom.cod").string().c_str(), &custom), 0);
  // Main.cod itself names only "(". Loading the custom table added its ";" to the main table's
  // comment characters, while the custom table keeps just its own.
  EXPECT_STREQ(nc_codes_comments(main), "(;");
  EXPECT_STREQ(nc_codes_comments(custom), ";");
  nc_codes_free(custom);
  nc_codes_free(main);
  GetMachineSettings().SetMachineDir(nullptr);
}

}  // namespace
}  // namespace veld
