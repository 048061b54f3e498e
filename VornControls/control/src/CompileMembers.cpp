// Motion programs compiled on the PC: for a named target platform and compiler version, or for the
// controller on the link (its platform, compiler version and symbol table), with a log file of the
// compiler's diagnostics beside the object file; and the controller's compiler settings recorded
// in the per-platform key that later compilations for that platform read.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "MemberResults.h"
#include "VornCompiler/MTCompilerInterfaces.h"
#include "VornControls/control/VornControllerCtrl.h"
#include "VornControls/prompt/CommandPromptCtrl.h"
#include "platform/com/OleException.h"
#include "VornControls/protocol/RouterErrors.h"
#include "VornControls/protocol/ServerICM.h"
#include "common/host/HostErrors.h"
#include "platform/com/Bstr.h"
#include "platform/profile/Registry.h"

namespace vm::vorn {

namespace compile_detail {

constexpr int16_t kErrCompileFailed = 1164;  // "Failed to compile Vorn program"

// Status items of the controller read with VornStatus.
constexpr int16_t kStatusCompilerVersion = 0;
constexpr int16_t kStatusDataTransformationCodes = 14;
constexpr int16_t kStatusMaximumTasks = 15;
constexpr int16_t kStatusTransformApiTelegram = 16;
constexpr int16_t kStatusCompatibilityMode = 27;
// Without a compatibility item the firmware build, rounded down to a release, stands in for it.
constexpr LONG kBuildsPerRelease = 500;

constexpr const char* kControllersKey = "Software\\Zelvane\\Compiler\\Controllers\\";

// The whole file as text; 1063 when it cannot be opened, 1028 when it cannot be read.
std::string ReadSource(const char* path) {
    // A folder or a device has no length to read.
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path, ignored)) ThrowDispatchError(kErrBadFile);
    OwnedFile file(std::fopen(path, "rb"));
    if (!file) ThrowDispatchError(kErrBadFile);
    if (std::fseek(file.get(), 0, SEEK_END) != 0) ThrowDispatchError(host::kErrFileReadWrite);
    const long length = std::ftell(file.get());
    if (length < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) ThrowDispatchError(host::kErrFileReadWrite);
    std::string text(static_cast<std::size_t>(length), '\0');
    if (length > 0 && std::fread(text.data(), 1, text.size(), file.get()) != text.size())
        ThrowDispatchError(host::kErrFileReadWrite);
    return text;
}

// One diagnostic's line: "Error(" or "Warning(", code, ") - ", text, " on line " and the line only
// when it is above 0.
std::string DiagnosticLine(bool isError, LONG code, LONG line, const std::string& text) {
    std::string out = isError ? "Error(" : "Warning(";
    out += std::to_string(code) + ") - " + text;
    if (line > 0) out += " on line " + std::to_string(line);
    out += '\n';
    return out;
}

// Writes the compiler's diagnostics into the log; answers the number of errors. Items the compiler
// cannot give are passed over and not counted.
long WriteDiagnostics(IMTCompiler& compiler, std::FILE* log) {
    long errors = 0, warnings = 0;
    LONG count = 0;
    if (FAILED(compiler.get_DiagnosticCount(&count))) count = 0;
    for (LONG i = 0; i < count; ++i) {
        com::ComPtr<IMTDiagnostic> item;
        if (FAILED(compiler.get_Diagnostic(i, item.ReleaseAndGetAddressOf())) || !item) continue;
        VARIANT_BOOL isError = VARIANT_FALSE;
        LONG line = 0, code = 0;
        BSTR text = nullptr;
        item->get_IsError(&isError);
        item->get_Line(&line);
        item->get_Code(&code);
        item->get_Text(&text);
        const bool error = isError == VARIANT_TRUE;
        (error ? errors : warnings) += 1;
        const std::string entry = DiagnosticLine(error, code, line, std::string(com::BstrView(text)));
        std::fputs(entry.c_str(), log);
        SysFreeString(text);
    }
    const std::string summary =
        std::to_string(errors) + " Error(s) and " + std::to_string(warnings) + " Warning(s).\n";
    std::fputs(summary.c_str(), log);
    return errors;
}

