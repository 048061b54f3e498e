#pragma once
// Sub-programs, jumps to sequence numbers, program repeats and sub-program sources. The number
// table and the call stack hang off the context's sub-program state; their sizes come from the
// core (`MaxSubs`, `MaxSubDepth`, at least 5 each).

#include <cstdint>
#include <memory>
#include <string>

#include "VELDMARK/core/NcBlock.h"

class CComPort;

namespace veld {

struct CtlCore;
struct NcContext;
struct NcInterpreter;
class CTextServer;

struct NcSubEntry {
  int32_t number;  // -1: empty
  int32_t line;
  char kind;  // 'O' sub-program start, 'N' sequence-number target
};

struct NcSubFrame {
  int32_t startLine;
  int32_t returnLine;
  int32_t remaining;
  int32_t savedRepetition;
  int32_t source;  // 1: the lines come from a source a line opened (M160), not from this text
};

// Core status codes of this layer.
enum NcSubStatus {
  kNcSubStatusNoMemory = 10,
  kNcSubStatusChainFailed = 12,
  kNcSubStatusBadValue = 14,
  kNcSubStatusNotMain = 15,
  kNcSubStatusGotoNotFound = 16,
  kNcSubStatusDuplicate = 17,
  kNcSubStatusTooMany = 18,
  kNcSubStatusMaxDepth = 19,
  kNcSubStatusNotFound = 20,
  kNcSubStatusBadComPort = 37,
  kNcSubStatusChainPortFailed = 38,
  kNcSubStatusChainNameTooLong = 39,
  kNcSubStatusNotExternal = 57,
};

// Next line 0, depth 0, repetition counter 1, jump flag 0, every table entry empty. Creates
// the tables on first use (sized from the core). False when memory runs out.
bool nc_sub_reset(NcInterpreter* interp);
// Releases the tables kept in the context.
void nc_sub_free(NcContext* ctx);

int nc_sub_next_line(NcInterpreter* interp);
// The line of the program's own text the interpreter is at, from 0: the current line, or, while
// the lines come from a source a line of the program opened, that line.
int nc_sub_program_line(NcInterpreter* interp);
int nc_sub_peek_next(NcInterpreter* interp);
void nc_sub_set_next(NcInterpreter* interp, int index);

// The line of (number, kind), or -1.
int nc_sub_find(CtlCore* core, int number, char kind);
// 1, or 0 with the core status set (17 duplicate, 18 table full).
int nc_sub_insert(CtlCore* core, int number, int line, char kind);
// 1 with the target's line stored through number, or 0 with the core status set (15, 16, 17,
// 18). Searches the program text for "N<number>" when the table does not hold it.
int nc_sub_find_n(CtlCore* core, int* number);
// The pre-scan of the program for sub-programs and M99 P targets. 1 on error (the core's stop
// line and column point at it and its status code is set), else 0.
int nc_sub_scan_program(CtlCore* core);
// Empties the call stack and jumps to sequence number. 0 on success, 1 when not found.
int nc_sub_goto(NcInterpreter* interp, int number, bool search);
// Block type 10 (number -1: the new source from its first line). Status 19 or 20 on failure.
void nc_sub_call(NcInterpreter* interp, const NcBlock* call);
void nc_sub_return(NcInterpreter* interp);
void nc_sub_repeat(NcInterpreter* interp, NcBlock* repeat);

// The program folder and default extension used to complete source file names.
struct NcSourceFolders {
  std::string documentFolder;  // folder of the running document, empty when it has none
  std::string programFolder;
  std::string defaultExtension;  // without the dot
  // The command came from a serial source: File= names are taken as bare names.
  bool fromSerial = false;
};
// True while the core reads its lines from a serial sub-program source: file names in those
// lines come from an unchecked sender.
bool nc_sub_reading_serial(const CtlCore* core);
// Creates the text server a sub-program source command asks for, or none with message set.
// File names are taken as bare names when folders say so or the process's core is reading a
// serial source.
CTextServer* nc_sub_open_source(const char* command, const NcSourceFolders& folders,
                                std::string* message);
// Makes source current on top of the others (taking ownership) and calls it from its first
// line. False when the call failed (the source is then closed again).
bool nc_sub_push_source(NcInterpreter* interp, CTextServer* source);
// Block type 76: closes the current source and returns after the calling line. False with
// status 57 when no source is open.
bool nc_sub_close_source(NcInterpreter* interp);

// The name line of a chain: the COM port number (1-4) when it is "COM<n>", 0 when the line is
// a file name, -1 with status 37 for another port number.
int nc_chain_com_port(CtlCore* core, const char* line);
// Takes one byte of a chain file name arriving on a serial line into the chain block: bytes
// before the first double quote are ignored, the next double quote completes the name, which
// is then reduced to a bare file name (nc_chain_bare_name). 0 while waiting, 1 when the name is
// complete, -1 with status 39 when it is longer than 257 characters, or status 12 when nothing
// usable is left of it.
int nc_chain_take_byte(CtlCore* core, NcChainData* chain, char byte);
// Opens COM<n> to receive a chain file name: 9600 baud, 8 data bits, no parity, one stop bit,
// no flow control, 520- and 260-byte queues, a read waiting at most 500 ms for its byte. None
// with status 38 when the port cannot be opened.
std::unique_ptr<CComPort> nc_chain_open_port(CtlCore* core, int n);
// One poll of the chain's port: reads at most one byte and takes it (nc_chain_take_byte).
int nc_chain_poll_port(CtlCore* core, NcChainData* chain, CComPort* port);
// A file name received from a serial line, reduced to a bare name: empty when it names a
// device, holds "..", or has nothing left.
std::string nc_chain_bare_name(const char* received);

}  // namespace veld
