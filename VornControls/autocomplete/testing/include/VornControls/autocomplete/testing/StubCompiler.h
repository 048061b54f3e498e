#pragma once
// A compiler object that answers the editor queries from tables of texts keyed by what is asked,
// and records every query. Everything else answers E_NOTIMPL.
#include <map>
#include <string>
#include <vector>

#include "VornCompiler/MTCompilerInterfaces.h"

namespace vm::vorn::testing {

class StubCompiler : public com::ComObject<StubCompiler, IMTCompiler5> {
public:
    // Answers by the query's text (the prefix, the expression, the word); a query without an entry
    // answers S_FALSE with an empty text. failWith makes every query answer that code.
    std::map<std::string, std::string> symbolLists;
    std::map<std::string, std::string> members;
    std::map<std::string, std::string> enclosingModules;
    std::map<std::string, std::string> declarations;
    HRESULT failWith = S_OK;
    // "GetSymbolList(line,flags,prefix)", "GetMembers(line,expression)",
    // "GetEnclosingModule(line,name)", "GetSymbolInfo(expression,line)".
    std::vector<std::string> queries;

    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    HRESULT get_TargetFormat(LONG*) override { return E_NOTIMPL; }
    HRESULT Compile(VARIANT_BOOL, BSTR, BSTR) override { return E_NOTIMPL; }
    HRESULT LoadSymbolTable(BSTR) override { return E_NOTIMPL; }
    HRESULT put_Platform(LONG) override { return E_NOTIMPL; }
    HRESULT put_OptimisationLevel(LONG) override { return E_NOTIMPL; }
    HRESULT get_Diagnostic(LONG, IMTDiagnostic**) override { return E_NOTIMPL; }
    HRESULT get_Module(LONG, IMTModule**) override { return E_NOTIMPL; }
    HRESULT GetKeywordLists(BSTR*, BSTR*, BSTR*, BSTR*, BSTR*, BSTR*) override { return E_NOTIMPL; }
    HRESULT get_DiagnosticCount(LONG*) override { return E_NOTIMPL; }
    HRESULT get_ModuleCount(LONG*) override { return E_NOTIMPL; }
    HRESULT CompileEx(VARIANT_BOOL, BSTR, BSTR, LONG) override { return E_NOTIMPL; }
    HRESULT Reserved1(LONG, LONG) override { return E_NOTIMPL; }
    HRESULT Reserved2(LONG, LONG) override { return E_NOTIMPL; }
    HRESULT GetSymbolInfo(BSTR expression, LONG line, BSTR* declaration, LONG* declarationLine, LONG* position,
                          LONG* classAndFlags) override;
    HRESULT GetOptionList(BSTR*) override { return E_NOTIMPL; }
    HRESULT SaveOptions() override { return E_NOTIMPL; }
    HRESULT Reserved3(LONG) override { return E_NOTIMPL; }
    HRESULT GetEnclosingModule(LONG line, BSTR* name) override;
    HRESULT GetMembers(LONG line, BSTR expression, BSTR* list) override;
    HRESULT GetSymbolList(LONG line, LONG flags, BSTR prefix, BSTR* list) override;
    HRESULT AddPredefinedText(LONG, BSTR) override { return E_NOTIMPL; }
    HRESULT GetFormattedProgram(BSTR*) override { return E_NOTIMPL; }

    // The number of references held by others than the test (every query must let its go).
    ULONG References() {
        AddRef();
        return Release() - 1;
    }
};

}  // namespace vm::vorn::testing
