/*
 * Checks how a value definition, made of a type code, a units text, limits and decimals, turns raw
 * 32-bit controller words into VARIANTs, VARIANTs into text and text back into VARIANTs. Most
 * tests walk a table of cases and build a fresh definition for each row through Value(), so the
 * rows share no state. Format() folds the success flag and the output text into one string, which
 * lets a table state a refusal as an ordinary expected text. The later tests cover the parts the
 * conversions rest on: packed dates, the enumeration parsed from the units text, the listing of
 * small ranges and the constructor that takes raw words.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "VornControls/tools/APIValueDefinition.h"

namespace vm::vorn {
namespace {

using vm::com::Variant;

// Packs a date from the low bits up: second 6 bits, minute 6, hour 5, day 5, month 4, and years
// since 2000 in the top 6. Packed(2005, 3, 14, 15, 9, 26) gives 0x14DCF25A. Nothing is masked, so
// a value too wide for its field would spill into the next one; the invalid values used below
// (month 13, hour 24, minute 60, second 60) still fit their fields.
constexpr uint32_t Packed(int year, int month, int day, int hour, int minute, int second) {
    return static_cast<uint32_t>(year - 2000) << 26 | static_cast<uint32_t>(month) << 22 |
           static_cast<uint32_t>(day) << 17 | static_cast<uint32_t>(hour) << 12 | static_cast<uint32_t>(minute) << 6 |
           static_cast<uint32_t>(second);
}

// Minimum, maximum and default stay empty Variants, so tests built on this depend only on type,
// units and decimals.
CAPIValueDefinition Value(APIDataType type, const char* units = "", int16_t decimals = 2) {
    return CAPIValueDefinition(units, type, Variant(), Variant(), Variant(), decimals);
}

std::string Format(const CAPIValueDefinition& definition, const VARIANT& value, bool* ok = nullptr) {
    std::string text = "unchanged";
    const bool formatted = definition.FormatValue(value, text);
    if (ok) *ok = formatted;
    return formatted ? text : (text.empty() ? "<none>" : "<left: " + text + ">");
}

// Every type code: the VARIANT type the table keeps, what a raw controller word becomes, and its text.
TEST(APIValue, EveryTypeFromRawWordToText) {
    const VARTYPE i2Array = VT_ARRAY | VT_I2, i4Array = VT_ARRAY | VT_I4, r4Array = VT_ARRAY | VT_R4;
    const struct {
        APIDataType type;
        const char* units;
        uint32_t raw;
        // Kept apart from rawVt because the two can differ: a text or array type has a VARIANT
        // type in the table, yet one raw word cannot fill it and gives VT_EMPTY.
        VARTYPE typeVt;
        VARTYPE rawVt;
        const char* text;  // "<none>": no text
    } cases[] = {
        {0, "", 0x0001FFFE, VT_I2, VT_I2, "-2"},  // low 16 bits
        {1, "", 0xFFFFFFFF, VT_I4, VT_I4, "-1"},
        {2, "", 0x3FC00000, VT_R4, VT_R4, "1.50"},  // the word's bits are the float 1.5
        {3, "", 0x41424344, VT_BSTR, VT_EMPTY, "<none>"},
        {4, "1 One;2 Two", 0x00010002, VT_I2, VT_I2, "Two"},
        {5, "1 One;2 Two", 1, VT_I4, VT_I4, "One"},
        {5, "1 One;2 Two", 3, VT_I4, VT_I4, "<none>"},  // no such pair
        {6, "", 0x00018000, VT_I2, VT_I2, "0xFFFF8000"},
        {7, "", 0x1234, VT_I4, VT_I4, "0x00001234"},
        {8, "", 2, VT_BOOL, VT_BOOL, "1"},
        {8, "", 0, VT_BOOL, VT_BOOL, "0"},
        {9, "", 1, i2Array, VT_EMPTY, "<none>"},
        {10, "", 1, i4Array, VT_EMPTY, "<none>"},
        {11, "", 1, r4Array, VT_EMPTY, "<none>"},
        {12, "", 1, i2Array, VT_EMPTY, "<none>"},
        {13, "", 1, i4Array, VT_EMPTY, "<none>"},
        {14, "", 1, r4Array, VT_EMPTY, "<none>"},
        {15, "", 1, i2Array, VT_EMPTY, "<none>"},
        {16, "", 1, i4Array, VT_EMPTY, "<none>"},
        {17, "", 1, r4Array, VT_EMPTY, "<none>"},
        {18, "", 1, i2Array, VT_EMPTY, "<none>"},
        {19, "", 1, i4Array, VT_EMPTY, "<none>"},
        {20, "", 1, r4Array, VT_EMPTY, "<none>"},
        {21, "", 0x5A595857, VT_BSTR, VT_BSTR, "ZYXW"},  // bytes W X Y Z from the least significant
        {21, "", 0x41, VT_BSTR, VT_BSTR, "   A"},
        {21, "", 0x41004200, VT_BSTR, VT_BSTR, "    "},  // stops at the first zero byte
        {22, "", Packed(2005, 3, 14, 15, 9, 26), VT_DATE, VT_DATE, "14 March 2005, 15:09:26"},
        {22, "", 0, VT_DATE, VT_R8, "<none>"},  // no date: the word as a number, which has no date text
        {23, "", 0xC0A80001, VT_I4, VT_I4, "192.168.0.1"},
        {24, "", 0xFFFFFFFF, VT_I4, VT_I4, "4294967295"},
        {25, "", 1, VT_EMPTY, VT_EMPTY, "<none>"},
        {0xFFFF, "", 1, VT_EMPTY, VT_EMPTY, "<none>"},
    };
    // Each row runs the whole path: type code to VARIANT type, raw word to Variant, Variant to
    // text. For type 6 the word 0x00018000 loses its high half, becomes the SHORT -32768 and is
    // shown as 0xFFFF8000.
    for (const auto& c : cases) {
        const CAPIValueDefinition definition = Value(c.type, c.units);
        EXPECT_EQ(c.typeVt, VariantTypeForAPIType(c.type)) << "type " << c.type;
        const Variant value = definition.ValueFromRaw(c.raw);
        // Here std::hex comes after the type code, so the code prints in decimal and only the raw
        // word in hexadecimal.
        EXPECT_EQ(c.rawVt, value.vt) << "type " << c.type << " raw " << std::hex << c.raw;
        EXPECT_EQ(c.text, Format(definition, value)) << "type " << c.type << " raw " << std::hex << c.raw;
    }
}

// The text depends on the VARIANT's own type as well as on the definition's. Integer types take
// both SHORT and LONG without narrowing, so type 0 shows LONG 70000 as "70000", although the same
// type made from a raw word keeps 16 bits.
TEST(APIValue, TextsOfValuesGivenAsVariants) {
    const struct {
        APIDataType type;
        // Only the real-number row depends on this: three decimals turn 1.5 into "1.500".
        int16_t decimals;
        Variant value;
        const char* text;
    } cases[] = {
        {6, 2, Variant(SHORT(0x1234)), "0x1234"},
        {6, 2, Variant(SHORT(-32768)), "0xFFFF8000"},  // widened with its sign, eight digits
        {7, 2, Variant(LONG(0x1234)), "0x00001234"},
        {6, 2, Variant(LONG(-1)), "0xFFFFFFFF"},
        {0, 2, Variant(LONG(70000)), "70000"},
        {1, 2, Variant(SHORT(-5)), "-5"},
        {2, 3, Variant(FLOAT(1.5f)), "1.500"},
        {24, 2, Variant(LONG(-1)), "4294967295"},
        {8, 2, Variant(true), "1"},
        {3, 2, Variant("text"), "text"},
        // A VARIANT of a type the value does not take gives no text.
        {0, 2, Variant(FLOAT(1.0f)), "<none>"},
        {2, 2, Variant(DOUBLE(1.0)), "<none>"},
        {8, 2, Variant(SHORT(1)), "<none>"},
        {23, 2, Variant(SHORT(1)), "<none>"},
        {22, 2, Variant(LONG(1)), "<none>"},
        {21, 2, Variant(LONG(1)), "<none>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, Format(Value(c.type, "", c.decimals), c.value)) << "type " << c.type << " " << c.text;
}

// Numbers are read leniently: leading blanks are skipped, reading stops at the first character
// that does not fit, and text without a number gives 0 and still succeeds. Range handling differs
// by type: type 0 keeps the low 16 bits, so 70000 becomes 4464, type 1 stops at 2147483647, and
// type 24 takes the full unsigned range and stores 4294967295 as -1.
TEST(APIValue, TextsReadBackAsTheValuesTheyWereWrittenFrom) {
    const struct {
        APIDataType type;
        const char* units;
        const char* text;
        bool ok;
        VARTYPE vt;
        // VARIANT_TRUE is -1, so the text "2" for type 8 is expected as -1 and not as 2 or 1.
        int32_t integer;  // iVal, lVal or boolVal
    } cases[] = {
        {0, "", " -12x", true, VT_I2, -12},
        {0, "", "70000", true, VT_I2, 70000 - 65536},  // low 16 bits
        {0, "", "abc", true, VT_I2, 0},
        {1, "", "2147483648", true, VT_I4, 2147483647},
        {4, "1 One;2 Two", "Two", true, VT_I2, 2},
        {5, "1 One;2 Two", "two", false, VT_EMPTY, 0},  // case-sensitive
        {6, "", "0x1234", true, VT_I2, 0x1234},
        {6, "", "FFFF8000", true, VT_I2, -32768},
        {7, "", "0xFFFFFFFF", true, VT_I4, -1},
        {8, "", "2", true, VT_BOOL, VARIANT_TRUE},
        {8, "", "0", true, VT_BOOL, VARIANT_FALSE},
        {24, "", "4294967295", true, VT_I4, -1},
        {9, "", "1", false, VT_EMPTY, 0},
        {22, "", "14 March 2005", false, VT_EMPTY, 0},
        {23, "", "1.2.3.4", false, VT_EMPTY, 0},
    };
    for (const auto& c : cases) {
        // Declared inside the loop so that every row starts from VT_EMPTY; a refused parse must
        // leave it that way.
        Variant value;
        EXPECT_EQ(c.ok, Value(c.type, c.units).ParseValue(c.text, value)) << c.type << " " << c.text;
        EXPECT_EQ(c.vt, value.vt) << c.type << " " << c.text;
        // Reads the union member that matches the type. After a refused parse the type is VT_EMPTY
        // and lVal means nothing, which is why the comparison below runs only for rows that
        // succeed.
        const int32_t got = value.vt == VT_I2 ? value.iVal : value.vt == VT_BOOL ? value.boolVal : value.lVal;
        if (c.ok) {
            EXPECT_EQ(c.integer, got) << c.type << " " << c.text;
        }
    }
    // Reals and strings.
    Variant value;
    // The exponent belongs to the number and the unit after it is ignored: -2.5e1 is -25.
    ASSERT_TRUE(Value(2).ParseValue("-2.5e1mm", value));
    EXPECT_EQ(VT_R4, value.vt);
    EXPECT_FLOAT_EQ(-25.0f, value.fltVal);
    ASSERT_TRUE(Value(21).ParseValue("ABCD", value));
    EXPECT_EQ("ABCD", vm::com::VariantToString(value));
}

// Every text a hexadecimal or unsigned value is shown with reads back as the same value.
TEST(APIValue, HexAndUnsignedTextsRoundTripEveryBitPattern) {
    // For type 6 each word is first cut to a SHORT, so INT32_MIN becomes 0, INT32_MAX becomes -1
    // and 0x12345678 becomes 0x5678. The value -32768 is the telling one: its text has eight
    // digits, 0xFFFF8000, and must shrink back to the same 16 bits.
    for (const int32_t word : {0, 1, -1, -32768, 32767, INT32_MIN, INT32_MAX, 0x12345678}) {
        for (const APIDataType type : {APIDataType(6), APIDataType(7), APIDataType(24)}) {
            const CAPIValueDefinition definition = Value(type);
            const Variant original = type == 6 ? Variant(static_cast<SHORT>(word)) : Variant(static_cast<LONG>(word));
            std::string text;
            ASSERT_TRUE(definition.FormatValue(original, text));
            Variant back;
            ASSERT_TRUE(definition.ParseValue(text, back)) << text;
            EXPECT_EQ(original.vt, back.vt) << text;
            // Compares iVal for type 6 and lVal for the others, since a SHORT variant sets only
            // the 16-bit member of the union.
            EXPECT_EQ(type == 6 ? original.iVal : original.lVal, type == 6 ? back.iVal : back.lVal) << text;
        }
    }
}

// IsPackedDate looks at each field by itself, while ToVariant also needs the day to exist in its
// month. A word can therefore pass the first check and still come back as a plain number.
TEST(APIValue, PackedDatesCheckTheirFieldRanges) {
    EXPECT_TRUE(CCurrentValue::IsPackedDate(Packed(2005, 3, 14, 15, 9, 26)));
    // 2063 is the last year that fits, as six bits hold 0 to 63.
    EXPECT_TRUE(CCurrentValue::IsPackedDate(Packed(2063, 12, 31, 23, 59, 59)));
    EXPECT_FALSE(CCurrentValue::IsPackedDate(0));                             // month and day 0
    EXPECT_FALSE(CCurrentValue::IsPackedDate(Packed(2005, 13, 1, 0, 0, 0)));
    EXPECT_FALSE(CCurrentValue::IsPackedDate(Packed(2005, 1, 1, 24, 0, 0)));
    EXPECT_FALSE(CCurrentValue::IsPackedDate(Packed(2005, 1, 1, 0, 60, 0)));
    EXPECT_FALSE(CCurrentValue::IsPackedDate(Packed(2005, 1, 1, 0, 0, 60)));
    // Every field in range, but February has no 30th: no date is made up, the word stays a number.
    const uint32_t february30 = Packed(2005, 2, 30, 0, 0, 0);
    EXPECT_TRUE(CCurrentValue::IsPackedDate(february30));
    const Variant value = CCurrentValue::ToVariant(february30);
    EXPECT_EQ(VT_R8, value.vt);
    // An exact comparison is sound here because a double holds every 32-bit integer without
    // rounding.
    EXPECT_EQ(static_cast<double>(february30), value.dblVal);
    const Variant zero = CCurrentValue::ToVariant(0);
    EXPECT_EQ(VT_R8, zero.vt);
    EXPECT_EQ(0.0, zero.dblVal);
    // With all bits set the month field is 15, so this is no date either. A signed reading would
    // have given -1.
    const Variant high = CCurrentValue::ToVariant(0xFFFFFFFFu);
    EXPECT_EQ(4294967295.0, high.dblVal);  // read as unsigned
}

// Pairs are split at ';' and keep their order. A part without a leading number gets the value 0, a
// ':' after the number is dropped, and so are quotes around the whole text. Blanks before the
// number and before the text are skipped, but those after the text stay, as in "Two ".
TEST(APIValue, EnumerationTexts) {
    const struct {
        const char* text;
        std::vector<std::pair<int32_t, std::string>> pairs;
    } cases[] = {
        {"0 Off;1 On;", {{0, "Off"}, {1, "On"}}},  // the trailing ';' adds nothing
        {"Off;On", {{0, "Off"}, {0, "On"}}},
        {"0: Off;1: On", {{0, "Off"}, {1, "On"}}},
        {"\"0: Off;1: On\"", {{0, "Off"}, {1, "On"}}},
        {"1 X;2 Y;4 Z", {{1, "X"}, {2, "Y"}, {4, "Z"}}},
        {"-1 Back; 2  Two ", {{-1, "Back"}, {2, "Two "}}},
        {"", {}},
        {"5", {}},  // a number without text after the last ';'
    };
    for (const auto& c : cases) {
        CEnumeratedType enumeration;
        enumeration.Parse(c.text);
        std::vector<std::pair<int32_t, std::string>> got;
        for (std::size_t i = 0; i < enumeration.GetSize(); ++i) got.emplace_back(enumeration[i].value, enumeration[i].text);
        EXPECT_EQ(c.pairs, got) << c.text;
    }
    CEnumeratedType enumeration;
    // The value 2 appears twice and both pairs are kept; lookup by value returns the first one,
    // "Y". The repeated pair also makes the count 4, which is what IndexOf gives for an absent
    // value.
    enumeration.Parse("1 X;2 Y;4 Z;2 Again");
    std::string text;
    EXPECT_TRUE(enumeration.LookupText(2, text));
    EXPECT_EQ("Y", text);
    EXPECT_FALSE(enumeration.LookupText(3, text));
    EXPECT_EQ(2u, enumeration.IndexOf(4));
    EXPECT_EQ(4u, enumeration.IndexOf(3));  // absent: the count
}

TEST(APIValue, EnumerationQueriesAndSmallRanges) {
    const CAPIValueDefinition onOff = Value(5, "0 Off;1 On");
    // Starts at a value the enumeration does not contain, so the 1 checked below must have been
    // written by the call.
    int32_t value = -1;
    EXPECT_TRUE(onOff.EnumTextToValue("On", value));
    EXPECT_EQ(1, value);
    EXPECT_FALSE(onOff.EnumTextToValue("on", value));
    std::string text;
    EXPECT_TRUE(onOff.EnumValueToText(0, text));
    EXPECT_EQ("Off", text);
    // The stale entries here and in the vector below show that the queries replace the contents of
    // the container and do not add to it.
    std::map<int32_t, std::string> map{{9, "stale"}};
    EXPECT_TRUE(onOff.GetEnumMap(map));
    EXPECT_EQ((std::map<int32_t, std::string>{{0, "Off"}, {1, "On"}}), map);
    std::vector<std::string> texts{"stale"};
    EXPECT_TRUE(onOff.GetEnumTexts(texts));
    EXPECT_EQ((std::vector<std::string>{"Off", "On"}), texts);
    // Type 1 is not enumerated: the query fails, and it also empties the vector filled by the call
    // before.
    EXPECT_FALSE(Value(1).GetEnumTexts(texts));
    EXPECT_TRUE(texts.empty());

    // Hexadecimal values parse their units text as an enumeration too, and again when it changes.
    CAPIValueDefinition hex = Value(7, "16 Sixteen");
    EXPECT_TRUE(hex.EnumValueToText(16, text));
    // Changing the units parses the enumeration afresh, so the pair for 16 is gone and not merged
    // with the new one.
    hex.SetUnitsText("32 ThirtyTwo");
    EXPECT_FALSE(hex.EnumValueToText(16, text));
    EXPECT_TRUE(hex.EnumValueToText(32, text));
    // For a plain integer "1 mm" is a unit and not a pair, even though it has the form of one.
    CAPIValueDefinition plain = Value(1, "1 mm");
    EXPECT_FALSE(plain.EnumValueToText(1, text));

    // Gives the listed texts, or the single entry "<refused>" when ListSmallRange returns false,
    // so that both outcomes compare as vectors.
    const auto range = [](APIDataType type, const Variant& minimum, const Variant& maximum) {
        const CAPIValueDefinition definition("", type, minimum, maximum, Variant(), 2);
        std::vector<std::string> list;
        return definition.ListSmallRange(list) ? list : std::vector<std::string>{"<refused>"};
    };
    // The limit is 16 values with both ends counted: 0 to 15 is listed, 0 to 16 would be 17 and is
    // refused.
    EXPECT_EQ(16u, range(0, Variant(SHORT(0)), Variant(SHORT(15))).size());
    EXPECT_EQ("15", range(0, Variant(SHORT(0)), Variant(SHORT(15))).back());
    EXPECT_EQ((std::vector<std::string>{"<refused>"}), range(0, Variant(SHORT(0)), Variant(SHORT(16))));
    EXPECT_EQ((std::vector<std::string>{"-1", "0", "1"}), range(1, Variant(LONG(-1)), Variant(LONG(1))));
    // Equal limits are refused, although they would span one value.
    EXPECT_EQ((std::vector<std::string>{"<refused>"}), range(1, Variant(LONG(1)), Variant(LONG(1))));
    // The type of the definition decides here: a real type is refused even with integer limits.
    EXPECT_EQ((std::vector<std::string>{"<refused>"}), range(2, Variant(SHORT(0)), Variant(SHORT(3))));
    // The FLOAT minimum of 5 is not used as a limit for this type; the list starts at 0 and runs
    // to the SHORT maximum, 2.
    EXPECT_EQ((std::vector<std::string>{"0", "1", "2"}), range(24, Variant(FLOAT(5)), Variant(SHORT(2))));
}

// Limits and default are given as raw words, in the order minimum, maximum, default, and converted
// by the definition's type. Type 3 gets no limits from them. Type 21 also leaves its minimum empty
// but does convert its default, so 0x43 becomes "   C".
TEST(APIValue, RawDefinitionsLeaveTextLimitsEmptyAndParseOnlyEnumerations) {
    const CAPIValueDefinition text("", 3, 1u, 2u, 3u, 2);
    EXPECT_EQ(VT_EMPTY, text.GetMinimum().vt);
    EXPECT_EQ(VT_EMPTY, text.GetMaximum().vt);
    const CAPIValueDefinition code("", 21, 0x41u, 0x42u, 0x43u, 2);
    EXPECT_EQ(VT_EMPTY, code.GetMinimum().vt);
    EXPECT_EQ("   C", vm::com::VariantToString(code.GetDefault()));
    // The word 0xFFFF is read as a 16-bit signed value for type 0, which makes the minimum -1.
    const CAPIValueDefinition number("mm", 0, 0xFFFFu, 100u, 5u, 2);
    EXPECT_EQ(-1, number.GetMinimum().iVal);
    EXPECT_EQ(5, number.GetDefault().iVal);
    // From raw words only enumerated types parse their units; hexadecimal ones do not.
    const CAPIValueDefinition hex("1 One", 6, 0u, 1u, 1u, 2);
    EXPECT_TRUE(hex.GetEnumeration().IsEmpty());
    const CAPIValueDefinition enumerated("1 One", 4, 0u, 1u, 1u, 2);
    EXPECT_EQ(1u, enumerated.GetEnumeration().GetSize());
}

}  // namespace
}  // namespace vm::vorn
