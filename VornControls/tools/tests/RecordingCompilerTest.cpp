// The recording compiler keeps the compiler's contract towards the control: diagnostics are new
// objects the caller releases, and a compilation with an error leaves no object file.
#include <gtest/gtest.h>

#include <filesystem>

#include "VornControls/tools/testing/RecordingCompiler.h"
#include "platform/com/Bstr.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::vorn::testing {
namespace {

namespace fs = std::filesystem;

TEST(RecordingCompilerTest, DiagnosticsAndTheObjectFileFollowTheCompilersRules) {
    // This smart pointer keeps the compiler alive for the whole test; c is a plain pointer
    // borrowed from it.
    auto compiler = com::MakeObject<RecordingCompiler>();
    IMTCompiler2* c = compiler.Get();
    const fs::path object = vm::testing::MakeTempFolder("reccomp") / "prog.mex";
    com::Bstr source("Print 1"), path(object.string());

    EXPECT_EQ(S_OK, c->put_Platform(12));
    // One error and one diagnostic that is not an error: a single error is enough to suppress the
    // object file.
    compiler->diagnostics = {{2216, 3, "Expected <expression>", true}, {3001, 0, "Unused", false}};
    // The call returns S_OK even though an error is reported, so a caller must read the
    // diagnostics to learn that the source did not compile.
    ASSERT_EQ(S_OK, c->CompileEx(VARIANT_TRUE, source.Get(), path.Get(), 1));
    EXPECT_FALSE(fs::exists(object));
    LONG count = 0;
    ASSERT_EQ(S_OK, c->get_DiagnosticCount(&count));
    ASSERT_EQ(2, count);
    IMTDiagnostic* first = nullptr;
    ASSERT_EQ(S_OK, c->get_Diagnostic(0, &first));
    LONG code = 0, line = 0;
    BSTR text = nullptr;
    VARIANT_BOOL isError = VARIANT_FALSE;
    first->get_Code(&code);
    first->get_Line(&line);
    first->get_Text(&text);
    first->get_IsError(&isError);
    EXPECT_EQ(2216, code);
    EXPECT_EQ(3, line);
    EXPECT_STREQ("Expected <expression>", text);
    EXPECT_EQ(VARIANT_TRUE, isError);
    // The text was handed over to the caller, who has to free it.
    SysFreeString(text);
    // A count of 0 shows that the caller held the only reference and the compiler kept none.
    EXPECT_EQ(0u, first->Release());
    IMTDiagnostic* none = nullptr;
    // Two diagnostics have the indexes 0 and 1, so 2 is the first one out of range.
    EXPECT_EQ(E_INVALIDARG, c->get_Diagnostic(2, &none));

    // Without an error among the diagnostics the object file is written.
    compiler->diagnostics = {{3001, 0, "Unused", false}};
    ASSERT_EQ(S_OK, c->Compile(VARIANT_TRUE, source.Get(), path.Get()));
    EXPECT_TRUE(fs::exists(object));
    // A later failure removes the file it had written.
    compiler->diagnostics = {{2216, 1, "Expected <expression>", true}};
    ASSERT_EQ(S_OK, c->Compile(VARIANT_TRUE, source.Get(), path.Get()));
    EXPECT_FALSE(fs::exists(object));
    // Compile is recorded as CompileEx with a last argument of 0, and VARIANT_TRUE appears as -1.
    // Reading diagnostics leaves no entry in the list.
    EXPECT_EQ((std::vector<std::string>{"put_Platform(12)", "CompileEx(-1," + object.string() + ",1)",
                                        "CompileEx(-1," + object.string() + ",0)", "CompileEx(-1," + object.string() + ",0)"}),
              compiler->calls);
}

}  // namespace
}  // namespace vm::vorn::testing
