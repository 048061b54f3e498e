// If and Select Case: conditions and Case items, branches that can never run, the blocks that
// set a Function's return value on every path, overlapping Case values and the rewrite of an If
// that only assigns 1 or 0.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "PrintedText.h"
#include "SemanticSupport.h"
#include "VornCompiler/Compiler.h"

namespace vm::compiler {

using namespace semantic_detail;

namespace {

// Only A to Z are folded, so other bytes must match exactly. The length test comes first and keeps
// the loop from indexing past the end of b.
bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The single assignment a branch holds, or null.
CAssignment* OnlyAssignment(const CNode* branch) {
  // A branch without a body, an empty body and a body with a second node of whatever kind all give
  // null, so CheckIf leaves such an If as it is.
  CNode* head = branch->Body() != nullptr ? branch->Body()->Head() : nullptr;
  if (head == nullptr || head->Next() != nullptr || head->Kind() != kind::Assignment) return nullptr;
  return static_cast<CAssignment*>(head);
}

// The constant an assignment gives when its values are a plain list of one constant; null
// otherwise.
const CExpression* AssignedConstant(const CAssignment& assignment) {
  const COperation* list = AsOperation(assignment.Value());
  if (list == nullptr || list->OperatorId() != op::ValueList || list->OperandCount() != 1 ||
      HasMark(list, exprmark::OpenList)) {
    return nullptr;
  }
  const CExpression* value = list->Operand(0);
  // A string literal is turned away because CheckIf reads the result with LiteralNumber and
  // compares it with 1 and 0.
  return IsConstant(value) && AsConstant(value)->TokenId() != tok::StringLiteral ? value : nullptr;
}

// What one Select has seen of its Cases so far.
struct SelectState {
  bool haveSelector = false;
  int32_t selectorType = type::Void;
  // Points into the Select's own condition, so it is read again after SetCondition has put a new
  // expression there. Null as long as haveSelector is false.
  const CExpression* selector = nullptr;
  bool caseElseSeen = false;
  bool alwaysTrueFound = false;
  bool allSet = true;
  CSemantic::CaseHistory earlier;
};

// Gives the sign of a three-way comparison; callers test the sign and not the size, as string
// compare promises no more. Text goes by character value. Two numbers of which neither is less,
// which includes a NaN on either side, give 0.
int Compare(bool text, double a, const std::string& at, double b, const std::string& bt) {
  if (text) return at.compare(bt);
  return a < b ? -1 : (a > b ? 1 : 0);
}

// How the item stands to an earlier one of its class; None when they do not meet.
CSemantic::CaseConflict CaseOverlap(const CSemantic::CaseItem& item, const CSemantic::CaseItem& e, std::string& how) {
  // A single value has low equal to high, so these four signs serve values and ranges alike. Both
  // items must be of the same class, text or number, which CheckCaseOverlap makes sure of before
  // it calls.
  const int lowLow = Compare(item.text, item.low, item.lowText, e.low, e.lowText);
  const int highHigh = Compare(item.text, item.high, item.highText, e.high, e.highText);
  const int lowHigh = Compare(item.text, item.low, item.lowText, e.high, e.highText);
  const int highLow = Compare(item.text, item.high, item.highText, e.low, e.lowText);
  if (lowLow == 0 && highHigh == 0) {
    how = "already used";
    return CSemantic::CaseConflict::AlreadyUsed;
  }
  // Equal bounds would pass this test too, so the test for AlreadyUsed has to come first. A shared
  // end still counts as enclosed: 1 To 3 against an earlier 1 To 5 gives lowLow 0 and highHigh -1.
  if (lowLow >= 0 && highHigh <= 0) {
    how = "enclosed by '" + e.printed + "'";
    return CSemantic::CaseConflict::EnclosedBy;
  }
  if (lowLow < 0 && highHigh > 0) {
    how = "encloses '" + e.printed + "'";
    return CSemantic::CaseConflict::Encloses;
  }
  // Both ends belong to a range, so touching is enough: 1 To 5 against an earlier 5 To 9 gives
  // lowLow -1, highLow 0 and highHigh -1, an overlap at 5.
  if ((lowLow < 0 && highLow >= 0 && highHigh < 0) || (lowLow > 0 && lowHigh <= 0 && highHigh > 0)) {
    how = "overlaps '" + e.printed + "'";
    return CSemantic::CaseConflict::Overlaps;
  }
  return CSemantic::CaseConflict::None;
}

}  // namespace

// Goes through the branches once, checking conditions and bodies and setting marks, then tries the
// rewrite. The caller must carry on from the returned node: after a rewrite it is the new
// assignment that stands in the parent's list, not the If.
CNode* CSemantic::CheckIf(CNode* statement) {
  auto* node = static_cast<CIf*>(statement);
  const int32_t level = Engine().Option(opt::OptimisationLevel);
  bool elseSeen = false;
  bool allSet = true;
  // The first block whose constant condition is not 0. Blocks after it are dead, the block itself
  // is not. With conditions 0 and 1 and then an Else, the first block is dead by neverTrue, the
  // second stays live and the Else is dead.
  const CNode* alwaysTrue = nullptr;
  int32_t branches = 0;
  bool firstChecked = false;  // the first condition passed its check
  for (CNode* branch = node->Head(); branch != nullptr; branch = branch->Next()) {
    if (branch->Kind() != kind::StatementBlock) continue;
    auto* block = static_cast<CStatementBlock*>(branch);
    ++branches;
    bool neverTrue = false;
    // A block after the Else is an error and its condition is not looked at, but its body is still
    // checked below, so mistakes inside it are reported too.
    if (elseSeen) {
      if (block->Condition() != nullptr) Error(block, 2357, "Unexpected 'ElseIf'");
      else Error(block, 2358, "Unexpected 'Else'");
    } else if (block->Condition() != nullptr) {
      const CExpression* condition = CheckCondition(block, block);
      if (branches == 1) firstChecked = condition != nullptr;
      // Once a block is known to be always true, later conditions need no sorting, as those blocks
      // are marked dead anyway.
      if (condition != nullptr && alwaysTrue == nullptr && level >= 1 && IsConstant(condition)) {
        if (LiteralNumber(condition) != 0) alwaysTrue = block;
        else neverTrue = true;
      }
    }
    if (block->Condition() == nullptr) elseSeen = true;
    // This has to run before BodySetsReturn is asked, because checking is what puts SetsReturn on
    // statements; MatchArgument does so for a call that writes the return variable. Dead bodies
    // are checked like the others.
    CheckStatements(block->Head());
    if (neverTrue || (alwaysTrue != nullptr && alwaysTrue != block)) block->AddFlags(nodemark::Dead);
    if (!BodySetsReturn(*block)) allSet = false;
  }
  // Without an Else there is a path that enters no branch, so the If cannot promise a return value
  // even when each branch sets one.
  if (elseSeen && allSet) node->AddFlags(nodemark::SetsReturn);

  // At levels 3 and 4: If c Then t = 1 Else t = 0 is t = Bool(c), and with 0 and 1 t = Not(c).
  if (level < 3 || branches != 2 || !firstChecked) return node;
  // The loop above skips nodes that are not blocks, so a count of two does not prove that the
  // blocks come first and stand side by side. The rewrite tests both positions itself.
  if (node->Head() == nullptr || node->Head()->Kind() != kind::StatementBlock) return node;
  auto* first = static_cast<CStatementBlock*>(node->Head());
  const CNode* second = first->Next();
  if (first->Condition() == nullptr || second == nullptr || second->Kind() != kind::StatementBlock ||
      static_cast<const CStatementBlock*>(second)->Condition() != nullptr) {
    return node;
  }
  CAssignment* then = OnlyAssignment(first);
  CAssignment* otherwise = OnlyAssignment(second);
  // Both branches must assign to the same target, otherwise one assignment cannot stand for the
  // two.
  if (then == nullptr || otherwise == nullptr || then->Target() == nullptr ||
      NotEqual(then->Target(), otherwise->Target())) {
    return node;
  }
  const CExpression* a = AssignedConstant(*then);
  const CExpression* b = AssignedConstant(*otherwise);
  if (a == nullptr || b == nullptr) return node;
  int32_t operatorId = 0;
  // Other pairs, such as 1 and 1 or 5 and 0, leave the If untouched.
  if (LiteralNumber(a) == 1 && LiteralNumber(b) == 0) operatorId = op::Bool;
  else if (LiteralNumber(a) == 0 && LiteralNumber(b) == 1) operatorId = op::Not;
  else return node;
  // Condition and target are cloned because the originals belong to the If that is about to be
  // replaced.
  auto value = std::make_unique<COperation>(operatorId, first->Condition()->Clone());
  value->SetFlags(exprmark::Generated);
  auto made = std::make_unique<CAssignment>(node->Parent(), node->Line());
  made->SetTarget(then->Target()->Clone());
  // Wrapped in a ValueList of one operand, the same form that AssignedConstant takes apart.
  made->SetValue(std::make_unique<COperation>(op::ValueList, std::move(value)));
  // The plain pointer has to be taken before the move, which leaves made empty.
  CAssignment* assignment = made.get();
  node->ReplaceWith(std::move(made));
  // The assignment is checked after it has taken its place in the tree. Its operator is new, so
  // the earlier check of the branches did not cover it.
  CheckAssignment(assignment);
  return assignment;
}

// Settles the selector first, because its type and value decide how the Case items are checked,
// then takes the Cases in source order. If the selector is not usable, the items are passed over
// but the bodies are still checked.
void CSemantic::CheckSelect(CSelect* select) {
  SelectState state;
  CExpression* written = select->Condition();
  if (written != nullptr) {
    CChecked checked = CheckExpression(select, written, true, nullptr, nullptr);
    if (checked) {
      const int32_t t = checked->TypeCode();
      if ((IsNumericType(t) || t == type::String) &&
          !HasMark(checked.Get(), exprmark::Array | exprmark::StructureValue)) {
        // The check may hand back a new expression, which the Select then takes over. From here on
        // the old pointer in written must not be used, so the state is filled from the Select
        // itself.
        if (checked.IsNew()) select->SetCondition(checked.TakeNew());
        state.haveSelector = true;
        state.selector = select->Condition();
        state.selectorType = TypeOf(state.selector);
      } else if (t != type::Void) {
        ReportExpected(select, 2362, written, nullptr);
      }
    }
  }
  auto* module = static_cast<CModule*>(select->EnclosingModule());
  if (module == nullptr) module = Engine().Program().OutermostTask();
  // The lease stays in scope until the last Case is done, so the selector's temporary remains
  // taken while the bodies, which may hold Selects and calls of their own, are checked.
  CTemporaryLease lease(*module, Engine());
  // A leaf can be read again for each Case and needs no temporary. Any other selector gets one,
  // numeric or string according to its type.
  if (state.haveSelector && !state.selector->IsLeaf()) {
    const bool numeric = state.selectorType != type::String;
    select->SetSelectorTemporary(lease.Take(numeric));
    if (!numeric) select->Condition()->SetFlags(exprmark::ByReference);
  }
  const int32_t level = Engine().Option(opt::OptimisationLevel);

  // Step 3 of a Case and of Case Else: the body, the dead mark and the return value.
  const auto finish = [&](CBlock* item, bool alwaysTrue, bool neverTrue) {
    CheckStatements(item->Head());
    // The mark is decided before alwaysTrueFound is set, so a Case that is sure to match stays
    // live while those after it, Case Else included, become dead. With selector 2 and the Cases 2
    // and 3, the first stays live and the second is dead.
    if (neverTrue || state.alwaysTrueFound) item->AddFlags(nodemark::Dead);
    if (alwaysTrue) state.alwaysTrueFound = true;
    // One Case without a return value clears allSet for the whole Select. Outside a Function it is
    // cleared too.
    if (InFunction(item) && BodySetsReturn(*item)) item->AddFlags(nodemark::SetsReturn);
    else state.allSet = false;
  };

  for (CNode* n = select->Head(); n != nullptr; n = n->Next()) {
    if (n->Kind() == kind::Remark) continue;
    if (n->Kind() == kind::CaseElse) {
      if (state.caseElseSeen) Error(n, 2360, "Multiple 'Case Else'");
      state.caseElseSeen = true;
      // Case Else has no items of its own to compare, so it can be dead only through an earlier
      // Case that is sure to match.
      finish(static_cast<CBlock*>(n), false, false);
      continue;
    }
    if (n->Kind() != kind::Case) {
      Error(n, 2388, "Expected <case-statement>', found '" + PrintedStatement(n) + "'");
      continue;
    }
    auto* item = static_cast<CCase*>(n);
    // A misplaced Case is reported and then handled like the others: its items are checked and
    // join the history.
    if (state.caseElseSeen) {
      Error(item, 2359, "Statement '" + PrintedStatement(item) + "' present after 'Case Else'");
    }
    bool matched = false;
    bool mismatched = false;
    bool live = false;  // some item can still select this Case
    if (state.haveSelector) {
      for (int32_t i = 0; i < item->RangeCount(); ++i) {
        CRange& range = item->Range(i);
        CaseItem compared;
        // Printed before the checks below replace or swap bounds, so that messages quote the item
        // as the program has it.
        compared.printed = PrintedText([&](std::ostream& out) { range.Print(out, Engine(), item); });
        // A lower bound marks a range; a single value is held in the upper bound alone. The item
        // becomes constant only when its values are known here. If not, CheckCaseOverlap answers
        // Undecidable and the Case stays live.
        if (range.Lower() != nullptr) {
          compared.range = true;
          CChecked low = ConvertTo(item, state.selectorType, true, range.Lower(), nullptr, nullptr);
          if (low.IsNew()) range.SetLower(low.TakeNew());
          CChecked high = ConvertTo(item, state.selectorType, true, range.Upper(), nullptr, nullptr);
          if (high.IsNew()) range.SetUpper(high.TakeNew());
          // The bounds are read from the range again, as the conversions may have replaced them.
          if (low && high && IsConstant(range.Lower()) && IsConstant(range.Upper())) {
            compared.constant = true;
            compared.text = IsStringConstant(range.Lower());
            if (compared.text) {
              compared.lowText = AsConstant(range.Lower())->Text();
              compared.highText = AsConstant(range.Upper())->Text();
            } else {
              compared.low = LiteralNumber(range.Lower());
              compared.high = LiteralNumber(range.Upper());
            }
            // Constant bounds in falling order are swapped in the tree and in compared alike: 9 To
            // 3 becomes 3 To 9. CaseOverlap relies on low not being above high. The lower bound is
            // cloned first, because SetLower would otherwise lose it.
            if (Compare(compared.text, compared.high, compared.highText, compared.low, compared.lowText) < 0) {
              std::unique_ptr<CExpression> lower = range.Lower()->Clone();
              range.SetLower(range.Upper()->Clone());
              range.SetUpper(std::move(lower));
              std::swap(compared.low, compared.high);
              std::swap(compared.lowText, compared.highText);
            }
          }
        } else {
          CExpression* value = range.Upper();
          CChecked checked = CheckExpression(item, value, true, nullptr, nullptr);
          // A comparison is not held against the selector's type and has no value to compare, so
          // it cannot be found covered by an earlier item.
          if (checked && HasMark(checked.Get(), exprmark::IsComparison)) {
            if (checked.IsNew()) range.SetUpper(checked.TakeNew());
          } else if (checked) {
            const bool text = state.selectorType == type::String;
            if (!text && !IsNumericType(checked->TypeCode())) {
              ReportExpected(item, 2307, value, nullptr);
            } else if (text && checked->TypeCode() != type::String) {
              ReportExpected(item, 2337, value, nullptr);
            } else {
              if (checked.IsNew()) range.SetUpper(checked.TakeNew());
              const CLeaf* constant = AsConstant(range.Upper());
              if (constant != nullptr) {
                compared.constant = true;
                compared.text = text;
                // Low and high get the same value, which lets CaseOverlap treat it as a range of
                // one.
                compared.low = compared.high = text ? 0 : constant->Value();
                compared.lowText = compared.highText = text ? constant->Text() : std::string();
                const CLeaf* selector = AsConstant(state.selector);
                if (!state.alwaysTrueFound && level >= 1 && selector != nullptr) {
                  if (EqualNoCase(constant->Text(), selector->Text())) matched = true;
                  else mismatched = true;
                }
              }
            }
          }
        }
        // One item that is not wholly covered keeps the Case live. After an earlier 1 To 5, Case 3
        // is covered, but Case 3, 7 is not, because 7 meets nothing.
        const CaseConflict conflict = CheckCaseOverlap(item, std::move(compared), state.earlier);
        if (conflict != CaseConflict::AlreadyUsed && conflict != CaseConflict::EnclosedBy) live = true;
      }
    }
    // The count is tested because a Case without items also leaves live false and would otherwise
    // pass as covered.
    const bool covered = state.haveSelector && item->RangeCount() > 0 && !live;
    finish(item, matched, covered || (mismatched && !matched));
  }
  // Without Case Else the selector may match no Case, and then no body sets the return value.
  if (state.caseElseSeen && state.allSet) select->AddFlags(nodemark::SetsReturn);
}

// Compares one item with those before it, gives at most one warning for it, and adds it to the
// history whatever the outcome. Items of the same Case are in that history as well, so Case 3, 3
// reports its second 3.
CSemantic::CaseConflict CSemantic::CheckCaseOverlap(CNode* statement, CaseItem item, CaseHistory& earlier) {
  CaseConflict conflict = item.constant ? CaseConflict::None : CaseConflict::Undecidable;
  // The position this item will have in the list. Below, first equal to at means that no conflict
  // was found.
  const size_t at = earlier.items.size();
  // A single number that equals itself, or a single text: the key of the maps.
  const bool single = item.constant && !item.range && (item.text || item.low == item.low);
  if (item.constant) {
    // The first earlier item in conflict: the first equal single value, found by value, or an
    // earlier range (every item, when this one is a range).
    size_t first = at;
    std::string how;
    const auto compare = [&](size_t index) {
      const CaseItem& e = earlier.items[index];
      // Items that are not constant stay in the list to keep positions in step with the maps, but
      // are passed over here, as are items of the other class.
      if (!e.constant || e.text != item.text) return false;
      const CaseConflict found = CaseOverlap(item, e, how);
      if (found == CaseConflict::None) return false;
      conflict = found;
      first = index;
      return true;
    };
    if (single) {
      if (item.text) {
        if (const auto it = earlier.texts.find(item.lowText); it != earlier.texts.end()) compare(it->second);
      } else if (const auto it = earlier.numbers.find(item.low); it != earlier.numbers.end()) {
        compare(it->second);
      }
      // Positions in ranges ascend, so the search can stop at the equal value found before. With 1
      // To 5 at 0 and 3 at 1, another 3 first finds position 1 and then the range at 0, so the
      // warning names the range and the result is EnclosedBy.
      for (const size_t index : earlier.ranges) {
        if (index >= first || compare(index)) break;
      }
    } else {
      for (size_t index = 0; index < at; ++index) {
        if (compare(index)) break;
      }
    }
    if (first != at) {
      Warn(statement, opt::CaseExistsWarning, 2406,
           std::string("Case ") + (item.range ? "range" : "value") + " '" + item.printed + "' " + how);
    }
  }
  // An existing key is left alone by emplace, so the maps keep the first position of a value that
  // occurs again.
  if (single && item.text) {
    earlier.texts.emplace(item.lowText, at);
  } else if (single) {
    earlier.numbers.emplace(item.low, at);
  } else if (item.constant) {
    // A constant that cannot be a map key, be it a range or a number unequal to itself, is kept
    // here so that later single values are still compared with it.
    earlier.ranges.push_back(at);
  }
  // Comes last because the move empties the texts that serve as map keys above.
  earlier.items.push_back(std::move(item));
  return conflict;
}

}  // namespace vm::compiler
