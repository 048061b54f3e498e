// The watch of static variables: the image's watch table (modules and their statics by name),
// the type of a static from the module records, and chunked reads and writes that stay inside
// the global data.
#include <cctype>

#include "common/vm/ImageFormat.h"
#include "common/vm/VirtualMachine.h"

namespace vm::vvm {

namespace {

constexpr uint32_t kChunkWords = 200;
constexpr uint32_t kTypeInteger = 1;
constexpr uint32_t kTypeFloat = 2;
constexpr uint32_t kTypeStringWritten = 3;
constexpr uint32_t kTypeString = 4;
constexpr uint32_t kTypeTimer = 5;

}  // namespace

namespace {

// One static of the watch table: where its names are and its data offset.
struct WatchEntry {
    // Positions are word indexes into the table span, which starts after the section's count word;
    // the lengths include the word that holds the terminating NUL.
    uint32_t moduleName = 0, moduleWords = 0;
    uint32_t name = 0, nameWords = 0;
    uint32_t offset = 0;
};

// Walks the watch table: `visit` gets each static (false stops); `module` each module's name.
template <typename Visit, typename Module>
void WalkWatch(std::span<const uint32_t> table, Visit visit, Module module) {
    size_t i = 0;
    // A name ends with the first word whose top byte is zero, since characters are packed from the
    // low byte up: "abc" fits in one word, "abcd" needs a second, zero word.
    auto name = [&](uint32_t* at, uint32_t* words) {
        *at = static_cast<uint32_t>(i);
        while (i < table.size() && (table[i] >> 24) != 0) ++i;
        if (i >= table.size()) return false;
        ++i;
        *words = static_cast<uint32_t>(i - *at);
        return true;
    };
    while (i < table.size()) {
        WatchEntry e;
        // A table cut short inside a name or before the count of statics ends the walk quietly;
        // callers just see fewer entries.
        if (!name(&e.moduleName, &e.moduleWords) || i >= table.size()) return;
        if (!module(e)) return;
        const uint32_t statics = table[i++];
        for (uint32_t s = 0; s < statics; ++s) {
            if (i >= table.size()) return;
            e.offset = table[i++];
            if (!name(&e.name, &e.nameWords)) return;
            if (!visit(e)) return;
        }
    }
}

std::string Unpacked(std::span<const uint32_t> table, uint32_t at, uint32_t words) {
    std::string text;
    for (uint32_t w = 0; w < words; ++w)
        for (int b = 0; b < 4; ++b) {
            const char c = static_cast<char>(table[at + w] >> (8 * b));
            if (c == '\0') return text;
            text.push_back(c);
        }
    return text;
}

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

}  // namespace

// The handle is the static's running number across the whole table, counted from 0 in walk order,
// and the first match wins. It stays -1 on each failure.
uint16_t VirtualMachine::vm_watch_find(std::string_view name, int32_t* handle) {
    *handle = -1;
    if (const uint16_t s = m_loadStatus.load()) return s;
    const std::span<const uint32_t> table(&m_memory[m_sections.watch + 1], m_sections.watchCount);
    // The last dot splits the name: "a.b.c" looks for "c" in module "a.b". Without a dot every
    // module matches, so the first static of that name is taken.
    const size_t dot = name.rfind('.');
    const std::string_view module = dot == std::string_view::npos ? std::string_view() : name.substr(0, dot);
    const std::string_view item = dot == std::string_view::npos ? name : name.substr(dot + 1);
    int32_t n = 0;
    bool moduleMatches = false;
    WalkWatch(
        table,
        [&](const WatchEntry& e) {
            if (moduleMatches && SameText(Unpacked(table, e.name, e.nameWords), item)) {
                *handle = n;
                return false;
            }
            // Statics of other modules are counted too, which keeps the number equal to the one
            // FindHandle reaches for the same entry.
            ++n;
            return true;
        },
        [&](const WatchEntry& e) {
            moduleMatches = dot == std::string_view::npos || SameText(Unpacked(table, e.moduleName, e.moduleWords), module);
            return true;
        });
    return *handle < 0 ? kErrStaticNotFound : 0;
}

namespace {

bool FindHandle(std::span<const uint32_t> table, int32_t handle, WatchEntry* found) {
    int32_t n = 0;
    bool hit = false;
    WalkWatch(
        table,
        [&](const WatchEntry& e) {
            if (n++ == handle) {
                *found = e;
                hit = true;
                return false;
            }
            return true;
        },
        [](const WatchEntry&) { return true; });
    return hit && handle >= 0;
}

}  // namespace

// Takes the static's offset from the watch table, looks that offset up in the module records to
// get its data-table entry, then decodes the type and size from the descriptor there.
uint16_t VirtualMachine::vm_watch_info(int32_t handle, uint32_t info[5]) {
    if (const uint16_t s = m_loadStatus.load()) return s;
    const std::span<const uint32_t> table(&m_memory[m_sections.watch + 1], m_sections.watchCount);
    WatchEntry e;
    if (!FindHandle(table, handle, &e)) return kErrStaticHandle;
    // The static's data-table entry: the static module record pair that holds its offset.
    uint32_t entry = UINT32_MAX;
    // Records vary in length: a header word that counts the pairs, then two words a pair, so a
    // record with 3 pairs moves p on by 7.
    for (uint32_t r = 0, p = m_sections.modules + 1; r < m_sections.moduleCount && entry == UINT32_MAX; ++r) {
        const uint32_t header = m_memory[p];
        for (uint32_t k = 0; k < (header & kOperandMask); ++k)
            if ((header & kModuleStatic) != 0 && m_memory[p + 1 + 2 * k] == e.offset) {
                entry = m_memory[p + 2 + 2 * k] & kOperandMask;
                break;
            }
        p += 1 + 2 * (header & kOperandMask);
    }
    bool ok = true;
    uint32_t descriptor = entry == UINT32_MAX ? 0 : DataWord(entry, &ok);
    uint32_t count = 1;
    uint32_t headerWords = 0;
    if ((descriptor >> 24) == kDataArray) {
        const uint32_t d = descriptor & 0xFFFF;
        headerWords = 2 * d + 1;
        uint64_t elements = 1;
        for (uint32_t k = 0; k < d && ok; ++k) {
            const auto lo = static_cast<int32_t>(DataWord(entry + 1 + 2 * k, &ok));
            const auto hi = static_cast<int32_t>(DataWord(entry + 2 + 2 * k, &ok));
            // Bounds are inclusive, so 0 to 9 gives 10 elements. Widening to 64 bits keeps the
            // difference of extreme bounds from overflowing.
            elements *= hi >= lo ? uint64_t(int64_t{hi} - lo + 1) : 0;
        }
        // The word after the bounds decides where the index of the element's entry is read: data
        // word 0 when it is zero, otherwise the word that follows it.
        const uint32_t element = DataWord(DataWord(entry + 1 + 2 * d, &ok) == 0 ? 0 : entry + 2 + 2 * d, &ok);
        descriptor = DataWord(element, &ok);
        // For string arrays the count is in words: each element takes a header word and its
        // capacity rounded up, so capacity 10 makes 4 words. A string outside an array counts as
        // 1.
        if ((descriptor >> 24) == kDataString) elements *= (DataWord(element + 1, &ok) + 3) / 4 + 1;
        count = static_cast<uint32_t>(std::min<uint64_t>(elements, UINT32_MAX));
    }
    const uint32_t kind = descriptor >> 24;
    info[0] = kind == kDataInteger ? kTypeInteger
              : kind == kDataFloat ? kTypeFloat
              : kind == kDataString ? kTypeString
              : kind == kDataTimer ? kTypeTimer
                                   : 0;
    info[1] = count;
    info[2] = e.offset;
    info[3] = headerWords;
    info[4] = e.nameWords;
    return 0;
}

// Gives the module's name words and then the static's, each with its terminating word; info[4] of
// vm_watch_info tells how many of them belong to the static.
uint16_t VirtualMachine::vm_watch_names(int32_t handle, std::vector<uint32_t>* words) {
    if (const uint16_t s = m_loadStatus.load()) return s;
    const std::span<const uint32_t> table(&m_memory[m_sections.watch + 1], m_sections.watchCount);
    WatchEntry e;
    if (!FindHandle(table, handle, &e)) return kErrStaticHandle;
    words->assign(table.begin() + e.moduleName, table.begin() + e.moduleName + e.moduleWords);
    words->insert(words->end(), table.begin() + e.name, table.begin() + e.name + e.nameWords);
    return 0;
}

// Modules are numbered from 0 in table order. A number past the last one still returns 0, with
// `words` left empty.
uint16_t VirtualMachine::vm_watch_module(int32_t module, std::vector<uint32_t>* words) {
    if (const uint16_t s = m_loadStatus.load()) return s;
    const std::span<const uint32_t> table(&m_memory[m_sections.watch + 1], m_sections.watchCount);
    words->clear();
    int32_t n = 0;
    WalkWatch(
        table, [](const WatchEntry&) { return true; },
        [&](const WatchEntry& e) {
            if (n++ != module) return true;
            words->assign(table.begin() + e.moduleName, table.begin() + e.moduleName + e.moduleWords);
            return false;
        });
    return 0;
}

uint16_t VirtualMachine::vm_watch_read(uint32_t offset, uint32_t type, uint32_t chunk, uint32_t total,
                                       std::vector<uint32_t>* words) {
    words->clear();
    if (const uint16_t s = m_loadStatus.load()) return s;
    // The variable lies inside the global data, the chunk inside the variable.
    if (uint64_t{offset} + total > m_layout.globalWords) return kErrStaticOverrun;
    const uint64_t from = uint64_t{kChunkWords} * chunk;
    // With a total of 450, chunks 0 to 2 give 200, 200 and 50 words and chunk 3 is refused. A
    // total of 400 refuses chunk 2, but a total of 0 accepts chunk 0.
    if (from > total || (from == total && total != 0)) return kErrStaticChunk;
    // A type outside the known codes, such as the 0 vm_watch_info gives for an unmatched kind,
    // succeeds with no words.
    if (type != kTypeInteger && type != kTypeFloat && type != kTypeStringWritten && type != kTypeString &&
        type != kTypeTimer)
        return 0;
    const uint64_t n = std::min<uint64_t>(kChunkWords, total - from);
    for (uint64_t w = 0; w < n; ++w) {
        const uint32_t value = m_memory[m_layout.globalData + offset + from + w];
        // A timer is stored as a clock reading and shown as time elapsed: 4200 stored, read at
        // clock 5000, gives 800. Unsigned subtraction keeps this right when the clock wraps.
        words->push_back(type == kTypeTimer ? m_vmMillis.load() - value : value);
    }
    return 0;
}

uint16_t VirtualMachine::vm_watch_write(uint32_t offset, uint32_t type, uint32_t chunk, uint32_t total,
                                        std::span<const uint32_t> words) {
    if (const uint16_t s = m_loadStatus.load()) return s;
    if (uint64_t{offset} + total > m_layout.globalWords) return kErrStaticOverrun;
    const uint64_t from = uint64_t{kChunkWords} * chunk;
    if (from > total || (from == total && total != 0)) return kErrStaticChunk;
    if (words.size() > total - from) return kErrStaticOverrun;
    const uint32_t base = m_layout.globalData + offset;
    for (size_t w = 0; w < words.size(); ++w) {
        uint32_t value = words[w];
        const uint64_t at = from + w;
        // The inverse of the read: writing 800 at clock 5000 stores 4200.
        if (type == kTypeTimer) value = m_vmMillis.load() - value;
        if ((type == kTypeStringWritten || type == kTypeString) && at == 0) {
            // The header keeps the variable's capacity; the length is clipped to it.
            const uint32_t capacity = m_memory[base] & 0xFFFF;
            // With a capacity of 20, a written length of 30 is stored as 20; the capacity bits
            // sent by the caller are ignored.
            const uint32_t length = std::min(value >> 16, capacity);
            value = length << 16 | capacity;
        }
        m_memory[base + at] = value;
    }
    // The words are already stored when this status is given; it means the variable goes on after
    // them. Writing 200 of 450 words from chunk 0 returns it, the last 50 return 0.
    return from + words.size() < total ? kErrStaticUnderrun : 0;
}

}  // namespace vm::vvm
