// The terminal control against the recording controller control: attaching and detaching the
// receive events, receiving with XOFF throttling, typed characters, the link members, the font,
// sizing, drawing hints, persistence and finding the controller in the container.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "FakeVornControl.h"
#include "RecordingSurface.h"
#include "VornControls/control/VornControllerIds.h"
#include "VornControls/terminal/VornTerminalCtrl.h"
#include "platform/com/ClassTable.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/FontObject.h"
#include "platform/com/OleContainer.h"
#include "platform/com/SafeArray.h"

namespace vm::vorn {
namespace {

namespace cd = controller_dispid;
namespace td = terminal_dispid;
using com::Variant;
using veld::testing::FakeVornControl;
using veld::testing::RecordedCall;

// Base of the error codes a caller sees: the error number is added to it, so 1150 becomes
// 0x8004067E.
constexpr HRESULT kHostError = static_cast<HRESULT>(0x80040200);

// Builds the byte array that BufferChars carries. An empty string gives an array of length zero,
// not an empty variant, which is how the fake says that there is nothing to read.
Variant Bytes(const std::string& bytes) {
    Variant v;
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    for (LONG i = 0; i < static_cast<LONG>(bytes.size()); ++i) SafeArrayPutElement(v.parray, &i, &bytes[i]);
    return v;
}

// The reverse of Bytes. Anything other than a byte array gives an empty string. The upper bound is
// inclusive, and an array without elements has -1, so the loop does not run.
std::string BytesIn(const Variant& v) {
    std::string out;
    if (v.vt != (VT_ARRAY | VT_UI1)) return out;
    LONG upper = -1;
    SafeArrayGetUBound(v.parray, 1, &upper);
    for (LONG i = 0; i <= upper; ++i) {
        char c = 0;
        SafeArrayGetElement(v.parray, &i, &c);
        out += c;
    }
    return out;
}

// Every test starts with a terminal on an 800 by 400 surface with cells of 8 by 16, which makes
// 100 columns and 25 rows, and with a fake that plays the controllers and records the calls made
// to them.
class TerminalControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        terminal = com::MakeObject<CVornTerminalCtrl>();
        terminal->SetSurface(&surface);
        // The link's channel 2 is the port of terminal bit 2 (mask 4).
        fake.SetValue(cd::ICMChannel, Variant(SHORT(2)));
        // Every mask other than 4 reports port 7, which is not the channel, so a terminal that
        // settled for the wrong bit would show it in its identifier.
        fake.SetHandler(cd::TerminalPort, [](const std::vector<VARIANT*>& args, VARIANT* result) -> WORD {
            result->vt = VT_I2;
            result->iVal = args[0]->lVal == 4 ? 2 : 7;
            return 0;
        });
        // BufferChars: each read takes the next queued chunk; a write records its bytes.
        fake.SetHandler(cd::BufferChars, [this](const std::vector<VARIANT*>& args, VARIANT* result) -> WORD {
            if (!args.empty()) {
                written += BytesIn(Variant(*args[0]));
                return 0;
            }
            Variant chunk = Bytes(chunks.empty() ? std::string() : chunks.front());
            if (!chunks.empty()) chunks.pop_front();
            *result = chunk.Detach();
            return 0;
        });
        // A usage of 10 lies between the two XOFF limits, so flow control stays quiet unless a
        // test sets another value.
        fake.SetValue(cd::SerialBufferUsage, Variant(SHORT(10)));
    }
    void TearDown() override {
        // The terminal is released here, while the surface and the fake still exist, because its
        // destructor detaches from the controller.
        terminal->SetSurface(nullptr);
        terminal = nullptr;
    }

    IDispatch* Dispatch() { return static_cast<_DVornTerminal*>(terminal.Get()); }
    // Type 9 takes the SetTavrixPCIFastLink route, with 1 and 2 passed on as its arguments.
    void AttachPrivateController() { terminal->setPCIControllerLink(9, 1, 2); }
    // The bytes are queued before the event is fired, because the terminal reads them while it
    // handles the event.
    void Receive(const std::string& bytes) {
        chunks.push_back(bytes);
        fake.FireEvent(kEvTerminalReceiveEvent);
    }
    std::vector<RecordedCall> XoffCalls() { return fake.CallsTo(cd::TerminalXoff); }

