// Seen as a container sees it: the library registers the control in the registry store, and the
// control is created by class identifier or ProgID from the library's path and called by dispatch
// identifier only.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/com/ClassTable.h"
#include "platform/com/Dispatch.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/Guid.h"
#include "platform/profile/Registry.h"

namespace {

using vm::com::ComPtr;
using vm::profile::Hive;
using vm::profile::RegKey;

// Registers the built library before each test and makes the reverse call afterwards, so the tests
// work from registry entries that the library wrote itself. They check those keys, then create the
// controller, the terminal, the prompt and the property page through them, by ProgID or class
// identifier. Members are read by number; a name is looked up just to check that it still maps to
// its fixed number.
constexpr CLSID kControllerClass = vm::com::MakeGuid("2B2217B7-A524-4ECD-8B75-1E431783064B");

class VornControlsRegistration : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test goes on to read keys
    // that were not written.
    void SetUp() override { ASSERT_EQ(S_OK, vm::com::RegisterServerLibrary(VORNCONTROLS_LIBRARY)); }
    // GoogleTest runs this after a failed body too, so one test's registration does not carry over
    // to the next.
    void TearDown() override { vm::com::RegisterServerLibrary(VORNCONTROLS_LIBRARY, true); }
};

TEST_F(VornControlsRegistration, WritesTheControlsKeys) {
    const std::string clsid = "{2B2217B7-A524-4ECD-8B75-1E431783064B}";
    auto progId = RegKey::Open(Hive::ClassesRoot, "VornControls5563.VornController.1\\CLSID");
    // Fatal, because the next line dereferences the key.
    ASSERT_TRUE(progId);
    // The empty name reads the key's default value. A missing value becomes "" and shows up as a
    // mismatch.
    EXPECT_EQ(clsid, progId->GetString("").value_or(""));
    auto server = RegKey::Open(Hive::ClassesRoot, "CLSID\\" + clsid + "\\InprocServer32");
    ASSERT_TRUE(server);
    // The library must register its absolute path with links resolved, however
    // VORNCONTROLS_LIBRARY itself is spelt.
    EXPECT_EQ(std::filesystem::canonical(VORNCONTROLS_LIBRARY).string(), server->GetString("").value_or(""));
    EXPECT_EQ("Apartment", server->GetString("ThreadingModel").value_or(""));
}

TEST_F(VornControlsRegistration, ContainerCreatesTheControlAndCallsItByIdentifier) {
    // The same string overload takes both forms, a ProgID and a class identifier in braces.
    for (const char* name : {"VornControls5563.VornController.1", "{2B2217B7-A524-4ECD-8B75-1E431783064B}"}) {
        ComPtr<IDispatch> control;
        ASSERT_EQ(S_OK, vm::com::CreateInstance(std::string_view(name), &control, CLSCTX_INPROC_SERVER)) << name;
        DISPID id = 0;
        ASSERT_EQ(S_OK, vm::com::GetIDOfName(control.Get(), "Pos", &id));
        EXPECT_EQ(938, id);
        // The failure expected below is 0x80040200 + 1127 = 0x80040667, so a host error code can
        // be read back from the HRESULT by subtraction.
        vm::com::Variant v;
        // A fresh control has no link.
        EXPECT_EQ(static_cast<HRESULT>(0x80040200u + 1127u),
                  vm::com::GetProperty(control.Get(), 938, &v, {vm::com::Variant(SHORT{0})}));
    }
    ComPtr<IDispatch> control;
    ASSERT_EQ(S_OK, vm::com::CreateInstance(kControllerClass, &control, CLSCTX_INPROC_SERVER));
    vm::com::Variant id;
    // Unlike Pos above, this property answers on a control without a link. Its text is checked by
    // length alone.
    ASSERT_EQ(S_OK, vm::com::GetProperty(control.Get(), 31, &id));
    EXPECT_EQ(36u, vm::com::BstrView(id.bstrVal).size());
}

