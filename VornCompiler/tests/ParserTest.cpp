// The parser through syntax checks of small programs: the shapes of expressions, assignments and
// calls; declarations, statements and modules; comments; and every recovery a bad program needs.
#include <span>
#include <string>
#include <vector>

#include "ParserFixture.h"

namespace vm::compiler::testing {
namespace {

using Lines = std::vector<std::string>;

// An assignment as "target := value", a call as its call expression.
std::string Shape(const CNode* node) {
  // `Only` returns null when a program left no statement, so a failing row shows this text in the
  // comparison instead of crashing the run.
  if (node == nullptr) return "no statement";
  if (node->Kind() == kind::Assignment) {
    const auto* a = static_cast<const CAssignment*>(node);
    return Dump(a->Target()) + " := " + Dump(a->Value());
  }
  if (node->Kind() == kind::Call) {
    const auto* c = static_cast<const CCallStatement*>(node);
    // The flag is checked here so that each call row of the table checks it too: without it the
    // text matches no expected shape.
    if ((c->CallExpression()->Flags() & exprflag::CallStatement) == 0) return "call node without its flag";
    return Dump(c->CallExpression());
  }
  // Any other kind is returned as its number, so a row that parsed to the wrong statement says
  // which one it got.
  return "kind " + std::to_string(node->Kind());
}

// Each row goes through `Only`, so it must parse without a diagnostic and to exactly one statement
// before its shape is compared. The assigned side is dumped as a "values" list even for a single
// value.
TEST_F(ParserTest, ExpressionStatementsBecomeAssignmentsOrCalls) {
  struct Case {
    const char* source;
    const char* shape;
  };
  // The shapes fix the grouping. "^" goes left to right, so 2 ^ 3 ^ 2 would group as (2 ^ 3) ^ 2 =
  // 64 and not 2 ^ 9 = 512, and a leading minus binds tighter than "^". A second index joins the
  // first one's list: a(1)[2] gives the same list as a(1, 2), while in a[1][2] the first index
  // stays a nested "[]" list. "MyProc(1), 2" adds the 2 to the bracketed list, but in "Cmd (a) +
  // b" the bracket is only the start of the first argument.
  const Case cases[] = {
      // Assignments: the last "=" on the leftmost path is the assignment.
      {"a = b = c", "a := (values (= b c))"},
      {"a = b And c", "a := (values (And b c))"},
      {"x = Not a = b", "x := (values (= (Not a) b))"},
      {"x = 1, 2, 3", "x := (values 1 2 3)"},
      {"x = 1,,3", "x := (values 1 (_) 3)"},
      {"x = 5;", "x := (values 5 ;)"},
      {"Startup::x = 1", "(:: Startup x) := (values 1)"},
      {"a(1).b = 2", "(. (call a (() 1)) b) := (values 2)"},
      // Levels and associativity.
      {"x = a ^ b ^ c", "x := (values (^ (^ a b) c))"},
      {"x = - - y", "x := (values (neg (neg y)))"},
      {"x = +y", "x := (values y)"},
      {"x = -y ^ 2", "x := (values (^ (neg y) 2))"},
      {"x = a Or b And c = d + e * f", "x := (values (Or a (And b (= c (+ d (* e f))))))"},
      {"x = a Xor b Or c", "x := (values (Or (Xor a b) c))"},
      {"x = a - b - c", "x := (values (- (- a b) c))"},
      {"x = a < b <> c", "x := (values (<> (< a b) c))"},
      {"x = (a + b) * c", "x := (values (* (+ a b) c))"},
      {"x = a -> b.c", "x := (values (-> a (. b c)))"},
      // Postfix forms.
      {"x = y.3", "x := (values (. y 3))"},
      {"x = y.1.2", "x := (values (. (. y 1) 2))"},
      {"x = y.-1", "x := (values (. y (neg 1)))"},
      {"x = a(1).b(2)", "x := (values (call (. (call a (() 1)) b) (() 2)))"},
      {"x = a[1][2]", "x := (values (call a (() ([] 1) 2)))"},
      {"x = a(1)[2]", "x := (values (call a (() 1 2)))"},
      {"x = f(1,)", "x := (values (call f (() 1 (_))))"},
      {"x = f()", "x := (values (call f (())))"},
      {"x = f([1, 2], 3)", "x := (values (call f (() ([] 1 2) 3)))"},
      {"x = Sin(y)", "x := (values (call Sin (() y)))"},
      {"x = {1, 2;}", "x := (values ({} 1 2 ;))"},
      // Calls.
      {"MyProc 1, 2", "(call MyProc (args 1 2))"},
      {"MyProc(1, 2)", "(call MyProc (() 1 2))"},
      {"MyProc(1), 2", "(call MyProc (() 1 2))"},
      {"MyProc(1)", "(call MyProc (() 1))"},
      {"MyProc", "(call MyProc)"},
      {"MoveR -5", "(call MoveR (args (neg 5)))"},
      {"MoveR +5", "(call MoveR (args 5))"},
      {"Cmd (a) + b", "(call Cmd (args (+ a b)))"},
      {"Cmd (a) * b", "(call Cmd (args (* a b)))"},
      {"Pause x = 1", "(call Pause (args (= x 1)))"},
      {"a.b 1", "(call (. a b) (args 1))"},
      {"Wait 1, ,3", "(call Wait (args 1 (_) 3))"},
  };
  // The rows share one fixture; each `Check` gives the compiler a new stream and compiles again,
  // and `Statements` then reads the tree of that run. The newline ends the statement, so no row
  // depends on how the end of the file is handled.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(Shape(Only(std::string(c.source) + "\n")), c.shape);
  }
}

// The whole list is compared, in order, so a row also fails when one mistake sets off further
// errors that are not listed in it.
TEST_F(ParserTest, BadProgramsReportAndParseOn) {
  struct Case {
    const char* source;
    Lines diagnostics;
  };
  const Case cases[] = {
      {"End Loop x y\nz = 1\n", {"2243 1 'End Loop' without 'Loop'"}},
      {"x = 1\nNext\nEnd Startup\n", {"2244 2 'Next' without 'For'", "2249 3 'End Startup' without 'Startup'"}},
      {"ElseIf x\nEnd With\ny = 1\n", {}},
      {"While x\nEnd Loop\n", {"2208 1 Expected 'End While' found 'End Loop'"}},
      {"Sub S()\nx = 1\n", {"2226 1 Expected 'End Sub' found <end of file>"}},
      {"Function F()\n", {"2228 1 Expected 'End Function' found <end of file>"}},
      {"Sub S\nEnd Sub\n", {"2220 1 Expected '(' found <end of line>"}},
      {"Sub (a)\nEnd Sub\n", {"2211 1 Expected <identifier> found '('"}},
      {"Sub S(a, )\nEnd Sub\n", {"2225 1 Unexpected ','"}},
      {"Sub S(a b)\nEnd Sub\n", {"2224 1 Expected ',' found 'b'"}},
      {"Sub S(a(3))\nEnd Sub\n", {"2221 1 Expected ')' found '3'"}},
      {"Task\nEnd Task\n", {"2211 1 Expected <identifier> found <end of line>"}},
      {"Task T\n", {"2230 1 Expected 'End Task' found <end of file>"}},
      {"Event E\n", {"2232 1 Expected 'End Event' found <end of file>"}},
      {"Startup\n", {"2234 1 Expected 'End Startup' found <end of file>"}},
      {"Const c\n", {"2212 1 Expected '=' found <end of line>"}},
      {"Dim b = 1, 2\n", {"2211 1 Expected <identifier> found '2'"}},
      {"Define = 3\n", {"2211 1 Expected <identifier> found '='"}},
      {"\"abc\"\n", {"2201 1 Unexpected '\"abc\"'"}},
      {") x\n", {"2201 1 Unexpected ')'", "2261 1 Expected ':' found 'x'"}},
      {"x = 1 y\nz = 2\n", {"2261 1 Expected ':' found 'y'"}},
      {"f(1)(2)\n", {"2261 1 Expected ':' found '('"}},
      {"f(1, 2) 3\n", {"2261 1 Expected ':' found '3'"}},
      {"x = (1 + 2\n", {"2221 1 Expected ')' found <end of line>"}},
      {"x = a[1\n", {"2223 1 Expected ']' found <end of line>"}},
      {"x = {1, 2\n", {"2267 1 Expected '}' found <end of line>"}},
      {"x = {,}\n", {"2216 1 Expected <expression> found ','"}},
      {"x = \n", {"2216 1 Expected <expression> found <end of line>"}},
      {"Print a b\n", {"2224 1 Expected ',' found 'b'"}},
      {"Print #1, a\n", {"2216 1 Expected <expression> found ','"}},
      {"Print a;; b\n", {"2216 1 Expected <expression> found ';'"}},
      {"Line 1 2\n", {"2201 1 Unexpected '2'"}},
      {"If a\nEnd If\n", {"2203 1 Expected 'Then' found <end of line>"}},
      {"If a Then\nx = 1\n", {"2205 1 Expected 'End If' found <end of file>"}},
      {"Select Case x\nCase 1\n", {"2207 1 Expected 'End Select' found <end of file>"}},
      {"Repeat\nx = 1\n", {"2209 1 Expected 'Until' found <end of file>"}},
      {"Loop\n", {"2210 1 Expected 'End Loop' found <end of file>"}},
      {"For i = 1\nNext\n", {"2213 1 Expected 'To' found <end of line>"}},
      {"For i = 1 To 2\n", {"2214 1 Expected 'Next' found <end of file>"}},
      {"Critical\n", {"2263 1 Expected 'End Critical' found <end of file>"}},
      {"Assembler\nEnd Assembler\n", {"2201 1 Unexpected 'Assembler'"}},
      {"Critical\n\"a\"\n)\n", {"2263 1 Expected 'End Critical' found <end of file>", "2201 2 Unexpected '\"a\"'",
                                  "2201 3 Unexpected ')'"}},
      // The statement after each error is still read.
      {"x = )\ny = )\n", {"2216 1 Expected <expression> found ')'", "2216 2 Expected <expression> found ')'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(Check(c.source), c.diagnostics);
  }
}

// A syntax check reads the Defines itself: one that a line continuation carries on to the next line
// is refused at its own line, as the Define pass refuses it; a block comment across lines is no
// continuation.
TEST_F(ParserTest, ADefineContinuedOnTheNextLineIsRefusedAtItsLine) {
  struct Case {
    const char* source;
    Lines diagnostics;
  };
  const Case cases[] = {
      {"Dim x As Integer\nDefine A = 100 + _\n20\nx = A\n",
       {"2111 2 Line continuation in Define 'A': a Define ends at the end of its line"}},
      {"Define B = 1 + 2 _ ' note\nPrint 55\n", {"2111 1 Line continuation in Define 'B': a Define ends at the end of its line"}},
      {"Define C = _\n\nx = 1\n", {"2111 1 Line continuation in Define 'C': a Define ends at the end of its line"}},
      {"Define D _\n= 1\n", {"2111 1 Line continuation in Define 'D': a Define ends at the end of its line"}},
      {"Define E = 1 /* a\n*/ + 2\nx = 1\n", {}},
      {"x = 1 + _\n2\nDefine F = 3\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(Check(c.source), c.diagnostics);
  }
}

// The source has two operands that are each a ")". With the option as the fixture leaves it the
// second goes unlisted; with a limit of 3 both appear, since two errors stay below it.
TEST_F(ParserTest, OnlyTheFirstErrorsOfAStatementAreListed) {
  const std::string source = "x = ) + )\n";
  EXPECT_EQ(Check(source), Lines{"2216 1 Expected <expression> found ')'"});
  SetOption(opt::ErrorsPerStatement, 3);
  EXPECT_EQ(Check(source), (Lines{"2216 1 Expected <expression> found ')'", "2216 1 Expected <expression> found ')'"}));
}

// A statement whose leftmost "=" lost both its operands to errors (a random program found it).
TEST_F(ParserTest, AnEqualsSignWithNothingOnEitherSideIsReportedOnly) {
  EXPECT_EQ(Check("For <> = - / Controller = > 16#FF String\nNext\n"),
            (Lines{"2216 1 Expected <expression> found <>", "2213 1 Expected 'To' found 'Controller'"}));
}

TEST_F(ParserTest, ACharacterLiteralEndsAStatementSilently) {
  // After a complete expression a stray word is normally error 2261, as "x = 1 y" gives in the
  // table above. Here the literal comes first, and the words y and z behind it are dropped without
  // a diagnostic.
  EXPECT_EQ(Check("x = 1 'a' y z\nw = 2\n"), Lines{});
  const std::vector<CNode*> nodes = Statements();
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(Shape(nodes[1]), "w := (values 2)");
}

TEST_F(ParserTest, ALiteralOfNoLiteralKindIsAnInternalError) {
  // The method is called directly with a token that is not a literal. It must still hand back a
  // leaf, because callers use the result without a null check, as the next line does; the failure
  // shows in the Void type and in the diagnostic.
  std::unique_ptr<CExpression> leaf = C().Parser().Literal(&User(), tok::Identifier, "x");
  EXPECT_EQ(leaf->TypeCode(), type::Void);
  ASSERT_EQ(C().Diagnostics().Count(), 1);
  EXPECT_EQ(C().Diagnostics().At(0).Code(), kDiagInternal);
  EXPECT_EQ(C().Diagnostics().At(0).Text(), "CParser::Literal()");
  EXPECT_EQ(C().Parser().Literal(&User(), tok::CharacterLiteral, "65")->TypeCode(), type::Character);
}

TEST_F(ParserTest, StatementsAfterAnErrorKeepTheirPlace) {
  EXPECT_EQ(Check("End Loop\nx = 1\nWhile y\nEnd Loop\nz = 2\n").size(), 2u);
  const std::vector<CNode*> nodes = Statements();
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0]->Kind(), kind::Assignment);
  EXPECT_EQ(nodes[1]->Kind(), kind::While);
  EXPECT_EQ(nodes[2]->Kind(), kind::Assignment);
  EXPECT_EQ(nodes[2]->Line(), 5);
}

TEST_F(ParserTest, DeclaratorsTakeDimensionsTypesAndInitialisers) {
  EXPECT_EQ(Check("Dim a(3) = 1, 2, 3\nDim f(10) = 0;\nDim m(1 To 3, 4) As Integer\nDim s As String * 20 = \"x\"\n"
                  "Dim v = {1, 2}\nConst k = 7, j = 8\n"),
            Lines{});
  const std::vector<CNode*> nodes = Statements();
  // Six lines give seven nodes, because each declarator becomes a node of its own: the Const line
  // makes two.
  ASSERT_EQ(nodes.size(), 7u);
  const auto* a = static_cast<CDataSymbol*>(nodes[0]);
  EXPECT_EQ(a->Name(), "a");
  EXPECT_EQ(a->DimensionCount(), 1);
  // A declarator with dimensions takes the comma list as its initialiser. Without dimensions the
  // list would end at the first comma, as the next test shows.
  EXPECT_EQ(Dump(a->Initialiser()), "(array 1 2 3)");
  EXPECT_EQ(Dump(static_cast<CDataSymbol*>(nodes[1])->Initialiser()), "(array 0 ;)");
  const auto* m = static_cast<CDataSymbol*>(nodes[2]);
  ASSERT_EQ(m->DimensionCount(), 2);
  EXPECT_EQ(Dump(m->Dimension(0).Lower()), "1");
  EXPECT_EQ(Dump(m->Dimension(0).Upper()), "3");
  // A single bound is the upper one. The lower stays null instead of being filled in, so code that
  // reads dimensions has to allow for a null lower bound.
  EXPECT_EQ(m->Dimension(1).Lower(), nullptr);
  EXPECT_EQ(m->TypeCode(), type::Integer);
  const auto* s = static_cast<CDataSymbol*>(nodes[3]);
  // The length of the string is kept in the type expression as a multiplication; the parser does
  // not work it out.
  EXPECT_EQ(Dump(s->TypeExpression()), "(* String 20)");
  EXPECT_EQ(Dump(s->Initialiser()), "(values x)");
  EXPECT_EQ(Dump(static_cast<CDataSymbol*>(nodes[4])->Initialiser()), "({} 1 2)");
  EXPECT_EQ(nodes[5]->Kind(), kind::Constant);
  EXPECT_EQ(nodes[6]->Kind(), kind::Constant);
  EXPECT_EQ(nodes[6]->Previous(), nodes[5]);
  // Every declarator is entered in the scope's table.
  EXPECT_EQ(User().Find("j"), nodes[6]);
  EXPECT_EQ(User().Find("m"), nodes[2]);
}

TEST_F(ParserTest, ADimWithoutBracketsTakesOneValueAndThenANewName) {
  // The same values are accepted after "Dim a(3) =". Here the comma ends the initialiser and
  // starts a new declarator, whose name would have to be the "2".
  EXPECT_EQ(Check("Dim b = 1, 2\n"), Lines{"2211 1 Expected <identifier> found '2'"});
  const std::vector<CNode*> nodes = Statements();
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(Dump(static_cast<CDataSymbol*>(nodes[0])->Initialiser()), "(values 1)");
  // The bad name still makes a symbol, so a tree with errors can hold names that are not
  // identifiers.
  EXPECT_EQ(static_cast<CSymbol*>(nodes[1])->Name(), "2");
}

TEST_F(ParserTest, SubsAndFunctionsHoldTheirParametersAndBody) {
  EXPECT_EQ(Check("Function F(x, ByRef a()) As Float\n  F = x\nEnd Function\nSub S(ByVal n As Integer)\nEnd Sub\n"
                  "Function G()\nEnd Function\n"),
            Lines{});
  const std::vector<CNode*> nodes = Statements();
  ASSERT_EQ(nodes.size(), 3u);
  auto* f = static_cast<CFunction*>(nodes[0]);
  ASSERT_EQ(f->Kind(), kind::Function);
  EXPECT_EQ(f->Name(), "F");
  EXPECT_EQ(f->EndLine(), 3);
  // The return variable carries the function's own name and is entered in the function's table, so
  // a lookup of F from inside the body finds the variable, which is what "F = x" assigns to.
  auto* result = f->ReturnVariable();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->Name(), "F");
  EXPECT_EQ(Dump(result->TypeExpression()), "Float");
  EXPECT_EQ(f->Find("F"), result);
  // The return variable stands in the same list as the parameters but is not counted as one.
  EXPECT_EQ(f->ParameterCount(), 2);
  // The function's list starts with the return variable, then x, then a; the statements of the
  // body follow directly after the last parameter. Code that walks the list has to tell these
  // apart by kind and count.
  auto* a = static_cast<CDataSymbol*>(result->Next()->Next());
  EXPECT_EQ(a->Name(), "a");
  // Empty brackets declare an array of unknown size, given as -1 and not as 0.
  EXPECT_EQ(a->ElementCount(), -1);
  EXPECT_EQ(a->PassingMode(), tok::ByRef);
  EXPECT_EQ(a->Parent(), f);
  EXPECT_EQ(a->Next()->Kind(), kind::Assignment);
  EXPECT_EQ(a->Next()->Parent(), f);
  EXPECT_EQ(User().Find("S"), nodes[1]);
  EXPECT_EQ(static_cast<CModule*>(nodes[1])->ParameterCount(), 1);
  // Without an As clause the return variable exists all the same, but its type expression is null.
  EXPECT_EQ(static_cast<CFunction*>(nodes[2])->ReturnVariable()->TypeExpression(), nullptr);
}

TEST_F(ParserTest, TasksAreNumberedInOrderAfterTheOuterTask) {
  EXPECT_EQ(Check("Task A\nEnd Task\nEvent E\nEnd Event\nTask B\nEnd Task\nStartup\nx = 1\nEnd Startup\n"), Lines{});
  const std::vector<CNode*> nodes = Statements();
  ASSERT_EQ(nodes.size(), 4u);
  // The program itself is task 0. A gets 1 and B gets 2, so the Event between them takes no
  // number.
  EXPECT_EQ(User().TaskNumber(), 0);
  EXPECT_EQ(static_cast<CTask*>(nodes[0])->TaskNumber(), 1);
  EXPECT_EQ(static_cast<CTask*>(nodes[2])->TaskNumber(), 2);
  EXPECT_EQ(nodes[1]->Kind(), kind::Event);
  EXPECT_EQ(nodes[3]->Kind(), kind::Startup);
  // The statement has no name of its own; its keyword serves as the name, and the program's table
  // finds it by that.
  EXPECT_EQ(static_cast<CStartup*>(nodes[3])->Name(), "Startup");
  EXPECT_EQ(User().Find("Startup"), nodes[3]);
}

TEST_F(ParserTest, BlockStatementsNestTheirBodies) {
  EXPECT_EQ(Check("If a Then\n  x = 1\nElseIf b Then\nElse If c Then\n  y = 2\nElse\n  z = 3\nEnd If\n"
                  "If a Then b = 1 Else c = 2 : d = 3\n"
                  "While w\n  Loop\n    Exit Loop\n  End Loop\nEnd While\n"
                  "Repeat\n  Continue\nUntil r > 1\n"
                  "For i = 1 To 10 Step 2\nNext i\nFor j = 1 To 2\nNext\n"
                  "Critical (sem)\nEnd Critical\n"),
            Lines{});
  const std::vector<CNode*> nodes = Statements();
  ASSERT_EQ(nodes.size(), 7u);
  auto* block = static_cast<CIf*>(nodes[0]);
  EXPECT_FALSE(block->IsSingleLine());
  EXPECT_EQ(block->EndLine(), 8);
  std::vector<std::string> conditions;
  for (CNode* b = block->Head(); b != nullptr; b = b->Next()) {
    conditions.push_back(Dump(static_cast<CStatementBlock*>(b)->Condition()));
  }
  EXPECT_EQ(conditions, (Lines{"a", "b", "c", "null"}));
  EXPECT_EQ(block->Head()->Body()->Head()->Kind(), kind::Assignment);

  auto* single = static_cast<CIf*>(nodes[1]);
  EXPECT_TRUE(single->IsSingleLine());
  ASSERT_NE(single->Head()->Next(), nullptr);
  // On a single line the Else takes everything up to the end of the line, colons included: "d = 3"
  // belongs to the Else body and is not a statement of the program.
  CNode* elseBody = single->Head()->Next()->Body()->Head();
  ASSERT_NE(elseBody, nullptr);
  EXPECT_EQ(Shape(elseBody), "c := (values 2)");
  EXPECT_EQ(Shape(elseBody->Next()), "d := (values 3)");

  auto* loop = nodes[2]->Body()->Head();
  ASSERT_EQ(loop->Kind(), kind::Loop);
  auto* exit = static_cast<CExit*>(loop->Body()->Head());
  EXPECT_EQ(exit->QualifierToken(), 33);
  // Zero means that no block word followed the Continue; the Exit above has one and so a token
  // other than zero.
  EXPECT_EQ(static_cast<CContinue*>(nodes[3]->Body()->Head())->QualifierToken(), 0);
  EXPECT_EQ(Dump(static_cast<CRepeat*>(nodes[3])->Condition()), "(> r 1)");

  auto* counted = static_cast<CFor*>(nodes[4]);
  // The start of a For is kept as a whole assignment node, not as a separate variable and value.
  EXPECT_EQ(Shape(counted->Control()), "i := (values 1)");
  EXPECT_EQ(Dump(counted->Limit()), "10");
  EXPECT_EQ(Dump(counted->Step()), "2");
  EXPECT_EQ(Dump(counted->NextVariable()), "i");
  EXPECT_EQ(static_cast<CFor*>(nodes[5])->NextVariable(), nullptr);
  EXPECT_EQ(Dump(static_cast<CCritical*>(nodes[6])->Condition()), "sem");
}

TEST_F(ParserTest, SelectItemsTakeTheCommentsAboveThem) {
  EXPECT_EQ(Check("Select Case x\n' first\nCase 1, 2 To 3\n  y = 1\n' second\nCase Else\n  y = 2\nEnd Select\n"), Lines{});
  const std::vector<CNode*> nodes = Statements();
  ASSERT_EQ(nodes.size(), 1u);
  auto* select = static_cast<CSelect*>(nodes[0]);
  EXPECT_EQ(Dump(select->Condition()), "x");
  auto* first = static_cast<CCase*>(select->Head());
  ASSERT_EQ(first->Kind(), kind::Case);
  // The commas separate ranges: the first is the single value 1, the second runs from 2 to 3.
  ASSERT_EQ(first->RangeCount(), 2);
  EXPECT_EQ(Dump(first->Range(1).Lower()), "2");
  ASSERT_NE(first->LeadingComments(), nullptr);
  EXPECT_EQ(static_cast<CRemark*>(first->LeadingComments())->Text(), " first");
  // The comment that ended the first body moved above the second item.
  EXPECT_EQ(first->Head()->Next(), nullptr);
  // The comment " second" is read while the first Case is still open, so it first lands in that
  // body and has to be moved once the next item turns up.
  CNode* second = first->Next();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Kind(), kind::CaseElse);
  ASSERT_NE(second->LeadingComments(), nullptr);
  EXPECT_EQ(static_cast<CRemark*>(second->LeadingComments())->Text(), " second");
}

