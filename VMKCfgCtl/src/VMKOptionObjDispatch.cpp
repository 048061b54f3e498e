// The dispatch table of the option object: names and identifiers as published.
#include "DispatchGlue.h"
#include "VMKCfgCtl/VMKOptionObj.h"

namespace vmkcfg {

namespace vmkoptiondispatch_detail {

using vm::com::DispatchArgs;
using vm::com::DispKind;
using namespace glue;

// The cast is unchecked, so these handlers may only be given a pointer that was a CVMKOptionObj
// when it became void*.
CVMKOptionObj* Opt(void* o) { return static_cast<CVMKOptionObj*>(o); }

// A read-only text property.
template <HRESULT (CVMKOptionObj::*Get)(BSTR*)>
void TextGet(void* o, DispatchArgs& a) {
  // The getter is a template argument, so each property gets its own plain function with the
  // handler signature and needs no lambda.
  BSTR r = nullptr;
  Check((Opt(o)->*Get)(&r));
  ResultBstr(a, r);
}
// The numeric counterpart of TextGet; T has to be the exact type the getter's out pointer has.
template <class T, HRESULT (CVMKOptionObj::*Get)(T*)>
void NumberGet(void* o, DispatchArgs& a) {
  T r = 0;
  Check((Opt(o)->*Get)(&r));
  // Decided at compile time from the width: SHORT takes the first branch, LONG and INT the second.
  // The result type in the table row has to agree, VT_I2 or VT_I4.
  if constexpr (sizeof(T) == 2) {
    ResultShort(a, r);
  } else {
    ResultLong(a, r);
  }
}

}  // namespace vmkoptiondispatch_detail

// One table, built on the first call, serves all option objects. Identifiers are fixed numbers and
// not row positions: they skip 16, so HelpText is 17, and that gap has to survive when rows are
// added.
const vm::com::DispatchTable& CVMKOptionObj::GetDispatchTable() {
  using namespace vmkoptiondispatch_detail;
  using C = CVMKOptionObj;
  // Rows without a setter, such as Name, are read-only. In a row with arguments, the accessor in
  // the handler has to match the listed type, as a.I2(0) does for VT_I2.
  static const vm::com::DispatchTable table({
      {"Installed", 1, DispKind::Property, {}, VT_I4, NumberGet<LONG, &C::get_Installed>,
       [](void* o, DispatchArgs& a) { Check(Opt(o)->put_Installed(a.I4(0))); }},
      {"Enabled", 2, DispKind::Property, {}, VT_I4, NumberGet<LONG, &C::get_Enabled>,
       [](void* o, DispatchArgs& a) { Check(Opt(o)->put_Enabled(a.I4(0))); }},
      {"Name", 3, DispKind::Property, {}, VT_BSTR, TextGet<&C::get_Name>},
      {"OptionFileName", 4, DispKind::Property, {}, VT_BSTR, TextGet<&C::get_OptionFileName>},
      {"LoadAfterCount", 5, DispKind::Property, {}, VT_I2, NumberGet<SHORT, &C::get_LoadAfterCount>},
      {"RequiresCount", 6, DispKind::Property, {}, VT_I2, NumberGet<SHORT, &C::get_RequiresCount>},
      {"LoadAfter", 7, DispKind::Property, {VT_I2}, VT_BSTR,
       [](void* o, DispatchArgs& a) {
         // TextGet fits only getters whose sole parameter is the BSTR pointer, so an indexed
         // property needs its own handler.
         BSTR r = nullptr;
         Check(Opt(o)->get_LoadAfter(a.I2(0), &r));
         ResultBstr(a, r);
       }},
      {"Requires", 8, DispKind::Property, {VT_I2}, VT_BSTR,
       [](void* o, DispatchArgs& a) {
         BSTR r = nullptr;
         Check(Opt(o)->get_Requires(a.I2(0), &r));
         ResultBstr(a, r);
       }},
      {"InstallScript", 9, DispKind::Property, {}, VT_BSTR, TextGet<&C::get_InstallScript>},
      {"OptionDll", 10, DispKind::Property, {}, VT_BSTR, TextGet<&C::get_OptionDll>},
      {"OptionDllFunctionName", 11, DispKind::Property, {}, VT_BSTR, TextGet<&C::get_OptionDllFunctionName>},
      {"Permanent", 12, DispKind::Property, {}, VT_I4, NumberGet<LONG, &C::get_Permanent>},
      {"AlwaysEnabled", 13, DispKind::Property, {}, VT_I4, NumberGet<LONG, &C::get_AlwaysEnabled>},
      {"Flags", 14, DispKind::Property, {}, VT_I4, NumberGet<LONG, &C::get_Flags>},
      {"FriendlyName", 15, DispKind::Property, {}, VT_BSTR, TextGet<&C::get_FriendlyName>},
      {"HelpText", 17, DispKind::Property, {}, VT_BSTR, TextGet<&C::get_HelpText>},
      {"Platform", 18, DispKind::Property, {}, VT_BSTR, TextGet<&C::get_Platform>},
      {"RequiredGroupCount", 19, DispKind::Property, {}, VT_I4, NumberGet<INT, &C::get_RequiredGroupCount>},
      {"RequiredGroup", 20, DispKind::Property, {VT_I4}, VT_BSTR,
       [](void* o, DispatchArgs& a) {
         // This index is 32 bits wide, while LoadAfter and Requires take a 16-bit one.
         BSTR r = nullptr;
         Check(Opt(o)->get_RequiredGroup(a.I4(0), &r));
         ResultBstr(a, r);
       }},
      {"GroupCount", 21, DispKind::Property, {}, VT_I4, NumberGet<LONG, &C::get_GroupCount>},
      {"GetGroup", 22, DispKind::Method, {VT_I4}, VT_BSTR,
       [](void* o, DispatchArgs& a) {
         // Listed as a method, unlike RequiredGroup, although both fetch a list item by index.
         BSTR r = nullptr;
         Check(Opt(o)->GetGroup(a.I4(0), &r));
         ResultBstr(a, r);
       }},
      {"InGroup", 23, DispKind::Method, {VT_BSTR}, VT_BOOL,
       [](void* o, DispatchArgs& a) {
         // VARIANT_BOOL is two bytes wide, so NumberGet would hand it back as a short; ResultBool
         // matches the VT_BOOL of this row.
         VARIANT_BOOL r = 0;
         Check(Opt(o)->InGroup(a.Bstr(0), &r));
         ResultBool(a, r);
       }},
      {"OptionFilesCount", 24, DispKind::Property, {}, VT_I4, NumberGet<LONG, &C::get_OptionFilesCount>},
      {"GetOptionFile", 25, DispKind::Method, {VT_I4}, VT_BSTR,
       [](void* o, DispatchArgs& a) {
         // An index past the end arrives here as an empty text and not as a failure, so callers
         // should take the limit from OptionFilesCount.
         BSTR r = nullptr;
         Check(Opt(o)->GetOptionFile(a.I4(0), &r));
         ResultBstr(a, r);
       }},
      {"InternalName", 26, DispKind::Property, {}, VT_BSTR, TextGet<&C::get_InternalName>},
  });
  return table;
}

}  // namespace vmkcfg