TEST_F(VornControlsRegistration, ContainerCreatesTheTerminal) {
    auto progId = RegKey::Open(Hive::ClassesRoot, "VornControls5563.VornTerminalCtrl.1\\CLSID");
    ASSERT_TRUE(progId);
    EXPECT_EQ("{78A22421-B738-4D17-8554-6F65A63EAE67}", progId->GetString("").value_or(""));
    ComPtr<IDispatch> terminal;
    ASSERT_EQ(S_OK, vm::com::CreateInstance(std::string_view("VornControls5563.VornTerminalCtrl.1"), &terminal,
                                            CLSCTX_INPROC_SERVER));
    // A new terminal, without a window, holds an empty 80 x 25 screen.
    vm::com::Variant columns, lines, text;
    // These reads are fatal on failure because the checks below take iVal and bstrVal without
    // looking at the variant's type.
    ASSERT_EQ(S_OK, vm::com::GetProperty(terminal.Get(), 4, &columns));
    ASSERT_EQ(S_OK, vm::com::GetProperty(terminal.Get(), 3, &lines));
    ASSERT_EQ(S_OK, vm::com::GetProperty(terminal.Get(), 5, &text));
    EXPECT_EQ(80, columns.iVal);
    EXPECT_EQ(25, lines.iVal);
    EXPECT_EQ("", vm::com::BstrView(text.bstrVal));
    DISPID id = 0;
    ASSERT_EQ(S_OK, vm::com::GetIDOfName(terminal.Get(), "setVornControllerID", &id));
    EXPECT_EQ(6, id);
}

TEST_F(VornControlsRegistration, ContainerCreatesTheCommandPrompt) {
    auto progId = RegKey::Open(Hive::ClassesRoot, "VornControls5563.CommandPromptCtrl.1\\CLSID");
    ASSERT_TRUE(progId);
    EXPECT_EQ("{A3FC79DE-FAD5-49CE-9492-EF203CDC0043}", progId->GetString("").value_or(""));
    ComPtr<IDispatch> prompt;
    ASSERT_EQ(S_OK, vm::com::CreateInstance(std::string_view("VornControls5563.CommandPromptCtrl.1"), &prompt,
                                            CLSCTX_INPROC_SERVER));
    // A new prompt types over nothing.
    vm::com::Variant overType;
    ASSERT_EQ(S_OK, vm::com::GetProperty(prompt.Get(), 1, &overType));
    // Compared with VARIANT_FALSE because a VARIANT_BOOL holds 0 or -1, not a C++ bool.
    EXPECT_EQ(VARIANT_FALSE, overType.boolVal);
    DISPID id = 0;
    ASSERT_EQ(S_OK, vm::com::GetIDOfName(prompt.Get(), "setCompiler", &id));
    EXPECT_EQ(4, id);
}

TEST_F(VornControlsRegistration, ContainerCreatesTheAutoCompletePage) {
    const std::string clsid = "{4B6A0EF5-A2A7-48FD-A03F-826A5432174E}";
    auto progId = RegKey::Open(Hive::ClassesRoot, "VornControls5563.AutoCompletePropPage.1\\CLSID");
    ASSERT_TRUE(progId);
    EXPECT_EQ(clsid, progId->GetString("").value_or(""));
    auto name = RegKey::Open(Hive::ClassesRoot, "CLSID\\" + clsid);
    ASSERT_TRUE(name);
    // The default value of the class key is the readable name of the class.
    EXPECT_EQ("Autocomplete Properties", name->GetString("").value_or(""));
    ComPtr<IUnknown> page;
    // The page is asked for as IUnknown and nothing is called on it, so this shows just that the
    // class can be created.
    EXPECT_EQ(S_OK, vm::com::CreateInstance(std::string_view(clsid), &page, CLSCTX_INPROC_SERVER));
}

}  // namespace
