// The command prompt linked to the simulated card whose keywords the simulated controller answers,
// with the server and the driver programs between them: the prompt uploads the controller's
// symbol table itself, so controller keywords compile and reach the controller.
#include "ControlPathFixture.h"

#include <string>
#include <string_view>

#include "VELDMARK/controller/VornControllerIds.h"
#include "VornControls/prompt/CommandPromptCtrl.h"
#include "platform/com/Apartment.h"
#include "platform/com/ClassTable.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/Variant.h"

namespace veld::testing {
namespace {

using vm::com::Variant;

// Types the line and Enter into the prompt; what the prompt shows afterwards, which it then clears.
std::string Enter(vm::vorn::CCommandPromptCtrl& prompt, std::string_view line) {
  for (const char c : line) prompt.OnChar(static_cast<unsigned char>(c));
  prompt.OnChar(13);
  prompt.WaitForRun();
  const std::string shown = prompt.Text();
  prompt.Edit().Clear();
  return shown;
}

TEST_F(ControlPathTest, ThePromptOnTheSimulatedControllerUploadsItsSymbolTableAndPrintsItsPosition) {
  ASSERT_EQ(vm::com::RegisterServerLibrary(VORNCOMPILER_LIBRARY), S_OK);
  {
    vm::com::ApartmentScope apartment;
    vm::vorn::CCommandPromptCtrl prompt;
    // The second-generation card 0 of node 0.
    EXPECT_EQ(prompt.setPCIControllerLink(29, 0, 0), 0);
    prompt.WaitForRun();
    EXPECT_EQ(prompt.Text(), "") << "the symbol table was not uploaded";
    prompt.Edit().Clear();
    EXPECT_EQ(Enter(prompt, "Print 2^10"), "Print 2^10\r\n1024\r\n");
    // The position the controller reports through another control on the same card.
    vm::com::ComPtr<IDispatch> control;
    ASSERT_EQ(CoCreateInstance(CLSID_VornController, nullptr, CLSCTX_ALL, _DVornControllerCtrl::kIid,
                               control.ReleaseAndGetVoidAddress()),
              S_OK);
    ASSERT_EQ(vm::com::CallMethod(control.Get(), vorn_dispid::SetTavrixPCI2FastLink, {Variant(SHORT{0}), Variant(SHORT{0})}),
              S_OK);
    EXPECT_EQ(Enter(prompt, "Pos(0) = 2.5"), "Pos(0) = 2.5\r\n");
    Variant pos;
    ASSERT_EQ(vm::com::GetProperty(control.Get(), vorn_dispid::Pos, &pos, {Variant(SHORT{0})}), S_OK);
    ASSERT_EQ(pos.vt, VT_R4);
    EXPECT_EQ(pos.fltVal, 2.5f);
    // A position prints with four decimals.
    EXPECT_EQ(Enter(prompt, "Print Pos(0)"), "Print Pos(0)\r\n2.5000\r\n");
  }
  vm::com::RegisterServerLibrary(VORNCOMPILER_LIBRARY, true);
}

}  // namespace
}  // namespace veld::testing
