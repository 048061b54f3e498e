// The scripted controller's static data area, parameter table and non-volatile memory.
#include <algorithm>
#include <cstring>

#include "VornControls/protocol/IcmWords.h"
#include "VornControls/protocol/testing/ScriptedController.h"
#include "common/host/HostErrors.h"

namespace vm::vorn::testing {

namespace stores_detail {

// Given by the non-volatile reads, 358 and 359, while corruptReads still holds a count for the
// index.
constexpr int16_t kNonVolatileCorrupted = 37;
// Values in one variable-data request, as the host sends them.
constexpr int32_t kChunkValues = 200;

// The NUL-terminated text at a byte offset of a request (empty past its end).
std::string TextAt(const std::vector<uint8_t>& bytes, std::size_t at) {
    // An offset equal to the size is refused too, so the subtraction below leaves at least one
    // byte to scan.
    if (at >= bytes.size()) return {};
    const auto* begin = reinterpret_cast<const char*>(bytes.data() + at);
    // strnlen stops at the end of the request, so a text that arrives without its NUL is cut there
    // and not read beyond.
    return std::string(begin, strnlen(begin, bytes.size() - at));
}

}  // namespace stores_detail

// Words that were never written read as 0. The lookup uses find, so reading adds no entries to
// staticData, and a count of zero or less gives an empty list.
std::vector<int32_t> ScriptedController::StaticWords(int32_t address, int32_t count) const {
    std::vector<int32_t> words;
    for (int32_t i = 0; i < count; ++i) {
        const auto w = staticData.find(address + i);
        words.push_back(w == staticData.end() ? 0 : w->second);
    }
    return words;
}

// Picks the store by keyword. Word results go to reply, text results go to replyBytes, and the
// return value is 0 or an error code. Most error paths return before they touch either output.
int16_t ScriptedController::ServeStores(const Request& r, const std::vector<uint8_t>& bytes, Reply& reply,
                                        std::vector<uint8_t>& replyBytes) {
    using stores_detail::kChunkValues;
    // Words missing from a short request read as 0, so the cases below can ask for an operand
    // without checking the request's length.
    const auto word = [&](std::size_t i) { return i < r.words.size() ? r.words[i] : 0u; };
    // A handle is a position in statics. The comparison is unsigned, so a handle of 0xFFFFFFFF is
    // refused like any other that is too large.
    const auto variable = [&](uint32_t handle) -> const StaticVariable* {
        return handle < statics.size() ? &statics[handle] : nullptr;
    };
    // Signed on purpose of the range checks below: 0xFFFFFFFF becomes -1 and fails the index < 0
    // test.
    const auto index = static_cast<int32_t>(word(0));
    switch (r.keyword) {
        case 624:
            reply = {static_cast<uint32_t>(statics.size())};
            return 0;
        case 625: {
            const std::string task = stores_detail::TextAt(bytes, 4);
            // The task follows one leading word and is padded with NULs to whole words, at least
            // one NUL included. A task of 5 characters takes 8 bytes, so the name starts at 8 + 4
            // * 1 = 12.
            const std::string name = stores_detail::TextAt(bytes, 8 + 4 * (task.size() / 4));
            // The first match wins, and its position is the handle that keywords 626 and 628
            // accept.
            for (std::size_t i = 0; i < statics.size(); ++i)
                if (statics[i].task == task && statics[i].name == name) {
                    reply = {static_cast<uint32_t>(i)};
                    return 0;
                }
            return host::kErrDataOutOfRange;
        }
        case 626: {
            const StaticVariable* v = variable(word(0));
            if (!v) return host::kErrDataOutOfRange;
            // A scripted nameWords overrides the computed length. Otherwise each text counts its
            // NUL: a task of 4 characters takes 2 words and a name of 2 takes 1, which gives 3.
            const auto nameWords = v->nameWords ? *v->nameWords
                                                     : static_cast<int16_t>((v->task.size() / 4 + 1) + (v->name.size() / 4 + 1));
            reply = {SignExtend16(v->type), static_cast<uint32_t>(v->count), static_cast<uint32_t>(v->offset),
                     static_cast<uint32_t>(v->arrayOffset), SignExtend16(nameWords)};
            return 0;
        }
        case 627: {
            const auto address = static_cast<int32_t>(word(0));
            const auto chunk = static_cast<int32_t>(word(2));
            // Chunks lie kChunkValues apart: address 1000 with chunk 2 starts at 1400.
            const int32_t first = address + chunk * kChunkValues;
            if (r.write) {
                // The declared total is kept under the base address, apart from the number of
                // values in this block, so each further chunk for that address overwrites it.
                declaredCounts[address] = static_cast<int32_t>(word(3));
                const auto block = static_cast<int32_t>(word(4));
                for (int32_t i = 0; i < block; ++i) staticData[first + i] = static_cast<int32_t>(word(5 + static_cast<std::size_t>(i)));
                return 0;
            }
            // The last chunk carries only the rest: of 450 values, chunk 2 returns min(200, 450 -
            // 400) = 50. Beyond the total n is zero or negative, and StaticWords adds no values.
            const int32_t n = std::min(kChunkValues, static_cast<int32_t>(word(3)) - chunk * kChunkValues);
            reply = {static_cast<uint32_t>(n)};
            for (int32_t w : StaticWords(first, n)) reply.push_back(static_cast<uint32_t>(w));
            return 0;
        }
        case 628: {
            const StaticVariable* v = variable(word(0));
            if (!v) return host::kErrDataOutOfRange;
            replyBytes.assign(v->task.begin(), v->task.end());
            // Pads the task to whole words with at least one NUL, so 4 characters become 8 bytes.
            // The name has to start on that boundary, as it does in the request for 625.
            replyBytes.resize(4 * (v->task.size() / 4 + 1), 0);
            replyBytes.insert(replyBytes.end(), v->name.begin(), v->name.end());
            replyBytes.push_back(0);
            return 0;
        }
        case 357: {
            int16_t n = 0;
            // A scripted number comes before the built-in answers, which lets a test override even
            // the axis and symbol counts. Indexes with neither answer 0.
            if (const auto set = numberOf.find(index); set != numberOf.end())
                n = set->second;
            else if (index == 7)
                n = axes;
            else if (index >= 16 && index <= 18)
                n = static_cast<int16_t>(symbols[static_cast<int16_t>(index - 15)].size());
            reply = {SignExtend16(n)};
            return 0;
        }
        case 97:
            reply = {SignExtend16(axisConfig[index])};
            return 0;
        case 140:
            reply = {static_cast<uint32_t>(driveEnable[index])};
            return 0;
        case 495:
            reply = {static_cast<uint32_t>(realParameters.size())};
            return 0;
        case 518:
            reply = {static_cast<uint32_t>(textParameters.size())};
            return 0;
        case 497:
            reply = {static_cast<uint32_t>(parameterTableVersion)};
            return 0;
        case 496:
            if (index < 0 || static_cast<std::size_t>(index) >= realParameters.size()) return host::kErrDataOutOfRange;
            if (r.write)
                realParameters[static_cast<std::size_t>(index)] = static_cast<int32_t>(word(1));
            else
                reply = {static_cast<uint32_t>(realParameters[static_cast<std::size_t>(index)])};
            return 0;
        case 520: {
            if (index < 0 || static_cast<std::size_t>(index) >= textParameters.size()) return host::kErrDataOutOfRange;
            std::string& text = textParameters[static_cast<std::size_t>(index)];
            if (r.write)
                text = stores_detail::TextAt(bytes, 8);
            else
                replyBytes.assign(text.begin(), text.end());
            return 0;
        }
        case 519:
            // The answer is formed before the countdown, so a count of 2 gives 0, 0 and then 1.
            reply = {saveBufferBusyReads > 0 ? 0u : 1u};
            if (saveBufferBusyReads > 0) --saveBufferBusyReads;
            return 0;
        case 648:
            // A save is only counted. Parameter writes have already changed the tables directly.
            ++parameterSaves;
            return 0;
        case 383:
            processorResets.push_back(index);
            return 0;
        case 708:
            // With hasTableInfo off, a caller can still get the same two counts from 495 and 518.
            if (!hasTableInfo) return host::kErrFunctionNotAvailable;
            reply = {static_cast<uint32_t>(realParameters.size()), static_cast<uint32_t>(textParameters.size())};
            return 0;
        case 710: {
            if (!hasBlockWrite) return host::kErrNotAvailableOnPlatform;
            const auto count = static_cast<int32_t>(word(1));
            // The whole range is checked before the first write, so a refused block changes no
            // parameter.
            if (index < 0 || count < 0 || static_cast<std::size_t>(index + count) > realParameters.size())
                return host::kErrDataOutOfRange;
            for (int32_t i = 0; i < count; ++i)
                realParameters[static_cast<std::size_t>(index + i)] = static_cast<int32_t>(word(2 + static_cast<std::size_t>(i)));
            return 0;
        }
        case 358:
        case 359: {
            if (index < 0 || static_cast<std::size_t>(index) >= nvram.size()) return host::kErrDataOutOfRange;
            if (r.write) {
                nvram[static_cast<std::size_t>(index)] = word(1);
                return 0;
            }
            // Each corrupted read uses up one count and leaves the stored word alone: with a count
            // of 2, the third read delivers the word. Writes return earlier and use up none.
            const auto corrupt = corruptReads.find(index);
            if (corrupt != corruptReads.end() && corrupt->second > 0) {
                --corrupt->second;
                return stores_detail::kNonVolatileCorrupted;
            }
            reply = {nvram[static_cast<std::size_t>(index)]};
            return 0;
        }
        default:
            // Keywords not handled here go on to ServeRecords with the same outputs, and its
            // result becomes the answer.
            return ServeRecords(r, bytes, reply, replyBytes);
    }
}

}  // namespace vm::vorn::testing
