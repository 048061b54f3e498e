#include "MTCompiler.h"

#include <malloc.h>

#include <limits>

#include "VornCompiler/CompileEx.h"
#include "VornCompiler/Options.h"
#include "platform/com/Bstr.h"

namespace vm::compiler::com {

namespace {

// Text crosses the surface as bytes: a BSTR holds the engine's 8-bit text unchanged, and a null
// BSTR is an empty text.
std::string Text(BSTR text) { return std::string(vm::com::BstrView(text)); }

HRESULT Out(BSTR* out, std::string_view text) {
  if (out == nullptr) return E_POINTER;
  *out = vm::com::AllocBstr(text);
  return S_OK;
}

// The editor counts lines from 0, the engine from 1 (GetEnclosingModule alone passes the
// engine's count through).
int32_t EngineLine(LONG line) { return line < std::numeric_limits<LONG>::max() ? line + 1 : line; }

// S_FALSE for an empty list or text.
HRESULT OutList(BSTR* out, std::string_view text) {
  const HRESULT hr = Out(out, text);
  return FAILED(hr) ? hr : (text.empty() ? S_FALSE : S_OK);
}

}  // namespace

CMTCompiler::CMTCompiler() = default;

HRESULT CMTCompiler::get_TargetFormat(LONG* format) {
  if (format == nullptr) return E_POINTER;
  *format = kTargetFormat;
  return S_OK;
}

HRESULT CMTCompiler::Compile(VARIANT_BOOL generateCode, BSTR source, BSTR objectFile) {
  return CompileEx(generateCode, source, objectFile, 0);
}

HRESULT CMTCompiler::CompileEx(VARIANT_BOOL generateCode, BSTR source, BSTR objectFile, LONG flags) {
  ++m_generation;
  const std::string_view text = vm::com::BstrView(source);
  const bool generate = generateCode != VARIANT_FALSE;
  // A syntax check makes no code: its tree stays whole.
  m_settings = m_engine.Settings();
  m_source.Clear();
  m_engine.CodeGenerator().ReleaseExpressionsOnceCoded(generate);
  m_engine.ObjectWriter().ReleaseInstructionsOnceAssembled(generate);
  vm::compiler::CompileEx(m_engine, generate, text, Text(objectFile), flags);
  if (generate) {
    // What the tree still holds is of no use to the queries, which make it again from the text:
    // it goes, and its memory back to the system, before the text is packed beside it.
    m_engine.ReleaseProgram();
    malloc_trim(0);
    // A text that cannot be packed has its tree made again now, while the caller still holds it.
    if (!m_source.Pack(text)) MakeTreeAgain(text);
  }
  return S_OK;
}

void CMTCompiler::MakeTreeAgain(std::string_view text) {
  // Its diagnostics are those the caller has already read (a statistics message says the time
  // of the first), and the settings are left as the first one left them.
  const CCompiler::CSettings after = m_engine.Settings();
  CDiagnosticList diagnostics;
  std::swap(diagnostics, m_engine.Diagnostics());
  m_engine.RestoreSettings(m_settings);
  m_engine.CodeGenerator().ReleaseExpressionsOnceCoded(false);
  m_engine.ObjectWriter().ReleaseInstructionsOnceAssembled(false);
  vm::compiler::CompileEx(m_engine, true, text, {}, 0);
  m_engine.RestoreSettings(after);
  std::swap(diagnostics, m_engine.Diagnostics());
}

CCompiler& CMTCompiler::Tree() {
  if (!m_source.Held()) return m_engine;
  const std::optional<std::string> text = m_source.Unpack();
  m_source.Clear();
  if (text) MakeTreeAgain(*text);
  return m_engine;
}

HRESULT CMTCompiler::LoadSymbolTable(BSTR path) {
  ++m_generation;
  // The load replaces the tree: nothing of the last program is made again.
  m_source.Clear();
  return m_engine.LoadSymbolTable(Text(path)) ? S_OK : E_FAIL;
}

HRESULT CMTCompiler::put_Platform(LONG platform) {
  BeforeSettingsChange();
  // An unsupported platform is accepted here; the next compilation for it reports 2333.
  try {
    m_engine.SetPlatform(platform);
  } catch (const CDiagnostic& thrown) {
    return vm::com::ReportError(E_FAIL, IMTCompiler5::kIid, vm::com::GuidToString(CLSID_MTCompiler), thrown.Text());
  }
  return S_OK;
}

HRESULT CMTCompiler::put_OptimisationLevel(LONG level) {
  BeforeSettingsChange();
  int32_t value = level;
  return m_engine.AccessOption(static_cast<uint32_t>(opt::OptimisationLevel), &value) == 0 ? S_OK : E_FAIL;
}

HRESULT CMTCompiler::get_Diagnostic(LONG index, IMTDiagnostic** diagnostic) {
  if (diagnostic == nullptr) return E_POINTER;
  *diagnostic = nullptr;
  if (index < 0 || index >= m_engine.Diagnostics().Count()) return E_FAIL;
  auto item = vm::com::MakeObject<CMTDiagnostic>(this, index);
  *diagnostic = item.Detach();
  return S_OK;
}

HRESULT CMTCompiler::get_Module(LONG index, IMTModule** module) {
  if (module == nullptr) return E_POINTER;
  *module = nullptr;
  if (Tree().ModuleAt(index) == nullptr) return E_FAIL;
  auto item = vm::com::MakeObject<CMTModule>(this, index);
  *module = item.Detach();
  return S_OK;
}

HRESULT CMTCompiler::GetKeywordLists(BSTR* list1, BSTR* list2, BSTR* list3, BSTR* list4, BSTR* list5,
                                     BSTR* list6) {
  BSTR* outs[] = {list1, list2, list3, list4, list5, list6};
  for (BSTR* out : outs)
    if (out == nullptr) return E_POINTER;
  const std::array<std::string, 6> lists = m_engine.GetKeywordLists();
  for (std::size_t i = 0; i < lists.size(); ++i) *outs[i] = vm::com::AllocBstr(lists[i]);
  return S_OK;
}

HRESULT CMTCompiler::get_DiagnosticCount(LONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = m_engine.Diagnostics().Count();
  return S_OK;
}

HRESULT CMTCompiler::get_ModuleCount(LONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = Tree().ModuleCount();
  return S_OK;
}

HRESULT CMTCompiler::GetSymbolInfo(BSTR expression, LONG line, BSTR* declaration, LONG* declarationLine,
                                   LONG* position, LONG* classAndFlags) {
  if (declaration == nullptr || declarationLine == nullptr || position == nullptr || classAndFlags == nullptr) {
    return E_POINTER;
  }
  const CCompiler::SymbolInfo info = Tree().GetSymbolInfo(vm::com::BstrView(expression), EngineLine(line));
  *declarationLine = info.line >= 1 ? info.line - 1 : -1;
  *position = info.position;
  *classAndFlags = info.classAndFlags;
  return OutList(declaration, info.declaration);
}

HRESULT CMTCompiler::GetOptionList(BSTR* list) { return OutList(list, m_engine.GetOptionList()); }

HRESULT CMTCompiler::SaveOptions() {
  BeforeSettingsChange();
  m_engine.AccessOption(static_cast<uint32_t>(opt::ReloadPlatformOptions), nullptr);
  return S_OK;
}

HRESULT CMTCompiler::GetEnclosingModule(LONG line, BSTR* name) {
  if (name == nullptr) return E_POINTER;
  std::string text = Text(*name);
  if (!Tree().GetEnclosingModule(line, text)) return S_FALSE;
  SysFreeString(*name);
  *name = vm::com::AllocBstr(text);
  return S_OK;
}

HRESULT CMTCompiler::GetMembers(LONG line, BSTR expression, BSTR* list) {
  if (list == nullptr) return E_POINTER;
  return OutList(list, Tree().GetMembers(EngineLine(line), vm::com::BstrView(expression)));
}

HRESULT CMTCompiler::GetSymbolList(LONG line, LONG flags, BSTR prefix, BSTR* list) {
  if (list == nullptr) return E_POINTER;
  return OutList(list, Tree().GetSymbolList(EngineLine(line), flags, vm::com::BstrView(prefix)));
}

HRESULT CMTCompiler::AddPredefinedText(LONG append, BSTR text) {
  BeforeSettingsChange();
  m_engine.AddPredefinedText(vm::com::BstrView(text), append != 0);
  return S_OK;
}

HRESULT CMTCompiler::GetFormattedProgram(BSTR* text) {
  // After an error the text is empty: no tree is needed for it.
  if (m_engine.Diagnostics().HasError()) return Out(text, {});
  return Out(text, Tree().GetFormattedProgram());
}

HRESULT CMTCompiler::InterfaceSupportsErrorInfo(REFIID riid) {
  return IsEqualIID(riid, IMTCompiler5::kIid) || IsEqualIID(riid, IMTCompiler4::kIid) ||
                 IsEqualIID(riid, IMTCompiler3::kIid) || IsEqualIID(riid, IMTCompiler2::kIid) ||
                 IsEqualIID(riid, IMTCompiler::kIid)
             ? S_OK
             : S_FALSE;
}

}  // namespace vm::compiler::com
