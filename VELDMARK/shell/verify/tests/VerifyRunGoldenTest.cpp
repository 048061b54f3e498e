// Verify runs of small programs on the simulation control with the verify view's hooks in the
// core: each case folder holds program.nc and expected.txt, the bytes of "VERIFY.NCP" one record
// a line, each with what playing it gives (VM_UPDATE_GOLDEN=1 rewrites them).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "RecordingPlayer.h"
#include "ToolingFixture.h"
#include "VELDMARK/core/CtlVerify.h"
#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/shell/verify/VerifyRecord.h"
#include "VELDMARK/shell/verify/VerifyViewModel.h"
#include "platform/testing/GoldenCases.h"

namespace veld::test {
namespace {

namespace fs = std::filesystem;

class NullCanvas : public VerifyCanvas {
 public:
  void Fill(uint32_t) override {}
  void Line(int, int, int, int, const VerifyPen&, bool) override {}
};

// The view's window: message 1035 is handled when the test says so.
class HeadlessWindow : public VerifyViewWindow {
 public:
  VerifyRect ClientRect() override { return {0, 0, 300, 200}; }
  std::unique_ptr<VerifyCanvas> CreateCanvas(int, int) override { return std::make_unique<NullCanvas>(); }
  void Invalidate(const VerifyRect&) override {}
  void PostRestart() override { restartPosted = true; }
  bool IsWindowVisible() override { return true; }
  bool restartPosted = false;
};

// The size of the record that starts with this header byte; 0 when it cannot be told.
size_t RecordSize(const std::string& bytes, size_t at) {
  const auto header = static_cast<uint8_t>(bytes[at]);
  const int n = VerifyHeaderValues(header);
  switch (VerifyHeaderKind(header)) {
    case kVerifyFeed:
    case kVerifyRapid: return 2 + 4 * n;
    case kVerifyArc: return 4 + 4 * n;
    case kVerifyTool: return 22;
    default: return 0;
  }
}

// One line per record: its bytes, then the player call it plays as.
std::string Describe(const fs::path& recording) {
  std::ifstream in(recording, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // Played from a copy, so that the view's own recording stays as the run left it.
  const fs::path copy = recording.parent_path() / "played.ncp";
  RecordingPlayer player;
  CFileRecorder replay(copy, 1);
  replay.SetPlayer(&player);
  EXPECT_EQ(replay.Reset(), 1);
  replay.Write(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint16_t>(bytes.size()));
  unsigned position = 0;
  double current[3] = {0, 0, 0};
  std::string out;
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t size = RecordSize(bytes, at);
    if (size == 0 || at + size > bytes.size()) {
      out += "bad record at " + std::to_string(at) + "\n";
      break;
    }
    for (size_t i = 0; i < size; ++i) {
      char two[4];
      std::snprintf(two, sizeof two, i == 0 ? "%02X" : " %02X", static_cast<uint8_t>(bytes[at + i]));
      out += two;
    }
    player.calls.clear();
    replay.PlayNext(&position, current);
    out += "  ; " + (player.calls.empty() ? std::string("?") : player.calls.front()) + "\n";
    at += size;
  }
  return out;
}

// What a description plays as, without the bytes and the masks.
std::vector<std::string> PlayedPositions(const std::string& description) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < description.size()) {
    const size_t end = description.find('\n', at);
    std::string line = description.substr(at, end - at);
    line = line.substr(line.find("; ") + 2);
    out.push_back(line.substr(0, line.find(" mask")));
    at = end + 1;
  }
  return out;
}

// A played position: its kind (feed, rapid, tool) and X, Y, Z.
struct Played {
  std::string kind;
  double at[3] = {0, 0, 0};
};

Played ParsePlayed(const std::string& text) {
  Played p;
  char kind[16] = {};
  std::sscanf(text.c_str(), "%15s %lf %lf %lf", kind, &p.at[0], &p.at[1], &p.at[2]);
  p.kind = kind;
  return p;
}

// The live run draws each move as the machine makes it: its records reach the verify's, in
// order and of the same kind, and every record before one of them lies on the move to it.
void ExpectDrawnAlong(const std::vector<std::string>& live, const std::vector<std::string>& verify) {
  constexpr double kOnPath = 2e-6;  // the recording's fixed point, and its truncation
  ASSERT_FALSE(verify.empty());
  EXPECT_EQ(live.front(), verify.front());  // the tool
  size_t next = 1;
  Played from = ParsePlayed(verify.front());
  from.at[0] = from.at[1] = from.at[2] = 0;
  for (size_t i = 1; i < live.size(); ++i) {
    ASSERT_LT(next, verify.size()) << "drawn past the verify's end: " << live[i];
    const Played to = ParsePlayed(verify[next]);
    const Played p = ParsePlayed(live[i]);
    EXPECT_EQ(p.kind, to.kind) << live[i];
    // On the segment from `from` to `to`.
    double along = 0, length2 = 0;
    for (int a = 0; a < 3; ++a) {
      along += (p.at[a] - from.at[a]) * (to.at[a] - from.at[a]);
      length2 += (to.at[a] - from.at[a]) * (to.at[a] - from.at[a]);
    }
    const double t = length2 > 0 ? along / length2 : 1;
    EXPECT_GE(t, -kOnPath) << live[i];
    EXPECT_LE(t, 1 + kOnPath) << live[i];
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(p.at[a], from.at[a] + t * (to.at[a] - from.at[a]), kOnPath) << live[i];
    if (live[i] == verify[next]) {
      from = to;
      ++next;
    }
  }
  EXPECT_EQ(next, verify.size()) << "the live run did not reach the verify's end";
}

