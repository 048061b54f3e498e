// Program text, keyword lists and processed files over the ISA card's terminal rings, run against
// the emulated card's built-in controller terminal.
#include <gtest/gtest.h>

#include "FirmwareFiles.h"
#include "OlderCardFixture.h"
#include "OlderDriverFixture.h"
#include "platform/testing/HermeticFolders.h"

namespace veld::testing {
namespace {

// A window that records every report and answers `answer` from the report numbered `stopAt` on.
struct Window final : TransferProgress {
  // The report is stored before the count is compared, so the report that is answered with 1 is
  // itself in `reports`. The count runs over the window's whole life, not per transfer.
  int32_t Report(int32_t kind, int32_t value) override {
    reports.push_back({kind, value});
    return static_cast<int>(reports.size()) >= stopAt ? 1 : 0;
  }
  std::vector<std::pair<int32_t, int32_t>> reports;
  int stopAt = 1 << 30;
};

class TerminalTransfer : public OlderIsaCard {
 protected:
  // The handler logs each request before choosing its answer. It is set here rather than with
  // RequestLog::Attach, which would install its own handler in place of this one and lose the
  // scripted answers.
  void SetUp() override {
    // The host's terminal is number 2, in mode 5.
    card_.SetRequestHandler([this](const oldercard::CardRequest& r) {
      log_.Add(r.function, r.words);
      if (r.function == 445) return oldercard::CardReply{0, {2}};
      if (r.function == 448) return oldercard::CardReply{0, {5}};
      if (r.function == 598) return Processing(r);
      return oldercard::BuiltInResponder(r);
    });
  }
  // Answers function 598. The handler calls it when a request arrives, so a derived fixture's
  // override decides the reply.
  virtual oldercard::CardReply Processing(const oldercard::CardRequest& r) { return oldercard::BuiltInResponder(r); }
  // The terminal-mode requests: switched to 4 first, given back 5 last.
  void ExpectModeRestored() {
    std::vector<std::vector<uint32_t>> modes;
    for (const auto& e : log_.Entries()) {
      if (e.function == 449) modes.push_back(e.words);
    }
    // Exactly two mode requests may be in the log, so a test that runs several transfers clears
    // the log before each one it checks this way.
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(modes[0], (std::vector<uint32_t>{2, 4}));
    EXPECT_EQ(modes[1], (std::vector<uint32_t>{2, 5}));
  }
  int Count(uint16_t function) {
    int n = 0;
    for (uint16_t f : log_.Functions()) n += f == function;
    return n;
  }

