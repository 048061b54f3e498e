// The terminal's window, offscreen: real font metrics, received text drawn and saved as a picture,
// keys typed into it, and its property frame.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QComboBox>

#include "VornControls/control/FontAndColourPropPage.h"
#include <QImage>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "FakeVornControl.h"
#include "VornControls/control/VornControllerIds.h"
#include "VornControls/terminal/TerminalWidget.h"
#include "VornControls/terminal/VornTerminalCtrl.h"
#include "VornControls/terminal/VornTerminalPropPage.h"
#include "platform/com/SafeArray.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/WindowPicture.h"
#include "platform/ui/testing/Pictures.h"
#include "platform/ui/testing/UiTest.h"

namespace vm::vorn {
namespace {

namespace cd = controller_dispid;
using com::Variant;

// Searches the whole widget tree below parent, not just its direct children, and returns the first
// match or null. A widget without the controlId property reads as 0, so id 0 would match untagged
// widgets.
template <class T>
T* ChildWithId(QWidget* parent, int id) {
    for (T* child : parent->findChildren<T*>())
        if (child->property("controlId").toInt() == id) return child;
    return nullptr;
}

// Links a terminal to a fake controller and shows its window. Received bytes go through pending:
// Receive fills it and fires the event, and the terminal fetches the bytes by reading BufferChars.
class TerminalWidgetTest : public ui::testing::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        terminal = com::MakeObject<CVornTerminalCtrl>();
        fake.SetValue(cd::SerialBufferUsage, Variant(SHORT(0)));
        fake.SetHandler(cd::BufferChars, [this](const std::vector<VARIANT*>& args, VARIANT* result) -> WORD {
            // Only the form without arguments delivers received bytes; a call with arguments
            // succeeds and leaves the result untouched.
            if (!args.empty()) return 0;
            result->vt = VT_ARRAY | VT_UI1;
            // The bytes travel as a one-dimensional array of VT_UI1 with lower bound 0. The array
            // passes to the caller with the result.
            result->parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(pending.size()));
            for (LONG i = 0; i < static_cast<LONG>(pending.size()); ++i)
                SafeArrayPutElement(result->parray, &i, &pending[static_cast<std::size_t>(i)]);
            // Emptied once handed over, so a second read gets an empty array and no byte shows up
            // twice.
            pending.clear();
            return 0;
        });
        // The fake's answers are set up before the link is made, so they are ready for whatever
        // the terminal asks from here on.
        terminal->setPCIControllerLink(9, 0, 0);
        window.reset(terminal->CreateControlWindow(nullptr));
        ASSERT_NE(window, nullptr);
        window->resize(660, 420);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        // The window goes first, while the terminal that created it still exists, and both are
        // gone before the base class tears down.
        window.reset();
        terminal = nullptr;
        UiTest::TearDown();
    }

    void Receive(const std::string& bytes) {
        // The bytes must be in place before the event fires, because the event carries none itself
        // and only prompts the terminal to fetch them.
        pending = bytes;
        fake.FireEvent(kEvTerminalReceiveEvent);
        Pump();
    }

    veld::testing::FakeVornControl fake;
    com::ComPtr<CVornTerminalCtrl> terminal;
    std::unique_ptr<QWidget> window;
    std::string pending;
};