TEST_F(ParserTest, SelectWithoutCaseNeedsTheNewerKeywords) {
  const std::string source = "Select x\nCase 1\nEnd Select\n";
  EXPECT_EQ(Check(source), Lines{"2206 1 Expected 'Case' found 'x'"});
  // The option outlasts a compilation, so the same text is checked first without the newer
  // keywords and then with them.
  SetOption(opt::Vorn55Keywords, 1);
  EXPECT_EQ(Check(source), Lines{});
}

TEST_F(ParserTest, CommentsBecomeHeaderTrailingAndLeadingComments) {
  EXPECT_EQ(Check("While x ' head\n  y = 1 ' tail of y\nEnd While ' tail\n' above\nDim a\n' apart\n\nDim b\n"), Lines{});
  std::vector<CNode*> nodes = Statements();
  // The four nodes are the While, "Dim a", the comment set apart by the blank line, and "Dim b".
  // The other comments hang on statements and take no place in the list.
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(nodes[0]->Body()->HeaderComment(), " head");
  EXPECT_EQ(nodes[0]->TrailingComment(), " tail");
  EXPECT_EQ(nodes[0]->Body()->Head()->TrailingComment(), " tail of y");
  ASSERT_NE(nodes[1]->LeadingComments(), nullptr);
  EXPECT_EQ(static_cast<CRemark*>(nodes[1]->LeadingComments())->Text(), " above");
  // With "Group adjacent comments only" a blank line keeps a comment apart.
  EXPECT_EQ(nodes[2]->Kind(), kind::Remark);
  EXPECT_EQ(nodes[3]->LeadingComments(), nullptr);

  SetOption(opt::GroupAdjacentComments, 0);
  EXPECT_EQ(Check("' apart\n\nDim b\n"), Lines{});
  nodes = Statements();
  // With the option off the blank line no longer separates, so the comment moves from the list
  // onto the declaration and a single node is left.
  ASSERT_EQ(nodes.size(), 1u);
  ASSERT_NE(nodes[0]->LeadingComments(), nullptr);
}

