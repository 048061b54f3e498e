// Typed lines compiled by the compiler component and run on the host machine: what the prompt
// shows, what reaches the controller, and how a run ends.
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "PromptFixture.h"
#include "RecordingWindow.h"
#include "VornControls/autocomplete/AutoCompletePropPage.h"
#include "VornControls/protocol/ICMFrontStruct.h"
#include "VornControls/prompt/HostMachine.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Folders.h"
#include "platform/ui/DataExchange.h"

namespace vm::vorn::testing {
namespace {

using veld::testing::RecordedCall;

// The bytes of a signed-byte array variant.
std::vector<uint8_t> BytesOf(const VARIANT& v) {
    const VARIANT& value = (v.vt & VT_BYREF) ? *v.pvarVal : v;
    if (value.vt != (VT_ARRAY | VT_I1) || !value.parray) return {};
    const auto* data = static_cast<const uint8_t*>(value.parray->pvData);
    return {data, data + value.parray->rgsabound[0].cElements};
}

void ReplyWith(VARIANT* inOut, const std::vector<uint8_t>& bytes) {
    VARIANT& target = *inOut->pvarVal;
    VariantClear(&target);
    SAFEARRAY* array = SafeArrayCreateVector(VT_I1, 0, static_cast<ULONG>(bytes.size()));
    if (!bytes.empty()) std::memcpy(array->pvData, bytes.data(), bytes.size());
    target.vt = VT_ARRAY | VT_I1;
    target.parray = array;
}

// The ICM transactions the controller double received: {keyword, header}.
std::vector<ICMFrontStruct> Transactions(const veld::testing::FakeVornControl& fake) {
    std::vector<ICMFrontStruct> headers;
    for (const RecordedCall& call : fake.CallsTo(kTransmit)) {
        const std::vector<uint8_t> bytes = BytesOf(call.args.at(0));
        if (bytes.size() == kICMFrontStructBytes) headers.push_back(DecodeICMFrontStruct(bytes.data()));
    }
    return headers;
}

size_t TempProgramFiles() {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(sys::TempFolder()))
        if (entry.path().filename().string().rfind("tmp", 0) == 0) ++count;
    return count;
}

TEST_F(PromptTest, WithoutACompilerEnterSaysSoAndRunsNothing) {
    CCommandPromptCtrl prompt;
    Enter(prompt, "Print 1");
    EXPECT_EQ(prompt.Text(), "Print 1\r\nCompiler version not set\r\n");
    EXPECT_FALSE(prompt.Running());
    EXPECT_EQ(prompt.History(0), "Print 1");
}

TEST_F(PromptTest, ChoosingACompilerByVersion) {
    CCommandPromptCtrl prompt;
    EXPECT_EQ(prompt.setCompiler(1), 0) << "1 stands for 13";
    EXPECT_NE(prompt.Compiler(), nullptr);
    EXPECT_EQ(prompt.setCompiler(0), 0);
    EXPECT_EQ(prompt.Compiler(), nullptr);
    EXPECT_EQ(prompt.setCompiler(7), kErrCompilerVersionNotRegistered);
    auto key = profile::RegKey::Create(profile::Hive::CurrentUser, "Software\\Zelvane\\Compiler");
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->SetString("8", "{00000000-1111-2222-3333-444444444444}"));
    ASSERT_TRUE(key->SetString("9", "no class"));
    EXPECT_EQ(prompt.setCompiler(8), kErrCompilerNotRegistered) << "a class nobody registered";
    EXPECT_EQ(prompt.setCompiler(9), kErrCompilerVersionNotRegistered);
    EXPECT_EQ(prompt.Compiler(), nullptr);
    EXPECT_EQ(prompt.setSymbolTable(symbols), kErrCompilerNotRegistered);
}

