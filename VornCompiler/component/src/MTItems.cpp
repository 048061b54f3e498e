/*
 * Answers property reads on single diagnostics and modules of a compiler's last call. An item
 * stores no data, only its owner, an index and the generation it was made in, and looks its
 * subject up again through Held() at each read. Once the owner's generation has moved on, the
 * lookup yields nothing and the read fails. Diagnostics come straight from the engine's list,
 * while modules go through Tree(), which may first compile the program again.
 */
#include "MTCompiler.h"
#include "VornCompiler/Modules.h"
#include "VornCompiler/Node.h"
#include "platform/com/Bstr.h"

namespace vm::compiler::com {

namespace {
// The node kind between Startup and Subroutine, which the language never produces.
constexpr int32_t kShutdownKind = 36;

// One property of a held item: E_POINTER without a place for it, E_FAIL when the item holds
// nothing (any more).
template <class Out, class Held, class Read>
HRESULT ReadItem(Out* out, Held* held, Read read) {
  // Checked first, so a null pointer gives E_POINTER even on an expired item.
  if (out == nullptr) return E_POINTER;
  if (held == nullptr) return E_FAIL;
  *out = read(*held);
  return S_OK;
}

// The same for an item read out by value.
template <class Out, class Held, class Read>
HRESULT ReadItem(Out* out, const std::optional<Held>& held, Read read) {
  // The pointer refers into the caller's optional, which outlives this call.
  return ReadItem(out, held ? &*held : nullptr, read);
}
}  // namespace

CMTDiagnostic::CMTDiagnostic(CMTCompiler* owner, int32_t index)
    : m_owner(owner), m_index(index), m_generation(owner->Generation()) {}

std::optional<CGeneral> CMTDiagnostic::Held() const {
  // An item made in generation 3 holds nothing once another Compile makes it 4. Making the tree
  // again leaves the number alone, so items survive that.
  if (!m_owner || m_owner->Generation() != m_generation) return std::nullopt;
  const CDiagnosticList& list = m_owner->Engine().Diagnostics();
  if (m_index < 0 || m_index >= list.Count()) return std::nullopt;
  return list.At(m_index);
}

HRESULT CMTDiagnostic::get_Code(LONG* code) {
  return ReadItem(code, Held(), [](const CDiagnostic& d) { return LONG{d.Code()}; });
}

HRESULT CMTDiagnostic::get_Line(LONG* line) {
  return ReadItem(line, Held(), [](const CDiagnostic& d) { return LONG{d.Line()}; });
}

HRESULT CMTDiagnostic::get_Text(BSTR* text) {
  return ReadItem(text, Held(), [](const CDiagnostic& d) { return vm::com::AllocBstr(d.Text()); });
}

HRESULT CMTDiagnostic::get_IsError(VARIANT_BOOL* isError) {
  // VARIANT_TRUE is -1, so the bool is mapped, not converted.
  return ReadItem(isError, Held(), [](const CDiagnostic& d) { return d.IsError() ? VARIANT_TRUE : VARIANT_FALSE; });
}

CMTModule::CMTModule(CMTCompiler* owner, int32_t index)
    : m_owner(owner), m_index(index), m_generation(owner->Generation()) {}

CNode* CMTModule::Held() const {
  if (!m_owner || m_owner->Generation() != m_generation) return nullptr;
  // Fetched anew each time, because the node lives only as long as its tree.
  return m_owner->Tree().ModuleAt(m_index);
}

HRESULT CMTModule::get_Kind(LONG* kind) {
  // Tested before Held(), which may cost a compilation.
  if (kind == nullptr) return E_POINTER;
  const CNode* m = Held();
  if (m == nullptr) return E_FAIL;
  switch (m->Kind()) {
    case kind::Task: *kind = symbolclass::Task; return S_OK;
    case kind::Event: *kind = symbolclass::Event; return S_OK;
    case kind::Startup: *kind = symbolclass::Startup; return S_OK;
    // Node kinds and the published classes are numbered separately: node kind 36 is answered as
    // 15.
    case kShutdownKind: *kind = symbolclass::Shutdown; return S_OK;
    case kind::Subroutine: *kind = symbolclass::Subroutine; return S_OK;
    case kind::Function: *kind = symbolclass::Function; return S_OK;
    default: return E_FAIL;
  }
}

HRESULT CMTModule::get_Name(BSTR* name) {
  return ReadItem(name, Held(), [](const CNode& m) { return vm::com::AllocBstr(static_cast<const CModule&>(m).Name()); });
}

HRESULT CMTModule::get_StartLine(LONG* line) {
  return ReadItem(line, Held(), [](const CNode& m) { return LONG{m.Line()}; });
}

HRESULT CMTModule::get_EndLine(LONG* line) {
  return ReadItem(line, Held(), [](const CNode& m) { return LONG{m.Body()->EndLine()}; });
}

}  // namespace vm::compiler::com