    FakeVornControl fake;
    testing::RecordingSurface surface;
    com::ComPtr<CVornTerminalCtrl> terminal;
    std::deque<std::string> chunks;
    std::string written;
};

// Follows a whole attachment: link, port search, installed events and received text, then the same
// in reverse when a second link replaces the first. The fake numbers its controllers from 1 in the
// order they are created, which lets the test tell the old one from the new.
TEST_F(TerminalControlTest, AttachInstallsTheReceiveEventsAndFindsTheTerminalByItsPort) {
    AttachPrivateController();
    ASSERT_TRUE(terminal->IsAttached());
    EXPECT_TRUE(terminal->UsesTerminalEvents());
    EXPECT_TRUE(terminal->IsFlowControl());
    EXPECT_EQ(terminal->TerminalIdentifier(), 4);
    EXPECT_EQ(fake.SinkCount(1), 1u);
    const auto link = fake.CallsTo(cd::SetTavrixPCIFastLink);
    // One link call with the board arguments only; the type 9 chose the method and is not passed
    // on.
    ASSERT_EQ(link.size(), 1u);
    EXPECT_EQ(link[0].args[0].iVal, 1);
    EXPECT_EQ(link[0].args[1].iVal, 2);
    ASSERT_EQ(fake.CallsTo(cd::InstallTerminalReceiveEventHandler).size(), 1u);
    EXPECT_TRUE(fake.CallsTo(cd::InstallSerialReceiveEventHandler).empty());

    Receive("hello\r\nworld");
    EXPECT_EQ(terminal->GetTerminalText(), "hello\r\nworld");

    // A new link detaches first: the events are removed, XOFF released, the sink disconnected.
    fake.ClearCalls();
    // Type 29 goes through SetTavrixPCI2FastLink instead, on a second private controller.
    terminal->setPCIControllerLink(29, 3, 4);
    const auto removed = fake.CallsTo(cd::InstallTerminalReceiveEventHandler);
    // Two calls: FALSE to the first controller to remove its events, then the installation on the
    // second.
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0].instance, 1);
    EXPECT_FALSE(removed[0].args[0].boolVal);
    const auto xoff = XoffCalls();
    ASSERT_FALSE(xoff.empty());
    EXPECT_EQ(xoff[0].args[0].lVal, 4);
    EXPECT_FALSE(xoff[0].args[1].boolVal);
    EXPECT_EQ(fake.SinkCount(1), 0u);
    EXPECT_EQ(fake.CallsTo(cd::SetTavrixPCI2FastLink).size(), 1u);
    EXPECT_EQ(fake.SinkCount(2), 1u);
    // The old controller's events no longer reach the terminal.
    chunks.push_back("stale");
    // Fired from controller 1 alone. If the terminal still listened to it, the queued chunk would
    // turn up in the text.
    fake.FireEvent(kEvTerminalReceiveEvent, {}, 1);
    EXPECT_EQ(terminal->GetTerminalText(), "hello\r\nworld");
}