// Lines run on the host machine and what they leave in the window after the typed line.
TEST_F(PromptTest, LinesRunAndWriteIntoThePrompt) {
    struct Case {
        std::string line;
        std::string shown;
    };
    const std::string deep = "Print " + std::string(3500, '(') + "1" + std::string(3500, ')');
    const std::string nested = "Print " + std::string(400, '(') + "1" + std::string(400, ')');
    const Case cases[] = {
        {"Print 7", "7\r\n"},
        {"Print 123; Chr(13); 4", "\t43\t\r\n"},  // ";" is a tab; the carriage return goes back
        {"Dim i As Integer : i = 0 : Print 5 / i", "Error 3100: Division by zero\r\n"},
        {"Print GetAutotuneStatus", "Error 1152: Must call setVornControllerID\r\n"},
        {"Print 1 +", "Error "},
        // The prompt window has no cursor to move and no second key read.
        {"Locate 1, 2 : Print 1", "Error 1062: "},
        {"Print ReadKey", "Error 127: "},
        {"Locate #2 1, 2", "Error 1152: "},  // a controller terminal, but no controller
        // A line is taken up to the prompt's length: nested brackets within it run, a longer line
        // loses its end (here every closing bracket) and is refused; the prompt goes on.
        {nested, "1\r\n"},
        {deep, "Error 2216: Expected <expression> found <end of file>\r\n"},
        {"Print 8", "8\r\n"},
        // A Define ends with its line: one carried on by a line continuation is refused, and
        // nothing runs.
        {"Define A = 100 + _", "Error 2111: Line continuation in Define 'A': a Define ends at the end of its line\r\n"},
        {"Define A = 100 + _ : Print 5",
         "Error 2111: Line continuation in Define 'A': a Define ends at the end of its line\r\n"},
        // A C format is the item's one format argument.
        {"Option CFormatting = 1 : Print 255 Using(\"%x\")", "ff\r\n"},
        {"Option CFormatting = 1 : Print 2.5 Using(\"<%5.2f>\"); \"x\" Using(\"[%3s]\")", "< 2.50>\t[  x]\r\n"},
    };
    CCommandPromptCtrl prompt;
    Ready(prompt);
    for (const Case& c : cases) {
        prompt.Edit().Clear();
        Enter(prompt, c.line);
        const std::string text = prompt.Text();
        const std::string typed = c.line + "\r\n";
        ASSERT_EQ(text.substr(0, typed.size()), typed) << c.line;
        EXPECT_EQ(text.substr(typed.size(), c.shown.size()), c.shown) << c.line << " showed " << text;
    }
    EXPECT_EQ(TempProgramFiles(), 0u) << "every program file is gone, run or not";
}

// A program file that is not whole words runs nothing and says so as any loader failure does; a
// file of whole words too short for a header is a program of another format.
TEST_F(PromptTest, AProgramFileOfPartWordsIsRefusedWithTheLoadersError) {
    struct Case {
        std::string bytes;
        std::string shown;
    };
    const Case cases[] = {
        {"12345", "Error 134: Invalid image format\r\n"},
        {std::string(4099, 'x'), "Error 134: Invalid image format\r\n"},
        {"1234", "Compiler target format does not match host VVM\r\n"},
    };
    for (const Case& c : cases) {
        const std::filesystem::path path = folder / "program.mex";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        RecordingWindow window;
        ASSERT_TRUE(CHostMachine::Instance().TryClaim(&window));
        CHostMachine::Instance().RunProgram(path.string(), nullptr, window);
        CHostMachine::Instance().Release(&window);
        EXPECT_EQ(window.text, c.shown) << c.bytes.size() << " bytes";
    }
}

// The auto-completion page creates the platform's option key holding only its own option: typed
// lines still compile for the host and run.
TEST_F(PromptTest, ALineRunsAfterTheAutoCompletionPageMadeThePlatformKey) {
    profile::RegKey::DeleteTree(profile::Hive::CurrentUser, "Software\\Zelvane\\Compiler\\Controllers\\12");
    CAutoCompletePropPage page;
    ui::MemoryControls controls;
    page.AttachControls(&controls);
    ASSERT_TRUE(page.OnInitDialog());
    ASSERT_TRUE(page.OnApply());
    CCommandPromptCtrl prompt;
    Ready(prompt);
    Enter(prompt, "Print 6 * 7");
    EXPECT_EQ(prompt.Text(), "Print 6 * 7\r\n42\r\n");
}

