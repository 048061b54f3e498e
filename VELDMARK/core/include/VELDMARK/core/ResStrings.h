#pragma once
// The program's string table and embedded resources. Each module registers its own table of
// texts (id, text) once, before first use; a later registration of an id replaces the text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ResString {
  int id;
  const char* text;
};

// Adds texts to the string table. The texts must stay valid (string literals).
void RegisterResStrings(const ResString* table, std::size_t count);
template <std::size_t N>
void RegisterResStrings(const ResString (&table)[N]) {
  RegisterResStrings(table, N);
}
// The text of an id, or null when the table has none.
const char* FindResString(int id);

// Loads a text into the next of 32 shared slots and returns it; it stays valid for the next 31
// calls. An id without text gives the empty text.
const char* LoadResString(int id);
// Copies the text (at most dstSize - 1 bytes, terminated) into dst and returns dst; an id without
// text gives the empty text.
const char* LoadResString(int id, char* dst, std::size_t dstSize);

// Embedded binary resources, by id and type name.
void RegisterResource(int id, const char* type, const void* data, std::size_t size);
// The bytes of a resource; false when there is none.
bool FindResource(int id, const char* type, std::vector<std::uint8_t>& data);
