#pragma once
// The controller's vocabulary: the keyword number map, the keyword table entries with their
// argument descriptions and handlers, the index types and the value records. The firmware's table
// is generated from Simvanta/data (FirmwareKeywordTable); a module adds its rows there and defines
// the handlers they name in namespace vm::simvanta::handlers.
#include <cstdint>
#include <span>

namespace vm::simvanta {

// The KeywordId numbers the controller knows of (supported or not).
inline constexpr uint16_t kKeywordCount = 1173;

// Handlers answer a host error code, 0 for success. Argument words are the index arguments, then
// (for a generic write) the converted values. A direct handler gets the raw argument words: on
// entry *argsUsed holds how many words the request carries and *replyWords how many reply words
// fit; it reads and writes no more than that and sets both to what it used.
using GenericReadFn = uint16_t(const uint32_t* args, uint32_t* reply);
using GenericWriteFn = uint16_t(const uint32_t* args);
using WriteCheckFn = uint16_t(const uint32_t* args);
using DirectReadFn = uint16_t(const uint32_t* args, uint32_t* reply, int16_t* argsUsed, int16_t* replyWords);
using DirectWriteFn = uint16_t(const uint32_t* args, int16_t* argsUsed);
using IndexCheckFn = uint16_t(const uint32_t* arg);

// kind: bits 0-7 index kind, bits 16-31 the error of an argument out of range. minimum and maximum
// are the raw words (signed integers, or IEEE floats for kinds 2 and 11).
struct IndexType {
    uint32_t kind;
    uint32_t minimum;
    uint32_t maximum;
    IndexCheckFn* check;

    uint8_t indexKind() const { return static_cast<uint8_t>(kind); }
    uint16_t error() const { return static_cast<uint16_t>(kind >> 16); }
};

// kind: bits 0-7 value kind, bits 8-15 scale kind (0 none, 1 position, 2 speed, 3 acceleration),
// bits 16-31 element count. minimum, maximum and the default are raw words as for IndexType.
struct ValueRecord {
    uint32_t kind;
    uint32_t minimum;
    uint32_t maximum;
    uint32_t defaultValue;

    uint8_t valueKind() const { return static_cast<uint8_t>(kind); }
    uint8_t scaleKind() const { return static_cast<uint8_t>(kind >> 8); }
    uint16_t elementCount() const { return static_cast<uint16_t>(kind >> 16); }
};

// code: bits 20-31 KeywordId, 12-15 value parameters, 8-11 index arguments, 5-7 attributes,
// bit 4 writable, bit 3 readable, bits 0-2 handler kind (0 generic, 1 direct).
struct KeywordTableEntry {
    uint32_t code;
    const uint16_t* indexSpec;  // one index-type number per index argument
    const ValueRecord* values;  // one record per value parameter
    GenericReadFn* read;
    GenericWriteFn* write;
    WriteCheckFn* check;
    DirectReadFn* directRead;
    DirectWriteFn* directWrite;

    uint16_t keywordId() const { return static_cast<uint16_t>(code >> 20); }
    int valueCount() const { return static_cast<int>((code >> 12) & 0xF); }
    int indexCount() const { return static_cast<int>((code >> 8) & 0xF); }
    bool writable() const { return (code & 0x10) != 0; }
    bool readable() const { return (code & 0x08) != 0; }
    int handlerKind() const { return static_cast<int>(code & 7); }
};

struct KeywordTable {
    // kKeywordCount entries: the position in `entries`, or -1 for a keyword not supported.
    std::span<const int16_t> numberMap;
    std::span<const KeywordTableEntry> entries;
    std::span<const IndexType> indexTypes;

    // The entry of a keyword, or null when the controller does not support it.
    const KeywordTableEntry* find(uint16_t keyword) const {
        if (keyword >= numberMap.size()) return nullptr;
        const int16_t at = numberMap[keyword];
        if (at < 0 || static_cast<size_t>(at) >= entries.size()) return nullptr;
        return &entries[static_cast<size_t>(at)];
    }
};

// The table generated from the firmware's data files.
const KeywordTable& FirmwareKeywordTable();

// The words a keyword the controller accepted took from its request and gave in its reply, as the
// command server counts them for a generic keyword: from the table's description of its index
// arguments and (for a write) its values; a counted list in the reply gives its own count.
struct AcceptedWords {
    int arguments = 0;
    int reply = 0;
};
// `command` is the command word (keyword in the low half, flags above; bit 16 the write), then
// `available` argument words; `reply` the keyword's reply words, `replyAvailable` of them (null:
// the reply is not sized). False when only the keyword's handler knows (a direct keyword, one the
// table lacks) or the words end before those the description asks for.
bool AcceptedKeywordWords(const KeywordTable& table, const uint32_t* command, int available, const uint32_t* reply,
                          int replyAvailable, AcceptedWords* words);

// Keyword access by parameter code: one row per supported keyword, code = group * 256 + index.
struct ParameterCodeRow {
    uint16_t code;
    uint16_t keyword;
};
// Sorted by code, and the same rows sorted by keyword.
std::span<const ParameterCodeRow> ParameterCodesByCode();
std::span<const ParameterCodeRow> ParameterCodesByKeyword();
// Halving searches of the two tables; null when there is no row.
const ParameterCodeRow* FindParameterCode(uint16_t code);
const ParameterCodeRow* FindParameterCodeOfKeyword(uint16_t keyword);

namespace handlers {
#include "Simvanta/generated/KeywordHandlers.inc"
}  // namespace handlers

}  // namespace vm::simvanta
