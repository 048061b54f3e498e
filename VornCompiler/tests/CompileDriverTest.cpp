#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "CompilerFixture.h"
#include "VornCompiler/CompileEx.h"
#include "common/host/PackedBlock.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Files.h"
#include "platform/sys/Folders.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::compiler::testing {
namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& file) { return vm::sys::ReadFileContent(file).value_or("<missing>"); }

// The appendix follows the compiled program: 0x00 and the text, or 0x01 and a packed block.
TEST_F(CompilerTest, CompileExAppendsTheSourcePlainOrPacked) {
  CCompiler c;
  const fs::path folder = vm::testing::MakeTempFolder("compileex");
  std::string source;
  for (int i = 0; i < 200; ++i) source += "Print \"line " + std::to_string(i % 7) + "\"\r\n";

  // The appendix starts where word 0 says the program ends.
  const auto appendix = [](const std::string& file) {
    if (file.size() < 4) return std::string("<short>");
    uint32_t end = 0;
    for (int b = 0; b < 4; ++b) end |= static_cast<uint32_t>(static_cast<uint8_t>(file[b])) << (8 * b);
    return end <= file.size() ? file.substr(end) : std::string("<past the end>");
  };
  ASSERT_TRUE(CompileEx(c, true, source, (folder / "plain.bin").string(), kAppendSource));
  EXPECT_EQ(appendix(ReadBytes(folder / "plain.bin")), std::string(1, '\0') + source);

  ASSERT_TRUE(CompileEx(c, true, source, (folder / "packed.bin").string(), kAppendSource | kAppendPacked));
  const std::string packed = appendix(ReadBytes(folder / "packed.bin"));
  ASSERT_GT(packed.size(), 13u);
  EXPECT_EQ(packed[0], '\x01');
  const auto* block = reinterpret_cast<const uint8_t*>(packed.data()) + 1;
  uint32_t length = 0;
  ASSERT_EQ(vm::host::PackedBlockCheckHeader(std::span(block, packed.size() - 1), length), 0);
  ASSERT_EQ(length, source.size());
  std::vector<uint8_t> unpacked(length);
  ASSERT_EQ(vm::host::PackedBlockDecompress(std::span(block, packed.size() - 1), unpacked), 0);
  EXPECT_EQ(std::string(unpacked.begin(), unpacked.end()), source);
  EXPECT_LT(packed.size(), source.size() / 2);

  // Bit 1 alone appends nothing; an empty name writes nothing.
  ASSERT_TRUE(CompileEx(c, true, source, (folder / "bare.bin").string(), kAppendPacked));
  EXPECT_EQ(appendix(ReadBytes(folder / "bare.bin")), "");
  ASSERT_TRUE(CompileEx(c, true, source, "", kAppendSource));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);
}

// A compilation with an error leaves no file at the output name, not even one written before.
TEST_F(CompilerTest, CompileExDeletesTheOutputOnErrors) {
  CCompiler c;
  const fs::path out = vm::testing::MakeTempFolder("errors") / "program.bin";
  ASSERT_TRUE(vm::sys::ReplaceFileContent(out, "an earlier program"));
  c.SetPlatform(16);
  EXPECT_TRUE(CompileEx(c, true, "Print 1\n", out.string(), kAppendSource));
  EXPECT_TRUE(c.Diagnostics().HasError());
  EXPECT_FALSE(fs::exists(out));

  c.SetPlatform(12);
  EXPECT_FALSE(CompileEx(c, true, "", (out.parent_path() / "missing" / "x.bin").string(), 0))
      << "a file that cannot be written is not a success";
  EXPECT_TRUE(fs::is_empty(out.parent_path())) << "nothing of the compilations stays beside the output";
}

