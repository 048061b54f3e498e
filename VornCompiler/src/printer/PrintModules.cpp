// How modules, the program and instructions write themselves as source.
#include "PrintLayout.h"

namespace vm::compiler {

namespace {

namespace layout = printer;

// Writes the opening line without indentation or line end, so the short and the full form can
// share it.
void ModuleHead(std::ostream& out, CCompiler& printer, const CModule& module) {
  switch (module.Kind()) {
    case kind::Task:
      out << "Task";
      if (!module.Name().empty()) out << ' ' << module.Name();
      return;
    case kind::Event: {
      out << "Event ";
      // Under the conversions a predefined event is written as the controller declares it.
      const CSymbol* declared = nullptr;
      // Climbs to the enclosing program; a module outside any program ends with null and keeps its
      // own name.
      const CNode* program = module.Parent();
      while (program != nullptr && program->Kind() != kind::Program) program = program->Parent();
      if (printer.Option(opt::ApplyConversions) != 0 && program != nullptr) {
        declared = Lookup(static_cast<const CProgram*>(program)->PredefinedTask(), module.Name(), true);
      }
      if (declared != nullptr) {
        // The qualified call runs CSymbol's own Print even if the declared symbol's class
        // overrides it.
        declared->CSymbol::Print(out, printer, false);
      } else {
        out << module.Name();
      }
      return;
    }
    case kind::Startup:
      out << "Startup";
      return;
    case kind::Subroutine:
    case kind::Function:
      out << (module.Kind() == kind::Function ? "Function" : "Sub");
      if (!module.Name().empty()) out << ' ' << module.Name();
      out << '(';
      // Parameters are nodes of the module's own list and are picked out by kind. The loop adds no
      // separators, so a parameter's Print has to supply them.
      for (const CNode* n = module.Head(); n != nullptr; n = n->Next()) {
        if (n->Kind() == kind::Parameter) n->Print(out, printer, true);
      }
      out << ')';
      if (const CDataSymbol* result = module.ReturnVariable(); result != nullptr) result->Print(out, printer, true);
      return;
    default:
      return;
  }
}

// Has to cover the same kinds as ModuleHead. For any other kind the text is empty, and Closing
// then writes a line without a keyword.
const char* EndKeyword(int32_t k) {
  switch (k) {
    case kind::Task: return "End Task";
    case kind::Event: return "End Event";
    case kind::Startup: return "End Startup";
    case kind::Subroutine: return "End Sub";
    case kind::Function: return "End Function";
    default: return "";
  }
}

}  // namespace

void CModule::Print(std::ostream& out, CCompiler& printer, bool full) const {
  // The outermost task is its contents alone.
  if (Kind() == kind::Task && Depth() <= 0) {
    // This task has no opening or closing line, so its short form writes nothing.
    if (full) layout::ModuleContents(out, printer, *this);
    return;
  }
  layout::Opening(out, printer, *this, full);
  ModuleHead(out, printer, *this);
  if (!full) return;
  // HeaderComment also ends the opening line, so it has to run before the contents even when there
  // is no comment.
  layout::HeaderComment(out, printer, *this);
  layout::ModuleContents(out, printer, *this);
  layout::Closing(out, printer, *this, EndKeyword(Kind()));
}

void CProgram::Print(std::ostream& out, CCompiler& printer, bool) const {
  // The stream may already hold text, so the first line is measured from where the stream stands
  // now.
  printer.MarkLineStart(out);
  if (outermost_ != nullptr) outermost_->Print(out, printer, true);
}

void COperand::Print(std::ostream& out, CCompiler&) const {
  // Strings are quoted again because the operand holds the bare text. Kinds without a case of
  // their own are written as integers.
  switch (kind_) {
    case operandkind::Float: out << FloatValue(); break;
    case operandkind::String: out << CLexer::QuoteString(TextValue()); break;
    case operandkind::Identifier: out << TextValue(); break;
    default: out << IntValue(); break;
  }
}

void CInstruction::Print(std::ostream& out, CCompiler& printer) const {
  // Instruction kinds have no text of their own in the token table.
  const std::string name = CLexer::TokenText(instructionKind_, {});
  // The placeholder keeps the first operand from standing where the instruction name belongs.
  out << (name.empty() ? "<?>" : name);
  for (int32_t i = 0; i < operands_.Count(); ++i) {
    out << ' ';
    operands_[i].Print(out, printer);
  }
}

void CInstructionNode::Print(std::ostream& out, CCompiler& printer, bool full) const {
  layout::Opening(out, printer, *this, full);
  instruction_.Print(out, printer);
  layout::TrailingComment(out, printer, *this, full);
}

}  // namespace vm::compiler
