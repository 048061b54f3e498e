// The list and the tip on Qt, offscreen: keys typed into a plain-text edit reach auto-completion
// first, the popups appear as children of the edit under the caret, and both are saved as
// pictures.
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>

#include "VornControls/autocomplete/AutoCompletePropPage.h"
#include "VornControls/autocomplete/AutoCompleteViews.h"
#include "VornControls/autocomplete/CommandPopup.h"
#include "VornControls/autocomplete/testing/StubCompiler.h"
#include "platform/profile/Registry.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/WindowPicture.h"
#include "platform/ui/testing/Pictures.h"
#include "platform/ui/testing/UiTest.h"

namespace vm::vorn {
namespace {

// Drives auto-completion with simulated keys and compares the edit's text, the popup state and the
// widgets on screen. The fixture ties a plain-text edit, a CCommandPopup and a key filter to a
// stub compiler, whose canned symbol lists and declarations decide what the popups offer. Tests
// type into the edit, then look at the result from both sides: the popup for selection and tips,
// the filter's Window() for the widgets. The property page and the placement arithmetic are tested
// without typing. Colour checks need one pixel of exactly the wanted RGB value, so a blended shade
// does not count.
bool HasColour(const QImage& image, const QColor& colour) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).rgb() == colour.rgb()) return true;
    return false;
}

class AutoCompleteWidgets : public ui::testing::UiTest {
protected:
    // Builds the parts in dependency order: the filter takes the edit, the popup and the compiler,
    // so it comes last.
    void SetUp() override {
        UiTest::SetUp();
        // The property page test writes its settings under this key. Deleting the key first lets
        // each test start from the defaults, whatever ran before it.
        profile::RegKey::DeleteTree(profile::Hive::CurrentUser, kVornEditorKey);
        // The order of these lines is the row order the tests count on: row 0 is Print, row 1
        // Private, row 2 prize.
        compiler->symbolLists["pri"] = "Keyword,Print\nKeyword,Private\nVariable,prize\n";
        compiler->declarations["Move"] = "Sub Move(first, second, third)";
        edit = std::make_unique<QPlainTextEdit>();
        edit->resize(520, 320);
        edit->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(edit.get()));
        edit->setFocus();
        popup = std::make_unique<CCommandPopup>();
        filter = new AutoCompleteKeyFilter(edit.get(), *popup, compiler.Get());
    }
    // Destroys the edit before the popup. Left to the members' own destruction, which runs in
    // reverse order of declaration, the popup would go first.
    void TearDown() override {
        popup->CloseList();
        popup->CloseAllTips();
        edit.reset();
        popup.reset();
        UiTest::TearDown();
    }

    // cursorRect() is in viewport coordinates, while a popup that is a child of the edit has its
    // geometry in the edit's. Adding the viewport's position makes the two comparable.
    QRect CaretRect() const { return edit->cursorRect().translated(edit->viewport()->pos()); }

    com::ComPtr<testing::StubCompiler> compiler = com::MakeObject<testing::StubCompiler>();
    std::unique_ptr<QPlainTextEdit> edit;
    std::unique_ptr<CCommandPopup> popup;
    // Not deleted by the fixture, which keeps the pointer just to reach the popup widgets.
    AutoCompleteKeyFilter* filter = nullptr;
};

TEST_F(AutoCompleteWidgets, TheListOpensUnderTheCaretAndTabInsertsItsEntry) {
    QTest::keyClicks(edit.get(), "pri");
    AutoCompleteListWidget* list = filter->Window().ListWidget();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ui::ControlId(list), CAutoCompleteList::kControlId);
    EXPECT_TRUE(list->isVisible());
    EXPECT_GT(list->geometry().top(), CaretRect().top());  // below the caret line
    EXPECT_TRUE(edit->rect().contains(list->geometry()));
    // Three entries give three rows, and the 2 is one pixel of frame above and one below them.
    EXPECT_EQ(list->height(), 3 * list->RowHeight() + 2);
    EXPECT_EQ(edit->toPlainText(), "pri");

    const std::string png = ui::testing::PictureFolder() + "/autocomplete-list.png";
    ASSERT_TRUE(ui::SaveWindowPicture(edit.get(), png));
    const QImage picture = list->grab().toImage();
    EXPECT_TRUE(HasColour(picture, list->palette().color(QPalette::Highlight)));  // row 0 selected
    // The strip holds the kind icons side by side, so kind times icon size is the left edge of the
    // keyword icon; the 2, 2 offset samples a pixel inside it.
    EXPECT_TRUE(HasColour(picture, KindIconStrip().pixelColor(kKindKeyword * kKindIconSize + 2, 2)));

    QTest::keyClick(edit.get(), Qt::Key_Down);
    EXPECT_EQ(popup->SelectedText(), "Private");
    EXPECT_EQ(edit->toPlainText(), "pri");  // the list took the key
    QTest::keyClick(edit.get(), Qt::Key_Tab);
    EXPECT_EQ(edit->toPlainText(), "Private");
    EXPECT_EQ(filter->Window().ListWidget(), nullptr);
    edit->undo();  // the completion is one step
    EXPECT_EQ(edit->toPlainText(), "pri");
}