// The file holds the bytes the compiler writes, in order, however many buffers they fill: the
// same as a stream in memory takes, the source after them. A program of a few words and one of
// hundreds of kilobytes, compiled over an earlier file of another length.
TEST_F(CompilerTest, CompileExWritesTheBytesTheCompilerMakes) {
  const fs::path folder = vm::testing::MakeTempFolder("streamed");
  const fs::path out = folder / "program.bin";
  std::string large;
  for (int i = 0; i < 6000; ++i) large += "Print \"line " + std::to_string(i) + "\"; " + std::to_string(i) + " * 2.5\n";
  for (const std::string& source : {std::string("Print 1\n"), large}) {
    std::string expected;
    {
      CCompiler c;
      CCharStream input(source);
      std::ostringstream output(std::ios::binary);
      c.SetStreams(&input, &output);
      c.Compile(true);
      c.SetStreams(nullptr, nullptr);
      ASSERT_FALSE(c.Diagnostics().HasError());
      expected = output.str() + '\0' + source;
    }
    ASSERT_TRUE(vm::sys::ReplaceFileContent(out, std::string(300'000, 'x')));
    CCompiler c;
    ASSERT_TRUE(CompileEx(c, true, source, out.string(), kAppendSource));
    ASSERT_FALSE(c.Diagnostics().HasError());
    const std::string written = ReadBytes(out);
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected) << "the file differs from the bytes written";
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  }
  EXPECT_GT(ReadBytes(out).size(), size_t{300'000}) << "the large program fills several buffers";
}

TEST_F(CompilerTest, MissingStreamsAreAnInternalError) {
  CCompiler c;
  c.Compile(true);
  ASSERT_EQ(c.Diagnostics().Count(), 1);
  EXPECT_EQ(c.Diagnostics().At(0).Code(), 2100);
  EXPECT_EQ(c.Diagnostics().At(0).Text(), "I/O streams not configured");
  // The engine stays usable.
  CompileEx(c, true, "", "", 0);
  EXPECT_EQ(c.Diagnostics().Count(), 0);
}

// Each compilation starts from the persistent set: the copy's changes, the error limit and the
// compatibility mode's presets are taken afresh.
TEST_F(CompilerTest, EachCompilationStartsFromThePersistentSet) {
  CCompiler c;
  Write(c, opt::MaxErrors, 3);
  Write(c, opt::ArrayBase, 0, true);
  Write(c, opt::ErrorRegisters, 0);
  c.Diagnostics().SetErrorLimit(99);
  CompileEx(c, false, "", "", 0);
  EXPECT_EQ(c.Option(opt::ArrayBase), 1);
  EXPECT_EQ(c.Diagnostics().ErrorLimit(), 3);
  // Mode 5000 is set again on the persistent set at the start, with its presets.
  EXPECT_EQ(Read(c, opt::ErrorRegisters), 2);
  EXPECT_EQ(c.Option(opt::ErrorRegisters), 0) << "this compilation keeps its copy";
}

// A clock that moves a quarter of a second whenever it is read.
class SteppingClock final : public vm::sys::Clock {
 public:
  uint64_t NowMs() override { return NowUs() / 1000; }
  uint64_t NowUs() override { return now_ += 250000; }
  void SleepMs(uint32_t) override {}
  bool WaitUntil(vm::sys::WakeSignal&, uint64_t) override { return false; }

 private:
  uint64_t now_ = 0;
};

TEST_F(CompilerTest, StatisticsMessageAfterACompilationWithoutErrors) {
  CCompiler c;
  Write(c, opt::ShowStatistics, 1);
  SteppingClock clock;
  vm::sys::SetClock(&clock);
  CompileEx(c, true, "", "", 0);
  vm::sys::SetClock(nullptr);
  ASSERT_EQ(c.Diagnostics().Count(), 1);
  const CDiagnostic& d = c.Diagnostics().At(0);
  EXPECT_EQ(d.Code(), 0);
  EXPECT_FALSE(d.IsError());
  // The empty program's 100 bytes in a quarter of a second.
  EXPECT_EQ(d.Text(), "Compilation statistics - 0.25 seconds; 0 lines/s; 400 bytes/s");
  std::ostringstream printed;
  c.Diagnostics().Print(printed);
  EXPECT_EQ(printed.str(), "Compilation statistics - 0.25 seconds; 0 lines/s; 400 bytes/s\n0 errors and 1 warnings\n");
  // A syntax check has no statistics.
  CompileEx(c, false, "", "", 0);
  EXPECT_EQ(c.Diagnostics().Count(), 0);
}

// The engine keeps no file of its own: it neither leaves nor sweeps files in the temporary folder,
// where other engines (and other programs) keep theirs.
TEST_F(CompilerTest, TheTemporaryFolderIsLeftAlone) {
  const fs::path temp = vm::sys::TempFolder();
  ASSERT_TRUE(vm::sys::ReplaceFileContent(temp / "vc_live", "another engine's file"));
  const auto before = std::distance(fs::directory_iterator(temp), fs::directory_iterator());
  {
    CCompiler c;
    CompileEx(c, true, "Print 1\n", "", 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(temp), fs::directory_iterator()), before);
  }
  EXPECT_EQ(ReadBytes(temp / "vc_live"), "another engine's file");
  EXPECT_EQ(std::distance(fs::directory_iterator(temp), fs::directory_iterator()), before);
}

}  // namespace
}  // namespace vm::compiler::testing
