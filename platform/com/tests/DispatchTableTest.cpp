/*
 * Exercises late-bound calls through DispatchTable: a name gives an identifier, the identifier a
 * row, and the row's types decide how the caller's VARIANTs are converted before the bound C++
 * method runs. AxisBox has plain methods and records what reached them, so the tests can check the
 * caller's results and the handler's arguments side by side. Counter does the same for a dual
 * interface, whose methods return HRESULT and write results through pointers. The failure test
 * runs each case twice, once through raw Invoke and once through the calling helper, because the
 * two report errors differently.
 */
#include "platform/com/Com.h"
#include "platform/com/DispatchTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vm::com::Bind;
using vm::com::ComPtr;
using vm::com::DispKind;
using vm::com::Variant;

namespace {

// DispatchImpl supplies the IDispatch methods from the table that GetDispatchTable returns. The
// fields are public so that tests can read them without going through the dispatch path under
// test.
class AxisBox final : public vm::com::ComObject<AxisBox, vm::com::DispatchImpl<AxisBox>> {
 public:
  static const vm::com::DispatchTable& GetDispatchTable();

  FLOAT GetPos(SHORT axis) {
    lastAxis = axis;
    // The mask keeps the index within 0 to 3 for whatever axis arrives: 5 reads element 1.
    return positions[axis & 3];
  }
  void SetPos(SHORT axis, FLOAT value) { positions[axis & 3] = value; }
  LONG GetBuild() { return 5563; }
  void SetNode(SHORT node) { node_ = node; }
  void Go(SHORT axis) { ++goCalls, lastAxis = axis; }
  // BOOL here is 0 or 1, while VT_BOOL in the table means 0 or -1 on the caller's side. The
  // conversion belongs to the dispatch layer, not to the handler.
  BOOL GetShow() { return show; }
  void SetShow(BOOL value) { show = value, ++showChanges; }
  std::string GetName() { return name; }
  void SetName(std::string_view value) { name = value; }
  void GetInfo(SHORT axis, SHORT* type, BSTR* text, BOOL* flag, VARIANT* extra) {
    *type = static_cast<SHORT>(axis * 2);
    // Frees whatever the slot holds before overwriting it. A null slot is fine, since
    // SysFreeString ignores null.
    SysFreeString(*text);
    *text = SysAllocString("encoder");
    *flag = TRUE;
    // Cleared before vt is overwritten; otherwise a string held by the variant could no longer be
    // found and freed.
    VariantClear(extra);
    extra->vt = VT_I4;
    extra->lVal = 99;
  }
  // Written as an output is written: the start value is not freed.
  void GetLabel(SHORT axis, BSTR* text) {
    // Records whether the slot was null on entry, because overwriting a leftover string here would
    // leak it.
    labelStartedEmpty = *text == nullptr;
    *text = SysAllocString(axis == 2 ? "spindle" : "axis");
  }
  LONG Count(const VARIANT& array) {
    const VARIANT* v = &array;
    // Steps through one level of reference only, to the variant that holds the array.
    if (v->vt == (VT_BYREF | VT_VARIANT)) v = v->pvarVal;
    // The exception does not cross Invoke: the caller gets DISP_E_EXCEPTION with E_INVALIDARG in
    // the EXCEPINFO.
    if (!(v->vt & VT_ARRAY)) vm::com::ThrowOleException(E_INVALIDARG);
    // A by-reference array carries a pointer to the caller's SAFEARRAY pointer, hence the extra
    // dereference.
    return static_cast<LONG>(vm::com::SafeArrayTotalCount((v->vt & VT_BYREF) ? *v->pparray : v->parray));
  }
  void Fail() { vm::com::ThrowDispatchException(2127, "Must use a setXXXLink function"); }
  void About() { ++aboutCalls; }
  // Weighted sums of many arguments, each read as its own: a slot lost or shifted changes them.
  void Sum7(SHORT a, SHORT b, SHORT c, SHORT d, SHORT e, SHORT f, LONG g, LONG* total) {
    *total = a + 10 * b + 100 * c + 1000 * d + 10000 * e + 100000 * f + 1000000 * g;
  }
  // With arguments 1 to 9 the total is 987654321, one digit per argument, so two swapped arguments
  // show as two swapped digits. That still fits a 32-bit LONG; a tenth weight would not.
  void Sum9(SHORT a, SHORT b, SHORT c, SHORT d, SHORT e, SHORT f, SHORT g, SHORT h, LONG i, LONG* total) {
    *total = a + 10 * b + 100 * c + 1000 * d + 10000 * e + 100000 * f + 1000000 * g + 10000000 * h + 100000000 * i;
  }

