// How many words an accepted keyword took and gave, from the keyword table alone: what a reader of
// the host's requests and the controller's answers (the card driver, the communication server)
// needs to walk a batch without running the keywords. The sizes are the command server's
// (validateIndexes, convertValues, executeGenericRead), for a keyword that passed them all.
#include <cstdint>

#include "Simvanta/KeywordTable.h"

namespace vm::simvanta {

namespace {

bool IsOneIntegerKind(uint8_t kind) { return kind <= 1 || (kind >= 4 && kind <= 8); }

// A count word that the words after it hold: its count, else -1.
int32_t CountWord(const uint32_t* words, int at, int available) {
    if (at >= available) return -1;
    const auto count = static_cast<int32_t>(words[at]);
    return count >= 0 && count <= available - at - 1 ? count : -1;
}

}  // namespace

bool AcceptedKeywordWords(const KeywordTable& table, const uint32_t* command, int available, const uint32_t* reply,
                          int replyAvailable, AcceptedWords* words) {
    const KeywordTableEntry* entry = table.find(static_cast<uint16_t>(command[0]));
    if (entry == nullptr || entry->handlerKind() != 0) return false;
    const bool write = ((command[0] >> 16) & 1) != 0;
    const uint32_t* args = command + 1;
    int pos = 0;
    int32_t listCount = 0;
    for (int i = 0; i < entry->indexCount(); ++i) {
        if (entry->indexSpec == nullptr || entry->indexSpec[i] >= table.indexTypes.size()) return false;
        const uint8_t kind = table.indexTypes[entry->indexSpec[i]].indexKind();
        if (IsOneIntegerKind(kind) || kind == 2 || (kind >= 15 && kind <= 20)) {
            if (pos >= available) return false;
            pos += 1;
        } else if (kind >= 9 && kind <= 11) {
            listCount = CountWord(args, pos, available);
            if (listCount < 0) return false;
            pos += 1 + listCount;
        } else {
            return false;
        }
    }
    int replyPos = 0;
    for (int i = 0; i < entry->valueCount(); ++i) {
        if (entry->values == nullptr) return false;
        const ValueRecord& v = entry->values[i];
        const uint8_t kind = v.valueKind();
        // One value's words at `at` of `from`: a write's in the request, a read's in the reply.
        auto size = [&](const uint32_t* from, int at, int limit) -> int {
            if (kind == 3) return v.elementCount();
            if (kind >= 9 && kind <= 11) {
                const int32_t count = CountWord(from, at, limit);
                return count < 0 ? -1 : 1 + count;
            }
            if (kind >= 12 && kind <= 14) return listCount;
            if (write && kind > 20) return 0;
            return 1;
        };
        if (write) {
            const int n = size(args, pos, available);
            if (n < 0 || n > available - pos) return false;
            pos += n;
        } else if (reply != nullptr) {
            const int n = size(reply, replyPos, replyAvailable);
            if (n < 0 || n > replyAvailable - replyPos) return false;
            replyPos += n;
        }
    }
    words->arguments = pos;
    words->reply = write ? 0 : replyPos;
    return true;
}

}  // namespace vm::simvanta
