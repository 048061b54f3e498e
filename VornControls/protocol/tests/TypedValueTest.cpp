/*
 * Checks how TypedValueToVariant turns a raw value into a Variant. The type number alone decides
 * how the untyped pointer is read and which VT_ tag results, so each test must pass a pointer to
 * storage of the matching kind. Type numbers without a conversion give VT_EMPTY.
 */
#include <gtest/gtest.h>

#include "VornControls/protocol/TypedValue.h"

namespace vm::vorn {
namespace {

vm::com::Variant Convert(int type, const void* value) {
    vm::com::Variant v;
    TypedValueToVariant(type, value, &v);
    return v;
}

TEST(TypedValueTest, NumbersByType) {
    const int16_t s = -7;
    // These types read 16 bits; the next group reads 32.
    for (int type : {0, 4, 6}) {
        const auto v = Convert(type, &s);
        EXPECT_EQ(v.vt, VT_I2) << type;
        EXPECT_EQ(v.iVal, -7);
    }
    const int32_t l = -123456;
    for (int type : {1, 5, 7, 23, 24}) {
        const auto v = Convert(type, &l);
        EXPECT_EQ(v.vt, VT_I4) << type;
        EXPECT_EQ(v.lVal, -123456);
    }
    const float f = 2.5f;
    const auto v = Convert(2, &f);
    EXPECT_EQ(v.vt, VT_R4);
    EXPECT_EQ(v.fltVal, 2.5f);
}

TEST(TypedValueTest, BooleansAreTrueForAnyNonzeroValue) {
    const int32_t two = 2;
    const int32_t zero = 0;
    EXPECT_EQ(Convert(8, &two).vt, VT_BOOL);
    // Any nonzero value becomes VARIANT_TRUE, which is -1, so the 2 is not copied through.
    EXPECT_EQ(Convert(8, &two).boolVal, VARIANT_TRUE);
    EXPECT_EQ(Convert(8, &zero).boolVal, VARIANT_FALSE);
}

TEST(TypedValueTest, Texts) {
    const char text[] = "mm/s";
    const auto t = Convert(3, text);
    EXPECT_EQ(t.vt, VT_BSTR);
    EXPECT_EQ(vm::com::BstrView(t.bstrVal), "mm/s");

    // The first character sits in the highest byte, whatever the machine's byte order.
    const uint32_t abcd = ('A' << 24) | ('B' << 16) | ('C' << 8) | 'D';
    const auto four = Convert(21, &abcd);
    EXPECT_EQ(four.vt, VT_BSTR);
    EXPECT_EQ(vm::com::BstrView(four.bstrVal), "ABCD");

    // The two low bytes are zero and must not appear in the text.
    const uint32_t ab = ('A' << 24) | ('B' << 16);
    EXPECT_EQ(vm::com::BstrView(Convert(21, &ab).bstrVal), "AB");
}

TEST(TypedValueTest, PackedDatesBecomeDates) {
    // From the lowest bit up: second (6 bits), minute (6), hour (5), day (5), month (4), then the
    // year counted from 2000, here 9.
    const uint32_t packed = 0x25DEDB5Eu;  // 15 July 2009 13:45:30
    const auto v = Convert(22, &packed);
    ASSERT_EQ(v.vt, VT_DATE);
    vm::com::DateParts parts;
    ASSERT_TRUE(vm::com::PartsFromDate(v.date, &parts));
    EXPECT_EQ(parts.year, 2009);
    EXPECT_EQ(parts.month, 7);
    EXPECT_EQ(parts.day, 15);
    EXPECT_EQ(parts.hour, 13);
    EXPECT_EQ(parts.minute, 45);
    EXPECT_EQ(parts.second, 30);

    const uint32_t none = 0;  // month 0: no date
    EXPECT_EQ(Convert(22, &none).vt, VT_EMPTY);
}

TEST(TypedValueTest, OtherTypesGiveEmpty) {
    const int32_t value = 5;
    for (int type : {9, 15, 20, 25, 100, -1}) EXPECT_EQ(Convert(type, &value).vt, VT_EMPTY) << type;
}

}  // namespace
}  // namespace vm::vorn