// A controller whose symbol table cannot be had: the prompt says why, once, and runs the
// statements that need no controller keyword.
TEST_F(PromptTest, AControllerWithoutASymbolTableIsToldOnceAndPlainStatementsRun) {
    const std::string missing = (folder / "gone.stb").string();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string why;
    };
    const Case cases[] = {
        {"the upload fails", [this] { fake.SetError(356, 1066); }, "error 1066"},
        {"the link is not open", [this] { fake.SetError(356, 1039); },
         "the link to the controller is not open, or its hardware (or device driver) is not present (error 1039)"},
        {"no file named", [] {}, "the controller named no file"},
        {"a file that is not there",
         [this, missing] {
             fake.SetHandler(356, [missing](const std::vector<VARIANT*>& args, VARIANT*) {
                 VARIANT* out = args.at(1)->pvarVal;
                 VariantClear(out);
                 out->vt = VT_BSTR;
                 out->bstrVal = com::AllocBstr(missing);
                 return WORD{0};
             });
         },
         "\"" + missing + "\" is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.SetError(356, 0);
        fake.SetHandler(356, nullptr);
        c.arrange();
        CCommandPromptCtrl prompt;
        EXPECT_EQ(prompt.setPCIControllerLink(9, 0, 0), 0);
        prompt.WaitForRun();
        const std::string told = prompt.Text();
        const std::string head = "The controller's symbol table could not be uploaded: ";
        EXPECT_EQ(told, head + c.why + ".\r\nIts keywords are unknown here; plain statements run.\r\n");
        prompt.Edit().Clear();
        Enter(prompt, "Print 2^10");
        EXPECT_EQ(prompt.Text(), "Print 2^10\r\n1024\r\n");
        prompt.Edit().Clear();
        Enter(prompt, "Print 3");
        EXPECT_EQ(prompt.Text(), "Print 3\r\n3\r\n") << "said once";
    }
}

TEST_F(PromptTest, AReadSendsItsHeaderAndPrintsTheReply) {
    CCommandPromptCtrl prompt;
    Ready(prompt);
    Attach(prompt);
    fake.SetHandler(kTransmit, [](const std::vector<VARIANT*>& args, VARIANT*) -> WORD {
        ReplyWith(args.at(1), {42, 0, 0, 0});
        return 0;
    });
    Enter(prompt, "Print GetAutotuneStatus");
    EXPECT_NE(prompt.Text().find("Print GetAutotuneStatus\r\n42\r\n"), std::string::npos) << prompt.Text();
    const std::vector<ICMFrontStruct> sent = Transactions(fake);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].nKeywordId, kReadKeyword);
    EXPECT_EQ(sent[0].bWrite, 128);
    EXPECT_GE(sent[0].nReplyBytes, 4);
}

// Each request form of a controller call, as the controller receives it. The task has one axis,
// axis 0, so an axis pattern beyond it selects nothing more.
TEST_F(PromptTest, ControllerCallFormsBuildTheirRequests) {
    struct Case {
        const char* line;
        uint16_t keyword;
        uint8_t writeFlag;
        std::vector<uint32_t> request;
        uint16_t replyBytes;
    };
    // Float values travel as their bits.
    const uint32_t one = 0x3F800000, onePointFive = 0x3FC00000, four = 0x40800000;
    const Case cases[] = {
        {"Print GetPos(0)", 373, 128, {0}, 4},                // plain read
        {"Print GetPos", 373, 128, {0}, 4},                   // the task's first axis leads
        {"Print GetInputMode", 253, 128, {0}, 4},             // the first context value leads
        {"SetPos(0) = 1.5", 373, 129, {0, onePointFive}, 0},  // plain write
        {"DoPLCDefault 3", 1015, 129, {3}, 0},
        {"DoStop", 450, 129, {1, 0}, 0},                      // axis array: the task's axes
        {"DoStop [0, 1]", 450, 129, {2, 0, 1}, 0},            // axis array: the count, then the words
        {"DoGo(1) = 2", 218, 129, {1, 2}, 0},                 // leading axes without the task's
        {"SetPos = 4;", 373, 129, {0, four}, 0},              // per axis: the axis and its value
        {"SetPos = 1, , 3", 373, 129, {0, one}, 0},           // axis 2 is beyond the task's axes
    };
    CCommandPromptCtrl prompt;
    Ready(prompt);
    Attach(prompt);
    std::vector<uint8_t> received;  // the request, as it came before the reply replaced it
    fake.SetHandler(kTransmit, [&received](const std::vector<VARIANT*>& args, VARIANT*) -> WORD {
        received = BytesOf(*args.at(1));
        ReplyWith(args.at(1), {0, 0, 0, 0});
        return 0;
    });
    for (const Case& c : cases) {
        fake.ClearCalls();
        prompt.Edit().Clear();
        Enter(prompt, c.line);
        EXPECT_EQ(prompt.Text().find("Error"), std::string::npos) << c.line << ": " << prompt.Text();
        const std::vector<RecordedCall> calls = fake.CallsTo(kTransmit);
        ASSERT_EQ(calls.size(), 1u) << c.line;
        const std::vector<uint8_t> header = BytesOf(calls[0].args.at(0));
        ASSERT_EQ(header.size(), kICMFrontStructBytes);
        const ICMFrontStruct front = DecodeICMFrontStruct(header.data());
        EXPECT_EQ(front.nKeywordId, c.keyword) << c.line;
        EXPECT_EQ(front.bWrite, c.writeFlag) << c.line;
        EXPECT_EQ(front.nReplyBytes, c.replyBytes) << c.line;
        EXPECT_EQ(front.nRequestBytes, 4 * c.request.size()) << c.line;
        std::vector<uint8_t> expected;
        for (const uint32_t word : c.request)
            for (int b = 0; b < 4; ++b) expected.push_back(static_cast<uint8_t>(word >> (8 * b)));
        EXPECT_EQ(received, expected) << c.line;
    }
}