TEST_F(TerminalControlTest, AControllerWithoutTerminalEventsIsReadCharacterByCharacter) {
    // The refusal makes the terminal fall back to the serial receive event, which is read one
    // character at a time through SerialChar.
    fake.SetError(cd::InstallTerminalReceiveEventHandler, 66);
    std::string pending = "OK>";
    // Writes are accepted and ignored. Reads hand out "OK>" one character at a time, and then
    // error 1056 ends the terminal's reading loop.
    fake.SetHandler(cd::SerialChar, [&](const std::vector<VARIANT*>& args, VARIANT* result) -> WORD {
        if (!args.empty()) return 0;
        if (pending.empty()) return 1056;  // "The receive buffer is empty"
        result->vt = VT_I2;
        result->iVal = static_cast<uint8_t>(pending.front());
        pending.erase(0, 1);
        return 0;
    });
    std::string extra;
    // The about box is a simple way to see from outside which kind of event is in use.
    terminal->SetAboutBoxPresenter([&](const std::string&, const std::string& line) { extra = line; });
    AttachPrivateController();
    EXPECT_FALSE(terminal->UsesTerminalEvents());
    ASSERT_EQ(fake.CallsTo(cd::InstallSerialReceiveEventHandler).size(), 1u);
    terminal->AboutBox();
    EXPECT_EQ(extra, "( using serial events )");

    fake.FireEvent(kEvSerialReceiveEvent);
    EXPECT_EQ(terminal->GetTerminalText(), "OK>");
    EXPECT_EQ(fake.CallsTo(cd::SerialChar).size(), 4u);  // three characters and the empty read
    EXPECT_TRUE(fake.CallsTo(cd::BufferChars).empty());

    // A controller that never runs dry is read at most 256 times per event.
    fake.SetHandler(cd::SerialChar, [](const std::vector<VARIANT*>&, VARIANT* result) -> WORD {
        result->vt = VT_I2;
        result->iVal = 'x';
        return 0;
    });
    fake.ClearCalls();
    fake.FireEvent(kEvSerialReceiveEvent);
    EXPECT_EQ(fake.CallsTo(cd::SerialChar).size(), 256u);
}

// The two limits lie apart so that XOFF does not flicker. A usage of 40 holds the controller, 10
// leaves it held, 4 releases it, and 25 afterwards leaves it released. The same middle range
// therefore gives either state, depending on what came before.
TEST_F(TerminalControlTest, XoffHoldsTheControllerWhileTheBufferIsFull) {
    AttachPrivateController();
    SHORT usage = 40;
    // The handler refers to the local variable, so assigning usage changes the controller's next
    // answer.
    fake.SetHandler(cd::SerialBufferUsage, [&](const std::vector<VARIANT*>&, VARIANT* result) -> WORD {
        result->vt = VT_I2;
        result->iVal = usage;
        return 0;
    });
    fake.ClearCalls();
    Receive("a");
    // XOFF goes out before the characters are read.
    const auto calls = fake.Calls();
    // The list's size stands for "not seen", and each index is set once, at the first matching
    // call. If XOFF was never sent, xoffAt stays at the size and the assertion below fails.
    std::size_t xoffAt = calls.size(), readAt = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].id == cd::TerminalXoff && xoffAt == calls.size()) xoffAt = i;
        if (calls[i].id == cd::BufferChars && readAt == calls.size()) readAt = i;
    }
    ASSERT_LT(xoffAt, readAt);
    ASSERT_EQ(XoffCalls().size(), 1u);
    EXPECT_EQ(XoffCalls()[0].args[0].lVal, 4);
    EXPECT_TRUE(XoffCalls()[0].args[1].boolVal);
    EXPECT_TRUE(terminal->IsXoffSent());

    // Between 5 and 25 nothing changes, in either direction.
    usage = 10;
    Receive("b");
    EXPECT_EQ(XoffCalls().size(), 1u);
    // Below 5 the release step after the reading sends XOFF FALSE, once.
    usage = 4;
    Receive("c");
    ASSERT_EQ(XoffCalls().size(), 2u);
    EXPECT_FALSE(XoffCalls()[1].args[1].boolVal);
    // Usage is still 4, but the controller has already been released, so nothing more is sent.
    Receive("d");
    EXPECT_EQ(XoffCalls().size(), 2u);
    EXPECT_EQ(terminal->GetTerminalText(), "abcd");

    // Released, a usage between 5 and 25 does not hold it again.
    usage = 25;
    Receive("e");
    EXPECT_EQ(XoffCalls().size(), 2u);
}