TEST_F(AutoCompleteWidgets, ADoubleClickInsertsTheRowAndASpace) {
    QTest::keyClicks(edit.get(), "x = pri");
    AutoCompleteListWidget* list = filter->Window().ListWidget();
    ASSERT_NE(list, nullptr);
    // Skips the one-pixel frame and two whole rows, then goes half a row down. With a row height
    // of 15, y is 1 + 30 + 7 = 38, inside row 2, which covers 31 to 45.
    const QPoint row2(30, 1 + 2 * list->RowHeight() + list->RowHeight() / 2);
    QTest::mouseDClick(list, Qt::LeftButton, Qt::NoModifier, row2);
    // Waits for the text instead of reading it straight after the click. Unlike Tab, the double
    // click leaves a space after the word.
    EXPECT_TRUE(PumpUntil([&] { return edit->toPlainText() == "x = prize "; }));
    EXPECT_EQ(filter->Window().ListWidget(), nullptr);
}

TEST_F(AutoCompleteWidgets, TheTipHighlightsTheParameterBeingTyped) {
    QTest::keyClicks(edit.get(), "Move(");
    std::vector<AutoCompleteTipWidget*> tips = filter->Window().TipWidgets();
    ASSERT_EQ(tips.size(), 1u);
    AutoCompleteTipWidget* tip = tips.front();
    EXPECT_EQ(ui::ControlId(tip), CAutoCompletePrompt::kControlId);
    EXPECT_TRUE(tip->isVisible());
    EXPECT_GE(tip->geometry().top(), CaretRect().bottom() + 3);
    EXPECT_TRUE(HasColour(tip->grab().toImage(), QColor(204, 0, 0)));

    QTest::keyClicks(edit.get(), "1, ");
    // The span is half open, so its length is end - start. In "Sub Move(first, second, third)" the
    // expected text runs from offset 15 up to, not including, 22; the blank after the comma
    // belongs to the parameter.
    const ParameterSpan span = popup->NewestTip()->Highlight();
    EXPECT_EQ(popup->NewestTip()->Text().substr(static_cast<std::size_t>(span.start),
                                                static_cast<std::size_t>(span.end - span.start)),
              " second");
    const std::string png = ui::testing::PictureFolder() + "/autocomplete-tip.png";
    ASSERT_TRUE(ui::SaveWindowPicture(edit.get(), png));

    QTest::keyClicks(edit.get(), "2, 3)");
    EXPECT_TRUE(filter->Window().TipWidgets().empty());
    EXPECT_EQ(edit->toPlainText(), "Move(1, 2, 3)");
}

TEST_F(AutoCompleteWidgets, ALongDeclarationWrapsAtItsParameters) {
    compiler->declarations["Wide"] =
        "Sub Wide(firstArgumentWithALongName, secondArgumentWithALongName, thirdArgumentWithALongName, "
        "fourthArgumentWithALongName)";
    // Narrowed before the parenthesis is typed, so that the tip is laid out for the small width
    // and has to wrap.
    edit->resize(300, 320);
    QTest::keyClicks(edit.get(), "Wide(");
    std::vector<AutoCompleteTipWidget*> tips = filter->Window().TipWidgets();
    ASSERT_EQ(tips.size(), 1u);
    EXPECT_FALSE(tips.front()->LineBreaks().empty());
    EXPECT_LE(tips.front()->geometry().right(), edit->viewport()->geometry().right())
        << tips.front()->geometry().x() << "," << tips.front()->geometry().width() << " in "
        << edit->viewport()->geometry().x() << "," << edit->viewport()->geometry().width();
    // Taller than two lines of the edit's font, so a single break with no further growth would not
    // pass.
    EXPECT_GT(tips.front()->height(), 2 * QFontMetrics(edit->font()).height());
    ASSERT_TRUE(ui::SaveWindowPicture(edit.get(), ui::testing::PictureFolder() + "/autocomplete-tip-wrapped.png"));
}