TEST_F(TerminalWidgetTest, DrawsReceivedTextInAFixedPitchFont) {
    const TerminalMetrics metrics = terminal->Metrics();
    EXPECT_TRUE(metrics.fixedPitch);
    int width = 0, height = 0;
    static_cast<CTerminalWidget*>(window.get())->GetClientSize(width, height);
    // Only whole character cells count. With a client width of 660 and characters 8 pixels wide,
    // for example, 82 columns fit and 4 pixels are left over.
    EXPECT_EQ(terminal->GetColumns(), width / metrics.charWidth);
    EXPECT_EQ(terminal->GetLines(), height / metrics.lineHeight);

    // A proportional font, as the font database reports it, is refused.
    EXPECT_THROW(terminal->SetTerminalFont({"DejaVu Sans", 10.0, 400, false, false, false, 0}), com::COleDispatchException);
    // The refused font leaves the earlier one in use.
    EXPECT_EQ(terminal->TerminalFont().name, "Courier New");

    // The sequence counts rows and columns from 1, so 4;3 means row 3, column 2 from 0. That gives
    // one blank row and two leading blanks in the text below, where the blank after ">" is dropped
    // and byte 1 appears as [SOH].
    Receive("Vorn terminal ready\r\n> \x1b[4;3Hplaced here\x01");
    EXPECT_EQ(terminal->GetTerminalText(), "Vorn terminal ready\r\n>\r\n\r\n  placed here[SOH]");

    const std::string png = ui::testing::PictureFolder() + "/terminal.png";
    ASSERT_TRUE(ui::SaveWindowPicture(window.get(), png));
    QImage picture(QString::fromStdString(png));
    ASSERT_FALSE(picture.isNull());
    // Ink on the rows with text, none on the blank row between them.
    auto inkInRow = [&](int row) {
        // The background is sampled near the bottom right corner, which the short text on the
        // first four rows does not reach.
        const QRgb background = picture.pixel(width - 2, height - 2);
        int ink = 0;
        // Row n covers the pixel lines from n * lineHeight up to, but not including, (n + 1) *
        // lineHeight.
        for (int y = row * metrics.lineHeight; y < (row + 1) * metrics.lineHeight; ++y)
            for (int x = 0; x < width; ++x) ink += picture.pixel(x, y) != background;
        return ink;
    };
    EXPECT_GT(inkInRow(0), 0);
    EXPECT_GT(inkInRow(3), 0);
    EXPECT_EQ(inkInRow(2), 0);
}

TEST_F(TerminalWidgetTest, TypedKeysGoToTheController) {
    window->setFocus();
    QTest::keyClick(window.get(), Qt::Key_A);
    const auto sent = fake.CallsTo(cd::SerialChar);
    ASSERT_EQ(sent.size(), 1u);
    // Without Shift the A key sends the lower-case letter.
    EXPECT_EQ(sent[0].args[0].iVal, 'a');
    QTest::keyClick(window.get(), Qt::Key_E, Qt::ControlModifier);
    // Ctrl+E is taken as a command: it calls DoVornBreak, and the count of SerialChar calls stays
    // at one.
    EXPECT_EQ(fake.CallsTo(cd::DoVornBreak).size(), 1u);
    EXPECT_EQ(fake.CallsTo(cd::SerialChar).size(), 1u);
    // The terminal does not echo typed keys itself; text appears only when the controller sends
    // it, and the fake sends nothing back.
    EXPECT_EQ(terminal->GetTerminalText(), "");
}

TEST_F(TerminalWidgetTest, ThePropertyFrameSetsTheLines) {
    bool acted = false;
    // The handler has to be registered before OnCommand opens the sheet, because that call returns
    // only once the modal dialog is closed.
    OnModal<QDialog>([&](QDialog* sheet) {
        auto* specify = ChildWithId<QRadioButton>(sheet, kIdcTerminalSpecify);
        auto* lines = ChildWithId<QLineEdit>(sheet, kIdcTerminalLines);
        auto* fit = ChildWithId<QRadioButton>(sheet, kIdcTerminalFit);
        if (!specify || !lines || !fit) {
            // The sheet is closed even when a control is missing, or the modal loop would not end;
            // acted then stays false and fails the test.
            sheet->reject();
            return;
        }
        // Records the state before and after the click: the lines start disabled under the fitting
        // choice and must become enabled once a size is specified.
        acted = fit->isChecked() && !lines->isEnabled();
        specify->click();
        acted = acted && lines->isEnabled();
        lines->setText("50");
        // Accepting the sheet applies its pages, which is how the 50 reaches the terminal.
        sheet->accept();
    });
    terminal->OnCommand(kIdTerminalProperties);
    EXPECT_TRUE(acted);
    EXPECT_FALSE(terminal->GetAutoFit());
    EXPECT_EQ(terminal->GetLines(), 50);
}

