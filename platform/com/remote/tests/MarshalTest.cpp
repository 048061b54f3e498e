// Automation values on the wire: every carried type survives the trip, and malformed input is
// refused without reading or allocating past the frame.
#include "Marshal.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace vm::com;
using namespace vm::com::remote::detail;
using vm::ipc::WireReader;
using vm::ipc::WireWriter;

// Object references are the connection's business; here they are refused.
class NoRefs final : public RefTable {
 public:
  // Writes a single 0 byte whatever the object is, the one form that ReadRef below accepts.
  void WriteRef(WireWriter& w, IUnknown*, REFIID) override { w.U8(0); }
  // The out pointer is cleared first, so a refusal leaves no stray object behind. Checking Failed
  // as well refuses a frame that ends before the byte, whatever U8 returns in that case.
  bool ReadRef(WireReader& r, REFIID, IUnknown** out) override {
    *out = nullptr;
    return r.U8() == 0 && !r.Failed();
  }
};

// Reaching the end of the data shows that the reader takes exactly the bytes the writer produced.
// The optional wire type reports what was sent, including a VT_BYREF flag that the returned value
// no longer has. The checks are EXPECT because ASSERT cannot be used in a function that returns a
// value.
Variant RoundTrip(const VARIANT& in, VARTYPE* wire = nullptr) {
  NoRefs refs;
  WireWriter w;
  EXPECT_EQ(WriteVariant(w, in, refs), S_OK);
  WireReader r(w.Data());
  Variant out;
  VARTYPE type = 0;
  DecodeBudget budget(1u << 20);
  EXPECT_TRUE(ReadVariant(r, &out, &type, refs, budget));
  EXPECT_TRUE(r.AtEnd());
  if (wire) *wire = type;
  return out;
}

TEST(Marshal, ScalarsStringsAndDatesSurvive) {
  Variant i1;
  i1.vt = VT_I1, i1.cVal = -5;
  Variant cy;
  cy.vt = VT_CY, cy.llVal = -123456789012345LL;
  Variant nul;
  nul.vt = VT_NULL;
  // The string is built with an explicit length of 3, so the zero byte in its middle counts as
  // content and must not end the text.
  const Variant values[] = {Variant(SHORT(-2)), Variant(LONG(-70000)), Variant(FLOAT(0.1f)), Variant(DOUBLE(-1e300)),
                            Variant(true), Variant(std::string("a\0b", 3)), Variant::Date(45000.5), i1, cy, nul,
                            Variant()};
  for (const auto& v : values) {
    const Variant back = RoundTrip(v);
    ASSERT_EQ(back.vt, v.vt);
    // Strings are compared by content, since the copy has its own pointer. Other values are
    // compared bit by bit, over just the bytes their type uses, because the rest of the union
    // carries no meaning.
    if (v.vt == VT_BSTR)
      EXPECT_EQ(BstrView(back.bstrVal), BstrView(v.bstrVal));
    else
      EXPECT_EQ(std::memcmp(&back.llVal, &v.llVal, PlainValueSize(v.vt)), 0) << v.vt;
  }
  // A null BSTR must come back as null and not as an allocated empty string.
  Variant nullText;
  nullText.vt = VT_BSTR, nullText.bstrVal = nullptr;
  EXPECT_EQ(RoundTrip(nullText).bstrVal, nullptr);
}

