// The solid player: the engine's project and set-up files, the command lines it sends for moves,
// arcs and tools, what fails a Begin, and a pocket cut by the real engine library.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "VELDMARK/core/Folders.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/core/Tolerance.h"
#include "VELDMARK/shell/verify/SolidPlayer.h"

namespace veld::test {
namespace {

// What the recording engine was called with.
struct EngineCalls {
  std::vector<std::string> lines;
  std::string project;
  int width = 0;
  int height = 0;
  float angles[2] = {0, 0};
  int opens = 0;
  int closes = 0;
  int openResult = 0;
  std::string refuse;  // a command line containing this is refused
};
EngineCalls& Calls() {
  static EngineCalls calls;
  return calls;
}

PreviewCalls RecordingEngine() {
  PreviewCalls calls;
  calls.open = [](const char* project, PreviewTarget*, int width, int height) {
    Calls().project = project;
    Calls().width = width;
    Calls().height = height;
    ++Calls().opens;
    return Calls().openResult;
  };
  calls.close = [] { ++Calls().closes; };
  calls.refresh = [] {};
  calls.setViewAngles = [](float rotation, float tilt) {
    Calls().angles[0] = rotation;
    Calls().angles[1] = tilt;
  };
  calls.command = [](const char* line) {
    Calls().lines.emplace_back(line);
    return !Calls().refuse.empty() && std::string(line).find(Calls().refuse) != std::string::npos ? 1 : 0;
  };
  return calls;
}

class PixelCanvas : public VerifyCanvas {
 public:
  explicit PixelCanvas(std::vector<uint32_t>& pixels) : pixels_(pixels) {}
  void Fill(uint32_t) override {}
  void Line(int, int, int, int, const VerifyPen&, bool) override {}
  void Blit(const uint32_t* pixels, int width, int height) override {
    pixels_.assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height));
  }

 private:
  std::vector<uint32_t>& pixels_;
};

class Host : public VerifyPlayerHost {
 public:
  VerifyRect ClientRect() override { return {0, 0, 200, 6}; }
  std::unique_ptr<VerifyCanvas> CreateCanvas(int, int) override { return std::make_unique<PixelCanvas>(pixels); }
  void Invalidate(const VerifyRect&) override { ++invalidated; }
  std::vector<uint32_t> pixels;
  int invalidated = 0;
};

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

class SolidPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUiPort(&port);
    SetLinearTolerance(0.00005);
    Calls() = EngineCalls{};
    folder = GetDataFolder();
    std::filesystem::create_directories(folder);
    std::filesystem::remove(folder + kPreviewProject);
    std::ofstream(folder + kPreviewProjectTemplate) << "# project\nSETUP=<PATH>PREVIEW.RVP\nLOG=<PATH>a <PATH>b\n";
    UsePreviewCalls(RecordingEngine());
  }
  void TearDown() override {
    ForgetPreviewEngine();
    SetUiPort(nullptr);
  }
  // Begun with a 6.35 x 10 tool 3 in station 3 on the default 3 x 2 x 1.5 stock.
  int Begin() {
    player.SetSettings(VerifySettings{});
    player.SetTool(3, 3, 0, 6.35, 10, 0, 90);
    return player.Begin(&host);
  }
  std::vector<std::string> LinesAfterBegin() {
    return {Calls().lines.begin() + 1, Calls().lines.end()};
  }

  ScriptedUiPort port;
  std::string folder;
  Host host;
  CSolidPlayer player;
};

