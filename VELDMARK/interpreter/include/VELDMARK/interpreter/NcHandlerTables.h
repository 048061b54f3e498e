#pragma once
// The interpreter's default handler tables, one entry per block type (77): the execution
// handlers the core copies at initialisation (the driver layers then replace entries of the
// copy), and the expansion handlers the compensated-to-expanded stage applies. The interpreter
// looks both up in the core's copies, the tables in force.

#include "VELDMARK/core/CtlCore.h"

namespace veld {

struct NcInterpreter;

inline constexpr int kNcHandlerTypes = 77;
// The interpretation-time phase of an execution handler: called with the interpreter and the
// block instead of the core and the node.
inline constexpr int kNcPhaseInterpret = 6;

// Fills an entry of the default execution table (the block-type handlers register here before
// the core starts). False for a type outside 0-76.
bool nc_set_default_type_handler(int type, CtlTypeHandler handler);
// The default execution handler of a type; null for an empty entry or a type outside 0-76.
CtlTypeHandler nc_default_type_handler(int type);
// The default expansion handler of a type; null when blocks of the type pass unchanged.
NcExpandHandler nc_default_expand_handler(int type);

// New heap copies of the default tables (null when memory runs out).
CtlHandlerTable* nc_exec_table_copy();
CtlExpandTable* nc_expand_table_copy();

// The handlers in force (the core's copies) for a type; null above 76, for an empty entry, or
// when the core has no table.
CtlTypeHandler nc_get_type_handler(NcInterpreter* interp, int type);
NcExpandHandler nc_get_expand_handler(NcInterpreter* interp, int type);

// The default expansion handlers.
// 14, 15: switching output 0 (the spindle output) becomes a spindle block.
NcBlock* nc_expand_output(NcInterpreter* interp, NcBlock* b);
// 21: the skip move gets its nested feed move.
NcBlock* nc_expand_skip_move(NcInterpreter* interp, NcBlock* b);
// 22: a rapid move in machine coordinates, through the interpretation-time phase first.
NcBlock* nc_expand_ref_move(NcInterpreter* interp, NcBlock* b);
// 32: the reference-return sequence as a generator.
NcBlock* nc_expand_ref_return(NcInterpreter* interp, NcBlock* b);
// 60: a rapid move to the same target.
NcBlock* nc_expand_digitise(NcInterpreter* interp, NcBlock* b);
// 69: spindle servo mode on becomes a generator; off becomes a servo switch block.
NcBlock* nc_expand_spindle_servo(NcInterpreter* interp, NcBlock* b);

}  // namespace veld
