// The auto-completion page over its controls in memory, against the per-user registry.
#include <gtest/gtest.h>

#include "VornControls/autocomplete/AutoCompletePropPage.h"
#include "VornControls/autocomplete/CommandPopup.h"
#include "VornControls/autocomplete/PopupsSetting.h"
#include "platform/profile/Registry.h"
#include "platform/ui/DataExchange.h"

namespace vm::vorn {
namespace {

using profile::Hive;
using profile::RegKey;

// The uppercase option lives under this key, apart from the popups value under kVornEditorKey, so
// a test of both has to look in two places.
constexpr char kPlatformKey[] = "Software\\Zelvane\\Compiler\\Controllers\\12";

// A key that cannot be opened gives nullopt, just like a value that is not there. A test that must
// tell the two apart asks RegKey::Exists.
std::optional<uint32_t> Stored(const char* path, const char* name) {
    auto key = RegKey::Open(Hive::CurrentUser, path);
    return key ? key->GetDword(name) : std::nullopt;
}

// Holds one page attached to controls in memory. Tests that need several pages build their own
// pairs, because a page keeps its modified state and its controls between calls.
class AutoCompletePage : public ::testing::Test {
protected:
    // Both trees are deleted so that no test sees values written by an earlier one. The reload has
    // to come after that, or PopupsValue() could still report what the last test applied.
    void SetUp() override {
        RegKey::DeleteTree(Hive::CurrentUser, kVornEditorKey);
        RegKey::DeleteTree(Hive::CurrentUser, kPlatformKey);
        ReloadPopupsValue();
        page.AttachControls(&controls);
    }
    // Writes the registry and does not reload the value in use, so a test sees the number by
    // opening a new page.
    static void StorePopups(uint32_t value) {
        RegKey::Create(Hive::CurrentUser, kVornEditorKey)->SetDword(kPopupsValueName, value);
    }

