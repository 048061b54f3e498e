/*
 * Carries out one IF, DO or WHILE keyword of a running program. Each open construct is a
 * ConditionalState on a stack whose front is the innermost one, and its skip flag says whether the
 * lines inside are passed over. The condition has been evaluated beforehand into conditionFalse.
 * Loops work by rewriting the sub-program state's nextLine, so a step must run after its own line
 * was fetched and before the next fetch. The front entry is copied to modal->current at the end of
 * each step.
 */
#include "VELDMARK/interpreter/NcFlow.h"

#include <vector>

#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcInterpreter.h"
#include "VELDMARK/interpreter/NcModalState.h"

namespace veld {

namespace flow_detail {

constexpr int kInvalidSyntax = 1061;

void Refresh(NcModalState* m) {
  if (m->conditions->empty()) {
    m->current = ConditionalState{};
  } else {
    m->current = m->conditions->front();
  }
}

void Push(NcModalState* m, const ConditionalState& s) {
  m->conditions->insert(m->conditions->begin(), s);
}

void Pop(NcModalState* m) {
  if (!m->conditions->empty()) m->conditions->erase(m->conditions->begin());
}

}  // namespace flow_detail

int nc_flow_step(NcInterpreter* interp) {
  using namespace flow_detail;
  NcModalState* m = interp->modal;
  NcSubState& sub = interp->host.context->sub;
  std::vector<ConditionalState>& stack = *m->conditions;
  bool anySkips = false;
  bool enclosingSkips = false;
  for (size_t i = 0; i < stack.size(); ++i) {
    if (stack[i].skip != 0) {
      anySkips = true;
      if (i > 0) enclosingSkips = true;
    }
  }
  // Zero stands for an empty stack.
  const uint8_t e = stack.empty() ? 0 : stack.front().keyword;
  const bool cf = m->conditionFalse != 0;
  const int32_t nextLine = sub.nextLine;
  int result = 0;
  switch (m->keyword) {
    case kNcFlowIf: {
      // An IF inside a skipped part is pushed too, so that its ENDIF has an entry to remove.
      const uint8_t skip = (cf || anySkips) ? 1 : 0;
      Push(m, ConditionalState{skip, kNcFlowIf, static_cast<uint8_t>(skip ? 0 : 1), 0});
      break;
    }
    case kNcFlowElseIf:
    case kNcFlowElse: {
      if (e != kNcFlowIf && e != kNcFlowElseIf) {
        result = kInvalidSyntax;
        break;
      }
      ConditionalState& s = stack.front();
      // Inside a skipped construct no branch may open, whatever its own condition says.
      if (enclosingSkips) {
        s.skip = 1;
      } else if (m->keyword == kNcFlowElseIf) {
        // Once a branch has run, taken stays 1 and closes the later ones: after a true IF, a true
        // ELSEIF still gets skip 1.
        s.skip = (s.taken != 0 || cf) ? 1 : 0;
      } else {
        s.skip = s.taken != 0 ? 1 : 0;
      }
      if (s.skip == 0) s.taken = 1;
      s.keyword = m->keyword;
      break;
    }
    case kNcFlowEndIf:
      if (e != kNcFlowIf && e != kNcFlowElse && e != kNcFlowElseIf) {
        result = kInvalidSyntax;
        break;
      }
      Pop(m);
      break;
    case kNcFlowDo:
      Push(m, ConditionalState{static_cast<uint8_t>(anySkips ? 1 : 0), kNcFlowDo, 0, nextLine});
      break;
    case kNcFlowDoWhile:
      if (e != kNcFlowDo) {
        result = kInvalidSyntax;
        break;
      }
      if (cf || stack.front().skip != 0) {
        Pop(m);
      } else {
        sub.nextLine = stack.front().line;
      }
      break;
    case kNcFlowWhile:
      // With WHILE at index 4, nextLine is 5 and is stored. ENDWHILE sets nextLine to 4, WHILE is
      // fetched again, and 5 matches the stored line, so the entry is reused instead of pushed
      // twice.
      if (e == kNcFlowWhile && stack.front().line == nextLine) {
        // The loop is being tested again: its WHILE line was reached from ENDWHILE.
        stack.front().skip = cf ? 1 : 0;
      } else {
        const uint8_t skip = (cf || anySkips) ? 1 : 0;
        Push(m, ConditionalState{skip, kNcFlowWhile, 0, nextLine});
      }
      break;
    case kNcFlowEndWhile:
      if (e != kNcFlowWhile) {
        result = kInvalidSyntax;
        break;
      }
      if (stack.front().skip != 0) {
        Pop(m);
      } else {
        sub.nextLine = stack.front().line - 1;
      }
      break;
    default:
      break;
  }
  Refresh(m);
  return result;
}

}  // namespace veld