// Errors 17, 66 and 1062 mean that the controller has no flow control, and the terminal stops
// asking until the next attachment. Any other error, here 3, counts as a single failure and is
// tried again at the next receive.
TEST_F(TerminalControlTest, AControllerWithoutFlowControlIsNotAskedAgainUntilTheNextAttach) {
    struct Case {
        WORD code;
        bool flowControlAfter;
    };
    // Attaching does not clear the screen, so the text grows from case to case and the check looks
    // only at its last two characters.
    for (const Case c : {Case{17, false}, Case{66, false}, Case{1062, false}, Case{3, true}}) {
        // A usage of 40 is above the upper limit, so the receive below has a reason to send XOFF
        // and runs into the error.
        fake.SetValue(cd::SerialBufferUsage, Variant(SHORT(40)));
        fake.SetError(cd::TerminalXoff, c.code);
        AttachPrivateController();
        Receive("x");
        EXPECT_EQ(terminal->IsFlowControl(), c.flowControlAfter) << c.code;
        EXPECT_FALSE(terminal->IsXoffSent()) << c.code;
        fake.ClearCalls();
        Receive("y");
        // The record was cleared after the first receive, so both lists show what the second one
        // did. With flow control off the terminal asks neither for the usage nor for XOFF; with
        // code 3 it does both again.
        EXPECT_EQ(fake.CallsTo(cd::SerialBufferUsage).empty(), !c.flowControlAfter) << c.code;
        EXPECT_EQ(XoffCalls().empty(), !c.flowControlAfter) << c.code;
        // The characters still arrive.
        EXPECT_EQ(terminal->GetTerminalText().substr(terminal->GetTerminalText().size() - 2), "xy") << c.code;
        // The next attach turns it on again.
        fake.SetError(cd::TerminalXoff, 0);
        AttachPrivateController();
        EXPECT_TRUE(terminal->IsFlowControl()) << c.code;
    }
}

// A typed character first goes out through SerialChar, then as a one-byte BufferChars write if
// that is refused, and the terminal beeps only when both fail. It does not appear on the screen by
// itself; that takes the controller sending it back.
TEST_F(TerminalControlTest, TypedCharactersGoToTheControllerNotTheScreen) {
    AttachPrivateController();
    fake.ClearCalls();
    terminal->OnChar('a');
    auto sent = fake.CallsTo(cd::SerialChar);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, DISPATCH_PROPERTYPUT);
    EXPECT_EQ(sent[0].args[0].iVal, 'a');
    EXPECT_EQ(terminal->GetTerminalText(), "");

    // SerialChar refused: one byte through BufferChars.
    fake.SetError(cd::SerialChar, 1062);
    terminal->OnChar('b');
    EXPECT_EQ(written, "b");
    EXPECT_EQ(surface.beeps, 0);
    // Both refused: a beep.
    fake.SetError(cd::BufferChars, 1062);
    terminal->OnChar('c');
    EXPECT_EQ(surface.beeps, 1);

    // Ctrl+E is a break, not a character.
    fake.ClearCalls();
    // Character 5 is what Ctrl+E produces, E being the fifth letter.
    terminal->OnChar(5);
    EXPECT_EQ(fake.CallsTo(cd::DoVornBreak).size(), 1u);
    EXPECT_TRUE(fake.CallsTo(cd::SerialChar).empty());
    // A break has no second route, so one refusal is enough for a beep, the second in this test.
    fake.SetError(cd::DoVornBreak, 3);
    terminal->OnChar(5);
    EXPECT_EQ(surface.beeps, 2);

    // Without a controller nothing is sent and nothing sounds.
    auto lone = com::MakeObject<CVornTerminalCtrl>();
    testing::RecordingSurface quiet;
    lone->SetSurface(&quiet);
    lone->OnChar('z');
    EXPECT_EQ(quiet.beeps, 0);
    // The surface was declared after the terminal and is destroyed before it, so the terminal must
    // let go of it first.
    lone->SetSurface(nullptr);
}

