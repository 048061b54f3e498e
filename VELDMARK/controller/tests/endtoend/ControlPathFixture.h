#pragma once
// The controller-control path with everything real behind it: the VornControls library registered
// and traced, the server program as its own process, and the PCI card driver's program with one
// second-generation simulated card whose keywords the simulated controller answers. Both
// programs are started by the fixture and killed when the test ends.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <memory>
#include <optional>

#include "TracingControl.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Unknown.h"
#include "platform/sys/Process.h"
#include "v5VXLServer/testing/ServerProcess.h"

namespace veld::testing {

// The real control (through the trace) on the fast link to the second-generation card.
HRESULT CreateControlOnTheCard(vm::com::ComPtr<IDispatch>* control);

class ControlPathTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Starts the card driver's program (true once its device answers), and kills it.
  bool StartDriver();
  void KillDriver();
  // The process of the driver program that serves the card's socket now.
  static std::optional<pid_t> ServingDriver();

  // Set before SetUp: the road of ServerRouteTest below.
  bool m_throughServer = false;
  std::optional<vm::sys::Process> m_driver;
  std::unique_ptr<vm::vxl::testing::ServerProcess> m_server;
  std::unique_ptr<TracingControl> m_trace;
};

// The same road on the manager's route through the server: its controls take the server's link to
// a first-generation card (and no fast link of their own), so every call of the manager goes
// through the server program to the card driver.
class ServerRouteTest : public ControlPathTest {
 protected:
  ServerRouteTest() { m_throughServer = true; }
};

}  // namespace veld::testing
