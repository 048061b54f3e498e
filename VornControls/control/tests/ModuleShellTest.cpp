// The module's shell: the controller's "General" page and the font and colour page over real
// controls, their pictures with the about box, and the controller control in a container.
#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>

#include "ControlFixture.h"
#include "VornControls/control/FontAndColourPropPage.h"
#include "VornControls/control/VornAboutBox.h"
#include "VornControls/control/VornControllerPropPage.h"
#include "VornControls/terminal/VornTerminalCtrl.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/FontObject.h"
#include "platform/com/OleContainer.h"
#include "platform/testing/HermeticFolders.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/WindowPicture.h"

namespace vm::vorn::testing {
namespace {

namespace fs = std::filesystem;

// Property pages are run against real controls, mostly without a window: a page gets an in-memory
// set of dialog controls and the objects it edits, is initialised, receives changes and applies
// them. The results are read back from the objects, as a container would see them. A further test
// builds the real windows and saves pictures of them, and the last one follows a control as a
// container takes it in and removes it.
IDispatch* TerminalDispatch(CVornTerminalCtrl* terminal) { return static_cast<_DVornTerminal*>(terminal); }

// The colour is passed as a signed LONG, so a system colour such as 0x80000018, with its top bit
// set, is negative on the way. An assertion that fails here leaves the helper, not the test that
// called it.
void PutColour(IDispatch* object, const char* name, OLE_COLOR colour) {
    ASSERT_EQ(S_OK, com::PutProperty(object, IdOf(object, name), com::Variant(static_cast<LONG>(colour))));
}

// This returns a value, so it uses EXPECT: the ASSERT forms can stand only in functions that
// return void.
com::FontDesc TerminalFont(IDispatch* terminal) {
    com::Variant font;
    EXPECT_EQ(S_OK, com::GetProperty(terminal, IdOf(terminal, "TerminalFont"), &font));
    com::FontDesc desc;
    EXPECT_TRUE(com::ReadFontObject(font.pdispVal, desc));
    return desc;
}

// Values with the top bit set are system colours, and the others are plain colours with red in the
// low byte, so 0x0000FF is red. ColourIndex looks for the exact value and gives -1 when there is
// none, with no nearest match.
TEST(ColourTableTest, HoldsTheNamedAndSystemColoursAndFindsExactValues) {
    ASSERT_EQ(41u, ColourTable().size());
    EXPECT_STREQ("Tooltip", ColourTable()[static_cast<std::size_t>(ColourIndex(0x80000018u))].name);
    EXPECT_STREQ("Scrollbars", ColourTable()[static_cast<std::size_t>(ColourIndex(0x80000000u))].name);
    EXPECT_STREQ("Red", ColourTable()[static_cast<std::size_t>(ColourIndex(0x0000FF))].name);
    EXPECT_EQ(-1, ColourIndex(0x123456));
    EXPECT_EQ(0x0000FFu, DisplayColour(0x0000FF));
}

class FontAndColourPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The controls, objects and font families are in place before a test calls OnInitDialog,
        // which fills the lists from them. The families are given as name, fixed pitch, scalable
        // and own sizes, and a later SetFontFamilies replaces them.
        page.AttachControls(&controls);
        page.SetObjects({com::ComPtr<IDispatch>(TerminalDispatch(terminal.Get()))});
        page.SetFontFamilies({{"Courier New", true, true, {}},
                              {"Arial", false, true, {}},
                              {"Courier", true, false, {10}},
                              {"Fixedsys", true, false, {12, 9, 9, 15}}});
    }
    com::ComPtr<CVornTerminalCtrl> terminal = com::MakeObject<CVornTerminalCtrl>();
    CFontAndColourPropPage page;
    ui::MemoryControls controls;
};

TEST_F(FontAndColourPageTest, ATerminalsFontListsOnlyFixedFacesAndItsColoursSelectTheirEntries) {
    // The colours are set before the page is initialised, since that is when it reads them.
    PutColour(TerminalDispatch(terminal.Get()), "BackColor", 0x80000018u);
    PutColour(TerminalDispatch(terminal.Get()), "ForeColor", 0x123456);
    ASSERT_TRUE(page.OnInitDialog());
    EXPECT_TRUE(page.TerminalFontMode());
    // "Courier" begins "Courier New", already listed; proportional faces are left out.
    EXPECT_EQ((std::vector<std::string>{"Courier New", "Fixedsys"}), page.Faces());
    EXPECT_EQ(0, controls.GetSelection(kIdcFaceList));
    // The list's selection is an index, so it is looked up in Sizes to get the point size.
    EXPECT_EQ(10, page.Sizes()[static_cast<std::size_t>(controls.GetSelection(kIdcSizeList))]);
    EXPECT_EQ(ColourIndex(0x80000018u), controls.GetSelection(kIdcBackColourList));
    // 0x123456 is not in the table, so nothing is selected instead of a similar colour.
    EXPECT_EQ(-1, controls.GetSelection(kIdcTextColourList));
    // Filling the lists must not count as a change by the user.
    EXPECT_FALSE(page.IsModified());
}