class VerifyRunGoldenTest : public ToolingRunTest {
 protected:
  void SetUp() override {
    GetAppProfile().SetProfileName((folder / "VELDMARK.ini").string());
    // The stock's corner at the origin; no pause after a move. (The settings' tool position is
    // not where a verify starts: it starts where the machine stands.)
    GetAppProfile().WriteProfileString("Verify", "InitToolPos", "0,0,3");
    GetAppProfile().WriteProfileInt("Verify", "SpeedIndex", 12);
    GetAppProfile().WriteProfileInt("Verify", "PlayerType", 2);
  }
  void TearDown() override {
    view.reset();
    ToolingRunTest::TearDown();
    GetAppProfile().SetProfileName("");
    HoldPlayback.store(0);
    VerifyPlayEvent().Reset();
  }

  HeadlessWindow window;
  std::unique_ptr<VerifyViewModel> view;
};

TEST_F(VerifyRunGoldenTest, VerifiedProgramsRecordAsReviewed) {
  Start(kPlainMachine);
  LoadStations();
  view = std::make_unique<VerifyViewModel>(&core, window, folder / "VERIFY.NCP");
  ASSERT_TRUE(view->Create());
  onRunStart = [&] {
    view->BeginVerifyHooks(&core);
    EXPECT_TRUE(view->Hooked());
    EXPECT_TRUE(window.restartPosted);
    view->OnRestartPlayback();
  };
  onRunEnd = [&] { view->EndVerifyHooks(&core); };
  vm::testing::ForEachGoldenCase(fs::path(VELD_VERIFY_GOLDEN_DIR) / "run", [&](const fs::path& folder) {
    ctl_set_status_code(&core, kCtlNone);
    // Tool 7 is not in the library: it records as the smallest tool. The machine stands above
    // the stock's corner, where the verify starts.
    core.currentTool = 7;
    const double above[4] = {0, 0, 1, 0};
    ctl_slot<kSlotSetPositions>(core.driver)(&core, above);
    core.statusWord.fetch_or(kStVerify);
    EXPECT_TRUE(Run(vm::testing::ReadGoldenFile(folder / "program.nc")));
    core.statusWord.fetch_and(~kStVerify);
    RestoreControlDriver(&core);
    EXPECT_EQ(ctl_status_code(&core), kCtlNormalStop);
    EXPECT_FALSE(view->Hooked());
    // Everything recorded has been played.
    view->WaitPlaybackIdle();
    EXPECT_EQ(view->m_nPlayPos, view->m_pRecorder->Size());
    ASSERT_EQ(view->m_pRecorder->Flush(), 1);
    vm::testing::ExpectGoldenFile(folder / "expected.txt", Describe(this->folder / "VERIFY.NCP"));
  });
  // The hooks are gone from the core's own table.
  EXPECT_NE(ctl_get_type_handler(&core, kNcFeedMove), &VerifyMoveHook);
}

TEST_F(VerifyRunGoldenTest, ALiveRunRecordsWhatItsVerifyRecords) {
  // Both start at the origin: the verify at its start position, the live run where the machine is.
  GetAppProfile().WriteProfileString("Verify", "InitToolPos", "0,0,0");
  Start(kPlainMachine);
  LoadStations();
  view = std::make_unique<VerifyViewModel>(&core, window, folder / "VERIFY.NCP");
  ASSERT_TRUE(view->Create());
  unsigned livePause = 0;
  onRunStart = [&] {
    view->BeginVerifyHooks(&core);
    livePause = view->m_nPlayPause.load();
    view->OnRestartPlayback();
  };
  onRunEnd = [&] { view->EndVerifyHooks(&core); };
  const std::string program = vm::testing::ReadGoldenFile(fs::path(VELD_VERIFY_GOLDEN_DIR) / "run" / "moves" / "program.nc");
  std::string recordings[2];
  for (int live = 0; live < 2; ++live) {
    ctl_set_status_code(&core, kCtlNone);
    core.currentTool = 1;
    const double origin[4] = {0, 0, 0, 0};
    ctl_slot<kSlotSetPositions>(core.driver)(&core, origin);
    const uint32_t mode = live != 0 ? kStVerifyWhileRunning : kStVerify;
    core.statusWord.fetch_or(mode);
    EXPECT_TRUE(Run(program));
    core.statusWord.fetch_and(~mode);
    if (live == 0) RestoreControlDriver(&core);
    EXPECT_EQ(ctl_status_code(&core), kCtlNormalStop);
    view->WaitPlaybackIdle();
    ASSERT_EQ(view->m_pRecorder->Flush(), 1);
    recordings[live] = Describe(folder / "VERIFY.NCP");
  }
  EXPECT_EQ(livePause, kLivePlayPauseMs);
  EXPECT_EQ(view->m_nPlayPause.load(), 0u);
  EXPECT_NE(recordings[1].find("tool 1 1 shape 0 0.250000"), std::string::npos) << recordings[1];
  // The same path, drawn as the machine went; a live run's moves carry only the axes that move,
  // a verify's all of them.
  const std::vector<std::string> live = PlayedPositions(recordings[1]);
  ExpectDrawnAlong(live, PlayedPositions(recordings[0]));
  EXPECT_GT(live.size(), 7u) << "no move was drawn in parts";
  EXPECT_NE(recordings[1].find("11 04 60 79 FE FF  ; feed 1.000000 0.500000 -0.100000 mask 4"), std::string::npos);
  // The live run's own handlers are back in the core.
  EXPECT_NE(ctl_get_type_handler(&core, kNcFeedMove), &VerifyMoveHook);
}

}  // namespace
}  // namespace veld::test
