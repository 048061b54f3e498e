/*
 * Answers compiler queries from the test's tables. Each method copies its text argument, records
 * the query and then looks the text up, so a query that is made to fail is recorded too. Line and
 * flags go only into the record and never affect the answer.
 */
#include "VornControls/autocomplete/testing/StubCompiler.h"

#include "platform/com/Bstr.h"

namespace vm::vorn::testing {

namespace {

// A forced failure leaves out unwritten. A missing entry still allocates an empty text, so the
// caller has a string to free on S_FALSE as on S_OK.
HRESULT Lookup(const std::map<std::string, std::string>& table, const std::string& key, HRESULT failWith, BSTR* out) {
    if (failWith != S_OK) return failWith;
    const auto found = table.find(key);
    if (found == table.end()) {
        *out = com::AllocBstr("");
        return S_FALSE;
    }
    *out = com::AllocBstr(found->second);
    return S_OK;
}

}  // namespace

HRESULT StubCompiler::GetSymbolList(LONG line, LONG flags, BSTR prefix, BSTR* list) {
    const std::string text(com::BstrView(prefix));
    queries.push_back("GetSymbolList(" + std::to_string(line) + "," + std::to_string(flags) + "," + text + ")");
    return Lookup(symbolLists, text, failWith, list);
}

HRESULT StubCompiler::GetMembers(LONG line, BSTR expression, BSTR* list) {
    const std::string text(com::BstrView(expression));
    queries.push_back("GetMembers(" + std::to_string(line) + "," + text + ")");
    return Lookup(members, text, failWith, list);
}

HRESULT StubCompiler::GetEnclosingModule(LONG line, BSTR* name) {
    const std::string text(com::BstrView(*name));
    queries.push_back("GetEnclosingModule(" + std::to_string(line) + "," + text + ")");
    if (failWith != S_OK) return failWith;
    const auto found = enclosingModules.find(text);
    if (found == enclosingModules.end()) return S_FALSE;  // the name stays as it came in
    // The name is both input and output: the incoming string is freed before its pointer is
    // overwritten, or it would leak. The key was copied into text earlier.
    SysFreeString(*name);
    *name = com::AllocBstr(found->second);
    return S_OK;
}

HRESULT StubCompiler::GetSymbolInfo(BSTR expression, LONG line, BSTR* declaration, LONG* declarationLine,
                                    LONG* position, LONG* classAndFlags) {
    const std::string text(com::BstrView(expression));
    queries.push_back("GetSymbolInfo(" + text + "," + std::to_string(line) + ")");
    *declarationLine = -1;
    *position = -1;
    *classAndFlags = 0;
    return Lookup(declarations, text, failWith, declaration);
}

}  // namespace vm::vorn::testing
