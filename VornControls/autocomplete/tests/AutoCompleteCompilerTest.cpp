// Auto-completion and its page against the compiler component itself, created as the command
// prompt creates it: by the identifier the library registered for its target format.
#include <gtest/gtest.h>

#include <filesystem>

#include "VornCompiler/MTCompilerInterfaces.h"
#include "VornControls/autocomplete/AutoCompletePropPage.h"
#include "VornControls/autocomplete/CommandPopup.h"
#include "VornControls/autocomplete/testing/Typist.h"
#include "platform/ui/KeyCodes.h"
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

// The compiler's own answers, after a check-only compilation of a program: its names complete, and
// its routines' declarations show as call tips.
TEST(AutoCompleteWithTheCompiler, TheCompilersAnswersCompleteAndPromptTheProgramsNames) {
    RegKey::DeleteTree(Hive::CurrentUser, kVornEditorKey);
    com::ComPtr<IMTCompiler5> compiler = CreateCompiler();
    ASSERT_TRUE(compiler);
    const char* program =
        "Dim feedRate As Integer\n"
        "Dim feedLimit As Integer\n"
        "Sub MoveTo(ByVal x As Integer, ByVal y As Integer, ByVal z As Integer)\n"
        "End Sub\n";
    ASSERT_EQ(S_OK, compiler->CompileEx(VARIANT_FALSE, com::Bstr(program).Get(), nullptr, 0));

    CCommandPopup popup;
    testing::MemoryTextWindow window;
    testing::Typist typist(popup, window, compiler.Get());
    typist.Type("fee");
    ASSERT_NE(popup.List(), nullptr);
    ASSERT_EQ(popup.List()->RowCount(), 2);
    EXPECT_EQ(popup.List()->Row(0).name, "feedLimit");  // sorted
    EXPECT_EQ(popup.List()->Row(0).kind, kKindVariable);
    EXPECT_EQ(popup.List()->Row(1).name, "feedRate");
    typist.Type("dr");
    EXPECT_TRUE(typist.Press(ui::kVkTab));
    EXPECT_EQ(window.text, "feedRate");

    typist.Type(" = Pri");
    ASSERT_NE(popup.List(), nullptr);
    EXPECT_EQ(popup.SelectedText(), "Print");
    EXPECT_EQ(popup.List()->Row(0).kind, kKindKeyword);
    typist.Press(ui::kVkEscape);

    window.text.clear();
    window.caret = 0;
    typist.Type("MoveTo(1, ");
    ASSERT_EQ(popup.TipCount(), 1);
    const CAutoCompletePrompt* tip = popup.NewestTip();
    EXPECT_EQ(tip->Text().rfind("Sub MoveTo(", 0), 0u) << tip->Text();
    const ParameterSpan span = tip->Highlight();
    EXPECT_EQ(tip->Text().substr(static_cast<std::size_t>(span.start), static_cast<std::size_t>(span.end - span.start)),
              " ByVal y As Integer");
    typist.Type("2, 3)");
    EXPECT_EQ(popup.TipCount(), 0);
}

}  // namespace
}  // namespace vm::vorn
