// Late-bound calls: the dispatch tables of the compiler and its items, one row a member with the
// dispatch identifier of its slot.
#include "MTCompiler.h"

namespace vm::compiler::com {

namespace {

using vm::com::BindDual;
using vm::com::BindDualRetval;
using vm::com::DispatchArgs;
using vm::com::DispKind;
using vm::com::DispMember;

constexpr VARTYPE kOutBstr = VT_BSTR | VT_BYREF;
constexpr VARTYPE kOutLong = VT_I4 | VT_BYREF;

DispMember Get(const char* name, DISPID id, VARTYPE type, vm::com::DispHandler get, std::vector<VARTYPE> index = {}) {
  return {name, id, DispKind::Property, std::move(index), type, get, nullptr};
}
DispMember Put(const char* name, DISPID id, VARTYPE type, vm::com::DispHandler put) {
  return {name, id, DispKind::Property, {}, type, nullptr, put};
}
DispMember Method(const char* name, DISPID id, std::vector<VARTYPE> params, vm::com::DispHandler call) {
  return {name, id, DispKind::Method, std::move(params), VT_EMPTY, call, nullptr};
}

// An item getter: the item's IDispatch becomes the result.
template <class Item, HRESULT (CMTCompiler::*Fn)(LONG, Item**)>
void GetItem(void* object, DispatchArgs& a) {
  Item* item = nullptr;
  const HRESULT hr = (static_cast<CMTCompiler*>(object)->*Fn)(a.I4(0), &item);
  if (FAILED(hr)) vm::com::detail::ThrowFromFailedResult(hr);
  VARIANT& out = a.Result();
  VariantClear(&out);
  out.vt = VT_DISPATCH;
  out.pdispVal = item;  // handed over
}

}  // namespace

const vm::com::DispatchTable& CMTCompiler::GetDispatchTable() {
  using C = CMTCompiler;
  static const vm::com::DispatchTable table({
      Get("TargetFormat", 1, VT_I4, BindDualRetval<&C::get_TargetFormat>()),
      Method("Compile", 2, {VT_BOOL, VT_BSTR, VT_BSTR}, BindDual<&C::Compile>()),
      Method("LoadSymbolTable", 3, {VT_BSTR}, BindDual<&C::LoadSymbolTable>()),
      Put("Platform", 4, VT_I4, BindDual<&C::put_Platform>()),
      Put("OptimisationLevel", 5, VT_I4, BindDual<&C::put_OptimisationLevel>()),
      Get("Diagnostic", 6, VT_DISPATCH, &GetItem<IMTDiagnostic, &C::get_Diagnostic>, {VT_I4}),
      Get("Module", 7, VT_DISPATCH, &GetItem<IMTModule, &C::get_Module>, {VT_I4}),
      Method("GetKeywordLists", 8, {kOutBstr, kOutBstr, kOutBstr, kOutBstr, kOutBstr, kOutBstr},
             BindDual<&C::GetKeywordLists>()),
      Get("DiagnosticCount", 9, VT_I4, BindDualRetval<&C::get_DiagnosticCount>()),
      Get("ModuleCount", 10, VT_I4, BindDualRetval<&C::get_ModuleCount>()),
      Method("CompileEx", 11, {VT_BOOL, VT_BSTR, VT_BSTR, VT_I4}, BindDual<&C::CompileEx>()),
      Method("Reserved1", 12, {VT_I4, VT_I4}, BindDual<&C::Reserved1>()),
      Method("Reserved2", 13, {VT_I4, VT_I4}, BindDual<&C::Reserved2>()),
      Method("GetSymbolInfo", 14, {VT_BSTR, VT_I4, kOutBstr, kOutLong, kOutLong, kOutLong},
             BindDual<&C::GetSymbolInfo>()),
      Method("GetOptionList", 15, {kOutBstr}, BindDual<&C::GetOptionList>()),
      Method("SaveOptions", 16, {}, BindDual<&C::SaveOptions>()),
      Method("Reserved3", 17, {VT_I4}, BindDual<&C::Reserved3>()),
      Method("GetEnclosingModule", 18, {VT_I4, kOutBstr}, BindDual<&C::GetEnclosingModule>()),
      Method("GetMembers", 19, {VT_I4, VT_BSTR, kOutBstr}, BindDual<&C::GetMembers>()),
      Method("GetSymbolList", 20, {VT_I4, VT_I4, VT_BSTR, kOutBstr}, BindDual<&C::GetSymbolList>()),
      Method("AddPredefinedText", 21, {VT_I4, VT_BSTR}, BindDual<&C::AddPredefinedText>()),
      Method("GetFormattedProgram", 22, {kOutBstr}, BindDual<&C::GetFormattedProgram>()),
  });
  return table;
}

const vm::com::DispatchTable& CMTDiagnostic::GetDispatchTable() {
  using D = CMTDiagnostic;
  static const vm::com::DispatchTable table({
      Get("Code", 1, VT_I4, BindDualRetval<&D::get_Code>()),
      Get("Line", 2, VT_I4, BindDualRetval<&D::get_Line>()),
      Get("Text", 4, VT_BSTR, BindDualRetval<&D::get_Text>()),
      Get("IsError", 5, VT_BOOL, BindDualRetval<&D::get_IsError>()),
  });
  return table;
}

const vm::com::DispatchTable& CMTModule::GetDispatchTable() {
  using M = CMTModule;
  static const vm::com::DispatchTable table({
      Get("Kind", 1, VT_I4, BindDualRetval<&M::get_Kind>()),
      Get("Name", 2, VT_BSTR, BindDualRetval<&M::get_Name>()),
      Get("StartLine", 3, VT_I4, BindDualRetval<&M::get_StartLine>()),
      Get("EndLine", 4, VT_I4, BindDualRetval<&M::get_EndLine>()),
  });
  return table;
}

}  // namespace vm::compiler::com
