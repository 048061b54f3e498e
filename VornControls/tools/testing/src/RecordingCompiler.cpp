/*
 * Plays the compiler from a script: calls are logged as text, and loading a symbol table or
 * compiling copies the scripted diagnostics into m_last. The caller then reads the count and
 * fetches the diagnostics by index, so both always describe the latest load or compilation. A
 * compilation also creates or removes the object file, depending on whether a scripted diagnostic
 * is an error.
 */
#include "VornControls/tools/testing/RecordingCompiler.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/com/Bstr.h"

namespace vm::vorn::testing {

namespace {

// A null BSTR becomes an empty string, since std::string must not be built from a null pointer.
std::string Text(BSTR text) { return text ? std::string(text) : std::string(); }

// One diagnostic as the compiler hands it out: a new object, one reference for the caller.
class RecordedDiagnostic : public com::ComObject<RecordedDiagnostic, IMTDiagnostic> {
public:
    // Holds its own copy, so a diagnostic the caller keeps stays unchanged when the next
    // compilation replaces m_last.
    explicit RecordedDiagnostic(ScriptedDiagnostic d) : m_d(std::move(d)) {}
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    HRESULT get_Code(LONG* code) override {
        *code = m_d.code;
        return S_OK;
    }
    HRESULT get_Line(LONG* line) override {
        *line = m_d.line;
        return S_OK;
    }
    HRESULT get_Reserved(LONG*) override { return E_FAIL; }
    HRESULT get_Text(BSTR* text) override {
        *text = com::AllocBstr(m_d.text);
        return S_OK;
    }
    HRESULT get_IsError(VARIANT_BOOL* isError) override {
        *isError = m_d.isError ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

private:
    ScriptedDiagnostic m_d;
};

}  // namespace

HRESULT RecordingCompiler::get_TargetFormat(LONG* format) {
    *format = 13;
    return S_OK;
}

// Leaves m_last alone, so diagnostics of an earlier load or compilation stay readable after it.
HRESULT RecordingCompiler::put_Platform(LONG platform) {
    calls.push_back("put_Platform(" + std::to_string(platform) + ")");
    return platformResult;
}

HRESULT RecordingCompiler::LoadSymbolTable(BSTR path) {
    calls.push_back("LoadSymbolTable(" + Text(path) + ")");
    // Set whatever loadResult says, so a failing load can still report its diagnostics.
    m_last = loadDiagnostics;
    return loadResult;
}

HRESULT RecordingCompiler::Compile(VARIANT_BOOL generateCode, BSTR source, BSTR objectFile) {
    return CompileEx(generateCode, source, objectFile, 0);
}

HRESULT RecordingCompiler::CompileEx(VARIANT_BOOL generateCode, BSTR source, BSTR objectFile, LONG flags) {
    // The VARIANT_BOOL is logged as a number: VARIANT_TRUE is -1, so a call may read
    // "CompileEx(-1,out.obj,0)". The flag is only logged and does not decide whether a file is
    // written.
    calls.push_back("CompileEx(" + std::to_string(generateCode) + "," + Text(objectFile) + "," + std::to_string(flags) +
                    ")");
    sources.push_back(Text(source));
    m_last = diagnostics;
    bool failed = false;
    // One error among several warnings is enough to fail the compilation.
    for (const auto& d : m_last) failed = failed || d.isError;
    // Success or failure shows only in the diagnostics.
    const std::string object = Text(objectFile);
    if (!object.empty()) {
        std::error_code ignored;
        // Removing clears an object left by an earlier successful run. The error code is ignored
        // because there may be no such file.
        if (failed) std::filesystem::remove(object, ignored);
        else std::ofstream(object, std::ios::binary) << objectBytes;
    }
    return S_OK;
}

HRESULT RecordingCompiler::get_DiagnosticCount(LONG* count) {
    *count = static_cast<LONG>(m_last.size());
    return S_OK;
}

HRESULT RecordingCompiler::get_Diagnostic(LONG index, IMTDiagnostic** diagnostic) {
    *diagnostic = nullptr;
    // Indexes start at 0; one outside the list leaves the caller's pointer null.
    if (index < 0 || static_cast<std::size_t>(index) >= m_last.size()) return E_INVALIDARG;
    auto item = com::MakeObject<RecordedDiagnostic>(m_last[static_cast<std::size_t>(index)]);
    *diagnostic = item.Detach();
    return S_OK;
}

}  // namespace vm::vorn::testing
