// The compiled program file, read back section by section: the header words and both CRCs, the
// startup word, the line map under each tracking mode, the run-time flags, the event table and the
// default priority order, the task table, module data against the data tables and the pool, the
// watch symbols, another platform's transformation, and writes that fail.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "SemanticFixture.h"
#include "VornCompiler/CompileEx.h"
#include "common/host/PackedBlock.h"
#include "common/vm/Crc32.h"
#include "platform/testing/FileSizeLimit.h"

namespace vm::compiler::testing {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<uint32_t>;

Words WordsOf(const std::string& bytes) {
  Words words(bytes.size() / 4);
  for (size_t i = 0; i < words.size(); ++i) {
    for (size_t b = 0; b < 4; ++b) words[i] |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[4 * i + b])) << (8 * b);
  }
  return words;
}

uint32_t CrcOf(std::string_view bytes) {
  return vm::vvm::Crc32Of({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

// The file cut into its sections (each without its count word).
struct Sections {
  Words header;  // words 0 to 7 (7 is the startup word)
  Words code, lineMap, events, priorities, tasks, modules, tables, pool, watch;
  size_t end = 0;  // words read
};

Sections Parse(const Words& w) {
  Sections p;
  p.header.assign(w.begin(), w.begin() + 8);
  size_t at = 8;
  for (Words* section : {&p.code, &p.lineMap, &p.events, &p.priorities, &p.tasks, &p.modules, &p.tables, &p.pool,
                         &p.watch}) {
    if (at >= w.size()) {
      ADD_FAILURE() << "the file ends before its sections";
      return p;
    }
    size_t count = w[at] * (section == &p.lineMap ? 2 : 1);
    if (section == &p.modules) {
      // Records of a header and its pairs.
      size_t words = 0;
      for (uint32_t r = 0; r < w[at] && at + 1 + words < w.size(); ++r) words += 1 + 2 * (w[at + 1 + words] & 0xFFFFFF);
      count = words;
    }
    const size_t first = at + 1;
    if (first + count > w.size()) {
      ADD_FAILURE() << "a count runs past the file";
      return p;
    }
    section->assign(w.begin() + static_cast<std::ptrdiff_t>(first), w.begin() + static_cast<std::ptrdiff_t>(first + count));
    at = first + count;
  }
  p.end = at;
  return p;
}

class ProgramWriterTest : public SemanticTest {
 protected:
  // A full compilation into memory; the bytes written (nothing after an error).
  std::string Written(const std::string& source) {
    source_ = source;
    CCharStream input(source_);
    std::ostringstream output(std::ios::binary);
    C().SetStreams(&input, &output);
    C().Compile(true);
    C().SetStreams(nullptr, nullptr);
    for (int32_t i = 0; i < C().Diagnostics().Count(); ++i) {
      EXPECT_FALSE(C().Diagnostics().At(i).IsError()) << C().Diagnostics().At(i).Text();
    }
    return output.str();
  }
  Sections Compiled(const std::string& source) {
    const std::string bytes = Written(source);
    const Words words = WordsOf(bytes);
    EXPECT_GE(words.size(), 8u);
    if (words.size() < 8) return {};
    Sections p = Parse(words);
    EXPECT_EQ(p.end, words.size()) << "the last section ends the program";
    return p;
  }
  // The code address of a module's entry label.
  uint32_t EntryOf(int32_t moduleKind, size_t nth = 0) {
    for (const CModule* module : C().CodeGenerator().Modules()) {
      if (module->Kind() != moduleKind || nth-- > 0) continue;
      const int32_t label = Program().LabelInstruction(C().CodeGenerator().LabelNumber(module));
      return label != kNoInstruction ? static_cast<uint32_t>(Program().Instructions().Address(label)) : 0xDEADu;
    }
    return 0xDEADu;
  }
  std::string source_;
};

constexpr uint32_t kLineOpcode = 445 - 257;

TEST_F(ProgramWriterTest, HeaderLengthAndBothCrcs) {
  const std::string source = "Dim x As Integer\nDim y As Float\nx = 2\n";
  const std::string bytes = Written(source);
  const Words w = WordsOf(bytes);
  ASSERT_GT(w.size(), 9u);
  EXPECT_EQ(bytes.size() % 4, 0u);
  EXPECT_EQ(w[0], bytes.size());
  EXPECT_EQ(w[1], CrcOf(std::string_view(bytes).substr(8))) << "the standard CRC-32 of bytes 8 to the end";
  EXPECT_EQ(w[2], 0x000C000Du);
  EXPECT_EQ(w[3], CrcOf(source));
  EXPECT_EQ(w[4], source.size());
  EXPECT_EQ(w[6], 2u) << "global data words";
  EXPECT_EQ(w[7], 0u) << "no Startup";
  const Sections p = Parse(w);
  EXPECT_EQ(p.code.size(), w[8]);
  EXPECT_EQ(p.tasks, (Words{0}));
}

TEST_F(ProgramWriterTest, StartupWordAndTaskTableHoldEntryAddresses) {
  const Sections p = Compiled(
      "Dim x As Integer\nRun A\nTask A\n  x = 1\nEnd Task\nTask B\n  x = 2\nEnd Task\nStartup\n  Run A\nEnd Startup\n");
  EXPECT_EQ(p.header[7], 0x80000000u | EntryOf(kind::Startup));
  EXPECT_EQ(p.tasks, (Words{0, EntryOf(kind::Task, 1), EntryOf(kind::Task, 2)})) << "the main program is task 0";
  EXPECT_NE(EntryOf(kind::Task, 1), EntryOf(kind::Task, 2));
}

// 0: line words in the code and no map; 1: a map and no line words; 2: neither.
TEST_F(ProgramWriterTest, LineTrackingModes) {
  const std::string source = "Dim x As Integer\nx = 1\n\nx = 2\nx = 3\n";
  const auto lineWords = [](const Words& code) {
    return std::count_if(code.begin(), code.end(), [](uint32_t word) { return word >> 24 == kLineOpcode; });
  };
  // Lines 2, 4 and 5, and line 6 where the program ends (its exittask).
  SetOption(opt::LineTracking, 0);
  Sections p = Compiled(source);
  EXPECT_EQ(lineWords(p.code), 4);
  EXPECT_TRUE(p.lineMap.empty());

  SetOption(opt::LineTracking, 1);
  p = Compiled(source);
  EXPECT_EQ(lineWords(p.code), 0);
  EXPECT_EQ(p.lineMap, (Words{2, 0, 4, 2, 5, 4, 6, 6})) << "{line, code address} pairs";

  SetOption(opt::LineTracking, 2);
  p = Compiled(source);
  EXPECT_EQ(lineWords(p.code), 0);
  EXPECT_TRUE(p.lineMap.empty());
}

// A writer that gives the instructions back while it emits writes the same bytes: a program of
// more instructions than a chunk of the list holds, whose task, event and loop labels and first
// lines lie in the part given back before the jumps, tables and line map that need them are made.
TEST_F(ProgramWriterTest, ReleasingTheInstructionsWhileWritingChangesNoByte) {
  LoadSymbols("#TIMER Event Void 0 772 0\n");
  std::string source = "Dim x As Integer, y As Integer\nRun A\nWhile x < 3\n";
  for (int32_t i = 0; i < 20'000; ++i) {
    source += "  x = ((x + y) * " + std::to_string(i % 9 + 2) + " - y) * (x - " + std::to_string(i % 7 + 2) + ") + y\n";
  }
  source += "Wend\nTask A\n  x = 1\nEnd Task\nEvent TIMER\n  x = 2\nEnd Event\n";
  const std::string kept = Written(source);
  ASSERT_GT(Program().Instructions().Count(), 300'000) << "the list spans two chunks of 262,144";
  C().ObjectWriter().ReleaseInstructionsOnceAssembled(true);
  const std::string released = Written(source);
  C().ObjectWriter().ReleaseInstructionsOnceAssembled(false);
  EXPECT_TRUE(Program().Instructions().Empty());
  ASSERT_EQ(released.size(), kept.size());
  EXPECT_TRUE(released == kept);
  const Sections p = Parse(WordsOf(released));
  EXPECT_GT(p.lineMap.size(), 2u * 20'000);
  EXPECT_EQ(p.tasks.size(), 2u);
  EXPECT_EQ(p.events.size(), 1u);
}

TEST_F(ProgramWriterTest, RuntimeFlags) {
  struct Case {
    int32_t option;
    int32_t value;
    uint32_t flags;
  };
  const Case cases[] = {
      {opt::CharacterCase, 2, 0x02}, {opt::ZeroPad, 1, 0x04},        {opt::InKeyMode, 1, 0x08},
      {opt::ErrorFatal, 1, 0x20},    {opt::ErrorRegisters, 1, 0x40}, {opt::ErrorRegisters, 2, 0x80},
  };
  const std::vector<int32_t> all{opt::CharacterCase, opt::ZeroPad, opt::InKeyMode, opt::ErrorFatal, opt::ErrorRegisters};
  for (const Case& c : cases) {
    for (const int32_t id : all) SetOption(id, 0);
    SetOption(c.option, c.value);
    EXPECT_EQ(Compiled("Print 1\n").header[5], c.flags) << c.option << " = " << c.value;
  }
  for (const int32_t id : all) SetOption(id, 0);
  EXPECT_EQ(Compiled("Auto\n").header[5], 0x10u);
}

// Entries in the order of the controller's events; without EventPriority, a lower priority number
// first.
TEST_F(ProgramWriterTest, EventTableAndTheDefaultPriorityOrder) {
  LoadSymbols("#ALPHA Event Void 0 521 0\n#TIMER Event Void 0 772 0\n#SPARE Event Void 0 1281 0\n");
  const Sections p = Compiled("Dim x As Integer\nEvent TIMER\n  x = 1\nEnd Event\nEvent ALPHA\n  x = 2\nEnd Event\n");
  EXPECT_EQ(p.events, (Words{(2u << 24) | EntryOf(kind::Event, 1), (3u << 24) | EntryOf(kind::Event, 0)}));
  EXPECT_EQ(p.priorities, (Words{1u << 3, 1u << 2})) << "TIMER (4) before ALPHA (9)";
}

// A labelled event: its label survives the code that ends before it, and the table names it.
TEST_F(ProgramWriterTest, ALabelledEventHandlerIsKeptAndListed) {
  LoadSymbols("#TIMER Event Void 0 772 0\n");
  const Sections p = Compiled("Dim x As Integer\nx = 1\nEnd\n#TIMER\n  x = 2\n  Return\n");
  ASSERT_EQ(C().Semantic().Handlers().Count(), 1);
  const int32_t label =
      Program().LabelInstruction(C().CodeGenerator().LabelNumber(C().Semantic().Handlers()[0].label));
  ASSERT_NE(label, kNoInstruction) << "the handler's label is still in the code";
  const int32_t address = Program().Instructions().Address(label);
  EXPECT_GT(address, 0);
  EXPECT_EQ(p.events, (Words{(3u << 24) | static_cast<uint32_t>(address)}));
  EXPECT_EQ(p.priorities, (Words{1u << 3}));
}

// init.l names the module's record; each pair points at a data table whose value is in the pool.
TEST_F(ProgramWriterTest, ModuleDataTablesAndPoolAgree) {
  SetOption(opt::OptimisationLevel, 0);
  const Sections p = Compiled("Task T\n  Dim a As Integer = 5\n  Dim b As Float = 2.5\n  a = a + 1\nEnd Task\n");
  ASSERT_FALSE(p.modules.empty());
  const Words& code = p.code;
  const auto init = std::find_if(code.begin(), code.end(), [](uint32_t w) { return w >> 24 == 280 - 257; });
  ASSERT_NE(init, code.end());
  const uint32_t record = (*init & 0xFFFFFF) - 1;  // offsets count the section's count word
  ASSERT_LT(record, p.modules.size());
  EXPECT_EQ(p.modules[record], 2u | (1u << 24)) << "two pairs of a task";
  const uint32_t table = p.modules[record + 2] & 0xFFFFFF;
  EXPECT_EQ(p.modules[record + 2] >> 24, 1u) << "initialised from its table";
  ASSERT_LT(table, p.tables.size());
  EXPECT_EQ(p.tables[table] >> 24, 1u) << "an integer value";
  EXPECT_EQ(p.pool.at(p.tables[table] & 0xFFFFFF), 5u);
  const uint32_t floatTable = p.modules[record + 4] & 0xFFFFFF;
  EXPECT_EQ(p.tables.at(floatTable) >> 24, 2u);
  EXPECT_EQ(p.pool.at(p.tables.at(floatTable) & 0xFFFFFF), std::bit_cast<uint32_t>(2.5f));
}

TEST_F(ProgramWriterTest, WatchSymbolsNameEveryVariable) {
  const std::string source =
      "Dim a As Integer\nIf a = 0 Then\n  Dim b As Float\nEnd If\nTask T\n  Dim c As Integer\nEnd Task\n";
  SetOption(opt::WatchWindow, 0);
  EXPECT_TRUE(Compiled(source).watch.empty()) << "only with the watch window option";
  SetOption(opt::WatchWindow, 1);
  const Sections p = Compiled(source);
  EXPECT_EQ(p.watch, (Words{0x65726150, 0x6154746E, 0x00006B73,  // "ParentTask"
                            2, 0, 0x00000061, 1, 0x00000062,       // a at 0, b at 1
                            0x00000054,                            // "T"
                            1, 2, 0x00000063}));                   // c at 2
}

// Float code 4 changes the float words; the length and CRC stay plain integers.
TEST_F(ProgramWriterTest, AnotherPlatformsTransformation) {
  C().SetPlatform(2);
  const std::string bytes = Written("Dim f As Float\nf = 2.5\n");
  const Words w = WordsOf(bytes);
  ASSERT_GT(w.size(), 9u);
  EXPECT_EQ(w[0], bytes.size());
  EXPECT_EQ(w[1], CrcOf(std::string_view(bytes).substr(8)));
  EXPECT_EQ(w[2], 0x0002000Du);
  const Sections p = Parse(w);
  const uint32_t dsp = C().DataTransform().FloatOut(std::bit_cast<uint32_t>(2.5f));
  EXPECT_NE(dsp, std::bit_cast<uint32_t>(2.5f));
  EXPECT_NE(std::find(p.pool.begin(), p.pool.end(), dsp), p.pool.end());
}

TEST_F(ProgramWriterTest, AWriteThatFailsIsAnError) {
  CCharStream input("Print 1\n");
  std::ostringstream output;
  output.setstate(std::ios::badbit);
  C().SetStreams(&input, &output);
  C().Compile(true);
  C().SetStreams(nullptr, nullptr);
  ASSERT_TRUE(C().Diagnostics().HasError());
  EXPECT_EQ(C().Diagnostics().At(0).Text(), "The compiled program could not be written");

  // A file that cannot be written: an error, and nothing at the name.
  const fs::path folder = vm::testing::MakeTempFolder("unwritable");
  const fs::path out = folder / "missing" / "program.bin";
  EXPECT_FALSE(CompileEx(C(), true, "Print 1\n", out.string(), kAppendSource));
  ASSERT_TRUE(C().Diagnostics().HasError());
  EXPECT_EQ(C().Diagnostics().At(0).Text(), "The compiled program '" + out.string() + "' could not be written");
  EXPECT_FALSE(fs::exists(out));
}

// The appendix after word 0's end: plain, or a packed block that unpacks to the source, for
// sources that do not pack and sources that pack well, across the compressor's group sizes.
// A program of several hundred kilobytes reaches the file in the stretches it was written in, in
// order and whole, with the source after it plain or packed.
TEST_F(ProgramWriterTest, ALargeProgramAndItsAppendixReachTheFileWhole) {
  const fs::path folder = vm::testing::MakeTempFolder("large program");
  const fs::path out = folder / "program.bin";
  std::string source = "Dim x As Integer, y As Integer\n";
  for (int32_t i = 0; i < 6'000; ++i) source += "x = ((x + y) * " + std::to_string(i % 9 + 2) + " - y) * (x - 2) + y\n";
  const std::string program = Written(source);
  ASSERT_GT(program.size(), 300'000u) << "more than the first stretches of 64, 64 and 128 KiB";
  ASSERT_TRUE(CompileEx(C(), true, source, out.string(), kAppendSource));
  EXPECT_TRUE(vm::sys::ReadFileContent(out).value_or("") == program + '\0' + source);
  ASSERT_TRUE(CompileEx(C(), true, source, out.string(), 0));
  EXPECT_TRUE(vm::sys::ReadFileContent(out).value_or("") == program);
  ASSERT_TRUE(CompileEx(C(), true, source, out.string(), kAppendSource | kAppendPacked));
  const std::string bytes = vm::sys::ReadFileContent(out).value_or("");
  ASSERT_GT(bytes.size(), program.size());
  EXPECT_TRUE(bytes.compare(0, program.size(), program) == 0);
  EXPECT_EQ(bytes[program.size()], '\x01');
}

// The program goes to a new file beside the one it replaces, which takes its place whole with the
// old one's mode: a compilation with an error, or a disk that fills up part-way through the
// program, leaves nothing at the name and nothing beside it.
TEST_F(ProgramWriterTest, TheProgramTakesItsFilesPlaceWholeOrLeavesNothing) {
  const fs::path folder = vm::testing::MakeTempFolder("replaced");
  const fs::path out = folder / "program.bin";
  const auto entries = [&folder] {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
  };
  std::string source = "Dim x As Integer\n";
  for (int32_t i = 0; i < 3'000; ++i) source += "x = (x + " + std::to_string(i) + ") * 3 - x Mod 2\n";
  const std::string program = Written(source);
  ASSERT_GT(program.size(), 100'000u);

  ASSERT_TRUE(vm::sys::ReplaceFileContent(out, "old", 0640));
  ASSERT_TRUE(CompileEx(C(), true, source, out.string(), 0));
  EXPECT_TRUE(vm::sys::ReadFileContent(out).value_or("") == program);
  EXPECT_EQ(fs::status(out).permissions(), fs::perms(0640));
  EXPECT_EQ(entries(), std::vector<std::string>{"program.bin"});

  ASSERT_TRUE(CompileEx(C(), true, source + "x = undeclared\n", out.string(), 0));
  EXPECT_TRUE(C().Diagnostics().HasError());
  EXPECT_TRUE(entries().empty());

  {
    vm::testing::FileSizeLimit full(50'000);
    ASSERT_TRUE(full.Held());
    EXPECT_FALSE(CompileEx(C(), true, source, out.string(), kAppendSource));
  }
  ASSERT_TRUE(C().Diagnostics().HasError());
  EXPECT_EQ(C().Diagnostics().At(0).Text(), "The compiled program '" + out.string() + "' could not be written");
  EXPECT_TRUE(entries().empty());
}

TEST_F(ProgramWriterTest, SourceAppendixOfEverySize) {
  const fs::path folder = vm::testing::MakeTempFolder("appendix");
  const fs::path out = folder / "program.bin";
  uint32_t seed = 12345;
  // Letters and digits in random order: a remark that does not pack.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const auto letter = [&] {
    seed = seed * 1103515245u + 12345u;
    return alphabet[(seed >> 16) % alphabet.size()];
  };
  std::vector<size_t> sizes;
  for (size_t n = 0; n <= 300; ++n) sizes.push_back(n);
  for (size_t n = 301; n <= 4200; n += 37) sizes.push_back(n);
  for (const size_t n : sizes) {
    for (const bool repetitive : {false, true}) {
      std::string source = "'";
      while (source.size() < n) source.push_back(repetitive ? 'a' : letter());
      if (n == 0) source.clear();
      ASSERT_TRUE(CompileEx(C(), true, source, out.string(), kAppendSource | kAppendPacked)) << n;
      ASSERT_FALSE(C().Diagnostics().HasError()) << n << ": " << C().Diagnostics().At(0).Text();
      const std::string bytes = vm::sys::ReadFileContent(out).value_or("");
      ASSERT_GE(bytes.size(), 8u) << n << (repetitive ? " repetitive" : "");
      const size_t end = WordsOf(bytes.substr(0, 4))[0];
      ASSERT_LT(end, bytes.size()) << n;
      ASSERT_EQ(bytes[end], '\x01');
      const auto* block = reinterpret_cast<const uint8_t*>(bytes.data()) + end + 1;
      const std::span<const uint8_t> packed(block, bytes.size() - end - 1);
      uint32_t length = 0;
      ASSERT_EQ(vm::host::PackedBlockCheckHeader(packed, length), 0) << n;
      ASSERT_EQ(length, source.size());
      std::vector<uint8_t> unpacked(length);
      ASSERT_EQ(vm::host::PackedBlockDecompress(packed, unpacked), 0) << n;
      ASSERT_EQ(std::string(unpacked.begin(), unpacked.end()), source) << n << (repetitive ? " repetitive" : "");
    }
  }
}

// Warnings do not cost the program or its appendix.
TEST_F(ProgramWriterTest, WarningsKeepTheFileAndItsAppendix) {
  const fs::path out = vm::testing::MakeTempFolder("warnings") / "program.bin";
  const std::string source = "Dim unused As Integer\n";
  ASSERT_TRUE(CompileEx(C(), true, source, out.string(), kAppendSource));
  ASSERT_EQ(C().Diagnostics().Count(), 1);
  EXPECT_FALSE(C().Diagnostics().At(0).IsError());
  const std::string bytes = vm::sys::ReadFileContent(out).value_or("");
  ASSERT_GE(bytes.size(), 8u);
  const size_t end = WordsOf(bytes.substr(0, 4))[0];
  EXPECT_EQ(bytes.substr(end), std::string(1, '\0') + source);
}

}  // namespace
}  // namespace vm::compiler::testing