// Several tasks share the machine by time slices; a timed wait ends by the host's clock even
// while another task never stops working, and task states read as stopped, paused or running.
TEST_F(PromptTest, TasksShareTheMachine) {
    CCommandPromptCtrl prompt;
    Ready(prompt);
    prompt.CompileAndRun(
        "Dim n As Integer\r\n"
        "Run Spin\r\n"
        "TaskSuspend Spin\r\n"
        "Print TaskStatus(Spin)\r\n"
        "TaskResume Spin\r\n"
        "Print TaskStatus(Spin)\r\n"
        "Wait 20\r\n"
        "Print n > 0\r\n"
        "End\r\n"
        "Task Spin\r\n"
        "  While 1\r\n"
        "    n = n + 1\r\n"
        "  Wend\r\n"
        "End Task\r\n");
    prompt.WaitForRun();
    EXPECT_EQ(prompt.Text(), "2\r\n1\r\n1\r\n");
}

TEST_F(PromptTest, AShortReplyIsAProtocolError) {
    CCommandPromptCtrl prompt;
    Ready(prompt);
    Attach(prompt);
    fake.SetHandler(kTransmit, [](const std::vector<VARIANT*>& args, VARIANT*) -> WORD {
        ReplyWith(args.at(1), {42});
        return 0;
    });
    Enter(prompt, "Print GetAutotuneStatus");
    EXPECT_NE(prompt.Text().find("Error 63: "), std::string::npos) << prompt.Text();
}

// A command answered "Move buffer full" twice: the retrying one waits and sends again, the other
// stops with error 59.
TEST_F(PromptTest, MoveBufferFullIsRetriedOnlyWhenTheCallIsMarked) {
    CCommandPromptCtrl prompt;
    Ready(prompt);
    Attach(prompt);
    std::atomic<int> full{0};
    fake.SetHandler(kTransmit, [&full](const std::vector<VARIANT*>&, VARIANT*) -> WORD {
        return full.fetch_sub(1) > 0 ? 59 : 0;
    });
    full = 2;
    Enter(prompt, "DoQueued 3");
    std::vector<ICMFrontStruct> sent = Transactions(fake);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].nKeywordId, kRetryKeyword);
    EXPECT_EQ(sent[2].bWrite, 129);
    EXPECT_EQ(sent[2].nRequestBytes, 4);
    EXPECT_EQ(prompt.Text().find("Error"), std::string::npos) << prompt.Text();

    fake.ClearCalls();
    full = 2;
    Enter(prompt, "DoPLCDefault 3");
    sent = Transactions(fake);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].nKeywordId, kPlainKeyword);
    EXPECT_NE(prompt.Text().find("Error 59: "), std::string::npos) << prompt.Text();
}

TEST_F(PromptTest, AControllerErrorStopsTheProgramWithItsCode) {
    CCommandPromptCtrl prompt;
    Ready(prompt);
    Attach(prompt);
    fake.SetError(kTransmit, 2);
    Enter(prompt, "DoPLCDefault 1 : Print \"after\"");
    EXPECT_NE(prompt.Text().find("Error 2: "), std::string::npos) << prompt.Text();
    EXPECT_EQ(prompt.Text().find("after\r\n"), std::string::npos);
}

