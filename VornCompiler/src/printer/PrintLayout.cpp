// Layout rules of the source printer and the order in which a module's contents are written.
#include "PrintLayout.h"
#include "VornCompiler/CompileStack.h"

namespace vm::compiler {

// The printer recurses as deep as the tree, which may be as deep as the parser takes.
void CCompiler::PrintProgram(std::ostream& out) {
  // Dereferences program_ without a test, so a program tree has to exist before this is called.
  OnCompileStack([&] { program_->Print(out, *this, true); });
}

// Columns are measured from stream positions, so whoever writes a line break has to call this
// afterwards, or LineLength keeps counting from an earlier line. A stream that cannot tell its
// position reports -1, which is stored as 0.
void CCompiler::MarkLineStart(std::ostream& out) {
  const std::streamoff at = out.tellp();
  lineStart_ = at < 0 ? 0 : at;
}

// With a line start of 120 and the stream at 145 the length is 25. A position of -1 lies below any
// stored start and gives 0.
int32_t CCompiler::LineLength(std::ostream& out) const {
  const std::streamoff at = out.tellp();
  return at < lineStart_ ? 0 : static_cast<int32_t>(at - lineStart_);
}

namespace printer {

void Indent(std::ostream& out, CCompiler& printer, const CNode& node) {
  // Depth 3 with an indentation of 2 gives 4 blanks. Depth 0 gives a negative count and the loop
  // writes nothing. The widening comes before the multiplication so that a large option value
  // cannot overflow.
  const int64_t blanks = static_cast<int64_t>(node.Depth() - 1) * printer.Option(opt::IndentationDepth);
  for (int64_t i = 0; i < blanks; ++i) out << ' ';
}

void LineEnd(std::ostream& out, CCompiler& printer, int32_t n) {
  // Called at the start of a line, n breaks make n blank lines. Zero writes nothing, which is how
  // a separation option of 0 turns the spacing off.
  for (int32_t i = 0; i < n; ++i) out << '\n';
  printer.MarkLineStart(out);
}

void Comment(std::ostream& out, CCompiler& printer, std::string_view text) {
  // The column counts from 1: for column 41 and a line of 10 characters, 30 blanks put the
  // apostrophe at column 41. A line of 45 gives c = -5 and 3 blanks, so the apostrophe lands at
  // column 49, which is 41 + 8. At least one blank is written in either case.
  const int64_t c = static_cast<int64_t>(printer.Option(opt::CommentColumn)) - printer.LineLength(out) - 1;
  // A line that already reaches the column puts the comment at the next multiple of 8 beyond it.
  const int64_t blanks = c > 0 ? c : 8 - ((-c) % 8);
  for (int64_t i = 0; i < blanks; ++i) out << ' ';
  out << '\'' << text;
}

void TrailingComment(std::ostream& out, CCompiler& printer, const CNode& node, bool full) {
  // The line end belongs to the full form, so a node printed in short form leaves the line open
  // for its caller to continue.
  if (!full) return;
  if (!node.TrailingComment().empty()) Comment(out, printer, node.TrailingComment());
  LineEnd(out, printer);
}

void HeaderComment(std::ostream& out, CCompiler& printer, const CNodeList& list) {
  if (!list.HeaderComment().empty()) Comment(out, printer, list.HeaderComment());
  LineEnd(out, printer);
}

void LeadingComments(std::ostream& out, CCompiler& printer, const CNode& node, bool full) {
  if (!full) return;
  for (const CNode* c = node.LeadingComments(); c != nullptr; c = c->Next()) c->Print(out, printer, true);
}

void Opening(std::ostream& out, CCompiler& printer, const CNode& node, bool full) {
  if (!full) return;
  // Remarks indent themselves and end their own lines, so they have to come before the node's
  // indentation.
  LeadingComments(out, printer, node, true);
  Indent(out, printer, node);
}

void Closing(std::ostream& out, CCompiler& printer, const CNode& node, std::string_view keyword) {
  Indent(out, printer, node);
  out << keyword;
  TrailingComment(out, printer, node, true);
}

void Body(std::ostream& out, CCompiler& printer, const CNodeList& list) {
  for (const CNode* n = list.Head(); n != nullptr; n = n->Next()) {
    if ((n->Flags() & nodeflag::System) != 0) continue;
    // Only the first remark of a run is set off, and a remark that opens the body is not, so no
    // blank line follows the block's first line.
    if (n->Kind() == kind::Remark && n->Previous() != nullptr && n->Previous()->Kind() != kind::Remark) {
      LineEnd(out, printer);
    }
    n->Print(out, printer, true);
  }
}

namespace {

bool FromPredefinedText(const CNode& n) { return (n.Flags() & nodeflag::Predefined) != 0; }
bool IsSystem(const CNode& n) { return (n.Flags() & nodeflag::System) != 0; }

void SourceOrder(std::ostream& out, CCompiler& printer, const CNodeList& list) {
  const int32_t moduleSeparation = printer.Option(opt::ModuleSeparation);
  for (const CNode* n = list.Head(); n != nullptr; n = n->Next()) {
    if (IsHiddenInListing(*n) || IsSystem(*n)) continue;
    const CNode* previous = n->Previous();
    // The first node, or one that follows a hidden node, gets no spacing at all.
    if (previous != nullptr && !IsHiddenInListing(*previous)) {
      const int32_t k = n->Kind();
      const int32_t p = previous->Kind();
      // Modules are tested first, so a module with leading comments gets the module separation and
      // not the single blank line of the next branch.
      if (IsModule(k)) {
        LineEnd(out, printer, moduleSeparation);
      } else if (n->LeadingComments() != nullptr) {
        LineEnd(out, printer);
      } else if (k != p && (k == kind::Remark || IsDataDeclaration(k) || IsStatement(k) != IsStatement(p))) {
        LineEnd(out, printer);
      }
    }
    n->Print(out, printer, true);
  }
}

// The groups of the grouped order; `low`..`high` are node kinds.
struct Group {
  int32_t low;
  int32_t high;
  bool modules;
};
// The order of the rows is the order of the output. Both bounds are inclusive; a kind outside
// every range would not be written, and one inside two ranges would be written twice.
constexpr Group kGroups[] = {
    {kind::Option, kind::Option, false},         {kind::Constant, kind::Constant, false},
    {kind::Structure, kind::Structure, false},   {kind::Define, kind::Define, false},
    {kind::Variable, kind::Variable, false},     {kind::Remark, kind::Bol, false},
    {kind::Task, kind::Task, true},              {kind::Subroutine, kind::Subroutine, true},
    {kind::Function, kind::Function, true},      {kind::Event, kind::Event, true},
    {kind::Startup, kind::Startup, true},
};

void GroupedOrder(std::ostream& out, CCompiler& printer, const CNodeList& list) {
  const int32_t moduleSeparation = printer.Option(opt::ModuleSeparation);
  // The comments that end the list are written after every group.
  const CNode* closingComments = nullptr;
  // Walks back over the run of remarks at the end and stops on its first one. The pointer stays
  // null when the list ends in something else; when the list is all remarks it is the head, and
  // the groups below write nothing.
  for (const CNode* n = list.Last(); n != nullptr && n->Kind() == kind::Remark; n = n->Previous()) closingComments = n;

  bool printed = false;
  for (const Group& group : kGroups) {
    bool first = true;
    // One pass over the list for each group keeps source order inside the group. Stopping at the
    // closing comments keeps the remark group from writing them too.
    for (const CNode* n = list.Head(); n != nullptr && n != closingComments; n = n->Next()) {
      const int32_t k = n->Kind();
      if (k < group.low || k > group.high || IsSystem(*n)) continue;
      if (group.modules) {
        // The flag spans all groups, so whatever comes first in the output has no blank lines
        // above it.
        if (printed) LineEnd(out, printer, moduleSeparation);
      } else if (first) {
        if (printed) LineEnd(out, printer);
      } else if ((k == kind::Remark || n->LeadingComments() != nullptr) &&
                 (n->Previous() == nullptr || n->Previous()->Kind() != kind::Remark)) {
        LineEnd(out, printer);
      }
      first = false;
      printed = true;
      // Nodes of the predefined text keep their place in the spacing but are not written.
      if (!FromPredefinedText(*n)) n->Print(out, printer, true);
    }
  }
  if (closingComments == nullptr) return;
  const CNode* before = closingComments->Previous();
  // Without a module before them in the source, the closing comments follow directly with no blank
  // line.
  if (before != nullptr && IsModule(before->Kind())) LineEnd(out, printer, moduleSeparation);
  for (const CNode* n = closingComments; n != nullptr; n = n->Next()) n->Print(out, printer, true);
}

}  // namespace

void ModuleContents(std::ostream& out, CCompiler& printer, const CNodeList& list) {
  if (printer.Option(opt::ReorderDeclarations) != 0) {
    GroupedOrder(out, printer, list);
  } else {
    SourceOrder(out, printer, list);
  }
}

}  // namespace printer
}  // namespace vm::compiler
