// The K7 drives' built-in symbol table as the compiler reads it: the file the sequencer writes
// loads without a diagnostic, and its keywords and constants compile.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "VornCompiler/CharStream.h"
#include "VornCompiler/Compiler.h"
#include "VornControls/protocol/ICMK7Sequencer.h"
#include "VornControls/protocol/ICMRouter.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::vorn::testing {
namespace {

// Lets the sequencer write its symbol table to a temporary file, loads that file into a compiler
// and compiles short programs against it. Compile runs one source and returns what Diagnostics
// lists, so an empty vector means the source raised no diagnostic, and a failed expectation can
// print the codes and texts.
std::vector<std::string> Diagnostics(const compiler::CCompiler& c) {
    std::vector<std::string> listed;
    for (int32_t i = 0; i < c.Diagnostics().Count(); ++i) {
        const auto& d = c.Diagnostics().At(i);
        listed.push_back(std::to_string(d.Code()) + " " + d.Text());
    }
    return listed;
}

std::vector<std::string> Compile(compiler::CCompiler& c, const std::string& source) {
    compiler::CCharStream stream(source);
    std::ostringstream output;
    c.SetStreams(&stream, &output);
    c.Compile(true);
    // The stream and the output are locals, so the compiler has to drop them before this function
    // returns; the same compiler then takes the next source.
    c.SetStreams(nullptr, nullptr);
    return Diagnostics(c);
}

TEST(K7SymbolTableCompilerTest, TheCompilerReadsTheTableTheSequencerWrites) {
    const std::filesystem::path path = vm::testing::MakeTempFolder("k7compile") / "k7.sym";
    CICMK7Sequencer k7(CICMK7Sequencer::kSerialLink, nullptr);
    ASSERT_EQ(0, k7.DoSymbolTableUpload(path.string().c_str(), nullptr));

    compiler::CCompiler c;
    ASSERT_TRUE(c.LoadSymbolTable(path.string())) << ::testing::PrintToString(Diagnostics(c));
    EXPECT_TRUE(Compile(c, "Print ADC(0)\nPrint NumberOfExtended(2, 0)\nPrint _MAXINT\n").empty())
        << ::testing::PrintToString(Diagnostics(c));
    // An unknown keyword must be reported, or the empty list above would prove nothing.
    EXPECT_FALSE(Compile(c, "Print NoSuchDriveKeyword(0)\n").empty());
}

}  // namespace
}  // namespace vm::vorn::testing