    CAutoCompletePropPage page;
    ui::MemoryControls controls;
};

// Two defaults meet here: 251 (count 3) applies while nothing is stored, and opening the page on a
// profile without the key stores 252 (count 4).
TEST_F(AutoCompletePage, AFreshProfileShowsCountFourAndEverythingOn) {
    // Before the page was ever opened, auto-completion works with 251: a list after 3 characters.
    CCommandPopup before;
    EXPECT_EQ(PopupsValue(), 251u);
    // Reading the setting must not create the key, since its absence is what makes the page store
    // its defaults.
    EXPECT_FALSE(RegKey::Exists(Hive::CurrentUser, kVornEditorKey));

    ASSERT_TRUE(page.OnInitDialog());
    // The selection is the count minus 2, so index 2 is a count of 4 and index 5 a count of 7.
    EXPECT_EQ(controls.GetSelection(kIdcTriggerCount), 2);  // "4"
    for (int id : {kIdcConvertUppercase, kIdcShowCallTips, kIdcShowKeywordList}) EXPECT_EQ(controls.GetCheck(id), 1) << id;
    for (int id : {kIdcTriggerCount, kIdcTriggerLabel, kIdcHotKeyNote, kIdcShowKeywordList}) EXPECT_TRUE(controls.IsEnabled(id)) << id;
    EXPECT_EQ(Stored(kVornEditorKey, kPopupsValueName), 252u);
    EXPECT_EQ(Stored(kPlatformKey, kConvertUppercaseValue), 1u);
    // Storing the defaults while opening does not count as a change by the user.
    EXPECT_FALSE(page.IsModified());
    EXPECT_EQ(page.Title(), "Autocomplete Properties");
}

// The new value is built from the stored one: the count goes into the low three bits, the two
// check boxes set or clear their own bits, and the other bits of the low byte survive. 252 without
// the keyword list (8) is 244. Bits above the low byte are dropped, so 0x3F9 is written as 0xF9.
TEST_F(AutoCompletePage, ApplyKeepsTheBitsThePageDoesNotShow) {
    const struct {
        const char* what;
        uint32_t stored;
        int shownSelection;  // after opening
        // -1 means nothing selected and is written as -1 + 2 = 1, the same count that shows no
        // selection when it is read.
        int selection;       // chosen
        int tips;
        int list;
        uint32_t written;
    } cases[] = {
        {"unchanged", 252, 2, 2, 1, 1, 252},
        {"no keyword list: the count stays", 252, 2, 2, 1, 0, 244},
        {"count 7", 0xD2, 0, 5, 0, 0, 0xD7},  // bits 4, 6 and 7 kept; bit 5 stays clear
        {"tips off when already off", 0x1A, 0, 0, 0, 1, 0x1A},
        {"a stored count of 1 selects nothing; nothing selected stores 1", 0x3F9, -1, -1, 1, 1, 0xF9},
        {"a stored count of 0", 0xF8, -1, 3, 1, 1, 0xFD},
    };
    for (const auto& c : cases) {
        StorePopups(c.stored);
        CAutoCompletePropPage fresh;
        ui::MemoryControls store;
        fresh.AttachControls(&store);
        ASSERT_TRUE(fresh.OnInitDialog()) << c.what;
        EXPECT_EQ(store.GetSelection(kIdcTriggerCount), c.shownSelection) << c.what;
        EXPECT_EQ(store.GetCheck(kIdcShowCallTips), (c.stored & kPopupsCallTips) ? 1 : 0) << c.what;
        EXPECT_EQ(store.GetCheck(kIdcShowKeywordList), (c.stored & kPopupsKeywordList) ? 1 : 0) << c.what;
        // The choices are made after OnInitDialog, which fills the controls from the stored value
        // and would overwrite anything set earlier.
        store.SetSelection(kIdcTriggerCount, c.selection);
        store.SetCheck(kIdcShowCallTips, c.tips);
        store.SetCheck(kIdcShowKeywordList, c.list);
        ASSERT_TRUE(fresh.OnApply()) << c.what;
        EXPECT_EQ(Stored(kVornEditorKey, kPopupsValueName), c.written) << c.what;
        EXPECT_EQ(PopupsValue(), c.written) << c.what;  // auto-completion sees it at once
    }
}

TEST_F(AutoCompletePage, TheKeywordListSwitchEnablesTheCount) {
    ASSERT_TRUE(page.OnInitDialog());
    controls.SetCheck(kIdcShowKeywordList, 0);
    // Changing the check box in memory notifies nobody. The page has to be told through OnCommand,
    // as a click would do, before it updates the dependent controls.
    page.OnCommand(kIdcShowKeywordList);
    EXPECT_TRUE(page.IsModified());
    for (int id : {kIdcTriggerCount, kIdcTriggerLabel, kIdcHotKeyNote}) EXPECT_FALSE(controls.IsEnabled(id)) << id;
    controls.SetCheck(kIdcShowKeywordList, 1);
    page.OnCommand(kIdcShowKeywordList);
    for (int id : {kIdcTriggerCount, kIdcTriggerLabel, kIdcHotKeyNote}) EXPECT_TRUE(controls.IsEnabled(id)) << id;

    // The uppercase option alone does not enable Apply, but Apply writes it.
    CAutoCompletePropPage other;
    ui::MemoryControls store;
    other.AttachControls(&store);
    ASSERT_TRUE(other.OnInitDialog());
    store.SetCheck(kIdcConvertUppercase, 0);
    EXPECT_TRUE(other.OnCommand(kIdcConvertUppercase));
    EXPECT_FALSE(other.IsModified());
    for (int id : {kIdcShowCallTips, kIdcTriggerCount}) {
        // A new page for each control: once one command has marked a page modified, the next could
        // not show its own effect.
        CAutoCompletePropPage next;
        ui::MemoryControls more;
        next.AttachControls(&more);
        ASSERT_TRUE(next.OnInitDialog());
        next.OnCommand(id);
        EXPECT_TRUE(next.IsModified()) << id;
    }
    ASSERT_TRUE(other.OnApply());
    EXPECT_EQ(Stored(kPlatformKey, kConvertUppercaseValue), 0u);
}

TEST_F(AutoCompletePage, StoredValuesAreReadAsTheyAreAndNotRewritten) {
    // An existing key without the value shows the page's default and writes nothing yet.
    RegKey::Create(Hive::CurrentUser, kVornEditorKey);
    RegKey::Create(Hive::CurrentUser, kPlatformKey)->SetDword(kConvertUppercaseValue, 0);
    ASSERT_TRUE(page.OnInitDialog());
    EXPECT_EQ(controls.GetSelection(kIdcTriggerCount), 2);
    EXPECT_EQ(controls.GetCheck(kIdcConvertUppercase), 0);
    EXPECT_FALSE(Stored(kVornEditorKey, kPopupsValueName).has_value());

    // Apply before the page was shown changes nothing.
    CAutoCompletePropPage unshown;
    // This page has neither controls nor an OnInitDialog call behind it. Apply still reports
    // success, so it does not hold up a dialog in which the page was never opened.
    EXPECT_TRUE(unshown.OnApply());
    EXPECT_FALSE(Stored(kVornEditorKey, kPopupsValueName).has_value());
}

// The same page is reached here through its COM object, which accepts an empty object list and
// hands out the model with the title seen in the first test.
TEST_F(AutoCompletePage, ThePageObjectCarriesThePage) {
    auto object = com::MakeObject<CAutoCompletePropPageObject>();
    EXPECT_EQ(object->SetObjects(0, nullptr), S_OK);
    ASSERT_NE(object->PageModel(), nullptr);
    EXPECT_EQ(object->PageModel()->Title(), "Autocomplete Properties");
}

}  // namespace
}  // namespace vm::vorn