TEST_F(ParserTest, TerminalStatementsReadChannelsAndItems) {
  EXPECT_EQ(Check("Print #1 a; b\nPrint Hex x Using \"%d\", 2;\nInput #(2) n\nLine 1, \"t\"\nLocate 1, 2\nCls #3\n"), Lines{});
  const std::vector<CNode*> nodes = Statements();
  ASSERT_EQ(nodes.size(), 6u);
  auto* print = static_cast<CPrint*>(nodes[0]);
  EXPECT_EQ(Dump(print->Channel()), "1");
  ASSERT_EQ(print->Items().Count(), 2);
  EXPECT_EQ(print->Items()[0].Separator(), 3);
  EXPECT_EQ(Dump(print->Items()[1].Expression()), "b");
  // The comma after Using continues the Using list and does not start a new item. The count of 2
  // is the format string and the 2 behind it, and the semicolon then ends the item.
  const CPrintItem& formatted = static_cast<CPrint*>(nodes[1])->Items()[0];
  EXPECT_EQ(formatted.Format(), 79 - 1);
  EXPECT_EQ(formatted.UsingCount(), 2);
  EXPECT_EQ(formatted.Separator(), 3);
  // The brackets around a channel leave no trace in the tree, so "#(2)" and "#2" cannot be told
  // apart there.
  EXPECT_EQ(Dump(static_cast<CInput*>(nodes[2])->Channel()), "2");
  EXPECT_EQ(Dump(static_cast<CLine*>(nodes[3])->FirstExpression()), "1");
  EXPECT_EQ(static_cast<CLocate*>(nodes[4])->ArgumentCount(), 2);
  EXPECT_EQ(Dump(static_cast<CCls*>(nodes[5])->Channel()), "3");
}

