// Completion lists: when they open, what they hold, and what the keys do while one is open.
#include "AutoCompleteFixture.h"
#include "platform/ui/KeyCodes.h"

namespace vm::vorn {
namespace {

using Queries = std::vector<std::string>;

// These tests type into the fixture's text window and then check the whole chain: the queries the
// compiler double received, the list the popup holds, and the text left in the window. Clear()
// starts a new round. The expected query logs hold only what was typed after it, while the answers
// given to the compiler stay in force until a test replaces them.
class AutoCompleteLists : public AutoCompleteFixture {};

TEST_F(AutoCompleteLists, TheListOpensWhenTheWordReachesTheTriggerCount) {
    // The key is the text the query carries, so the entry that answers depends on how many letters
    // were typed when the question went out: "pri" at count 3, "pr" at 2, "p" at 0.
    compiler->symbolLists = {{"pri", "Keyword,Print\nKeyword,Private\n"}, {"p", "Keyword,Print\n"},
                             {"pr", "Keyword,Print\nKeyword,Private\n"}};
    // The low three bits of the setting are the trigger count: 251 & 7 is 3, 250 & 7 is 2 and 248
    // & 7 is 0. The bits above them are switches, so clearing kPopupsKeywordList stops the query
    // whatever the count says.
    const struct {
        std::optional<uint32_t> popups;
        const char* typed;
        Queries queries;
    } cases[] = {
        {std::nullopt, "print", {"GetSymbolList(0,-1,pri)"}},  // 251 when the value is missing: 3
        {250, "print", {"GetSymbolList(0,-1,pr)"}},
        {248, "pr", {"GetSymbolList(0,-1,p)"}},                // 0: at every character (the list then has them)
        {248 & ~kPopupsKeywordList, "print", {}},
        {251, "Dim pri", {"GetSymbolList(0,-1,Dim)"}},  // a name being declared asks nothing
        {251, "_ab", {"GetSymbolList(0,-1,_ab)"}},
    };
    for (const auto& c : cases) {
        SetPopups(c.popups);
        Clear();
        typist.Type(c.typed);
        // The whole log is compared, not just its last entry. "print" goes on for two letters
        // after "pri", and a second query for them would fail here.
        EXPECT_EQ(compiler->queries, c.queries) << c.typed << " with " << c.popups.value_or(0);
    }

    // A list closed by the user stays closed for the fourth letter.
    SetPopups(251);
    Clear();
    typist.Type("pri");
    ASSERT_NE(popup.List(), nullptr);
    EXPECT_EQ(ListNames(), (std::vector<std::string>{"Print", "Private"}));
    // Both names start with "pri", and the first of them is the one selected.
    EXPECT_EQ(popup.List()->Selected(), 0);
    EXPECT_EQ(popup.List()->Prefix(), "pri");
    typist.Press(ui::kVkEscape);
    EXPECT_EQ(popup.List(), nullptr);
    typist.Type("n");
    EXPECT_EQ(popup.List(), nullptr);
    // "prin" is already longer than the count of 3, so the fourth letter asks nothing and the
    // closed list has no way back.
    EXPECT_EQ(compiler->queries.size(), 1u);
    EXPECT_EQ(window.text, "prin");
}

TEST_F(AutoCompleteLists, UnansweredOrPointlessListsDoNotOpen) {
    const struct {
        const char* what;
        HRESULT failWith;
        std::optional<std::string> answer;
    } cases[] = {
        {"a failed query", E_FAIL, "Keyword,Print\n"},
        {"no answer", S_OK, std::nullopt},
        {"an empty answer", S_OK, ""},
        {"only the word itself", S_OK, "Keyword,PRI\n"},
        {"lines without entries", S_OK, "\n\n"},
    };
    for (const auto& c : cases) {
        Clear();
        // The failing case also has a usable answer in place, which shows that the HRESULT decides
        // before the text is looked at.
        compiler->failWith = c.failWith;
        // The map outlives Clear(). Without this the "no answer" case would find the entry stored
        // by the case before it.
        compiler->symbolLists.clear();
        if (c.answer) compiler->symbolLists["pri"] = *c.answer;
        typist.Type("pri");
        EXPECT_EQ(popup.List(), nullptr) << c.what;
        EXPECT_EQ(window.text, "pri") << c.what;
    }
    compiler->failWith = S_OK;
    // The answer is a good one here, so the disabled popup is the one reason left for the list to
    // stay closed.
    compiler->symbolLists["pri"] = "Keyword,Print\n";
    Clear();
    popup.SetEnabled(false);
    typist.Type("pri");
    EXPECT_EQ(popup.List(), nullptr);
    // Nor without a compiler at all.
    popup.SetEnabled(true);
    CCommandPopup alone;
    testing::MemoryTextWindow text;
    testing::Typist noCompiler(alone, text, nullptr);
    noCompiler.Type("pri");
    EXPECT_EQ(alone.List(), nullptr);
}

TEST_F(AutoCompleteLists, EventsKeepTheCompilersOrderAndOtherListsAreSortedNaturally) {
    // "evt" arrives in an order that sorting would change, "nam" mixes kinds with names out of
    // order, and "ord" is already in natural order, where plain text order would put ord10 before
    // ord2.
    compiler->symbolLists = {
        {"evt", "Event,evt9\nEvent,evt10\nEvent,evt1\n"},
        {"nam", "Variable,Dim name10 As Integer\nConstant,Const name2 = 2\nEvent,Event Name1\nTask,Task name2b\n"},
        {"ord", "Variable,ord1\nVariable,ord2\nVariable,ord10\n"},
    };
    typist.Type("evt");
    EXPECT_EQ(ListNames(), (std::vector<std::string>{"evt9", "evt10", "evt1"}));
    EXPECT_FALSE(popup.List()->Sorted());
    Clear();
    typist.Type("nam");
    // Rows show the bare names taken out of the declarations, compared without case and with
    // digits read as numbers, so name2 comes before name10. One event among other kinds does not
    // keep the compiler's order.
    EXPECT_EQ(ListNames(), (std::vector<std::string>{"Name1", "name2", "name2b", "name10"}));
    EXPECT_TRUE(popup.List()->Sorted());
    // Name1 came third in the answer and is now row 0. The kind has to move together with its name
    // when the rows are sorted.
    EXPECT_EQ(popup.List()->Row(0).kind, kKindEvent);
    EXPECT_EQ(popup.List()->Row(3).kind, kKindVariable);
    Clear();
    typist.Type("ord");
    EXPECT_FALSE(popup.List()->Sorted());  // already in order
}

TEST_F(AutoCompleteLists, TabAndSpaceInsertTheSelectedEntry) {
    // Sorting turns this into Print, PrintUsing, Private. That is why one Down from Print reaches
    // PrintUsing and Ctrl+Page Down ends on Private.
    compiler->symbolLists["pri"] = "Keyword,Print\nKeyword,Private\nFunction,PrintUsing\n";
    const struct {
        const char* what;
        // A negative code stands for the key pressed with Ctrl; the loop below turns it back into
        // a positive code and the flag.
        std::vector<int> keys;  // pressed after "pri"
        // Tab is taken, so no tab character follows the name. Space and Enter insert the entry and
        // still reach the window, which adds the blank or the line break after it.
        bool lastConsumed;
        const char* text;
    } cases[] = {
        {"Tab", {ui::kVkTab}, true, "Print"},
        {"Down, Tab", {ui::kVkDown, ui::kVkTab}, true, "PrintUsing"},
        {"Space", {ui::kVkSpace}, false, "Print "},
        {"Enter", {ui::kVkReturn}, false, "Print\n"},
        {"Down, Down, Up, Enter", {ui::kVkDown, ui::kVkDown, ui::kVkUp, ui::kVkReturn}, false, "PrintUsing\n"},
        {"Ctrl+Page Down, Tab", {-ui::kVkNext, ui::kVkTab}, true, "Private"},
        {"Page Down, Page Up, Tab", {ui::kVkNext, ui::kVkPrior, ui::kVkTab}, true, "Print"},
        {"Escape", {ui::kVkEscape}, false, "pri"},
        {"F1", {ui::kVkF1}, true, "pri"},
    };
    for (const auto& c : cases) {
        Clear();
        typist.Type("pri");
        ASSERT_NE(popup.List(), nullptr) << c.what;
        bool consumed = false;
        // Each press overwrites the result, so what is checked afterwards belongs to the last key
        // of the sequence.
        for (int key : c.keys) consumed = typist.Press(key < 0 ? -key : key, key < 0);
        EXPECT_EQ(consumed, c.lastConsumed) << c.what;
        EXPECT_EQ(window.text, c.text) << c.what;
        EXPECT_EQ(popup.List(), nullptr) << c.what;
    }
    // A character of ".():=," inserts the entry and is typed after it.
    Clear();
    typist.Type("pri(");
    EXPECT_EQ(window.text, "Print(");
}

TEST_F(AutoCompleteLists, TypingAndBackspaceFollowThePrefix) {
    compiler->symbolLists["pri"] = "Keyword,Print\nKeyword,Private\nVariable,prize\n";
    // The list opens at "pri"; the "v" then moves the selection inside the open list from Print to
    // Private.
    typist.Type("priv");
    ASSERT_NE(popup.List(), nullptr);
    EXPECT_EQ(popup.List()->Prefix(), "priv");
    EXPECT_EQ(popup.SelectedText(), "Private");
    typist.Press(ui::kVkBack);
    EXPECT_EQ(popup.List()->Prefix(), "pri");
    EXPECT_EQ(popup.SelectedText(), "Print");
    typist.Press(ui::kVkBack);  // shorter than when the list opened
    EXPECT_EQ(popup.List(), nullptr);
    EXPECT_EQ(window.text, "pr");

    // A prefix no entry starts with leaves nothing selected: Tab then only closes the list.
    Clear();
    typist.Type("prix");
    ASSERT_NE(popup.List(), nullptr);
    EXPECT_EQ(popup.List()->Selected(), -1);
    EXPECT_EQ(popup.SelectedText(), "Print");  // the focus entry
    // The key is not taken, so the window receives it and the text ends in a tab.
    EXPECT_FALSE(typist.Press(ui::kVkTab));
    EXPECT_EQ(popup.List(), nullptr);
    EXPECT_EQ(window.text, "prix\t");
    // Ctrl+Enter inserts the focus entry all the same, and takes the key.
    Clear();
    typist.Type("prix");
    EXPECT_TRUE(typist.Press(ui::kVkReturn, true));
    // All four typed letters are replaced, including the "x" that matched no entry.
    EXPECT_EQ(window.text, "Print");

    // The prefix as long as the longest name closes the list.
    Clear();
    // The longest name has five letters. At "abcd" the list stays although that is a complete
    // entry, because "abcde" can still follow.
    compiler->symbolLists["abc"] = "Variable,abcd\nVariable,abcde\n";
    typist.Type("abcd");
    EXPECT_NE(popup.List(), nullptr);
    typist.Type("e");
    EXPECT_EQ(popup.List(), nullptr);
    EXPECT_EQ(window.text, "abcde");
}

TEST_F(AutoCompleteLists, NamesWithSpacesTakeTheSpaceIntoThePrefix) {
    compiler->symbolLists["end"] = "Keyword,End\nKeyword,End If\nKeyword,End Sub\n";
    typist.Type("end");
    ASSERT_NE(popup.List(), nullptr);
    // A space would normally insert the selected entry. Here "end " still begins End If and End
    // Sub, so the blank is left to the window and becomes part of the prefix.
    EXPECT_FALSE(typist.Press(ui::kVkSpace));
    ASSERT_NE(popup.List(), nullptr);
    EXPECT_EQ(popup.List()->Prefix(), "end ");
    typist.Type("s");
    EXPECT_EQ(popup.SelectedText(), "End Sub");
    EXPECT_TRUE(typist.Press(ui::kVkTab));
    // The insertion replaces all five characters of "end s", the blank among them, and not just
    // the last word.
    EXPECT_EQ(window.text, "End Sub");
}

TEST_F(AutoCompleteLists, MembersAreListedAfterADotOrDoubleColon) {
    // Members are looked up by the whole expression with its operator, "pos." or "Task1::", so the
    // operator belongs to the key.
    compiler->members = {{"pos.", "Member,ypos\nMember,xpos\n"}, {"Task1::", "Variable,Dim count As Integer\nVariable,Dim limit As Float\n"}};
    typist.Type("pos.");
    // "pos" reaches the count of 3 and is asked about first. That query has no answer, so no list
    // stands in the way when the dot asks for the members.
    EXPECT_EQ(compiler->queries, (Queries{"GetSymbolList(0,-1,pos)", "GetMembers(0,pos.)"}));
    ASSERT_NE(popup.List(), nullptr);
    EXPECT_EQ(popup.List()->Prefix(), "");
    EXPECT_EQ(ListNames(), (std::vector<std::string>{"xpos", "ypos"}));
    typist.Type("y");
    // The prefix starts after the operator, which is why Tab replaces "y" alone and leaves "pos."
    // in place.
    EXPECT_EQ(popup.List()->Prefix(), "y");
    EXPECT_TRUE(typist.Press(ui::kVkTab));
    EXPECT_EQ(window.text, "pos.ypos");

    Clear();
    typist.Type("Task1::l");
    // The first colon asks nothing; the question goes out once "::" is complete.
    EXPECT_EQ(compiler->queries, (Queries{"GetSymbolList(0,-1,Tas)", "GetMembers(0,Task1::)"}));
    EXPECT_EQ(popup.SelectedText(), "limit");
    typist.Press(ui::kVkTab);
    EXPECT_EQ(window.text, "Task1::limit");

    // Clearing the member bit leaves the count and the keyword switch alone, so "pos" is still
    // asked about and only the question after the dot disappears.
    SetPopups(251 & ~kPopupsMemberList);
    Clear();
    typist.Type("pos.");
    EXPECT_EQ(compiler->queries, (Queries{"GetSymbolList(0,-1,pos)"}));
}

TEST_F(AutoCompleteLists, CtrlF1ForcesTheListForTwoCharactersOrMore) {
    // "p" has an answer too, so the closed list further down comes from the length of the word and
    // not from a missing answer.
    compiler->symbolLists = {{"pr", "Keyword,Print\nKeyword,Private\n"}, {"p", "Keyword,Print\n"}};
    typist.Type("pr");
    EXPECT_EQ(popup.List(), nullptr);
    EXPECT_TRUE(typist.Press(ui::kVkF1, true));
    ASSERT_NE(popup.List(), nullptr);
    EXPECT_EQ(compiler->queries, (Queries{"GetSymbolList(0,-1,pr)"}));
    EXPECT_EQ(popup.List()->Prefix(), "pr");

    Clear();
    typist.Type("p");
    EXPECT_TRUE(typist.Press(ui::kVkF1, true));  // taken, though one character opens nothing
    EXPECT_EQ(popup.List(), nullptr);
    EXPECT_TRUE(compiler->queries.empty());
    EXPECT_FALSE(typist.Press(ui::kVkF1));  // F1 alone: the count decides (2 is not 3)
    EXPECT_TRUE(compiler->queries.empty());
}

TEST_F(AutoCompleteLists, NothingPopsUpInsideAStringLiteral) {
    compiler->symbolLists = {{"Pri", "Keyword,Print\n"}, {"abc", "Variable,abcd\n"}};
    typist.Type("Pri");
    // With the list closed, the blank typed after "Print" is plain text and cannot insert an
    // entry.
    typist.Press(ui::kVkEscape);
    typist.Type("nt \"abc");
    EXPECT_EQ(compiler->queries, (Queries{"GetSymbolList(0,-1,Pri)"}));
    // The colon matters as much as the closing quote: InsideStringLiteral still reports text right
    // after a closing quote as inside, until a ":" or a new line follows.
    typist.Type("\" : abc");
    EXPECT_EQ(compiler->queries.back(), "GetSymbolList(0,-1,abc)");
}

TEST_F(AutoCompleteLists, AnInsertedCompletionKeepsTheTextAfterTheWord) {
    const struct {
        const char* text;
        int caret;
        // The replacement starts this many characters before the caret. For "x = prival + 1" that
        // is 7 - 3 = 4; "prival" goes, and the caret lands at 4 + 5 = 9. A length of 9 in the
        // three-letter text stops at the start, giving caret 5.
        int prefixLength;
        const char* expected;
        int newCaret;
    } cases[] = {
        {"x = pri", 7, 3, "x = Print", 9},
        {"x = pri + 1", 7, 3, "x = Print + 1", 9},
        {"x = prival + 1", 7, 3, "x = Print + 1", 9},  // the rest of the name goes with it
        {"pri", 3, 9, "Print", 5},
    };
    for (const auto& c : cases) {
        window.text = c.text;
        window.caret = c.caret;
        EXPECT_EQ(popup.InsertCompletion(window, "Print", c.prefixLength), c.newCaret) << c.text;
        EXPECT_EQ(window.text, c.expected) << c.text;
    }
    // Four calls make four replacements: the old word is swapped for the new one in a single edit,
    // not deleted and then inserted.
    EXPECT_EQ(window.replacements, 4);
}

}  // namespace
}  // namespace vm::vorn
