// The prompt through its dispatch interface, as a container calls it.
#include "PromptFixture.h"
#include "VornControls/prompt/CommandPromptObject.h"
#include "platform/com/HResult.h"

namespace vm::vorn::testing {
namespace {

// Each test makes its own CCommandPromptCtrlObject, acts on it mostly through dispatch ids, and
// then looks at the prompt behind it through Prompt() or at the calls the fake controller
// recorded. The fixture supplies the apartment, the registered compiler library and the symbol
// file, but Ready is not called here, so an object starts without a compiler. Where a member
// starts a run, WaitForRun comes before the results are read.
TEST_F(PromptTest, CompilerFailuresAreRaisedWithTheHostCodeItself) {
    com::ComPtr<CCommandPromptCtrlObject> object = com::MakeObject<CCommandPromptCtrlObject>();
    IDispatch* prompt = object.Get();
    com::CallError error;
    const com::Variant version[] = {com::Variant(LONG{7})};
    EXPECT_EQ(com::CallMethod(prompt, prompt_dispid::setCompiler, version, nullptr, &error),
              com::HResultFromWCode(kErrCompilerVersionNotRegistered));
    EXPECT_EQ(error.description, "Compiler version is not registered");
    const com::Variant table[] = {com::Variant(symbols)};
    // The symbol file exists, yet the call fails: the refused version 7 left the prompt with no
    // compiler to load the table into.
    EXPECT_EQ(com::CallMethod(prompt, prompt_dispid::setSymbolTable, table, nullptr, &error),
              com::HResultFromWCode(kErrCompilerNotRegistered));
    const com::Variant one[] = {com::Variant(LONG{1})};
    // The two failures before do not stick; a registered version is still accepted afterwards.
    EXPECT_EQ(com::CallMethod(prompt, prompt_dispid::setCompiler, one), S_OK);
    EXPECT_NE(object->Prompt().Compiler(), nullptr);
}

TEST_F(PromptTest, MembersAreFoundByNameWhateverTheirCase) {
    com::ComPtr<CCommandPromptCtrlObject> object = com::MakeObject<CCommandPromptCtrlObject>();
    for (const auto& [name, id] : {std::pair{"SetUSBControllerLink", prompt_dispid::SetUSBControllerLink},
                                   std::pair{"setusbcontrollerlink", prompt_dispid::SetUSBControllerLink},
                                   std::pair{"OVERTYPE", prompt_dispid::OverType}}) {
        DISPID found = 0;
        EXPECT_EQ(com::GetIDOfName(object.Get(), name, &found), S_OK) << name;
        EXPECT_EQ(found, id) << name;
    }
}

TEST_F(PromptTest, TheContextKeywordComesBackThroughTheCallersString) {
    com::ComPtr<CCommandPromptCtrlObject> object = com::MakeObject<CCommandPromptCtrlObject>();
    // No Enter follows, so nothing runs and the line stays in the edit with the caret after
    // "speed", the word expected back.
    Type(object->Prompt(), "Print speed");
    com::Variant keyword{std::string_view("old")};
    VARIANT byRef;
    VariantInit(&byRef);
    // byRef only points at keyword, which must therefore outlive the call. The starting text "old"
    // shows that the callee really replaced the value.
    byRef.vt = VT_BYREF | VT_VARIANT;
    byRef.pvarVal = &keyword;
    const VARIANT args[] = {byRef};
    ASSERT_EQ(com::CallMethod(object.Get(), prompt_dispid::getContextKeyword, com::CallArgs(args, 1)), S_OK);
    // The type is asserted first because bstrVal is a union member that holds a string only for
    // VT_BSTR.
    ASSERT_EQ(keyword.vt, VT_BSTR);
    EXPECT_EQ(com::BstrView(keyword.bstrVal), "speed");
}

// A link member makes a private controller, links it, and loads compiler and symbol table.
TEST_F(PromptTest, ALinkMemberMakesAPrivateControllerWithThatLink) {
    com::ComPtr<CCommandPromptCtrlObject> object = com::MakeObject<CCommandPromptCtrlObject>();
    // The first argument selects the controller type and the other two are link parameters. Type 4
    // creates a controller without a link call; type 9 below passes 1 and 2 on to kPCIFastLink.
    const com::Variant other[] = {com::Variant(SHORT{4}), com::Variant(SHORT{1}), com::Variant(SHORT{2})};
    ASSERT_EQ(com::CallMethod(object.Get(), prompt_dispid::setPCIControllerLink, other), S_OK);
    object->Prompt().WaitForRun();
    EXPECT_EQ(fake.InstancesCreated(), 1);
    EXPECT_TRUE(fake.CallsTo(kPCIFastLink).empty()) << "no link call for another controller type";
    EXPECT_NE(object->Prompt().Compiler(), nullptr);
    EXPECT_EQ(fake.CallsTo(356).size(), 1u) << "the controller's symbol table was asked for";

    const com::Variant pci[] = {com::Variant(SHORT{9}), com::Variant(SHORT{1}), com::Variant(SHORT{2})};
    ASSERT_EQ(com::CallMethod(object.Get(), prompt_dispid::setPCIControllerLink, pci), S_OK);
    object->Prompt().WaitForRun();
    // The second link call makes a new controller instead of reusing the first, so the count goes
    // from 1 to 2.
    EXPECT_EQ(fake.InstancesCreated(), 2);
    ASSERT_EQ(fake.CallsTo(kPCIFastLink).size(), 1u);
    EXPECT_EQ(fake.CallsTo(kPCIFastLink)[0].args.at(0).iVal, 1);
    EXPECT_EQ(fake.CallsTo(kPCIFastLink)[0].args.at(1).iVal, 2);
}

TEST_F(PromptTest, OverTypeAndTheStockPropertiesArePersistent) {
    com::ComPtr<CCommandPromptCtrlObject> object = com::MakeObject<CCommandPromptCtrlObject>();
    com::PropertyBag bag;
    {
        // The true flag means loading. The bag is still empty, so this exchange yields the
        // defaults checked below.
        com::CPropExchange load(bag, true);
        object->DoPropExchange(load);
    }
    EXPECT_FALSE(object->Prompt().GetOverType());
    EXPECT_EQ(object->Font().name, "Courier New");
    ASSERT_EQ(com::PutProperty(object.Get(), prompt_dispid::OverType, com::Variant(true)), S_OK);
    EXPECT_TRUE(object->IsModified());
    object->SetBackColor(0x00FFFFFF);
    com::CPropExchange save(bag, false);
    object->DoPropExchange(save);
    EXPECT_TRUE(bag.Has("OverType"));

    // A fresh object is used so that the values can only have come from the bag.
    com::ComPtr<CCommandPromptCtrlObject> again = com::MakeObject<CCommandPromptCtrlObject>();
    com::CPropExchange load(bag, true);
    again->DoPropExchange(load);
    EXPECT_TRUE(again->Prompt().GetOverType());
    EXPECT_EQ(again->GetBackColor(), 0x00FFFFFF);
    // Resetting drops the loaded value and brings OverType back to its default, false.
    again->OnResetState();
    EXPECT_FALSE(again->Prompt().GetOverType());
}

}  // namespace
}  // namespace vm::vorn::testing
