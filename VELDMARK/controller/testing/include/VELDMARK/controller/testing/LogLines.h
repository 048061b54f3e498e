#pragma once
// The controller paths' log lines as the debugger output carries them.

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "VELDMARK/core/DebugOutput.h"

namespace veld::testing {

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

}  // namespace veld::testing