TEST_F(ParserTest, DeclarationStatementsOfOtherKinds) {
  SetOption(opt::Vorn55Keywords, 1);  // "Structure"
  EXPECT_EQ(Check("Define K = 1 + 2\nStructure P\n  x As Integer, y ' last\nEnd Structure\n#top\nGoTo top\nGoSub top\nReturn\n"),
            Lines{});
  const std::vector<CNode*> nodes = Statements();
  ASSERT_EQ(nodes.size(), 6u);
  auto* define = static_cast<CDefine*>(nodes[0]);
  EXPECT_EQ(define->Name(), "K");
  // A Define keeps its text as tokens and is not worked out: "1", "+" and "2" make three, where a
  // computed value would be one.
  EXPECT_EQ(define->TokenCount(), 3);
  auto* structure = static_cast<CStructure*>(nodes[1]);
  ASSERT_EQ(structure->Kind(), kind::Structure);
  EXPECT_EQ(structure->EndLine(), 4);
  ASSERT_NE(structure->Head(), nullptr);
  // x and y are declared on one line; the comment at its end goes to the last of them, y.
  EXPECT_EQ(structure->Head()->Next()->TrailingComment(), " last");
  EXPECT_NE(structure->Find("y"), nullptr);
  EXPECT_EQ(nodes[2]->Kind(), kind::Label);
  EXPECT_EQ(User().Find("top"), nodes[2]);
  EXPECT_EQ(static_cast<CGoTo*>(nodes[3])->LabelName(), "top");
  EXPECT_EQ(nodes[4]->Kind(), kind::GoSub);
  EXPECT_EQ(nodes[5]->Kind(), kind::Return);
}

