#include "ControllerProgressWindow.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include "platform/ui/testing/UiTest.h"

namespace vm::vorn::testing {
namespace {

class ControllerProgressWindowTest : public vm::ui::testing::UiTest {};

TEST_F(ControllerProgressWindowTest, FollowsTheCommandsAndAsksToCancel) {
    ControllerProgressWindow window;
    int cancels = 0;
    window.SetCancelListener([&] { ++cancels; });
    EXPECT_EQ("Controller Progress", window.windowTitle().toStdString());
    EXPECT_EQ("Progress :", window.Text()->text().toStdString());
    EXPECT_TRUE(window.Text()->alignment() & Qt::AlignHCenter);

    EXPECT_TRUE(window.Apply({"title", "Updating Firmware"}));
    EXPECT_TRUE(window.Apply({"text", "The controller is erasing flash"}));
    EXPECT_TRUE(window.Apply({"pos", "42"}));
    EXPECT_TRUE(window.Apply({"show", ""}));
    EXPECT_FALSE(window.Apply({"resize", "9"}));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ("Updating Firmware", window.windowTitle().toStdString());
    EXPECT_EQ("The controller is erasing flash", window.Text()->text().toStdString());
    EXPECT_EQ(42, window.Bar()->value());
    // A text that looks like markup is shown as written.
    window.Apply({"text", "<b>D:/fw/<i>a</i>.msx</b>"});
    EXPECT_EQ(Qt::PlainText, window.Text()->textFormat());
    EXPECT_EQ("<b>D:/fw/<i>a</i>.msx</b>", window.Text()->text().toStdString());

    // Positions outside the bar's range are held at its ends rather than ignored.
    window.Apply({"pos", "250"});
    EXPECT_EQ(100, window.Bar()->value());
    window.Apply({"pos", "-3"});
    EXPECT_EQ(0, window.Bar()->value());

    window.CancelButton()->click();
    window.reject();  // Escape or the close box
    EXPECT_EQ(2, cancels);
    EXPECT_TRUE(window.isVisible());  // the owner decides when the dialog closes

    window.Apply({"cancel-enabled", "0"});
    window.CancelButton()->click();
    window.reject();
    EXPECT_EQ(2, cancels);
    window.Apply({"cancel-enabled", "1"});
    window.CancelButton()->click();
    EXPECT_EQ(3, cancels);
}

}  // namespace
}  // namespace vm::vorn::testing
