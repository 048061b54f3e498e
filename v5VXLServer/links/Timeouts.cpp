/*
 * Keeps one timeout in milliseconds per keyword number. The constructor fills the table from the
 * built-in groups and then lets registry values under the local machine replace single entries, so
 * the registry wins. Instance() builds one shared object at its first call, and since it is const,
 * later registry changes are not seen. get() is a bounds-checked lookup.
 */
#include "v5VXLServer/links/Timeouts.h"

#include <cstring>
#include <initializer_list>

#include "platform/profile/Registry.h"

namespace vm::vxl {

namespace timeouts_detail {

struct Group {
    uint32_t ms;
    std::initializer_list<int> keywords;
};

const Group kBuiltIn[] = {
    {2000, {20,  22,  23,  24,  72,  92,  97,  140, 307, 390, 391, 392, 393, 394, 396, 397, 398, 399,
            400, 401, 405, 406, 408, 409, 411, 629, 740, 767, 768, 777, 778, 792, 793, 868, 880}},
    {5000, {891, 914}},
    {6000, {402, 973}},
    {10000, {21, 200, 538, 860, 861, 862, 863, 955}},
};

// Value names hold at most 11 characters and data at most 4 bytes; the enumeration stops at the
// first value that does not fit.
constexpr size_t kNameChars = 11;
constexpr size_t kDataBytes = 4;

// The keyword a value name stands for: its leading decimal digits (none: 0); -1 beyond the table.
int KeywordOfName(const std::string& name) {
    uint64_t number = 0;
    for (char c : name) {
        if (c < '0' || c > '9') break;
        number = number * 10 + static_cast<uint64_t>(c - '0');
        // The range test inside the loop keeps number small, so a long name cannot overflow it.
        // "20ab" gives 20, and "ab" gives 0.
        if (number >= static_cast<uint64_t>(CTimeouts::kEntries)) return -1;
    }
    return static_cast<int>(number);
}

}  // namespace timeouts_detail

CTimeouts::CTimeouts() {
    for (const auto& group : timeouts_detail::kBuiltIn)
        for (int keyword : group.keywords) m_table[static_cast<size_t>(keyword)] = group.ms;
    readRegistry();
}

const CTimeouts& CTimeouts::Instance() {
    static const CTimeouts timeouts;
    return timeouts;
}

void CTimeouts::readRegistry() {
    const auto key = profile::RegKey::Open(profile::Hive::LocalMachine, "Software\\Zelvane\\Timeout");
    if (!key) return;
    for (const auto& value : key->Values()) {
        if (value.name.size() > timeouts_detail::kNameChars || value.data.size() > timeouts_detail::kDataBytes) break;
        const int keyword = timeouts_detail::KeywordOfName(value.name);
        if (keyword < 0) continue;
        // Data shorter than four bytes leaves the high bytes 0: D0 07 alone reads as 2000.
        uint8_t data[timeouts_detail::kDataBytes] = {};
        std::memcpy(data, value.data.data(), value.data.size());
        m_table[static_cast<size_t>(keyword)] = static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
                                                (static_cast<uint32_t>(data[2]) << 16) |
                                                (static_cast<uint32_t>(data[3]) << 24);
    }
}

uint32_t CTimeouts::get(int32_t keyword) const {
    // A keyword outside the table gives 0 instead of an out-of-bounds read.
    if (keyword < 0 || keyword >= kEntries) return 0;
    return m_table[static_cast<size_t>(keyword)];
}

}  // namespace vm::vxl
