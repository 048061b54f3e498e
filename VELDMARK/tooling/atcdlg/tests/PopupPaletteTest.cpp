// The station palette's geometry, where it opens, which station the pointer is over and what its
// caption says.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "VELDMARK/tooling/Atc4Station.h"
#include "VELDMARK/tooling/ToolLibrary.h"
#include "VELDMARK/tooling/atcdlg/PopupPalette.h"
#include "platform/testing/HermeticFolders.h"

namespace veld::test {
namespace {

TEST(PopupPaletteTest, ColumnsAreTheSquareRootOfTheStationsButAtLeastFour) {
  const struct {
    int stations;
    int columns;
    int rows;
  } cases[] = {{20, 4, 5}, {12, 4, 3}, {2, 4, 1}, {4, 4, 1}, {25, 5, 5}, {1, 4, 1}};
  for (const auto& k : cases) {
    PaletteGeometry g(k.stations, 11);
    EXPECT_EQ(g.Columns(), k.columns) << k.stations;
    EXPECT_EQ(g.Rows(), k.rows) << k.stations;
  }
}

TEST(PopupPaletteTest, CellsCaptionAndSizeFollowTheCellPitch) {
  PaletteGeometry g(20, 11);
  // 30 pixels across and down per cell, 1 pixel in from the margin.
  EXPECT_EQ(g.Width(), 2 + 28 * 4);
  EXPECT_EQ(g.Height(), 32 * 5 + 2 * (2 + 11) + 4);
  EXPECT_EQ(g.Cell(0), (PaletteRect{3, 3, 29, 33}));
  EXPECT_EQ(g.Cell(5), (PaletteRect{3 + 28, 3 + 32, 29 + 28, 33 + 32}));
  EXPECT_EQ(g.Inner(0), (PaletteRect{5, 5, 27, 31}));
  // The caption area is the row after the last, the cells' width, grown by the margin.
  EXPECT_EQ(g.CaptionArea(), (PaletteRect{1, 3 + 5 * 32 - 2, 3 + 3 * 28 + 26 + 2, 3 + 5 * 32 + 24 + 2}));
}

TEST(PopupPaletteTest, ThePointerIsOverACellStaysBetweenCellsAndIsNoneBelowOrOutside) {
  PaletteGeometry g(6, 11);
  const struct {
    int x;
    int y;
    int current;
    int station;
  } cases[] = {
      {10, 10, -1, 0},   // first cell
      {40, 40, -1, 5},   // second row, second column
      {70, 40, -1, -1},  // a cell past the last station
      {30, 10, 3, 3},    // the gap between two cells keeps the station
      {10, 70, 2, -1},   // the caption area
      {-1, 10, 2, -1},   // outside
  };
  for (const auto& k : cases) EXPECT_EQ(g.HitTest(k.x, k.y, k.current), k.station) << k.x << "," << k.y;
}

TEST(PopupPaletteTest, ThePaletteOpensUnderTheButtonAndStaysOnTheDesktop) {
  const PaletteRect desktop{0, 0, 1024, 768};
  EXPECT_EQ(PlacePalette({100, 50, 130, 80}, 114, 190, desktop), (PaletteRect{98, 81, 212, 271}));
  // Too far right: moved left so that it ends at the desktop's edge, then 2 more.
  EXPECT_EQ(PlacePalette({1000, 50, 1024, 80}, 114, 190, desktop), (PaletteRect{908, 81, 1022, 271}));
  // Too low: its bottom meets the desktop's bottom.
  EXPECT_EQ(PlacePalette({100, 700, 130, 730}, 114, 190, desktop), (PaletteRect{98, 578, 212, 768}));
  // Left of the desktop.
  EXPECT_EQ(PlacePalette({-50, 50, -20, 80}, 114, 190, desktop), (PaletteRect{-2, 81, 112, 271}));
}

TEST(PopupPaletteTest, TheCaptionSaysWhatChoosingTheStationDoes) {
  const auto folder = vm::testing::MakeTempFolder("palette");
  const std::string path = (folder / "QRZTools.INI").string();
  std::ofstream(path, std::ios::binary)
      << "[ToolMaterials]\nToolMaterialCount=1\n[Material01]\nName=HSS\n"
         "[Tool07]\nType=1\nMatl=HSS\nDiam=0.25\nStation=2\n";
  auto library = std::make_shared<CToolLibrary>();
  ASSERT_TRUE(library->Load(path));
  SetToolLibrary(library, path);
  CAtc4StationSim atc;
  atc.SetStationTool(1, 7);
  const std::string diameter = library->GetTool(7).FormatDiameter(false);
  EXPECT_EQ(PaletteCaption(&atc, 0, 2, false), "Cancel");
  EXPECT_EQ(PaletteCaption(&atc, 2, 2, false), "Remove Tool 7\n" + diameter);
  EXPECT_EQ(PaletteCaption(&atc, 2, 1, false), "Insert Tool 7\n" + diameter);
  EXPECT_EQ(PaletteStationTool(&atc, 2), 7);
  for (int item : {0, 5, 4097}) EXPECT_EQ(PaletteStationTool(&atc, item), 0) << item;
  SetToolLibrary(nullptr, "");
}

}  // namespace
}  // namespace veld::test
