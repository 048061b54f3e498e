#pragma once
// Named output files: a running program writes records to text files it names (the write-to-file
// command, block type 31). A file is opened on first use and stays open in the core's list until
// a record closes it or the run ends; each record is one line in which @ codes are replaced by
// run data (pass count, dates, times, the program name, the tool and the axis positions).
//
// Run thread only (execution handlers and the run's end).

#include <ctime>
#include <string>

#include "VELDMARK/core/CtlCore.h"

namespace veld {

// Finds the entry of a name (compared without case), or null.
CtlNamedFile* NamedFile_Find(CtlCore* core, const char* name);
// Opens the file for appending or truncated and makes an entry of kind 0 (not yet in the list);
// null when the file cannot be opened or is one the program may not write (see
// NamedFile_Resolve).
CtlNamedFile* NamedFile_Open(CtlCore* core, const char* name, bool append);
// Appends the entry at the end of the list.
void NamedFile_Add(CtlCore* core, CtlNamedFile* entry);
// Closes the stream of a kind-0 entry (the entry stays in the list).
void NamedFile_Close(CtlCore* core, CtlNamedFile* entry);
// Unlinks and frees the entry.
void NamedFile_Remove(CtlCore* core, CtlNamedFile* entry);
// Closes every kind-0 stream and frees every entry; the end of a run calls it.
void NamedFile_CloseAll(CtlCore* core);
// Expands the text and writes it followed by a line feed. False when the line could not be
// written completely.
bool NamedFile_WriteRecord(CtlCore* core, CtlNamedFile* entry, const char* text,
                           bool livePositions);
// The expansion of a record's text (what NamedFile_WriteRecord writes, without the line feed).
std::string NamedFile_Expand(CtlCore* core, const char* text, bool livePositions);
// The same at a given local time (the date and time of day of the records).
std::string NamedFile_ExpandAt(CtlCore* core, const char* text, bool livePositions,
                               const std::tm& localTime);

// The path a name written by the program stands for: relative names are taken from the running
// program's folder. Empty when the path is one of the system's own: anything in the program
// folder, the application data folder (settings, rights, machine folders) or the machine folder,
// and the system's settings and rights files wherever they are.
std::string NamedFile_Resolve(const CtlCore* core, const char* name);

// Hours, minutes and seconds separated by colons: 65 -> "01:05", 5 -> "0:05", 3605 -> "1:0:05".
// out holds at least 32 bytes.
char* FormatElapsed(char* out, int seconds);

}  // namespace veld
