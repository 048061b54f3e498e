#pragma once
// The layout rules every node's Print shares: indentation by depth, line ends that mark where the
// next line starts, comments padded to the comment column, bodies with a blank line before each
// group of comments, and a module's contents in source or grouped order.
#include <cstdint>
#include <ostream>
#include <string_view>

#include "VornCompiler/Compiler.h"
#include "VornCompiler/ProgramTree.h"

namespace vm::compiler::printer {

// (Depth − 1) × "Indentation depth" blanks; nothing at depth 1 or less.
void Indent(std::ostream& out, CCompiler& printer, const CNode& node);
// n line ends; the line after them starts where the stream stands.
void LineEnd(std::ostream& out, CCompiler& printer, int32_t n = 1);
// The blanks that bring the line to the comment column (or to the next multiple of 8 beyond it),
// "'" and the text.
void Comment(std::ostream& out, CCompiler& printer, std::string_view text);
// Full form only: the node's trailing comment when it has one, then a line end.
void TrailingComment(std::ostream& out, CCompiler& printer, const CNode& node, bool full);
// A block's or module's header comment when there is one, then a line end in any case.
void HeaderComment(std::ostream& out, CCompiler& printer, const CNodeList& list);
// Full form only: every comment above a declaration, in full.
void LeadingComments(std::ostream& out, CCompiler& printer, const CNode& node, bool full);
// Full form only: leading comments and indentation.
void Opening(std::ostream& out, CCompiler& printer, const CNode& node, bool full);
// Each node in full; a comment after a node that is not a comment is set off by a blank line.
void Body(std::ostream& out, CCompiler& printer, const CNodeList& list);
// A module's declarations and statements, in source order or grouped by kind ("Reorder
// declarations"), without anything from the predefined text.
void ModuleContents(std::ostream& out, CCompiler& printer, const CNodeList& list);
// Indentation, the closing keyword, the trailing comment and a line end.
void Closing(std::ostream& out, CCompiler& printer, const CNode& node, std::string_view keyword);

// The expression printed as source from the context node, or nothing for null.
void Expression(std::ostream& out, CCompiler& printer, const CExpression* e, const CNode* context);

}  // namespace vm::compiler::printer
