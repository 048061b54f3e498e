// The position display without widgets: the row texts, which characters are redrawn after a
// change, the client's reaction to the publisher's change bits, and the list view's row geometry.
#include <gtest/gtest.h>

#include <memory>

#include "VELDMARK/core/PosPublisher.h"
#include "VELDMARK/shell/displays/ListRows.h"
#include "VELDMARK/shell/displays/PosRows.h"
#include "VELDMARK/shell/displays/PosViewClient.h"

TEST(PosRows, FormatsLetterValueAndUnitAtAFixedWidth) {
  struct Case {
    int axis;
    double value;
    bool inch;
    int width;
    const char* row;
  };
  const Case cases[] = {
      {0, 1.5, true, 12, "X  1.5000 in"},
      {0, -1.5, true, 12, "X -1.5000 in"},
      {0, 1.5, false, 12, "X  38.100 mm"},
      // What would show as zero carries no sign; the last decimal rounds half up.
      {0, -0.00004, true, 12, "X  0.0000 in"},
      {0, -0.00006, true, 12, "X -0.0001 in"},
      {0, 99.9999, true, 12, "X 99.9999 in"},
      {0, -99.9999, true, 12, "X-99.9999 in"},
      // Too wide for the row: the number's places show '#', letter and unit stay.
      {0, 123.4567, true, 12, "X ####### in"},
      {0, -123.4567, true, 12, "X ####### in"},
      {0, 1e12, true, 12, "X ####### in"},
      {0, -1e12, false, 12, "X ####### mm"},
      // The rotary axis in degrees (50 per unit): "deg" below 1000 degrees at W = 12, then "dg".
      {3, 1.8, true, 12, "X  90.00 deg"},
      {3, 20.0, true, 12, "X 1000.00 dg"},
      {3, -1.8, false, 12, "X -90.00 deg"},
      {3, 200.0, true, 12, "X ####### dg"},
      // The widths 10 and 15; the narrowest inch row still shows one digit before the point.
      {0, 1.5, true, 15, "X     1.5000 in"},
      {0, 1.5, true, 10, "X1.5000 in"},
      {0, -1.5, true, 10, "X###### in"},
      {1, 0.1, false, 10, "X 2.540 mm"},
      {1, 2.25, false, 10, "X ##### mm"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatPosRow('X', c.axis, c.value, c.inch, 50.0, c.width), c.row)
        << "axis " << c.axis << " value " << c.value << " width " << c.width;
  }
  EXPECT_EQ(PosDisplayWidth(20), 15);
  EXPECT_EQ(PosDisplayWidth(5), 10);
  EXPECT_EQ(PosDisplayWidth(13), 13);
}

TEST(PosRows, OnlyChangedCharactersAreRedrawnOnce) {
  PosRows rows(12);
  EXPECT_EQ(rows.Row(1), "Y           ");
  rows.SetRow(0, "X  1.5000 in");
  rows.SetRow(1, "Y  2.0000 in");
  // Row 1 is not asked for: its marks stay.
  EXPECT_TRUE(rows.InvalidateChanged(0x1));
  const std::vector<PosCell> first = rows.TakeInvalid();
  EXPECT_EQ(first.size(), 8u);  // "1.5000 in" over blanks, less the blank between
  rows.SetRow(0, "X  1.5010 in");
  EXPECT_TRUE(rows.InvalidateChanged(0x1));
  // A second batch while the first waits does not tell the window again.
  rows.SetRow(0, "X  1.5011 in");
  EXPECT_FALSE(rows.InvalidateChanged(0x1));
  EXPECT_EQ(rows.TakeInvalid(), (std::vector<PosCell>{{0, 7}, {0, 8}}));
  EXPECT_TRUE(rows.InvalidateChanged(0x2));
  EXPECT_EQ(rows.TakeInvalid().size(), 8u);
  EXPECT_FALSE(rows.InvalidateChanged(0xFF));
  EXPECT_TRUE(rows.TakeInvalid().empty());
}

class PosViewClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rows_ = std::make_shared<PosRows>(12);
    client_ = new PosViewClient(rows_, 50.0, [this] { ++notified_; });
    ASSERT_TRUE(client_->Register(publisher_, 4, "XYZA"));
  }
  std::vector<int> InvalidRows() {
    std::vector<int> rows;
    for (const PosCell& cell : rows_->TakeInvalid()) {
      if (rows.empty() || rows.back() != cell.row) rows.push_back(cell.row);
    }
    return rows;
  }
  veld::PosPublisher publisher_;
  std::shared_ptr<PosRows> rows_;
  PosViewClient* client_ = nullptr;  // owned by the publisher
  int notified_ = 0;
};

TEST_F(PosViewClientTest, AMoveRedrawsItsRowAndUnitsOrOffsetsEveryRow) {
  // Registration marks every axis.
  client_->Update();
  EXPECT_EQ(rows_->Row(0), "X  0.0000 in");
  EXPECT_EQ(rows_->Row(3), "A   0.00 deg");
  EXPECT_EQ(InvalidRows(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(notified_, 1);

  // One axis moves: only its row, only the characters that changed.
  const double moved[4] = {0, 1.25, 0, 0};
  publisher_.SetPositions(moved, 0x2);
  client_->Update();
  EXPECT_EQ(rows_->Row(1), "Y  1.2500 in");
  EXPECT_EQ(rows_->TakeInvalid(), (std::vector<PosCell>{{1, 3}, {1, 5}, {1, 6}}));

  // Nothing changed: nothing to redraw, the window is not told.
  client_->Update();
  EXPECT_TRUE(rows_->TakeInvalid().empty());
  EXPECT_EQ(notified_, 2);

  // Units: every row again, in millimetres.
  publisher_.SetInch(false);
  client_->Update();
  EXPECT_EQ(rows_->Row(1), "Y  31.750 mm");
  EXPECT_EQ(InvalidRows(), (std::vector<int>{0, 1, 2}));  // the rotary row reads as it did
  // Offsets: positions are shown relative to them.
  const double offsets[4] = {0, 0.25, 0, 0};
  publisher_.SetOffsets(offsets);
  client_->Update();
  EXPECT_EQ(rows_->Row(1), "Y  25.400 mm");
  EXPECT_EQ(client_->PendingAxes(), 0);
}

TEST_F(PosViewClientTest, AClientThatGoesFirstIsForgottenByTheWindowsLink) {
  auto link = std::make_shared<PosClientLink>();
  client_->SetLink(link);
  EXPECT_EQ(link->client, client_);
  publisher_.RemoveClient(client_);
  EXPECT_EQ(link->client, nullptr);
  EXPECT_EQ(publisher_.ClientCount(), 0);
}

TEST(ListRows, RowsStackWithTheirLineCounts) {
  // The machine information view's rows: five of one line and one of three.
  ListRows rows(6, false);
  EXPECT_EQ(rows.TotalLines(), 6);
  rows.SetRowHeights({1, 1, 1, 1, 1, 3});
  EXPECT_EQ(rows.TotalLines(), 8);
  rows.SetClientHeight(100);
  EXPECT_EQ(rows.LineHeight(), 11);  // (100 - 12) / 8
  EXPECT_EQ(rows.RowRect(0, 240), (ListRect{1, 1, 239, 12}));
  EXPECT_EQ(rows.RowRect(5, 240), (ListRect{1, 66, 239, 99}));
  EXPECT_EQ(rows.SnapHeight(105), 100);
  // With row frames the content sits 2 pixels inside.
  ListRows framed(3, true);
  framed.SetClientHeight(3 * 26);
  EXPECT_EQ(framed.LineHeight(), 24);
  EXPECT_EQ(framed.RowRect(1, 100), (ListRect{3, 29, 97, 49}));
  EXPECT_EQ(framed.RowRect(1, 100, false), (ListRect{1, 27, 99, 51}));
}
