// The node kinds' names, the operator names and the kind sets the phases switch on.
#include "VornCompiler/Node.h"

#include <iterator>

namespace vm::compiler {

namespace {

// Both bounds are inclusive: In(k, 3, 6) accepts 3, 4, 5 and 6.
bool In(int32_t k, int32_t low, int32_t high) { return k >= low && k <= high; }

struct Named {
  int32_t id;
  const char* text;
};

// The table has gaps, such as 1, 7 and 45, and KindName writes nothing for those kinds.
constexpr Named kKindNames[] = {
    {0, "<none>"},     {2, "Option"},           {3, "Constant"},   {4, "Define"},         {5, "Variable"},
    {6, "Structure"},  {8, "<remark>"},         {9, "<assignment>"}, {10, "<call>"},      {11, "Label"},
    {12, "Goto"},      {13, "Gosub"},           {14, "Return"},    {15, "Loop"},          {16, "Repeat"},
    {17, "While"},     {18, "For"},             {19, "If"},        {20, "Select"},        {21, "Critical"},
    {23, "Assembler"}, {24, "Continue"},        {25, "Exit"},      {26, "Print"},         {27, "Input"},
    {28, "Line"},      {29, "Locate"},          {30, "Cls"},       {31, "Beep"},          {32, "Bol"},
    {33, "Task"},      {34, "Event"},           {35, "Startup"},   {37, "Subroutine"},    {38, "Function"},
    {39, "VML API"},   {40, "Parameter"},       {41, "Return variable"}, {42, "Temporary"}, {43, "Member"},
    {46, "Case"},      {47, "Case Else"},
};

// Two ids can share a text, as 110 and 241 both print "-", so a text does not lead back to one id.
// The rows need not be sorted, because the lookup scans them in turn.
constexpr Named kOperatorNames[] = {
    {4, "."},     {17, "::"},     {23, "Select"}, {29, "While"},  {31, "Repeat"},  {33, "Loop"},
    {35, "For"},  {54, "Sub"},    {55, "Function"}, {56, "Task"}, {57, "Event"},   {58, "Startup"},
    {77, "Dec"},  {78, "Hex"},    {79, "Bin"},    {80, "Sci"},    {95, "Or"},      {96, "Xor"},
    {97, "And"},  {98, "="},      {99, "<>"},     {100, "<"},     {101, "<="},     {102, ">"},
    {103, ">="},  {104, "*"},     {105, "/"},     {106, "%"},     {107, "\\"},     {108, "^"},
    {109, "+"},   {110, "-"},     {241, "-"},     {111, "Not"},   {112, "~"},      {113, "Bool"},
    {114, "->"},  {234, "AndAlso"}, {235, "OrElse"}, {242, "_CallOp"}, {243, "_IndexOp"},
    {244, "_CallOrIndexOp"}, {246, "_()"}, {247, "_[]"},
};

// An id that is not in the table writes nothing and still returns the stream, so callers can go on
// chaining output.
std::ostream& WriteNamed(std::ostream& out, const Named* begin, const Named* end, int32_t id) {
  for (const Named* n = begin; n != end; ++n) {
    if (n->id == id) return out << n->text;
  }
  return out;
}

}  // namespace

// CScope takes this set as the entries of a node list and casts such nodes to CSymbol, so a kind
// added here must belong to a class derived from CSymbol.
bool IsNamedDeclaration(int32_t k) { return In(k, 3, 6) || k == 11 || In(k, 33, 35) || In(k, 37, 43); }
bool IsDataDeclaration(int32_t k) { return k == 3 || k == 5 || In(k, 40, 43); }
// The same set as IsDataDeclaration without kind 3, the constants.
bool IsDataObject(int32_t k) { return k == 5 || In(k, 40, 43); }
// Kind 11, the label, is both a statement and a named declaration, so the two sets are not
// exclusive.
bool IsStatement(int32_t k) { return In(k, 8, 21) || In(k, 23, 32); }
bool IsBlock(int32_t k) { return In(k, 15, 21) || k == 23 || In(k, 45, 47); }
bool IsLoop(int32_t k) { return In(k, 15, 18); }
// Differs from IsModule by kind 6 alone: a structure owns a scope but is not a module.
bool IsScopeOwner(int32_t k) { return k == 1 || k == 6 || In(k, 33, 35) || k == 37 || k == 38; }
bool IsModule(int32_t k) { return k == 1 || In(k, 33, 35) || k == 37 || k == 38; }
bool IsTaskLike(int32_t k) { return In(k, 33, 35); }
bool IsSubOrFunction(int32_t k) { return k == 37 || k == 38; }
// Kinds 40 to 42 are hidden whatever their flags, while a member, kind 43, is hidden just when it
// carries the Predefined flag.
bool IsHiddenInListing(const CNode& node) {
  return In(node.Kind(), 40, 42) || (node.Flags() & nodeflag::Predefined) != 0;
}

std::ostream& KindName(std::ostream& out, int32_t k) {
  return WriteNamed(out, std::begin(kKindNames), std::end(kKindNames), k);
}

std::ostream& OperatorName(std::ostream& out, int32_t id) {
  return WriteNamed(out, std::begin(kOperatorNames), std::end(kOperatorNames), id);
}

}  // namespace vm::compiler