// Both pages' tabs show their whole titles, and in the fitting mode only the choice can be
// changed: the lines are disabled and the columns, shown only, take no typing.
TEST_F(TerminalWidgetTest, ThePropertyFrameShowsBothTabsWholeAndOnlyTheFitChoiceIsEditable) {
    std::vector<std::string> titles;
    std::vector<std::string> cut;
    // The flags start with the values that fail the checks, so a sheet that never opens, or lacks
    // a control, cannot pass.
    bool linesEnabled = true;
    bool columnsTakeFocus = true;
    QString columnsAfterTyping;
    QString columnsBefore;
    bool columnsLookShownOnly = false;
    std::vector<std::string> literalAmpersands;
    std::string fontShown;
    OnModal<QDialog>([&](QDialog* sheet) {
        auto* tabs = sheet->findChild<QTabWidget*>();
        auto* lines = ChildWithId<QLineEdit>(sheet, kIdcTerminalLines);
        auto* columns = ChildWithId<QLineEdit>(sheet, kIdcTerminalColumns);
        if (!tabs || !lines || !columns) {
            sheet->reject();
            return;
        }
        QTabBar* bar = tabs->tabBar();
        for (int i = 0; i < bar->count(); ++i) {
            titles.push_back(bar->tabText(i).toStdString());
            // A tab is cut when it does not lie inside the bar, or is narrower than its title.
            const QRect tab = bar->tabRect(i);
            const int title = bar->fontMetrics().horizontalAdvance(bar->tabText(i));
            if (!bar->rect().contains(tab) || tab.width() < title) cut.push_back(titles.back());
        }
        linesEnabled = lines->isEnabled();
        columnsTakeFocus = columns->focusPolicy() != Qt::NoFocus && columns->isEnabled() && !columns->isReadOnly();
        columnsBefore = columns->text();
        // A field that is only shown has the colour of the dialog behind it instead of the usual
        // input background.
        columnsLookShownOnly = columns->palette().color(QPalette::Base) == columns->palette().color(QPalette::Window);
        columns->setFocus();
        QTest::keyClicks(columns, "7");
        QTest::keyClick(columns, Qt::Key_Backspace);
        columnsAfterTyping = columns->text();
        // The font page: each label's "&" marks its list's key, and the font box names a face.
        tabs->setCurrentIndex(1);
        QApplication::processEvents();
        for (QLabel* label : tabs->widget(1)->findChildren<QLabel*>()) {
            // QLabel treats "&" as a key marker only when the label has a buddy; without one the
            // character is drawn as it stands.
            if (label->text().contains('&') && label->buddy() == nullptr) literalAmpersands.push_back(label->text().toStdString());
        }
        // If the list is missing, fontShown stays empty and the comparison with the face name
        // fails.
        if (auto* faces = ChildWithId<QComboBox>(sheet, kIdcFaceList)) fontShown = faces->currentText().toStdString();
        sheet->reject();
    });
    terminal->OnCommand(kIdTerminalProperties);
    // The order matters as well: the font page is second, which is why the handler opens tab 1 to
    // reach it.
    EXPECT_EQ(titles, (std::vector<std::string>{"Vorn Terminal Properties", "Font and Color Properties"}));
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(cut.empty()) << cut.front();
    EXPECT_FALSE(linesEnabled);
    EXPECT_FALSE(columnsTakeFocus);
    EXPECT_EQ(columnsAfterTyping, columnsBefore);
    EXPECT_EQ(columnsBefore, "80");
    EXPECT_TRUE(columnsLookShownOnly);
    EXPECT_TRUE(literalAmpersands.empty()) << literalAmpersands.front();
    EXPECT_EQ(fontShown, "Courier New");
}

}  // namespace
}  // namespace vm::vorn
