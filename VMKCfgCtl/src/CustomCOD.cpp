/*
 * Exposes a CustomCodes collection to COM callers, both through direct interface calls and through
 * a dispatch table that names the same methods. The Add methods and put_CommentChars change
 * m_codes in memory; WriteFile is the step that touches a file, and it first asks m_folders
 * whether the path is allowed. Its failures become COM error information, which the dispatch rows
 * raise as exceptions through Check.
 */
#include "VMKCfgCtl/CustomCOD.h"

#include <cerrno>

#include "DispatchGlue.h"
#include "VMKCfgCtl/FileText.h"
#include "platform/com/ErrorInfo.h"

namespace vmkcfg {

using glue::Out;
using glue::Text;

HRESULT CCustomCOD::get_CommentChars(BSTR* pVal) { return Out(pVal, m_codes.CommentChars()); }

HRESULT CCustomCOD::put_CommentChars(BSTR newVal) {
  m_codes.SetCommentChars(Text(newVal));
  return S_OK;
}

HRESULT CCustomCOD::AddEntry(BSTR codeChar, BSTR entry) {
  m_codes.AddEntry(Text(codeChar), Text(entry));
  return S_OK;
}

// The macro is appended to the entry in double quotes: entry X with macro Y is kept as X "Y".
HRESULT CCustomCOD::AddMacroEntry(BSTR codeChar, BSTR entry, BSTR macro) {
  m_codes.AddMacroEntry(Text(codeChar), Text(entry), Text(macro));
  return S_OK;
}

HRESULT CCustomCOD::WriteFile(BSTR file, VARIANT_BOOL* ok) {
  if (ok == nullptr) return E_POINTER;
  *ok = VARIANT_FALSE;
  const std::string path = Text(file);
  if (!m_folders.Allows(path)) {
    // No system call has failed at this point, so EACCES is passed to supply the reason in the
    // message.
    return vm::com::ReportError(E_ACCESSDENIED, ICustomCOD::kIid, "VMKCfgCtl.CustomCOD", WriteErrorText(path, EACCES));
  }
  switch (m_codes.WriteFile(path)) {
    case CustomCodes::WriteResult::Written:
      *ok = VARIANT_TRUE;
      return S_OK;
    // With no codes to write, the file is removed instead. S_FALSE still counts as success, so
    // Check lets it through and the caller gets true.
    case CustomCodes::WriteResult::Removed:
      *ok = VARIANT_TRUE;
      return S_FALSE;
    case CustomCodes::WriteResult::Failed:
      break;
  }
  return vm::com::ReportError(E_FAIL, ICustomCOD::kIid, "VMKCfgCtl.CustomCOD", WriteErrorText(path, errno));
}

const vm::com::DispatchTable& CCustomCOD::GetDispatchTable() {
  using vm::com::DispatchArgs;
  using vm::com::DispKind;
  using namespace glue;
  static const vm::com::DispatchTable table({
      {"CommentChars", 1, DispKind::Property, {}, VT_BSTR,
       [](void* o, DispatchArgs& a) {
         BSTR r = nullptr;
         Check(static_cast<CCustomCOD*>(o)->get_CommentChars(&r));
         // Ownership of r passes to the result, so it must not be freed here.
         ResultBstr(a, r);
       },
       [](void* o, DispatchArgs& a) { Check(static_cast<CCustomCOD*>(o)->put_CommentChars(a.Bstr(0))); }},
      {"AddEntry", 2, DispKind::Method, {VT_BSTR, VT_BSTR}, VT_EMPTY,
       [](void* o, DispatchArgs& a) { Check(static_cast<CCustomCOD*>(o)->AddEntry(a.Bstr(0), a.Bstr(1))); }},
      {"AddMacroEntry", 3, DispKind::Method, {VT_BSTR, VT_BSTR, VT_BSTR}, VT_EMPTY,
       [](void* o, DispatchArgs& a) {
         Check(static_cast<CCustomCOD*>(o)->AddMacroEntry(a.Bstr(0), a.Bstr(1), a.Bstr(2)));
       }},
      {"WriteFile", 4, DispKind::Method, {VT_BSTR}, VT_BOOL,
       [](void* o, DispatchArgs& a) {
         VARIANT_BOOL ok = VARIANT_FALSE;
         Check(static_cast<CCustomCOD*>(o)->WriteFile(a.Bstr(0), &ok));
         ResultBool(a, ok);
       }},
  });
  return table;
}

}  // namespace vmkcfg
