// The solid preview engine: the stock as a height field cut by the swept tools, the lines it
// refuses, the project and set-up files it opens with, its library's calls, and its picture.
#include <QImage>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "outside/solidpreview/PreviewApi.h"
#include "outside/solidpreview/SolidEngine.h"
#include "platform/sys/Library.h"
#include "platform/testing/HermeticFolders.h"
#include "platform/ui/testing/Pictures.h"

namespace {

using outside::preview::SolidEngine;

// Its address lies in the test program, which lets the library test find the program's own folder.
void ProgramFolderMark() {}

// Cells of a 3-wide stock are 3/240 long: heights are checked to a cell's worth.
constexpr double kCell = 3.0 / SolidEngine::kCellsLongSide;

// The stock starts at Z -1.5 and is 1.5 high, so its top lies at 0, which the height checks count
// on. The last move leaves the position at Z 0.5, and the refusal test expects that value
// unchanged. The empty string writes a blank line, which a set-up file may contain.
const char* const kSetup[] = {
    "0 24003 0 0 9", "0 24002 0 0 0", "0 24100 2.5 200", "0 24101 8", "0 24102 10",
    "0 24000 0 0 -1.5 3 2 1.5", "0 24005 0 0", "0 20001 T2 1 .05 0 0 0 0 0 2 .05 2 1 0 0 0 0",
    "0 7000  0 0 0.5", "",
};

// Writes a project and its set-up file into a temporary folder. project is built from folder, so
// folder has to stay declared first.
struct Files {
  std::filesystem::path folder = vm::testing::MakeTempFolder("preview");
  std::filesystem::path project = folder / "TESTPREV.PRJ";