TEST_F(AutoCompleteWidgets, LosingTheFocusClosesEveryPopup) {
    // Opens both popups at once: the parenthesis brings up the tip, and the letters after it bring
    // up the list.
    QTest::keyClicks(edit.get(), "Move(pri");
    ASSERT_NE(filter->Window().ListWidget(), nullptr);
    ASSERT_EQ(popup->TipCount(), 1);
    QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
    // sendEvent delivers before it returns, so the popups can be checked on the next line, and the
    // event may live on the stack. No second window is needed to take the focus.
    QCoreApplication::sendEvent(edit.get(), &out);
    EXPECT_EQ(popup->List(), nullptr);
    EXPECT_EQ(popup->TipCount(), 0);
}

TEST_F(AutoCompleteWidgets, AResizedListStaysInsideTheTextWindow) {
    QTest::keyClicks(edit.get(), "pri");
    AutoCompleteListWidget* list = filter->Window().ListWidget();
    ASSERT_NE(list, nullptr);
    // Far larger than the 520 by 320 edit, so the list has to cut the size down itself. The bounds
    // below also keep a scroll bar's breadth free at the right and bottom.
    list->resize(2000, 2000);
    const int thumb = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    EXPECT_TRUE(edit->rect().adjusted(0, 0, -thumb, -thumb).contains(list->geometry()));
    EXPECT_GT(list->width(), 100);
}

TEST_F(AutoCompleteWidgets, ThePageInAPropertySheet) {
    ui::PropertySheetModel model("Command Prompt Properties");
    // Declared before the sheet that refers to it, so it is destroyed after the sheet.
    CAutoCompletePropPage page;
    ui::PropertySheet sheet(model);
    AddAutoCompletePropPage(sheet, page);
    sheet.OpenModeless();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    auto* counts = qobject_cast<QListWidget*>(ui::FindControl(&sheet, kIdcTriggerCount));
    ASSERT_NE(counts, nullptr);
    ASSERT_EQ(counts->count(), 6);
    EXPECT_EQ(counts->item(0)->text(), "2");
    EXPECT_EQ(counts->item(5)->text(), "7");
    // Row r stands for a count of r + 2, so with nothing stored the page preselects 4.
    EXPECT_EQ(counts->currentRow(), 2);
    auto* list = qobject_cast<QCheckBox*>(ui::FindControl(&sheet, kIdcShowKeywordList));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->text(), "Show Autocomplete keywords and identifiers list:");
    list->click();
    EXPECT_FALSE(counts->isEnabled());
    EXPECT_FALSE(ui::FindControl(&sheet, kIdcHotKeyNote)->isEnabled());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    ASSERT_TRUE(ui::SaveWindowPicture(&sheet, ui::testing::PictureFolder() + "/autocomplete-page.png"));
    EXPECT_TRUE(sheet.Apply());
    auto key = profile::RegKey::Open(profile::Hive::CurrentUser, kVornEditorKey);
    ASSERT_TRUE(key);
    // SetUp deleted the key, so this value comes from Apply(). Unticking the box must clear the
    // keyword list bit and leave the other bits of 252 as they were.
    EXPECT_EQ(key->GetDword(kPopupsValueName), 252u & ~kPopupsKeywordList);
    sheet.reject();
}

// Checks PlaceList with fixed metrics and no widgets. The width is 100 + 3.25 * 16 = 152, and the
// height is 10 * 15 plus two frame pixels, also 152. Below the caret the top is 20 + 17 = 37. From
// 250 the list would end at 250 + 17 + 152 = 419, past 300, so it moves up to 250 - 152 = 98. At
// the right edge, x becomes 400 - 152 = 248.
TEST(AutoCompleteListPlacement, BelowTheCaretOrAboveWhenTheRowsDoNotFit) {
    const QRect client(0, 0, 400, 300);
    ListMetrics m;
    m.widest = 100;
    m.rows = 20;
    m.rowHeight = 15;
    m.scrollBarWidth = 16;
    m.frame = 1;
    m.caretLineOffset = 17;
    // 10 rows at most; width = widest + 3.25 scroll bars.
    EXPECT_EQ(PlaceList(m, QRect(40, 20, 1, 13), client), QRect(40, 37, 152, 152));
    // Near the bottom: above the caret line.
    EXPECT_EQ(PlaceList(m, QRect(40, 250, 1, 13), client), QRect(40, 98, 152, 152));
    // Near the right edge: moved left to stay inside.
    EXPECT_EQ(PlaceList(m, QRect(390, 20, 1, 13), client), QRect(248, 37, 152, 152));
    // Never wider than the window less its edge and scroll bar.
    m.widest = 1000;
    // Uncapped, the width would be 1000 + 52 = 1052; the cap leaves 382.
    EXPECT_EQ(PlaceList(m, QRect(0, 20, 1, 13), client).width(), 400 - 2 - 16);
}

}  // namespace
}  // namespace vm::vorn
