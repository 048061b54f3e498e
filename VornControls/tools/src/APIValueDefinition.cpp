/*
 * Converts the values of one parameter between a raw 32-bit word, a typed VARIANT and text. The
 * numeric type code given at construction picks the case in each conversion: ValueFromRaw turns
 * words into VARIANTs, FormatValue turns VARIANTs into text and ParseValue turns text back. For
 * types 4 to 7 the units text is also parsed into a list of value and text pairs, which the
 * enumeration lookups share, so that list has to be rebuilt whenever the units text changes.
 */
#include "VornControls/tools/APIValueDefinition.h"

#include <cstdio>
#include <cstring>

#include "VornControls/tools/ZLVXMLDoc.h"
#include "common/host/PackedDate.h"
#include "platform/sys/NumberText.h"

namespace vm::vorn {

namespace {

// Full month names as the C locale prints them, whatever locale the program runs in.
constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};

bool IsInteger(const VARIANT& v) { return v.vt == VT_I2 || v.vt == VT_I4; }

// Anything that is not a signed 16- or 32-bit integer, an empty VARIANT included, counts as 0, so
// callers that care test IsInteger first.
int32_t IntegerOf(const VARIANT& v) { return v.vt == VT_I2 ? v.iVal : v.vt == VT_I4 ? v.lVal : 0; }

// Keeps the low 16 bits and reads them as signed: 0x0001FFFF becomes -1.
vm::com::Variant Short(uint32_t raw) { return vm::com::Variant(static_cast<SHORT>(static_cast<uint16_t>(raw))); }

vm::com::Variant Long(uint32_t raw) { return vm::com::Variant(static_cast<LONG>(raw)); }

std::string Printf(const char* format, auto... args) {
    char buffer[128];
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    // snprintf returns the length the full text needs, which can exceed the buffer, so the count
    // is cut to the 127 characters really stored; an error gives an empty string.
    return std::string(buffer, n < 0 ? 0 : static_cast<std::size_t>(n) < sizeof buffer ? n : sizeof buffer - 1);
}

bool FormatDate(DATE date, std::string& text) {
    vm::com::DateParts p;
    // The month is checked here because it indexes kMonthNames below.
    if (!vm::com::PartsFromDate(date, &p) || p.month < 1 || p.month > 12) return false;
    text = Printf("%02d %s %d, %02d:%02d:%02d", p.day, kMonthNames[p.month - 1], p.year, p.hour, p.minute, p.second);
    return true;
}

}  // namespace

// Checks each field on its own, so 31 February passes; ToVariant still depends on PackedDateToDate
// accepting the whole date.
bool CCurrentValue::IsPackedDate(uint32_t word) {
    const vm::host::PackedDateParts p = vm::host::UnpackDate(word);
    return p.month >= 1 && p.month <= 12 && p.day >= 1 && p.day <= 31 && p.hour <= 23 && p.minute <= 59 &&
           p.second <= 59;
}

vm::com::Variant CCurrentValue::ToVariant(uint32_t word) {
    DATE date = 0;
    if (IsPackedDate(word) && vm::host::PackedDateToDate(vm::host::UnpackDate(word), &date))
        return vm::com::Variant::Date(date);
    // A word that is no date is kept as its unsigned number, which a double holds exactly.
    // FormatValue refuses such a value for type 22, since it is not a VT_DATE.
    return vm::com::Variant(static_cast<DOUBLE>(word));
}

// The highest byte is the first character: 0x41424344 gives "ABCD". Filling runs from the last
// character forwards and stops at the first zero byte, so 0x00414243 gives " ABC" with a leading
// space.
std::string FourCharacterCode(uint32_t word) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((word >> (8 * i)) & 0xFF);
        if (c == '\0') break;
        text[static_cast<std::size_t>(3 - i)] = c;
    }
    return text;
}

// Short text is padded with spaces at the end, and characters after the fourth are ignored: "AB"
// gives 0x41422020. Once a zero character is met, the rest counts as padding too.
uint32_t PackFourCharacterCode(std::string_view text) {
    uint32_t word = 0;
    bool ended = false;
    for (std::size_t i = 0; i < 4; ++i) {
        ended = ended || i >= text.size() || text[i] == '\0';
        // Without the cast to an unsigned byte, a character above 0x7F could be sign-extended and
        // overwrite the bytes already packed.
        word = word << 8 | (ended ? 0x20u : static_cast<uint8_t>(text[i]));
    }
    return word;
}