TEST_F(SolidPlayerTest, BeginWritesTheFilesAndOpensWithTheStoredToolAsLineOne) {
  ASSERT_EQ(Begin(), 1);
  EXPECT_TRUE(player.Ready());
  EXPECT_EQ(Read(folder + kPreviewProject),
            "# project\nSETUP=" + folder + "PREVIEW.RVP\nLOG=" + folder + "a " + folder + "b\n");
  EXPECT_EQ(Read(folder + kPreviewSetup),
            "0 24003 0 0 9\n0 24002 0 0 0\n0 24100 2.5 200\n0 24101 8\n0 24102 10\n"
            "0 24000 0 0 -1.5 3 2 1.5\n0 24005 0 0\n0 20001 T2 1 .05 0 0 0 0 0 2 .05 2 1 0 0 0 0\n"
            "0 7000  0 0 0\n\n");
  EXPECT_EQ(Calls().project, folder + kPreviewProject);
  EXPECT_EQ(Calls().width, 200);
  EXPECT_EQ(Calls().height, 10) << "each side at least 10";
  EXPECT_FLOAT_EQ(Calls().angles[0], -150);
  EXPECT_FLOAT_EQ(Calls().angles[1], 60);
  ASSERT_EQ(Calls().lines.size(), 1u);
  EXPECT_EQ(Calls().lines[0], "1 20003 T3 1 2 0 0 0 90 0 8 2 8 1 0 0 0 0") << "diameter 2 (the stock), length 8";
  // A second Begin closes the preview, numbers from 1 again and keeps the project file.
  std::ofstream(folder + kPreviewProject) << "kept\n";
  ASSERT_EQ(Begin(), 1);
  EXPECT_EQ(Calls().closes, 1);
  EXPECT_EQ(Calls().lines.back().rfind("1 20003 ", 0), 0u);
  EXPECT_EQ(Read(folder + kPreviewProject), "kept\n");
}

TEST_F(SolidPlayerTest, MovesAndArcsAreNumberedLinesFromTheLastPoint) {
  ASSERT_EQ(Begin(), 1);
  const double a[3] = {1, 0, -0.5};
  const double b[3] = {1, 1, -0.5};
  EXPECT_EQ(player.MoveTo(a, 7), 1);
  EXPECT_EQ(player.Feed(b, 2), 1);
  EXPECT_EQ(player.Rapid(a, 2), 1);
  // A whole counter-clockwise XY circle from (1, 0) about (0, 0): two halves.
  const double offsets[3] = {-1, 0, 0};
  EXPECT_EQ(player.Arc(a, offsets, 3, 0, 1), 1);
  // A clockwise quarter in XY is one line.
  const double quarter[3] = {0, -1, -0.5};
  EXPECT_EQ(player.Arc(quarter, offsets, 3, 0, 0), 1);
  const std::vector<std::string> expected = {
      "2 7000 1 0 -0.5",          "3 7001 1 1 -0.5",          "4 7001 1 0 -0.5",
      "5 7173 0 0 -0.5 -1 0 -0.5", "6 7173 0 0 -0.5 1 0 -0.5", "7 7172 0 0 -0.5 0 -1 -0.5",
  };
  EXPECT_EQ(LinesAfterBegin(), expected);
}

TEST_F(SolidPlayerTest, ArcsInZxAndYzAreCutWhereTheyCrossZeroAndPi) {
  ASSERT_EQ(Begin(), 1);
  struct Case {
    const char* what;
    double start[3];
    double end[3];
    double offsets[3];
    int plane;
    int ccw;
    std::vector<std::string> lines;
  } const cases[] = {
      // YZ about (y 0, z 0): from angle 0 counter-clockwise over pi to 3 pi / 2.
      {"YZ ccw", {5, 1, 0}, {5, 0, -1}, {0, -1, 0}, 2, 1,
       {"7193 5 0 0 5 -1 1.22465e-16", "7193 5 0 0 5 0 -1"}},
      // A whole YZ circle from pi / 2: crossings at pi and 2 pi, three lines.
      {"YZ whole", {5, 0, 1}, {5, 0, 1}, {0, 0, -1}, 2, 1,
       {"7193 5 0 0 5 -1 1.22465e-16", "7193 5 0 0 5 1 -2.44929e-16", "7193 5 0 0 5 0 1"}},
      // ZX clockwise is measured counter-clockwise from X toward Z: from 0 over pi to 3 pi / 2.
      {"ZX cw", {1, 5, 0}, {0, 5, -1}, {-1, 0, 0}, 1, 0,
       {"7182 0 5 0 -1 5 1.22465e-16", "7182 0 5 0 0 5 -1"}},
      // ZX counter-clockwise from pi / 2 down to 0 crosses nothing.
      {"ZX ccw", {0, 5, 1}, {1, 5, 0}, {0, 0, -1}, 1, 1, {"7183 0 5 0 1 5 0"}},
  };
  for (const Case& c : cases) {
    Calls().lines.clear();
    ASSERT_EQ(player.MoveTo(c.start, 7), 1);
    ASSERT_EQ(player.Arc(c.end, c.offsets, 7, c.plane, c.ccw), 1) << c.what;
    std::vector<std::string> sent;
    for (size_t i = 1; i < Calls().lines.size(); ++i) sent.push_back(Calls().lines[i].substr(Calls().lines[i].find(' ') + 1));
    EXPECT_EQ(sent, c.lines) << c.what;
  }
}