// A status item of the controller, or nothing when reading it raises.
std::optional<int32_t> TryStatus(CVornControllerCtrl& control, int16_t item) {
    try {
        return control.GetVornStatus(item);
    } catch (const com::COleDispatchException&) {
        return std::nullopt;
    } catch (const com::COleException&) {
        return std::nullopt;
    }
}

}  // namespace compile_detail

using namespace compile_detail;

LONG CVornControllerCtrl::GetVornStatus(SHORT nCommand) {
    int32_t value = 0;
    RaiseCode(RequireSequencer().GetVornStatus(nCommand, &value));
    return value;
}

LONG CVornControllerCtrl::GetPlatform() {
    LONG platform = 0;
    CheckServerHResult(RequireServer().getPlatform(&platform));
    return platform;
}

void CVornControllerCtrl::DoCompileVornProgramOffline(const char* bstrSource, const char* bstrDest, SHORT nTarget,
                                                      SHORT nCompilerVersion, const char* bstrSymbolTable,
                                                      LONG nCompileFlags) {
    const std::string source = ReadSource(bstrSource);
    com::ComPtr<IMTCompiler> compiler;
    RaiseCode(static_cast<int16_t>(CreateCompilerByVersion(nCompilerVersion, &compiler)));

    // A bad platform or symbol table shows in the compilation's diagnostics.
    compiler->put_Platform(nTarget);
    {
        com::Bstr table(bstrSymbolTable);
        compiler->LoadSymbolTable(table.Get());
    }
    com::Bstr text(source);
    com::Bstr objectFile(bstrDest);
    com::ComPtr<IMTCompiler2> compiler2;
    if (SUCCEEDED(compiler->QueryInterface(IMTCompiler2::kIid, compiler2.ReleaseAndGetVoidAddress())) && compiler2) {
        compiler2->CompileEx(VARIANT_TRUE, text.Get(), objectFile.Get(), nCompileFlags);
        compiler2 = nullptr;
    } else {
        compiler->Compile(VARIANT_TRUE, text.Get(), objectFile.Get());
    }

    const std::string logPath = std::string(bstrDest) + ".log";
    OwnedFile log(std::fopen(logPath.c_str(), "wb"));
    if (!log) ThrowDispatchError(kErrBadFile);
    const long errors = WriteDiagnostics(*compiler, log.get());
    compiler = nullptr;
    log.reset();
    if (errors > 0) ThrowDispatchError(kErrCompileFailed);
}

void CVornControllerCtrl::DoCompileVornProgram(const char* bstrSource, const char* bstrDest, LONG nCompilerFlags) {
    const LONG version = GetVornStatus(kStatusCompilerVersion);
    const LONG platform = GetPlatform();
    BSTR table = nullptr;
    GetSymbolTableForController(FALSE, &table);
    const std::string tablePath(com::BstrView(table));
    SysFreeString(table);
    DoCompileVornProgramOffline(bstrSource, bstrDest, static_cast<SHORT>(platform), static_cast<SHORT>(version),
                                tablePath.c_str(), nCompilerFlags);
}

void CVornControllerCtrl::DoInitCompilerInfo() {
    const LONG platform = GetPlatform();
    const LONG maximumTasks = GetVornStatus(kStatusMaximumTasks);
    const LONG transformationCodes = GetVornStatus(kStatusDataTransformationCodes);
    const LONG build = GetAAABuild();

    const auto key = profile::RegKey::Create(profile::Hive::CurrentUser, kControllersKey + std::to_string(platform));
    if (!key) return;
    const LONG compatibility =
        TryStatus(*this, kStatusCompatibilityMode).value_or(build / kBuildsPerRelease * kBuildsPerRelease);
    key->SetDword("Maximum number of tasks", static_cast<uint32_t>(maximumTasks));
    key->SetDword("Data transformation codes", static_cast<uint32_t>(transformationCodes));
    // A mode chosen once (by the user or an earlier run) is kept.
    if (!key->GetValue("Compatibility mode")) key->SetDword("Compatibility mode", static_cast<uint32_t>(compatibility));
    if (const auto transform = TryStatus(*this, kStatusTransformApiTelegram))
        key->SetDword("Transform API telegram data", static_cast<uint32_t>(*transform));
}

}  // namespace vm::vorn
