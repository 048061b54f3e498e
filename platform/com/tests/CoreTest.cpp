/*
 * Exercises the COM layer: GUID text, HRESULT numbers, BSTRs, object references, the thread's
 * error object, EXCEPINFO mapping and the VARIANT enumerator. The two object tests share Probe,
 * whose constructor and destructor keep g_probesAlive; each holds its pointers in an inner block
 * and reads the count after it, so a leftover reference shows as a count above zero. The other
 * tests build their own data, and the error test takes back the error it reported.
 */
#include "platform/com/Com.h"
#include "platform/com/EnumVariant.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// InterfaceBase links an interface to its parent. Probe lists only IProbe2 and IDispatch, so a
// query for IProbe has to be answered by following this link.
struct IProbe : IUnknown {
  static constexpr IID kIid = vm::com::MakeGuid("{5B0E7B6A-1C2D-4E3F-8A9B-0C1D2E3F4A5B}");
  using InterfaceBase = IUnknown;
  virtual int Value() = 0;

 protected:
  // Protected and not virtual: deleting through an interface pointer does not compile, so holders
  // let go through Release.
  ~IProbe() = default;
};
struct IProbe2 : IProbe {
  static constexpr IID kIid = vm::com::MakeGuid("5B0E7B6A-1C2D-4E3F-8A9B-0C1D2E3F4A5C");
  using InterfaceBase = IProbe;
  virtual int Twice() = 0;

 protected:
  ~IProbe2() = default;
};

// A plain int, so Probes must be made and released on one thread. It has to be back at 0 between
// tests, because one of them expects exactly 1.
int g_probesAlive = 0;

