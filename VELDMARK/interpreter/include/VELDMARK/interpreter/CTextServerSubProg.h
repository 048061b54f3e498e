#pragma once
// Sub-program sources: a file read lazily line by line, and a serial port that receives a
// sub-program line by line from a sender.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "VELDMARK/interpreter/CTextServer.h"

class CComPortString;

namespace veld {

// Lines kept as positions into one growing store of terminated texts.
class NcLineStore {
 public:
  NcLineStore();
  void Add(const char* text, size_t length);
  int Count() const { return static_cast<int>(starts_.size()); }
  const char* Line(int index) const { return store_.data() + starts_[index]; }
  // The length of the line's text, a NUL byte inside it included.
  size_t Length(int index) const;

 private:
  std::vector<char> store_;
  std::vector<int32_t> starts_;
};

class CTextServerSubProgFile : public CTextServer {
 public:
  CTextServerSubProgFile() = default;
  ~CTextServerSubProgFile() override;

  // 0, or the system error as an HRESULT of the Win32 facility.
  long OpenFile(const char* path);

  int GetLineCount() override;
  int LineIndex(int) override { return 0; }
  int LineLength(int) override { return 0; }
  // Past the last line: "M99.1", the implicit end of the sub-program.
  int GetLine(int line, char* buffer, int maximum) override;
  void SetSelection(int, int, bool) override {}
  int ReplaceSelection(const char*) override { return 0; }

 private:
  NcLineStore lines_;
  bool atEnd_ = false;
  std::string path_;
  std::FILE* file_ = nullptr;
};

class CTextServerSubProgSerial : public CTextServer {
 public:
  static constexpr int kMaxLine = 254;
  // The status code reported to the sender when the source is destroyed with NotifyError set.
  using StatusFn = int (*)(void* user);

  // port: a port object to use instead of a new one (tests); owned.
  explicit CTextServerSubProgSerial(CComPortString* port = nullptr);
  ~CTextServerSubProgSerial() override;

  bool OpenPort(int port, uint32_t baud, int parity, int dataBits, int stopBits);
  // The result code of the last open.
  long OpenResult() const { return openResult_; }
  void SetNotifyStart(bool on) { notifyStart_ = on; }
  void SetNotifyError(bool on) { notifyError_ = on; }
  void SetStatusSource(StatusFn fn, void* user) { statusFn_ = fn; statusUser_ = user; }
  // Waits between polls for a line not yet received (tests pass a no-op).
  void SetWait(void (*wait)(int ms)) { wait_ = wait; }

  int GetLineCount() override { return lines_.Count() + 1; }
  int LineIndex(int) override { return 0; }
  int LineLength(int) override { return 0; }
  int GetLine(int line, char* buffer, int maximum) override;
  void SetSelection(int, int, bool) override {}
  int ReplaceSelection(const char*) override { return 0; }

 private:
  void Receive();

  std::unique_ptr<CComPortString> port_;
  NcLineStore lines_;
  bool notifyStart_ = false;
  bool notifyError_ = false;
  long openResult_ = 0;
  StatusFn statusFn_ = nullptr;
  void* statusUser_ = nullptr;
  void (*wait_)(int ms) = nullptr;
};

}  // namespace veld