TEST_F(ParserTest, InlineAssemblerTakesOperandsAsWritten) {
  // Without this option the word Assembler is itself an error, as the table of bad programs shows.
  SetOption(opt::InlineAssembler, 1);
  EXPECT_EQ(Check("Assembler\n  `pushv 0x10 ' sixteen\n  `pusha target : `nop\n  `pushv (\nEnd Assembler\n"),
            Lines{"2201 4 Unexpected '('"});
  const std::vector<CNode*> nodes = Statements();
  ASSERT_EQ(nodes.size(), 1u);
  std::vector<CInstructionNode*> instructions;
  for (CNode* n = nodes[0]->Body()->Head(); n != nullptr; n = n->Next()) {
    ASSERT_EQ(n->Kind(), kind::Instruction);
    instructions.push_back(static_cast<CInstructionNode*>(n));
  }
  ASSERT_EQ(instructions.size(), 4u);
  ASSERT_EQ(instructions[0]->Instruction().OperandCount(), 1);
  // The operand is stored by value, 0x10 as 16, while a name such as "target" in the next
  // instruction stays text.
  EXPECT_EQ(instructions[0]->Instruction().Operand(0)->IntValue(), 16);
  EXPECT_EQ(instructions[0]->TrailingComment(), " sixteen");
  EXPECT_EQ(instructions[1]->Instruction().Operand(0)->TextValue(), "target");
  EXPECT_EQ(instructions[2]->Instruction().OperandCount(), 0);
}

