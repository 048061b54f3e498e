// The command prompt's window offscreen: a typed line run and drawn in real fonts (saved as a
// picture), clicks that leave the caret alone, the menu's commands, the macro editor capturing a
// shortcut that then runs its macro, and the property frame.
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>

#include "VornControls/autocomplete/AutoCompleteViews.h"
#include "VornControls/prompt/CommandPromptIds.h"
#include "VornControls/prompt/CommandPromptObject.h"
#include "VornControls/prompt/CommandPromptWidget.h"
#include "VornControls/prompt/MacroDlg.h"
#include "platform/com/ClassTable.h"
#include "platform/profile/Registry.h"
#include "platform/ui/LoopApartment.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/WindowPicture.h"
#include "platform/ui/testing/Pictures.h"
#include "platform/ui/testing/UiTest.h"

namespace vm::vorn {
namespace {

template <class T>
T* ChildWithId(QWidget* parent, int id) {
    for (T* child : parent->findChildren<T*>())
        if (child->property("controlId").toInt() == id) return child;
    return nullptr;
}

class PromptWidgetTest : public ui::testing::UiTest {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(S_OK, com::RegisterServerLibrary(VORNCOMPILER_LIBRARY)); }

    void SetUp() override {
        UiTest::SetUp();
        // The window's thread serves the worker's calls from its loop.
        apartment = std::make_unique<ui::LoopApartment>(App());
        profile::RegKey::DeleteTree(profile::Hive::CurrentUser, CMacroArray::ProfileKey());
        control = com::MakeObject<CCommandPromptCtrlObject>();
        ASSERT_EQ(control->Prompt().setCompiler(13), 0);
        window.reset(static_cast<CCommandPromptWidget*>(control->CreateControlWindow(nullptr)));
        ASSERT_NE(window, nullptr);
        window->resize(480, 240);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->setFocus();
    }
    void TearDown() override {
        window.reset();
        control = nullptr;
        apartment.reset();
        UiTest::TearDown();
    }

    // Types the line and Enter, and waits until its run has ended and been drawn.
    void Enter(const QString& line) {
        QTest::keyClicks(window.get(), line);
        QTest::keyClick(window.get(), Qt::Key_Return);
        ASSERT_TRUE(PumpUntil([this] { return !control->Prompt().Running(); }));
        Pump();
    }

