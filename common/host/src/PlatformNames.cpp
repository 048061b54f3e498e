/*
 * Maps platform codes to names and families, and a name or banner text back to a code. The code is
 * the index into kPlatforms, which the lookups share; a few CAN node types are translated to codes
 * of the same table. Unknown input gives null, -1, an empty string or 0, depending on the
 * function.
 */
#include "common/host/PlatformNames.h"

#include <cstring>

namespace vm::host {

namespace detail {

struct PlatformEntry {
    const char* name;    // null: empty entry
    const char* family;  // null: no family
};

constexpr int kPlatformCount = 37;

// Entries must keep their positions, since the index is the platform code and the functions below
// use codes such as 14, 27 and 31 directly. Codes 5, 33 and 34 have a family but no name, and code
// 11 has neither.
const PlatformEntry kPlatforms[kPlatformCount] = {
    {"Hadrune", nullptr},                          // 0
    {"Kelbrant 50", nullptr},                      // 1
    {"Tavrix BX", "Tavrix"},                       // 2
    {"Tavrix PC", "Tavrix"},                       // 3
    {"Tavrix PC2", "Tavrix"},                      // 4
    {nullptr, "Tavrix"},                           // 5
    {"Tavrix RK", "Tavrix"},                       // 6
    {"Kelbrant 34", nullptr},                      // 7
    {"Kelbrant 51", nullptr},                      // 8
    {"Tavrix PCI", "Tavrix"},                      // 9
    {"VornDrive", nullptr},                        // 10
    {nullptr, nullptr},                            // 11
    {"Virtual Controller", "Tavrix e100"},         // 12
    {"Jovask 34", "Tavrix"},                       // 13
    {"VornDrive II", "Roskelt"},                   // 14
    {"Trenvold+ II", "Roskelt"},                   // 15
    {"Trenvold II", "Roskelt"},                    // 16
    {"Tavrix BX II", "Tavrix"},                    // 17
    {"WexanAmp", "Pendrel"},                       // 18
    {"Tavrix ST", "Tavrix"},                       // 19
    {"Tavrix ES", "Tavrix"},                       // 20
    {"Pendrel", "Pendrel"},                        // 21
    {"DSP controller", nullptr},                   // 22
    {"Tavrix ESB", "Tavrix"},                      // 23
    {"Serial ICM controller", nullptr},            // 24
    {"TZ-410", "Roskelt"},                         // 25
    {"Solmira", "Pendrel"},                        // 26
    {"Pendrel e100", "Pendrel e100"},              // 27
    {"No controller found", nullptr},              // 28
    {"Tavrix PCI-2", "Tavrix"},                    // 29
    {"K7 Drive", "K7 Drive"},                      // 30
    {"Tavrix e100", "Tavrix e100"},                // 31
    {"Dunmora e100", "Pendrel e100"},              // 32
    {nullptr, "K7 Drive"},                         // 33
    {nullptr, "JQD"},                              // 34
    {"Dunmora e100 with Vorn", "Tavrix e100"},     // 35
    {"Tavrix ESB-2", "Tavrix"},                    // 36
};

// Only ASCII letters are folded, whatever the locale. A shorter string ends the loop, because its
// terminator differs from the other string's character.
bool EqualsIgnoringCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a);
        unsigned char cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
        if (ca != cb) return false;
        if (ca == '\0') return true;
    }
}

}  // namespace detail

const char* GetPlatformName(int32_t code) {
    // The unsigned cast turns a negative code into a huge value, so one comparison covers both
    // ends.
    if (static_cast<uint32_t>(code) >= static_cast<uint32_t>(detail::kPlatformCount)) return nullptr;
    return detail::kPlatforms[code].name;
}

int32_t GetPlatformFromName(const char* text) {
    if (!text) return -1;
    // Text that starts with a capital K and a 7 gives code 30 whatever follows, before the table
    // is searched.
    if (text[0] == 'K' && text[1] == '7') return 30;
    for (int32_t code = 0; code < detail::kPlatformCount; ++code) {
        const char* name = detail::kPlatforms[code].name;
        if (name && detail::EqualsIgnoringCase(text, name)) return code;
    }
    // A banner: a name followed by a blank and more text. The longest such name wins, so that a
    // name that begins another platform's name does not capture that platform's banners.
    int32_t best = -1;
    std::size_t bestLength = 0;
    for (int32_t code = 0; code < detail::kPlatformCount; ++code) {
        const char* name = detail::kPlatforms[code].name;
        if (!name) continue;
        const std::size_t n = std::strlen(name);
        // Unlike the exact search above, this comparison is case-sensitive.
        if (std::strncmp(text, name, n) != 0) continue;
        // The whole name matched, so text has at least n characters and text[n] is at worst its
        // terminator.
        const char next = text[n];
        const bool matches = next == ' ' || (next == 'B' && (code == 27 || code == 31 || code == 32));
        // A banner for code 35 also begins with the 12-character name of code 32 and a blank, but
        // the 22-character name of code 35 wins.
        if (matches && n > bestLength) {
            best = code;
            bestLength = n;
        }
    }
    return best;
}

bool IsRoskeltPlatform(int32_t code) { return code == 14 || code == 15 || code == 16 || code == 25; }

const char* GetPlatformFamilyName(int32_t code) {
    if (IsRoskeltPlatform(code)) return "Roskelt";
    if (code < 2 || code >= detail::kPlatformCount) return nullptr;
    return detail::kPlatforms[code].family;
}

const char* GetCANNodeTypeName(int32_t type) {
    // Every type up to 15 ends here, negative ones included. Unlisted types above that, such as 16
    // or 43, give an empty string and not null.
    if (type <= 15) return "Remote IO (DS401)";
    switch (type) {
        case 37: return GetPlatformName(27);
        case 38: return GetPlatformName(31);
        case 39: return GetPlatformName(32);
        case 40: return "Remote Encoder (DS406)";
        case 41: return "HMI Panel";
        case 42: return "Remote Drive (DS402)";
        case 255: return "Custom Node";
        default: return "";
    }
}

// Repeats the type and code pairs of GetCANNodeTypeName, so both switches must change together.
// Other types give 0, which is itself an index in the table.
int32_t GetPlatformFromCANNodeType(int32_t type) {
    switch (type) {
        case 37: return 27;
        case 38: return 31;
        case 39: return 32;
        default: return 0;
    }
}

}  // namespace vm::host
