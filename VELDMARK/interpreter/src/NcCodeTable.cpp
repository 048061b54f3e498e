// Reading code-translation files into code tables, and translating words through them.

#include "VELDMARK/interpreter/NcCodeTable.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/StringServices.h"
#include "VELDMARK/interpreter/NcErrors.h"
#include "platform/sys/Files.h"

namespace veld {
namespace codes_detail {

// Lines of a file as the table reader sees them: at most 126 characters per read (a longer
// line is read as several), the line break removed.
class LineReader {
 public:
  // The text is borrowed, so it must stay alive and unchanged while the reader is in use.
  explicit LineReader(const char* text) : p_(text) {}
  // False means the end of the text only; an empty line answers true with line empty, so callers
  // test for emptiness before looking at line[0].
  bool Next(std::string& line) {
    if (*p_ == '\0') return false;
    line.clear();
    while (*p_ != '\0' && line.size() < 126) {
      const char c = *p_++;
      if (c == '\n') break;
      line.push_back(c);
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return true;
  }

 private:
  const char* p_;
};

void FreeEntry(NcCodeEntry* entry) {
  if (entry == nullptr) return;
  std::free(entry->macro);
  std::free(entry);
}

// Also takes a record that was abandoned half built: calloc left its unset pointers null, and the
// hash array is walked only when it exists.
void FreeLetter(NcLetterRecord* record) {
  if (record == nullptr) return;
  if (record->entries != nullptr) {
    for (int i = 0; i < record->count; ++i) FreeEntry(record->entries[i]);
    std::free(record->entries);
  }
  std::free(record->macro);
  std::free(record);
}

void FreeEntries(std::vector<NcCodeEntry*>& list) {
  for (NcCodeEntry* entry : list) FreeEntry(entry);
  list.clear();
}

// The text between the first pair of double quotes at or after from: 1 with *macro set (heap,
// null when the quotes are adjacent), 0 when there is no quote, -1 when a quote is not closed
// or memory runs out.
int ReadQuoted(const char* from, char** macro) {
  *macro = nullptr;
  const char* open = std::strchr(from, '"');
  if (open == nullptr) return 0;
  // The search for the closing quote starts past the opening one, and both stay within one reader
  // line, so a macro cannot run over a line break.
  const char* close = std::strchr(open + 1, '"');
  if (close == nullptr) return -1;
  if (close == open + 1) return 1;
  const size_t n = static_cast<size_t>(close - open - 1);
  char* text = static_cast<char*>(std::malloc(n + 1));
  if (text == nullptr) return -1;
  std::memcpy(text, open + 1, n);
  text[n] = '\0';
  *macro = text;
  return 1;
}

// Parses one entry line (it holds a '('). 0 with *entry set, or an error code. A letter-level
// line updates the record instead and leaves *entry null.
int ParseEntryLine(const std::string& line, NcLetterRecord* record, NcCodeEntry** entry) {
  *entry = nullptr;
  const char* s = line.c_str();
  const char* paren = std::strchr(s, '(');
  // The apostrophe decides the form of the line: with one it translates a numbered code, without
  // one it describes the letter itself.
  const char* apostrophe = std::strchr(paren, '\'');
  if (apostrophe == nullptr) {
    // The letter itself: flags after the second '(' with bit 0, and an optional macro.
    const char* second = std::strchr(paren + 1, '(');
    // Base 0 lets the file write flags in decimal, as 0x hexadecimal or with a leading 0 as octal.
    uint32_t flags = second != nullptr ? static_cast<uint32_t>(std::strtol(second + 1, nullptr, 0)) : 0;
    flags |= kNcFlagNoNumber;
    char* macro = nullptr;
    const int quoted = ReadQuoted(paren, &macro);
    if (quoted < 0) return kNcErrInvalidCodes;
    if (macro != nullptr) flags |= kNcFlagMacro;
    // A later letter-level line replaces an earlier one completely, so the earlier macro is
    // released before the pointer is overwritten.
    std::free(record->macro);
    record->macro = macro;
    record->flags = flags;
    record->letterLevel = true;
    return 0;
  }

  // Zeroed memory matters here: flags and macro keep 0 and null when the line gives none, and
  // FreeEntry can take the entry at any point from here on.
  auto* e = static_cast<NcCodeEntry*>(std::calloc(1, sizeof(NcCodeEntry)));
  if (e == nullptr) return kNcErrOutOfMemory;

  const char* c = paren + 1;
  while (*c == ' ' || *c == '\t') ++c;
  if (*c == '*') {
    e->code = kNcCodeWildcard;
  } else {
    // Codes are stored in encoded form so that they compare equal to encoded program words: 54
    // stays 54, while 54.1 becomes 541 tenths and then 5410.
    e->code = nc_code_encode(std::strtod(c, nullptr));
  }

  const char* end = s + line.size();
  const char* valueStart = nullptr;
  const char kindChar = apostrophe[1];
  if (kindChar == '\'') {
    e->kind = 0;
    valueStart = apostrophe + 1 + 2;
  } else if (kindChar == '\\') {
    // A backslash introduces the kind as a decimal number, so '\220' gives kind 220. At least one
    // digit, the closing apostrophe and a value that fits the uint8_t field are required; anything
    // else rejects the line.
    char* after = nullptr;
    const long n = std::strtol(apostrophe + 2, &after, 10);
    if (after == apostrophe + 2 || *after != '\'' || n < 0 || n > 255) {
      FreeEntry(e);
      return kNcErrInvalidCodes;
    }
    e->kind = static_cast<uint8_t>(n);
    valueStart = after + 2;
  } else if (kindChar != '\0') {
    e->kind = static_cast<uint8_t>(kindChar);
    valueStart = apostrophe + 3;
  } else {
    FreeEntry(e);
    return kNcErrInvalidCodes;
  }
  // The kind may be the last thing on the line, which would put valueStart past the text; the
  // comparison with end avoids reading there and the value becomes 0.
  e->value = valueStart < end ? static_cast<int32_t>(std::strtol(valueStart, nullptr, 0)) : 0;

  const char* firstQuote = std::strchr(paren, '"');
  // The search starts behind the kind character, so a kind of '(' is not taken for the start of
  // the flags.
  const char* argParen = std::strchr(apostrophe + 2 <= end ? apostrophe + 2 : end, '(');
  // A parenthesis after the first double quote belongs to the macro text, for instance a program
  // comment in it, and must not be read as flags.
  if (argParen != nullptr && (firstQuote == nullptr || argParen < firstQuote)) {
    e->flags = static_cast<uint32_t>(std::strtol(argParen + 1, nullptr, 0));
  }
  const int quoted = ReadQuoted(paren, &e->macro);
  if (quoted < 0) {
    FreeEntry(e);
    return kNcErrInvalidCodes;
  }
  if (e->macro != nullptr) e->flags |= kNcFlagMacro;
  *entry = e;
  return 0;
}

// Home slot of a code in a table of size slots, which must be above 0. The wildcard gets slot 0,
// and the remainder of a negative code is shifted up into 0 to size - 1.
int SlotOf(int code, int size) {
  if (code == kNcCodeWildcard) return 0;
  const int m = code % size;
  return m < 0 ? m + size : m;
}

// Moves the entries into the record's hash array (the list is emptied).
int BuildHash(NcLetterRecord* record, std::vector<NcCodeEntry*>& list) {
  const int n = static_cast<int>(list.size());
  if (n > kNcMaxLetterEntries) {
    FreeEntries(list);
    return kNcErrInvalidCodes;
  }
  // The count is kept in an int8_t, which is why the size is checked before this cast.
  record->count = static_cast<int8_t>(n);
  if (n == 0) return 0;
  record->entries = static_cast<NcCodeEntry**>(std::calloc(static_cast<size_t>(n), sizeof(NcCodeEntry*)));
  if (record->entries == nullptr) {
    FreeEntries(list);
    record->count = 0;
    return kNcErrOutOfMemory;
  }
  // The array has exactly one slot per entry, so probing finds a free one each time and no slot
  // stays empty. ReadLetterBlock puts the wildcard first in the list, so it takes slot 0 before a
  // colliding code can. With the wildcard, 3 and 54 in three slots, 3 and 54 both start at slot 0
  // and move on to slots 1 and 2.
  for (NcCodeEntry* entry : list) {
    int slot = SlotOf(entry->code, n);
    while (record->entries[slot] != nullptr) slot = (slot + 1) % n;
    record->entries[slot] = entry;
    if (entry->code == kNcCodeWildcard) {
      record->flags |= 1;
      record->hasWildcard = true;
    }
  }
  list.clear();
  return 0;
}

// Reads one letter block, from its letter line up to its closing line. 0 with the record stored
// in the table, or an error.
int ReadLetterBlock(LineReader& reader, const std::string& letterLine, NcCodeTable* table) {
  const size_t apostrophe = letterLine.find('\'');
  if (apostrophe == std::string::npos || apostrophe + 1 >= letterLine.size()) {
    return kNcErrInvalidCodes;
  }
  const unsigned char letter =
      static_cast<unsigned char>(nc_ascii_upper(static_cast<unsigned char>(letterLine[apostrophe + 1])));
  // The letter indexes table->letters, and nc_codes_lookup applies the same limit of 127.
  if (letter >= 127) return kNcErrInvalidCodes;

  auto* record = static_cast<NcLetterRecord*>(std::calloc(1, sizeof(NcLetterRecord)));
  if (record == nullptr) return kNcErrOutOfMemory;
  std::vector<NcCodeEntry*> list;
  std::string line;
  int result = 0;
  for (;;) {
    if (!reader.Next(line)) {
      result = kNcErrInvalidCodes;  // the file ends inside the block
      break;
    }
    if (!line.empty() && line[0] == '}') break;
    // A line without '(' closes the block just as '}' does, including an empty line. The check
    // also guarantees the parenthesis that ParseEntryLine uses without testing for it.
    if (line.find('(') == std::string::npos) break;
    NcCodeEntry* entry = nullptr;
    result = ParseEntryLine(line, record, &entry);
    if (result != 0) break;
    // A letter-level line has already been stored in the record, so there is nothing to add to the
    // list.
    if (entry == nullptr) continue;
    if (entry->code == kNcCodeWildcard) {
      // At most one wildcard is kept, at the front; a later one replaces it. Both BuildHash and
      // the lookup depend on that place.
      if (!list.empty() && list.front()->code == kNcCodeWildcard) {
        FreeEntry(list.front());
        list.front() = entry;
      } else {
        list.insert(list.begin(), entry);
      }
      continue;
    }
    bool replaced = false;
    // The last line for a code wins. Without this the hash array would hold two entries with the
    // same code and the lookup would answer whichever it met first.
    for (NcCodeEntry*& old : list) {
      if (old->code == entry->code) {
        FreeEntry(old);
        old = entry;
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      // Refuse before the count overflows.
      if (static_cast<int>(list.size()) >= kNcMaxLetterEntries) {
        FreeEntry(entry);
        result = kNcErrInvalidCodes;
        break;
      }
      list.push_back(entry);
    }
  }
  if (result == 0) result = BuildHash(record, list);
  if (result != 0) {
    FreeEntries(list);
    FreeLetter(record);
    return result;
  }
  // A second block for the same letter replaces the first as a whole; their entries are not
  // merged. The old record goes only once the new one is complete.
  FreeLetter(table->letters[letter]);
  table->letters[letter] = record;
  return 0;
}

// Expects, after anything up to a line starting with '{', a line with the comment characters in
// double quotes, one line that is skipped, and then the letter blocks. On an error the table keeps
// what was read so far, for the caller to free.
int ParseTable(const char* text, NcCodeTable* table) {
  LineReader reader(text);
  std::string line;
  for (;;) {
    if (!reader.Next(line)) return kNcErrInvalidCodes;
    if (!line.empty() && line[0] == '{') break;
  }
  if (!reader.Next(line)) return kNcErrInvalidCodes;
  const size_t open = line.find('"');
  const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
  if (close == std::string::npos) return kNcErrInvalidCodes;
  table->comments = StrDup(line.substr(open + 1, close - open - 1).c_str());
  if (table->comments == nullptr) return kNcErrOutOfMemory;
  if (!reader.Next(line)) return kNcErrInvalidCodes;
  for (;;) {
    if (!reader.Next(line)) return kNcErrInvalidCodes;
    const int result = ReadLetterBlock(reader, line, table);
    if (result != 0) return result;
    // ReadLetterBlock has consumed the block's own closing line. The next line either ends the
    // table with '}' or is skipped as the separator before the next letter line.
    if (!reader.Next(line)) return kNcErrInvalidCodes;
    if (!line.empty() && line[0] == '}') return 0;
  }
}

bool ReadWholeFile(const std::string& path, std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  // A short read looks the same at the end of the file and on a failure, so the error flag is
  // checked before the text is accepted.
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

}  // namespace codes_detail

using namespace codes_detail;

int nc_codes_parse(const char* text, NcCodeTable** out) {
  *out = nullptr;
  auto* table = static_cast<NcCodeTable*>(std::calloc(1, sizeof(NcCodeTable)));
  if (table == nullptr) return kNcErrOutOfMemory;
  // Null is parsed as empty text, which fails with kNcErrInvalidCodes because no '{' is found.
  const int result = ParseTable(text != nullptr ? text : "", table);
  if (result != 0) {
    nc_codes_free(table);
    return result;
  }
  *out = table;
  return 0;
}

int nc_codes_load(const char* fileName, NcCodeTable** out) {
  *out = nullptr;
  if (fileName == nullptr || *fileName == '\0') return kNcErrCantOpenCodes;
  std::string path;
  // A name with a path separator is used as a path; a bare name is looked up among the machine's
  // data files.
  if (std::strchr(fileName, '/') != nullptr || std::strchr(fileName, '\\') != nullptr) {
    path = vm::sys::ResolveNoCase(fileName).string();
  } else {
    auto found = GetMachineSettings().FindDataFile(fileName);
    if (!found) return kNcErrCantOpenCodes;
    path = *found;
  }
  std::string text;
  if (!ReadWholeFile(path, text)) return kNcErrCantOpenCodes;
  // A NUL byte would end the text early; such a file is not a code-translation file.
  if (text.find('\0') != std::string::npos) return kNcErrInvalidCodes;
  return nc_codes_parse(text.c_str(), out);
}

// *code is input and output: the encoded number goes in, and the translated code comes out where
// the entry has one. *macro points into the table, so it is valid only until that record is freed.
int nc_codes_lookup(const NcCodeTable* table, char letter, int* code, uint32_t* flags,
                    const char** macro) {
  *flags = 0;
  *macro = nullptr;
  const int c = static_cast<unsigned char>(letter);
  if (table == nullptr || c >= 127) return kNcLetterUndefined;
  const NcLetterRecord* record = table->letters[nc_ascii_upper(c)];
  if (record == nullptr) return kNcLetterUndefined;

  const NcCodeEntry* found = nullptr;
  // With no entries, bit 0 comes from a letter-level line: the letter stands for itself and *code
  // is left as it was.
  if ((record->flags & 1) != 0 && record->count == 0) {
    *flags = record->flags;
    *macro = record->macro;
    return nc_ascii_upper(c);
  }
  if (record->hasWildcard && record->count == 1) {
    found = record->entries[0];
  } else if (record->count > 0 && *code >= 0) {
    const int n = record->count;
    const int start = *code % n;
    int slot = start;
    // Starts at the slot BuildHash would choose and goes full circle, because a collision may have
    // moved the entry on and no empty slot marks where to stop.
    do {
      const NcCodeEntry* entry = record->entries[slot];
      if (entry != nullptr && entry->code == *code) {
        found = entry;
        break;
      }
      slot = (slot + 1) % n;
    } while (slot != start);
  }
  if (found == nullptr) {
    // Fallback order for an unlisted code: the wildcard in slot 0, then the letter-level line,
    // then undefined.
    if (record->hasWildcard) {
      found = record->entries[0];
    } else if (record->letterLevel) {
      *flags = record->flags;
      *macro = record->macro;
      return nc_ascii_upper(c);
    } else {
      return kNcCodeUndefined;
    }
  }
  int kind;
  // Kinds 0 and 1 take the resulting kind from the low byte of the value: kind 0 keeps the
  // programmed number as the code, kind 1 sets it to 1. Otherwise an entry of kind 71 with value
  // 54 answers 71 and sets *code to 54.
  if (found->kind == 0) {
    kind = found->value & 0xff;
  } else if (found->kind == 1) {
    kind = found->value & 0xff;
    *code = 1;
  } else {
    kind = found->kind;
    *code = found->value;
  }
  *flags = found->flags;
  *macro = found->macro;
  return kind;
}

void nc_codes_free(NcCodeTable* table) {
  if (table == nullptr) return;
  for (NcLetterRecord*& record : table->letters) {
    FreeLetter(record);
    record = nullptr;
  }
  std::free(table->comments);
  std::free(table);
}

int nc_codes_load_custom(NcCodeTable* main, const char* fileName, NcCodeTable** custom) {
  const int result = nc_codes_load(fileName, custom);
  // Without a main table the custom table is still loaded and handed over; only the joining of
  // comment characters is left out.
  if (result != 0 || main == nullptr) return result;
  const char* mine = nc_codes_comments(main);
  const char* theirs = nc_codes_comments(*custom);
  const size_t n = std::strlen(mine) + std::strlen(theirs);
  char* joined = static_cast<char*>(std::malloc(n + 1));
  if (joined == nullptr) {
    if (main->comments != nullptr) main->comments[0] = '\0';
    return 0;
  }
  std::strcpy(joined, mine);
  std::strcat(joined, theirs);
  // A pointer obtained earlier from nc_codes_comments(main) is invalid from here on. Each further
  // call appends again, without removing duplicates.
  std::free(main->comments);
  main->comments = joined;
  return 0;
}

// Answers an empty string instead of null, so callers can pass the result straight to strlen. The
// table keeps ownership of the text.
const char* nc_codes_comments(const NcCodeTable* table) {
  return table != nullptr && table->comments != nullptr ? table->comments : "";
}

}  // namespace veld
