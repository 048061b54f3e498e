// Hot keys: their texts read back into keys, key presses turned into hot keys, and the macros'
// place in the profile; a macro runs its code or its file from the prompt.
#include <fstream>

#include "PromptFixture.h"
#include "VornControls/prompt/HotKey.h"
#include "platform/profile/Registry.h"

namespace vm::vorn::testing {
namespace {

// The first two tests use CHotKey alone: Parse fills it from a text, FromKeyPress from a key
// press, and either way its text can be read back. The array test saves to the current user's
// profile and loads into a second CMacroArray, so what it reads has passed through storage. The
// last test drives a whole prompt: OnKeyDown starts the macro whose hot key matches, and
// WaitForRun must return before the prompt's text is compared.
TEST(HotKey, TextsParseToKeysAndShowAgain) {
    struct Case {
        const char* text;
        int key;
        bool virtualKey, ctrl, alt, shift;
        const char* shown;
    };
    // Modifiers are shown in a fixed order: "Shift+Ctrl+F5" comes back as "Ctrl+Shift+F5". The
    // semicolon is held as a character, with virtualKey false, while "A" is a virtual key whose
    // code equals the letter's.
    const Case cases[] = {
        {"Ctrl+Shift+F5", 116, true, true, false, true, "Ctrl+Shift+F5"},
        {"Shift+Ctrl+F5", 116, true, true, false, true, "Ctrl+Shift+F5"},
        {"Alt+Page Down", 34, true, false, true, false, "Alt+Page Down"},
        {"Ctrl+;", ';', false, true, false, false, "Ctrl+;"},
        {"A", 'A', true, false, false, false, "A"},
        {"", 0, false, false, false, false, ""},
    };
    for (const Case& c : cases) {
        CHotKey hotKey;
        hotKey.Parse(c.text);
        EXPECT_EQ(hotKey.key, c.key) << c.text;
        EXPECT_EQ(hotKey.virtualKey, c.virtualKey) << c.text;
        EXPECT_EQ(hotKey.ctrl, c.ctrl) << c.text;
        EXPECT_EQ(hotKey.alt, c.alt) << c.text;
        EXPECT_EQ(hotKey.shift, c.shift) << c.text;
        EXPECT_EQ(hotKey.text, c.shown) << c.text;
    }
}

TEST(HotKey, KeyPressesBecomeHotKeysAndMatch) {
    CHotKey f5;
    f5.FromKeyPress(116, 0, false, true, false);
    EXPECT_EQ(f5.text, "Ctrl+F5");
    EXPECT_TRUE(f5.Matches(116, 0, false, true, false));
    EXPECT_FALSE(f5.Matches(116, 0, false, false, false));
    CHotKey semicolon;
    // The press brings key code 186 and the character ';'. The hot key keeps the character, so a
    // later press matches by its character and 186 alone is not enough.
    semicolon.FromKeyPress(186, ';', false, false, false);
    EXPECT_EQ(semicolon.key, ';');
    EXPECT_FALSE(semicolon.virtualKey);
    EXPECT_TRUE(semicolon.Matches(186, ';', false, false, false));
    EXPECT_FALSE(semicolon.Matches(186, 0, false, false, false)) << "a key without a character";
    CHotKey ctrlOnly;
    // 17 is the Ctrl key itself, so key stays 0 and the text is only the modifier's prefix.
    ctrlOnly.FromKeyPress(17, 0, false, true, false);
    EXPECT_EQ(ctrlOnly.text, "Ctrl+");
    EXPECT_EQ(ctrlOnly.key, 0);
}

TEST(MacroArray, AnEmptyProfileGivesTwelveCodeMacrosWithoutKeys) {
    // Macros left in the profile by an earlier test would otherwise be loaded here.
    profile::RegKey::DeleteTree(profile::Hive::CurrentUser, CMacroArray::ProfileKey());
    CMacroArray macros;
    macros.Load();
    for (int i = 0; i < macros.GetSize(); ++i) {
        EXPECT_EQ(macros[i].key, 0);
        EXPECT_TRUE(macros[i].executeCode);
    }
    macros[2].Parse("Ctrl+Shift+F5");
    macros[2].code = "Print 3";
    macros[11].file = "/tmp/x.vrn";
    macros[11].executeCode = false;
    ASSERT_TRUE(macros.Save());
    CMacroArray again;
    again.Load();
    EXPECT_EQ(again[2].key, 116);
    EXPECT_EQ(again[2].text, "Ctrl+Shift+F5");
    EXPECT_EQ(again[2].code, "Print 3");
    EXPECT_EQ(again[11].file, "/tmp/x.vrn");
    EXPECT_FALSE(again[11].executeCode);
    // Stored names count from one: index 2 lies under Macro3.
    auto key = profile::RegKey::Open(profile::Hive::CurrentUser, CMacroArray::ProfileKey() + "\\Macro3");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->GetString("HotKey").value_or(""), "Ctrl+Shift+F5");
    // The fallback 9 is neither 0 nor 1, so a value that is absent fails the comparison.
    EXPECT_EQ(key->GetDword("EditNotFile").value_or(9), 1u);
}

TEST_F(PromptTest, MacrosRunTheirCodeOrTheirFile) {
    CCommandPromptCtrl prompt;
    Ready(prompt);
    prompt.Macros()[0].Parse("Ctrl+F5");
    prompt.Macros()[0].code = "Print 11";
    prompt.Macros()[1].Parse("Q");  // a plain letter is taken away from typing
    prompt.Macros()[1].executeCode = false;
    prompt.Macros()[1].file = (folder / "macro.vrn").string();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // macro reads it.
    std::ofstream(prompt.Macros()[1].file) << "Print 22\n";
    prompt.Macros()[2].Parse("F6");
    prompt.Macros()[2].executeCode = false;
    prompt.Macros()[2].file = (folder / "missing.vrn").string();

    prompt.OnKeyDown(116, 0, {false, true, false});
    prompt.WaitForRun();
    EXPECT_EQ(prompt.Text(), "Executing Macro 1...\r\n11\r\n");
    prompt.Edit().Clear();
    // "Q" was parsed as a virtual key, so it matches on 'Q' although the character typed is 'q'.
    prompt.OnKeyDown('Q', 'q', {});
    prompt.WaitForRun();
    EXPECT_EQ(prompt.Text(), "Executing Macro 2 : (" + prompt.Macros()[1].file + ")...\r\n22\r\n");
    prompt.Edit().Clear();
    prompt.OnKeyDown(117, 0, {});
    prompt.WaitForRun();
    EXPECT_EQ(prompt.Text(), "Executing Macro 3 : (" + prompt.Macros()[2].file + ")...\r\n")
        << "an empty text compiles and runs";
}

}  // namespace
}  // namespace vm::vorn::testing