class Probe final : public vm::com::ComObject<Probe, IProbe2, IDispatch> {
 public:
  Probe() { ++g_probesAlive; }
  ~Probe() override { --g_probesAlive; }
  int Value() override { return 7; }
  int Twice() override { return 14; }
  HRESULT GetTypeInfoCount(UINT* n) override { return *n = 0, S_OK; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
};

TEST(GuidTest, ParsesAndFormatsTheRegistryForm) {
  constexpr CLSID control = vm::com::MakeGuid("{2B2217B7-A524-4ECD-8B75-1E431783064B}");
  static_assert(control.Data1 == 0x2B2217B7 && control.Data2 == 0xA524 && control.Data4[7] == 0x4B);
  EXPECT_EQ(vm::com::GuidToString(control), "{2B2217B7-A524-4ECD-8B75-1E431783064B}");
  CLSID parsed{};
  EXPECT_EQ(CLSIDFromString("{2b2217b7-a524-4ecd-8b75-1e431783064b}", &parsed), S_OK);
  EXPECT_EQ(parsed, control);
  EXPECT_EQ(CLSIDFromString("{2B2217B7-A524-4ECD-8B75-1E431783064}", &parsed), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromString("2B2217B7-A524-4ECD-8B75-1E431783064BX", &parsed), CO_E_CLASSSTRING);
  char buffer[39];
  // The braced text is 38 characters and the terminator makes 39. With room for 38 the call
  // returns 0 rather than cutting the text.
  EXPECT_EQ(StringFromGUID2(control, buffer, 39), 39);
  EXPECT_EQ(StringFromGUID2(control, buffer, 38), 0);

  const GUID a = vm::com::NewGuid(), b = vm::com::NewGuid();
  EXPECT_NE(a, b);
  const std::string text = vm::com::GuidToStringNoBraces(a);
  EXPECT_EQ(text.size(), 36u);
  // Index 14 is the first digit of the third group: 8 digits, a hyphen, 4 digits, a hyphen.
  EXPECT_EQ(text[14], '4') << "version 4";
}

TEST(HResultTest, CodesHaveTheirStandardNumbers) {
  // Some numbers occur twice, such as 0x80040201 for CONNECT_E_ADVISELIMIT and SELFREG_E_CLASS, so
  // a number in this range names an error only together with the interface that returned it.
  const std::pair<HRESULT, std::uint32_t> table[] = {
      {E_FAIL, 0x80004005}, {E_INVALIDARG, 0x80070057}, {E_NOTIMPL, 0x80004001}, {E_POINTER, 0x80004003},
      {E_NOINTERFACE, 0x80004002}, {E_OUTOFMEMORY, 0x8007000E}, {DISP_E_EXCEPTION, 0x80020009},
      {DISP_E_TYPEMISMATCH, 0x80020005}, {DISP_E_BADPARAMCOUNT, 0x8002000E}, {DISP_E_UNKNOWNNAME, 0x80020006},
      {DISP_E_MEMBERNOTFOUND, 0x80020003}, {CONNECT_E_NOCONNECTION, 0x80040200},
      {CONNECT_E_CANNOTCONNECT, 0x80040202}, {CONNECT_E_ADVISELIMIT, 0x80040201}, {SELFREG_E_CLASS, 0x80040201},
      {SELFREG_E_TYPELIB, 0x80040200}, {TYPE_E_ELEMENTNOTFOUND, 0x8002802B},
      {CTL_E_SETNOTSUPPORTED, 0x800A017F}, {CTL_E_GETNOTSUPPORTED, 0x800A018A}};
  for (auto [hr, number] : table) EXPECT_EQ(static_cast<std::uint32_t>(hr), number) << vm::com::ErrorMessage(hr);
  EXPECT_TRUE(FAILED(E_FAIL));
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
  EXPECT_EQ(vm::com::ControlError(383), CTL_E_SETNOTSUPPORTED);
  // 1127 + 512 is 1639, or 0x667, which gives 0x80040667.
  EXPECT_EQ(static_cast<std::uint32_t>(vm::com::HostErrorToHResult(1127)), 0x80040000u | (1127 + 512));
  EXPECT_EQ(vm::com::HResultToHostError(vm::com::HostErrorToHResult(1127)), 1127);
  EXPECT_EQ(vm::com::HResultToHostError(vm::com::HostErrorToHResult(-1)), -1);
  // This mapping starts from 0x80040200: 2127 is 0x84F, so the result is 0x80040A4F.
  EXPECT_EQ(static_cast<std::uint32_t>(vm::com::HResultFromWCode(2127)), 0x80040200u + 2127);
  EXPECT_EQ(vm::com::ErrorMessage(DISP_E_TYPEMISMATCH), "Type mismatch.");
  EXPECT_EQ(vm::com::ErrorMessage(VM_COM_HR(0x80041234)), "Unknown error 0x80041234");
}

TEST(BstrTest, KeepsItsLengthAndEmbeddedZeros) {
  // The length is passed because counting up to the first zero would keep only "a".
  BSTR s = SysAllocStringLen("a\0b", 3);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(s[3], '\0');
  EXPECT_EQ(vm::com::BstrView(s), std::string_view("a\0b", 3));
  // The new copy must be made before the old block is freed. s + 2 skips the 'a' and the embedded
  // zero, which leaves "b".
  EXPECT_TRUE(SysReAllocString(&s, s + 2));  // source inside the old string
  EXPECT_EQ(vm::com::BstrView(s), "b");
  SysFreeString(s);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(vm::com::BstrView(nullptr), "");
  vm::com::Bstr owned("Grüße");
  // Three one-byte letters and two of two bytes each: 3 + 4 = 7.
  EXPECT_EQ(owned.Length(), 7u) << "lengths count UTF-8 bytes";
  vm::com::Bstr copy = owned;
  // Each Bstr needs its own allocation, or both destructors would free the same string.
  EXPECT_NE(copy.Get(), owned.Get());
}

TEST(UnknownTest, QueryInterfaceFollowsTheChainsAndCountsReferences) {
  {
    vm::com::ComPtr<Probe> probe = vm::com::MakeObject<Probe>();
    EXPECT_EQ(g_probesAlive, 1);
    vm::com::ComPtr<IProbe> base;
    ASSERT_EQ(probe.As(&base), S_OK);
    EXPECT_EQ(base->Value(), 7);
    vm::com::ComPtr<IProbe2> derived;
    ASSERT_EQ(base.As(&derived), S_OK);
    EXPECT_EQ(derived->Twice(), 14);
    vm::com::ComPtr<IDispatch> dispatch;
    ASSERT_EQ(probe.As(&dispatch), S_OK);

    vm::com::ComPtr<IUnknown> id1, id2;
    ASSERT_EQ(base.As(&id1), S_OK);
    ASSERT_EQ(dispatch.As(&id2), S_OK);
    // Probe reaches IUnknown by two paths, through IProbe2 and through IDispatch. COM compares
    // objects by this pointer, so both paths must give the same one.
    EXPECT_EQ(id1.Get(), id2.Get()) << "one identity";

    vm::com::ComPtr<IErrorInfo> none;
    EXPECT_EQ(probe.As(&none), E_NOINTERFACE);
    EXPECT_FALSE(none);
    // Starts non-null so that the check below proves a failed query clears the output.
    void* raw = reinterpret_cast<void*>(1);
    EXPECT_EQ(probe->QueryInterface(IErrorInfo::kIid, &raw), E_NOINTERFACE);
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(probe->QueryInterface(IProbe::kIid, nullptr), E_POINTER);
  }
  EXPECT_EQ(g_probesAlive, 0) << "every reference released";
}

TEST(UnknownTest, VariantsHoldAndReleaseObjectReferences) {
  {
    vm::com::ComPtr<Probe> probe = vm::com::MakeObject<Probe>();
    vm::com::ComPtr<IDispatch> dispatch;
    probe.As(&dispatch);
    vm::com::Variant v(dispatch.Get());
    vm::com::Variant copy(v);
    vm::com::Variant unknown;
    ASSERT_EQ(VariantChangeType(&unknown, &v, 0, VT_UNKNOWN), S_OK);
    // Only slot 0 of the two is filled, so copying and destroying the array also has to cope with
    // a null element.
    SAFEARRAY* psa = SafeArrayCreateVector(VT_DISPATCH, 0, 2);
    LONG i = 0;
    SafeArrayPutElement(psa, &i, dispatch.Get());
    // The test never destroys psa itself. The Variant has to take it over, or the array's
    // reference would keep the Probe alive.
    vm::com::Variant array = vm::com::Variant::Array(psa);
    vm::com::Variant arrayCopy(array);
  }
  EXPECT_EQ(g_probesAlive, 0);
}

TEST(ErrorInfoTest, TheThreadKeepsOneErrorObjectUntilTaken) {
  ASSERT_EQ(vm::com::ReportError(E_FAIL, IProbe::kIid, "Probe.1", "Probe failed"), E_FAIL);
  std::thread other([] {
    vm::com::ComPtr<IErrorInfo> info;
    EXPECT_EQ(GetErrorInfo(0, info.ReleaseAndGetAddressOf()), S_FALSE) << "error objects are per thread";
  });
  // Joined before this thread takes its error, so the other thread looks while the slot here is
  // still full.
  other.join();
  vm::com::ComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, info.ReleaseAndGetAddressOf()), S_OK);
  vm::com::Bstr text, source;
  info->GetDescription(text.ReleaseAndGetAddressOf());
  info->GetSource(source.ReleaseAndGetAddressOf());
  GUID guid{};
  info->GetGUID(&guid);
  EXPECT_EQ(text.View(), "Probe failed");
  EXPECT_EQ(source.View(), "Probe.1");
  EXPECT_EQ(guid, IProbe::kIid);
  EXPECT_EQ(GetErrorInfo(0, info.ReleaseAndGetAddressOf()), S_FALSE) << "taking clears the slot";
}