// Goes through the dispatch interface and not the C++ members, so that a failure arrives as the
// HRESULT and description a script host would get.
TEST_F(TerminalControlTest, LinkFailuresReachTheCallerAndLeaveThePrivateControllerDetached) {
    fake.SetError(cd::SetSerialControllerLink, 1084);
    com::CallError error;
    const HRESULT hr = com::CallMethod(
        Dispatch(), td::SetSerialControllerLink,
        {Variant(SHORT(3)), Variant(SHORT(0)), Variant(SHORT(1)), Variant(LONG(57600)), Variant(true)}, nullptr, &error);
    // The controller's own error number survives: 1084 is added to the base code.
    EXPECT_EQ(hr, kHostError + 1084);
    EXPECT_FALSE(terminal->IsAttached());
    // The private controller is created before the link call and is kept when that call fails;
    // only the attachment is missing.
    EXPECT_NE(terminal->GetController(), nullptr);
    EXPECT_EQ(fake.InstancesCreated(), 1);
    const auto call = fake.CallsTo(cd::SetSerialControllerLink);
    ASSERT_EQ(call.size(), 1u);
    EXPECT_EQ(call[0].args[3].lVal, 57600);

    // A controller type other than 9 and 29 attaches the private controller without a link call.
    fake.ClearCalls();
    ASSERT_EQ(com::CallMethod(Dispatch(), td::setPCIControllerLink, {Variant(SHORT(5)), Variant(SHORT(0)), Variant(SHORT(0))}),
              S_OK);
    EXPECT_TRUE(fake.CallsTo(cd::SetTavrixPCIFastLink).empty());
    EXPECT_TRUE(fake.CallsTo(cd::SetTavrixPCI2FastLink).empty());
    // Each link member makes a new private controller, so the count has gone from 1 to 2.
    EXPECT_EQ(fake.InstancesCreated(), 2);

    // No controller control to be had: the member does nothing more.
    fake.SetCreateFailure(E_OUTOFMEMORY);
    // The earlier controller is let go before a new one is asked for, so a failed creation leaves
    // none at all, and the caller still gets S_OK.
    EXPECT_EQ(com::CallMethod(Dispatch(), td::SetUSBControllerLink, {Variant(SHORT(1))}), S_OK);
    EXPECT_EQ(terminal->GetController(), nullptr);
    EXPECT_FALSE(terminal->IsAttached());
}

// A chunk is left waiting in the queue, so an event that wrongly started a read would both record
// a BufferChars call and put "unread" on the screen. The last id, 99, stands for an event the
// terminal does not know.
TEST_F(TerminalControlTest, OtherControllerEventsLeaveTheTerminalAlone) {
    AttachPrivateController();
    chunks.push_back("unread");
    fake.ClearCalls();
    for (DISPID id : {DISPID(kEvTimerEvent), DISPID(kEvErrorEvent), DISPID(kEvStopEvent), DISPID(99)}) fake.FireEvent(id);
    EXPECT_TRUE(fake.CallsTo(cd::BufferChars).empty());
    EXPECT_EQ(terminal->GetTerminalText(), "");
}

// The recording surface calls a font fixed pitch when its name contains "Courier" or "Mono", so
// Arial is refused and Liberation Mono is accepted.
TEST_F(TerminalControlTest, ProportionalFontsAreRefusedAndTheFontStays) {
    com::ComPtr<IDispatch> arial;
    com::FontDesc proportional{"Arial", 12.0, 400, false, false, false, 0};
    // A font object without a callback belongs to no control, like one that a script made itself.
    ASSERT_EQ(com::CreateFontObject(proportional, nullptr, arial.ReleaseAndGetAddressOf()), S_OK);
    com::CallError error;
    EXPECT_EQ(com::PutProperty(Dispatch(), td::TerminalFont, Variant(arial.Get()), {}, &error), kHostError + 1150);
    EXPECT_EQ(error.description, "A monospaced ( fixed pitch ) font, such as Courier New, must be selected");
    EXPECT_EQ(terminal->TerminalFont().name, "Courier New");

    // Through the font object that the property hands out, too.
    Variant font;
    ASSERT_EQ(com::GetProperty(Dispatch(), td::TerminalFont, &font), S_OK);
    ASSERT_EQ(font.vt, VT_DISPATCH);
    // This object carries the control's callback. The refusal raised in SetTerminalFont travels
    // back through the font object to whoever set the name.
    EXPECT_EQ(com::PutProperty(font.pdispVal, com::font_dispid::Name, Variant("Arial")), kHostError + 1150);
    EXPECT_EQ(terminal->TerminalFont().name, "Courier New");
    // Changed before the accepted font is set, so the new counts below prove that the font was
    // measured again.
    surface.lineHeight = 20;
    surface.charWidth = 10;
    EXPECT_EQ(com::PutProperty(font.pdispVal, com::font_dispid::Name, Variant("Liberation Mono")), S_OK);
    EXPECT_EQ(terminal->TerminalFont().name, "Liberation Mono");
    // The new metrics size the screen: 800 - no scroll bar here / 10, 400 / 20.
    EXPECT_EQ(terminal->GetColumns(), 80);
    EXPECT_EQ(terminal->GetLines(), 20);
}

