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

class LogLines {
 public:
  LogLines() {
    // The debugger output carries each message, then each line written to a log file
    // ("date<TAB>category<TAB>message<LF>"); the messages and the file lines are kept apart.
    SetDebugOutputSink([this](std::string_view text) {
      std::lock_guard lock(m_mutex);
      if (!text.empty() && text.back() == '\n') {
        const std::size_t tab = text.find('\t');
        m_fileLines.emplace_back(tab == std::string_view::npos ? text : text.substr(tab + 1, text.size() - tab - 2));
      } else {
        m_lines.emplace_back(text);
      }
    });
  }
  ~LogLines() { SetDebugOutputSink(nullptr); }
  std::vector<std::string> All() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
  }
  bool Has(const std::string& line) const {
    const auto lines = All();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // The lines written to the log files, as "category<TAB>message".
  std::vector<std::string> FileLines() const {
    std::lock_guard lock(m_mutex);
    return m_fileLines;
  }
  void Clear() {
    std::lock_guard lock(m_mutex);
    m_lines.clear();
    m_fileLines.clear();
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_lines;
  std::vector<std::string> m_fileLines;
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