CAPIValueDefinition::CAPIValueDefinition(std::string unitsText, APIDataType type, const VARIANT& minimum,
                                         const VARIANT& maximum, const VARIANT& defaultValue, int16_t decimalPlaces)
    : m_unitsText(std::move(unitsText)),
      m_type(type),
      m_minimum(minimum),
      m_maximum(maximum),
      m_default(defaultValue),
      m_decimalPlaces(decimalPlaces) {
    if (m_type >= 4 && m_type <= 7) ParseEnumeration();
}

CAPIValueDefinition::CAPIValueDefinition(std::string unitsText, APIDataType type, uint32_t rawMinimum,
                                         uint32_t rawMaximum, uint32_t rawDefault, int16_t decimalPlaces)
    : m_unitsText(std::move(unitsText)), m_type(type), m_decimalPlaces(decimalPlaces) {
    // Types 3 and 21 carry text, so their limits stay unset. The default is still converted: type
    // 21 gets its four characters, type 3 an empty VARIANT.
    if (m_type != 3 && m_type != 21) {
        m_minimum = ValueFromRaw(rawMinimum);
        m_maximum = ValueFromRaw(rawMaximum);
    }
    m_default = ValueFromRaw(rawDefault);
    if (IsEnumerated()) ParseEnumeration();
}

void CAPIValueDefinition::ParseEnumeration() {
    m_enumeration.RemoveAll();
    m_enumeration.Parse(m_unitsText);
}

void CAPIValueDefinition::SetUnitsText(std::string_view text) {
    m_unitsText = std::string(text);
    if (m_type >= 4 && m_type <= 7) ParseEnumeration();
}

// Reads m_type, which the constructor must therefore have set before it converts the limits.
vm::com::Variant CAPIValueDefinition::ValueFromRaw(uint32_t raw) const {
    switch (m_type) {
        case 0: case 4: case 6: return Short(raw);
        case 1: case 5: case 7: case 23: case 24: return Long(raw);
        case 2: {
            float value;
            // Copies the bits and does no numeric conversion: 0x3F800000 becomes 1.0.
            std::memcpy(&value, &raw, sizeof value);
            return vm::com::Variant(value);
        }
        case 8: return vm::com::Variant(raw != 0);
        case 21: return vm::com::Variant(FourCharacterCode(raw));
        case 22: return CCurrentValue::ToVariant(raw);
        default: return vm::com::Variant();
    }
}

