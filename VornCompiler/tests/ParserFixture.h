#pragma once
// Parsing small programs through a syntax check and reading back what the parser made: the
// diagnostics as "code line text", and expressions as a structural dump, one operation a bracket
// ("(call MyProc (args 1 2))"; "_" an empty element, ";" a list whose last value repeats).
#include <sstream>
#include <string>
#include <vector>

#include "TreeFixture.h"
#include "VornCompiler/Parser.h"

namespace vm::compiler::testing {

inline std::string Dump(const CExpression* e) {
  if (e == nullptr) return "null";
  if (e->IsLeaf()) return static_cast<const CLeaf*>(e)->Text();
  const auto* o = static_cast<const COperation*>(e);
  std::ostringstream out;
  out << '(';
  switch (o->OperatorId()) {
    case op::Negate: out << "neg"; break;
    case op::CallOrIndex: out << "call"; break;
    case op::ArgumentList: out << "args"; break;
    case op::BracketList: out << "()"; break;
    case op::IndexList: out << "[]"; break;
    case op::EmptyElement: out << "_"; break;
    case op::BraceList: out << "{}"; break;
    case op::ValueList: out << "values"; break;
    case op::ArrayList: out << "array"; break;
    default: OperatorName(out, o->OperatorId()); break;
  }
  for (int32_t i = 0; i < o->OperandCount(); ++i) out << ' ' << Dump(o->Operand(i));
  if ((o->Flags() & exprflag::RepeatLast) != 0) out << " ;";
  out << ')';
  return out.str();
}

class ParserTest : public TreeTest {
 protected:
  // A syntax check of `source`; returns the diagnostics as "code line text".
  std::vector<std::string> Check(const std::string& source) {
    source_ = source;
    stream_ = CCharStream(source_);
    C().SetStreams(&stream_, &output_);
    C().Compile(false);
    std::vector<std::string> listed;
    for (int32_t i = 0; i < C().Diagnostics().Count(); ++i) {
      const CDiagnostic& d = C().Diagnostics().At(i);
      listed.push_back(std::to_string(d.Code()) + " " + std::to_string(d.Line()) + " " + d.Text());
    }
    return listed;
  }
  // The statements of the user's program, in order.
  std::vector<CNode*> Statements() {
    std::vector<CNode*> nodes;
    for (CNode* n = User().Head(); n != nullptr; n = n->Next()) nodes.push_back(n);
    return nodes;
  }
  // The single statement a one-statement program parses to (fails the test otherwise).
  CNode* Only(const std::string& source) {
    const std::vector<std::string> listed = Check(source);
    EXPECT_TRUE(listed.empty()) << source << ": " << (listed.empty() ? "" : listed[0]);
    const std::vector<CNode*> nodes = Statements();
    EXPECT_EQ(nodes.size(), 1u) << source;
    return nodes.empty() ? nullptr : nodes[0];
  }
  template <class T>
  T* OnlyAs(const std::string& source, int32_t expectedKind) {
    CNode* node = Only(source);
    EXPECT_TRUE(node != nullptr && node->Kind() == expectedKind) << source;
    return node != nullptr && node->Kind() == expectedKind ? static_cast<T*>(node) : nullptr;
  }

  std::string source_;
  CCharStream stream_;
  std::ostringstream output_;
};

}  // namespace vm::compiler::testing