TEST_F(ParserTest, OptionStatementsApplyToTheRestOfTheProgram) {
  // Option 25 is "Vorn v5.5 keywords": turned on, a bare "Select" needs no "Case".
  EXPECT_EQ(Check("Option 25 = 1\nSelect x\nEnd Select\nOption Base 0x1\nOption\n"), Lines{});
  // With the last argument true, `Read` gives the value as the program's own Option statements
  // left it; the read without it at the end of this test shows the engine's value.
  EXPECT_EQ(Read(C(), opt::Vorn55Keywords, true), 1);
  EXPECT_EQ(Read(C(), opt::ArrayBase, true), 1);
  const std::vector<CNode*> nodes = Statements();
  ASSERT_EQ(nodes.size(), 4u);
  auto* option = static_cast<COptionStatement*>(nodes[0]);
  EXPECT_EQ(option->OptionText(), "25");
  EXPECT_EQ(option->ValueText(), "1");
  EXPECT_TRUE(option->IsDeclaration());
  EXPECT_EQ(static_cast<COptionStatement*>(nodes[2])->OptionToken(), 170);
  // An Option with nothing behind it is accepted without a diagnostic and keeps a value token of
  // zero.
  EXPECT_EQ(static_cast<COptionStatement*>(nodes[3])->ValueToken(), 0);
  EXPECT_EQ(Read(C(), opt::Vorn55Keywords), 0);  // the engine's own value is untouched
}

