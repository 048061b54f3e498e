#include "ControlPathFixture.h"

#include <filesystem>
#include <string>

#include "VELDMARK/controller/CTVXWrapperV5.h"
#include "VELDMARK/controller/VornControllerIds.h"
#include "pcidriver/ControlCodes.h"
#include "platform/com/ClassTable.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/Variant.h"
#include "platform/kernel/DeviceProtocol.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/KilledDriver.h"
#include "platform/testing/StoppedDriver.h"

namespace veld::testing {

namespace {
// The driver serves until the fixture kills it.
constexpr const char* kNeverIdleMs = "3600000";
}  // namespace

namespace {
// The one card is of the second generation; on the server's route, of the first.
std::vector<std::string> DriverArguments(bool throughServer) {
  return {"--idle-ms", kNeverIdleMs, "--cards", throughServer ? "1" : "2", "--simvanta", "0"};
}
}  // namespace

HRESULT CreateControlOnTheCard(vm::com::ComPtr<IDispatch>* control) {
  const HRESULT hr = CoCreateInstance(CLSID_VornController, nullptr, CLSCTX_ALL, _DVornControllerCtrl::kIid,
                                      control->ReleaseAndGetVoidAddress());
  if (FAILED(hr)) return hr;
  return vm::com::CallMethod(control->Get(), vorn_dispid::SetTavrixPCI2FastLink,
                             {vm::com::Variant(SHORT{0}), vm::com::Variant(SHORT{0})});
}

void ControlPathTest::SetUp() {
  std::string command = std::string("\"") + VM_TAVRIXPCI_PROGRAM + "\"";
  for (const std::string& arg : DriverArguments(m_throughServer)) command += " " + arg;
  ASSERT_TRUE(vm::kernel::RegisterDriverService(tavrixpci::kServiceName, tavrixpci::kInterfaceClass, command));
  ASSERT_TRUE(StartDriver());

  m_server = std::make_unique<vm::vxl::testing::ServerProcess>(VXL_SERVER_PROGRAM);
  ASSERT_TRUE(m_server->Started());

  ASSERT_EQ(vm::com::RegisterServerLibrary(VM_VORNCONTROLS_LIBRARY), S_OK);
  m_trace = std::make_unique<TracingControl>();
  ASSERT_EQ(m_trace->Installed(), S_OK);
  CTVXWrapperV5::SetServerRoute(m_throughServer);
}

void ControlPathTest::TearDown() {
  CTVXWrapperV5::SetServerRoute(false);
  m_trace.reset();
  vm::com::RegisterServerLibrary(VM_VORNCONTROLS_LIBRARY, true);
  if (m_server) m_server->Stop();
  m_server.reset();
  KillDriver();
  vm::kernel::UnregisterDriverService(tavrixpci::kServiceName, tavrixpci::kInterfaceClass);
}

bool ControlPathTest::StartDriver() {
  const std::filesystem::path socket = vm::kernel::DriverSocketPath(tavrixpci::kServiceName);
  if (socket.empty()) return false;
  m_driver = vm::sys::Process::Start(VM_TAVRIXPCI_PROGRAM, DriverArguments(m_throughServer));
  return m_driver && vm::testing::Eventually([&] { return std::filesystem::exists(socket); });
}

void ControlPathTest::KillDriver() {
  if (m_driver) {
    m_driver->Kill();
    m_driver->Wait();
    m_driver.reset();
  }
  // The server's link starts the driver again when it finds it gone: that one is killed too. The
  // socket a killed program leaves behind goes with it: the next start waits for its own.
  EXPECT_TRUE(vm::testing::KillServingDriver(tavrixpci::kServiceName));
}

std::optional<pid_t> ControlPathTest::ServingDriver() { return vm::testing::ServingProcess(tavrixpci::kServiceName); }

}  // namespace veld::testing