// With AutoFit on, rows and columns both follow the window; with it off, the line count stays and
// only the columns follow. The scrolling steps after that build on each other, each starting from
// the position the previous one left.
TEST_F(TerminalControlTest, TheScreenFollowsTheWindowOrKeepsItsLines) {
    terminal->SizeTerminal(0);
    EXPECT_EQ(terminal->GetLines(), 25);    // 400 / 16
    EXPECT_EQ(terminal->GetColumns(), 100);  // 800 / 8
    surface.height = 200;
    surface.width = 640;
    terminal->OnSize();
    // 200 / 16 is 12.5, and only whole rows count.
    EXPECT_EQ(terminal->GetLines(), 12);
    EXPECT_EQ(terminal->GetColumns(), 80);

    // AutoFit off with 100 lines: the screen keeps them and the scroll bar covers them; the
    // columns still follow the width.
    ASSERT_EQ(com::PutProperty(Dispatch(), td::AutoFit, Variant(false)), S_OK);
    ASSERT_EQ(com::PutProperty(Dispatch(), td::Lines, Variant(SHORT(100))), S_OK);
    EXPECT_EQ(terminal->GetLines(), 100);
    // The scroll range is given as the index of the last line, so 100 lines make 99, with the 12
    // visible rows as the page.
    EXPECT_EQ(surface.scrollMax, 99);
    EXPECT_EQ(surface.scrollPage, 12);
    surface.width = 320;
    terminal->OnSize();
    EXPECT_EQ(terminal->GetLines(), 100);
    // 320 / 8 gives 40 columns, while the 100 lines do not change.
    EXPECT_EQ(terminal->GetColumns(), 40);
    EXPECT_TRUE(terminal->IsModified());

    // Text far down scrolls the window along while the cursor is shown; wheel and page move it.
    AttachPrivateController();
    std::string lines;
    // Each line ends with a line break, so after thirty of them the cursor is on row 30, counted
    // from 0.
    for (int i = 0; i < 30; ++i) lines += "line " + std::to_string(i) + "\r\n";
    Receive(lines);
    // The position is 19, which shows rows 19 to 30 with the cursor on the last of them.
    EXPECT_EQ(terminal->ScrollPosition(), 30 - 12 + 1);
    // One wheel step of 120 moves the view up by one line, from 19 to 18.
    terminal->OnMouseWheel(120);
    EXPECT_EQ(terminal->ScrollPosition(), 18);
    terminal->OnVScroll(CVornTerminalCtrl::ScrollCode::PageDown);
    // One page is the 12 visible rows: 18 + 12 = 30. The cursor's row is now the top one.
    EXPECT_EQ(terminal->ScrollPosition(), 30);
    // A position beyond the end is cut back to 99 - 12 + 1 = 88, so the last page is still full.
    terminal->OnVScroll(CVornTerminalCtrl::ScrollCode::Thumb, 500);
    EXPECT_EQ(terminal->ScrollPosition(), 88);  // the last page
    // The cursor is off the window now: receiving does not pull it back.
    Receive("more");
    EXPECT_EQ(terminal->ScrollPosition(), 88);

    // Clear empties the screen and its log and goes back to the top.
    terminal->OnCommand(kIdTerminalClear);
    EXPECT_EQ(terminal->GetTerminalText(), "");
    EXPECT_EQ(terminal->ScrollPosition(), 0);
    // Sizing once more checks that the cleared text does not come back from the log.
    terminal->OnSize();
    EXPECT_EQ(terminal->GetTerminalText(), "");
}