TEST_F(ParserTest, PredefinedTextComesFirstAndIsMarked) {
  C().AddPredefinedText("Dim p", false);
  EXPECT_EQ(Check("x = p\n"), Lines{});
  const std::vector<CNode*> nodes = Statements();
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_NE(nodes[0]->Flags() & nodeflag::Predefined, 0u);
  EXPECT_EQ(nodes[1]->Flags() & nodeflag::Predefined, 0u);
  EXPECT_EQ(nodes[1]->Line(), 1);
}

TEST_F(ParserTest, ExpressionTextsReportNothing) {
  EXPECT_EQ(Dump(C().Parser().ParseExpressionText("a.b(1) + 2").get()), "(+ (call (. a b) (() 1)) 2)");
  EXPECT_EQ(C().Parser().ParseExpressionText(")"), nullptr);
  // In a syntax check the missing ")" would be error 2221. Here the tree read so far is returned,
  // so a result that is not null does not prove that the text was complete.
  EXPECT_EQ(Dump(C().Parser().ParseExpressionText("f(1").get()), "(call f (() 1))");
  EXPECT_EQ(C().Diagnostics().Count(), 0);
}

TEST_F(ParserTest, AFullCompilationParsesTheExpandedText) {
  // Nothing uses the array a, so the warning is turned off to keep the diagnostic of the stray
  // "End Loop" the only one.
  SetOption(opt::DeclarationUnusedWarning, 0);
  CCharStream source("Define N = 3\nDim a(N)\nEnd Loop\n");
  std::ostringstream output;
  C().SetStreams(&source, &output);
  C().Compile(true);
  ASSERT_EQ(C().Diagnostics().Count(), 1);
  EXPECT_EQ(C().Diagnostics().At(0).Code(), 2243);
  const std::vector<CNode*> nodes = Statements();
  ASSERT_EQ(nodes.size(), 2u);
  // The bound reads 3 and not N, because the Define was replaced before the parser saw the text.
  // The Define still has its own node in front of the Dim.
  EXPECT_EQ(Dump(static_cast<CDataSymbol*>(nodes[1])->Dimension(0).Upper()), "3");
}

