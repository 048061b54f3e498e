// Call tips: when they open, which parameter they highlight while the call is typed, how they
// nest, and when they close.
#include "AutoCompleteFixture.h"
#include "platform/ui/KeyCodes.h"

namespace vm::vorn {
namespace {

using Queries = std::vector<std::string>;

class AutoCompleteTips : public AutoCompleteFixture {
protected:
    void SetUp() override {
        AutoCompleteFixture::SetUp();
        compiler->declarations = {
            {"Move", "Sub Move(a, b, c)"},
            {"Pos", "Function Pos(axis) As Float"},
            {"Time", "Time() or Time = <expression>"},
            {"count", "Dim count As Integer"},
            {"table", "Dim table(10) As Long"},
            {"Print", "Print [#<terminal>] [<output-expression> [, ...]]"},
            {"Nop", "Nop"},
        };
    }
};

TEST_F(AutoCompleteTips, EachCommaMovesTheHighlightAndTheClosingParenthesisCloses) {
    typist.Type("Move(");
    EXPECT_EQ(compiler->queries,
              (Queries{"GetSymbolList(0,-1,Mov)", "GetEnclosingModule(1,Move)", "GetSymbolInfo(Move,0)"}));
    ASSERT_EQ(popup.TipCount(), 1);
    EXPECT_EQ(popup.NewestTip()->Text(), "Sub Move(a, b, c)");
    EXPECT_EQ(popup.NewestTip()->CallStart(), 4);
    const struct {
        const char* typed;
        const char* highlighted;
    } steps[] = {{"1", "a"}, {",", " b"}, {" x + 1", " b"}, {",", " c"}, {"3", " c"}};
    for (const auto& step : steps) {
        typist.Type(step.typed);
        ASSERT_EQ(popup.TipCount(), 1) << step.typed;
        EXPECT_EQ(Highlighted(), step.highlighted) << step.typed;
        EXPECT_TRUE(popup.NewestTip()->Visible()) << step.typed;
    }
    typist.Type(")");
    EXPECT_EQ(popup.TipCount(), 0);
    EXPECT_EQ(window.text, "Move(1, x + 1,3)");
}

TEST_F(AutoCompleteTips, WhatOpensATip) {
    const struct {
        const char* typed;
        int tips;
        const char* highlighted;
    } cases[] = {
        {"Pos(", 1, "axis"},
        {"Time=", 1, " <expression>"},   // "=": the parameter after the declaration's "="
        {"table(", 1, "Long"},           // a variable shows its type
        {"count=", 0, ""},               // no boundary in the declaration
        {"Nop(", 0, ""},
        {"Unknown(", 0, ""},             // unanswered
        {"Pos:(", 0, ""},                // a word ending in ":" calls nothing
    };
    for (const auto& c : cases) {
        Clear();
        typist.Type(c.typed);
        EXPECT_EQ(popup.TipCount(), c.tips) << c.typed;
        EXPECT_EQ(Highlighted(), c.highlighted) << c.typed;
    }
    // The tip's own routine (the enclosing module declares the word) opens nothing.
    Clear();
    compiler->enclosingModules["Pos"] = "pos";
    typist.Type("Pos(");
    EXPECT_EQ(popup.TipCount(), 0);
    EXPECT_EQ(compiler->queries.back(), "GetEnclosingModule(1,Pos)");
    // Nor when call tips are switched off, or the tip window cannot be made.
    compiler->enclosingModules.clear();
    SetPopups(251 & ~kPopupsCallTips);
    Clear();
    typist.Type("Pos(");
    EXPECT_EQ(popup.TipCount(), 0);
    EXPECT_NE(compiler->queries.back().rfind("GetEnclosingModule", 0), std::string::npos);
    SetPopups(251);
    Clear();
    window.tipWindowsFail = true;
    typist.Type("Pos(");
    EXPECT_EQ(popup.TipCount(), 0);
}

TEST_F(AutoCompleteTips, TipsNestAndTheOneBelowReturns) {
    typist.Type("Move(1, Pos(");
    ASSERT_EQ(popup.TipCount(), 2);
    EXPECT_EQ(popup.Tip(1)->Parent(), popup.Tip(0));
    EXPECT_EQ(popup.Tip(1)->TipsBelow(), 1);
    EXPECT_FALSE(popup.Tip(0)->Visible());
    EXPECT_TRUE(popup.Tip(1)->Visible());
    EXPECT_EQ(Highlighted(), "axis");
    typist.Type("2)");
    ASSERT_EQ(popup.TipCount(), 1);
    EXPECT_TRUE(popup.NewestTip()->Visible());
    EXPECT_EQ(Highlighted(), " b");
    typist.Type(", Pos(");
    ASSERT_EQ(popup.TipCount(), 2);
    // Escape closes the newest, and then the one below as well.
    EXPECT_FALSE(typist.Press(ui::kVkEscape));
    EXPECT_EQ(popup.TipCount(), 0);
}

TEST_F(AutoCompleteTips, KeysThatCloseATip) {
    const struct {
        const char* what;
        const char* before;  // typed, then the caret is moved to the end less back characters
        int back;
        int key;
        int tips;
    } cases[] = {
        {"Backspace back over the call's start", "Move(", 0, ui::kVkBack, 0},
        {"Backspace inside the call", "Move(1", 0, ui::kVkBack, 1},
        {"Left inside the call", "Move(12", 0, ui::kVkLeft, 1},
        {"Right over a colon", "Move(1: x", 3, ui::kVkRight, 0},
        {"Right inside the call", "Move(1, 2", 2, ui::kVkRight, 1},
        {"Home", "Move(1", 0, ui::kVkHome, 0},
        {"Up", "Move(1", 0, ui::kVkUp, 0},
        {"Enter", "Move(1", 0, ui::kVkReturn, 0},
    };
    for (const auto& c : cases) {
        Clear();
        typist.Type(c.before);
        window.caret = static_cast<int>(window.text.size()) - c.back;
        typist.Press(c.key);
        EXPECT_EQ(popup.TipCount(), c.tips) << c.what;
    }
    // A finished call (its last parameter highlighted) closes at the next key that is not a
    // blank, a tab or "=".
    Clear();
    typist.Type("Time=");
    ASSERT_EQ(popup.TipCount(), 1);
    EXPECT_TRUE(popup.NewestTip()->Finished());
    typist.Type(" ");
    EXPECT_EQ(popup.TipCount(), 1);
    typist.Type("5");
    EXPECT_EQ(popup.TipCount(), 0);
}

TEST_F(AutoCompleteTips, AListOverATipHidesItAndEnterThenStaysWithTheList) {
    compiler->symbolLists["pri"] = "Keyword,Print\nKeyword,Private\n";
    typist.Type("Move(pri");
    ASSERT_NE(popup.List(), nullptr);
    ASSERT_EQ(popup.TipCount(), 1);
    EXPECT_FALSE(popup.NewestTip()->Visible());
    typist.Press(ui::kVkDown);  // the list's key: the tip stays open under it
    EXPECT_EQ(popup.TipCount(), 1);
    EXPECT_TRUE(typist.Press(ui::kVkReturn));  // taken while a tip is open
    EXPECT_EQ(window.text, "Move(Private");
    EXPECT_EQ(popup.List(), nullptr);
    ASSERT_EQ(popup.TipCount(), 1);
    EXPECT_TRUE(popup.NewestTip()->Visible());
    typist.Type(",");
    EXPECT_EQ(Highlighted(), " b");
}

}  // namespace
}  // namespace vm::vorn
