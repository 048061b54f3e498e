#include "MTCompiler.h"
#include "VornCompiler/Modules.h"
#include "VornCompiler/Node.h"
#include "platform/com/Bstr.h"

namespace vm::compiler::com {

namespace {
// The node kind between Startup and Subroutine, which the language never produces.
constexpr int32_t kShutdownKind = 36;
}  // namespace

CMTDiagnostic::CMTDiagnostic(CMTCompiler* owner, int32_t index)
    : m_owner(owner), m_index(index), m_generation(owner->Generation()) {}

const CDiagnostic* CMTDiagnostic::Held() const {
  if (!m_owner || m_owner->Generation() != m_generation) return nullptr;
  const CDiagnosticList& list = m_owner->Engine().Diagnostics();
  return m_index >= 0 && m_index < list.Count() ? &list.At(m_index) : nullptr;
}

HRESULT CMTDiagnostic::get_Code(LONG* code) {
  if (code == nullptr) return E_POINTER;
  const CDiagnostic* d = Held();
  if (d == nullptr) return E_FAIL;
  *code = d->Code();
  return S_OK;
}

HRESULT CMTDiagnostic::get_Line(LONG* line) {
  if (line == nullptr) return E_POINTER;
  const CDiagnostic* d = Held();
  if (d == nullptr) return E_FAIL;
  *line = d->Line();
  return S_OK;
}

HRESULT CMTDiagnostic::get_Text(BSTR* text) {
  if (text == nullptr) return E_POINTER;
  const CDiagnostic* d = Held();
  if (d == nullptr) return E_FAIL;
  *text = vm::com::AllocBstr(d->Text());
  return S_OK;
}

HRESULT CMTDiagnostic::get_IsError(VARIANT_BOOL* isError) {
  if (isError == nullptr) return E_POINTER;
  const CDiagnostic* d = Held();
  if (d == nullptr) return E_FAIL;
  *isError = d->IsError() ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

CMTModule::CMTModule(CMTCompiler* owner, int32_t index)
    : m_owner(owner), m_index(index), m_generation(owner->Generation()) {}

CNode* CMTModule::Held() const {
  if (!m_owner || m_owner->Generation() != m_generation) return nullptr;
  return m_owner->Engine().ModuleAt(m_index);
}

HRESULT CMTModule::get_Kind(LONG* kind) {
  if (kind == nullptr) return E_POINTER;
  const CNode* m = Held();
  if (m == nullptr) return E_FAIL;
  switch (m->Kind()) {
    case kind::Task: *kind = 6; return S_OK;
    case kind::Event: *kind = 7; return S_OK;
    case kind::Startup: *kind = 12; return S_OK;
    case kShutdownKind: *kind = 15; return S_OK;
    case kind::Subroutine: *kind = 4; return S_OK;
    case kind::Function: *kind = 5; return S_OK;
    default: return E_FAIL;
  }
}

HRESULT CMTModule::get_Name(BSTR* name) {
  if (name == nullptr) return E_POINTER;
  const CNode* m = Held();
  if (m == nullptr) return E_FAIL;
  *name = vm::com::AllocBstr(static_cast<const CModule*>(m)->Name());
  return S_OK;
}

HRESULT CMTModule::get_StartLine(LONG* line) {
  if (line == nullptr) return E_POINTER;
  const CNode* m = Held();
  if (m == nullptr) return E_FAIL;
  *line = m->Line();
  return S_OK;
}

HRESULT CMTModule::get_EndLine(LONG* line) {
  if (line == nullptr) return E_POINTER;
  CNode* m = Held();
  if (m == nullptr || m->Body() == nullptr) return E_FAIL;
  *line = m->Body()->EndLine();
  return S_OK;
}

}  // namespace vm::compiler::com
