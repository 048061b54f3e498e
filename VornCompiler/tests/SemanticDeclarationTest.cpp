// Declarations through whole compilations: what each declares (types, sizes, bounds, element
// counts, passing mechanisms), the initialisers it ends up with, and the options that govern
// hiding, types and the usage report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SemanticFixture.h"

namespace vm::compiler::testing {
namespace {

using Lines = std::vector<std::string>;

// Compiles small programs in full, then looks up the declared symbols by name and reads their
// types, sizes, counts, printed bounds and initialisers, along with the diagnostics. The two
// lookup helpers search the program compiled or parsed last, so a test calls them after the
// compilation it is about. Options are set before that compilation and stay for the later ones of
// the same test. Two tests parse without analysis at some point and call single checks themselves,
// to reach a state that a whole compilation would not leave them.
class SemanticDeclarationTest : public SemanticTest {
 protected:
  void SetUp() override {
    // Runs first, because the base sets up the compiler and the option values that this fixture
    // then adjusts.
    SemanticTest::SetUp();
    // Declarations a test only looks at are not what it is about.
    SetOption(opt::DeclarationUnusedWarning, 0);
  }

  // Searches the module's scope unless another one, such as a subroutine's, is given. A missing
  // name fails the test, but a name that is no data declaration gives null without a failure, so
  // callers that use the result unchecked must name a variable, constant or parameter.
  CDataSymbol* Declared(const std::string& name, CScope* scope = nullptr) {
    CSymbol* found = (scope != nullptr ? scope : &User())->Find(std::string_view(name));
    EXPECT_NE(found, nullptr) << name;
    return found != nullptr && IsDataDeclaration(found->Kind()) ? static_cast<CDataSymbol*>(found) : nullptr;
  }
  // Gives an empty text when there is no such data declaration, which then shows up as a mismatch
  // in the caller's comparison.
  std::string InitialiserOf(const std::string& name) {
    CDataSymbol* d = Declared(name);
    return d != nullptr ? S().Printed(d->Initialiser(), d) : std::string();
  }
};

TEST_F(SemanticDeclarationTest, BoundsGiveTheElementCountByTheArrayBase) {
  struct Case {
    int32_t base;
    const char* declaration;
    int32_t count;
    const char* lower;  // of the first dimension, as it stands after the check
    const char* upper;
  };
  // With base 1, a(3) runs from 1 to 3 and has 3 elements; with base 0 it runs from 0 to 3 and has
  // 4. Bounds given in reverse are exchanged, so 5 To 2 becomes 2 To 5. Counts multiply over the
  // dimensions: a(2, 3) from 0 gives 3 * 4 = 12. Fractional bounds stay as written, while the
  // count of 3 is that of the whole numbers from -1 to 1.
  const Case cases[] = {
      {1, "Dim a(3)", 3, "1", "3"},
      {0, "Dim a(3)", 4, "0", "3"},
      {1, "Dim a(5 To 2)", 4, "2", "5"},
      {1, "Dim a(2 To 5)", 4, "2", "5"},
      {0, "Dim a(2, 3)", 12, "0", "2"},
      {1, "Dim a(-1.5 To 1.5)", 3, "-1.5", "1.5"},
  };
  for (const Case& c : cases) {
    SetOption(opt::ArrayBase, c.base);
    // The base has to be set before this, since the check reads it to fill in a lower bound the
    // source leaves out.
    ASSERT_EQ(Compile(std::string(c.declaration) + " As Integer\n"), Lines{}) << c.declaration;
    CDataSymbol* a = Declared("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->ElementCount(), c.count) << c.declaration << " base " << c.base;
    // A declaration with just an upper bound has a lower one after the check, printed as the array
    // base.
    EXPECT_EQ(S().Printed(a->Dimension(0).Lower(), a), c.lower) << c.declaration;
    EXPECT_EQ(S().Printed(a->Dimension(0).Upper(), a), c.upper) << c.declaration;
  }
  // A bound that is no constant leaves the count unknown.
  EXPECT_EQ(Compile("Dim n As Integer\nDim a(n) As Integer\n"), Lines{"E2310 Expected <constant> found 'n'"});
  // 0 stands for a count that could not be worked out; an array parameter without bounds has -1
  // instead.
  EXPECT_EQ(Declared("a")->ElementCount(), 0);
  EXPECT_EQ(Compile("Dim a(\"x\") As Integer\n"), Lines{"E2307 Expected <value> found '\"x\"'"});
}

// Bounds are Integers and the data is addressed in words that 32 bits count: a bound or a size
// beyond them is error 2322 on its line, never a wrapped count or address.
TEST_F(SemanticDeclarationTest, BoundsAndSizesBeyondThirtyTwoBitsAreOutOfRange) {
  // With base 1 the upper bound is also the number of elements, which keeps the sums below simple.
  SetOption(opt::ArrayBase, 1);
  SetOption(opt::Vorn55Keywords, 1);
  // The limit is 2147483647 words. 50000 * 50000 elements make 2500000000, and three arrays or
  // members of 1000000000 words make 3000000000, so both are refused, while two such arrays pass
  // in the last row. The bound 2147483647 is itself a valid Integer, but its elements already fill
  // the limit before the array's header is counted. The message quotes whatever went too far: a
  // bound, a member or a whole declaration.
  const struct {
    const char* source;
    Lines errors;
  } cases[] = {
      {"Dim a(3000000000) As Integer\n", {"E2322 Integer '3000000000' out of range"}},
      {"Dim a(1e30) As Integer\n", {"E2322 Integer '1e30' out of range"}},
      {"Dim a(-1e30 To 2) As Integer\n", {"E2322 Integer '-1e+30' out of range"}},
      {"Dim a(2147483647) As Integer\n", {"E2322 Integer '2147483647' out of range"}},
      {"Dim a(50000, 50000) As Integer\n", {"E2322 Integer '50000' out of range"}},
      {"Dim s(100000000) As String * 65535\n", {"E2322 Integer '100000000' out of range"}},
      {"Structure T\n  a(1000000000) As Integer\n  b(1000000000) As Integer\n  c(1000000000) As Integer\n"
       "End Structure\nDim v As T\n",
       {"E2322 Integer '1000000000' out of range in 'c(1 To 1000000000) As Integer'"}},
      {"Structure Big\n  a(1000000000) As Integer\nEnd Structure\nStructure T\n  x As Big\n  y As Big\n  z As Big\n"
       "End Structure\nDim v As T\n",
       {"E2322 Integer 'z' out of range in 'z As Big'"}},
      {"Structure T\n  a(1000000000) As Integer\nEnd Structure\nDim v(1 To 3) As T\n",
       {"E2322 Integer '3' out of range"}},
      // Each declaration fits, but not all of them: the code generator finds no address.
      {"Dim a(1000000000) As Integer\nDim b(1000000000) As Integer\nDim c(1000000000) As Integer\n",
       {"E2322 Integer 'c' out of range"}},
      {"Sub S()\n  Dim a(1000000000) As Integer\n  Dim b(1000000000) As Integer\n  Dim c(1000000000) As Integer\n"
       "End Sub\n",
       {"E2322 Integer 'c' out of range"}},
      {"Dim a(1000000000) As Integer\nDim b(1000000000) As Integer\n", {}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.source);
    Lines errors;
    for (const std::string& listed : Compile(each.source)) {
      // Each listed text starts with E or W, so the first character is there to read. Warnings are
      // dropped because the rows state errors alone.
      if (listed[0] == 'E') errors.push_back(listed);
    }
    EXPECT_EQ(errors, each.errors);
  }
}

TEST_F(SemanticDeclarationTest, TypesAndSizes) {
  // The size of a String declared without one, and also what "u" falls back to below when its size
  // is no constant.
  SetOption(opt::StringSize, 64);
  // Base 0 gives Pair(1) and q(1) two elements each, which the sums below count on.
  SetOption(opt::ArrayBase, 0);
  EXPECT_EQ(Compile("Dim plain\nDim s As String\nDim t As String * 20\nDim i As Integer\n"
                    "Structure P\n  X As Float, Name As String * 8, Pair(1) As Integer\nEnd Structure\n"
                    "Dim one As P\nDim q(1) As P\n"),
            Lines{});
  // A variable declared without a type is a Float.
  EXPECT_EQ(Declared("plain")->TypeCode(), type::Float);
  EXPECT_EQ(Declared("s")->ElementSize(), 64);
  // For a String the element size counts characters, while for an Integer or a structure it counts
  // words.
  EXPECT_EQ(Declared("t")->ElementSize(), 20);
  EXPECT_EQ(Declared("i")->ElementSize(), 1);
  // X 1 word; Name 8 characters in 2 words plus 1; Pair 2 elements plus a 3-word header.
  auto* structure = static_cast<CStructure*>(User().Find(std::string_view("P")));
  EXPECT_EQ(structure->Size(), 1 + 3 + 5);
  EXPECT_EQ(Declared("one")->ElementSize(), 9);
  // The variable refers to the declared structure itself, not to one like it.
  EXPECT_EQ(Declared("one")->TypeDeclaration(), structure);
  // Two elements of 9 words and a header of 3 words make 21.
  EXPECT_EQ(Declared("q")->SizeInWords(), 9 * 2 + 3);

  // 65535 is still allowed and 65536 is the first size refused, so "s" adds nothing to the list.
  EXPECT_EQ(Compile("Dim s As String * 65535\nDim t As String * 65536\nDim i As Integer * 4\nDim n As Integer\n"
                    "Dim u As String * n\n"),
            (Lines{"E2322 String declaration exceeds maximum size of 65535 characters",
                   "E2353 Size specification '*4' only valid for string variables",
                   "E2310 Expected <constant> found 'n'"}));
  EXPECT_EQ(Declared("u")->ElementSize(), 64);
  // A name that is declared nowhere and a name that is declared but is no type get different
  // errors.
  EXPECT_EQ(Compile("Dim w As Missing\nDim v As Integer\nDim x As v\n"),
            (Lines{"E2304 Identifier 'Missing' not found", "E2389 Expected <type-name> found 'v'"}));
  // The variable is still declared after the unknown type, with Void in its place.
  EXPECT_EQ(Declared("w")->TypeCode(), type::Void);

  // Without the newer keywords only Void, Integer, Float and String are types.
  SetOption(opt::Vorn55Keywords, 0);
  EXPECT_EQ(Compile("Dim when As Time\n"), Lines{"E2389 Expected <type-name> found 'Time'"});
}

TEST_F(SemanticDeclarationTest, ParametersTakeTheirPassingMechanism) {
  // The option decides for "n" alone, a plain scalar with no keyword. An explicit ByVal holds
  // under both values, and the String and the array go by reference under both.
  for (const int32_t byRefDefault : {0, 1}) {
    SetOption(opt::ByRefDefault, byRefDefault);
    EXPECT_EQ(Compile("Sub S(n As Integer, ByVal v As Float, t As String, a() As Integer)\nEnd Sub\n"), Lines{})
        << byRefDefault;
    // Parameters are declared in the subroutine's own scope, so the lookups below must be given
    // it.
    auto* sub = static_cast<CScope*>(User().Find(std::string_view("S")));
    EXPECT_EQ(Declared("n", sub)->PassingMode(), byRefDefault != 0 ? tok::ByRef : tok::ByVal);
    EXPECT_EQ(Declared("v", sub)->PassingMode(), tok::ByVal);
    EXPECT_EQ(Declared("t", sub)->PassingMode(), tok::ByRef);
    EXPECT_EQ(Declared("a", sub)->PassingMode(), tok::ByRef);
    // -1 marks an array whose bounds come from the caller, as distinct from 0 for a count that is
    // unknown.
    EXPECT_EQ(Declared("a", sub)->ElementCount(), -1);
  }
  EXPECT_EQ(Compile("Sub S(ByVal t As String, ByVal a() As Integer, ByVal c As Controller)\nEnd Sub\n"),
            (Lines{"E2352 Parameter 't' must be passed by reference", "E2352 Parameter 'a' must be passed by reference",
                   "E2352 Parameter 'c' must be passed by reference"}));
  // Both errors below come from the one parameter, so the limit per statement must leave room for
  // the second.
  SetOption(opt::ErrorsPerStatement, 3);
  EXPECT_EQ(Compile("Dim v As Integer\nSub S(p As v)\nEnd Sub\n"),
            (Lines{"E2389 Expected <type-name> found 'v'", "E2382 Expected <structure> found 'p'"}));
}

TEST_F(SemanticDeclarationTest, NamesDeclaredTwiceOrHidingOthers) {
  // Names are compared without regard to case, and constants, variables and subroutines share
  // them: X and the subroutine x both clash with the first x. Each error quotes the name as the
  // later declaration spells it.
  EXPECT_EQ(Compile("Dim x As Integer\nConst X = 1\nSub x()\nEnd Sub\n"),
            (Lines{"E2301 Multiple declaration of 'X'", "E2301 Multiple declaration of 'x'"}));
  // Every level of blocks up to the module is searched, one error for each.
  SetOption(opt::ErrorsPerStatement, 3);
  // This only parses, so the list is empty until the test makes the call itself.
  Check("Dim x As Integer\nIf 1 Then\n  Dim x As Integer\n  Dim x As Integer\nEnd If\n");
  // Statement 0 is the module's Dim, statement 1 the If; the head of the If is its first branch.
  auto* branch = static_cast<CBlock*>(static_cast<CBlock*>(Statements()[1])->Head());
  CNode* innermost = branch->Head()->Next();
  // Passes the second inner declaration, both as the node and as the symbol. One error comes from
  // the x before it in the same block, the other from the module's x.
  S().CheckMultipleDeclaration(innermost, static_cast<CSymbol*>(innermost));
  EXPECT_EQ(Listed(), (Lines{"E2301 Multiple declaration of 'x'", "E2301 Multiple declaration of 'x'"}));

  // Hiding: another declaration by option 2, the controller's by option 39.
  LoadSymbols("Speed Constant Integer 0 5\r\n");
  const char* program = "Dim total As Integer\nSub S(total As Integer)\n  Dim Speed As Integer\nEnd Sub\n";
  for (const int32_t level : {0, 1, 2}) {
    // Two separate options govern the two messages; both are moved together so that one loop
    // covers silence, warnings and errors.
    SetOption(opt::DeclarationHiddenWarning, level);
    SetOption(opt::DeclarationHidesPredefinedWarning, level);
    const Lines hidden = Compile(program);
    const std::string severity = level == 2 ? "E" : "W";
    EXPECT_EQ(hidden, level == 0 ? Lines{}
                                 : (Lines{severity + "2320 Variable 'total' on line 1 is hidden by declaration 'total'",
                                          severity + "2305 Constant 'Speed' is hidden by declaration 'Speed'"}))
        << level;
  }
}

TEST_F(SemanticDeclarationTest, InitialisersTakeTheirShape) {
  SetOption(opt::BraceUsageWarning, 1);
  SetOption(opt::ArrayBase, 1);
  // Missing braces round the values of an array and needless ones round a scalar are both
  // reported, and both initialisers are still taken.
  EXPECT_EQ(Compile("Dim a(5) As Integer = 1, 2\nDim b(3) As Integer = {1, 2}\nDim c(2) As Float = {1, 2}\n"
                    "Dim d(4) As Integer = {7;}\nDim x As Integer = {5}\nDim s As String = \"text\"\n"),
            (Lines{"W2393 Use braces in aggregate initialisation of 'a'",
                   "W2394 Redundant braces in initialisation of 'x' ignored"}));
  // The default element stands for the rest; the open mark makes it repeat.
  EXPECT_EQ(InitialiserOf("a"), "{1, 2, 0;}");
  // One element is missing here, so a single default completes the list and no open mark is
  // needed. In "a" three are missing, and one marked default stands for them all.
  EXPECT_EQ(InitialiserOf("b"), "{1, 2, 0}");
  // The source has a whole number here; the initialiser's values are remade in the array's element
  // type.
  EXPECT_EQ(static_cast<COperation*>(Declared("c")->Initialiser())->Operand(1)->TypeCode(), type::Float);
  EXPECT_EQ(InitialiserOf("d"), "{7;}");
  // The redundant braces are gone from the tree, not just reported.
  EXPECT_EQ(InitialiserOf("x"), "5");
  EXPECT_NE(Declared("x")->Flags() & nodemark::Initialised, 0u);
  EXPECT_NE(static_cast<COperation*>(Declared("s")->Initialiser())->Operand(0)->Flags() & exprmark::ByReference, 0u);

  // With base 0 the array has six elements, so four are missing. The printed form is the same as
  // for five, since the marked default covers either number.
  SetOption(opt::ArrayBase, 0);
  EXPECT_EQ(Compile("Dim a(5) As Integer = {1, 2}\n"), Lines{});
  EXPECT_EQ(InitialiserOf("a"), "{1, 2, 0;}");

  // With base 0, a(1) holds two elements, so the third value is too many. Too few values are an
  // error for a scalar with empty braces, but not for an array, as "b" showed before.
  EXPECT_EQ(Compile("Dim n As Integer\nDim a(1) As Integer = {1, 2, 3}\nDim b(2) As Integer = {1, n}\n"
                    "Dim x As Integer = {}\nDim y As Integer = {1, 2}\n"),
            (Lines{"E2331 Too many RHS's in assignment to 'a'", "E2310 Expected <constant> found 'n'",
                   "E2395 Too few elements in '{}' to initialise 'x'",
                   "E2395 Too many elements in '{1, 2}' to initialise 'y'"}));
}

TEST_F(SemanticDeclarationTest, StructuresAreInitialisedMemberByMember) {
  const std::string types =
      "Structure P\n  X As Integer, Y As Float\nEnd Structure\n"
      "Structure Line2\n  From As P, Upto As P, Name As String\nEnd Structure\n";
  // With base 1, ps(2) has two elements, so the one structure given leaves exactly one to fill.
  SetOption(opt::ArrayBase, 1);
  EXPECT_EQ(Compile(types + "Dim l As Line2 = {{1, 2}, {3, 4}, \"edge\"}\nDim ps(2) As P = {{1, 2}}\n"), Lines{});
  EXPECT_EQ(InitialiserOf("l"), "{{1, 2}, {3, 4}, \"edge\"}");
  // The missing element gets a complete structure of defaults, with a 0 for each of its two
  // members.
  EXPECT_EQ(InitialiserOf("ps"), "{{1, 2}, {0, 0}}");

  // Elements left out of an array are filled in, but members left out of a structure are an error.
  // In the nested case the message names the member whose braces are short, here Upto, and not the
  // variable.
  EXPECT_EQ(Compile(types + "Dim a As P = {1}\nDim b As Line2 = {{1, 2}, {3}, \"x\"}\nDim c As P = 5\n"),
            (Lines{"E2395 Too few elements in '{1}' to initialise 'a'",
                   "E2395 Too few elements in '{3}' to initialise 'Upto'",
                   "E2393 Expected '{' found '5'"}));
  // A structure that contains itself would have no finite size, so this has to end in an error
  // rather than in an endless descent.
  EXPECT_EQ(Compile("Structure S\n  Inner As S\nEnd Structure\n"), Lines{"E2392 Declaration 'S' references itself"});
}

TEST_F(SemanticDeclarationTest, DefaultValuesByType) {
  EXPECT_EQ(Compile("Structure P\n  X As Integer, Name As String, Pair(1) As Float\nEnd Structure\n"
                    "Dim i As Integer\nDim f As Float\nDim s As String\nDim pt As P\nDim a(3) As Integer\n"),
            Lines{});
  // The flag picks the default of one element (true) or of the whole declaration (false). The
  // value comes back in a unique_ptr, so the caller owns it and it is printed before it is
  // released.
  const auto shown = [&](const std::string& name, bool element) {
    CDataSymbol* d = Declared(name);
    std::unique_ptr<CExpression> value = S().DefaultValue(d, *d, element);
    return S().Printed(value.get(), d);
  };
  EXPECT_EQ(shown("i", true), "0");
  EXPECT_EQ(shown("f", true), "0");
  // The Integer and the Float default both print as 0; just the type code tells them apart.
  EXPECT_EQ(S().DefaultValue(Declared("f"), *Declared("f"), true)->TypeCode(), type::Float);
  EXPECT_EQ(shown("s", true), "\"\"");
  // The defaults follow the members in order: 0 for the Integer, an empty text for the String and
  // a repeating 0 for the array.
  EXPECT_EQ(shown("pt", true), "{0, \"\", {0;}}");
  EXPECT_EQ(shown("a", false), "{0;}");
  // The same array asked for one element gives a bare 0, without braces.
  EXPECT_EQ(shown("a", true), "0");
}

TEST_F(SemanticDeclarationTest, ConstantsTakeTheTypeOfTheirValue) {
  // Without a stated type the value decides: 2.5 makes "k" a Float and the text makes "t" a
  // String. With a stated type the value is converted instead, so "r" becomes 2 and draws the
  // warning.
  EXPECT_EQ(Compile("Const k = 2.5\nConst n As Integer = 7\nConst t = \"x\"\nConst r As Integer = 2.5\n"),
            Lines{"W2339 Implicit cast of '2.5' to Integer will lose precision"});
  EXPECT_EQ(Declared("k")->TypeCode(), type::Float);
  EXPECT_EQ(Declared("t")->TypeCode(), type::String);
  EXPECT_EQ(InitialiserOf("r"), "2");
  EXPECT_EQ(Compile("Const a(2) = 1\nConst w As Time = 1\n"),
            (Lines{"E2355 Constant 'a' is not scalar", "E2381 Constant 'w' is not of type Integer, Float or String"}));
}

TEST_F(SemanticDeclarationTest, TheUsageReportFollowsItsLevelAndTheLocalsOption) {
  // The subroutine and the task have the same body, in which "fresh" is read before anything is
  // stored in it. Just the subroutine's is reported; the task's is not. "total" is stored but not
  // read, and counts as used.
  const char* program =
      "Dim spare As Integer\nSub Work()\n  Dim fresh As Integer\n  Dim total As Integer\n  total = fresh\nEnd Sub\n"
      "Task T\n  Dim fresh As Integer\n  Dim total As Integer\n  total = fresh\nEnd Task\n";
  struct Case {
    int32_t level;
    int32_t zeroLocals;
    Lines listed;
  };
  // The last row changes both options at once: level 2 makes errors of the reports, and zeroed
  // locals drop the one about "fresh", which then has a value from the start.
  const Case cases[] = {
      {0, 0, {}},
      {1, 0,
       {"W2303 Variable 'spare' declared but not used", "W2303 Subroutine 'Work' declared but not used",
        "W2368 Variable 'fresh' used without having been initialised", "W2303 Task 'T' declared but not used"}},
      {2, 1,
       {"E2303 Variable 'spare' declared but not used", "E2303 Subroutine 'Work' declared but not used",
        "E2303 Task 'T' declared but not used"}},
  };
  for (const Case& c : cases) {
    SetOption(opt::DeclarationUnusedWarning, c.level);
    SetOption(opt::ZeroLocals, c.zeroLocals);
    EXPECT_EQ(Compile(program), c.listed) << c.level << " " << c.zeroLocals;
  }
}

// Events run without being called; they are reported only when an EventPriority list leaves
// them out.
TEST_F(SemanticDeclarationTest, EventsAreUnusedOnlyWhenAPriorityListLeavesThemOut) {
  // The fixture switches this report off, so it has to be put back on here.
  SetOption(opt::DeclarationUnusedWarning, 1);
  LoadSymbols("#TIMER Event Void 0 1025 0\r\n#XPOS Event Void 0 513 0\r\n");
  const char* program = "Event TIMER\nEnd Event\nEvent XPOS\nEnd Event\n";
  EXPECT_EQ(Compile(program), Lines{});
  // TIMER is enumeration 4, XPOS 2: a list naming only TIMER leaves XPOS out.
  Check(program);
  // The separate steps replace a whole compilation, so that a priority list can be put in between.
  // The statements are checked first, and the usage report comes last because it reads what the
  // earlier steps left.
  S().CheckStatements(User().Head());
  // Each event is one bit, placed by its enumeration: 1 << 4 is 16, TIMER's bit. XPOS would need 1
  // << 2, which is 4 and not set here.
  S().EventPriorities().Add(1 << 4);
  S().CheckUsage(User().Head());
  EXPECT_EQ(Listed(), Lines{"W2303 Event 'XPOS' declared but not used"});
}

}  // namespace
}  // namespace vm::compiler::testing
