#pragma once
// Semantic checks on small parsed programs: the program is parsed by a syntax check (which runs
// no analysis), then a test calls one check of the engine's analysis on a node of the tree and
// reads what it gave and reported. Diagnostics read "E<code> <text>" or "W<code> <text>".
#include <memory>
#include <string>
#include <vector>

#include "ParserFixture.h"
#include "VornCompiler/Semantic.h"
#include "platform/sys/Files.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::compiler::testing {

class SemanticTest : public ParserTest {
 protected:
  void SetUp() override {
    ParserTest::SetUp();
    // Messages quote the program as written, as they do while the whole analysis runs.
    SetOption(opt::ApplyConversions, 0);
    // No compatibility presets: the options a test sets stay for every compilation it runs, and
    // the language has its full keyword set.
    SetOption(opt::CompatibilityMode, 0);
    SetOption(opt::Vorn55Keywords, 1);
  }

  CSemantic& S() { return C().Semantic(); }

  // Loads a controller symbol table for the next parse.
  void LoadSymbols(const std::string& text) {
    const auto path = vm::testing::MakeTempFolder("symbols") / "Controller.sym";
    ASSERT_TRUE(vm::sys::ReplaceFileContent(path, text));
    ASSERT_TRUE(C().LoadSymbolTable(path.string()));
  }

  // A full compilation of the source (Define pass, parse, analysis); returns the list.
  std::vector<std::string> Compile(const std::string& source) {
    source_ = source;
    stream_ = CCharStream(source_);
    C().SetStreams(&stream_, &output_);
    C().Compile(true);
    return Listed();
  }

  std::vector<std::string> Listed() {
    std::vector<std::string> listed;
    for (int32_t i = 0; i < C().Diagnostics().Count(); ++i) {
      const CDiagnostic& d = C().Diagnostics().At(i);
      listed.push_back((d.IsError() ? "E" : "W") + std::to_string(d.Code()) + " " + d.Text());
    }
    return listed;
  }

  // Parses the declarations followed by "probe = <expression>"; returns that assignment.
  CAssignment* Probe(const std::string& declarations, const std::string& expression) {
    const std::vector<std::string> parsed = Check(declarations + "probe = " + expression + "\n");
    EXPECT_TRUE(parsed.empty()) << expression << ": " << (parsed.empty() ? "" : parsed[0]);
    const std::vector<CNode*> nodes = Statements();
    if (nodes.empty() || nodes.back()->Kind() != kind::Assignment) {
      ADD_FAILURE() << expression << " did not parse to an assignment";
      return nullptr;
    }
    return static_cast<CAssignment*>(nodes.back());
  }
  static CExpression* ValueOf(CAssignment* assignment) {
    return static_cast<COperation*>(assignment->Value())->Operand(0);
  }

  // What a check gave: the result as printed (empty after an error), its type and the list.
  struct Outcome {
    bool ok = false;
    std::string text;
    int32_t type = -1;
    std::vector<std::string> listed;
  };
  Outcome Finish(CAssignment* statement, CChecked& result) {
    Outcome o;
    o.ok = static_cast<bool>(result);
    if (result) {
      o.text = S().Printed(result.Get(), statement);
      o.type = result->TypeCode();
    }
    o.listed = Listed();
    return o;
  }
  // CheckExpression on the probe's value, with a value wanted.
  Outcome Checked(const std::string& declarations, const std::string& expression) {
    CAssignment* probe = Probe(declarations, expression);
    if (probe == nullptr) return {};
    CChecked result = S().CheckExpression(probe, ValueOf(probe), true, nullptr, nullptr);
    return Finish(probe, result);
  }
  // ConvertTo on the probe's value; `target` names a declaration receiving it, or is empty.
  Outcome Converted(const std::string& declarations, const std::string& expression, int32_t targetType,
                    bool scalar = true, const std::string& target = {}) {
    CAssignment* probe = Probe(declarations, expression);
    if (probe == nullptr) return {};
    const CDataSymbol* declaration =
        target.empty() ? nullptr : static_cast<const CDataSymbol*>(User().Find(std::string_view(target)));
    CChecked result = S().ConvertTo(probe, targetType, scalar, ValueOf(probe), nullptr, declaration);
    return Finish(probe, result);
  }
};

}  // namespace vm::compiler::testing
