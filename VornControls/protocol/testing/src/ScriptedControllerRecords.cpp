// The scripted controller's capture buffer, symbol records and API values.
#include <algorithm>
#include <cstring>

#include "VornControls/protocol/IcmWords.h"
#include "VornControls/protocol/testing/ScriptedController.h"
#include "common/host/HostErrors.h"

namespace vm::vorn::testing {

// Serves capture, symbol and API value requests from the controller's fields. It works on the
// decoded words alone, which is why the raw request bytes go unnamed.
int16_t ScriptedController::ServeRecords(const Request& r, const std::vector<uint8_t>&, Reply& reply,
                                         std::vector<uint8_t>& replyBytes) {
    const auto word = [&](std::size_t i) { return i < r.words.size() ? r.words[i] : 0u; };
    // Word 0 is the channel, counted from 0. Null means out of range, and each caller turns that
    // into kErrChannelOutOfRange.
    const auto channel = [&]() -> CaptureChannel* {
        const auto c = static_cast<int32_t>(word(0));
        return c >= 0 && static_cast<std::size_t>(c) < capture.size() ? &capture[static_cast<std::size_t>(c)] : nullptr;
    };
    // Word 1 selects the list and word 0 the record in it; null means there is no such record.
    const auto symbol = [&]() -> const SymbolRecord* {
        const auto index = static_cast<int32_t>(word(0));
        const auto& list = symbols[static_cast<int16_t>(word(1))];
        return index >= 0 && static_cast<std::size_t>(index) < list.size() ? &list[static_cast<std::size_t>(index)] : nullptr;
    };
    switch (r.keyword) {
        case 86:
            reply = {SignExtend16(capturePoints)};
            return 0;
        case 87:
            reply = {static_cast<uint32_t>(capturePeriod)};
            return 0;
        case 85:
        case 540: {
            const CaptureChannel* c = channel();
            if (!c) return host::kErrChannelOutOfRange;
            // Both keywords share the channel check and differ only in the field they report.
            reply = {SignExtend16(r.keyword == 85 ? c->mode : c->parameter)};
            return 0;
        }
        case 516: {
            const CaptureChannel* c = channel();
            if (!c) return host::kErrChannelOutOfRange;
            replyBytes.assign(c->name.begin(), c->name.end());
            replyBytes.push_back(0);
            return 0;
        }
        case 78: {
            // A full block from the index asked for, the next index or -1 at the end.
            const CaptureChannel* c = channel();
            if (!c) return host::kErrChannelOutOfRange;
            const auto first = static_cast<int32_t>(word(1));
            const auto maxCount = static_cast<int32_t>(word(2));
            const auto size = static_cast<int32_t>(c->samples.size());
            // first may equal the size: that reads no samples and reports the end, so an empty
            // channel is not an error.
            if (first < 0 || first > size || maxCount < 0) return host::kErrDataOutOfRange;
            const int32_t n = std::min(maxCount, size - first);
            // With 10 samples, a request for 4 from 0 replies count 4 and next index 4. From 8 it
            // replies count 2 and -1, because 8 + 2 reaches the end.
            reply = {static_cast<uint32_t>(n), static_cast<uint32_t>(first + n >= size ? -1 : first + n),
                     static_cast<uint32_t>(captureIdentifier)};
            for (int32_t i = 0; i < n; ++i) reply.push_back(FloatBits(c->samples[static_cast<std::size_t>(first + i)]));
            return 0;
        }
        case 77: {
            const CaptureChannel* c = channel();
            if (!c) return host::kErrChannelOutOfRange;
            // Sends as many values as word 1 asks for, with 0.0f past the last sample. Unlike 78,
            // no count goes in front, so the caller cannot tell padding from data.
            for (std::size_t i = 0; i < word(1); ++i) reply.push_back(FloatBits(i < c->samples.size() ? c->samples[i] : 0.0f));
            return 0;
        }
        case 456: {
            const SymbolRecord* s = symbol();
            if (!s) return host::kErrDataOutOfRange;
            // The length is in words and matches what 455 sends: 2 words and the name "ABCD" give
            // 2 + 4 / 4 + 1 = 4, the last one for the NUL. A length set on the record replaces the
            // computed one, so a test can make the two disagree.
            reply = {SignExtend16(s->length ? *s->length : static_cast<int16_t>(s->words.size() + s->name.size() / 4 + 1))};
            return 0;
        }
        case 455: {
            const SymbolRecord* s = symbol();
            if (!s) return host::kErrDataOutOfRange;
            for (int32_t w : s->words) reply.push_back(static_cast<uint32_t>(w));
            // The record's words come before its name, but Transact puts reply behind replyBytes,
            // so they are converted to bytes here.
            for (uint32_t w : reply) {
                replyBytes.resize(replyBytes.size() + 4);
                PutWordLE(replyBytes.data() + replyBytes.size() - 4, w);
            }
            // Without this Transact would send the words a second time after the name.
            reply.clear();
            replyBytes.insert(replyBytes.end(), s->name.begin(), s->name.end());
            // Adds 1 to 4 zero bytes, so the name always ends in a NUL on a word boundary: "ABC"
            // gets 1, "ABCD" gets 4.
            replyBytes.resize(replyBytes.size() + 4 - s->name.size() % 4, 0);
            return 0;
        }
        case 914:
            // Only writes are served; the modes are logged in order.
            if (!r.write) return host::kErrFunctionNotAvailable;
            apiWriteModes.push_back(static_cast<int32_t>(word(0)));
            return 0;
        case 915: {
            const auto values = apiArgumentValues.find(static_cast<int32_t>(word(0)));
            if (values == apiArgumentValues.end()) return host::kErrDataOutOfRange;
            // The number of values goes first, so the caller knows how many words follow.
            reply = {static_cast<uint32_t>(values->second.size())};
            for (int32_t v : values->second) reply.push_back(static_cast<uint32_t>(v));
            return 0;
        }
        case 834:
        case 937: {
            const auto argc = static_cast<std::size_t>(word(2));
            // Arguments start at word 3, except in an 834 write, where words 3 and 4 hold the type
            // and the number of value words and push the arguments to word 5.
            const std::size_t first = r.keyword == 834 && r.write ? 5 : 3;
            std::vector<int32_t> args;
            for (std::size_t i = 0; i < argc; ++i) args.push_back(static_cast<int32_t>(word(first + i)));
            // The arguments are part of the key, so the same two leading words with different
            // arguments name separate values.
            const APIValueKey key{static_cast<int32_t>(word(0)), static_cast<int32_t>(word(1)), args};
            if (r.keyword == 834 && r.write) {
                // Creates the entry if needed. Only type and words are replaced; minimum, maximum
                // and default of an existing entry stay.
                APIValue& v = apiValues[key];
                v.type = static_cast<int32_t>(word(3));
                v.words.clear();
                // The value follows the arguments: with two of them it starts at word 5 + 2 = 7.
                for (std::size_t i = 0; i < word(4); ++i) v.words.push_back(word(first + argc + i));
                return 0;
            }
            const auto v = apiValues.find(key);
            if (v == apiValues.end()) return host::kErrDataOutOfRange;
            reply = {static_cast<uint32_t>(v->second.type), 1};
            // After the same two leading words, 834 sends the stored value and 937 its minimum,
            // maximum and default.
            if (r.keyword == 834)
                reply.insert(reply.end(), v->second.words.begin(), v->second.words.end());
            else
                reply.insert(reply.end(), {v->second.minimum, v->second.maximum, v->second.defaultValue});
            return 0;
        }
        default: {
            // Other keywords get the bytes a test stored for them, sent as they are; without an
            // entry the keyword is not available.
            const auto canned = cannedReplies.find(r.keyword);
            if (canned == cannedReplies.end()) return host::kErrFunctionNotAvailable;
            replyBytes = canned->second;
            return 0;
        }
    }
}

}  // namespace vm::vorn::testing
