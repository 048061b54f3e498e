#pragma once
// Flow control: IF, ELSEIF, ELSE, ENDIF, DO ... WHILE, WHILE ... ENDWHILE over the conditional
// stack of the modal state. Loops jump by changing the next line to read.

namespace veld {

struct NcInterpreter;

// Applies the keyword of the line just parsed. 0, or 1061 "Invalid Syntax" for a keyword
// without its opening keyword.
int nc_flow_step(NcInterpreter* interp);

}  // namespace veld
