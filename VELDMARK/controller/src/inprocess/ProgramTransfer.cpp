// Program text, keyword lists and processed files over the controller's terminal rings. Every
// transfer holds the serial lock and keeps bit 0 of the host terminal's mode off for its whole
// length; both are given back on every path.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "VELDMARK/controller/inprocess/CTVXBase.h"
#include "VELDMARK/controller/inprocess/TransferErrors.h"
#include "common/host/HostErrors.h"
#include "platform/sys/Clock.h"

namespace veld {

namespace host = vm::host;

namespace program_transfer {

// SendTerminalCommand waits for this character as the controller's answer, and UploadKeywordFiles
// has the controller print it (CHR(6)) to mark where the keyword list starts.
constexpr char kAck = 6;
constexpr char kEndOfText = 26;
constexpr uint32_t kCommandWriteMs = 1000;
constexpr uint32_t kAckReadMs = 500;
constexpr uint32_t kCharWriteMs = 30000;
// The first character of an upload may take 30 s to come; once one has come, each further one is
// given kUploadCharMs.
constexpr uint32_t kFirstUploadCharMs = 30000;
constexpr uint32_t kUploadCharMs = 5000;
constexpr uint32_t kStopPauseMs = 500;
constexpr uint32_t kKeywordPauseMs = 250;
constexpr uint32_t kKeywordRequestMs = 20;
constexpr uint32_t kKeywordHeaderMs = 50;
constexpr int32_t kKeywordHeaderChars = 499;
constexpr uint32_t kKeywordCharMs = 2000;
constexpr int16_t kKeywordModeWord = 7;
constexpr uint32_t kProcessPollMs = 10;

// The serial lock and the terminal mode for one transfer.
class TerminalSession {
 public:
  // m_lock is the first member, so the lock is taken before anything else and given back after the
  // destructor's body has restored the mode. Moving it down the member list would change neither,
  // but dropping it would leave the mode switch unguarded.
  explicit TerminalSession(CTVXBase& card) : m_lock(card), m_card(card) {}
  ~TerminalSession() {
    // m_bRestore is set once Begin has changed the mode, so a session whose Begin failed writes
    // nothing back.
    if (m_bRestore) m_card.Api449(m_nTerminal, m_nMode);
  }
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Bit 0 of the terminal's mode off until the end of the session.
  int16_t Begin() {
    if (uint16_t err = m_card.Api445(&m_nTerminal)) return static_cast<int16_t>(err);
    if (uint16_t err = m_card.Api448(m_nTerminal, &m_nMode)) return static_cast<int16_t>(err);
    // Only bit 0 is cleared and m_nMode keeps the value read: a mode of 5 is written as 4 here and
    // as 5 again at the end.
    if (uint16_t err = m_card.Api449(m_nTerminal, static_cast<int16_t>(m_nMode & ~1))) return static_cast<int16_t>(err);
    m_bRestore = true;
    return host::kErrSuccess;
  }

 private:
  CSerialLockHolder m_lock;
  CTVXBase& m_card;
  int16_t m_nTerminal = 0;
  int16_t m_nMode = 0;
  bool m_bRestore = false;
};

// A text file as the controller takes it: line ends as single newlines.
bool ReadText(const std::string& path, std::string* text) {
  // Binary mode keeps the library from converting line ends itself, so the loop below sees the
  // same bytes on every platform.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  text->clear();
  for (size_t i = 0; i < raw.size(); ++i) {
    // Only a carriage return directly before a newline is dropped. "A\r\nB" becomes "A\nB", while
    // a lone "\r" stays in the text.
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text->push_back(raw[i]);
  }
  return true;
}

// The number (from 1) of the first line longer than `limit` characters with its newline; 0 when
// none is.
int32_t FirstLongLine(std::string_view text, size_t limit) {
  int32_t line = 1;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    // The newline counts towards the length, and a last line without one is measured as it stands.
    // For "AB\nCDE" the lengths are 3 and 3.
    const size_t length = (end == std::string_view::npos ? text.size() : end + 1) - start;
    if (length > limit) return line;
    if (end == std::string_view::npos) break;
    start = end + 1;
    ++line;
  }
  return 0;
}

}  // namespace program_transfer

using namespace program_transfer;

