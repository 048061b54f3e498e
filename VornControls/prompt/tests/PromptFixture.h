#pragma once
// A command prompt on the test thread, which owns its apartment, with the compiler component
// registered and a controller symbol table of a read, a plain command and a command that is
// repeated while the controller's move buffer is full.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "FakeVornControl.h"
#include "VornControls/control/VornControllerIds.h"
#include "VornControls/prompt/CommandPromptCtrl.h"
#include "platform/com/Apartment.h"
#include "platform/com/ClassTable.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::vorn::testing {

inline constexpr int kEnter = 13;
inline constexpr DISPID kTransmit = 357;
inline constexpr DISPID kPCIFastLink = 256;
// Keywords of the table below.
inline constexpr uint16_t kReadKeyword = 31;     // GetAutotuneStatus
inline constexpr uint16_t kPlainKeyword = 1015;  // DoPLCDefault
inline constexpr uint16_t kRetryKeyword = 1016;  // DoQueued: passed to the call as "retry"

class PromptTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(S_OK, com::RegisterServerLibrary(VORNCOMPILER_LIBRARY)); }

    void SetUp() override {
        folder = vm::testing::MakeTempFolder("prompt");
        symbols = (folder / "controller.tbl").string();
        std::ofstream(symbols) << "GetAutotuneStatus VML 0 - 0 0 1 1 31 0 2\n"
                                  "DoPLCDefault VML 0 - 1 1 0 4 1015 0 2\n"
                                  "DoQueued VML 0 - 1 1 0 12 1016 0 2\n"
                                  "GetPos VML 0 - 1 0 1 1 373 1 2 1\n"
                                  "SetPos VML 0 - 1 0 1 2 373 1 2 1\n"
                                  "DoStop VML 0 - 1 0 0 4 450 2 2\n"
                                  "DoGo VML 0 - 1 0 1 6 218 3 2 1\n"
                                  "GetInputMode VML 0 - 1 0 1 1 253 4 2 2\n";
    }

    // A prompt with compiler 13 and the table loaded (that runs an empty text).
    void Ready(CCommandPromptCtrl& prompt) {
        ASSERT_EQ(prompt.setCompiler(13), 0);
        ASSERT_EQ(prompt.setSymbolTable(symbols), 0);
        prompt.WaitForRun();
    }
    static void Type(CCommandPromptCtrl& prompt, std::string_view text) {
        for (const char c : text) prompt.OnChar(static_cast<unsigned char>(c));
    }
    // Types the line and Enter and waits for its run to end.
    static void Enter(CCommandPromptCtrl& prompt, std::string_view line) {
        Type(prompt, line);
        prompt.OnChar(kEnter);
        prompt.WaitForRun();
    }
    // Attaches a linked controller double.
    static void Attach(CCommandPromptCtrl& prompt) {
        com::ComPtr<IDispatch> controller;
        ASSERT_EQ(com::CreateInstance(CLSID_VornController, &controller, CLSCTX_INPROC_SERVER), S_OK);
        const com::Variant link[] = {com::Variant(SHORT{0}), com::Variant(SHORT{0})};
        ASSERT_EQ(com::CallMethod(controller.Get(), kPCIFastLink, link), S_OK);
        prompt.CVornClientOleControl::setVornController(controller.Get());
    }

    std::filesystem::path folder;
    std::string symbols;
    com::ApartmentScope apartment;
    veld::testing::FakeVornControl fake;
};

}  // namespace vm::vorn::testing
