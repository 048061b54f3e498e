/*
 * Translates API type numbers into VARIANT types and turns enumeration text into value and text
 * pairs. Parse fills the pair list in text order, and the lookups search it from the front, so the
 * first of two equal values wins.
 */
#include "VornControls/tools/APIDataType.h"

#include "VornControls/tools/EnumeratedType.h"
#include "platform/sys/NumberText.h"

namespace vm::vorn {

VARTYPE VariantTypeForAPIType(APIDataType type) {
    switch (type) {
        case 0: case 4: case 6: return VT_I2;
        case 1: case 5: case 7: case 23: case 24: return VT_I4;
        case 2: return VT_R4;
        case 3: case 21: return VT_BSTR;
        case 8: return VT_BOOL;
        case 9: case 12: case 15: case 18: return static_cast<VARTYPE>(VT_ARRAY | VT_I2);
        case 10: case 13: case 16: case 19: return static_cast<VARTYPE>(VT_ARRAY | VT_I4);
        case 11: case 14: case 17: case 20: return static_cast<VARTYPE>(VT_ARRAY | VT_R4);
        case 22: return VT_DATE;
        // A type number not listed above has no VARIANT counterpart and gives VT_EMPTY.
        default: return VT_EMPTY;
    }
}

namespace {

std::string_view TrimLeading(std::string_view text) {
    while (!text.empty() && (text.front() == ':' || text.front() == ' ')) text.remove_prefix(1);
    return text;
}

}  // namespace

// Appends to the pairs already held, so a second call adds to the first. With the quotes included,
// "0:Off;1:On" gives 0 with Off and 1 with On: the number is scanned, the colon trimmed, and the
// outer quotes dropped at both ends.
void CEnumeratedType::Parse(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == '"') ++i;
    while (i < text.size()) {
        const vm::sys::ScannedNumber number = vm::sys::ScanInteger(text.substr(i), 10);
        const int32_t value = vm::sys::ClampToLong(number);
        i += number.length;
        const std::size_t end = text.find(';', i);
        if (end == std::string_view::npos) {
            std::string_view last = text.substr(i);
            // A final number with nothing after it adds no pair, whereas one followed by a
            // semicolon is stored with an empty text.
            if (!last.empty()) {
                last = TrimLeading(last);
                while (!last.empty() && last.back() == '"') last.remove_suffix(1);
                m_pairs.push_back(CEnumValue{std::string(last), value});
            }
            return;
        }
        m_pairs.push_back(CEnumValue{std::string(TrimLeading(text.substr(i, end - i))), value});
        i = end + 1;
    }
}

bool CEnumeratedType::LookupText(int32_t value, std::string& text) const {
    for (const CEnumValue& pair : m_pairs)
        if (pair.value == value) {
            text = pair.text;
            return true;
        }
    return false;
}

// Returns the list's size when the value is missing, so the result must be checked before it is
// used as an index.
std::size_t CEnumeratedType::IndexOf(int32_t value) const {
    for (std::size_t i = 0; i < m_pairs.size(); ++i)
        if (m_pairs[i].value == value) return i;
    return m_pairs.size();
}

}  // namespace vm::vorn
