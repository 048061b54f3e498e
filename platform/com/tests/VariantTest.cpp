/*
 * Checks how VARIANT values convert, copy and translate to calendar dates. A table drives the
 * plain conversions, comparing the status first and then the type and value of the result.
 * Separate tests cover what the table leaves out: null and array sources, word forms of booleans,
 * references, conversion in place and dates as numbers and text. The copy tests compare pointers
 * as well as contents, because an equal string could still be a shared one.
 */
#include "platform/com/Com.h"

#include <gtest/gtest.h>

#include <cmath>

using vm::com::Variant;

namespace {

// One conversion and its outcome. Rows that expect a failure carry an empty result, which is not
// looked at.
struct ChangeCase {
  const char* label;
  Variant source;
  VARTYPE target;
  HRESULT expected;
  Variant result;  // compared as text when expected succeeds
};

std::string Text(const VARIANT& v) { return vm::com::VariantToString(v); }

// Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. A value outside the target's
// range is an overflow (40000 exceeds the 32767 of VT_I2), while text that is no number is a type
// mismatch. True counts as -1 in numbers and, without a flag, in text too.
TEST(VariantChangeTypeTest, ConvertsBetweenTheAutomationTypes) {
  const ChangeCase cases[] = {
      {"R8 2.7 to I4 rounds", Variant(2.7), VT_I4, S_OK, Variant(LONG(3))},
      {"R8 2.5 to I4 rounds half to even", Variant(2.5), VT_I4, S_OK, Variant(LONG(2))},
      {"R8 3.5 to I4 rounds half to even", Variant(3.5), VT_I4, S_OK, Variant(LONG(4))},
      {"R8 -2.5 to I2", Variant(-2.5), VT_I2, S_OK, Variant(SHORT(-2))},
      {"I4 40000 to I2 overflows", Variant(LONG(40000)), VT_I2, DISP_E_OVERFLOW, Variant()},
      {"I4 -1 to UI1 overflows", Variant(LONG(-1)), VT_UI1, DISP_E_OVERFLOW, Variant()},
      {"R8 1e40 to R4 overflows", Variant(1e40), VT_R4, DISP_E_OVERFLOW, Variant()},
      {"text with blanks to I2", Variant(" 12 "), VT_I2, S_OK, Variant(SHORT(12))},
      {"hexadecimal text to I4", Variant("&HFF"), VT_I4, S_OK, Variant(LONG(255))},
      {"exponent text to I4", Variant("1e3"), VT_I4, S_OK, Variant(LONG(1000))},
      {"decimal text to R4", Variant("-0.25"), VT_R4, S_OK, Variant(-0.25f)},
      {"word to I4 is a mismatch", Variant("abc"), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
      {"empty text to I4 is a mismatch", Variant(""), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
      {"True to I4", Variant(true), VT_I4, S_OK, Variant(LONG(-1))},
      {"text true to BOOL", Variant("true"), VT_BOOL, S_OK, Variant(true)},
      {"text 0 to BOOL", Variant("0"), VT_BOOL, S_OK, Variant(false)},
      {"I4 2 to BOOL", Variant(LONG(2)), VT_BOOL, S_OK, Variant(true)},
      {"empty to I4", Variant(), VT_I4, S_OK, Variant(LONG(0))},
      {"empty to BSTR", Variant(), VT_BSTR, S_OK, Variant("")},
      {"R8 to BSTR", Variant(1.5), VT_BSTR, S_OK, Variant("1.5")},
      {"R4 to BSTR keeps seven digits", Variant(0.1f), VT_BSTR, S_OK, Variant("0.1")},
      {"large R8 to BSTR", Variant(1e20), VT_BSTR, S_OK, Variant("1E+20")},
      {"I2 to BSTR", Variant(SHORT(-7)), VT_BSTR, S_OK, Variant("-7")},
      {"BOOL to BSTR is numeric", Variant(true), VT_BSTR, S_OK, Variant("-1")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new, empty destination for each row, since the failure branch relies on it having started
    // as VT_EMPTY.
    Variant out;
    const HRESULT hr = VariantChangeType(&out, &c.source, 0, c.target);
    EXPECT_EQ(hr, c.expected);
    if (SUCCEEDED(c.expected) && SUCCEEDED(hr)) {
      EXPECT_EQ(out.vt, c.target);
      // Text lets one comparison serve all types. It cannot tell the number 3 from the string "3",
      // which is why the type is checked separately before it.
      EXPECT_EQ(Text(out), Text(c.result));
    } else {
      EXPECT_EQ(out.vt, VT_EMPTY) << "a failed conversion leaves the destination alone";
    }
  }
}

TEST(VariantChangeTypeTest, NullAndErrorAndArraysOnlyConvertToThemselves) {
  // VT_NULL is not VT_EMPTY: an empty source converts to 0 or to empty text in the table above, a
  // null one is refused.
  Variant null;
  null.vt = VT_NULL;
  Variant out;
  EXPECT_EQ(VariantChangeType(&out, &null, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(VariantChangeType(&out, &null, 0, VT_BSTR), DISP_E_TYPEMISMATCH);

  Variant array = Variant::Array(SafeArrayCreateVector(VT_I2, 0, 3));
  EXPECT_EQ(VariantChangeType(&out, &array, 0, VT_I4), DISP_E_TYPEMISMATCH);
  // Asking for the exact type it already has is allowed and yields a separate array.
  EXPECT_EQ(VariantChangeType(&out, &array, 0, VT_ARRAY | VT_I2), S_OK);
  EXPECT_NE(out.parray, array.parray) << "arrays are copied";
  EXPECT_EQ(vm::com::SafeArrayTotalCount(out.parray), 3u);
  // VT_VARIANT is not a type a plain value can have, so the target itself is rejected rather than
  // the pairing.
  EXPECT_EQ(VariantChangeType(&out, &array, 0, VT_VARIANT), DISP_E_BADVARTYPE);
}

TEST(VariantChangeTypeTest, AlphaBoolGivesWordsAndBooleanWordsParseBack) {
  Variant yes(true), text;
  // Without VARIANT_ALPHABOOL the same conversion gives "-1". Reading the word back below needs no
  // flag.
  ASSERT_EQ(VariantChangeType(&text, &yes, VARIANT_ALPHABOOL, VT_BSTR), S_OK);
  EXPECT_EQ(vm::com::BstrView(text.bstrVal), "True");
  Variant back;
  ASSERT_EQ(VariantChangeType(&back, &text, 0, VT_BOOL), S_OK);
  EXPECT_EQ(back.boolVal, VARIANT_TRUE);
}

TEST(VariantChangeTypeTest, ReadsThroughReferencesAndConvertsInPlace) {
  SHORT target = 42;
  Variant ref = Variant::ByRef(VT_I2, &target);
  Variant out;
  ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_R8), S_OK);
  EXPECT_EQ(out.dblVal, 42.0);

  Variant inner("17");
  // Two steps are needed here: follow the reference to the inner variant, then parse its text.
  Variant refVariant = Variant::ByRef(VT_VARIANT, &inner);
  ASSERT_EQ(VariantChangeType(&out, &refVariant, 0, VT_I4), S_OK);
  EXPECT_EQ(out.lVal, 17);

  // Source and destination are the same variant, so the old string has to be read before the
  // result replaces it. 3.25 is exact in a float, which allows the exact comparisons.
  Variant self("3.25");
  ASSERT_EQ(self.ChangeType(VT_R4), S_OK);
  EXPECT_EQ(self.vt, VT_R4);
  EXPECT_EQ(self.fltVal, 3.25f);
  ASSERT_EQ(self.ChangeType(VT_BSTR), S_OK);
  EXPECT_EQ(vm::com::BstrView(self.bstrVal), "3.25");
}

TEST(VariantDateTest, DatesMatchTheAutomationCalendar) {
  struct DateCase {
    vm::com::DateParts parts;
    double date;
  };
  // Day 0 is 30 December 1899 and the fraction is the time of day. Before day 0 the fraction still
  // counts forward from midnight: 6:00 on 29 December is day -1 with 0.25, written -1.25 and not
  // -0.75.
  const DateCase cases[] = {
      {{1899, 12, 30, 0, 0, 0, 0}, 0.0},
      {{1900, 1, 1, 0, 0, 0, 0}, 2.0},
      {{1899, 12, 29, 6, 0, 0, 0}, -1.25},
      {{2005, 3, 14, 15, 9, 26, 0}, 38425.631550925925},
      {{2000, 2, 29, 12, 0, 0, 0}, 36585.5},
  };
  for (const auto& c : cases) {
    DATE d = 0;
    ASSERT_TRUE(vm::com::DateFromParts(c.parts, &d));
    // A tolerance of 1e-9 days is under a tenth of a millisecond.
    EXPECT_NEAR(d, c.date, 1e-9);
    vm::com::DateParts back;
    ASSERT_TRUE(vm::com::PartsFromDate(c.date, &back));
    EXPECT_EQ(back.year, c.parts.year);
    EXPECT_EQ(back.month, c.parts.month);
    EXPECT_EQ(back.day, c.parts.day);
    EXPECT_EQ(back.hour, c.parts.hour);
    EXPECT_EQ(back.minute, c.parts.minute);
    EXPECT_EQ(back.second, c.parts.second);
  }
  DATE d;
  // 2001 is no leap year, while 29 February 2000 is accepted in the table above. The next call
  // goes one past the last year, 9999.
  EXPECT_FALSE(vm::com::DateFromParts({2001, 2, 29, 0, 0, 0, 0}, &d));
  EXPECT_FALSE(vm::com::DateFromParts({10000, 1, 1, 0, 0, 0, 0}, &d));
}

TEST(VariantDateTest, DatesConvertToAndFromText) {
  Variant date = Variant::Date(38425.631550925925);
  Variant text;
  ASSERT_EQ(VariantChangeType(&text, &date, 0, VT_BSTR), S_OK);
  EXPECT_EQ(vm::com::BstrView(text.bstrVal), "3/14/2005 3:09:26 PM");
  Variant back;
  ASSERT_EQ(VariantChangeType(&back, &text, 0, VT_DATE), S_OK);
  EXPECT_NEAR(back.date, 38425.631550925925, 1e-6);

  Variant midnight = Variant::Date(0);
  ASSERT_EQ(VariantChangeType(&text, &midnight, 0, VT_BSTR), S_OK);
  // Day 0 without a fraction prints as a time alone, with no date part.
  EXPECT_EQ(vm::com::BstrView(text.bstrVal), "12:00:00 AM");

  Variant iso("2005-03-14 15:09:26");
  ASSERT_EQ(VariantChangeType(&back, &iso, 0, VT_DATE), S_OK);
  EXPECT_NEAR(back.date, 38425.631550925925, 1e-6);
  // Neither number can be a month, so swapping day and month does not help.
  Variant bad("31/31/2005");
  EXPECT_EQ(VariantChangeType(&back, &bad, 0, VT_DATE), DISP_E_TYPEMISMATCH);
}

TEST(VariantCopyTest, CopiesOwnStringsAndArrays) {
  Variant a("hello");
  Variant b(a);
  EXPECT_NE(a.bstrVal, b.bstrVal);
  EXPECT_EQ(vm::com::BstrView(b.bstrVal), "hello");

  SHORT stored = 5;
  Variant ref = Variant::ByRef(VT_I2, &stored);
  Variant value;
  // Follows the reference: the result is a plain VT_I2 without the by-reference bit.
  ASSERT_EQ(VariantCopyInd(&value, &ref), S_OK);
  EXPECT_EQ(value.vt, VT_I2);
  EXPECT_EQ(value.iVal, 5);

  BSTR text = SysAllocString("by reference");
  Variant bstrRef = Variant::ByRef(VT_BSTR, &text);
  ASSERT_EQ(VariantCopyInd(&bstrRef, &bstrRef), S_OK);  // in place: becomes an own copy
  EXPECT_EQ(bstrRef.vt, VT_BSTR);
  EXPECT_NE(bstrRef.bstrVal, text);
  // Freed before the last check, so the text read there can only come from the variant's own copy.
  SysFreeString(text);
  EXPECT_EQ(vm::com::BstrView(bstrRef.bstrVal), "by reference");
}

}  // namespace