// The repaint grows with the change: one character repaints its cell, several in one row repaint
// the row, a return alone repaints nothing, and a line feed repaints everything.
TEST_F(TerminalControlTest, EachReceiveRepaintsWhatItChanged) {
    AttachPrivateController();
    // Setting up may already have caused repaints, which would spoil the counts below.
    surface.ClearRecord();
    Receive("A");
    ASSERT_EQ(surface.invalidated.size(), 1u);
    EXPECT_EQ(surface.invalidated[0], (testing::RecordingSurface::Rect{0, 0, 8, 16}));  // the cell left of the cursor
    surface.ClearRecord();
    Receive("BC");
    ASSERT_EQ(surface.invalidated.size(), 1u);
    EXPECT_EQ(surface.invalidated[0], (testing::RecordingSurface::Rect{0, 0, 800, 16}));  // the cursor's row
    surface.ClearRecord();
    // A return only moves the cursor to the first column, and no cell changes.
    Receive("\r");
    EXPECT_TRUE(surface.invalidated.empty());
    EXPECT_EQ(surface.invalidatedAll, 0);
    Receive("\n");
    EXPECT_EQ(surface.invalidatedAll, 1);
}

TEST_F(TerminalControlTest, DrawingCaretCopyAndText) {
    AttachPrivateController();
    Receive("A\r\nB");
    Variant text;
    ASSERT_EQ(com::GetProperty(Dispatch(), td::TerminalText, &text), S_OK);
    EXPECT_EQ(com::BstrView(text.bstrVal), "A\r\nB");
    terminal->OnCommand(kIdTerminalCopy);
    EXPECT_EQ(surface.clipboard, "A\r\nB");

    terminal->OnSetFocus();
    EXPECT_TRUE(surface.caretShown);
    // After "B" the cursor is in column 1 of row 1, so with cells of 8 by 16 the caret is at 8,
    // 16.
    EXPECT_EQ(surface.caretX, 8);
    EXPECT_EQ(surface.caretY, 16);
    terminal->OnKillFocus();
    EXPECT_FALSE(surface.caretShown);

    // Notes the top and the text of each drawn row and the last background colour, which is enough
    // to check the drawing without a real painter.
    struct Painter : ITerminalPainter {
        std::vector<std::pair<int, std::string>> rows;
        com::OLE_COLOR back = 0;
        void FillBackground(com::OLE_COLOR colour) override { back = colour; }
        void DrawText(int, int y, std::string_view t, com::OLE_COLOR) override { rows.emplace_back(y, std::string(t)); }
    } painter;
    terminal->SetBackColor(0x00FF0000);
    terminal->OnDraw(painter);
    EXPECT_EQ(painter.back, 0x00FF0000u);
    // The extra row covers a strip that a window height not divisible by 16 would leave at the
    // bottom. It is drawn here too, although 400 / 16 comes out even.
    ASSERT_EQ(painter.rows.size(), 26u);  // 25 whole rows and a part row
    EXPECT_EQ(painter.rows[1].first, 16);
    // Rows are padded with spaces to the full 100 columns.
    EXPECT_EQ(painter.rows[1].second, "B" + std::string(99, ' '));
    EXPECT_EQ(painter.rows[25].second, std::string(100, ' '));
}

