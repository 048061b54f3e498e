// Late-bound calls: the dispatch tables of the compiler and its items, one row a member with the
// dispatch identifier of its slot.
#include "MTCompiler.h"

namespace vm::compiler::com {

namespace {

using vm::com::BindDual;
using vm::com::BindDualRetval;
using vm::com::DispatchArgs;
using vm::com::DispGet;
using vm::com::DispMethod;
using vm::com::DispPut;

// The caller passes these arguments by reference and the method writes through them.
// GetEnclosingModule also reads the incoming string, so there the reference works both ways.
constexpr VARTYPE kOutBstr = VT_BSTR | VT_BYREF;
constexpr VARTYPE kOutLong = VT_I4 | VT_BYREF;

// An item getter: the item's IDispatch becomes the result.
template <class Item, HRESULT (CMTCompiler::*Fn)(LONG, Item**)>
void GetItem(void* object, DispatchArgs& a) {
  Item* item = nullptr;
  const HRESULT hr = (static_cast<CMTCompiler*>(object)->*Fn)(a.I4(0), &item);
  // An index out of range gives E_FAIL, which has to end the call before the result is touched, as
  // there is no item to hand over.
  if (FAILED(hr)) vm::com::detail::ThrowFromFailedResult(hr);
  VARIANT& out = a.Result();
  // Frees whatever the result still held; the assignments below would overwrite it and leak it.
  VariantClear(&out);
  out.vt = VT_DISPATCH;
  // No AddRef goes with this: the result takes over the one reference the getter detached, and
  // clearing the VARIANT releases it.
  out.pdispVal = item;  // handed over
}

}  // namespace

// Identifiers 1 to 22 follow the slot order from IMTCompiler to IMTCompiler5: ModuleCount ends the
// first interface at 10, so CompileEx, the first member of IMTCompiler2, is 11. Callers may hold
// these numbers, so a new member takes the next free one and no row is renumbered.
const vm::com::DispatchTable& CMTCompiler::GetDispatchTable() {
  using C = CMTCompiler;
  // Built on the first call and then shared by all compiler objects.
  static const vm::com::DispatchTable table({
      DispGet("TargetFormat", 1, VT_I4, BindDualRetval<&C::get_TargetFormat>()),
      DispMethod("Compile", 2, {VT_BOOL, VT_BSTR, VT_BSTR}, BindDual<&C::Compile>()),
      DispMethod("LoadSymbolTable", 3, {VT_BSTR}, BindDual<&C::LoadSymbolTable>()),
      DispPut("Platform", 4, VT_I4, BindDual<&C::put_Platform>()),
      DispPut("OptimisationLevel", 5, VT_I4, BindDual<&C::put_OptimisationLevel>()),
      DispGet("Diagnostic", 6, VT_DISPATCH, &GetItem<IMTDiagnostic, &C::get_Diagnostic>, {VT_I4}),
      DispGet("Module", 7, VT_DISPATCH, &GetItem<IMTModule, &C::get_Module>, {VT_I4}),
      DispMethod("GetKeywordLists", 8, {kOutBstr, kOutBstr, kOutBstr, kOutBstr, kOutBstr, kOutBstr},
                 BindDual<&C::GetKeywordLists>()),
      DispGet("DiagnosticCount", 9, VT_I4, BindDualRetval<&C::get_DiagnosticCount>()),
      DispGet("ModuleCount", 10, VT_I4, BindDualRetval<&C::get_ModuleCount>()),
      DispMethod("CompileEx", 11, {VT_BOOL, VT_BSTR, VT_BSTR, VT_I4}, BindDual<&C::CompileEx>()),
      DispMethod("Reserved1", 12, {VT_I4, VT_I4}, BindDual<&C::Reserved1>()),
      DispMethod("Reserved2", 13, {VT_I4, VT_I4}, BindDual<&C::Reserved2>()),
      DispMethod("GetSymbolInfo", 14, {VT_BSTR, VT_I4, kOutBstr, kOutLong, kOutLong, kOutLong},
                 BindDual<&C::GetSymbolInfo>()),
      DispMethod("GetOptionList", 15, {kOutBstr}, BindDual<&C::GetOptionList>()),
      DispMethod("SaveOptions", 16, {}, BindDual<&C::SaveOptions>()),
      DispMethod("Reserved3", 17, {VT_I4}, BindDual<&C::Reserved3>()),
      DispMethod("GetEnclosingModule", 18, {VT_I4, kOutBstr}, BindDual<&C::GetEnclosingModule>()),
      DispMethod("GetMembers", 19, {VT_I4, VT_BSTR, kOutBstr}, BindDual<&C::GetMembers>()),
      DispMethod("GetSymbolList", 20, {VT_I4, VT_I4, VT_BSTR, kOutBstr}, BindDual<&C::GetSymbolList>()),
      DispMethod("AddPredefinedText", 21, {VT_I4, VT_BSTR}, BindDual<&C::AddPredefinedText>()),
      DispMethod("GetFormattedProgram", 22, {kOutBstr}, BindDual<&C::GetFormattedProgram>()),
  });
  return table;
}

// Identifier 3 has no row: it is the slot of get_Reserved, which always fails. Text and IsError
// keep 4 and 5 to match their slots.
const vm::com::DispatchTable& CMTDiagnostic::GetDispatchTable() {
  using D = CMTDiagnostic;
  static const vm::com::DispatchTable table({
      DispGet("Code", 1, VT_I4, BindDualRetval<&D::get_Code>()),
      DispGet("Line", 2, VT_I4, BindDualRetval<&D::get_Line>()),
      DispGet("Text", 4, VT_BSTR, BindDualRetval<&D::get_Text>()),
      DispGet("IsError", 5, VT_BOOL, BindDualRetval<&D::get_IsError>()),
  });
  return table;
}

// EndLine comes from IMTModule2 but continues the same numbering, so a late-bound caller reads it
// without asking for the newer interface.
const vm::com::DispatchTable& CMTModule::GetDispatchTable() {
  using M = CMTModule;
  static const vm::com::DispatchTable table({
      DispGet("Kind", 1, VT_I4, BindDualRetval<&M::get_Kind>()),
      DispGet("Name", 2, VT_BSTR, BindDualRetval<&M::get_Name>()),
      DispGet("StartLine", 3, VT_I4, BindDualRetval<&M::get_StartLine>()),
      DispGet("EndLine", 4, VT_I4, BindDualRetval<&M::get_EndLine>()),
  });
  return table;
}

}  // namespace vm::compiler::com
