#pragma once
// Code-translation tables: which internal word every address letter and numeric code of a
// program line stands for. A table is read from a code-translation file ("VELD4K.COD",
// "testctl.cod", "Custom.cod").

#include <cstdint>

namespace veld {

// Encoded code of the wildcard entry "(*)".
inline constexpr int kNcCodeWildcard = 0x8000;

// A program's letters compare without regard to case, in ASCII whatever the locale.
inline constexpr int nc_ascii_upper(int c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

// Results of nc_codes_lookup besides the translated kind.
inline constexpr int kNcLetterUndefined = 241;
inline constexpr int kNcCodeUndefined = 242;

// Flag-word bits of an entry.
inline constexpr uint32_t kNcFlagNoNumber = 0x1;   // no number needed after the letter
inline constexpr uint32_t kNcFlagEndsLine = 0x2;   // the rest of the line is not parsed
inline constexpr uint32_t kNcFlagMacro = 0x8;      // the word is replaced by its macro text

// At most this many code entries per letter.
inline constexpr int kNcMaxLetterEntries = 127;

struct NcCodeEntry {
  int32_t code;         // encoded (nc_code_encode), kNcCodeWildcard for "(*)"
  uint8_t kind;         // target kind: 0 '', 1 '\1', a character, or an internal code
  int32_t value;        // target value
  uint32_t flags;       // the argument, plus kNcFlagMacro with a macro text
  char* macro;          // owned, or null
};

struct NcLetterRecord {
  uint32_t flags;         // bit 0: a wildcard entry or a letter-level definition
  int8_t count;           // code entries
  NcCodeEntry** entries;  // hash array of count entries (open addressing), or null
  char* macro;            // letter-level macro text, owned, or null
  bool hasWildcard;       // slot 0 holds the "(*)" entry
  bool letterLevel;       // the letter itself is defined
};

// 128 pointers: the letter records 0-126 by character code, then the comment characters.
struct NcCodeTable {
  NcLetterRecord* letters[127];
  char* comments;  // NUL-terminated, owned
};

// The one encoding of a word's number: K = round(|x| * 10) * 10; when K mod 100 is below 10
// the code is K / 100 (54 -> 54, 54.1 -> 5410, 0.5 -> 50); the sign of x is kept. Used for the
// codes of the tables and of program words alike, so that every entry can be reached.
int nc_code_encode(double number);

// Reads a table. 0 and *out set, or 1024, 1025 (not found or not readable), 1026 (not a valid
// file); *out is then null. A name without a folder is looked up with the data-file search
// (machine folder, data folder, program folder); a name with a folder is opened as given.
int nc_codes_load(const char* fileName, NcCodeTable** out);
// Reads a table from text already in memory (the same rules; no file search).
int nc_codes_parse(const char* text, NcCodeTable** out);

// Translates one word: returns the target kind (or 241 / 242), sets *code to the target code,
// *flags to the flag word and *macro to the macro text (null when none).
int nc_codes_lookup(const NcCodeTable* table, char letter, int* code, uint32_t* flags,
                    const char** macro);

void nc_codes_free(NcCodeTable* table);

// Loads a custom table and appends its comment characters to those of the main table (both
// then end a line). 0 and *custom set, or the error of nc_codes_load. When appending runs out
// of memory the main table's comment characters become empty.
int nc_codes_load_custom(NcCodeTable* main, const char* fileName, NcCodeTable** custom);

// The comment characters of a table ("" for none).
const char* nc_codes_comments(const NcCodeTable* table);

}  // namespace veld