// Succeeds only when the VARIANT's own type suits m_type; no value is coerced.
bool CAPIValueDefinition::FormatValue(const VARIANT& value, std::string& text) const {
    text.clear();
    bool ok = false;
    switch (m_type) {
        case 0: case 1:
            if ((ok = IsInteger(value))) text = std::to_string(IntegerOf(value));
            break;
        case 2:
            if ((ok = value.vt == VT_R4)) text = FormatFixedPoint(value.fltVal, m_decimalPlaces);
            break;
        case 3: case 21:
            if ((ok = value.vt == VT_BSTR)) text = std::string(vm::com::BstrView(value.bstrVal));
            break;
        case 4: case 5:
            ok = IsInteger(value) && m_enumeration.LookupText(IntegerOf(value), text);
            break;
        case 6: case 7:
            // The VARIANT's type, not m_type, chooses the width. A 16-bit value is sign-extended
            // first and four digits are only a minimum, so 255 gives "0x00FF" but -1 gives
            // "0xFFFFFFFF".
            if (value.vt == VT_I2) {
                ok = true;
                text = Printf("0x%.4X", static_cast<unsigned>(static_cast<int32_t>(value.iVal)));
            } else if (value.vt == VT_I4) {
                ok = true;
                text = Printf("0x%.8X", static_cast<unsigned>(value.lVal));
            }
            break;
        case 8:
            if ((ok = value.vt == VT_BOOL)) text = value.boolVal == VARIANT_TRUE ? "1" : "0";
            break;
        case 22:
            ok = value.vt == VT_DATE && FormatDate(value.date, text);
            break;
        case 23:
            if ((ok = value.vt == VT_I4)) {
                const auto word = static_cast<uint32_t>(value.lVal);
                text = Printf("%u.%u.%u.%u", word >> 24, (word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF);
            }
            break;
        case 24:
            if ((ok = value.vt == VT_I4)) text = std::to_string(static_cast<uint32_t>(value.lVal));
            break;
        default:
            break;
    }
    // Makes false go with an empty text, whatever a failed lookup or date conversion left behind.
    if (!ok) text.clear();
    return ok;
}

// Does not compare the result with the minimum or maximum. When it returns false, value is
// unchanged.
bool CAPIValueDefinition::ParseValue(std::string_view text, vm::com::Variant& value) const {
    switch (m_type) {
        case 0: value = vm::com::Variant(static_cast<SHORT>(vm::sys::ParseDecimalPrefix(text))); return true;
        case 1: value = vm::com::Variant(static_cast<LONG>(vm::sys::ParseDecimalPrefix(text))); return true;
        case 2: value = vm::com::Variant(static_cast<FLOAT>(vm::sys::ParseReal(text))); return true;
        case 3: case 21: value = vm::com::Variant(text); return true;
        case 4: case 5: {
            int32_t number = 0;
            if (!m_enumeration.GetSize() || !EnumTextToValue(text, number)) return false;
            value = m_type == 4 ? vm::com::Variant(static_cast<SHORT>(number)) : vm::com::Variant(static_cast<LONG>(number));
            return true;
        }
        case 6: case 7: {
            // The bit pattern that FormatValue writes: "0xFFFF8000" reads back as -32768.
            const uint32_t word = vm::sys::ClampToDWord(vm::sys::ScanInteger(text, 16));
            value = m_type == 6 ? Short(word) : Long(word);
            return true;
        }
        case 8:
            value = vm::com::Variant(vm::sys::ParseDecimalPrefix(text) != 0);
            return true;
        case 24:
            // Unsigned: every text FormatValue writes ("4294967295") reads back as the same word.
            value = Long(vm::sys::ClampToDWord(vm::sys::ScanInteger(text, 10)));
            return true;
        // Types 22 and 23 end here: they can be formatted but not read back.
        default:
            return false;
    }
}

// The match is exact, and among entries with equal text the first one wins.
bool CAPIValueDefinition::EnumTextToValue(std::string_view text, int32_t& value) const {
    for (std::size_t i = 0; i < m_enumeration.GetSize(); ++i)
        if (m_enumeration[i].text == text) {
            value = m_enumeration[i].value;
            return true;
        }
    return false;
}

bool CAPIValueDefinition::EnumValueToText(int32_t value, std::string& text) const {
    return m_enumeration.LookupText(value, text);
}

bool CAPIValueDefinition::ListSmallRange(std::vector<std::string>& texts) const {
    if (m_type != 0 && m_type != 1 && m_type != 24) return false;
    // 64-bit arithmetic keeps the difference of two extreme 32-bit limits from overflowing.
    const int64_t minimum = IntegerOf(m_minimum);
    const int64_t maximum = IntegerOf(m_maximum);
    // Limits 0 and 15 give 16 texts; 0 and 16 are refused, as are equal limits. The texts are
    // appended to what the caller's vector already holds.
    if (minimum >= maximum || maximum - minimum >= 16) return false;
    for (int64_t v = minimum; v <= maximum; ++v) texts.push_back(std::to_string(v));
    return true;
}

bool CAPIValueDefinition::GetEnumMap(std::map<int32_t, std::string>& map) const {
    map.clear();
    // Ordered by value, and a later entry replaces an earlier one with the same value;
    // GetEnumTexts keeps list order and duplicates.
    for (std::size_t i = 0; i < m_enumeration.GetSize(); ++i) map[m_enumeration[i].value] = m_enumeration[i].text;
    return !map.empty();
}

bool CAPIValueDefinition::GetEnumTexts(std::vector<std::string>& texts) const {
    texts.clear();
    for (std::size_t i = 0; i < m_enumeration.GetSize(); ++i) texts.push_back(m_enumeration[i].text);
    return !texts.empty();
}

}  // namespace vm::vorn
