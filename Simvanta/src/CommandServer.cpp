/*
 * Executes keyword requests that arrive as 32-bit words and builds their replies. buildReply hands
 * a single command to executeKeyword or a batch to buildBatch, which calls executeKeyword for each
 * sub-command. The keyword's table entry then leads either to a direct handler, which parses its
 * own words, or to the generic path, which validates the index arguments, converts and checks the
 * values, and calls the entry's handler. The count of consumed argument words is reported even on
 * errors, because a batch needs it to find its next command.
 */
#include "Simvanta/CommandServer.h"

#include <algorithm>
#include <bit>

namespace vm::simvanta {

namespace {

float AsFloat(uint32_t w) { return std::bit_cast<float>(w); }
uint32_t AsWord(float f) { return std::bit_cast<uint32_t>(f); }
int32_t AsInt(uint32_t w) { return static_cast<int32_t>(w); }

// Leaves out kind 2, a single float, and kind 3, a block of words, as well as the list kinds from
// 9 upwards.
bool IsPlainInteger(uint8_t kind) { return kind <= 1 || (kind >= 4 && kind <= 8); }

// Compares as signed numbers: 0xFFFFFFFF is -1 and lies within -10 to 10, though it is the largest
// unsigned word.
bool IntInRange(uint32_t w, uint32_t minimum, uint32_t maximum) {
    return AsInt(w) >= AsInt(minimum) && AsInt(w) <= AsInt(maximum);
}

// A NaN fails both comparisons and is therefore refused. Writing the test as "not below and not
// above" would let it through.
bool FloatInRange(uint32_t w, uint32_t minimum, uint32_t maximum) {
    const float v = AsFloat(w);
    return v >= AsFloat(minimum) && v <= AsFloat(maximum);
}

}  // namespace

// The first argument selects whose scale applies, so a request without arguments gets 1. So do
// scale kinds outside 1 to 3 and a server without a scale callback.
float CommandServer::factor(const uint32_t* args, int available, int scaleKind, bool toInternal) const {
    if (scaleKind < 1 || scaleKind > 3 || scale_ == nullptr || available < 1) return 1.0f;
    return scale_(args[0], scaleKind, toInternal);
}

// Walks the index arguments in order, using the type that the entry gives for each. On success
// *used is the position of the first value word, and *listCount is the length of the last counted
// list, or 0 if there was none. convertValues and executeGenericRead need that length for kinds 12
// to 14.
uint16_t CommandServer::validateIndexes(const KeywordTableEntry& entry, const uint32_t* args, int available,
                                        int* used, int32_t* listCount) const {
    int pos = 0;
    *listCount = 0;
    // A failing argument counts as used, so that a batch goes on after it.
    for (int i = 0; i < entry.indexCount(); ++i, *used = pos) {
        if (entry.indexSpec == nullptr || entry.indexSpec[i] >= table_->indexTypes.size()) return kErrGeneric;
        const IndexType& type = table_->indexTypes[entry.indexSpec[i]];
        const uint8_t kind = type.indexKind();
        if (pos >= available) return kErrValue;  // the request ends before this argument
        const uint32_t* arg = args + pos;
        if (IsPlainInteger(kind) || kind == 2) {
            *used = pos + 1;
            const bool in = kind == 2 ? FloatInRange(*arg, type.minimum, type.maximum)
                                      : IntInRange(*arg, type.minimum, type.maximum);
            if (!in) return type.error();
            pos += 1;
        } else if (kind >= 9 && kind <= 11) {
            // A counted list starts with its length, followed by that many elements. With pos 1,
            // available 6 and a count of 4 it just fits, and *used becomes 6; a count of 5 is
            // refused.
            const int32_t count = AsInt(*arg);
            *used = pos + 1;
            if (count < 0 || count > available - pos - 1) return kErrValue;
            *used = pos + 1 + count;
            for (int k = 1; k <= count; ++k) {
                const bool in = kind == 11 ? FloatInRange(arg[k], type.minimum, type.maximum)
                                           : IntInRange(arg[k], type.minimum, type.maximum);
                if (!in) return type.error();
            }
            *listCount = count;
            pos += 1 + count;
        } else if (kind >= 15 && kind <= 20) {
            // These kinds take one word that gets no range test; only the type's own check, if it
            // has one, can refuse it.
            pos += 1;
        } else {
            return kErrGeneric;
        }
        *used = pos;
        // Runs after the range test. For a counted list it receives the address of the count word,
        // with the elements behind it.
        if (type.check != nullptr) {
            if (const uint16_t rc = type.check(arg); rc != 0) return rc;
        }
    }
    *used = pos;
    return 0;
}

// Writes each value to the same position in out that it has in args, so the index words copied
// earlier and the values form one argument block for the handler. Any failure stops the
// conversion, leaving out partly filled.
uint16_t CommandServer::convertValues(const KeywordTableEntry& entry, const uint32_t* args, int available, int from,
                                      int32_t listCount, uint32_t* out, int* used) const {
    int pos = from;
    // Sizes in 64 bits: a count word near 2^31 plus its own word must not wrap to a small size.
    auto need = [&](int64_t words) { return words >= 0 && words <= available - pos; };
    for (int i = 0; i < entry.valueCount(); ++i, *used = pos) {
        if (entry.values == nullptr) return kErrGeneric;
        const ValueRecord& v = entry.values[i];
        const uint8_t kind = v.valueKind();
        // Scaling comes before the range test, so the limits in the value record are in internal
        // units, not in those of the request.
        const float scale = factor(args, available, v.scaleKind(), true);
        auto takeFloat = [&](int at) {
            const uint32_t w = AsWord(AsFloat(args[at]) * scale);
            out[at] = w;
            return FloatInRange(w, v.minimum, v.maximum);
        };
        auto takeInt = [&](int at) {
            out[at] = args[at];
            return IntInRange(args[at], v.minimum, v.maximum);
        };
        // A failing value counts as used as far as its size is known.
        *used = pos + (kind == 3 ? v.elementCount() : (kind >= 12 && kind <= 14) ? std::max(listCount, 0) : 1);
        // Adds the elements to the count word: at pos 3 a count of 4 gives 8 used words. The
        // 64-bit sum is capped at available, so a huge count cannot overflow the int.
        if (kind >= 9 && kind <= 11 && need(1) && AsInt(args[pos]) >= 0)
            *used = static_cast<int>(std::min<int64_t>(int64_t{pos} + 1 + AsInt(args[pos]), available));
        *used = std::min(*used, available);
        if (kind == 2) {
            if (!need(1) || !takeFloat(pos)) return kErrValue;
            pos += 1;
        } else if (kind == 3) {
            if (!need(v.elementCount())) return kErrValue;
            // A block is copied unchanged, without scaling or range test.
            std::copy(args + pos, args + pos + v.elementCount(), out + pos);
            pos += v.elementCount();
        } else if (kind >= 9 && kind <= 11) {
            if (!need(1)) return kErrValue;
            const int32_t count = AsInt(args[pos]);
            if (count < 0 || !need(int64_t{1} + count)) return kErrValue;
            out[pos] = args[pos];
            for (int k = 1; k <= count; ++k)
                if (!(kind == 11 ? takeFloat(pos + k) : takeInt(pos + k))) return kErrValue;
            pos += 1 + count;
        } else if (kind >= 12 && kind <= 14) {
            // This list has no count word of its own. Its length is that of the counted list among
            // the index arguments, so both lists have the same number of elements.
            if (listCount < 0 || !need(listCount)) return kErrValue;
            for (int k = 0; k < listCount; ++k)
                if (!(kind == 14 ? takeFloat(pos + k) : takeInt(pos + k))) return kErrValue;
            pos += listCount;
        } else if (kind == 7 || (kind >= 15 && kind <= 20)) {
            // Kind 7 has to be caught here, before the plain integer branch, which would apply a
            // range test to it. As an index argument it does get that test.
            if (!need(1)) return kErrValue;
            out[pos] = args[pos];
            pos += 1;
        } else if (IsPlainInteger(kind)) {
            if (!need(1) || !takeInt(pos)) return kErrValue;
            pos += 1;
        }
        // Kinds above 20 take no words.
    }
    *used = pos;
    return 0;
}

// Runs in three stages: validate the indexes, let the handler fill the reply, then scale the
// floats in place. The reply size is limited both before and after the handler, because the length
// of a counted list is known only from what the handler wrote.
uint16_t CommandServer::executeGenericRead(const KeywordTableEntry& entry, const uint32_t* args, int available,
                                           uint32_t* reply, int replyCapacity, int16_t* argsUsed,
                                           int16_t* replyWords) {
    int used = 0;
    int32_t listCount = 0;
    const uint16_t rc = validateIndexes(entry, args, available, &used, &listCount);
    *argsUsed = static_cast<int16_t>(used);
    if (rc != 0) return rc;
    if (entry.read == nullptr) return kErrGeneric;
    // The size known before the handler runs; counted lists add theirs afterwards.
    int fixed = 0;
    for (int i = 0; i < entry.valueCount(); ++i) {
        const uint8_t kind = entry.values[i].valueKind();
        // A counted list contributes just its count word here; the lists of kinds 12 to 14 take
        // their length from the index arguments.
        fixed += kind == 3 ? entry.values[i].elementCount() : (kind >= 12 && kind <= 14) ? listCount : 1;
    }
    if (fixed > replyCapacity) return kErrTelegramTooLong;
    if (const uint16_t r = entry.read(args, reply); r != 0) return r;
    int pos = 0;
    for (int i = 0; i < entry.valueCount(); ++i) {
        const ValueRecord& v = entry.values[i];
        const uint8_t kind = v.valueKind();
        const float scale = factor(args, available, v.scaleKind(), false);
        auto scaleAt = [&](int at) {
            // Scale kind 0 leaves the word untouched, so its bits do not pass through a float
            // multiplication.
            if (v.scaleKind() != 0) reply[at] = AsWord(AsFloat(reply[at]) * scale);
        };
        if (kind == 3) {
            pos += v.elementCount();
        } else if (kind >= 9 && kind <= 11) {
            if (pos >= replyCapacity) return kErrTelegramTooLong;
            const int32_t count = AsInt(reply[pos]);
            // The count comes from the handler's reply and is checked before the elements are
            // scaled, since scaling writes to each of them.
            if (count < 0 || count > replyCapacity - pos - 1) return kErrTelegramTooLong;
            if (kind == 11)
                for (int k = 1; k <= count; ++k) scaleAt(pos + k);
            pos += 1 + count;
        } else if (kind >= 12 && kind <= 14) {
            if (kind == 14)
                for (int k = 0; k < listCount; ++k) scaleAt(pos + k);
            pos += listCount;
        } else {
            if (kind == 2) scaleAt(pos);
            pos += 1;
        }
    }
    *replyWords = static_cast<int16_t>(pos);
    return 0;
}

// Nothing is written until every argument has been validated and converted. The entry's own check
// runs last before the write and sees the converted values, not those of the request.
uint16_t CommandServer::executeGenericWrite(const KeywordTableEntry& entry, const uint32_t* args, int available,
                                            int16_t* argsUsed) {
    int used = 0;
    int32_t listCount = 0;
    uint16_t rc = validateIndexes(entry, args, available, &used, &listCount);
    *argsUsed = static_cast<int16_t>(used);
    if (rc != 0) return rc;
    uint32_t converted[kPacketWords] = {};
    // The index words go in unscaled. The values follow from position used, at the places they had
    // in the request.
    std::copy(args, args + used, converted);
    int end = used;
    rc = convertValues(entry, args, available, used, listCount, converted, &end);
    *argsUsed = static_cast<int16_t>(end);
    if (rc != 0) return rc;
    if (entry.check != nullptr) {
        if (const uint16_t r = entry.check(converted); r != 0) return r;
    }
    if (entry.write == nullptr) return kErrGeneric;
    return entry.write(converted);
}

// The low 16 bits of the command word are the keyword and bit 16 marks a write: 0x00010020 writes
// keyword 0x20, 0x00000020 reads it. Returns 0 or an error code, and a failed call reports no
// reply words.
uint16_t CommandServer::executeKeyword(const uint32_t* command, int available, uint8_t node, uint32_t* reply,
                                       int replyCapacity, int16_t* argsUsed, int16_t* replyWords) {
    // Stored before any handler runs, so that a handler can learn which node the request came
    // from.
    currentNode_.store(node);
    *argsUsed = 0;
    *replyWords = 0;
    available = std::clamp(available, 0, kPacketDataWords);
    replyCapacity = std::clamp(replyCapacity, 0, kPacketDataWords);
    const uint16_t keyword = static_cast<uint16_t>(command[0]);
    const bool write = ((command[0] >> 16) & 1) != 0;
    const KeywordTableEntry* entry = table_->find(keyword);
    if (entry == nullptr || (write && !entry->writable()) || (!write && !entry->readable()))
        return kErrFunctionNotAvailable;
    const uint32_t* args = command + 1;
    if (entry->handlerKind() == 1) {
        // For direct handlers the counts work both ways: they go in as the room available and come
        // back as the words used. Both are clamped afterwards, so the caller's positions stay
        // within the packet.
        int16_t used = static_cast<int16_t>(available);
        uint16_t rc;
        if (write) {
            if (entry->directWrite == nullptr) return kErrFunctionNotAvailable;
            rc = entry->directWrite(args, &used);
        } else {
            if (entry->directRead == nullptr) return kErrFunctionNotAvailable;
            int16_t words = static_cast<int16_t>(replyCapacity);
            rc = entry->directRead(args, reply, &used, &words);
            *replyWords = rc == 0 ? std::clamp<int16_t>(words, 0, static_cast<int16_t>(replyCapacity)) : 0;
        }
        *argsUsed = std::clamp<int16_t>(used, 0, static_cast<int16_t>(available));
        return rc;
    }
    if (entry->handlerKind() != 0) return kErrGeneric;
    if (write) return executeGenericWrite(*entry, args, available, argsUsed);
    const uint16_t rc = executeGenericRead(*entry, args, available, reply, replyCapacity, argsUsed, replyWords);
    if (rc != 0) *replyWords = 0;
    return rc;
}

// The request holds a count, a flag word and then the sub-commands; the reply holds the number
// executed and then one header per sub-command, with its data behind it. Returns the number of
// reply words. If the first sub-command uses one argument and returns one word, the second is read
// at args[4] and its header goes to out[3].
int CommandServer::buildBatch(const PacketSlot& request, PacketSlot& reply) {
    const uint32_t* args = &request.words[kPacketHeaderWords];
    const int available = std::min(request.dataWords(), kPacketDataWords);
    uint32_t* out = &reply.words[kPacketHeaderWords];
    reply.words[2] = request.words[2] >> 16;
    if (available < 2) {
        reply.words[2] |= uint32_t{kErrValue} << 16;
        return 0;
    }
    const int count = static_cast<int>(args[0] & 0xFF);
    // With this bit set, the batch ends after the first failing sub-command, whose error header is
    // still part of the reply and of the executed count.
    const bool stopAtError = (args[1] & 1) != 0;
    int in = 2;
    int at = 1;  // out[0] is the number executed
    int executed = 0;
    bool previousOk = true;
    while (executed < count && (previousOk || !stopAtError)) {
        // Without room for another header the whole reply turns into one error with no data. The
        // sub-commands before this point have already been executed.
        if (at >= kPacketDataWords) {
            reply.words[2] = (request.words[2] >> 16) | uint32_t{kErrTelegramTooLong} << 16;
            return 0;
        }
        int16_t used = 0;
        int16_t words = 0;
        uint16_t rc;
        uint32_t command = 0;
        if (in < available) {
            command = args[in];
            // Room for the header at out[at] is set aside first, so the data starts one word later
            // and the capacity is one smaller.
            rc = executeKeyword(args + in, available - in - 1, request.node(), out + at + 1, kPacketDataWords - at - 1,
                                &used, &words);
        } else {
            rc = kErrValue;  // the request ends before this sub-command
        }
        // The error code goes into the upper half; the upper half of the command word moves down
        // into the lower one.
        out[at] = uint32_t{rc} << 16 | command >> 16;
        at += 1 + (rc == 0 ? words : 0);
        in += 1 + used;
        ++executed;
        previousOk = rc == 0;
    }
    out[0] = static_cast<uint32_t>(executed);
    return at;
}

// Returns the number of data words; an error leaves only the header with its code. The call below
// passes word 2 as the command and takes the arguments from the word after it.
int CommandServer::buildReply(const PacketSlot& request, PacketSlot& reply) {
    if (request.keyword() == kKeywordBatch) return buildBatch(request, reply);
    int16_t used = 0;
    int16_t words = 0;
    const uint16_t rc = executeKeyword(&request.words[2], std::min(request.dataWords(), kPacketDataWords),
                                       request.node(), &reply.words[kPacketHeaderWords], kPacketDataWords, &used,
                                       &words);
    reply.words[2] = uint32_t{rc} << 16 | request.words[2] >> 16;
    return rc == 0 ? words : 0;
}

// Reports minimum, maximum and default of a keyword with exactly one value. The indexes are
// validated first, since the first one may select the scale.
uint16_t CommandServer::valueRange(const KeywordTableEntry& entry, const uint32_t* args, int available,
                                   uint32_t out[3], int16_t* argsUsed, int16_t* wordsOut) {
    *wordsOut = 0;
    int used = 0;
    int32_t listCount = 0;
    const uint16_t rc = validateIndexes(entry, args, std::clamp(available, 0, kPacketDataWords), &used, &listCount);
    *argsUsed = static_cast<int16_t>(used);
    if (rc != 0) return rc;
    if (entry.valueCount() != 1 || entry.values == nullptr) return kErrGeneric;
    const ValueRecord& v = entry.values[0];
    const uint8_t kind = v.valueKind();
    if (kind == 2) {
        // The limits are stored in internal units, so they are scaled the opposite way from a
        // written value and come out in the units of a request.
        const float f = factor(args, available, v.scaleKind(), false);
        out[0] = AsWord(AsFloat(v.minimum) * f);
        out[1] = AsWord(AsFloat(v.maximum) * f);
        out[2] = AsWord(AsFloat(v.defaultValue) * f);
        *wordsOut = 3;
    } else if (IsPlainInteger(kind)) {
        out[0] = v.minimum;
        out[1] = v.maximum;
        out[2] = v.defaultValue;
        *wordsOut = 3;
    } else if (kind == 3) {
        // A block has no limits to report and gives three zeros. The list kinds match none of
        // these branches: they return 0 with no words.
        out[0] = out[1] = out[2] = 0;
        *wordsOut = 3;
    }
    return 0;
}

}  // namespace vm::simvanta
