#pragma once
// The program's argument list and its command-line switches.

#include <cstddef>

// Copies the existing pointers, then splits text in place at blanks (runs of blanks skipped, each
// argument terminated) and appends a pointer per argument, up to capacity pointers in all.
// Returns the new count.
int SplitArgs(int count, char* const existing[], char* text, char* out[], int capacity);

// Looks for an argument starting with '-' or '/'.
// - name and value: the argument must begin with the name (any case) after the switch character;
//   the rest of it is copied into value (at most valueSize - 1 bytes).
// - name without value: the argument must equal the name (any case).
// - empty name: the first argument that is not a switch is copied into value.
bool FindSwitch(int count, char* const args[], const char* name, char* value,
                std::size_t valueSize);

// Keeps a copy of the pointer array (the texts must stay valid).
void SetProgramArgs(int count, char* const args[]);
// The stored array (null-terminated) and its count.
char* const* GetProgramArgs(int* count);