// The statement hook is handed the names read since the last statements shown once a statement: a
// declaration of many names, a chain of nodes shown one at a time, hands them with its first node
// alone (handed with each node, one Dim of n names cost the hook's lookups n * n).
TEST_F(ParserTest, AStatementHookIsHandedTheNamesOfADeclarationOfManyNamesOnce) {
  // Large enough to separate the two costs clearly: names handed with each node would come to 2000
  // * 2000 = 4,000,000, against the 6,000 allowed below.
  constexpr int kNames = 2000;
  std::string dim = "Dim k0 As Integer";
  std::string constant = "Const c0 = 0";
  for (int i = 1; i < kNames; ++i) {
    const std::string n = std::to_string(i);
    dim += ", k" + n + " As Integer";
    constant += ", c" + n + " = " + n;
  }
  for (const std::string& declaration : {dim, constant}) {
    SCOPED_TRACE(declaration.substr(0, 12));
    CCompiler c;
    const std::string text = declaration + "\nPrint 1\nPrint 2\n";
    CCharStream source(text);
    size_t shown = 0;
    size_t handed = 0;
    c.Parser().SetUnitHook([](CModule&) { return true; });
    c.Parser().SetStatementHook([&](CNode&, std::span<const std::string> names) {
      ++shown;
      handed += names.size();
      // The hook returns false each time. The counts below show that this does not cut the chain
      // of a declaration short, but that the second Print is no longer shown.
      return false;
    });
    c.Parser().SetSource(&source);
    c.Parser().Parse();
    // The statement hook holds references to `shown` and `handed`, which are destroyed before the
    // compiler because they are declared after it. Clearing the hooks here leaves no dangling
    // references behind.
    c.Parser().SetStatementHook(nullptr);
    c.Parser().SetUnitHook(nullptr);
    EXPECT_EQ(c.Diagnostics().Count(), 0);
    // Each node of the declaration is shown, then the first Print.
    EXPECT_EQ(shown, size_t{kNames} + 1);
    // Each name read once, whatever else a declaration's words count.
    EXPECT_GE(handed, size_t{kNames});
    // The upper bound is three words for each name, 6,000 in all, which leaves room for the type
    // words and values of a declaration but grows only in step with the number of names.
    EXPECT_LE(handed, size_t{3} * kNames);
  }
}

}  // namespace
}  // namespace vm::compiler::testing
