#pragma once
// Auto-completion of the command prompt over a window in memory and a compiler that answers from
// tables, with the Popups value set per test.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "VornControls/autocomplete/CommandPopup.h"
#include "VornControls/autocomplete/testing/StubCompiler.h"
#include "VornControls/autocomplete/testing/Typist.h"
#include "platform/profile/Registry.h"

namespace vm::vorn {

class AutoCompleteFixture : public ::testing::Test {
protected:
    void SetUp() override { SetPopups(std::nullopt); }
    void TearDown() override { EXPECT_EQ(compiler->References(), 0u) << "a query kept the compiler"; }

    // Writes (or removes) the stored value and reads it as a new auto-completion does.
    static void SetPopups(std::optional<uint32_t> value) {
        profile::RegKey::DeleteTree(profile::Hive::CurrentUser, kVornEditorKey);
        if (value) profile::RegKey::Create(profile::Hive::CurrentUser, kVornEditorKey)->SetDword(kPopupsValueName, *value);
        ReloadPopupsValue();
    }

    // The text of the newest tip's highlighted parameter.
    std::string Highlighted() const {
        const CAutoCompletePrompt* tip = popup.NewestTip();
        if (!tip || tip->Highlight().Empty()) return {};
        const ParameterSpan span = tip->Highlight();
        return tip->Text().substr(static_cast<std::size_t>(span.start), static_cast<std::size_t>(span.end - span.start));
    }

    std::vector<std::string> ListNames() const {
        std::vector<std::string> names;
        if (const CAutoCompleteList* list = popup.List())
            for (int i = 0; i < list->RowCount(); ++i) names.push_back(list->Row(i).name);
        return names;
    }

    void Clear() {
        popup.CloseList();
        popup.CloseAllTips();
        window.text.clear();
        window.caret = window.selectionStart = 0;
        compiler->queries.clear();
    }

    com::ComPtr<testing::StubCompiler> compiler = com::MakeObject<testing::StubCompiler>();
    CCommandPopup popup;
    testing::MemoryTextWindow window;
    testing::Typist typist{popup, window, compiler.Get()};
};

}  // namespace vm::vorn