TEST_F(SolidPlayerTest, WhatFailsABeginAndWhatARefusedLineDoes) {
  // A missing template with an existing project file still opens.
  std::filesystem::remove(folder + kPreviewProjectTemplate);
  std::ofstream(folder + kPreviewProject) << "SETUP=x\n";
  EXPECT_EQ(Begin(), 1);
  // Without either, every Begin fails before the engine is asked; the player is ready all the same.
  std::filesystem::remove(folder + kPreviewProject);
  const int opens = Calls().opens;
  EXPECT_EQ(Begin(), 0);
  EXPECT_EQ(Begin(), 0);
  EXPECT_TRUE(player.Ready());
  EXPECT_EQ(Calls().opens, opens);
  EXPECT_FALSE(std::filesystem::exists(folder + kPreviewProject));

  // An engine that does not open takes no lines until a Begin succeeds.
  std::ofstream(folder + kPreviewProjectTemplate) << "SETUP=<PATH>PREVIEW.RVP\n";
  Calls().openResult = 5;
  EXPECT_EQ(Begin(), 0);
  const size_t sent = Calls().lines.size();
  const double p[3] = {1, 1, 1};
  EXPECT_EQ(player.Feed(p, 7), 0);
  EXPECT_EQ(Calls().lines.size(), sent);

  // A refused line answers 0 (playback stops there).
  Calls().openResult = 0;
  ASSERT_EQ(Begin(), 1);
  Calls().refuse = "7001";
  EXPECT_EQ(player.Feed(p, 7), 0);
  EXPECT_EQ(player.MoveTo(p, 7), 1);
}

TEST_F(SolidPlayerTest, ThePlayerCutsAPocketWithTheEnginesLibraryAndPaintsIt) {
  ForgetPreviewEngine();  // the library from the program folder
  std::ofstream(folder + kPreviewProjectTemplate) << "SETUP=<PATH>PREVIEW.RVP\n";
  VerifySettings settings;
  player.SetSettings(settings);
  player.SetTool(1, 1, 0, 0.25, 2, 0, 90);
  ASSERT_EQ(player.Begin(&host), 1) << "the library is built beside the test program";
  const double points[][3] = {{0.75, 0.75, -0.25}, {2.25, 0.75, -0.25}, {2.25, 1.25, -0.25}, {0.75, 1.25, -0.25}};
  const double above[3] = {0.75, 0.75, 0.1};
  ASSERT_EQ(player.MoveTo(above, 7), 1);
  for (const auto& p : points) ASSERT_EQ(player.Feed(p, 7), 1);
  const double offsets[3] = {0.25, 0, 0};
  ASSERT_EQ(player.Arc(points[3], offsets, 3, 0, 1), 1) << "a whole circle";
  EXPECT_GT(host.invalidated, 0);
  ASSERT_EQ(player.Paint(), 1);
  ASSERT_EQ(host.pixels.size(), 200u * 10u);
  size_t differing = 0;
  for (uint32_t p : host.pixels) differing += p != host.pixels[0] ? 1 : 0;
  EXPECT_GT(differing, 0u) << "the stock is drawn";
}

}  // namespace
}  // namespace veld::test
