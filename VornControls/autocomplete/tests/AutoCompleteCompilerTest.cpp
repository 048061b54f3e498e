// Auto-completion and its page against the compiler component itself, created as the command
// prompt creates it: by the identifier the library registered for its target format.
#include <gtest/gtest.h>

#include <filesystem>

#include "VornCompiler/MTCompilerInterfaces.h"
#include "VornControls/autocomplete/AutoCompletePropPage.h"
#include "platform/com/Bstr.h"
#include "platform/com/ClassTable.h"
#include "platform/profile/Registry.h"
#include "platform/testing/HermeticFolders.h"
#include "platform/ui/DataExchange.h"

namespace vm::vorn {
namespace {

using profile::Hive;
using profile::RegKey;
namespace cc = compiler::com;

constexpr char kPlatformKey[] = "Software\\Zelvane\\Compiler\\Controllers\\12";

com::ComPtr<IMTCompiler5> CreateCompiler() {
    if (com::RegisterServerLibrary(VORNCOMPILER_LIBRARY) != S_OK) return nullptr;
    auto key = RegKey::Open(Hive::CurrentUser, cc::kCompilerKey);
    CLSID clsid{};
    if (!key || !com::GuidFromString(key->GetString(cc::kTargetFormatValue).value_or(""), &clsid)) return nullptr;
    com::ComPtr<IMTCompiler5> compiler;
    if (com::CreateInstance(clsid, &compiler, CLSCTX_INPROC_SERVER) != S_OK) return nullptr;
    return compiler;
}

// The codes of the last compilation's diagnostics.
std::vector<LONG> DiagnosticCodes(IMTCompiler5* compiler) {
    LONG count = 0;
    EXPECT_EQ(S_OK, compiler->get_DiagnosticCount(&count));
    std::vector<LONG> codes;
    for (LONG i = 0; i < count; ++i) {
        com::ComPtr<IMTDiagnostic> diagnostic;
        EXPECT_EQ(S_OK, compiler->get_Diagnostic(i, diagnostic.ReleaseAndGetAddressOf()));
        LONG code = 0;
        diagnostic->get_Code(&code);
        codes.push_back(code);
    }
    return codes;
}

// Opening the page on a fresh profile creates the platform's key holding only the uppercase
// option; a line typed at the prompt still compiles for platform 12.
TEST(AutoCompleteWithTheCompiler, ALineCompilesForPlatform12AfterThePageCreatedItsKey) {
    RegKey::DeleteTree(Hive::CurrentUser, kPlatformKey);
    CAutoCompletePropPage page;
    ui::MemoryControls controls;
    page.AttachControls(&controls);
    ASSERT_TRUE(page.OnInitDialog());
    auto key = RegKey::Open(Hive::CurrentUser, kPlatformKey);
    ASSERT_TRUE(key);
    ASSERT_EQ(key->Values().size(), 1u);
    controls.SetCheck(kIdcConvertUppercase, 0);
    ASSERT_TRUE(page.OnApply());

    com::ComPtr<IMTCompiler5> compiler = CreateCompiler();
    ASSERT_TRUE(compiler);
    ASSERT_EQ(S_OK, compiler->put_Platform(12));
    const std::string object = (vm::testing::MakeTempFolder("prompt") / "tmp1.bin").string();
    ASSERT_EQ(S_OK, compiler->CompileEx(VARIANT_TRUE, com::Bstr("Print 1").Get(), com::Bstr(object).Get(), 0));
    EXPECT_EQ(DiagnosticCodes(compiler.Get()), std::vector<LONG>{});
    EXPECT_TRUE(std::filesystem::exists(object));
    EXPECT_EQ(key->GetDword(kConvertUppercaseValue), 0u);  // the page's choice stands
}

}  // namespace
}  // namespace vm::vorn