  // An empty projectText stands for the default project, which names the set-up file by its full
  // path.
  explicit Files(const std::vector<std::string>& setup = {std::begin(kSetup), std::end(kSetup)},
                 const std::string& projectText = "") {
    std::ofstream(project) << (projectText.empty() ? "SETUP=" + (folder / "PREVIEW.RVP").string() + "\n" : projectText);
    std::ofstream rvp(folder / "PREVIEW.RVP");
    for (const std::string& line : setup) rvp << line << "\n";
  }
};

// target holds pointers to the pixel storage and to this object, so a Target must stay where it
// was made: a copy would still point at the original. For the same reason pixels has to be
// declared above target.
struct Target {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(320 * 240, 0);
  int repaints = 0;
  PreviewTarget target{320, 240, pixels.data(), [](void* c) { ++static_cast<Target*>(c)->repaints; }, this};
};

// A flat 0.25 end mill plunged 0.25 deep at (0.75, 0.75), around a 1.5 x 0.5 rectangle and back.
const char* const kPocket[] = {
    "1 20003 T3 1 0.25 0 0 0 0 0 2 0.25 2 1 0 0 0 0",
    "2 7000 0.75 0.75 0.1",
    "3 7001 0.75 0.75 -0.25",
    "4 7001 2.25 0.75 -0.25",
    "5 7001 2.25 1.25 -0.25",
    "6 7001 0.75 1.25 -0.25",
    "7 7001 0.75 0.75 -0.25",
    "8 7001 0.75 0.75 0.1",
};

TEST(SolidEngine, APocketLowersTheCellsTheToolPassesAndNoOthers) {
  Files files;
  Target target;
  SolidEngine engine;
  ASSERT_TRUE(engine.Open(files.project, &target.target));
  ASSERT_TRUE(engine.HasStock());
  EXPECT_DOUBLE_EQ(*engine.HeightAt(1.5, 1.0), 0.0) << "the stock's top is its origin's Z";
  for (const char* line : kPocket) ASSERT_TRUE(engine.Command(line)) << line;
  EXPECT_GE(target.repaints, 7);
  struct Point {
    double x, y, height;
  } const points[] = {
      {1.5, 0.75, -0.25}, {2.25, 1.0, -0.25}, {0.75, 1.0, -0.25}, {1.5, 1.25, -0.25},  // on the path
      {1.5, 0.65, -0.25},                                                                  // within the radius
      {1.5, 1.0, 0.0},                                                                     // the island
      {1.5, 0.45, 0.0},  {0.2, 0.2, 0.0},  {2.9, 1.9, 0.0},                               // beyond the tool
  };
  for (const Point& p : points) EXPECT_NEAR(*engine.HeightAt(p.x, p.y), p.height, 1e-9) << p.x << ", " << p.y;
  EXPECT_FALSE(engine.HeightAt(3.5, 1.0).has_value()) << "outside the stock";
}

TEST(SolidEngine, ToolShapesCutTheirOwnProfiles) {
  struct Case {
    const char* tool;
    double offset;  // from the groove's centre line
    // The ball of radius 0.25 at offset 0.15 gives -0.5 + 0.25 - 0.2 = -0.45. The bull's flat ends
    // at 0.25 - 0.1 = 0.15, so offset 0.2 is 0.05 into its corner: -0.5 + 0.1 - 0.0866 = -0.4866.
    // The 90 degree drill rises as fast as it widens: 0.1 out is 0.1 up.
    double height;
  } const cases[] = {
      {"1 20004 T4 1 0.5 0 0 0 0 0 2 0.5 2 1 0 0 0 0", 0.2, -0.5},                           // flat
      {"1 20004 T4 2 0.5 0 0 0 0 0 2 0.5 2 1 0 0 0 0", 0.0, -0.5},                           // ball tip
      {"1 20004 T4 2 0.5 0 0 0 0 0 2 0.5 2 1 0 0 0 0", 0.15, -0.5 + 0.25 - std::sqrt(0.25 * 0.25 - 0.15 * 0.15)},
      {"1 20004 T4 3 0.5 0.1 0 0 0 0 2 0.5 2 1 0 0 0 0", 0.1, -0.5},                         // bull flat
      {"1 20004 T4 3 0.5 0.1 0 0 0 0 2 0.5 2 1 0 0 0 0", 0.2, -0.5 + 0.1 - std::sqrt(0.01 - 0.05 * 0.05)},
      {"1 20004 T4 4 0.5 0 0 0 90 0 2 0.5 2 1 0 0 0 0", 0.1, -0.4},                          // 90 degree drill
  };
  for (const Case& c : cases) {
    // Each case gets a fresh stock, since a groove left by an earlier tool on the same line would
    // hide a shallower profile.
    Files files;
    Target target;
    SolidEngine engine;
    ASSERT_TRUE(engine.Open(files.project, &target.target));
    ASSERT_TRUE(engine.Command(c.tool));
    ASSERT_TRUE(engine.Command("2 7000 0.5 1 -0.5"));
    ASSERT_TRUE(engine.Command("3 7001 2.5 1 -0.5"));
    // The cell centre nearest the asked offset, and the profile there.
    const double y = 1 + c.offset;
    // A height belongs to a whole cell, whose centre can be off the asked Y. On the drill's 45
    // degree side that shift shows in full as height, hence a tolerance of two cells.
    EXPECT_NEAR(*engine.HeightAt(1.5, y), c.height, 2 * kCell) << c.tool << " at " << c.offset;
  }
}

TEST(SolidEngine, ArcsCutAlongTheirCircleInEitherDirectionAndAsWholeCircles) {
  Files files;
  Target target;
  SolidEngine engine;
  ASSERT_TRUE(engine.Open(files.project, &target.target));
  ASSERT_TRUE(engine.Command("1 20003 T3 1 0.1 0 0 0 0 0 2 0.1 2 1 0 0 0 0"));
  ASSERT_TRUE(engine.Command("2 7000 2 1 -0.2"));
  // A whole counter-clockwise circle of radius 0.5 about (1.5, 1), as two halves.
  ASSERT_TRUE(engine.Command("3 7173 1.5 1 -0.2 1 1 -0.2"));
  ASSERT_TRUE(engine.Command("4 7173 1.5 1 -0.2 2 1 -0.2"));
  EXPECT_DOUBLE_EQ(engine.Position()[0], 2);
  // The first three angles lie in the upper half, cut by the first arc, and the last two in the
  // lower half, cut by the second.
  for (double angle : {0.3, 1.2, 2.5, 3.7, 5.1})
    EXPECT_NEAR(*engine.HeightAt(1.5 + 0.5 * std::cos(angle), 1 + 0.5 * std::sin(angle)), -0.2, 1e-9) << angle;
  EXPECT_DOUBLE_EQ(*engine.HeightAt(1.5, 1), 0) << "the centre stays";
  // A clockwise quarter from (2, 1) to (1.5, 0.5) cuts the lower right only.
  ASSERT_TRUE(engine.Command("5 7000 2 1 -0.4"));
  ASSERT_TRUE(engine.Command("6 7172 1.5 1 -0.4 1.5 0.5 -0.4"));
  EXPECT_NEAR(*engine.HeightAt(1.5 + 0.5 * std::cos(-0.8), 1 + 0.5 * std::sin(-0.8)), -0.4, 1e-9);
  // Angle 0.8 keeps the depth of the first circle: an arc taken the wrong way round would have
  // passed here and cut it to -0.4.
  EXPECT_NEAR(*engine.HeightAt(1.5 + 0.5 * std::cos(0.8), 1 + 0.5 * std::sin(0.8)), -0.2, 1e-9);
}

TEST(SolidEngine, MalformedLinesAreRefusedAndChangeNothing) {
  Files files;
  Target target;
  SolidEngine engine;
  ASSERT_TRUE(engine.Open(files.project, &target.target));
  // The lines cover bad line numbers, too few or too many values, numbers that are not finite, too
  // large or followed by other characters, codes that are not accepted, stock sizes of zero or
  // less, and tools with a bad name, shape or diameter. In one, the corner radius 0.2 exceeds half
  // the 0.25 diameter.
  const char* const refused[] = {
      "", "1", "x 7001 0 0 0", "-1 7001 0 0 0", "1 7001 0 0", "1 7001 0 0 0 0", "1 7001 0 0 nan",
      "1 7001 0 0 1e400", "1 7001 0 0 2e6", "1 7001 0 0 0x", "1 9999 0 0 0", "1 7174 0 0 0 1 1 1",
      "1 7173 0 0 0 1 1", "1 24000 0 0 0 0 2 1", "1 24000 0 0 0 3 -2 1", "1 24000 0 0 0 3 2",
      "1 20003 X3 1 0.25 0 0 0 0 0 2", "1 20003 T 1 0.25 0 0 0 0 0 2", "1 20003 T3 9 0.25 0 0 0 0 0 2",
      "1 20003 T3 1 -1 0 0 0 0 0 2", "1 20003 T3 3 0.25 0.2 0 0 0 0 2", "1 20003 T3 1 0.25 0 0",
      "1 20003 T3 1.5 0.25 0 0 0 0 0 2",
  };
  for (const char* line : refused) EXPECT_FALSE(engine.Command(line)) << '"' << line << '"';
  EXPECT_DOUBLE_EQ(engine.Position()[2], 0.5);
  EXPECT_DOUBLE_EQ(*engine.HeightAt(1.5, 1), 0);
  EXPECT_EQ(engine.Tool(3), nullptr);
  // An empty spindle (diameter 0) is a tool that cuts nothing.
  ASSERT_TRUE(engine.Command("2 20000 T0 2 0 0 0 0 0 0 1 0 1 1 0 0 0 0"));
  ASSERT_TRUE(engine.Command("3 7001 1.5 1 -1"));
  EXPECT_DOUBLE_EQ(*engine.HeightAt(1.5, 1), 0);
}

TEST(SolidEngine, OpensOnlyWithAProjectThatNamesAReadableSetUp) {
  Target target;
  SolidEngine engine;
  EXPECT_FALSE(engine.Open("/nonexistent/TESTPREV.PRJ", &target.target));
  Files noSetupLine({kSetup[0]}, "# nothing named\n");
  EXPECT_FALSE(engine.Open(noSetupLine.project, &target.target));
  Files relative({std::begin(kSetup), std::end(kSetup)}, "SETUP=PREVIEW.RVP\n");
  EXPECT_TRUE(engine.Open(relative.project, &target.target)) << "relative to the project's folder";
  // A stock of height 0 is refused, and one refused set-up line fails the whole opening.
  Files badLine({"0 24000 0 0 -1.5 3 2 0"});
  EXPECT_FALSE(engine.Open(badLine.project, &target.target));
  // The opening with the relative path succeeded, so this shows that a failed opening also closes
  // what was open before.
  EXPECT_FALSE(engine.IsOpen());
}

TEST(SolidEngine, TheLibrarysCallsRefuseLinesWhileClosedAndDrawWhenRefreshed) {
  // The library is built beside the test program.
  const std::filesystem::path folder = vm::sys::ModulePathOf(reinterpret_cast<const void*>(&ProgramFolderMark)).parent_path();
  auto library = vm::sys::SharedLibrary::Open(folder / outside::preview::kLibraryName);
  ASSERT_NE(library, nullptr);
  auto* open = library->Function<PreviewOpenFn>(outside::preview::kOpenName);
  auto* close = library->Function<PreviewCloseFn>(outside::preview::kCloseName);
  auto* refresh = library->Function<PreviewRefreshFn>(outside::preview::kRefreshName);
  auto* angles = library->Function<PreviewSetViewAnglesFn>(outside::preview::kSetViewAnglesName);
  auto* command = library->Function<PreviewCommandFn>(outside::preview::kCommandName);
  ASSERT_TRUE(open && close && refresh && angles && command);
  EXPECT_NE(command("1 7001 0 0 0"), 0) << "nothing is open";
  Files files;
  Target target;
  EXPECT_NE(open(files.project.c_str(), &target.target, 100, 100), 0) << "the size must be the target's";
  EXPECT_NE(open(files.project.c_str(), nullptr, 320, 240), 0);
  angles(-150, 60);
  ASSERT_EQ(open(files.project.c_str(), &target.target, 320, 240), 0);
  EXPECT_EQ(command("1 7001 1 1 -0.2"), 0);
  EXPECT_NE(command("2 7001 1 1"), 0);
  refresh();
  // Row 120, column 160 is the middle of the 320 x 240 picture and pixel 0 its top left corner.
  // Both start as 0, so a picture that was not drawn would fail here.
  EXPECT_NE(target.pixels[120 * 320 + 160], target.pixels[0]) << "the stock is drawn in the middle";
  close();
  EXPECT_NE(command("3 7001 0 0 0"), 0);
}

TEST(SolidEngine, APocketDrawnFromTheViewAnglesShowsTheCutFaces) {
  Files files;
  Target target;
  SolidEngine engine;
  ASSERT_TRUE(engine.Open(files.project, &target.target));
  for (const char* line : kPocket) ASSERT_TRUE(engine.Command(line));
  engine.SetViewAngles(-150, 60);
  // RGB32 takes four bytes a pixel, so rows follow each other without padding and the bits can be
  // handed over as one uint32_t array.
  QImage image(640, 480, QImage::Format_RGB32);
  engine.Render(reinterpret_cast<uint32_t*>(image.bits()), image.width(), image.height());
  int brass = 0;
  int steel = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      // The two counts cannot share a pixel: one needs red more than 40 above blue, the other a
      // difference under 24. The green floor keeps dark grey pixels out of the steel count.
      if (qRed(p) > qBlue(p) + 40) ++brass;  // the cut faces
      if (std::abs(qRed(p) - qBlue(p)) < 24 && qGreen(p) > 60) ++steel;
    }
  EXPECT_GT(brass, 500);
  EXPECT_GT(steel, 20000);
  const std::string png = vm::ui::testing::PictureFolder() + "/solid-pocket.png";
  EXPECT_TRUE(image.save(QString::fromStdString(png)));
}

}  // namespace
