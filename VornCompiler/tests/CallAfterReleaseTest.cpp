// Calls of a Sub or Function whose body the compilation a unit at a time has let go: called from
// the main part above it (before its place) or from a Sub below it (after its code is made or,
// after an error, after its check), with ByVal and ByRef parameters. What stays of it after its
// body goes answers the call's checks as the whole body did: the same diagnostics on the
// caller's lines, the Function's result type, the temporary for a constant passed by reference.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "VorncDriver.h"
#include "platform/sys/Files.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::compiler::testing {
namespace {

namespace fs = std::filesystem;

struct CallCase {
  const char* name;
  std::string program;
  int exitCode;
  const char* printed;
};

TEST(CallAfterReleaseTest, ACalleeLetGoAnswersItsCallsAsItsBodyDid) {
  // The callee of most cases.
  const std::string show = "Sub Show(ByVal a As Integer, ByRef b As Integer)\n  b = a + 1\nEnd Sub\n";
  const std::vector<CallCase> cases = {
      {"forward, ByVal and ByRef", "Dim n As Integer\nShow 1, n\nSub Pad()\nEnd Sub\n" + show, 0,
       "Warning 2303 - Subroutine 'Pad' declared but not used on line 3\n0 errors and 1 warnings\n"},
      {"backward, from a Sub below it", "Dim n As Integer\nPad\nPrint n\n" + show + "Sub Pad()\n  Show 2, n\nEnd Sub\n",
       0, "0 errors and 0 warnings\n"},
      {"backward, a constant passed by reference", show + "Sub Pad()\n  Show 2, 3\nEnd Sub\n", 0,
       "Warning 2303 - Subroutine 'Pad' declared but not used on line 4\n"
       "Warning 2340 - Temporary used to pass '3' to parameter 'b' in call of 'Show' on line 5\n"
       "0 errors and 2 warnings\n"},
      {"forward, too few arguments", "Dim n As Integer\nShow 2\n" + show, 1,
       "Warning 2303 - Variable 'n' declared but not used on line 1\n"
       "Error 2315 - Incorrect number of parameters in 'Show 2' on line 2\n1 errors and 1 warnings\n"},
      {"backward, too few and too many arguments",
       "Dim n As Integer\n" + show + "Sub Pad()\n  Show 2\n  Show 2, n, 3\nEnd Sub\n", 1,
       "Warning 2303 - Variable 'n' declared but not used on line 1\n"
       "Warning 2303 - Subroutine 'Pad' declared but not used on line 5\n"
       "Error 2315 - Incorrect number of parameters in 'Show 2' on line 6\n"
       "Error 2315 - Incorrect number of parameters in 'Show 2, n, 3' on line 7\n2 errors and 2 warnings\n"},
      {"backward, an argument of the wrong type",
       "Dim n As Integer\n" + show + "Sub Pad()\n  Show \"text\", n\nEnd Sub\n", 1,
       "Warning 2303 - Subroutine 'Pad' declared but not used on line 5\n"
       "Error 2343 - Expected <integer> found '\"text\"' in 'Show \"text\", n' on line 6\n1 errors and 1 warnings\n"},
      {"backward, a Function's result",
       "Dim s As String\nPad\nFunction Name(ByVal a As Integer) As String\n  Name = \"x\"\nEnd Function\n"
       "Sub Pad()\n  s = Name(1)\nEnd Sub\n",
       0, "0 errors and 0 warnings\n"},
      {"backward, a Function's result of the wrong type",
       "Dim s As String, i As Integer\nFunction Name(ByVal a As Integer) As String\n  Name = \"x\"\nEnd Function\n"
       "Sub Pad()\n  s = Name(1)\n  i = Name(2)\nEnd Sub\n",
       1,
       "Warning 2303 - Subroutine 'Pad' declared but not used on line 5\n"
       "Error 2343 - Expected <integer> found 'Name(2)' on line 7\n1 errors and 1 warnings\n"},
      {"forward, a Function's result of the wrong type",
       "Dim s As String, i As Integer\ns = Name(1)\ni = Name(2)\nFunction Name(ByVal a As Integer) As String\n"
       "  Name = \"x\"\nEnd Function\n",
       1, "Error 2343 - Expected <integer> found 'Name(2)' on line 3\n1 errors and 0 warnings\n"},
  };
  for (const CallCase& c : cases) {
    const fs::path folder = vm::testing::MakeTempFolder("call-after-release");
    ASSERT_TRUE(vm::sys::ReplaceFileContent(folder / "program.vrn", c.program));
    std::ostringstream out, err;
    const int code =
        RunVornc({"-o", (folder / "program.mex").string(), (folder / "program.vrn").string()}, out, err);
    EXPECT_EQ(code, c.exitCode) << c.name;
    EXPECT_EQ(out.str(), c.printed) << c.name;
    EXPECT_EQ(err.str(), "") << c.name;
    EXPECT_EQ(fs::exists(folder / "program.mex"), c.exitCode == 0) << c.name;
  }
}

}  // namespace
}  // namespace vm::compiler::testing