    std::unique_ptr<ui::LoopApartment> apartment;
    com::ComPtr<CCommandPromptCtrlObject> control;
    std::unique_ptr<CCommandPromptWidget> window;
};

TEST_F(PromptWidgetTest, ATypedLineRunsAndIsDrawn) {
    Enter(QStringLiteral("Print 7 * 6"));
    EXPECT_EQ(control->Prompt().Text(), "Print 7 * 6\r\n42\r\n");
    EXPECT_EQ(window->toPlainText(), QStringLiteral("Print 7 * 6\n42\n"));
    EXPECT_EQ(window->textCursor().position(), window->toPlainText().size()) << "the caret after the output";
    EXPECT_EQ(window->font().family(), QStringLiteral("Courier New"));

    // A click gives the focus and leaves the caret where it was.
    QTest::mouseClick(window->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(control->Prompt().Edit().Caret(), static_cast<int>(control->Prompt().Text().size()));

    const std::string png = ui::testing::PictureFolder() + "/command-prompt.png";
    ASSERT_TRUE(ui::SaveWindowPicture(window.get(), png));
    QImage picture(QString::fromStdString(png));
    ASSERT_FALSE(picture.isNull());
    const int lineHeight = window->fontMetrics().height();
    const QRgb background = picture.pixel(picture.width() / 2, picture.height() - 8);
    auto inkInRow = [&](int row) {
        int ink = 0;
        for (int y = 4 + row * lineHeight; y < 4 + (row + 1) * lineHeight && y < picture.height(); ++y)
            for (int x = 0; x < picture.width() / 2; ++x) ink += picture.pixel(x, y) != background;
        return ink;
    };
    EXPECT_GT(inkInRow(0), 0) << "the typed line";
    EXPECT_GT(inkInRow(1), 0) << "its output";
    EXPECT_EQ(inkInRow(4), 0) << "nothing below";
}

// Tab takes the keyword from the list; the space typed next stays in the line.
TEST_F(PromptWidgetTest, TheSpaceAfterAKeywordTakenWithTabIsKept) {
    QTest::keyClicks(window.get(), QStringLiteral("Pri"));
    Pump();
    ASSERT_NE(window->PopupHost().ListWidget(), nullptr);
    QTest::keyClick(window.get(), Qt::Key_Tab);
    Pump();
    ASSERT_EQ(control->Prompt().Text(), "Print");
    Enter(QStringLiteral(" 3+3"));
    EXPECT_EQ(control->Prompt().Text(), "Print 3+3\r\n6\r\n");
}

// Typing a keyword's first letters opens auto-completion's list under the caret, in this window;
// Escape closes it without touching the text.
TEST_F(PromptWidgetTest, TypingOpensTheCompletionListInTheWindow) {
    QTest::keyClicks(window.get(), QStringLiteral("Pri"));
    Pump();
    AutoCompleteListWidget* list = window->PopupHost().ListWidget();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    EXPECT_GT(list->geometry().top(), window->cursorRect().top()) << "under the caret";
    QTest::keyClick(window.get(), Qt::Key_Escape);
    Pump();
    EXPECT_EQ(control->Prompt().Popup().List(), nullptr);
    EXPECT_EQ(control->Prompt().Text(), "Pri");
}

TEST_F(PromptWidgetTest, MenuCommandsWorkOnTheText) {
    Enter(QStringLiteral("Print 1"));
    control->OnCommand(kIdEditSelectAll);
    control->OnCommand(kIdEditCopy);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Print 1\r\n1\r\n"));
    control->OnCommand(kIdEditClear);
    Pump();
    EXPECT_EQ(control->Prompt().Text(), "");
    EXPECT_EQ(window->toPlainText(), QString());
    QApplication::clipboard()->setText(QStringLiteral("Print 2\n"));
    control->OnCommand(kIdEditPaste);
    EXPECT_EQ(control->Prompt().Text(), "Print 2\r\n") << "pasted line ends as the prompt keeps them";
}

// Ctrl+Shift+F5 captured by the editor's shortcut field, code typed, OK: the macro is saved and
// the shortcut runs it in the prompt.
TEST_F(PromptWidgetTest, TheMacroEditorBindsAShortcutThatRunsTheMacro) {
    int shown = 0;
    QStringList seen;  // the field's text after Ctrl down, Ctrl up, Ctrl+Shift+F5
    OnModal<QDialog>([&](QDialog* dialog) {
        auto* list = ChildWithId<QComboBox>(dialog, kIdcMacroList);
        auto* field = ChildWithId<QLineEdit>(dialog, kIdcMacroHotKey);
        auto* code = ChildWithId<QPlainTextEdit>(dialog, kIdcMacroCode);
        if (!list || !field || !code) return dialog->reject();
        shown = list->currentIndex() + 1;
        field->setFocus();
        QTest::keyPress(field, Qt::Key_Control, Qt::ControlModifier);
        seen << field->text();
        QTest::keyRelease(field, Qt::Key_Control, Qt::NoModifier);
        seen << field->text();
        QTest::keyPress(field, Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier);
        seen << field->text();
        code->setPlainText(QStringLiteral("Print 5"));
        dialog->accept();
    });
    control->OnCommand(kIdPromptMacros);
    EXPECT_EQ(seen, QStringList({"Ctrl+", "", "Ctrl+Shift+F5"})) << seen.join("|").toStdString();
    ASSERT_GE(shown, 1);
    const CHotKey& macro = control->Prompt().Macros()[shown - 1];
    EXPECT_EQ(macro.key, 116);
    EXPECT_TRUE(macro.ctrl && macro.shift && !macro.alt && macro.virtualKey);
    EXPECT_EQ(macro.code, "Print 5");
    CMacroArray stored;
    stored.Load();
    EXPECT_EQ(stored[shown - 1].text, "Ctrl+Shift+F5") << "saved after OK";

    QTest::keyClick(window.get(), Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(PumpUntil([this] { return !control->Prompt().Running(); }));
    EXPECT_EQ(control->Prompt().Text(), "Executing Macro " + std::to_string(shown) + "...\r\n5\r\n");
}

TEST_F(PromptWidgetTest, ThePropertyFrameShowsTheAutoCompletionPage) {
    QStringList tabs;
    QString title;
    OnModal<QDialog>([&](QDialog* dialog) {
        title = dialog->windowTitle();
        if (auto* pages = dialog->findChild<QTabWidget*>())
            for (int i = 0; i < pages->count(); ++i) tabs << pages->tabText(i);
        dialog->reject();
    });
    control->OnCommand(kIdPromptProperties);
    EXPECT_EQ(title, QStringLiteral("Vorn Command Prompt Build 5563 Properties"));
    EXPECT_TRUE(tabs.contains(QStringLiteral("Autocomplete Properties"))) << tabs.join(",").toStdString();
}

}  // namespace
}  // namespace vm::vorn