TEST(ExcepInfoTest, CallersSeeTheScodeOrTheOffsetCode) {
  EXCEPINFO info{};
  info.wCode = 1127;
  info.bstrDescription = SysAllocString("Must use a setXXXLink function");
  // With scode still 0 the result comes from wCode: 1127 is 0x467, which gives 0x80040667.
  EXPECT_EQ(static_cast<std::uint32_t>(vm::com::HResultFromExcepInfo(&info)), 0x80040200u + 1127);
  // wCode is still 1127 here, so the next check shows that a set scode wins.
  info.scode = CTL_E_SETNOTSUPPORTED;
  EXPECT_EQ(vm::com::HResultFromExcepInfo(&info), CTL_E_SETNOTSUPPORTED);
  vm::com::ClearExcepInfo(&info);
  EXPECT_EQ(info.bstrDescription, nullptr);
  // Clearing also resets both codes, and with neither set only the general DISP_E_EXCEPTION is
  // left to report.
  EXPECT_EQ(vm::com::HResultFromExcepInfo(&info), DISP_E_EXCEPTION);
}

// The enumerator a collection hands to For Each: items in order, in steps of any size.
TEST(EnumVariantTest, HandsOutItsItemsInOrderAndClonesItsPosition) {
  using vm::com::Variant;
  auto walk = vm::com::MakeVariantEnumerator({Variant(LONG{1}), Variant("two"), Variant(3.0)});
  static_assert(sizeof(Variant) == sizeof(VARIANT), "an array of Variant is an array of VARIANT");
  Variant items[2];
  ULONG fetched = 0;
  ASSERT_EQ(walk->Next(2, items, &fetched), S_OK);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(items[0].lVal, 1);
  EXPECT_EQ(vm::com::VariantToString(items[1]), "two");
  vm::com::ComPtr<IEnumVARIANT> copy;
  // Cloned after two of the three items, so the copy's next item is 3.0 even though the original
  // runs to its end first.
  ASSERT_EQ(walk->Clone(copy.ReleaseAndGetAddressOf()), S_OK);
  Variant last[2];
  EXPECT_EQ(walk->Next(2, last, &fetched), S_FALSE);  // only one was left
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(last[0].dblVal, 3.0);
  // The count pointer may be null when one item is asked for, as the return value already tells
  // whether it came.
  EXPECT_EQ(walk->Next(1, last, nullptr), S_FALSE);
  // The clone goes on from where the original was when it was made.
  Variant third;
  ASSERT_EQ(copy->Next(1, &third, nullptr), S_OK);
  EXPECT_EQ(third.dblVal, 3.0);
  EXPECT_EQ(walk->Reset(), S_OK);
  EXPECT_EQ(walk->Skip(2), S_OK);
  // One item is left after skipping two, so a skip of five runs out and says so with S_FALSE.
  EXPECT_EQ(walk->Skip(5), S_FALSE);
  EXPECT_EQ(walk->Next(2, items, nullptr), E_POINTER);  // more than one needs the count back
}

}  // namespace