// A key typed while a program runs is its pending key: read once on the prompt's terminal, then
// gone. Nothing typed during the run reaches the window.
TEST_F(PromptTest, AKeyTypedDuringARunIsReadOnce) {
    CCommandPromptCtrl prompt;
    Ready(prompt);
    Type(prompt, "Dim k As Integer, j As Integer : While k <= 0 : k = InKey : Wend : j = InKey : Print k; j");
    prompt.OnChar(kEnter);
    ASSERT_TRUE(prompt.Running());
    prompt.OnChar('7');
    prompt.OnChar('8');  // a key is pending: dropped
    prompt.WaitForRun();
    const std::string text = prompt.Text();
    EXPECT_NE(text.find("\r\n55\t0\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("8"), std::string::npos) << text;
}

// A lone task that never waits looks at the host's clock now and then, however many instructions
// it runs between two looks: a loop on Time ends once the clock has moved on.
TEST_F(PromptTest, ALoneTaskThatNeverWaitsSeesTheClockMove) {
    CCommandPromptCtrl prompt;
    Ready(prompt);
    sys::ManualClock clock(1000);
    sys::ScopedClock use(clock);
    Type(prompt, "Dim t As Integer, n As Integer : t = Time : While Time - t < 50 : n = n + 1 : Wend : Print n > 0");
    prompt.OnChar(kEnter);
    // The clock moves on another thread: this one pumps the window's output while it waits.
    std::atomic<bool> ended{false};
    std::thread ticker([&] {
        while (!ended.load()) {
            clock.Advance(1);
            std::this_thread::yield();
        }
    });
    prompt.WaitForRun();
    ended.store(true);
    ticker.join();
    const std::string text = prompt.Text();
    EXPECT_NE(text.find("\r\n1\r\n"), std::string::npos) << text;
}

TEST_F(PromptTest, CtrlEEndsARunQuietly) {
    CCommandPromptCtrl prompt;
    Ready(prompt);
    Type(prompt, "While 1 : Wend");
    prompt.OnChar(kEnter);
    ASSERT_TRUE(prompt.Running());
    prompt.OnChar(CCommandPromptCtrl::kCtrlE);
    prompt.WaitForRun();
    EXPECT_FALSE(prompt.Running());
    EXPECT_EQ(prompt.Text(), "While 1 : Wend\r\n");
}

TEST_F(PromptTest, ASecondPromptCannotRunWhileTheFirstRuns) {
    CCommandPromptCtrl first;
    CCommandPromptCtrl second;
    Ready(first);
    ASSERT_EQ(second.setCompiler(13), 0);
    Type(first, "While 1 : Wend");
    first.OnChar(kEnter);
    ASSERT_TRUE(first.Running());
    Enter(second, "Print 1");
    EXPECT_EQ(second.Text(), "Print 1\r\nAnother command prompt is running a program\r\n");
    first.StopRun();
    first.WaitForRun();
    second.Edit().Clear();
    Enter(second, "Print 1");
    EXPECT_EQ(second.Text(), "Print 1\r\n1\r\n");
}

TEST_F(PromptTest, DestroyingAPromptEndsItsRun) {
    auto prompt = std::make_unique<CCommandPromptCtrl>();
    Ready(*prompt);
    Type(*prompt, "While 1 : Print 1 : Wend");
    prompt->OnChar(kEnter);
    ASSERT_TRUE(prompt->Running());
    prompt.reset();
    CCommandPromptCtrl next;
    ASSERT_EQ(next.setCompiler(13), 0);
    Enter(next, "Print 2");
    EXPECT_EQ(next.Text(), "Print 2\r\n2\r\n");
}

TEST_F(PromptTest, OutputKeepsAboutTheLastHundredLines) {
    CCommandPromptCtrl prompt;
    Ready(prompt);
    Enter(prompt, "Dim i As Integer : For i = 1 To 150 : Print i : Next i");
    EXPECT_LE(prompt.Edit().LineCount(), CPromptEdit::kOutputLines + 2);
    EXPECT_NE(prompt.Text().find("\r\n150\r\n"), std::string::npos);
    EXPECT_EQ(prompt.Text().find("\r\n10\r\n"), std::string::npos);
}

// ---- Typing and history, without runs ----

TEST_F(PromptTest, HistoryKeepsThirtyOneDistinctLines) {
    CCommandPromptCtrl prompt;
    Enter(prompt, "");
    EXPECT_EQ(prompt.History(0), "") << "an empty line is not kept";
    Enter(prompt, "same");
    Enter(prompt, "same");
    EXPECT_EQ(prompt.History(1), "");
    for (int i = 1; i <= 31; ++i) Enter(prompt, "line " + std::to_string(i));
    EXPECT_EQ(prompt.History(0), "line 31");
    EXPECT_EQ(prompt.History(30), "line 1") << "\"same\" dropped";
    EXPECT_EQ(prompt.History(31), "");
    for (int i = 0; i < 40; ++i) prompt.OnKeyDown(38, 0, {});
    EXPECT_EQ(prompt.HistoryPosition(), 30) << "Up stops at the oldest line";
    EXPECT_EQ(prompt.Edit().LineText(prompt.Edit().CaretLine()), "line 1");
    for (int i = 0; i < 30; ++i) prompt.OnKeyDown(40, 0, {});
    EXPECT_EQ(prompt.Edit().LineText(prompt.Edit().CaretLine()), "line 31");
    prompt.OnKeyDown(40, 0, {});
    EXPECT_EQ(prompt.HistoryPosition(), -1);
    EXPECT_EQ(prompt.Edit().LineText(prompt.Edit().CaretLine()), "");
}

TEST_F(PromptTest, EditingKeys) {
    struct Case {
        const char* typed;
        bool overType;
        const char* line;
    };
    const Case cases[] = {
        {"abc\b\b\b\b\b", false, ""},                 // Backspace stops at the line start
        {"Print foo.bar\x7f", false, "Print foo."},   // Ctrl+Backspace: one word
        {"Print foo  \x7f", false, "Print "},         // blanks first, then the word
        {"Print (\x7f", false, "Print "},             // a run of other characters
        {"ab", true, "ab"},
    };
    for (const Case& c : cases) {
        CCommandPromptCtrl prompt;
        prompt.SetOverType(c.overType);
        Type(prompt, c.typed);
        EXPECT_EQ(prompt.Edit().LineText(0), c.line) << c.typed;
    }
    // Overtype replaces the character right of the caret, but "." is inserted.
    CCommandPromptCtrl prompt;
    Type(prompt, "abcd");
    prompt.SetOverType(true);
    prompt.Edit().SetSelection(1, 1);
    Type(prompt, "X.");
    EXPECT_EQ(prompt.Edit().LineText(0), "aX.cd");
}

// Keys the prompt leaves to its edit window: the caret steps over a line end as one character,
// Shift extends the selection, Delete joins lines.
TEST_F(PromptTest, TheEditWindowsOwnKeys) {
    struct Case {
        int caret;
        int key;
        bool shift;
        int start, end;  // the selection after the key
        const char* text;
    };
    constexpr int kLeft = 37, kRight = 39, kHome = 36, kEnd = 35, kDown = 40, kDelete = 46;
    const char* const text = "ab\r\ncd";
    const Case cases[] = {
        {4, kLeft, false, 2, 2, text},      // back over the line end
        {2, kRight, false, 4, 4, text},     // forward over it
        {5, kHome, false, 4, 4, text},
        {0, kEnd, true, 0, 2, text},        // Shift keeps the anchor
        {1, kDown, false, 5, 5, text},      // the same column on the next line
        {2, kDelete, false, 2, 2, "abcd"},  // the line end goes whole
        {6, kDelete, false, 6, 6, text},    // nothing after the end
    };
    for (const Case& c : cases) {
        CCommandPromptCtrl prompt;
        prompt.Paste(text);
        prompt.Edit().SetSelection(c.caret, c.caret);
        prompt.DefaultKeyDown(c.key, c.shift);
        EXPECT_EQ(prompt.Edit().SelectionStart(), c.start) << c.caret << " key " << c.key;
        EXPECT_EQ(prompt.Edit().SelectionEnd(), c.end) << c.caret << " key " << c.key;
        EXPECT_EQ(prompt.Text(), c.text) << c.caret << " key " << c.key;
    }
}

// One level of undo: a clear taken back, and the taking back undone again.
TEST_F(PromptTest, UndoTakesBackTheLastChange) {
    CCommandPromptCtrl prompt;
    EXPECT_FALSE(prompt.CanUndo());
    Type(prompt, "Print 1");
    prompt.ClearAll();
    ASSERT_TRUE(prompt.CanUndo());
    prompt.Undo();
    EXPECT_EQ(prompt.Text(), "Print 1");
    EXPECT_EQ(prompt.SelectedText(), "Print 1");
    prompt.Undo();
    EXPECT_EQ(prompt.Text(), "");
}

TEST_F(PromptTest, ContextKeyword) {
    CCommandPromptCtrl prompt;
    Type(prompt, "Print axis.Pos  ");
    EXPECT_EQ(prompt.getContextKeyword(), "axis.Pos") << "the trailing expression";
    prompt.Edit().SetSelection(1, 1);
    EXPECT_EQ(prompt.getContextKeyword(), "Print") << "the word around the caret";
    prompt.Edit().SetSelection(6, 10);
    EXPECT_EQ(prompt.getContextKeyword(), "axis");
}

}  // namespace
}  // namespace vm::vorn::testing