TEST_F(FontAndColourPageTest, AFaceTheScreenLacksIsListedFirstAndSelected) {
    page.SetFontFamilies({{"DejaVu Sans Mono", true, true, {}}, {"DejaVu Sans", false, true, {}}});
    ASSERT_TRUE(page.OnInitDialog());
    // The terminal's own face, "Courier New", is not among these families. It is still listed, so
    // that opening the page does not silently change the font.
    EXPECT_EQ((std::vector<std::string>{"Courier New", "DejaVu Sans Mono"}), page.Faces());
    EXPECT_EQ(0, controls.GetSelection(kIdcFaceList));
    EXPECT_FALSE(page.IsModified());
}

TEST_F(FontAndColourPageTest, ABitmapFaceOffersItsOwnSizesAndTheNearestAboveIsTaken) {
    ASSERT_TRUE(page.OnInitDialog());
    page.OnFaceChanged(1);  // Fixedsys, from size 10
    // The family's sizes {12, 9, 9, 15} come out sorted and without the duplicate. The old size 10
    // is not offered, so 12 is taken and not the closer 9.
    EXPECT_EQ((std::vector<int>{9, 12, 15}), page.Sizes());
    EXPECT_EQ(12, page.PointSize());
    EXPECT_EQ("Fixedsys", page.Preview().face);
    EXPECT_EQ(120, page.Preview().tenths);
    EXPECT_TRUE(page.IsModified());
    // The argument is a list index: entry 2 is 15 points, held as 150 tenths.
    page.OnSizeChanged(2);
    EXPECT_EQ(150, page.Preview().tenths);
    page.OnFaceChanged(0);  // a scalable face: the standard sizes; nothing above 15 but 16
    EXPECT_EQ(17u, page.Sizes().size());
    EXPECT_EQ(16, page.PointSize());
}

TEST_F(FontAndColourPageTest, ApplyWritesTheFontAndColoursToTheControls) {
    ASSERT_TRUE(page.OnInitDialog());
    // The face is changed first because that fills the size list with the face's sizes. Index 2
    // then means 15 points, where another face's list would give another size.
    page.OnFaceChanged(1);
    controls.SetSelection(kIdcFaceList, 1);
    // The size is selected without a call to OnSizeChanged, so 15 can reach the font only if
    // OnApply reads the lists itself.
    controls.SetSelection(kIdcSizeList, 2);
    controls.SetSelection(kIdcTextColourList, ColourIndex(0x00FF00));
    controls.SetSelection(kIdcBackColourList, ColourIndex(0x000000));
    ASSERT_TRUE(page.OnApply());
    const com::FontDesc font = TerminalFont(TerminalDispatch(terminal.Get()));
    EXPECT_EQ("Fixedsys", font.name);
    EXPECT_DOUBLE_EQ(15.0, font.points);
    com::Variant fore;
    ASSERT_EQ(S_OK, com::GetProperty(TerminalDispatch(terminal.Get()), IdOf(TerminalDispatch(terminal.Get()), "ForeColor"), &fore));
    EXPECT_EQ(0x00FF00, fore.lVal);
}

TEST(FontAndColourPageWithoutFontTest, ControlsWithoutAFontLeaveFaceAndSizeAlone) {
    ControlFixture controller;  // has neither "Font" nor "TerminalFont"
    CFontAndColourPropPage page;
    ui::MemoryControls controls;
    page.AttachControls(&controls);
    page.SetObjects({com::ComPtr<IDispatch>(controller.Dispatch())});
    page.SetFontFamilies({{"Courier New", true, true, {}}});
    ASSERT_TRUE(page.OnInitDialog());
    EXPECT_FALSE(page.TerminalFontMode());
    // The face stays empty, and applying the page still succeeds.
    EXPECT_EQ("", page.Face());
    ASSERT_TRUE(page.OnApply());
}

