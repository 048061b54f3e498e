/*
 * Splits the descriptive string of a system file into release name, build number, variant and
 * service pack, compares two such strings, and formats a release as text again. Parse first runs
 * Normalize, which rewrites m_text in place, and then reads the parts from left to right.
 */
#include "VornControls/tools/SystemFileString.h"

#include <cctype>

#include "platform/sys/NumberText.h"

namespace vm::vorn {

namespace {

// tolower is undefined for negative char values, hence the detour through unsigned char.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::size_t FindNoCase(const std::string& text, const std::string& word) {
    if (word.size() > text.size()) return std::string::npos;
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < word.size() && Lower(text[i + k]) == Lower(word[k])) ++k;
        if (k == word.size()) return i;
    }
    return std::string::npos;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

}  // namespace

// Reduces a path to the release text: "dir/Srv Build 12 SP3.bin" becomes "Srv Build 12 SP3". The
// word "Build" must appear in exactly this case; without it m_text stays unchanged.
bool CZLVSystemFileString::Normalize() {
    const std::size_t build = m_text.find("Build");
    if (m_text.empty() || build == std::string::npos) return false;
    // With "Build" at position 0, build - 1 would wrap around and search the whole string.
    const std::size_t separator = build == 0 ? std::string::npos : m_text.find_last_of("\\/", build - 1);
    std::string text = separator == std::string::npos ? m_text : m_text.substr(separator + 1);
    const std::size_t dot = text.find('.');
    // The first dot after the separator ends the text. If it stands before "Build", the word is
    // cut off too and Parse returns false.
    if (dot != std::string::npos) text.erase(dot);
    std::string cleaned;
    for (char c : text)
        if (c != '/') cleaned += c;
    m_text = cleaned;
    return true;
}

bool CZLVSystemFileString::Parse(SystemFileRelease& release) {
    if (!Normalize()) return false;
    const std::size_t build = FindNoCase(m_text, "build");
    if (build == std::string::npos) return false;
    // Earlier contents of the caller's release are discarded only once a build word has been
    // found.
    release = SystemFileRelease{};
    release.name = m_text.substr(0, build);
    while (!release.name.empty() && release.name.back() == ' ') release.name.pop_back();
    std::size_t i = build + 5;
    while (i < m_text.size() && m_text[i] == ' ') ++i;
    int64_t number = 0;
    // Once number exceeds INT32_MAX it stops growing, but the remaining digits are still consumed.
    // 99999999999 therefore yields INT32_MAX without overflowing the 64-bit value.
    for (; i < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[i])); ++i)
        if (number <= INT32_MAX) number = number * 10 + (m_text[i] - '0');
    release.build = number > INT32_MAX ? INT32_MAX : static_cast<int32_t>(number);
    while (i < m_text.size() && m_text[i] == ' ') ++i;
    release.variant = m_text.substr(i);
    // The first "sp" in any case starts the service pack: "SP3" gives servicePack 3 and an empty
    // variant.
    const std::size_t sp = FindNoCase(release.variant, "sp");
    if (sp != std::string::npos) {
        if (sp + 2 < release.variant.size())
            release.servicePack = vm::sys::ParseDecimalPrefix(std::string_view(release.variant).substr(sp + 2));
        release.variant.erase(sp);
    }
    return true;
}

// Works on copies because Parse changes its object. Build number and service pack are not
// compared, and a string that cannot be parsed matches nothing.
bool CZLVSystemFileString::SameRelease(const std::string& other) const {
    CZLVSystemFileString mine(m_text), theirs(other);
    SystemFileRelease a, b;
    return mine.Parse(a) && theirs.Parse(b) && EqualNoCase(a.name, b.name) && EqualNoCase(a.variant, b.variant);
}

std::string CZLVSystemFileString::FormatRelease(const SystemFileRelease& release) {
    std::string text = release.name + " Build " + std::to_string(release.build);
    // An empty variant and a service pack of 0 are left out: "Srv", 12 and 3 without a variant
    // give "Srv Build 12 SP3".
    if (!release.variant.empty()) text += " " + release.variant;
    if (release.servicePack > 0) text += " SP" + std::to_string(release.servicePack);
    return text;
}

std::string CZLVSystemFileString::VariantOrNone(const SystemFileRelease& release) {
    return release.variant.empty() ? "None" : release.variant;
}

}  // namespace vm::vorn