// Sends "\nname number\n", such as "\nload 1\n", and waits for the acknowledgement. The receive
// ring is emptied first so that an acknowledgement left from earlier is not taken for this
// command's.
int16_t CTVXBase::SendTerminalCommand(std::string_view name, int32_t number) {
  if (int16_t err = ResetReceiveRing()) return err;
  char text[128];
  const int n = std::snprintf(text, sizeof text, "\n%.*s %d\n", static_cast<int>(name.size()), name.data(), number);
  // snprintf returns the length the whole text needs, so 128 or more means it was cut short; a cut
  // command is not sent.
  if (n < 0 || static_cast<size_t>(n) >= sizeof text) return host::kErrDataStringTooLong;
  if (int16_t err = WriteTerminal(std::span<const char>(text, static_cast<size_t>(n)), n, kCommandWriteMs, nullptr))
    return err;
  // Characters before the acknowledgement, such as an echo, are read and dropped. The time limit
  // applies to each character, so the wait ends when the controller stays silent for kAckReadMs,
  // with the receive-buffer-empty error.
  for (;;) {
    char c = 0;
    if (int16_t err = ReadTerminal(std::span<char>(&c, 1), 1, kAckReadMs, nullptr, false, 0)) return err;
    if (c == kAck) return host::kErrSuccess;
  }
}

// Modes 1 to 3 stop the running program, send "load", and end with end-of-text, a checksum
// comparison and a wait. Mode 4 sends the characters alone, with no length check and no checksum.
// lineNumber is written only when a line is too long.
int16_t CTVXBase::DownloadProgram(const std::string& path, int32_t mode, const LineCallback& onLine,
                                  const TransferAbort& abort, int32_t* lineNumber, TransferProgress* window) {
  if (mode < 1 || mode > 4) return host::kErrIncorrectFileType;
  TerminalSession session(*this);
  if (int16_t err = session.Begin()) return err;
  std::string text;
  if (!ReadText(path, &text)) return host::kErrFileReadWrite;
  const bool plain = mode == 4;
  if (!plain) {
    // The 2 extra characters leave room for the line end: with a maximum of 80, a line may have 82
    // characters, its newline included. The check comes before StopProgram, so a file refused here
    // leaves the running program alone.
    if (int32_t line = FirstLongLine(text, static_cast<size_t>(GetMaxLineLength()) + 2)) {
      if (lineNumber) *lineNumber = line;
      return transfer::kErrLineTooLong;
    }
    if (int16_t err = StopProgram()) return err;
    vm::sys::SleepMs(kStopPauseMs);
    if (int16_t err = SendTerminalCommand("load", mode)) return err;
  }
  auto send = [this](char c) { return WriteTerminal(std::span<const char>(&c, 1), 1, kCharWriteMs, nullptr); };
  int32_t checksum = 0;
  int32_t line = 0;
  for (char c : text) {
    if (int16_t err = send(c)) return err;
    // The checksum follows the characters as sent, after "\r\n" was reduced, since that is what
    // the controller receives.
    checksum = AddToChecksum(c, checksum);
    if (c != '\n') continue;
    // Lines are reported from 0 here, as the count goes up after the callbacks; UploadProgram
    // reports them from 1.
    if (onLine) onLine(line);
    bool stop = abort && abort() != 0;
    if (!stop && window) stop = window->Report(TransferProgress::kDownloadLine, line) != 0;
    if (stop) {
      if (!plain) StopProgram();
      return host::kErrCancelledByUser;
    }
    ++line;
  }
  if (plain) return host::kErrSuccess;
  // The last line must be ended before end-of-text: "A" goes out as "A\n". An empty file sends one
  // newline. The added newline enters the checksum as well; the end-of-text character does not.
  if (text.empty() || text.back() != '\n') {
    if (int16_t err = send('\n')) return err;
    checksum = AddToChecksum('\n', checksum);
  }
  if (int16_t err = send(kEndOfText)) return err;
  if (int16_t err = VerifyChecksum(checksum, 0, 0)) return err;
  return WaitWhileBusy();
}

// Asks for the program with "save" and writes what arrives until end-of-text. The file is opened,
// and emptied, before the command goes out, so a path that cannot be written fails without
// bothering the controller. After a cancel the lines received so far stay in the file.
int16_t CTVXBase::UploadProgram(const std::string& path, int32_t mode, const LineCallback& onLine,
                                const TransferAbort& abort, TransferProgress* window) {
  if (mode < 1 || mode > 3) return host::kErrIncorrectFileType;
  TerminalSession session(*this);
  if (int16_t err = session.Begin()) return err;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return host::kErrFileReadWrite;
  if (int16_t err = SendTerminalCommand("save", mode)) return err;
  int32_t line = 0;
  uint32_t wait = kFirstUploadCharMs;
  for (;;) {
    char c = 0;
    // The controller's silence ends the upload as its end-of-text does.
    if (ReadTerminal(std::span<char>(&c, 1), 1, wait, nullptr, false, 0) != host::kErrSuccess) break;
    wait = kUploadCharMs;
    if (c == kEndOfText) break;
    // Carriage returns are dropped, so the file gets single newlines whatever line ends the
    // controller sends.
    if (c == '\r') continue;
    out.put(c);
    if (c != '\n') continue;
    ++line;
    if (onLine) onLine(line);
    bool stop = abort && abort() != 0;
    if (!stop && window) stop = window->Report(TransferProgress::kUploadLine, line) != 0;
    if (stop) {
      StopProgram();
      return host::kErrCancelledByUser;
    }
  }
  // Closing writes out what is still buffered, and a failure there shows in the stream's state, so
  // the test has to come after it.
  out.close();
  return out ? host::kErrSuccess : host::kErrFileReadWrite;
}

