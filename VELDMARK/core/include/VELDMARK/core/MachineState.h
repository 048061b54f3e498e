#pragma once
// What the core keeps about the machine between runs and from one start to the next: the machine
// configuration read at start-up, the machine state written back (positions, offsets, coordinate
// systems, spindle speed, tool offsets), the macro variables #500-#531, the logical input and
// output maps with their names, tool queries, position and offset arithmetic and the
// reference-point programs.
//
// Settings go through the machine-settings accessors: a key is looked up in the current section
// of the machine profile and, when missing, in the generated machine configuration file; numbers
// are written "%.12g".

#include <cstddef>
#include <string>

struct Bits512;

namespace veld {

struct CtlCore;

// Fills the core's start-up steps with this module's loaders and savers (configuration load,
// macro variables, machine-state load and save).
void ctl_install_machine_state_steps();

// ---- Configuration and machine state --------------------------------------------------------
// False only when the axis, input or output count is 0 (or negative).
bool ctl_load_machine_config(CtlCore* core);
int ctl_save_machine_state(CtlCore* core);
bool ctl_config_load_save(CtlCore* core, bool save);
void ctl_load_macro_vars(CtlCore* core);
void ctl_save_macro_vars(CtlCore* core);

// ---- List keys of the machine settings ------------------------------------------------------
// The key's text cut to maxLength characters (the default when the key is missing).
std::string ProfileReadStringAlloc(const char* key, size_t maxLength, const char* defaultText);
// n numbers (base 10, one after the other; missing ones 0), each cut to a byte.
void ProfileReadBytes(const char* key, unsigned char* bytes, int n, const char* defaultText);
// n doubles; all 0 when the key is missing or empty.
void ProfileReadDoubles(const char* key, int n, double* values, const double* defaults);
// n doubles "%.12g" separated by one blank; false when the profile could not be written.
bool ProfileWriteDoubles(const char* key, int n, const double* values);

// ---- Positions and offsets ------------------------------------------------------------------
// Clears stop flag bit 0 and copies the axes' positions into the current position vector.
void ctl_refresh_position_vector(CtlCore* core);
// After a successful status poll the displayed positions become values (the change goes to the
// G92 share of the offset).
bool ctl_set_position(CtlCore* core, const double values[4]);
void ctl_apply_work_offset(CtlCore* core);
void ctl_set_total_offset(CtlCore* core, const double* offsets);
bool ctl_sync_interpreter_position(CtlCore* core);
// As ctl_sync_interpreter_position, and the machine positions become the start-of-line position
// too: a run begins where the machine stands.
bool ctl_sync_interpreter_start(CtlCore* core);
// The machine positions of the axes (four doubles; 0 beyond the axis count).
void ctl_get_positions(CtlCore* core, double out[4]);
bool ctl_positions_within(const CtlCore* core, const double a[4], const double b[4],
                          double tolerance);

// ---- Coordinate systems -----------------------------------------------------------------------
int ctl_coord_sys_count();
// "G54".."G59" for 0-5, "U01".. above; buffer of at least 8 bytes.
char* ctl_coord_sys_code(int n, char* buffer);

// ---- I/O maps --------------------------------------------------------------------------------
int ctl_get_input_bit(const CtlCore* core, int n);
int ctl_get_output_bit(const CtlCore* core, int n);
const char* ctl_input_name(const CtlCore* core, int bit);
const char* ctl_output_name(const CtlCore* core, int bit);
const char* ctl_input_state_text(const CtlCore* core, int bit, bool on);
const char* ctl_output_state_text(const CtlCore* core, int bit, bool on);
int ctl_count_mapped_inputs(const CtlCore* core);
int ctl_count_mapped_outputs(const CtlCore* core);
void ctl_apply_output_set(CtlCore* core, const Bits512* set);
void ctl_reset_aux_outputs(CtlCore* core);

// ---- Tools (from the tool library) ------------------------------------------------------------
bool ctl_tool_valid(CtlCore* core, int tool);
int ctl_tool_station(CtlCore* core, int tool);
double ctl_tool_length(CtlCore* core, int tool);
double ctl_tool_diameter(CtlCore* core, int tool);
double ctl_tool_third(CtlCore* core, int tool);
int ctl_max_tool(CtlCore* core);
void ctl_tool_offset_vector(CtlCore* core, int tool, double out[4]);

// ---- Reference point --------------------------------------------------------------------------
// The reference-point program: RefPtSetQuick / RefPtSet / RefPtCheck, or G28Q1 / G28 / G27.
std::string ctl_ref_point_program(CtlCore* core, bool set, bool quick);
bool ctl_ref_point(CtlCore* core, bool set, bool quick);

}  // namespace veld
