#pragma once
// One M6: what the tool-change handler records between the line's parse and its motion, and what
// the changer's sequence then works from. The record belongs to the tool-change block; the
// sequence frees it when the block is freed (its call without an interpreter).
#include <cstdint>

#include "VELDMARK/core/NcBlock.h"

namespace veld {

// Kinds of a change.
inline constexpr int kChangeExchange = 0;
inline constexpr int kChangeLoadOnly = 1;   // the spindle is empty
inline constexpr int kChangeNoStation = 2;  // the new tool has no station

struct ToolChangeRecord {
  int nSpindleSpeed = 0;  // in effect at the M6; 0: spindle off
  uint32_t nModalFlags = 0;  // letter presence of the M6 line
  double posStart[4] = {};  // where the head stands at the line's start (Z never above 0)
  double posWork[4] = {};   // where the sequence's last emitted move ends
  NcAxisPos posTarget{};    // the M6 line's target, merged with the modal axes
  double dZAtM6 = 0;        // tool-length Z when the M6 was parsed
  double dZAtBlock = 0;     // tool-length Z when the tool-change block was built
  int nOldStation = 0;
  int nNewStation = 0;  // 4096: none
  int nOldTool = 0;
  int nNewTool = 0;
  int nKind = kChangeExchange;
  int bNoUnload = 0;       // Q1234 (and Q4321)
  int bReferenceTool = 0;  // Q4321: the spindle holds the reference tool
  int bRestoreFeed = 0;
  double dFeed = 0;
  int bLoadStation = 0;  // the operator first places the new tool in its station
  int bBracket = 0;      // the sequence opened the tool-change bracket and closes it
  int bForeignTool = 0;  // the spindle holds a tool of no station: removed by hand first
  int bOutput1On = 0;    // logical output 1 is switched off for the change and on again after
  // A change made in the approach of a run started past its M6: the program goes on from where
  // the skipped lines left it (machine coordinates), not from where the machine stands.
  int bToStartLine = 0;
  double posStartLine[4] = {};
  // The table changer's own state of the change.
  int bCoverUsed = 0;    // the controller has a cover over the rack
  int bSameTool = 0;     // the requested tool is already in the spindle
  int bCoverOpened = 0;  // the sequence opened the cover
  // The oriented sequences' own state (dual-table and XT changers).
  int bServoing = 0;      // the spindle is in servo mode (set by the sequence, or at the start)
  int bServoAtStart = 0;  // the spindle was in servo mode when the change began
  int nDepth = 0;         // the orient subroutine's call stack: return step numbers
  int anReturn[4] = {};
  int bMoveToRemovePos = 0;  // the next orientation adds the spindle's remove offset
  double dAngle = 0;         // lock angle of the next orientation
  int bOldSideEntry = 0;     // the old holder is entered along X
  int bNewSideEntry = 0;     // the new holder is entered along X
};

}  // namespace veld