  std::filesystem::path dir_ = vm::testing::MakeTempFolder();
  RequestLog log_;
  Window window_;
  std::vector<int32_t> lines_;
  LineCallback onLine_ = [this](int32_t line) { lines_.push_back(line); };
};

TEST_F(TerminalTransfer, AProgramWithoutAFinalNewlineIsSentWithOneBeforeTheEndOfText) {
  const auto path = WriteFile(dir_ / "p.txt", std::string("G1 X1\r\nG0 X0"));
  int32_t lineNumber = -1;
  EXPECT_EQ(tvx_.DownloadProgram(path, 1, onLine_, nullptr, &lineNumber, &window_), 0);
  EXPECT_EQ(card_.TakeReceived(), "\nload 1\nG1 X1\nG0 X0\n\x1a");
  EXPECT_EQ(card_.Terminal().Program(1), "G1 X1\nG0 X0\n");
  // The callback and the window both count a download's lines from 0.
  EXPECT_EQ(lines_, std::vector<int32_t>{0});
  EXPECT_EQ(window_.reports, (std::vector<std::pair<int32_t, int32_t>>{{7, 0}}));
  EXPECT_EQ(log_.Functions(), (std::vector<uint16_t>{445, 448, 449, 524, 449})) << "stopped before the load";
  ExpectModeRestored();
  // The line number is an output for failures; a successful download leaves the caller's -1 alone.
  EXPECT_EQ(lineNumber, -1);
}

TEST_F(TerminalTransfer, ModeFourSendsTheTextAloneAndModeFiveIsRefused) {
  const auto path = WriteFile(dir_ / "p.txt", std::string("A\nB"));
  EXPECT_EQ(tvx_.DownloadProgram(path, 5, nullptr, nullptr, nullptr, nullptr), 1029);
  // The refusal comes before any request, so the terminal mode has not been touched and needs no
  // restoring.
  EXPECT_TRUE(log_.Functions().empty());
  EXPECT_EQ(tvx_.DownloadProgram(path, 4, nullptr, nullptr, nullptr, nullptr), 0);
  // No load command goes out ahead of the text, and neither a final newline nor the end-of-text
  // character is added.
  EXPECT_EQ(card_.TakeReceived(), "A\nB");
  EXPECT_EQ(Count(524), 0);
}

TEST_F(TerminalTransfer, FailuresAndAbandonsGiveTheTerminalModeBack) {
  // A line of 257 characters with its newline fits (255 + 2); one more does not.
  const std::string fits(256, 'x'), tooLong(257, 'y');
  int32_t lineNumber = 0;
  EXPECT_EQ(tvx_.DownloadProgram(WriteFile(dir_ / "a.txt", fits + "\n" + tooLong + "\nZ\n"), 1, onLine_, nullptr,
                                 &lineNumber, nullptr),
            1078);
  EXPECT_EQ(lineNumber, 2);
  EXPECT_EQ(card_.TakeReceived(), "") << "nothing sent before the lines are checked";
  ExpectModeRestored();

  log_.Clear();
  EXPECT_EQ(tvx_.DownloadProgram((dir_ / "missing.txt").string(), 1, nullptr, nullptr, nullptr, nullptr), 1028);
  // A file that cannot be opened is noticed only after the mode was switched, so this path has to
  // restore it too.
  ExpectModeRestored();

  log_.Clear();
  int asked = 0;
  // The first question is answered 0 and the second 1, so the download is abandoned at its second
  // line. By then `lines_` holds 0 and 1, while the window has had only the first line's report.
  auto abortSecond = [&asked] { return ++asked == 2 ? 1 : 0; };
  EXPECT_EQ(tvx_.DownloadProgram(WriteFile(dir_ / "b.txt", std::string("L1\nL2\nL3\n")), 2, onLine_, abortSecond,
                                 nullptr, &window_),
            1053);
  EXPECT_EQ(lines_, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(window_.reports.size(), 1u) << "the window is not asked once the callback abandoned";
  EXPECT_EQ(Count(524), 2) << "stopped before the load and after the abandon";
  ExpectModeRestored();
}

TEST_F(TerminalTransfer, UploadWritesTheTextWithoutCarriageReturns) {
  card_.Terminal().SetProgram(2, "A\r\nB\n");
  const auto path = dir_ / "up.txt";
  EXPECT_EQ(tvx_.UploadProgram(path.string(), 2, onLine_, nullptr, &window_), 0);
  EXPECT_EQ(ReadFile(path), "A\nB\n");
  // An upload counts its lines from 1, where a download starts at 0.
  EXPECT_EQ(lines_, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(window_.reports, (std::vector<std::pair<int32_t, int32_t>>{{8, 1}, {8, 2}}));
  EXPECT_EQ(tvx_.UploadProgram(path.string(), 4, nullptr, nullptr, nullptr), 1029);

  log_.Clear();
  // The window already holds two reports from the first upload, so the third is the one for line
  // U1.
  window_.stopAt = 3;  // the window abandons the upload at its first line
  card_.Terminal().SetProgram(3, "U1\nU2\n");
  EXPECT_EQ(tvx_.UploadProgram(path.string(), 3, nullptr, nullptr, &window_), 1053);
  EXPECT_EQ(Count(524), 1);
  ExpectModeRestored();
}

TEST_F(TerminalTransfer, AnUploadWithoutEndOfTextEnds5000MsAfterTheLastCharacter) {
  auto seen = std::make_shared<std::string>();
  // The text is gathered because a command may arrive in pieces; the reply goes out once the whole
  // save command is in. It acknowledges with byte 6 and then sends text with no end-of-text
  // character. The string is shared because the handler stays on the fixture's card after the test
  // body has ended.
  card_.SetTerminalHandler([seen](std::string_view text) {
    *seen += text;
    return seen->ends_with("save 1\n") ? std::string("\x06X\nY") : std::string();
  });
  const auto path = dir_ / "up.txt";
  const uint64_t start = Now();
  EXPECT_EQ(tvx_.UploadProgram(path.string(), 1, nullptr, nullptr, nullptr), 0);
  // Silence ends the upload as a success, and the unfinished last line is kept in the file. The
  // times are read from the manual clock, so nothing really waits 5 seconds.
  EXPECT_GE(Now() - start, 5000u);
  EXPECT_LT(Now() - start, 6000u);
  EXPECT_EQ(ReadFile(path), "X\nY");
}

TEST_F(TerminalTransfer, ACommandWithoutAcknowledgementAnswersTheReadError) {
  card_.SetTerminalHandler([](std::string_view) { return std::string(); });
  EXPECT_EQ(tvx_.SendTerminalCommand("load", 1), 1056);
  card_.SetTerminalHandler(nullptr);
  EXPECT_EQ(tvx_.SendTerminalCommand("load", 1), 0);
  // Both commands show up, since the received text was not taken in between: the failed one had
  // been sent in full and lacked only its answer.
  EXPECT_EQ(card_.TakeReceived(), "\nload 1\n\nload 1\n");
}

TEST_F(TerminalTransfer, KeywordListsGoToTheirThreeFilesAndTheModeWordIsKept) {
  // A value set beforehand shows that the upload puts the mode word back, both after success and
  // after the failure on a folder that does not exist.
  card_.PokeWord(dpr::kModeWord, 3);
  EXPECT_EQ(tvx_.UploadKeywordFiles(dir_.string()), 0);
  EXPECT_EQ(ReadFile(dir_ / "basic.tvxb"), "PRINT\nINPUT\n");
  EXPECT_EQ(ReadFile(dir_ / "constant.tvxb"), "PI\n");
  EXPECT_EQ(ReadFile(dir_ / "motion.tvxb"), "MOVE\nGO\n");
  EXPECT_EQ(card_.PeekWord(dpr::kModeWord), 3u);
  ExpectModeRestored();

  EXPECT_EQ(tvx_.UploadKeywordFiles((dir_ / "no" / "such").string()), 1028);
  EXPECT_EQ(card_.PeekWord(dpr::kModeWord), 3u);
}

// The controller processes the file: states 1 (with progress) until 2 (its result) or 0.
class ProcessedFile : public TerminalTransfer {
 protected:
  // Each poll takes the next scripted state; past the end of the script the answer is state 1 with
  // 50, so processing goes on without end. With three states scripted, polls 1 to 3 read entries 0
  // to 2 and a fourth would get {1, 50}.
  oldercard::CardReply Processing(const oldercard::CardRequest&) override {
    const auto step = states_.size() > polls_ ? states_[polls_] : std::pair<uint32_t, uint32_t>{1, 50};
    ++polls_;
    return oldercard::CardReply{0, {step.first, step.second}};
  }
  std::vector<std::pair<uint32_t, uint32_t>> states_;
  size_t polls_ = 0;
};

TEST_F(ProcessedFile, PollsUntilTheControllerEndsAndAnswersItsResult) {
  const auto path = WriteFile(dir_ / "f.txt", std::string("DATA\n"));
  states_ = {{1, 10}, {1, 60}, {2, 1234}};
  std::vector<int32_t> progress;
  EXPECT_EQ(tvx_.DownloadAndProcessFile(7, 3, path, 2, [&](int32_t v) { progress.push_back(v); }, nullptr, &window_),
            1234);
  // The callback also receives the final 1234, which is the return value too; the window gets only
  // the progress of the state 1 polls, after the download's own report.
  EXPECT_EQ(progress, (std::vector<int32_t>{10, 60, 1234}));
  EXPECT_EQ(window_.reports, (std::vector<std::pair<int32_t, int32_t>>{{7, 0}, {14, 10}, {14, 60}}));
  for (const auto& e : log_.Entries()) {
    if (e.function == 582) {
      EXPECT_EQ(e.words, (std::vector<uint32_t>{7, 3, 2}));
    }
  }

  log_.Clear();
  polls_ = 0;
  // With an empty script the controller stays in state 1, so only the abort callback can end the
  // call. It answers 1 from its fourth question on, and one request 599 is then expected in the
  // log.
  states_.clear();
  int asked = 0;
  EXPECT_EQ(tvx_.DownloadAndProcessFile(7, 0, path, 1, nullptr, [&asked] { return ++asked > 3 ? 1 : 0; }, nullptr),
            1053);
  EXPECT_EQ(Count(599), 1);
  EXPECT_EQ(tvx_.DownloadAndProcessFile(7, 0, path, 3, nullptr, nullptr, nullptr), 1029);
}

}  // namespace
}  // namespace veld::testing
