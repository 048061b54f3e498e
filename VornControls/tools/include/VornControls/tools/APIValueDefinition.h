#pragma once
// The value of a controller keyword: its type, units or enumeration text, limits and default, and
// the conversions of its values between raw controller words, VARIANTs and text.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "VornControls/tools/APIDataType.h"
#include "VornControls/tools/EnumeratedType.h"
#include "platform/com/Variant.h"

namespace vm::vorn {

// One instance's state: its value and, once limits were stored for it, its own limits.
struct CCurrentValue {
    vm::com::Variant value;
    bool hasLimits = false;
    vm::com::Variant minimum;
    vm::com::Variant maximum;
    vm::com::Variant defaultValue;

    // A packed date and time word: the year less 2000 in bits 26-31, the month in 22-25, the day in
    // 17-21, the hour in 12-16, the minute in 6-11, the second in 0-5. True when every field is in
    // its range (month 1-12, day 1-31, hour 0-23, minute and second 0-59).
    static bool IsPackedDate(uint32_t word);
    // A VT_DATE of the word's date and time; any other word (a field out of range, or a day the
    // month lacks, such as 30 February) is a VT_R8 of the word read as unsigned.
    static vm::com::Variant ToVariant(uint32_t word);
};

class CAPIValueDefinition {
public:
    // From VARIANTs, as a document holds them: the units text is parsed into the enumeration for the
    // enumerated and hexadecimal types (4 to 7).
    CAPIValueDefinition(std::string unitsText, APIDataType type, const VARIANT& minimum, const VARIANT& maximum,
                        const VARIANT& defaultValue, int16_t decimalPlaces);
    // From raw controller words (ValueFromRaw), as a drive describes a keyword: minimum and maximum
    // stay empty for strings and four-character codes (types 3 and 21), and the units text is parsed
    // only for the enumerated types (4 and 5).
    CAPIValueDefinition(std::string unitsText, APIDataType type, uint32_t rawMinimum, uint32_t rawMaximum,
                        uint32_t rawDefault, int16_t decimalPlaces);
    virtual ~CAPIValueDefinition() = default;

    const std::string& GetUnitsText() const { return m_unitsText; }
    // Replaces the units text and parses it again for types 4 to 7.
    void SetUnitsText(std::string_view text);
    APIDataType GetType() const { return m_type; }
    VARTYPE GetVariantType() const { return VariantTypeForAPIType(m_type); }
    const vm::com::Variant& GetMinimum() const { return m_minimum; }
    const vm::com::Variant& GetMaximum() const { return m_maximum; }
    const vm::com::Variant& GetDefault() const { return m_default; }
    const CEnumeratedType& GetEnumeration() const { return m_enumeration; }
    int16_t GetDecimalPlaces() const { return m_decimalPlaces; }

    bool IsEnumerated() const { return m_type == 4 || m_type == 5; }
    bool IsHex() const { return m_type == 6 || m_type == 7; }

    // The VARIANT of a raw controller word of this type: low 16 bits for 16-bit types, the bits of a
    // float for type 2, VARIANT_TRUE for a non-zero boolean, the four-character code for type 21, the
    // packed date for type 22, the word for the other 32-bit types; empty for strings and arrays.
    vm::com::Variant ValueFromRaw(uint32_t raw) const;

    // The text of a value; false (and an empty text) when the VARIANT's type does not suit this
    // type, an enumeration has no such value, or the type has no text (arrays).
    bool FormatValue(const VARIANT& value, std::string& text) const;
    // The value of a text; false for types without text reading (arrays, dates, addresses) and for
    // enumeration texts that match no pair.
    bool ParseValue(std::string_view text, vm::com::Variant& value) const;

    // Exact, case-sensitive; the first pair that matches.
    bool EnumTextToValue(std::string_view text, int32_t& value) const;
    bool EnumValueToText(int32_t value, std::string& text) const;
    // For types 0, 1 and 24 with a minimum below the maximum and fewer than 16 steps between them:
    // the "%d" texts of every value from the minimum to the maximum.
    bool ListSmallRange(std::vector<std::string>& texts) const;
    // The pairs as a map (emptied first); true when there is at least one.
    bool GetEnumMap(std::map<int32_t, std::string>& map) const;
    // The texts in order (emptied first); true when there is at least one.
    bool GetEnumTexts(std::vector<std::string>& texts) const;

private:
    void ParseEnumeration();

    std::string m_unitsText;
    APIDataType m_type;
    vm::com::Variant m_minimum;
    vm::com::Variant m_maximum;
    vm::com::Variant m_default;
    CEnumeratedType m_enumeration;
    int16_t m_decimalPlaces;
};

// The text of a four-character code word: its bytes from the least significant up, stopping at the
// first zero byte, right-aligned in four blanks (0x41 gives three blanks and "A").
std::string FourCharacterCode(uint32_t word);
// The four-character code word of a text: its first four characters up to a NUL, the first in the
// most significant byte; positions beyond the text hold a blank ("AB" gives 0x41422020).
uint32_t PackFourCharacterCode(std::string_view text);

}  // namespace vm::vorn
