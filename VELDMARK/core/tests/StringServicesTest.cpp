/*
 * Unit tests for the small text, argument, bit-set and clock helpers of the core, each test
 * calling the functions directly and comparing results. The tests fix exact edge behaviour:
 * capacities that count the terminator, indexes out of range, and what an unknown id or missing
 * key answers. Some helpers keep process-wide state, namely the registered strings, the stored
 * program arguments and the ring of loaded texts. Tests that touch it set up what they need first
 * and use ids of their own.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "VELDMARK/core/Bits512.h"
#include "VELDMARK/core/CStringTable.h"
#include "VELDMARK/core/GrowBuffer.h"
#include "VELDMARK/core/ProfileHelpers.h"
#include "VELDMARK/core/ProgramArgs.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/StringServices.h"

namespace {

TEST(CStringTable, CountsDelimitersAndDropsTextAfterTheLast) {
  CStringTable table;
  // The count equals the number of delimiters, so "a|b|c|" gives 3 entries. Each SetString
  // replaces the earlier content, which is why the same table can be reused below.
  table.SetString("a|b|c|", '|');
  ASSERT_EQ(table.GetCount(), 3);
  EXPECT_STREQ(table.GetAt(0), "a");
  EXPECT_STREQ(table.GetAt(2), "c");
  EXPECT_EQ(table.GetAt(3), nullptr);
  EXPECT_EQ(table.GetAt(-1), nullptr);

  table.SetString("a|b", '|');
  ASSERT_EQ(table.GetCount(), 1);
  EXPECT_STREQ(table.GetAt(0), "a");

  // Two delimiters with nothing between them still make two entries, both empty, rather than being
  // merged.
  table.SetString("||", '|');
  ASSERT_EQ(table.GetCount(), 2);
  EXPECT_STREQ(table.GetAt(1), "");
}

TEST(CStringTable, LoadsFromTheStringTable) {
  static const ResString texts[] = {{64001, "Off\nOn\n"}};
  RegisterResStrings(texts);
  CStringTable table;
  ASSERT_TRUE(table.LoadString(64001, '\n'));
  ASSERT_EQ(table.GetCount(), 2);
  EXPECT_STREQ(table.GetAt(1), "On");
  EXPECT_FALSE(table.LoadString(64002, '\n'));
}

TEST(ProgramArgs, FindSwitchForms) {
  char a0[] = "veldmark", a1[] = "/offline", a2[] = "-DS=2", a3[] = "prog.nc", a4[] = "/OfflineX";
  char* args[] = {a0, a1, a2, a3, a4};
  char value[32];
  // Without a value buffer the whole name must match, ignoring case. With a buffer the name only
  // has to be a prefix, and the buffer receives what follows it, so "DS" against "-DS=2" yields
  // "=2".
  EXPECT_TRUE(FindSwitch(5, args, "OFFLINE", nullptr, 0));
  EXPECT_FALSE(FindSwitch(5, args, "OFF", nullptr, 0));  // must equal the whole name
  ASSERT_TRUE(FindSwitch(5, args, "DS", value, sizeof value));
  EXPECT_STREQ(value, "=2");
  // An empty name asks for the first argument that has no switch character. That is the program
  // name here, and "prog.nc" once the list starts one argument later.
  ASSERT_TRUE(FindSwitch(5, args, "", value, sizeof value));
  EXPECT_STREQ(value, "veldmark");
  ASSERT_TRUE(FindSwitch(4, args + 1, "", value, sizeof value));
  EXPECT_STREQ(value, "prog.nc");
  char small[3];
  ASSERT_TRUE(FindSwitch(5, args, "offline", small, sizeof small));  // prefix form, cut to fit
  // "/offline" comes before "/OfflineX" and nothing follows the name in it, so the remainder is
  // empty.
  EXPECT_STREQ(small, "");
  EXPECT_TRUE(FindSwitch(1, args, "", nullptr, 0));
  char* none[] = {a3};
  EXPECT_FALSE(FindSwitch(1, none, "OFFLINE", nullptr, 0));  // no switch character
}

TEST(ProgramArgs, SplitArgsSplitsAtBlankRunsAndStopsAtCapacity) {
  char a0[] = "veldmark";
  char* existing[] = {a0};
  char text[] = "  one   two three ";
  char* out[8];
  // The existing arguments are placed first and counted in the result: 1 existing plus 3 words
  // gives 4. Leading and trailing blanks make no empty arguments.
  const int n = SplitArgs(1, existing, text, out, 8);
  ASSERT_EQ(n, 4);
  EXPECT_STREQ(out[0], "veldmark");
  EXPECT_STREQ(out[1], "one");
  EXPECT_STREQ(out[2], "two");
  EXPECT_STREQ(out[3], "three");

  char text2[] = "a b c d";
  char* limited[3];
  // The capacity of 3 includes the existing argument, leaving room for "a" and "b" only.
  EXPECT_EQ(SplitArgs(1, existing, text2, limited, 3), 3);
  EXPECT_STREQ(limited[2], "b");
}

TEST(ProgramArgs, StoredArgumentsAreCopied) {
  char a0[] = "x", a1[] = "-DS";
  char* args[] = {a0, a1};
  SetProgramArgs(2, args);
  // Changing the caller's pointer array after the call shows that the stored list is a separate
  // array. It also ends with a null pointer after the last argument, like argv.
  args[1] = nullptr;
  int count = 0;
  char* const* stored = GetProgramArgs(&count);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(stored[1], "-DS");
  EXPECT_EQ(stored[2], nullptr);
}

TEST(StringServices, TrimZeros) {
  struct Case {
    const char* in;
    // Zeros are dropped only after a decimal point, and the point goes too when nothing is left
    // behind it. "100" has no point and keeps its zeros.
    const char* out;
  } cases[] = {{"10.000000", "10"}, {"0.250000", "0.25"}, {"1.500000", "1.5"},
               {"-2.000000", "-2"}, {"100", "100"},      {"0.000000", "0"}};
  for (const auto& c : cases) {
    char buffer[32];
    // The text is edited in place, so each literal is first copied to a writable buffer.
    std::strcpy(buffer, c.in);
    EXPECT_STREQ(TrimZeros(buffer), c.out) << c.in;
  }
}

TEST(StringServices, InterpreterErrorTexts) {
  EXPECT_STREQ(nc_error_text(1045), "Endpoints of ARC must be different");
  EXPECT_STREQ(nc_error_text(24), "ERROR! Motion will cause overcutting.");
  // Code 1 lies inside the first table and has the text "Unknown Error!", which differs from the
  // "Unknown" given for codes outside 1 to 26 and 1024 to 1063.
  EXPECT_STREQ(nc_error_text(1), "Unknown Error!");
  EXPECT_STREQ(nc_error_text(15), "No Intersection found where one was required");
  EXPECT_STREQ(nc_error_text(1024), "Out of Memory Error");
  EXPECT_STREQ(nc_error_text(1030), "Missing Numbers");
  EXPECT_STREQ(nc_error_text(1038), "M22 Command Format Error");
  EXPECT_STREQ(nc_error_text(1061), "Invalid Syntax");
  EXPECT_STREQ(nc_error_text(26), "Motion Exceeds Encoder Limits!\nRe-Home axes and try again.");
  // Codes outside both tables are refused with a text, not read out of bounds.
  EXPECT_STREQ(nc_error_text(27), "Unknown");
  EXPECT_STREQ(nc_error_text(1063), "Position, Offset or Feed out of Range");
  EXPECT_STREQ(nc_error_text(1064), "Unknown");
  EXPECT_STREQ(nc_error_text(-5), "Unknown");
  char dst[12];
  // Twelve bytes hold 11 characters and the terminator, which cuts the text after "Endpoints o".
  EXPECT_STREQ(nc_error_text(1045, dst, sizeof dst), "Endpoints o");
  // Every code of both tables has a text.
  for (int code = 1; code <= 26; ++code) {
    EXPECT_STRNE(nc_error_text(code), "") << code;
  }
  for (int code = 1024; code <= 1063; ++code) {
    EXPECT_STRNE(nc_error_text(code), "") << code;
    EXPECT_STRNE(nc_error_text(code), "Unknown") << code;
  }
}

TEST(StringServices, LoadResStringRingKeepsTextsForThirtyOneCalls) {
  // The returned pointer refers to a slot in a ring of 32. This call and the 31 in the loop fill
  // it once, so the text is still intact; one more call overwrites it. A caller that needs the
  // text longer must copy it.
  const char* first = LoadResString(8336);
  for (int i = 0; i < 31; ++i) {
    LoadResString(8337);
  }
  EXPECT_STREQ(first, "in");
  LoadResString(8337);
  EXPECT_STREQ(first, "mm");  // the 33rd call reuses its slot
  EXPECT_STREQ(LoadResString(999999), "");
}

TEST(StringServices, CopyStringLimitedKeepsUtf8SequencesWhole) {
  char dst[4];
  EXPECT_STREQ(CopyStringLimited(dst, "abcdef", sizeof dst), "abc");
  // The two-byte character ends exactly at the third byte and fits. In the next case only its
  // first byte would fit, so the whole character is left out.
  EXPECT_STREQ(CopyStringLimited(dst, "a\xC3\xA9z", sizeof dst), "a\xC3\xA9");
  EXPECT_STREQ(CopyStringLimited(dst, "ab\xC3\xA9", sizeof dst), "ab");
  EXPECT_STREQ(CopyStringLimited(dst, nullptr, sizeof dst), "");
}

TEST(StringServices, UnquoteAlwaysAnswersAHeapText) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"say \"hi there\" now", "hi there"}, {"no quotes", "no quotes"},
               {"\"\"", ""}, {"one \" only", "one \" only"}};
  for (const auto& c : cases) {
    // The text between the first pair of quotes is returned, or a copy of the whole input when
    // there is no pair. The caller owns the result in each case.
    char* result = StrUnquote(c.in);
    EXPECT_STREQ(result, c.out) << c.in;
    std::free(result);  // every form is freed the same way
  }
}

TEST(StringServices, FindWordAndNoCase) {
  const char* text = "MIN=1 max=5 MAXIMUM";
  EXPECT_EQ(StrFindNoCase(text, "MAX="), text + 6);
  EXPECT_EQ(StrFindNoCase(text, "zzz"), nullptr);
  EXPECT_EQ(StrFindWord(text, "MAX", nullptr, false), nullptr);  // MAXIMUM is not the word
  // The search is case-sensitive here, and the "=" after "max" counts as a word end when no
  // delimiters are given.
  EXPECT_EQ(StrFindWord(text, "max", nullptr, false), text + 6);
  EXPECT_EQ(StrFindWordNoCase(text, "maximum"), text + 12);
  const char* line = "AB ABX";
  EXPECT_EQ(StrFindWord(line, "AB", " ", false), line);
  // The end pointer is exclusive: X sits at offset 5, so a range ending at offset 6 is the
  // shortest that finds it.
  EXPECT_EQ(MemFindChar(line, line + 2, 'X'), nullptr);
  EXPECT_EQ(MemFindChar(line, line + 6, 'X'), line + 5);
}

TEST(StringServices, ParseKeyValue) {
  std::string value;
  const char* text = "File='a b.nc' Port=2&x mode=\"open";
  // Keys match without regard to case. Quotes let a value contain blanks, while an unquoted value
  // stops at a blank or "&", so Port gives "2".
  EXPECT_TRUE(ParseKeyValue(text, nullptr, "file", value));
  EXPECT_EQ(value, "a b.nc");
  EXPECT_TRUE(ParseKeyValue(text, nullptr, "PORT", value));
  EXPECT_EQ(value, "2");
  EXPECT_FALSE(ParseKeyValue(text, nullptr, "mode", value));  // unmatched quote
  // The range ends inside the file name, before Port begins at offset 14, so the key is not found.
  EXPECT_FALSE(ParseKeyValue(text, text + 8, "Port", value));
}

TEST(StringServices, SmallConversions) {
  char buffer[32];
  // The returned pointer stands on the terminator, ready for the next append.
  char* end = AppendLong(buffer, -1234);
  EXPECT_STREQ(buffer, "-1234");
  EXPECT_EQ(end, buffer + 5);
  EXPECT_STREQ(FileNamePart("C:\\a\\b.nc", buffer, sizeof buffer), "b.nc");
  EXPECT_STREQ(FileNamePart("/x/y/z.txt", buffer, sizeof buffer), "z.txt");
  EXPECT_EQ(TildeToLineBreaks("a~b~"), "a\nb\n");
  std::string path;
  // The separator added is "/", even to an empty path, and a path that already ends in one is left
  // unchanged.
  AppendBackslash(path);
  EXPECT_EQ(path, "/");
  path = "/data";
  AppendBackslash(path);
  AppendBackslash(path);
  EXPECT_EQ(path, "/data/");
  // Only the length is checked, because the local time zone decides whether time 0 falls in 1969
  // or 1970.
  EXPECT_EQ(TimeFormat(0, "%Y").size(), 4u);
}

TEST(StringServices, TimeFormatHashFlagDropsLeadingZeros) {
  std::tm morning{};
  morning.tm_year = 2026 - 1900;
  morning.tm_mon = 2;
  morning.tm_mday = 7;
  morning.tm_hour = 9;
  morning.tm_min = 5;
  // A negative value lets mktime work out daylight saving itself, so the local hour stays 9 in any
  // time zone.
  morning.tm_isdst = -1;
  const std::time_t time = std::mktime(&morning);
  struct Case {
    const char* format;
    const char* text;
  };
  const Case cases[] = {
      {"%#I:%M %p", "9:05 AM"},
      {"%I:%M %p", "09:05 AM"},
      {"%#m/%#d/%Y", "3/7/2026"},
      {"100%% at %#H", "100% at 9"},
      {"%%#I", "%#I"},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeFormat(time, c.format), c.text) << c.format;
}

TEST(StringServices, ReadLabelledValues) {
  std::FILE* file = std::tmpfile();
  std::fputs("Width: 2.5\nCount: 0x10\nno label\n", file);
  std::rewind(file);
  char buf[127];
  EXPECT_DOUBLE_EQ(ReadLabelledNumber(file, buf), 2.5);
  // Each call consumes one line, and the 0x prefix is read as hexadecimal. A line without a label
  // and the end of the file both give 0, so a caller cannot tell them from a real zero.
  EXPECT_EQ(ReadLabelledInt(file, buf), 16);
  EXPECT_EQ(ReadLabelledInt(file, buf), 0);
  EXPECT_EQ(ReadLabelledInt(file, buf), 0);  // end of file
  std::fclose(file);
}

TEST(GrowBuffer, ListModePositionsAndSingleStringConcatenation) {
  GrowBuffer list(4, false);
  EXPECT_EQ(list.At(1), nullptr);
  // List positions start at 1 and count terminators: "ab" takes 3 bytes, so "c" lands at 4 and the
  // next text at 6. Position 0 is never an entry.
  EXPECT_EQ(list.Append("ab"), 1u);
  EXPECT_EQ(list.Append("c"), 4u);
  EXPECT_STREQ(list.At(4), "c");
  EXPECT_STREQ(list.At(1), "ab");
  EXPECT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.At(0), nullptr);
  std::string big(100, 'x');
  EXPECT_EQ(list.Append(big.c_str()), 6u);  // grows by several steps at once
  EXPECT_STREQ(list.At(6), big.c_str());

  GrowBuffer single(16, true);
  EXPECT_STREQ(single.Data(), "");
  EXPECT_EQ(single.Append("ab"), 2u);
  single.Append("cd");
  EXPECT_STREQ(single.Data(), "abcd");
  // The length includes the terminator: 4 characters plus 1.
  EXPECT_EQ(single.Length(), 5u);
  single.Free();
  EXPECT_EQ(single.Data(), nullptr);
}

TEST(Bits512, SetCombineAndTest) {
  Bits512 a{}, b{}, out{};
  Bits512_Clear(&a);
  EXPECT_TRUE(Bits512_IsEmpty(&a));
  Bits512_Set(&a, 511, true);
  Bits512_Set(&a, 0, true);
  Bits512_Set(&a, 512, true);  // ignored
  Bits512_Set(&a, -1, true);   // ignored
  // Bit 511 is word 15, bit 31, since 15 * 32 + 31 = 511. The exact word values also show that
  // indexes 512 and -1 changed nothing here.
  EXPECT_EQ(a.w[15], 0x80000000u);
  EXPECT_EQ(a.w[0], 1u);
  Bits512_Copy(&b, &a);
  Bits512_Set(&b, 0, false);
  Bits512_Xor(&out, &a, &b);
  EXPECT_EQ(out.w[0], 1u);
  EXPECT_EQ(out.w[15], 0u);
  Bits512_And(&out, &a, &b);
  EXPECT_EQ(out.w[0], 0u);
  EXPECT_EQ(out.w[15], 0x80000000u);
  EXPECT_FALSE(Bits512_IsEmpty(&out));
}

TEST(TickIsAfter, WrapsAroundTheClock) {
  // The order comes from the unsigned 32-bit difference, so a clock that has wrapped still
  // compares correctly: 5 - 0xFFFFFFF0 is 21. Equal ticks count as after, and a difference of
  // 0x7FFFFFFF is the first that does not.
  EXPECT_TRUE(TickIsAfter(5, 0xFFFFFFF0u));
  EXPECT_FALSE(TickIsAfter(0xFFFFFFF0u, 5));
  EXPECT_TRUE(TickIsAfter(7, 7));
  EXPECT_TRUE(TickIsAfter(0x7FFFFFFEu, 0));
  EXPECT_FALSE(TickIsAfter(0x7FFFFFFFu, 0));
}

}  // namespace