TEST_F(TerminalControlTest, PropertiesPersistAndResetToTheirDefaults) {
    com::PropertyBag empty;
    // The second argument chooses the direction: true loads from the bag and false saves to it.
    // Nothing is stored in this one, so every property takes its default.
    com::CPropExchange load(empty, true);
    terminal->DoPropExchange(load);
    EXPECT_EQ(terminal->TerminalFont(), CVornTerminalCtrl::DefaultFont());
    EXPECT_TRUE(terminal->GetAutoFit());

    ASSERT_EQ(com::PutProperty(Dispatch(), td::AutoFit, Variant(false)), S_OK);
    terminal->SetForeColor(0x000000FF);
    // The face contains "Mono", so the recording surface accepts it.
    terminal->SetTerminalFont({"DejaVu Sans Mono", 12.0, 700, false, false, false, 0});
    com::PropertyBag bag;
    com::CPropExchange save(bag, false);
    terminal->DoPropExchange(save);
    Variant lines;
    ASSERT_TRUE(bag.Read("Lines", lines));
    // The saved count comes from the window, 400 / 16, since no line count was ever set.
    EXPECT_EQ(lines.iVal, 25);  // the visible rows

    auto other = com::MakeObject<CVornTerminalCtrl>();
    testing::RecordingSurface window;
    other->SetSurface(&window);
    // Loads into a second control, so the values can only have come from the bag and not from the
    // first terminal's state.
    com::CPropExchange reload(bag, true);
    other->DoPropExchange(reload);
    EXPECT_EQ(other->TerminalFont(), terminal->TerminalFont());
    EXPECT_FALSE(other->GetAutoFit());
    EXPECT_EQ(other->GetForeColor(), 0x000000FF);
    // The background colour was never changed, so it comes back as the default.
    EXPECT_EQ(other->GetBackColor(), static_cast<LONG>(CVornTerminalCtrl::kDefaultBackColor));
    EXPECT_EQ(other->GetLines(), 25);

    other->OnResetState();
    EXPECT_EQ(other->TerminalFont(), CVornTerminalCtrl::DefaultFont());
    EXPECT_TRUE(other->GetAutoFit());
    // The window was declared after the control and is destroyed first, so it is taken away here.
    other->SetSurface(nullptr);
}

// The controller and the terminal share no direct container, so the search by identifier has to go
// outward from the inner container to the one around it.
TEST_F(TerminalControlTest, TheControllerIsFoundByItsIdentifierInTheContainersAroundIt) {
    // A controller in the outer container; the terminal in an inner one.
    com::ComPtr<IDispatch> controller;
    // Created the way a host would do it, not by the terminal, so this controller is one that the
    // terminal has to find.
    ASSERT_EQ(CoCreateInstance(CLSID_VornController, nullptr, CLSCTX_INPROC_SERVER, DIID__DVornControllerCtrl,
                               controller.ReleaseAndGetVoidAddress()),
              S_OK);
    com::CallMethod(controller.Get(), cd::SetTavrixPCIFastLink, {Variant(SHORT(0)), Variant(SHORT(0))});
    fake.SetValue(cd::ControllerID, Variant("ctl-7"));
    auto outer = com::MakeObject<com::ObjectContainer>();
    auto inner = com::MakeObject<com::ObjectContainer>();
    outer->Embed(controller.Get());
    outer->Embed(static_cast<IOleContainer*>(inner.Get()));
    // The terminal goes into the inner container, which is itself embedded beside the controller
    // in the outer one.
    inner->Embed(static_cast<IOleObject*>(terminal.Get()));

    ASSERT_EQ(com::CallMethod(Dispatch(), td::setVornControllerID, {Variant("ctl-7")}), S_OK);
    // The same object, not a private copy: the terminal attached to the controller that was
    // already there.
    EXPECT_EQ(terminal->GetController(), controller.Get());
    EXPECT_TRUE(terminal->IsAttached());

    com::CallError error;
    // The code is the base plus 1149: 0x80040200 + 0x47D = 0x8004067D.
    EXPECT_EQ(com::CallMethod(Dispatch(), td::setVornControllerID, {Variant("ctl-8")}, nullptr, &error),
              static_cast<HRESULT>(0x8004067D));
    EXPECT_EQ(error.description, "The VornController control could not be located in the same container");
    // The failed search also gives up the controller found before, so the terminal does not stay
    // attached to one the caller no longer asked for.
    EXPECT_EQ(terminal->GetController(), nullptr);
    EXPECT_FALSE(terminal->IsAttached());

    // Taking the client site away detaches.
    ASSERT_EQ(com::CallMethod(Dispatch(), td::setVornController, {Variant(static_cast<IUnknown*>(controller.Get()))}), S_OK);
    EXPECT_TRUE(terminal->IsAttached());
    // The container takes its client site back when the terminal is removed, and SetClientSite
    // detaches on null.
    inner->Remove(static_cast<IOleObject*>(terminal.Get()));
    EXPECT_FALSE(terminal->IsAttached());
    outer->Remove(static_cast<IOleContainer*>(inner.Get()));
    outer->Remove(controller.Get());
}

}  // namespace
}  // namespace vm::vorn
