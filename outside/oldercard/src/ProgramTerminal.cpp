// The built-in controller terminal: program texts kept by number, and the few commands the host's
// transfers send.
#include <cstdio>

#include "oldercard/EmulatedOlderCard.h"

namespace oldercard {

namespace {
constexpr char kAckChar = 6;
constexpr char kEndOfText = 26;
constexpr const char* kKeywordLists = "]\r\nPRINT\r\nINPUT\r\n[]\r\nPI\r\n[]\r\nMOVE\r\nGO\r\n[";
}  // namespace

std::string ProgramTerminal::Feed(std::string_view received) {
  // The lock covers the whole feed, Command included. A command line or a program text may arrive
  // split over several calls, since line_ and loading_ keep their state between them.
  std::lock_guard hold(lock_);
  std::string reply;
  for (char c : received) {
    if (loading_ >= 0) {
      // During a load every character up to the end mark is program text, line ends included. The
      // mark itself is not stored.
      if (c == kEndOfText)
        loading_ = -1;
      else
        programs_[static_cast<size_t>(loading_)].push_back(c);
      continue;
    }
    if (c != '\n') {
      line_.push_back(c);
      continue;
    }
    reply += Command(line_);
    line_.clear();
  }
  return reply;
}

std::string ProgramTerminal::Command(std::string_view line) {
  char word[16] = {};
  int n = 0;
  // sscanf needs a terminated string, which a string_view does not promise.
  const std::string text(line);
  // "load 3" gives the verb "load" and n = 3. Number 0 is refused here, though Program and
  // SetProgram take it.
  if (std::sscanf(text.c_str(), "%15s %d", word, &n) == 2 && n >= 1 && n < static_cast<int>(programs_.size())) {
    const std::string verb = word;
    if (verb == "load") {
      programs_[static_cast<size_t>(n)].clear();
      // From the next character on, Feed stores text instead of reading commands.
      loading_ = n;
      return std::string(1, kAckChar);
    }
    if (verb == "save") return std::string(1, kAckChar) + programs_[static_cast<size_t>(n)] + kEndOfText;
  }
  if (line == "RUN") ++runs_;
  if (line.find("VIEW KEYWORDS") != std::string_view::npos) return std::string(1, kAckChar) + kKeywordLists;
  return {};
}

std::string ProgramTerminal::Program(int n) const {
  std::lock_guard hold(lock_);
  return n >= 0 && n < static_cast<int>(programs_.size()) ? programs_[static_cast<size_t>(n)] : std::string();
}

void ProgramTerminal::SetProgram(int n, std::string text) {
  std::lock_guard hold(lock_);
  if (n >= 0 && n < static_cast<int>(programs_.size())) programs_[static_cast<size_t>(n)] = std::move(text);
}

int ProgramTerminal::Runs() const {
  std::lock_guard hold(lock_);
  return runs_;
}

}  // namespace oldercard