// The download's session ends when DownloadProgram returns, so the processing that follows is
// polled without this function holding the serial lock.
int16_t CTVXBase::DownloadAndProcessFile(int32_t id, int32_t second, const std::string& path, int32_t mode,
                                         const ProcessProgress& progress, const TransferAbort& abort,
                                         TransferProgress* window) {
  if (mode != 1 && mode != 2) return host::kErrIncorrectFileType;
  if (int16_t err = DownloadProgram(path, mode, nullptr, abort, nullptr, window)) return err;
  const auto file = static_cast<int16_t>(id);
  if (uint16_t err = Api582(file, static_cast<int16_t>(second), static_cast<int16_t>(mode)))
    return static_cast<int16_t>(err);
  for (;;) {
    vm::sys::SleepMs(kProcessPollMs);
    int16_t state = 0, value = 0;
    if (uint16_t err = Api598(file, &state, &value)) return static_cast<int16_t>(err);
    if (progress) progress(value);
    if ((state == 0 || state == 1) && window && window->Report(TransferProgress::kProcessing, value) != 0)
      return host::kErrCancelledByUser;
    if (state == 0) return host::kErrSuccess;
    // In state 2 the value is no longer progress but the result code handed to the caller.
    if (state == 2) return value;
    // Asked after the end states, so a process that has already finished is not reported as
    // cancelled through abort.
    if (abort && abort() != 0) {
      Api599(file);
      return host::kErrCancelledByUser;
    }
  }
}

int16_t CTVXBase::UploadKeywordFiles(const std::string& folder) {
  if (int16_t err = CheckFirmwareLevel()) return err;
  TerminalSession session(*this);
  if (int16_t err = session.Begin()) return err;
  if (int16_t err = StopProgram()) return err;
  int16_t kept = 0;
  if (int16_t err = ReadModeWord(&kept)) return err;
  if (int16_t err = WriteModeWord(kKeywordModeWord)) return err;
  // A lambda, so that each early return inside still reaches the line that writes the mode word
  // back.
  auto run = [&]() -> int16_t {
    vm::sys::SleepMs(kKeywordPauseMs);
    if (int16_t err = ResetReceiveRing()) return err;
    // The controller prints the acknowledgement character, the keyword list and a final "[". A
    // section's text ends at the next "[", so the last section needs this extra one to end without
    // running into the time limit.
    static constexpr char kRequest[] = "? CHR(6):VIEW KEYWORDS:? \"[\"\n";
    const int32_t length = static_cast<int32_t>(sizeof kRequest - 1);
    if (int16_t err = WriteTerminal(std::span<const char>(kRequest, sizeof kRequest - 1), length, kKeywordRequestMs,
                                    nullptr))
      return err;
    char header[kKeywordHeaderChars];
    // Reads and drops what comes before the list, such as the echo of the request, up to and
    // including the acknowledgement character.
    if (int16_t err = ReadTerminal(header, kKeywordHeaderChars, kKeywordHeaderMs, nullptr, true, kAck)) return err;
    auto next = [this](char* c) { return ReadTerminal(std::span<char>(c, 1), 1, kKeywordCharMs, nullptr, false, 0); };
    for (const char* name : {"basic", "constant", "motion"}) {
      std::ofstream out(folder + "/" + name + "." + GetKeywordFileExtension(), std::ios::binary | std::ios::trunc);
      if (!out) return host::kErrFileReadWrite;
      char c = 0;
      // Skips to the end of the section's bracketed title. From the second file on, the "[" that
      // opened it was already consumed as the end of the previous section.
      do {
        if (int16_t err = next(&c)) return err;
      } while (c != ']');
      do {
        if (int16_t err = next(&c)) return err;
      } while (c == '\r' || c == '\n');
      // c already holds the first character of the text, so it is written before the next one is
      // read.
      while (c != '[') {
        if (c != '\r') out.put(c);
        if (int16_t err = next(&c)) return err;
      }
      out.close();
      if (!out) return host::kErrFileReadWrite;
    }
    return host::kErrSuccess;
  };
  const int16_t result = run();
  const int16_t restored = WriteModeWord(kept);
  // The mode word is written back even after a failure, and the failure of the transfer itself
  // takes precedence over one of the restore.
  return result ? result : restored;
}

}  // namespace veld
