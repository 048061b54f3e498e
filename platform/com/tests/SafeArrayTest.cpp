/*
 * Exercises the SAFEARRAY functions on arrays of numbers and strings, in one and two dimensions.
 * The tests create an array, fill it by index or through its raw data, and check bounds, storage
 * order and error codes. Two of them also copy an array and destroy source and copy separately,
 * which shows that neither depends on the other's memory. Pointers from SafeArrayAccessData hold a
 * lock that must be released before the array can be destroyed.
 */
#include "platform/com/Com.h"

#include <gtest/gtest.h>

namespace {

TEST(SafeArrayTest, OneDimensionKeepsItsBounds) {
  // Takes the lower bound and then the element count, so -2 with 5 elements ends at -2 + 5 - 1 =
  // 2.
  SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, -2, 5);
  ASSERT_NE(psa, nullptr);
  LONG lb = 0, ub = 0;
  EXPECT_EQ(SafeArrayGetDim(psa), 1u);
  ASSERT_EQ(SafeArrayGetLBound(psa, 1, &lb), S_OK);
  ASSERT_EQ(SafeArrayGetUBound(psa, 1, &ub), S_OK);
  EXPECT_EQ(lb, -2);
  EXPECT_EQ(ub, 2);
  // Dimensions are numbered from 1, so 2 is already past the end here.
  EXPECT_EQ(SafeArrayGetLBound(psa, 2, &lb), DISP_E_BADINDEX);
  for (LONG i = -2; i <= 2; ++i) {
    LONG v = i * 10;
    ASSERT_EQ(SafeArrayPutElement(psa, &i, &v), S_OK);
  }
  LONG outside = 3, v = 0;
  EXPECT_EQ(SafeArrayPutElement(psa, &outside, &v), DISP_E_BADINDEX);
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
  // The raw data starts at the lower bound: slot 0 is index -2 and slot 4 is index 2.
  EXPECT_EQ(static_cast<LONG*>(data)[0], -20);
  EXPECT_EQ(static_cast<LONG*>(data)[4], 20);
  EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED) << "a locked array stays";
  ASSERT_EQ(SafeArrayUnaccessData(psa), S_OK);
  VARTYPE vt = 0;
  ASSERT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
  EXPECT_EQ(vt, VT_I4);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArrayTest, TwoDimensionsStoreTheLeftIndexFastest) {
  // A bound lists its element count first and its lower bound second.
  SAFEARRAYBOUND bounds[2] = {{3, 1}, {2, 0}};  // rows 1..3, columns 0..1
  SAFEARRAY* psa = SafeArrayCreate(VT_R4, 2, bounds);
  ASSERT_NE(psa, nullptr);
  LONG lb = 0, ub = 0;
  SafeArrayGetLBound(psa, 1, &lb);
  SafeArrayGetUBound(psa, 1, &ub);
  EXPECT_EQ(lb, 1);
  EXPECT_EQ(ub, 3);
  SafeArrayGetLBound(psa, 2, &lb);
  SafeArrayGetUBound(psa, 2, &ub);
  EXPECT_EQ(lb, 0);
  EXPECT_EQ(ub, 1);
  EXPECT_EQ(vm::com::SafeArrayTotalCount(psa), 6u);
  for (LONG r = 1; r <= 3; ++r)
    for (LONG c = 0; c <= 1; ++c) {
      LONG idx[2] = {r, c};
      float v = static_cast<float>(r * 10 + c);
      ASSERT_EQ(SafeArrayPutElement(psa, idx, &v), S_OK);
    }
  const float* data = static_cast<const float*>(psa->pvData);
  // The slot is (r - 1) + 3 * c, so row 2, column 1 lands in slot 1 + 3 = 4, which holds 21.
  const float expected[6] = {10, 20, 30, 11, 21, 31};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(data[i], expected[i]);
  LONG idx[2] = {2, 1};
  float got = 0;
  ASSERT_EQ(SafeArrayGetElement(psa, idx, &got), S_OK);
  EXPECT_EQ(got, 21.0f);
  SafeArrayDestroy(psa);
}

TEST(SafeArrayTest, NumberArraysAreCopiedWhole) {
  SAFEARRAYBOUND bounds[2] = {{3, 1}, {2, -1}};
  SAFEARRAY* psa = SafeArrayCreate(VT_I8, 2, bounds);
  ASSERT_NE(psa, nullptr);
  // The values need more than 32 bits and differ from each other, so a truncated or reordered copy
  // would show.
  for (int i = 0; i < 6; ++i) static_cast<LONGLONG*>(psa->pvData)[i] = (LONGLONG{1} << 40) * (i + 1) - i;
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->pvData, psa->pvData);
  EXPECT_EQ(SafeArrayGetDim(copy), 2u);
  LONG lb = 0;
  SafeArrayGetLBound(copy, 2, &lb);
  EXPECT_EQ(lb, -1);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(static_cast<LONGLONG*>(copy->pvData)[i], (LONGLONG{1} << 40) * (i + 1) - i) << i;
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
}

TEST(SafeArrayTest, StringElementsAreCopiedInAndOut) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 2);
  vm::com::Bstr text("axis");
  LONG i = 1;
  // A BSTR is passed as itself, whereas the numeric elements above are passed by address.
  ASSERT_EQ(SafeArrayPutElement(psa, &i, text.Get()), S_OK);
  ASSERT_EQ(SafeArrayPutElement(psa, &i, text.Get()), S_OK);  // replacing frees the old copy
  BSTR out = nullptr;
  ASSERT_EQ(SafeArrayGetElement(psa, &i, &out), S_OK);
  // The caller gets its own string and has to free it.
  EXPECT_NE(out, text.Get());
  EXPECT_EQ(vm::com::BstrView(out), "axis");
  SysFreeString(out);

  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
  // The source goes first, so the string read next must belong to the copy.
  SafeArrayDestroy(psa);
  ASSERT_EQ(SafeArrayGetElement(copy, &i, &out), S_OK);
  EXPECT_EQ(vm::com::BstrView(out), "axis");
  SysFreeString(out);

  SAFEARRAYBOUND bigger{4, 0};
  ASSERT_EQ(SafeArrayRedim(copy, &bigger), S_OK);
  LONG ub = 0;
  SafeArrayGetUBound(copy, 1, &ub);
  EXPECT_EQ(ub, 3);
  // Only index 0 remains, while the string sits at index 1.
  SAFEARRAYBOUND smaller{1, 0};
  ASSERT_EQ(SafeArrayRedim(copy, &smaller), S_OK);  // frees the dropped string
  SafeArrayDestroy(copy);
}

}  // namespace