  float positions[4] = {0, 1.5f, 2.5f, 3.5f};
  // -1 is an axis no test passes, so it means that neither GetPos nor Go has run.
  SHORT lastAxis = -1;
  SHORT node_ = 0;
  int goCalls = 0;
  int aboutCalls = 0;
  BOOL show = TRUE;
  int showChanges = 0;
  bool labelStartedEmpty = false;
  std::string name = "X";
};

const vm::com::DispatchTable& AxisBox::GetDispatchTable() {
  // Built once, on the first call, and shared by all AxisBox objects. A row gives name,
  // identifier, kind, parameter types, result type, then the getter or method and the setter;
  // nullptr marks a direction that is refused. The new value of a property is not listed among the
  // parameters: Pos declares one VT_I2, yet a put brings two arguments.
  static const vm::com::DispatchTable table({
      {"ShowProgressDialogs", 1, DispKind::Property, {}, VT_BOOL, Bind<&AxisBox::GetShow>(), Bind<&AxisBox::SetShow>()},
      {"AAABuild", 2, DispKind::Property, {}, VT_I4, Bind<&AxisBox::GetBuild>(), nullptr},
      {"ActiveRS485Node", 3, DispKind::Property, {}, VT_I2, nullptr, Bind<&AxisBox::SetNode>()},
      {"AxisName", 4, DispKind::Property, {}, VT_BSTR, Bind<&AxisBox::GetName>(), Bind<&AxisBox::SetName>()},
      {"DoGo1", 169, DispKind::Method, {VT_I2}, VT_EMPTY, Bind<&AxisBox::Go>()},
      {"GetInfo", 300, DispKind::Method, {VT_I2, VT_I2 | VT_BYREF, VT_BSTR | VT_BYREF, VT_BOOL | VT_BYREF, VT_VARIANT | VT_BYREF},
       VT_EMPTY, Bind<&AxisBox::GetInfo>()},
      {"CountOf", 301, DispKind::Method, {VT_VARIANT}, VT_I4, Bind<&AxisBox::Count>()},
      {"DoFail", 302, DispKind::Method, {}, VT_EMPTY, Bind<&AxisBox::Fail>()},
      {"GetLabel", 303, DispKind::Method, {VT_I2, VT_BSTR | VT_BYREF}, VT_EMPTY, Bind<&AxisBox::GetLabel>()},
      {"Pos", 938, DispKind::Property, {VT_I2}, VT_R4, Bind<&AxisBox::GetPos>(), Bind<&AxisBox::SetPos>()},
      {"AboutBox", DISPID_ABOUTBOX, DispKind::Method, {}, VT_EMPTY, Bind<&AxisBox::About>()},
      {"Sum7", 304, DispKind::Method, {VT_I2, VT_I2, VT_I2, VT_I2, VT_I2, VT_I2, VT_I4, VT_I4 | VT_BYREF}, VT_EMPTY,
       Bind<&AxisBox::Sum7>()},
      {"Sum9", 305, DispKind::Method,
       {VT_I2, VT_I2, VT_I2, VT_I2, VT_I2, VT_I2, VT_I2, VT_I2, VT_I4, VT_I4 | VT_BYREF}, VT_EMPTY,
       Bind<&AxisBox::Sum9>()},
  });
  return table;
}

class DispatchTableTest : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture for each test, so the counters and fields start from their
  // initial values.
  ComPtr<AxisBox> box = vm::com::MakeObject<AxisBox>();
  IDispatch* disp() { return box.Get(); }
};

