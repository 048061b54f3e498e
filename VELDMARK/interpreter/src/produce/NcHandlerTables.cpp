// The default handler tables and their lookup in the tables in force.

#include "VELDMARK/interpreter/NcHandlerTables.h"

#include <new>

#include "VELDMARK/interpreter/NcArcs.h"
#include "VELDMARK/interpreter/NcCycles.h"
#include "VELDMARK/interpreter/NcInterpreter.h"

namespace veld {

namespace nc_tables_detail {

// Keeps two default tables indexed by block type, one of execution handlers that can be changed
// and one of expansion handlers that is fixed, and hands out heap copies of them. The last two
// lookups read the tables held by the core instead, so a change to a default does not reach a copy
// made earlier. Each lookup by type checks the range first, since a negative type cast to size_t
// would index far outside the table.
bool InRange(int type) { return type >= 0 && type < kNcHandlerTypes; }

// The default execution table: filled by the block-type handlers before the core starts, read
// afterwards.
CtlHandlerTable& DefaultExecTable() {
  // The empty braces null every entry, so a type nobody registered reads as having no handler.
  static CtlHandlerTable table{};
  return table;
}

const CtlExpandTable& DefaultExpandTable() {
  // Built once, on the first call. Types not set here stay null, and CompensatedStage passes their
  // blocks on unchanged.
  static const CtlExpandTable table = [] {
    CtlExpandTable t{};
    t[kNcArcCw] = &nc_arc_expand;
    t[kNcArcCcw] = &nc_arc_expand;
    t[kNcOutputOn] = &nc_expand_output;
    t[kNcOutputOff] = &nc_expand_output;
    t[kNcSkipMove] = &nc_expand_skip_move;
    t[kNcRefMove] = &nc_expand_ref_move;
    t[kNcRefReturn] = &nc_expand_ref_return;
    t[kNcCycle] = &nc_cycle_expand;
    t[kNcDigitiseMove] = &nc_expand_digitise;
    t[kNcSpindleServoMode] = &nc_expand_spindle_servo;
    return t;
  }();
  return table;
}

}  // namespace nc_tables_detail

// A null handler is accepted and clears the entry; false means only that the type is out of range.
bool nc_set_default_type_handler(int type, CtlTypeHandler handler) {
  if (!nc_tables_detail::InRange(type)) return false;
  nc_tables_detail::DefaultExecTable()[static_cast<size_t>(type)] = handler;
  return true;
}

CtlTypeHandler nc_default_type_handler(int type) {
  if (!nc_tables_detail::InRange(type)) return nullptr;
  return nc_tables_detail::DefaultExecTable()[static_cast<size_t>(type)];
}

NcExpandHandler nc_default_expand_handler(int type) {
  if (!nc_tables_detail::InRange(type)) return nullptr;
  return nc_tables_detail::DefaultExpandTable()[static_cast<size_t>(type)];
}

// The caller owns the copy; null means the allocation failed.
CtlHandlerTable* nc_exec_table_copy() {
  return new (std::nothrow) CtlHandlerTable(nc_tables_detail::DefaultExecTable());
}

CtlExpandTable* nc_expand_table_copy() {
  return new (std::nothrow) CtlExpandTable(nc_tables_detail::DefaultExpandTable());
}

// Null has several causes: no core, no table, a type out of range or an empty entry. Passes
// therefore tests for the table itself before it takes null as a reason to drop a block.
CtlTypeHandler nc_get_type_handler(NcInterpreter* interp, int type) {
  const CtlCore* core = interp != nullptr ? interp->host.core : nullptr;
  if (core == nullptr || !core->handlers || !nc_tables_detail::InRange(type)) return nullptr;
  return (*core->handlers)[static_cast<size_t>(type)];
}

NcExpandHandler nc_get_expand_handler(NcInterpreter* interp, int type) {
  const CtlCore* core = interp != nullptr ? interp->host.core : nullptr;
  if (core == nullptr || !core->expanders || !nc_tables_detail::InRange(type)) return nullptr;
  return (*core->expanders)[static_cast<size_t>(type)];
}

}  // namespace veld
