#pragma once
// A compiler object for the tests of the control's compile members: it records every call of the
// compile surface (platform, symbol table, compilation) and answers from a script: the results of
// the platform and symbol-table calls, and the diagnostics each compilation reports. A compilation
// without an error diagnostic writes `objectBytes` to the object file it is given; one with an
// error leaves no file, as the compiler does.
#include <string>
#include <vector>

#include "VornCompiler/MTCompilerInterfaces.h"

namespace vm::vorn::testing {

struct ScriptedDiagnostic {
    LONG code = 0;
    LONG line = 0;
    std::string text;
    bool isError = true;
};

class RecordingCompiler : public com::ComObject<RecordingCompiler, IMTCompiler2> {
public:
    // "put_Platform(12)", "LoadSymbolTable(path)", "CompileEx(generate,objectFile,flags)" (Compile
    // is CompileEx with flags 0); the sources compiled, in order.
    std::vector<std::string> calls;
    std::vector<std::string> sources;
    HRESULT platformResult = S_OK;
    HRESULT loadResult = S_OK;
    // The diagnostics of each compilation; the symbol-table load reports loadDiagnostics.
    std::vector<ScriptedDiagnostic> diagnostics;
    std::vector<ScriptedDiagnostic> loadDiagnostics;
    std::string objectBytes = "compiled";

    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    HRESULT get_TargetFormat(LONG* format) override;
    HRESULT Compile(VARIANT_BOOL generateCode, BSTR source, BSTR objectFile) override;
    HRESULT LoadSymbolTable(BSTR path) override;
    HRESULT put_Platform(LONG platform) override;
    HRESULT put_OptimisationLevel(LONG) override { return E_NOTIMPL; }
    HRESULT get_Diagnostic(LONG index, IMTDiagnostic** diagnostic) override;
    HRESULT get_Module(LONG, IMTModule**) override { return E_NOTIMPL; }
    HRESULT GetKeywordLists(BSTR*, BSTR*, BSTR*, BSTR*, BSTR*, BSTR*) override { return E_NOTIMPL; }
    HRESULT get_DiagnosticCount(LONG* count) override;
    HRESULT get_ModuleCount(LONG*) override { return E_NOTIMPL; }
    HRESULT CompileEx(VARIANT_BOOL generateCode, BSTR source, BSTR objectFile, LONG flags) override;
    HRESULT Reserved1(LONG, LONG) override { return E_NOTIMPL; }
    HRESULT Reserved2(LONG, LONG) override { return E_NOTIMPL; }

private:
    std::vector<ScriptedDiagnostic> m_last;  // the diagnostics of the last call
};

}  // namespace vm::vorn::testing
