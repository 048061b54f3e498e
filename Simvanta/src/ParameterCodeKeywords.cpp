// Keyword access by parameter code (keyword 834) and the description of the keyword at a code
// (keyword 937): a client names a keyword by group and index instead of its number.
#include <algorithm>

#include "Simvanta/KeywordTable.h"
#include "Simvanta/Simvanta.h"

namespace vm::simvanta {

namespace {

template <typename Row, typename Key>
const ParameterCodeRow* Halve(std::span<const ParameterCodeRow> rows, Key key, uint16_t Row::*field) {
    // Binary search: the rows must be sorted ascending by the same field that is searched, or a
    // present code can be missed. lower_bound gives the first row not below the key, which may be
    // a larger one, hence the equality test.
    auto at = std::lower_bound(rows.begin(), rows.end(), key, [&](const ParameterCodeRow& r, Key k) { return r.*field < k; });
    return at != rows.end() && (*at).*field == key ? &*at : nullptr;
}

}  // namespace

const ParameterCodeRow* FindParameterCode(uint16_t code) {
    return Halve<ParameterCodeRow>(ParameterCodesByCode(), code, &ParameterCodeRow::code);
}

const ParameterCodeRow* FindParameterCodeOfKeyword(uint16_t keyword) {
    return Halve<ParameterCodeRow>(ParameterCodesByKeyword(), keyword, &ParameterCodeRow::keyword);
}

namespace handlers {

namespace {

constexpr uint16_t kErrReadOnly = 112;
constexpr uint8_t kWriteFlag = 1;

// Steps 1 to 3: the entry at (group, index) with n index arguments.
uint16_t Lookup(const uint32_t* args, int available, bool write, const KeywordTableEntry** entry, int* n) {
    if (available < 3) return 3;
    // The group is the high byte and the index the low byte; higher bits of both arguments are
    // dropped. Group 2, index 5 gives 0x0205.
    const auto code = static_cast<uint16_t>((args[0] & 0xFF) << 8 | (args[1] & 0xFF));
    const ParameterCodeRow* row = FindParameterCode(code);
    if (row == nullptr) return kErrFunctionNotAvailable;
    const KeywordTableEntry* e = Controller().commandServer().table().find(row->keyword);
    if (e == nullptr || e->handlerKind() != 0) return kErrFunctionNotAvailable;
    if (write && !e->writable()) return kErrReadOnly;
    if (!write && !e->readable()) return kErrFunctionNotAvailable;
    *n = static_cast<int>(args[2]);
    // The client's n must match the table before it is used in a sum or as a copy length, and the
    // keyword must have exactly one value record.
    if (*n != e->indexCount() || e->valueCount() != 1) return 3;
    if (3 + *n > available) return 3;
    *entry = e;
    return 0;
}

// A record without an element count stands for a single value.
int ElementCount(const ValueRecord& v) { return v.elementCount() > 0 ? v.elementCount() : 1; }

bool FloatKind(int k) { return k == 0 || k == 4 || k == 6; }
bool IntegerKind(int k) { return k == 1 || k == 5 || k == 7; }

}  // namespace

// (group, index, n, n index words): value kind, element count, then the values.
uint16_t ReadByParameterCode(const uint32_t* args, uint32_t* reply, int16_t* argsUsed, int16_t* replyWords) {
    // Both counters work in two directions: on entry they hold the argument words present and the
    // reply room, on success the words used and written.
    const int available = *argsUsed;
    const int room = *replyWords;
    *replyWords = 0;
    const KeywordTableEntry* e = nullptr;
    int n = 0;
    if (const uint16_t err = Lookup(args, available, false, &e, &n)) return err;
    if (room < 2) return 223;
    // One keyword word and up to 15 index words; n equals the entry's indexCount, which must not
    // exceed 15.
    uint32_t command[1 + 15];
    command[0] = e->keywordId();
    std::copy(args + 3, args + 3 + n, command + 1);
    int16_t used = 0, words = 0;
    // The keyword runs under the current node's number and writes its values straight behind the
    // two header words, which are filled in once it has succeeded.
    const uint16_t status = Controller().commandServer().executeKeyword(
        command, n, Controller().commandServer().currentNode(), reply + 2, room - 2, &used, &words);
    if (status != 0) return status;
    reply[0] = e->values[0].valueKind();
    reply[1] = static_cast<uint32_t>(ElementCount(e->values[0]));
    *argsUsed = static_cast<int16_t>(3 + n);
    *replyWords = static_cast<int16_t>(2 + words);
    return 0;
}

// (group, index, n, n index words, value type, count, values).
uint16_t WriteByParameterCode(const uint32_t* args, int16_t* argsUsed) {
    const int available = *argsUsed;
    const KeywordTableEntry* e = nullptr;
    int n = 0;
    if (const uint16_t err = Lookup(args, available, true, &e, &n)) return err;
    if (3 + n + 2 > available) return 3;
    const int kind = e->values[0].valueKind();
    const int type = static_cast<int>(args[3 + n]);
    const int32_t count = static_cast<int32_t>(args[4 + n]);
    // Float kinds stand in for each other, and so do integer kinds; other kinds must match
    // exactly. A value of kind 4 takes types 0, 4 and 6 but not 1.
    const bool typeFits = FloatKind(kind) ? FloatKind(type) : IntegerKind(kind) ? IntegerKind(type) : type == kind;
    // count is bounded by the element count before it enters the sum, so a huge client value
    // cannot overflow it.
    if (!typeFits || count < 1 || count > ElementCount(e->values[0]) || 5 + n + count > available) return 3;
    uint32_t command[1 + 15 + 256];
    // The flag goes in bit 16, just above the keyword number.
    command[0] = uint32_t{e->keywordId()} | uint32_t{kWriteFlag} << 16;
    std::copy(args + 3, args + 3 + n, command + 1);
    std::copy(args + 5 + n, args + 5 + n + count, command + 1 + n);
    int16_t used = 0, words = 0;
    uint32_t none[1];
    // A write returns no values, so the reply room is 0.
    const uint16_t status = Controller().commandServer().executeKeyword(
        command, n + count, Controller().commandServer().currentNode(), none, 0, &used, &words);
    if (status != 0) return status;
    *argsUsed = static_cast<int16_t>(5 + n + count);
    return 0;
}

// (group, index, n, n index words): value kind, element count, then minimum, maximum and default.
uint16_t ReadParameterDescription(const uint32_t* args, uint32_t* reply, int16_t* argsUsed, int16_t* replyWords) {
    const int available = *argsUsed;
    const int room = *replyWords;
    *replyWords = 0;
    const KeywordTableEntry* e = nullptr;
    int n = 0;
    // Looked up as a read, so a keyword that cannot be read has no description here either.
    if (const uint16_t err = Lookup(args, available, false, &e, &n)) return err;
    // Two header words plus minimum, maximum and default.
    if (room < 5) return 223;
    uint32_t range[3] = {};
    int16_t used = 0, words = 0;
    const uint16_t status = Controller().commandServer().valueRange(*e, args + 3, n, range, &used, &words);
    if (status != 0) return status;
    reply[0] = e->values[0].valueKind();
    reply[1] = static_cast<uint32_t>(ElementCount(e->values[0]));
    std::copy(range, range + words, reply + 2);
    *argsUsed = static_cast<int16_t>(3 + used);
    *replyWords = static_cast<int16_t>(2 + words);
    return 0;
}

}  // namespace handlers

}  // namespace vm::simvanta
