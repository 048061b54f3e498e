/*
 * Tests the nodes of the program tree: the names and classes of kinds, the linked lists that own a
 * block's body, what is destroyed with a node, and how nodes print. The list tests build chains of
 * remarks with one-letter texts and read them back as one string, so a wrong order or a broken
 * link shows at once. Ownership passes in through unique_ptr, and the raw pointers kept by the
 * tests are valid only while the owning block lives. Tests that need a scope or a task use the
 * fixture's engine; the others build nodes with a null parent.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "TreeFixture.h"

namespace vm::compiler::testing {
namespace {

std::string KindNameOf(int32_t k) {
  std::ostringstream out;
  KindName(out, k);
  return out.str();
}

std::string OperatorNameOf(int32_t id) {
  std::ostringstream out;
  OperatorName(out, id);
  return out.str();
}

// The remark texts of a list, in order, checking the links both ways.
std::string Remarks(const CNodeList& list) {
  std::string joined;
  const CNode* previous = nullptr;
  for (const CNode* n = list.Head(); n != nullptr; n = n->Next()) {
    // Each node must point back to the one just visited, the head to null. A forward walk alone
    // would miss a wrong back link.
    EXPECT_EQ(n->Previous(), previous);
    previous = n;
    joined += static_cast<const CRemark*>(n)->Text();
  }
  // After the walk this is the last node reached, or null for an empty list, so the stored end is
  // checked in both cases.
  EXPECT_EQ(list.Last(), previous);
  return joined;
}

// The remark starts with no parent, so a parent found later was set by the list that took it.
std::unique_ptr<CRemark> Remark(const char* text, uint32_t flags = 0) {
  auto r = std::make_unique<CRemark>(nullptr, 1, text);
  r->SetFlags(flags);
  return r;
}

TEST(TreeKinds, NamesOfKindsAndOperators) {
  const std::pair<int32_t, const char*> kinds[] = {
      {0, "<none>"}, {1, ""},           {8, "<remark>"},  {12, "Goto"},   {25, "Exit"},      {39, "VML API"},
      {41, "Return variable"}, {45, ""}, {47, "Case Else"}, {48, ""},   {7, ""},           {22, ""},
      {36, ""},      {44, ""},          {-1, ""},         {49, ""},
  };
  // Numbers that name no kind, inside the range (45, 48) or outside it (-1, 49), must give an
  // empty text, while 0 has a text of its own.
  for (const auto& [k, name] : kinds) EXPECT_EQ(KindNameOf(k), name) << k;
  const std::pair<int32_t, const char*> operators[] = {
      {4, "."}, {17, "::"}, {95, "Or"}, {97, "And"}, {107, "\\"}, {110, "-"}, {241, "-"}, {112, "~"},
      {244, "_CallOrIndexOp"}, {247, "_[]"}, {245, ""}, {249, ""}, {0, ""}, {-3, ""},
  };
  // Two ids may share one spelling, as 110 and 241 do with the minus sign, so a name can't be
  // turned back into an id.
  for (const auto& [id, name] : operators) EXPECT_EQ(OperatorNameOf(id), name) << id;
}

TEST(TreeKinds, PredicatesHoldForExactlyTheirKinds) {
  struct Case {
    bool (*predicate)(int32_t);
    const char* name;
    std::vector<int32_t> kinds;
  };
  const Case cases[] = {
      {IsNamedDeclaration, "named", {3, 4, 5, 6, 11, 33, 34, 35, 37, 38, 39, 40, 41, 42, 43}},
      {IsDataDeclaration, "data", {3, 5, 40, 41, 42, 43}},
      {IsDataObject, "object", {5, 40, 41, 42, 43}},
      {IsStatement, "statement", {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32}},
      {IsBlock, "block", {15, 16, 17, 18, 19, 20, 21, 23, 45, 46, 47}},
      {IsLoop, "loop", {15, 16, 17, 18}},
      {IsScopeOwner, "scope owner", {1, 6, 33, 34, 35, 37, 38}},
      {IsModule, "module", {1, 33, 34, 35, 37, 38}},
      {IsTaskLike, "task-like", {33, 34, 35}},
      {IsSubOrFunction, "sub or function", {37, 38}},
  };
  for (const Case& k : cases) {
    // The range runs past both ends of the listed kinds, 1 to 47, so each predicate is also shown
    // to refuse numbers below and above them. A kind added to or dropped from a predicate must be
    // changed in its list here too.
    for (int32_t kind = -1; kind <= 50; ++kind) {
      const bool expected = std::find(k.kinds.begin(), k.kinds.end(), kind) != k.kinds.end();
      EXPECT_EQ(k.predicate(kind), expected) << k.name << " " << kind;
    }
  }
  CParameter parameter(nullptr, 1, "p");
  CVariable variable(nullptr, 1, "v");
  // This one takes a node and not a kind: a parameter is hidden for what it is, a variable only
  // once it carries the Predefined flag.
  EXPECT_TRUE(IsHiddenInListing(parameter));
  EXPECT_FALSE(IsHiddenInListing(variable));
  variable.AddFlags(nodeflag::Predefined);
  EXPECT_TRUE(IsHiddenInListing(variable));
}

TEST(TreeList, AppendInsertReplaceAndClearKeepTheLinksWhole) {
  CLoop block(nullptr, 1);
  block.Append(Remark("a"));
  // The chain is extended through a node and not through the block, so the block's end must
  // follow: the next Append has to land after b and not after a.
  CNode* b = block.Head()->AppendChain(Remark("b"));
  block.Append(Remark("d"));
  // c goes between b and d, so the links of both neighbours change while the end of the list stays
  // at d.
  b->InsertAfter(Remark("c"));
  EXPECT_EQ(Remarks(block), "abcd");
  for (const CNode* n = block.Head(); n != nullptr; n = n->Next()) EXPECT_EQ(n->Parent(), &block);

  // The last node replaced, then the first: head and end of the list follow.
  block.Last()->ReplaceWith(Remark("D"));
  block.Head()->ReplaceWith(Remark("A"));
  EXPECT_EQ(Remarks(block), "AbcD");
  // Appending right after a replacement shows that the end is the new node D. A stale end would
  // link e behind a node that no longer exists.
  block.Append(Remark("e"));
  EXPECT_EQ(Remarks(block), "AbcDe");
  // Replacing with null removes the node. As e was the last, the end must step back to D, which
  // the Append of f then relies on.
  block.Last()->ReplaceWith(nullptr);
  EXPECT_EQ(Remarks(block), "AbcD");
  block.Append(Remark("f"));
  EXPECT_EQ(Remarks(block), "AbcDf");

  block.Clear();
  EXPECT_TRUE(block.IsEmpty());
  EXPECT_EQ(block.Last(), nullptr);
  // A cleared block can be used again, which needs both head and end to be null by now.
  block.Append(Remark("x"));
  EXPECT_EQ(Remarks(block), "x");
}

TEST(TreeList, ReplaceKeepsExactlyTheLeadingSystemNodes) {
  CLoop block(nullptr, 1);
  block.Append(Remark("s", nodeflag::System));
  block.Append(Remark("t", nodeflag::System));
  block.Append(Remark("u"));
  block.Append(Remark("v", nodeflag::System));  // not in the leading run: destroyed
  auto chain = Remark("n");
  chain->AppendChain(Remark("m"));
  // The leading run ends at u, the first node without the System flag, so s and t stay and v goes
  // although it is flagged. The new chain is taken whole behind them, n with its follower m.
  block.Replace(std::move(chain));
  EXPECT_EQ(Remarks(block), "stnm");

  CLoop plain(nullptr, 1);
  plain.Append(Remark("u"));
  plain.Replace(Remark("n"));
  EXPECT_EQ(Remarks(plain), "n");
  // With no leading System nodes, a null chain empties the list.
  plain.Replace(nullptr);
  EXPECT_TRUE(plain.IsEmpty());
}

TEST_F(TreeTest, DepthSkipsBranchesAndThePredefinedLevels) {
  auto* sub = Make<CSubroutine>(User(), "S");
  auto* statementInTask = Add<CReturn>(User(), &User());
  auto* ifNode = Add<CIf>(*sub, sub);
  auto* branch = Add<CStatementBlock>(*ifNode, ifNode);
  auto* inner = Add<CReturn>(*branch, branch);
  EXPECT_EQ(User().Depth(), 0);
  EXPECT_EQ(statementInTask->Depth(), 1);
  EXPECT_EQ(sub->Depth(), 1);
  // The Sub counts 1, the If 2 and the Return 3; the branch between the If and the Return adds no
  // level. The user task itself stands at 0.
  EXPECT_EQ(inner->Depth(), 3);

  EXPECT_EQ(inner->EnclosingScopeOwner(), sub);
  EXPECT_EQ(inner->EnclosingModule(), sub);
  EXPECT_EQ(inner->EnclosingTaskLike(), &User());
  // The search starts at the parent: a Sub is a scope owner itself, yet the answer is the task
  // around it. The program has nothing above it and gets null.
  EXPECT_EQ(sub->EnclosingScopeOwner(), &User());
  EXPECT_EQ(Program().EnclosingModule(), nullptr);
}

TEST_F(TreeTest, DestroyingABlockDestroysItsBodyCommentsAndExpressions) {
  // Everything below is owned by the While; the leak checker fails the test if any of it stays.
  auto loop = std::make_unique<CWhile>(&User(), 1);
  loop->SetCondition(Op(op::Less, Name("i"), Int("10")));
  auto* assignment = Add<CAssignment>(*loop, loop.get());
  assignment->SetTarget(Name("i"));
  // The value is wrapped in a one-element value list, with an operation and two leaves below it,
  // so destroying the assignment has to reach several levels down.
  assignment->SetValue(Op(op::ValueList, Op(op::Add, Name("i"), Int("1"))));
  auto comments = Remark("one");
  comments->AppendChain(Remark("two"));
  assignment->SetLeadingComments(std::move(comments));
  assignment->SetLeadingComments(Remark("three"));  // the old chain goes
  assignment->SetTrailingComment("trailing");
  auto* nested = Add<CIf>(*loop, loop.get());
  auto* branch = Add<CStatementBlock>(*nested, nested);
  branch->SetCondition(Name("flag"));
  auto* print = Add<CPrint>(*branch, branch);
  CPrintItem item(Name("i"));
  item.AddUsing(Int("3"));
  print->AddItem(std::move(item));
  // The Case sits directly in the loop with no Select around it. Only ownership matters here, and
  // the list accepts it.
  auto* kase = Add<CCase>(*loop, loop.get());
  kase->AddRange(CRange(Int("1"), Int("5")));
  // A node's expression has no parent, since an expression's parent is another expression and not
  // the statement that holds it.
  EXPECT_EQ(loop->Condition()->Parent(), nullptr);
  EXPECT_EQ(static_cast<CRemark*>(assignment->LeadingComments())->Text(), "three");
  EXPECT_EQ(assignment->LeadingComments()->Next(), nullptr);
  loop.reset();
}

TEST_F(TreeTest, ForOwnsItsPartsButNotItsTemporary) {
  auto* temporary = User().GetTemporary(true, C());
  {
    // The braces end the loop's life before the checks that follow. Its control assignment, limit,
    // step and next variable go with it, while the loop temporary is passed as a plain pointer and
    // belongs to the task.
    CFor loop(&User(), 1);
    auto control = std::make_unique<CAssignment>(nullptr, 1);
    control->SetTarget(Name("i"));
    control->SetValue(Op(op::ValueList, Int("1")));
    loop.SetControl(std::move(control));
    loop.SetLimit(Int("10"));
    loop.SetStep(Int("2"));
    loop.SetNextVariable(Name("i"));
    loop.SetLoopTemporary(temporary);
  }
  // The temporary is still a live node of the task.
  EXPECT_EQ(User().Find("$n0"), temporary);
  EXPECT_EQ(temporary->Name(), "$n0");
}

TEST_F(TreeTest, IfKeepsItsBranchesInOrderAndPrintItemsTheirSeparators) {
  // If a Then b Else c, on one line.
  CIf ifNode(&User(), 3);
  ifNode.SetSingleLine(true);
  auto* thenBranch = Add<CStatementBlock>(ifNode, &ifNode);
  thenBranch->SetCondition(Name("a"));
  Add<CCallStatement>(*thenBranch, thenBranch)->SetCallExpression(Op(op::CallOrIndex, Name("b")));
  auto* elseBranch = Add<CStatementBlock>(ifNode, &ifNode);
  Add<CCallStatement>(*elseBranch, elseBranch)->SetCallExpression(Op(op::CallOrIndex, Name("c")));
  EXPECT_TRUE(ifNode.IsSingleLine());
  ASSERT_EQ(ifNode.Head(), thenBranch);
  EXPECT_EQ(thenBranch->Next(), elseBranch);
  EXPECT_NE(thenBranch->Condition(), nullptr);
  // A branch without a condition is the Else, so code that walks the branches must expect null
  // here.
  EXPECT_EQ(elseBranch->Condition(), nullptr);

  // Print a; b
  CPrint print(&User(), 4);
  CPrintItem first(Name("a"));
  first.SetSeparator(tok::Semicolon);
  print.AddItem(std::move(first));
  print.AddItem(CPrintItem(Name("b")));
  ASSERT_EQ(print.Items().Count(), 2);
  EXPECT_EQ(print.Items()[0].Separator(), tok::Semicolon);
  // An item with no separator set reads 0, and nothing is printed after it, as the text below
  // shows for b.
  EXPECT_EQ(print.Items()[1].Separator(), 0);
  std::ostringstream out;
  print.Print(out, C(), false);
  EXPECT_EQ(out.str(), "Print a; b");
}

TEST(TreeNode, ErrorCountsAreKeptPerNodeBesideItsCommentsAndTravelWithACopy) {
  CRemark plain(nullptr, 1);
  EXPECT_EQ(plain.ErrorCount(), 0);
  plain.CountError();
  plain.IncrementErrorCount();
  // Both ways of counting add to the same number, so one call of each gives 2. Counting must not
  // make a trailing comment appear either.
  EXPECT_EQ(plain.GetErrorCount(), 2);
  EXPECT_EQ(plain.TrailingComment(), "");

  CRemark commented(nullptr, 2);
  commented.SetTrailingComment("' note");
  commented.CountError();
  commented.SetTrailingComment("' other");
  // The count stands beside the comment, so setting a new comment must not reset it.
  EXPECT_EQ(commented.ErrorCount(), 1);
  EXPECT_EQ(commented.TrailingComment(), "' other");

  CVmlApi command(nullptr, 0, "Move");
  command.CountError();
  CVmlApi copy(command);
  EXPECT_EQ(copy.ErrorCount(), 1);
  // The copy starts with the count of 1 and then goes its own way: its second error leaves the
  // first command at 1. Shared storage would raise both.
  copy.CountError();
  EXPECT_EQ(copy.ErrorCount(), 2);
  EXPECT_EQ(command.ErrorCount(), 1);
}

// A large program's tree holds these by the hundred thousand: every byte more is that many
// hundred kilobytes more of it.
TEST(TreeNode, TheMostNumerousNodesStaySmall) {
  if (sizeof(void*) != 8) GTEST_SKIP() << "sizes are set for 64-bit pointers";
  // The limits are upper bounds, so a node may shrink freely. For scale, eight bytes more in a
  // hundred thousand nodes is 800,000 bytes.
  const struct {
    const char* name;
    size_t size;
    size_t limit;
  } kNodes[] = {
      {"CLeaf", sizeof(CLeaf), 32},           {"COperation", sizeof(COperation), 56},
      {"CNode", sizeof(CNode), 48},           {"CAssignment", sizeof(CAssignment), 64},
      {"CBlock", sizeof(CBlock), 96},         {"CConditionalBlock", sizeof(CConditionalBlock), 104},
      {"CSymbol", sizeof(CSymbol), 72},       {"CDataSymbol", sizeof(CDataSymbol), 144},
      {"CDefine", sizeof(CDefine), 88},
  };
  for (const auto& node : kNodes) EXPECT_LE(node.size, node.limit) << node.name;
}

TEST(TreeRange, SettingAnEndReplacesItsExpressionAndPrintsBothForms) {
  CCompiler c;
  // A single value is a range with a null lower end, and prints without To.
  CRange range(nullptr, Int("5"));
  std::ostringstream single;
  range.Print(single, c, nullptr);
  EXPECT_EQ(single.str(), "5");
  range.SetLower(Int("1"));
  // The 5 held as the upper end is replaced, not kept beside the new name, so the second print
  // shows only 1 and n.
  range.SetUpper(Name("n"));
  std::ostringstream both;
  range.Print(both, c, nullptr);
  EXPECT_EQ(both.str(), "1 To n");
}

}  // namespace
}  // namespace vm::compiler::testing