TEST_F(DispatchTableTest, NamesAreFoundWithoutCase) {
  const std::pair<const char*, DISPID> names[] = {
      {"Pos", 938}, {"pos", 938}, {"POS", 938}, {"AboutBox", -552}, {"showprogressdialogs", 1}, {"DoGo1", 169}};
  for (auto [name, id] : names) {
    DISPID got = 0;
    EXPECT_EQ(vm::com::GetIDOfName(disp(), name, &got), S_OK) << name;
    EXPECT_EQ(got, id) << name;
  }
  DISPID got = 0;
  EXPECT_EQ(vm::com::GetIDOfName(disp(), "Position", &got), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(got, DISPID_UNKNOWN);
  // LPOLESTR is not const, so the names live in std::string objects that can hand out writable
  // pointers.
  std::string member = "Pos", param = "nAxis";
  LPOLESTR both[2] = {member.data(), param.data()};
  DISPID ids[2];
  EXPECT_EQ(disp()->GetIDsOfNames(IID_NULL, both, 2, LOCALE_SYSTEM_DEFAULT, ids), DISP_E_UNKNOWNNAME);
  // The call as a whole fails, but the member's identifier is still filled in. Only the parameter
  // name, which the table does not hold, becomes DISPID_UNKNOWN.
  EXPECT_EQ(ids[0], 938);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
}

TEST_F(DispatchTableTest, ParameterisedPropertiesGetAndPutWithConvertedArguments) {
  Variant value;
  Variant axis(SHORT(2));
  ASSERT_EQ(vm::com::GetProperty(disp(), 938, &value, {&axis, 1}), S_OK);
  EXPECT_EQ(value.vt, VT_R4);
  EXPECT_EQ(value.fltVal, 2.5f);

  Variant textAxis("1");  // converted to the declared 16-bit integer
  Variant newValue(7.25);  // a double converted to the declared float
  ASSERT_EQ(vm::com::PutProperty(disp(), 938, newValue, {&textAxis, 1}), S_OK);
  EXPECT_EQ(box->positions[1], 7.25f);

  Variant name;
  ASSERT_EQ(vm::com::GetProperty(disp(), 4, &name), S_OK);
  EXPECT_EQ(vm::com::BstrView(name.bstrVal), "X");
  // The property is declared VT_BSTR, so the number 12 arrives at SetName as the text "12".
  ASSERT_EQ(vm::com::PutProperty(disp(), 4, Variant(LONG(12))), S_OK);
  EXPECT_EQ(box->name, "12");

  // 5 becomes VARIANT_TRUE for the declared VT_BOOL and then 1 for the BOOL parameter. On the way
  // back the stored 1 must turn into -1 again.
  ASSERT_EQ(vm::com::PutProperty(disp(), 1, Variant(LONG(5))), S_OK);
  EXPECT_EQ(box->show, TRUE) << "a nonzero boolean reaches the handler as 1";
  EXPECT_EQ(box->showChanges, 1);
  ASSERT_EQ(vm::com::GetProperty(disp(), 1, &value), S_OK);
  EXPECT_EQ(value.vt, VT_BOOL);
  EXPECT_EQ(value.boolVal, VARIANT_TRUE);
}

TEST_F(DispatchTableTest, MethodsRunByIdentifierAndByName) {
  Variant axis(SHORT(3));
  ASSERT_EQ(vm::com::CallMethod(disp(), 169, {&axis, 1}), S_OK);
  EXPECT_EQ(box->goCalls, 1);
  EXPECT_EQ(box->lastAxis, 3);
  DISPID about = 0;
  ASSERT_EQ(vm::com::GetIDOfName(disp(), "aboutbox", &about), S_OK);
  ASSERT_EQ(vm::com::CallMethod(disp(), about, {}), S_OK);
  EXPECT_EQ(box->aboutCalls, 1);

  SAFEARRAY* psa = SafeArrayCreateVector(VT_I2, 0, 4);
  Variant array = Variant::Array(psa);
  Variant count;
  ASSERT_EQ(vm::com::CallMethod(disp(), 301, {&array, 1}, &count), S_OK);
  EXPECT_EQ(count.lVal, 4);
  // The same array, now one reference deeper. Count must find the 4 elements in both forms.
  Variant byRef = Variant::ByRef(VT_VARIANT, &array);
  ASSERT_EQ(vm::com::CallMethod(disp(), 301, {&byRef, 1}, &count), S_OK);
  EXPECT_EQ(count.lVal, 4);
}

TEST_F(DispatchTableTest, OutputParametersAreWrittenThroughTheCallersReferences) {
  SHORT type = 0;
  // The call replaces this string, and the test then owns the new one and frees it at the end.
  BSTR text = SysAllocString("old");
  VARIANT_BOOL flag = VARIANT_FALSE;
  Variant extra("to be replaced");
  Variant args[5] = {Variant(SHORT(4)), Variant::ByRef(VT_I2, &type), Variant::ByRef(VT_BSTR, &text),
                     Variant::ByRef(VT_BOOL, &flag), Variant::ByRef(VT_VARIANT, &extra)};
  ASSERT_EQ(vm::com::CallMethod(disp(), 300, {args, 5}), S_OK);
  // GetInfo doubles the axis: 4 gives 8.
  EXPECT_EQ(type, 8);
  EXPECT_EQ(vm::com::BstrView(text), "encoder");
  EXPECT_EQ(flag, VARIANT_TRUE);
  EXPECT_EQ(extra.vt, VT_I4);
  EXPECT_EQ(extra.lVal, 99);
  SysFreeString(text);

  // A variant passed by reference may stand for any output.
  Variant anyType, anyText, anyFlag, anyExtra;
  Variant loose[5] = {Variant(SHORT(1)), Variant::ByRef(VT_VARIANT, &anyType), Variant::ByRef(VT_VARIANT, &anyText),
                      Variant::ByRef(VT_VARIANT, &anyFlag), Variant::ByRef(VT_VARIANT, &anyExtra)};
  ASSERT_EQ(vm::com::CallMethod(disp(), 300, {loose, 5}), S_OK);
  // anyType was empty, so its type comes from the declared parameter, not from the caller.
  EXPECT_EQ(anyType.vt, VT_I2);
  EXPECT_EQ(anyType.iVal, 2);
  EXPECT_EQ(vm::com::BstrView(anyText.bstrVal), "encoder");
  EXPECT_EQ(anyFlag.vt, VT_BOOL);
  EXPECT_EQ(anyFlag.boolVal, VARIANT_TRUE);
}

// A member's arguments are converted in place for a few and beside the call for many: every
// argument reaches its own parameter converted, and the output its caller's variable, either way.
TEST_F(DispatchTableTest, EveryArgumentOfAManyArgumentCallReachesItsParameter) {
  struct Case {
    DISPID id;
    int inputs;
    LONG expected;
  };
  // The inputs count leaves out the trailing output. For 304 the texts "1" to "7" must add up to 1
  // + 20 + 300 and so on to 7000000, which is 7654321.
  const Case cases[] = {{304, 7, 7654321}, {305, 9, 987654321}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    LONG total = -1;
    std::vector<Variant> args;
    // The digits 1, 2, 3 ... as text, each converted to its parameter's type.
    for (int i = 0; i < c.inputs; ++i) args.emplace_back(std::to_string(i + 1).c_str());
    args.push_back(Variant::ByRef(VT_I4, &total));
    ASSERT_EQ(vm::com::CallMethod(disp(), c.id, {args.data(), args.size()}), S_OK);
    EXPECT_EQ(total, c.expected);
    // One argument short is refused before the handler runs.
    total = -1;
    // Drops the first argument, not the last, so the output reference is still in its place and
    // only the count is wrong.
    EXPECT_EQ(vm::com::CallMethod(disp(), c.id, {args.data() + 1, args.size() - 1}), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(total, -1);
  }
}

// The caller's string comes in by reference still holding an earlier text; the handler writes
// the output without freeing anything, and neither text is lost (LeakSanitizer would report it at
// the end of the run).
TEST_F(DispatchTableTest, StringOutputsStartEmptyAndTheCallersOldStringIsFreed) {
  BSTR text = SysAllocString(std::string(2000, 'x').c_str());
  Variant args[2] = {Variant(SHORT(2)), Variant::ByRef(VT_BSTR, &text)};
  ASSERT_EQ(vm::com::CallMethod(disp(), 303, {args, 2}), S_OK);
  // The caller passed a 2000-character string, yet the handler must see null. The dispatch layer
  // therefore has to give it an empty slot and free the old text itself.
  EXPECT_TRUE(box->labelStartedEmpty);
  EXPECT_EQ(vm::com::BstrView(text), "spindle");
  SysFreeString(text);

  Variant any("an earlier text");
  Variant loose[2] = {Variant(SHORT(1)), Variant::ByRef(VT_VARIANT, &any)};
  ASSERT_EQ(vm::com::CallMethod(disp(), 303, {loose, 2}), S_OK);
  EXPECT_TRUE(box->labelStartedEmpty);
  EXPECT_EQ(any.vt, VT_BSTR);
  EXPECT_EQ(vm::com::BstrView(any.bstrVal), "axis");
}

// One refused or failing call. invokeResult is what raw Invoke returns; callerResult differs from
// it only where that is DISP_E_EXCEPTION, since the helper then unpacks the code from the
// EXCEPINFO.
struct FailureCase {
  const char* label;
  DISPID id;
  WORD flags;
  std::vector<Variant> args;  // first to last
  HRESULT invokeResult;
  HRESULT callerResult;  // after the calling side's exception mapping
  const char* text;
  // An index into the reversed argument array, so it counts from the last argument. Of five
  // arguments, 3 means the second one. It is compared only for a type mismatch.
  UINT argErr;
};

TEST_F(DispatchTableTest, FailuresCarryTheStandardResultsAndTexts) {
  // 70000 does not fit the declared 16-bit axis and counts as a type mismatch rather than being
  // cut down. In the put with "fast", the bad value is the last argument and therefore has index
  // 0.
  const FailureCase cases[] = {
      {"wrong type", 938, DISPATCH_PROPERTYGET, {Variant("axis one")}, DISP_E_TYPEMISMATCH, DISP_E_TYPEMISMATCH, "", 0},
      {"wrong type of the value", 938, DISPATCH_PROPERTYPUT, {Variant(SHORT(1)), Variant("fast")}, DISP_E_TYPEMISMATCH,
       DISP_E_TYPEMISMATCH, "", 0},
      {"index out of range of the type", 938, DISPATCH_PROPERTYGET, {Variant(LONG(70000))}, DISP_E_TYPEMISMATCH,
       DISP_E_TYPEMISMATCH, "", 0},
      {"too few", 938, DISPATCH_PROPERTYGET, {}, DISP_E_BADPARAMCOUNT, DISP_E_BADPARAMCOUNT, "", 0},
      {"too many", 169, DISPATCH_METHOD, {Variant(SHORT(1)), Variant(SHORT(2))}, DISP_E_BADPARAMCOUNT,
       DISP_E_BADPARAMCOUNT, "", 0},
      {"read-only put", 2, DISPATCH_PROPERTYPUT, {Variant(LONG(1))}, DISP_E_EXCEPTION, CTL_E_SETNOTSUPPORTED,
       "Set not supported (read-only property)", 0},
      {"write-only get", 3, DISPATCH_PROPERTYGET, {}, DISP_E_EXCEPTION, CTL_E_GETNOTSUPPORTED,
       "Get not supported (write-only property)", 0},
      {"unknown identifier", 4000, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND, DISP_E_MEMBERNOTFOUND, "", 0},
      {"put on a method", 169, DISPATCH_PROPERTYPUT, {Variant(SHORT(1))}, DISP_E_MEMBERNOTFOUND, DISP_E_MEMBERNOTFOUND, "",
       0},
      {"raised code", 302, DISPATCH_METHOD, {}, DISP_E_EXCEPTION, VM_COM_HR(0x80040200u + 2127),
       "Must use a setXXXLink function", 0},
      {"raised result", 301, DISPATCH_METHOD, {Variant(LONG(3))}, DISP_E_EXCEPTION, E_INVALIDARG,
       "The parameter is incorrect.", 0},
      {"output not by reference", 300, DISPATCH_METHOD,
       {Variant(SHORT(1)), Variant(SHORT(1)), Variant(""), Variant(true), Variant()}, DISP_E_TYPEMISMATCH,
       DISP_E_TYPEMISMATCH, "", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // DISPPARAMS wants the arguments last to first. These are plain VARIANT copies that free
    // nothing; the strings still belong to c.args, so the copies must not be cleared.
    std::vector<VARIANT> reversed(c.args.rbegin(), c.args.rend());
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    // A put has to mark the new value as a named argument. Named arguments come first in the
    // array, which is where reversing has placed the value.
    if (c.flags == DISPATCH_PROPERTYPUT) params.rgdispidNamedArgs = &putId, params.cNamedArgs = 1;
    Variant result;
    EXCEPINFO info{};
    // A value no case expects, so an index that was never written cannot pass for 0.
    UINT argErr = 12345;
    const HRESULT hr = disp()->Invoke(c.id, IID_NULL, 0, c.flags, &params, &result, &info, &argErr);
    EXPECT_EQ(hr, c.invokeResult) << vm::com::ErrorMessage(hr);
    if (hr == DISP_E_TYPEMISMATCH) {
      EXPECT_EQ(argErr, c.argErr);
    }
    if (hr == DISP_E_EXCEPTION) {
      EXPECT_EQ(vm::com::BstrView(info.bstrDescription), c.text);
      EXPECT_EQ(vm::com::HResultFromExcepInfo(&info), c.callerResult);
    } else {
      EXPECT_EQ(vm::com::ErrorMessage(hr), vm::com::ErrorMessage(c.callerResult));
    }
    // The strings in info belong to the caller and would leak at the end of each round.
    vm::com::ClearExcepInfo(&info);

    std::vector<Variant> args = c.args;
    // The helper takes the arguments first to last, so this copy is not reversed. Like the other,
    // it only borrows its strings, here from args.
    std::vector<VARIANT> forward(args.begin(), args.end());
    vm::com::CallError error;
    Variant out;
    // A put yields no value, so it passes no place for one.
    EXPECT_EQ(vm::com::Invoke(disp(), c.id, c.flags, forward, c.flags == DISPATCH_PROPERTYPUT ? nullptr : &out, &error),
              c.callerResult);
    EXPECT_EQ(error.description, c.text);
  }
  // Covers GetPos, Go and SetNode, the handlers that write these fields. Fail and Count do run in
  // this test, but they touch neither field.
  EXPECT_EQ(box->lastAxis, -1) << "no handler ran";
  EXPECT_EQ(box->node_, 0);
}

TEST(DispatchTableScaleTest, ATableOfAThousandMembersAnswersEveryName) {
  std::vector<vm::com::DispMember> rows;
  // Identifiers 1 to 122 are properties and the rest methods; from 384 on they take one VT_I2. The
  // handlers are null because the test only looks names up and never invokes. With AboutBox the
  // table has 1145 rows.
  for (int i = 1; i <= 1144; ++i)
    rows.push_back({"Member" + std::to_string(i), i, i < 123 ? DispKind::Property : DispKind::Method,
                    i < 384 ? std::vector<VARTYPE>{} : std::vector<VARTYPE>{VT_I2}, VT_I4, nullptr, nullptr});
  rows.push_back({"AboutBox", DISPID_ABOUTBOX, DispKind::Method, {}, VT_EMPTY, nullptr, nullptr});
  const vm::com::DispatchTable table(std::move(rows));
  EXPECT_EQ(table.Size(), 1145u);
  for (int i = 1; i <= 1144; ++i) {
    // In capitals while the rows say "Member", so each lookup also has to ignore case.
    std::string name = "MEMBER" + std::to_string(i);
    LPOLESTR names[1] = {name.data()};
    DISPID id = 0;
    ASSERT_EQ(table.GetIDsOfNames(names, 1, &id), S_OK);
    ASSERT_EQ(id, i);
  }
  // Lookup ignores case, so "A" and "a" would be the same name with two identifiers. The
  // constructor refuses that, and likewise two names for one identifier.
  EXPECT_THROW(vm::com::DispatchTable({{"A", 1, DispKind::Method, {}, VT_EMPTY, nullptr, nullptr},
                                       {"a", 2, DispKind::Method, {}, VT_EMPTY, nullptr, nullptr}}),
               std::invalid_argument);
  EXPECT_THROW(vm::com::DispatchTable({{"A", 1, DispKind::Method, {}, VT_EMPTY, nullptr, nullptr},
                                       {"B", 1, DispKind::Method, {}, VT_EMPTY, nullptr, nullptr}}),
               std::invalid_argument);
}

}  // namespace

namespace {

// A dual interface: vtable methods returning HRESULT, also reachable through IDispatch.
struct ICounterDual : IDispatch {
  static constexpr IID kIid = vm::com::MakeGuid("0E7D1C55-6B2A-4C3E-9F80-112233445566");
  using InterfaceBase = IDispatch;
  virtual HRESULT get_Count(LONG* value) = 0;
  virtual HRESULT put_Count(LONG value) = 0;
  virtual HRESULT Describe(SHORT code, BSTR* text) = 0;
  virtual HRESULT get_Enabled(VARIANT_BOOL* on) = 0;
  virtual HRESULT Check(LONG value) = 0;

 protected:
  ~ICounterDual() = default;
};

// ICounterDual already derives from IDispatch, so it is passed to DispatchImpl: vtable callers and
// Invoke share one object and the same method bodies.
class Counter final : public vm::com::ComObject<Counter, vm::com::DispatchImpl<Counter, ICounterDual>> {
 public:
  static const vm::com::DispatchTable& GetDispatchTable() {
    using vm::com::BindDual;
    using vm::com::BindDualRetval;
    // BindDualRetval turns the trailing pointer of a getter into the call's result, so Count
    // declares no parameters and VT_I4. BindDual passes the arguments as declared, so the text
    // pointer of Describe stays a VT_BYREF parameter.
    static const vm::com::DispatchTable table({
        {"Count", 1, DispKind::Property, {}, VT_I4, BindDualRetval<&Counter::get_Count>(), BindDual<&Counter::put_Count>()},
        {"Describe", 2, DispKind::Method, {VT_I2, VT_BSTR | VT_BYREF}, VT_EMPTY, BindDual<&Counter::Describe>()},
        {"Enabled", 3, DispKind::Property, {}, VT_BOOL, BindDualRetval<&Counter::get_Enabled>(), nullptr},
        {"Check", 4, DispKind::Method, {VT_I4}, VT_EMPTY, BindDual<&Counter::Check>()},
    });
    return table;
  }
  HRESULT get_Count(LONG* value) override { return *value = m_count, S_OK; }
  HRESULT put_Count(LONG value) override { return m_count = value, S_OK; }
  HRESULT Describe(SHORT code, BSTR* text) override {
    // Reads the slot before writing it, so a direct vtable caller must pass null or a valid BSTR,
    // not an uninitialised pointer.
    SysFreeString(*text);
    *text = SysAllocString(code == 1 ? "one" : "other");
    return S_OK;
  }
  HRESULT get_Enabled(VARIANT_BOOL* on) override { return *on = VARIANT_TRUE, S_OK; }
  HRESULT Check(LONG value) override {
    if (value >= 0) return S_OK;
    // ReportError stores the text and source in the thread's error object and returns the code it
    // was given, so the method can return it directly. For 1138 that is 0x80040000 + 1138 + 512,
    // or 0x80040672.
    return vm::com::ReportError(vm::com::HostErrorToHResult(1138), kIid, "Counter.1", "Error with parameter 1");
  }

 private:
  LONG m_count = 0;
};

TEST(DualDispatchTest, HResultMethodsServeLateBoundCallers) {
  auto counter = vm::com::MakeObject<Counter>();
  ComPtr<ICounterDual> dual;
  ASSERT_EQ(counter.As(&dual), S_OK);
  // Borrowed from dual without a reference of its own, so it is valid only while dual or counter
  // holds the object.
  IDispatch* disp = dual.Get();
  // The SHORT is converted to the declared VT_I4 on the way in, and the get below returns a LONG.
  ASSERT_EQ(vm::com::PutProperty(disp, 1, Variant(SHORT(41))), S_OK);
  Variant value;
  ASSERT_EQ(vm::com::GetProperty(disp, 1, &value), S_OK);
  EXPECT_EQ(value.vt, VT_I4);
  EXPECT_EQ(value.lVal, 41);
  ASSERT_EQ(vm::com::GetProperty(disp, 3, &value), S_OK);
  EXPECT_EQ(value.vt, VT_BOOL);
  EXPECT_EQ(value.boolVal, VARIANT_TRUE);

  BSTR text = nullptr;
  Variant args[2] = {Variant(SHORT(1)), Variant::ByRef(VT_BSTR, &text)};
  ASSERT_EQ(vm::com::CallMethod(disp, 2, args), S_OK);
  EXPECT_EQ(vm::com::BstrView(text), "one");
  SysFreeString(text);

  vm::com::CallError error;
  // The caller gets the method's own code rather than DISP_E_EXCEPTION, and the text and source
  // from the error object must arrive in CallError with it.
  EXPECT_EQ(vm::com::CallMethod(disp, 4, {Variant(LONG(-1))}, nullptr, &error), vm::com::HostErrorToHResult(1138));
  EXPECT_EQ(error.description, "Error with parameter 1");
  EXPECT_EQ(error.source, "Counter.1");
  // After the failure, a call that succeeds must return S_OK and not pick up the earlier error.
  EXPECT_EQ(vm::com::CallMethod(disp, 4, {Variant(LONG(1))}), S_OK);
}

}  // namespace
