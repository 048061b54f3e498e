#include "platform/ui/testing/UiTest.h"

#include "platform/ui/Splitter.h"
#include "platform/ui/TreeView.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMouseEvent>

#include <set>

namespace vm::ui {
namespace {

using testing::UiTest;

class Tree : public UiTest {
 protected:
  // A tree of two levels: "Mills" with its machines, shown at a size that fits them.
  void SetUp() override {
    UiTest::SetUp();
    tree_ = std::make_unique<TreeView>();
    tree_->resize(300, 200);
    tree_->show();
    top_ = tree_->InsertItem("Mills");
    first_ = tree_->InsertItem("#A", top_, &a_);
    second_ = tree_->InsertItem("#B", top_, &b_);
    tree_->Expand(top_);
    tree_->OnContextMenu([this](const QPoint& screen) { menus_.push_back(screen); });
    Pump();
  }
  void RightPress(const QPoint& at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, tree_->viewport()->mapToGlobal(at), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tree_->viewport(), &press);
  }

  void TearDown() override {
    // The tests' callbacks see their locals, which are gone by now.
    tree_->OnSelectionChanged({});
    tree_->SetGreyText({});
    tree_.reset();
    UiTest::TearDown();
  }

  // Made once the toolkit's application exists.
  std::unique_ptr<TreeView> tree_;
  int a_ = 1, b_ = 2;
  TreeView::Item* top_ = nullptr;
  TreeView::Item* first_ = nullptr;
  TreeView::Item* second_ = nullptr;
  std::vector<QPoint> menus_;
};

TEST_F(Tree, ItemsKeepTheirOrderAndDataAndSelectionIsReported) {
  ASSERT_EQ(top_->childCount(), 2);
  EXPECT_EQ(top_->child(1), second_);
  EXPECT_EQ(TreeView::ItemData(second_), &b_);
  EXPECT_EQ(TreeView::ItemData(top_), nullptr);
  EXPECT_EQ(TreeView::ItemData(nullptr), nullptr);
  std::vector<void*> told;
  tree_->OnSelectionChanged([&told](TreeView::Item* item) { told.push_back(TreeView::ItemData(item)); });
  tree_->SelectItem(first_);
  tree_->SelectItem(second_);
  EXPECT_EQ(tree_->SelectedItem(), second_);
  tree_->DeleteAllItems();
  EXPECT_EQ(told, (std::vector<void*>{&a_, &b_, nullptr}));
  EXPECT_EQ(tree_->SelectedItem(), nullptr);
}

TEST_F(Tree, GreyTextIsDecidedAgainAtEveryDrawingAndNeverForTheSelection) {
  std::set<const TreeView::Item*> grey{first_};
  tree_->SetGreyText([&grey](const TreeView::Item* item) { return grey.count(item) != 0; });
  const QColor greyText = tree_->palette().color(QPalette::Disabled, QPalette::Text);
  EXPECT_EQ(tree_->TextColour(first_), greyText);
  EXPECT_NE(tree_->TextColour(second_), greyText);
  grey = {second_};
  EXPECT_NE(tree_->TextColour(first_), greyText);
  EXPECT_EQ(tree_->TextColour(second_), greyText);
  // The drawing asks the owner per item: the grey item's text shows in the grey colour.
  tree_->SelectItem(first_);
  const QImage picture = tree_->viewport()->grab().toImage();
  const QRect rect = tree_->ItemRect(second_);
  bool greySeen = false;
  for (int x = rect.left(); x <= rect.right() && !greySeen; ++x)
    for (int y = rect.top(); y <= rect.bottom() && !greySeen; ++y) greySeen = picture.pixelColor(x, y) == greyText;
  EXPECT_TRUE(greySeen);
}

TEST_F(Tree, TheMenuOpensOnARightClickedItemOrAtTheSelectionForTheKeyboard) {
  const QPoint onSecond = tree_->ItemRect(second_).center();
  RightPress(onSecond);
  EXPECT_EQ(tree_->SelectedItem(), second_);
  ASSERT_EQ(menus_.size(), 1u);
  EXPECT_EQ(menus_[0], tree_->viewport()->mapToGlobal(onSecond));

  // Below every item: nothing is selected anew and no menu opens.
  RightPress(QPoint(5, 190));
  EXPECT_EQ(tree_->SelectedItem(), second_);
  EXPECT_EQ(menus_.size(), 1u);

  // The keyboard's menu key opens at the bottom-left corner of the selected item.
  QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0), tree_->viewport()->mapToGlobal(QPoint(0, 0)));
  QCoreApplication::sendEvent(tree_->viewport(), &key);
  ASSERT_EQ(menus_.size(), 2u);
  EXPECT_EQ(menus_[1], tree_->viewport()->mapToGlobal(tree_->ItemRect(second_).bottomLeft()));
  // The mouse's own menu event is not a second menu.
  QContextMenuEvent mouse(QContextMenuEvent::Mouse, onSecond, tree_->viewport()->mapToGlobal(onSecond));
  QCoreApplication::sendEvent(tree_->viewport(), &mouse);
  EXPECT_EQ(menus_.size(), 2u);
  tree_->SelectItem(nullptr);
  QCoreApplication::sendEvent(tree_->viewport(), &key);
  EXPECT_EQ(menus_.size(), 2u);
}

TEST_F(Tree, ASplitterPlacesItsPanesByColumnAndGivesTheLastTheRest) {
  StaticSplitter splitter(2);
  splitter.resize(800, 300);
  auto* right = new QLabel("right");
  auto* left = new QLabel("left");
  EXPECT_TRUE(splitter.SetPane(1, right));
  EXPECT_TRUE(splitter.SetPane(0, left));
  QLabel spare("spare");
  EXPECT_FALSE(splitter.SetPane(0, &spare));
  EXPECT_FALSE(splitter.SetPane(2, &spare));
  EXPECT_EQ(splitter.widget(0), left);
  splitter.SetColumnInfo(0, 200, 50);
  splitter.SetColumnInfo(1, 600, 50);
  splitter.RecalcLayout();
  splitter.show();
  Pump();
  EXPECT_EQ(splitter.ColumnWidth(0), 200);
  EXPECT_EQ(splitter.ColumnWidth(0) + splitter.ColumnWidth(1) + splitter.handleWidth(), 800);
  // A wider splitter widens the last column only.
  splitter.resize(1000, 300);
  Pump();
  EXPECT_EQ(splitter.ColumnWidth(0), 200);
  EXPECT_EQ(splitter.ColumnWidth(1), 800 - splitter.handleWidth());
}

}  // namespace
}  // namespace vm::ui