TEST(Marshal, ArraysKeepDimensionsBoundsAndElements) {
  // Signed bytes as the server's byte arrays travel.
  SAFEARRAY* bytes = SafeArrayCreateVector(VT_I1, 0, 16);
  // Fills the array with -8 to 7, so negative bytes are covered too.
  for (int i = 0; i < 16; ++i) static_cast<signed char*>(bytes->pvData)[i] = static_cast<signed char>(i - 8);
  Variant a = RoundTrip(Variant::Array(bytes));
  ASSERT_EQ(a.vt, VT_ARRAY | VT_I1);
  EXPECT_EQ(static_cast<signed char*>(a.parray->pvData)[0], -8);
  EXPECT_EQ(SafeArrayTotalCount(a.parray), 16u);

  // Each bound is a count followed by a lower bound, giving 2 * 3 * 2 = 12 elements. The second
  // dimension starts at -4 and has three elements, so its upper bound is -4 + 3 - 1 = -2. The last
  // element is 11 * 0.5 = 5.5.
  SAFEARRAYBOUND bounds[3] = {{2, 1}, {3, -4}, {2, 0}};
  SAFEARRAY* cube = SafeArrayCreate(VT_R8, 3, bounds);
  for (int i = 0; i < 12; ++i) static_cast<double*>(cube->pvData)[i] = i * 0.5;
  Variant c = RoundTrip(Variant::Array(cube));
  ASSERT_EQ(SafeArrayGetDim(c.parray), 3u);
  LONG lb = 0, ub = 0;
  SafeArrayGetLBound(c.parray, 2, &lb);
  SafeArrayGetUBound(c.parray, 2, &ub);
  EXPECT_EQ(lb, -4);
  EXPECT_EQ(ub, -2);
  EXPECT_EQ(static_cast<double*>(c.parray->pvData)[11], 5.5);

  // Arrays may hold variants that hold arrays again. Detach hands each value over to its slot, so
  // the temporary does not free what the array now owns. The inner lower bound of 5 shows that
  // bounds survive at depth as well.
  SAFEARRAY* mixed = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  static_cast<VARIANT*>(mixed->pvData)[0] = Variant("text").Detach();
  SAFEARRAY* inner = SafeArrayCreateVector(VT_BSTR, 5, 1);
  static_cast<BSTR*>(inner->pvData)[0] = AllocBstr("deep");
  static_cast<VARIANT*>(mixed->pvData)[1] = Variant::Array(inner).Detach();
  Variant m = RoundTrip(Variant::Array(mixed));
  const VARIANT* items = static_cast<VARIANT*>(m.parray->pvData);
  EXPECT_EQ(BstrView(items[0].bstrVal), "text");
  ASSERT_EQ(items[1].vt, VT_ARRAY | VT_BSTR);
  EXPECT_EQ(BstrView(static_cast<BSTR*>(items[1].parray->pvData)[0]), "deep");
  LONG innerLb = 0;
  SafeArrayGetLBound(items[1].parray, 1, &innerLb);
  EXPECT_EQ(innerLb, 5);
}

