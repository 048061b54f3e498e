#pragma once
// The fixture of the controller-control path tests: the recording control registered in the
// class table, a wrapper, a host that records what the path asks of the shell, and the log lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FakeVornControl.h"
#include "VELDMARK/controller/testing/LogLines.h"
#include "VELDMARK/controller/CTVXWrapperV5.h"
#include "VELDMARK/controller/ControllerHost.h"
#include "VELDMARK/controller/VornControllerIds.h"
#include "VELDMARK/core/DebugOutput.h"

namespace veld::testing {

class RecordingHost : public ControllerHost {
 public:
  void RegisterThread() override { ++registered; }
  std::optional<std::string> FindDataFile(const char* name) override {
    std::lock_guard lock(mutex);
    auto it = dataFiles.find(name);
    if (it == dataFiles.end()) return std::nullopt;
    return it->second;
  }
  void ActivateMainWindow() override { ++activated; }

  std::atomic<int> registered{0};
  std::atomic<int> activated{0};
  std::mutex mutex;
  std::map<std::string, std::string> dataFiles;
};

class V5Test : public ::testing::Test {
 protected:
  V5Test() { SetControllerHost(&host); }
  ~V5Test() override {
    wrapper.Disconnect();
    SetControllerHost(nullptr);
  }

  // Connects as the controller type and forgets the calls of the connection.
  void ConnectAs(int type) {
    ASSERT_EQ(wrapper.Connect(type, 0), 0);
    control.ClearCalls();
    log.Clear();
  }

  // The only call recorded since the last clear.
  RecordedCall OnlyCall() const {
    const auto calls = control.Calls();
    EXPECT_EQ(calls.size(), 1u);
    return calls.empty() ? RecordedCall{} : calls.front();
  }

  RecordingHost host;
  LogLines log;
  FakeVornControl control;
  CTVXWrapperV5 wrapper;
};

inline HRESULT Refused(int code) { return static_cast<HRESULT>(0x80040200u + static_cast<unsigned>(code)); }

}  // namespace veld::testing
