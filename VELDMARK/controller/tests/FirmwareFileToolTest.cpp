// veld-fwfile run as a program on files made by the tests.
#include <gtest/gtest.h>

#include "FirmwareFiles.h"
#include "VELDMARK/controller/inprocess/FirmwareImages.h"
#include "platform/sys/Process.h"
#include "platform/testing/HermeticFolders.h"

namespace veld::testing {
namespace {

struct ToolRun {
  int code;
  std::string output;
};

ToolRun Tool(const std::vector<std::string>& args) {
  ToolRun run{-1, {}};
  // With no exit code to report, the run counts as -1, which differs from the 0, 1 and 2 that the
  // cases expect.
  run.code = vm::sys::RunProcessForOutput(VELD_FWFILE_PROGRAM, args, &run.output, 60000).value_or(-1);
  return run;
}

TEST(FirmwareFileTool, UnpacksContainersAndChecksImages) {
  const auto dir = vm::testing::MakeTempFolder();
  // Two data records with 3 and 40 bytes give the 43 data bytes reported below; the end record is
  // not counted. The 40 exceeds the limit of 32 and so rules out the block loader.
  const std::vector<std::string> records{HexRecordText(0, 0, {1, 2, 3}),
                                         HexRecordText(3, 0, std::vector<uint8_t>(40, 9)), HexEndRecord()};
  const auto packed = WriteFile(dir / "image.chx", Container(kPackedHexMagic, HexBinary(records)));
  const auto coff = CoffFile(0x809A00, {{0x809800, Counting(10)}});
  const auto packedCoff = WriteFile(dir / "fw.pak", Container(kPackedCoffMagic, coff));
  std::string text;
  for (const auto& r : records) text += r + "\n";
  const auto hex = WriteFile(dir / "image.hex", text);
  auto bad = records;
  bad[0] = HexRecordText(0, 0, {1, 2, 3}, true);
  std::string badText;
  for (const auto& r : bad) badText += r + "\n";

  // The order matters: the first case unpacks fw.out, the second checks it, and the last line of
  // the test compares it with the original bytes. The input files are written while this table is
  // built, before the first run. The short container is given with an explicit length because its
  // bytes include zeros.
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string output;
  } cases[] = {
      {{"unpack", packedCoff, (dir / "fw.out").string()}, 0, "COFF: " + std::to_string(coff.size()) + " bytes\n"},
      {{"check-coff", (dir / "fw.out").string()}, 0, "entry 0x809A00, flags 0x2\nsection 0x809800: 10 words\n"},
      {{"check-hex", packed}, 0, "records 2, data bytes 43, block loader no (records over 32 data bytes)\n"},
      {{"check-hex", hex}, 0, "records 2, data bytes 43, block loader no (records over 32 data bytes)\n"},
      {{"check-hex", WriteFile(dir / "bad.hex", badText)}, 1,
       "record " + bad[0] + ": bad checksum\nerror 1028: "},
      {{"unpack", WriteFile(dir / "short.pak", std::string("\x02\xA5\0\0", 4)), (dir / "x").string()}, 1,
       "error 1028: "},
      {{"check-coff", hex}, 1, "error 1064: "},
      {{}, 2, ""},
  };
  for (const Case& c : cases) {
    const ToolRun run = Tool(c.args);
    const std::string what = c.args.empty() ? "no arguments" : c.args[0];
    EXPECT_EQ(run.code, c.code) << what;
    // Only the start of the output is compared, since the text after an error number is left open.
    // An empty expectation accepts whatever is printed.
    EXPECT_EQ(run.output.substr(0, c.output.size()), c.output) << what;
  }
  EXPECT_EQ(ReadFile(dir / "fw.out"), std::string(coff.begin(), coff.end()));
}

}  // namespace
}  // namespace veld::testing