// Pins the byte layout itself, which a round trip alone cannot do: writer and reader could agree
// on a wrong order and still restore the values.
TEST(Marshal, ArraysOfNumbersTravelAsEachValueLittleEndian) {
  const VARTYPE types[] = {VT_I1, VT_UI1, VT_I2, VT_UI2, VT_BOOL, VT_I4, VT_UI4, VT_INT,
                           VT_UINT, VT_R4, VT_ERROR, VT_I8, VT_UI8, VT_R8, VT_DATE};
  for (const VARTYPE vt : types) {
    const std::size_t size = PlainValueSize(vt);
    SAFEARRAY* psa = SafeArrayCreateVector(vt, -1, 3);
    auto* memory = static_cast<std::uint8_t*>(psa->pvData);
    // Every byte within an element differs, so a swapped order would show. With two-byte elements
    // the memory is 11 12, 22 23, 33 34 in hex.
    for (std::size_t i = 0; i < 3 * size; ++i) memory[i] = static_cast<std::uint8_t>(0x11 * (i / size + 1) + i % size);
    // The expected header is 14 bytes, low byte first: the variant's type with the array flag
    // 0x2000, the element type again, one dimension, a count of 3 and the lower bound -1 as four
    // 0xFF bytes.
    std::vector<std::uint8_t> expected = {static_cast<std::uint8_t>(vt), 0x20, static_cast<std::uint8_t>(vt), 0x00,
                                          1, 0, 3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    for (std::size_t i = 0; i < 3; ++i) {
      std::uint64_t value = 0;
      std::memcpy(&value, memory + i * size, size);  // the element as this machine holds it
      // Shifting emits the lowest byte first, so the two-byte value 0x1211 is expected as 11 12.
      for (std::size_t b = 0; b < size; ++b) expected.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
    }
    const Variant array = Variant::Array(psa);
    NoRefs refs;
    WireWriter w;
    ASSERT_EQ(WriteVariant(w, array, refs), S_OK) << vt;
    EXPECT_EQ(w.Data(), expected) << vt;

    const Variant back = RoundTrip(array);
    ASSERT_EQ(back.vt, VT_ARRAY | vt);
    ASSERT_EQ(SafeArrayTotalCount(back.parray), 3u);
    EXPECT_EQ(std::memcmp(back.parray->pvData, memory, 3 * size), 0) << vt;
  }
  // An array without elements is still an array: its element type has to arrive even though no
  // data follows the header.
  const Variant empty = RoundTrip(Variant::Array(SafeArrayCreateVector(VT_R8, 0, 0)));
  ASSERT_EQ(empty.vt, VT_ARRAY | VT_R8);
  EXPECT_EQ(SafeArrayTotalCount(empty.parray), 0u);
}

// The reference itself stays at home: its value travels, and StoreByRef later writes the result
// into the caller's variable, here turning 41 into 42.
TEST(Marshal, ByReferenceTravelsAsItsValueAndIsStoredBack) {
  LONG number = 41;
  VARTYPE wire = 0;
  Variant back = RoundTrip(Variant::ByRef(VT_I4, &number), &wire);
  EXPECT_EQ(wire, VT_BYREF | VT_I4);
  EXPECT_EQ(back.vt, VT_I4);
  EXPECT_EQ(back.lVal, 41);
  back.lVal = 42;
  StoreByRef(Variant::ByRef(VT_I4, &number), &back);
  EXPECT_EQ(number, 42);

  BSTR text = AllocBstr("old");
  Variant fresh("new");
  // The new string moves into the caller's variable and the source is left empty. That is why the
  // test frees text itself afterwards, and why it is freed once.
  StoreByRef(Variant::ByRef(VT_BSTR, &text), &fresh);
  EXPECT_EQ(BstrView(text), "new");
  EXPECT_EQ(fresh.vt, VT_EMPTY);  // taken over, not copied
  SysFreeString(text);

  Variant holder(SHORT(1));
  Variant replacement("x");
  // A reference to a variant takes a value of another type, so the holder changes from a short to
  // a string. The typed reference below does not.
  StoreByRef(Variant::ByRef(VT_VARIANT, &holder), &replacement);
  EXPECT_EQ(holder.vt, VT_BSTR);

  SHORT keep = 7;
  Variant wrongType("not a short");
  StoreByRef(Variant::ByRef(VT_I2, &keep), &wrongType);  // the other side broke the contract
  EXPECT_EQ(keep, 7);
}

TEST(Marshal, MalformedInputIsRefused) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  // Forty type words of two bytes, each announcing another variant inside. The decoder has to stop
  // at some depth instead of recursing for as long as the input asks.
  std::vector<std::uint8_t> deep;
  for (int i = 0; i < 40; ++i) deep.insert(deep.end(), {0x0C, 0x40});  // VT_VARIANT | VT_BYREF, nested
  // Frames start with the type, low byte first. In the large array, 00 CA 9A 3B is a count of
  // 1,000,000,000 with almost no data behind it. The two doubles need 16 bytes and get 9, the
  // string claims 65535 bytes and has one, and the object reference sends 1 where NoRefs accepts
  // 0.
  const Case cases[] = {
      {"truncated long", {0x03, 0x00, 1, 2}},
      {"unknown type", {0x0E, 0x00}},  // VT_DECIMAL is not carried
      {"by-reference empty", {0x00, 0x40}},
      {"array of a billion elements in a few bytes", {0x03, 0x20, 0x03, 0x00, 0x01, 0x00, 0x00, 0xCA, 0x9A, 0x3B, 0, 0, 0, 0}},
      {"array of doubles with fewer bytes than its count needs",
       {0x05, 0x20, 0x05, 0x00, 0x01, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"array dimensions out of range", {0x03, 0x20, 0x03, 0x00, 0x09, 0x00}},
      {"array element type differs from the variant's", {0x03, 0x20, 0x02, 0x00, 0x01, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 5, 0}},
      {"string longer than the frame", {0x08, 0x00, 0x01, 0xFF, 0xFF, 0x00, 0x00, 'a'}},
      {"nesting without end", deep},
      {"object reference the connection does not know", {0x09, 0x00, 0x01}},
  };
  for (const auto& c : cases) {
    NoRefs refs;
    WireReader r(c.bytes);
    Variant out;
    VARTYPE wire = 0;
    DecodeBudget budget(1u << 20);
    EXPECT_FALSE(ReadVariant(r, &out, &wire, refs, budget)) << c.what;
  }
}

// An array of empty variants: two bytes each on the wire, sixteen each in memory.
std::vector<std::uint8_t> EmptyVariants(std::uint32_t count) {
  // Builds the frame by hand: a header of 14 bytes with one dimension and lower bound 0, then one
  // bare type word per element. Small on the wire and large in memory, it separates the two sizes.
  WireWriter w;
  w.U16(VT_ARRAY | VT_VARIANT);
  w.U16(VT_VARIANT);
  w.U16(1);
  w.U32(count);
  w.I32(0);
  for (std::uint32_t i = 0; i < count; ++i) w.U16(VT_EMPTY);
  return w.Data();
}

TEST(Marshal, DecodedSizeIsCheckedAgainstTheBudgetBeforeAllocating) {
  NoRefs refs;
  const auto bytes = EmptyVariants(1000);  // 2016 bytes on the wire, 16000 decoded
  struct Case {
    const char* what;
    std::size_t budget;
    int values;  // read one after the other from one budget
    bool decoded;
  };
  // A thousand elements of 16 bytes cost 16000, so that budget just suffices and 15999 is one
  // short. With 20000 the first value leaves 4000, and the second is refused.
  const Case cases[] = {
      {"within the budget", 16000, 1, true},
      {"wire bytes fit, decoded size does not", 15999, 1, false},
      {"the budget is shared by the values of a message", 20000, 2, false},
  };
  for (const auto& c : cases) {
    // Created once per case, outside the read loop, so that successive values draw on the same
    // allowance. The reader is made anew for each value because it starts over on the same bytes.
    DecodeBudget budget(c.budget);
    bool ok = true;
    for (int i = 0; i < c.values && ok; ++i) {
      WireReader r(bytes);
      Variant out;
      VARTYPE wire = 0;
      ok = ReadVariant(r, &out, &wire, refs, budget);
    }
    EXPECT_EQ(ok, c.decoded) << c.what;
  }
  // Strings count their bytes too.
  Variant text(std::string(100, 'x'));
  WireWriter w;
  ASSERT_EQ(WriteVariant(w, text, refs), S_OK);
  // Half of the string's 100 characters, so the read must fail although the frame is complete and
  // well formed.
  DecodeBudget small(50);
  WireReader r(w.Data());
  Variant out;
  VARTYPE wire = 0;
  EXPECT_FALSE(ReadVariant(r, &out, &wire, refs, small));
}

// The writer reports the bad type to its caller, so the failure shows up before the other side has
// to refuse the data. A decimal is turned down here just as its type word is when reading.
TEST(Marshal, TypesThatCannotTravelAreRefusedBeforeSending) {
  NoRefs refs;
  WireWriter w;
  Variant decimal;
  decimal.vt = VT_DECIMAL;
  EXPECT_EQ(WriteVariant(w, decimal, refs), DISP_E_BADVARTYPE);
  Variant nested;
  nested.vt = VT_VARIANT;  // a plain VT_VARIANT is not a value
  EXPECT_EQ(WriteVariant(w, nested, refs), DISP_E_BADVARTYPE);
}

TEST(Marshal, GuidFieldsRoundTrip) {
  const GUID g = MakeGuid("{A9C9DD98-BB23-4095-8EE7-7C1DB1DB17D0}");
  WireWriter w;
  WriteGuid(w, g);
  // Data1 is 0xA9C9DD98, so its lowest byte 0x98 comes first; written in the order of the text,
  // the first byte would be 0xA9.
  EXPECT_EQ(w.Data()[0], 0x98);  // Data1 little-endian
  WireReader r(w.Data());
  EXPECT_EQ(ReadGuid(r), g);
  EXPECT_TRUE(r.AtEnd());
}

}  // namespace