TEST(VornControllerPageTest, TheCheckBoxFollowsShowProgressDialogs) {
    ControlFixture controller;
    CVornControllerPropPage page;
    ui::MemoryControls controls;
    page.AttachControls(&controls);
    page.SetObjects({com::ComPtr<IDispatch>(controller.Dispatch())});
    ASSERT_TRUE(page.OnInitDialog());
    EXPECT_EQ(kVornControllerVersionText, controls.GetText(kIdcControllerVersion));
    EXPECT_EQ(1, controls.GetCheck(kIdcShowProgressDialogs));
    controls.SetCheck(kIdcShowProgressDialogs, 0);
    // Setting the check in memory sends no notification, so the test passes on the command a click
    // would cause. The control itself is changed by OnApply.
    page.OnCommand(kIdcShowProgressDialogs);
    EXPECT_TRUE(page.IsModified());
    ASSERT_TRUE(page.OnApply());
    EXPECT_EQ(FALSE, controller.control->GetShowProgressDialogs());
}

TEST(ModuleShellPictureTest, BothPagesAndTheAboutBoxArePictured) {
    int argc = 1;
    char name[] = "ModuleShellTest";
    char* argv[] = {name, nullptr};
    // Qt needs the application object before any widget is created. It keeps references to argc
    // and argv, so they are declared before it and outlive it.
    QApplication app(argc, argv);
    const fs::path folder = vm::testing::MakeTempFolder("shellpictures");

    ControlFixture controller;
    com::ComPtr<CVornTerminalCtrl> terminal = com::MakeObject<CVornTerminalCtrl>();
    auto general = com::MakeObject<CVornControllerPropPageObject>();
    auto fonts = com::MakeObject<CFontAndColourPropPageObject>();
    IUnknown* controllerUnknown = controller.control->GetUnknown();
    IUnknown* terminalUnknown = terminal->GetUnknown();
    // SetObjects takes a count and an array of pointers, so the address of one pointer serves as
    // an array of one.
    ASSERT_EQ(S_OK, general->SetObjects(1, &controllerUnknown));
    ASSERT_EQ(S_OK, fonts->SetObjects(1, &terminalUnknown));
    // The page for the controller refuses a terminal with E_NOINTERFACE.
    EXPECT_EQ(E_NOINTERFACE, general->SetObjects(1, &terminalUnknown));

    ui::PropertySheetModel model("Properties");
    ui::PropertySheet sheet(model, nullptr);
    // The order of these calls sets the page indexes used below: 0 is the general page and 1 the
    // font page.
    ASSERT_EQ(S_OK, general->AddToSheet(sheet));
    ASSERT_EQ(S_OK, fonts->AddToSheet(sheet));
    // A modeless sheet returns at once, so the test can go on to switch the pages.
    sheet.OpenModeless(0);
    for (int page = 0; page < 2; ++page) {
        ASSERT_TRUE(model.SetActivePage(page));
        // No event loop is running, so the pending events are handled here to let the new page be
        // laid out and painted before its picture is taken.
        app.processEvents();
        const fs::path png = folder / ("page" + std::to_string(page) + ".png");
        ASSERT_TRUE(ui::SaveWindowPicture(&sheet, png.string()));
        EXPECT_GT(fs::file_size(png), 0u);
    }
    EXPECT_EQ("General", model.Page(0)->Title());
    EXPECT_EQ(kFontAndColourPropPageName, model.Page(1)->Title());

    QWidget* about = CreateAboutBoxWindow({kVornControllerVersionText, "Serial link"});
    about->show();
    app.processEvents();
    const fs::path png = folder / "about.png";
    ASSERT_TRUE(ui::SaveWindowPicture(about, png.string()));
    EXPECT_GT(fs::file_size(png), 0u);
    EXPECT_EQ(QString(kAboutBoxCaption), about->windowTitle());
    // The window came back as a plain pointer and is deleted here, while the application object
    // still exists.
    delete about;
    sheet.close();
}

TEST(ControllerSiteTest, TakingTheSiteAwayDisconnectsFromTheServer) {
    ControlFixture f;
    f.LinkToServer();
    ASSERT_TRUE(f.control->IsServerConnected());
    auto container = com::MakeObject<com::ObjectContainer>();
    // Embedding gives the control a site and must leave the server connection as it was.
    container->Embed(f.control->GetUnknown());
    com::ComPtr<IOleClientSite> site;
    ASSERT_EQ(S_OK, f.control->GetClientSite(site.ReleaseAndGetAddressOf()));
    EXPECT_TRUE(site);
    EXPECT_TRUE(f.control->IsServerConnected());
    // Removal takes the site away, which is what disconnects. The server is told exactly once.
    container->Remove(f.control->GetUnknown());
    EXPECT_FALSE(f.control->IsServerConnected());
    EXPECT_EQ(1, f.server->nullLinks);
}

}  // namespace
}  // namespace vm::vorn::testing
