#include "ControlPathFixture.h"

#include <filesystem>
#include <string>

#include "pcidriver/ControlCodes.h"
#include "platform/com/ClassTable.h"
#include "platform/kernel/DeviceProtocol.h"
#include "platform/testing/Eventually.h"

namespace veld::testing {

namespace {
// The driver serves until the fixture kills it.
constexpr const char* kNeverIdleMs = "3600000";
}  // namespace

void ControlPathTest::SetUp() {
  const std::vector<std::string> args = {"--idle-ms", kNeverIdleMs, "--cards", "2", "--simvanta", "0"};
  std::string command = std::string("\"") + VM_TAVRIXPCI_PROGRAM + "\"";
  for (const std::string& arg : args) command += " " + arg;
  ASSERT_TRUE(vm::kernel::RegisterDriverService(tavrixpci::kServiceName, tavrixpci::kInterfaceClass, command));
  const std::filesystem::path socket = vm::kernel::DriverSocketPath(tavrixpci::kServiceName);
  ASSERT_FALSE(socket.empty());
  m_driver = vm::sys::Process::Start(VM_TAVRIXPCI_PROGRAM, args);
  ASSERT_TRUE(m_driver);
  ASSERT_TRUE(vm::testing::Eventually([&] { return std::filesystem::exists(socket); }));

  m_server = std::make_unique<vm::vxl::testing::ServerProcess>(VXL_SERVER_PROGRAM);
  ASSERT_TRUE(m_server->Started());

  ASSERT_EQ(vm::com::RegisterServerLibrary(VM_VORNCONTROLS_LIBRARY), S_OK);
  m_trace = std::make_unique<TracingControl>();
  ASSERT_EQ(m_trace->Installed(), S_OK);
}

void ControlPathTest::TearDown() {
  m_trace.reset();
  vm::com::RegisterServerLibrary(VM_VORNCONTROLS_LIBRARY, true);
  if (m_server) m_server->Stop();
  m_server.reset();
  if (m_driver) {
    m_driver->Kill();
    m_driver->Wait();
  }
  vm::kernel::UnregisterDriverService(tavrixpci::kServiceName, tavrixpci::kInterfaceClass);
}

}  // namespace veld::testing
