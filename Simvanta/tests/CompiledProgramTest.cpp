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

    // Starts the stored program and answers what it printed up to its last line, `last`.
    std::string RunToEnd(const std::string& last) {
        Start();
        if (!TickUntil([&] { return Status(11) >= 1; }, 2000)) return "(not loaded)";
        if (Write(307, {0, 0}) != 0) return "(not started)";
        std::string text;
        TickUntil([&] {
            text += Terminal();
            return text.find(last) != std::string::npos;
        });
        TickUntil([&] { return Status(5) == 0; }, 2000);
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

}  // namespace
