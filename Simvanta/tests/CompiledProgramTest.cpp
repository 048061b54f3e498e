// Programs written in the motion language, compiled by vornc and run whole by the controller's
// program machine: what the compiler writes must be what the machine executes. The host reads
// the terminal with GetSerialChar.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "AxisFixture.h"
#include "VorncDriver.h"
#include "platform/testing/HermeticFolders.h"

namespace {

namespace fs = std::filesystem;

class CompiledProgramTest : public fixture::AxisTest {
protected:
    int32_t Status(uint32_t item) { return Word(605, {item}); }

    // Compiles `source` for this controller and stores it as "default.mex".
    void Store(const std::string& source) {
        const fs::path folder = vm::testing::MakeTempFolder("compiled");
        const fs::path program = folder / "program.vrn";
        const fs::path image = folder / "program.mex";
        std::ofstream(program) << source;
        std::ostringstream out, err;
        const int code = vm::compiler::RunVornc(
            {"--platform", std::to_string(vm::simvanta::kPlatform), "-o", image.string(), program.string()}, out, err);
        ASSERT_EQ(code, 0) << out.str() << err.str();
        std::ifstream in(image, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_EQ(StoreFile("default.mex", bytes), 0);
    }

    // A line typed at the terminal once the program has printed `after`.
    struct Typed {
        std::string after;
        std::string keys;
    };

    // Starts the stored program, types each line once the text before it has been printed, and
    // answers what it printed up to its last line, `last`. Each wait is for what the program
    // does on the machine's own thread (its load, its text, its end), bounded in real time.
    std::string RunToEnd(const std::string& last, const std::vector<Typed>& typed = {}) {
        Start();
        if (!vm::testing::Eventually([&] { return Status(11) >= 1; })) return "(not loaded)";
        if (Write(307, {0, 0}) != 0) return "(not started)";
        std::string text;
        for (const Typed& line : typed) {
            const size_t from = text.size();
            if (!RunUntil([&] {
                    text += Terminal();
                    return text.find(line.after, from) != std::string::npos;
                }))
                return text + "(no \"" + line.after + "\")";
            for (const char key : line.keys) c->SetSerialChar(key);
        }
        if (!RunUntil([&] {
                text += Terminal();
                return text.find(last) != std::string::npos;
            }))
            return text + "(no \"" + last + "\")";
        if (!RunUntil([&] { return Status(5) == 0; })) return text + "(still running)";
        return text + Terminal();
    }
};

// Strings reach the machine's string instructions as string variables: variables and literals by
// their own address, every other String through a temporary that the instruction releases (a
// loop of them must not fill the stack).
TEST_F(CompiledProgramTest, StringsArePrintedAssignedAndBuilt) {
    Store(R"(Dim s As String, t As String, u As String, i As Integer, j As Integer
s = "Hello"
t = s
u = Chr(33)
Print t, " ", "World", u
Print Left(s, 4) + "!"
j = 66
u = Chr(j)
Print u, Chr(j + 1)
For i = 1 To 2000
  t = Mid(s, 2, 3) + Str(i)
Next i
Print t
Select Case Left(s, 1)
  Case "H"
    Print "case H"
  Case Else
    Print "other"
End Select
Print Len(s); i
)");
    const std::string text = RunToEnd("2000\r\n");
    EXPECT_EQ(text, "Hello World!\r\nHell!\r\nBC\r\nell2000\r\ncase H\r\n5\t2000\r\n");
    EXPECT_EQ(Status(2), 0) << "no error";
}

// Input statements read the keys the host types: an Integer, a Float and a String, each with a
// prompt or with the "?" of an item without one, and with a default shown first that an empty
// entry keeps. Refused keys ring the bell and backspace erases.
TEST_F(CompiledProgramTest, InputStatementsReadTypedValues) {
    Store(R"(Dim i As Integer, j As Integer, k As Integer, f As Float, g As Float, s As String, t As String
j = 42
g = 2.5
t = "old"
Input "Count? "; i
Input f
Input "Name? "; s
Input "J "; j Using(5)
Input "G "; g Using(6, 2)
Input #1 "T "; t Using(8), "K "; k
Print i; f; s; j; g; t; k
)");
    const std::string text = RunToEnd("\t-7\r\n", {{"Count? ", "1.2\r"},
                                                {"?", "3.x25\r"},
                                                {"Name? ", "Annie\b\b\r"},
                                                {"J 00042", "\r"},
                                                {"G   2.50", "-7.5\r"},
                                                {"T old", "\r"},
                                                {"K ", "-7\r"}});
    EXPECT_EQ(text,
              "Count? 1\a2\r\n?3.\a25\r\nName? ANNIE\b \b\b \b\r\nJ 00042\r\nG   2.50-7.5\r\nT old\r\nK -7\r\n"
              "12\t3.2500\tANN\t42\t-7.5000\told\t-7\r\n");
    EXPECT_EQ(Status(2), 0) << "no error";
}

// Strings and arrays local to a Subroutine or Function are laid out in its frame on every call:
// a loop of calls ends with the memory it started with, and each level of a recursion keeps its
// own String while the levels below it run.
TEST_F(CompiledProgramTest, RoutineLocalsAreLaidOutForEachCall) {
    Store(R"(Dim n As Integer, i As Integer
For i = 1 To 200000
  Count(i)
Next i
Print n; Tag(3)
Sub Count(k As Integer)
  Dim s As String
  Dim parts(1 To 2) As String
  s = Str(k)
  parts(2) = s + "!"
  n = n + Len(parts(2))
End Sub
Function Tag(d As Integer) As String
  Dim t As String
  t = Str(d)
  If d > 0 Then
    Tag = Tag(d - 1) + t
  Else
    Tag = t
  End If
End Function
)");
    // Digits of 1 to 200000 (1,088,895) and one "!" for each.
    EXPECT_EQ(RunToEnd("\r\n"), "1288895\t0123\r\n");
    EXPECT_EQ(Status(2), 0) << "no error";
}

// Under "Option CFormatting" a String in a Using clause is the item's C format: one stack item
// of every item type (a Float's with the precision word the compiler adds above it).
TEST_F(CompiledProgramTest, CFormatsInUsingClausesPrintEachItemType) {
    Store(R"(Option CFormatting = 1
Dim i As Integer, f As Float, s As String
i = 255
f = 3.14159
s = "Hello"
Print 255 Using("%x")
Print i Using("[%5d]"); i Using("%X")
Print f Using("[%8.3f]")
Print s Using("<%-7s|>")
Print 'A' Using("<%c>")
Print "end"
)");
    EXPECT_EQ(RunToEnd("end\r\n"), "ff\r\n[  255]\tFF\r\n[   3.142]\r\n<Hello  |>\r\n<A>\r\nend\r\n");
    EXPECT_EQ(Status(2), 0) << "no error";
}

}  // namespace
