#pragma once
// The compiler component: one engine per object, and the item objects through which a caller
// reads the diagnostics and modules of the last call.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Module.h"
#include "PackedSource.h"
#include "VornCompiler/Compiler.h"
#include "VornCompiler/MTCompilerInterfaces.h"
#include "platform/com/DispatchTable.h"
#include "platform/com/ErrorInfo.h"

namespace vm::compiler::com {

class CMTCompiler final
    : public vm::com::ComObject<CMTCompiler, vm::com::DispatchImpl<CMTCompiler, IMTCompiler5>, ISupportErrorInfo> {
 public:
  CMTCompiler();
  static const vm::com::DispatchTable& GetDispatchTable();

  // IMTCompiler
  HRESULT get_TargetFormat(LONG* format) override;
  HRESULT Compile(VARIANT_BOOL generateCode, BSTR source, BSTR objectFile) override;
  HRESULT LoadSymbolTable(BSTR path) override;
  HRESULT put_Platform(LONG platform) override;
  HRESULT put_OptimisationLevel(LONG level) override;
  HRESULT get_Diagnostic(LONG index, IMTDiagnostic** diagnostic) override;
  HRESULT get_Module(LONG index, IMTModule** module) override;
  HRESULT GetKeywordLists(BSTR* list1, BSTR* list2, BSTR* list3, BSTR* list4, BSTR* list5, BSTR* list6) override;
  HRESULT get_DiagnosticCount(LONG* count) override;
  HRESULT get_ModuleCount(LONG* count) override;
  // IMTCompiler2
  HRESULT CompileEx(VARIANT_BOOL generateCode, BSTR source, BSTR objectFile, LONG flags) override;
  HRESULT Reserved1(LONG, LONG) override { return E_NOTIMPL; }
  HRESULT Reserved2(LONG, LONG) override { return E_NOTIMPL; }
  // IMTCompiler3
  HRESULT GetSymbolInfo(BSTR expression, LONG line, BSTR* declaration, LONG* declarationLine, LONG* position,
                        LONG* classAndFlags) override;
  HRESULT GetOptionList(BSTR* list) override;
  HRESULT SaveOptions() override;
  // IMTCompiler4
  HRESULT Reserved3(LONG) override { return E_NOTIMPL; }
  // IMTCompiler5
  HRESULT GetEnclosingModule(LONG line, BSTR* name) override;
  HRESULT GetMembers(LONG line, BSTR expression, BSTR* list) override;
  HRESULT GetSymbolList(LONG line, LONG flags, BSTR prefix, BSTR* list) override;
  HRESULT AddPredefinedText(LONG append, BSTR text) override;
  HRESULT GetFormattedProgram(BSTR* text) override;
  // ISupportErrorInfo
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

  // Items check it before every read: a call that replaces the diagnostics or the program tree
  // starts a new generation, and items of an older one hold nothing.
  uint64_t Generation() const { return m_generation; }
  CCompiler& Engine() { return m_engine; }
  // The engine holding the last program's whole tree, made again from its text when the
  // compilation let go of it.
  CCompiler& Tree();

 private:
  // A change of the settings a compilation reads: the tree it would make again would differ, so
  // it is made before the change.
  void BeforeSettingsChange() { Tree(); }
  // The compilation of `text` again, from the settings the last one started from, with nothing
  // let go.
  void MakeTreeAgain(std::string_view text);

  CCompiler m_engine{12};
  uint64_t m_generation = 0;
  // A compilation to code lets go of each statement once its code is made and of each
  // instruction once assembled, so a long program never stands whole in memory. Its text stays
  // packed, with the settings it started from, until a query needs the tree: packed once the
  // compilation is over, so that the packed text and the compilation's memory are never held
  // at once.
  CPackedSource m_source;
  CCompiler::CSettings m_settings{};
  vm::com::ModuleReference m_module{Module()};
};

// One diagnostic of a compiler's list. It keeps its compiler alive and answers E_FAIL once the
// compiler's list has been replaced.
class CMTDiagnostic final : public vm::com::ComObject<CMTDiagnostic, vm::com::DispatchImpl<CMTDiagnostic, IMTDiagnostic>> {
 public:
  CMTDiagnostic(CMTCompiler* owner, int32_t index);
  static const vm::com::DispatchTable& GetDispatchTable();

  HRESULT get_Code(LONG* code) override;
  HRESULT get_Line(LONG* line) override;
  HRESULT get_Reserved(LONG*) override { return E_FAIL; }
  HRESULT get_Text(BSTR* text) override;
  HRESULT get_IsError(VARIANT_BOOL* isError) override;

 private:
  // The diagnostic while the list still holds it.
  std::optional<CGeneral> Held() const;

  vm::com::ComPtr<CMTCompiler> m_owner;
  int32_t m_index;
  uint64_t m_generation;
  vm::com::ModuleReference m_module{Module()};
};

// One module of a compiler's last program tree, valid as long as that tree.
class CMTModule final : public vm::com::ComObject<CMTModule, vm::com::DispatchImpl<CMTModule, IMTModule2>> {
 public:
  CMTModule(CMTCompiler* owner, int32_t index);
  static const vm::com::DispatchTable& GetDispatchTable();

  HRESULT get_Kind(LONG* kind) override;
  HRESULT get_Name(BSTR* name) override;
  HRESULT get_StartLine(LONG* line) override;
  HRESULT get_EndLine(LONG* line) override;

 private:
  CNode* Held() const;

  vm::com::ComPtr<CMTCompiler> m_owner;
  int32_t m_index;
  uint64_t m_generation;
  vm::com::ModuleReference m_module{Module()};
};

}  // namespace vm::compiler::com
