#pragma once
// Program chaining across threads: the run thread hands the name of the next program to the
// UI thread (message-bar messages 1241 and 1242) and polls the answer; the UI thread finds the
// file, opens it and makes it the running document.

#include <atomic>
#include <memory>
#include <string>

namespace veld {

struct CtlCore;

// The answer word of one request: 0 while waiting, 1 switched, 2 failed. Shared by both
// threads, so neither outlives it.
inline constexpr int kNcChainPending = 0;
inline constexpr int kNcChainSwitched = 1;
inline constexpr int kNcChainFailed = 2;

// Run thread: asks the UI thread, through the shell, to switch the run to the named program.
// The answer word, or null with status 12 "Error chaining to file" when the request cannot be
// made (no message bar to take it).
std::shared_ptr<std::atomic<int>> nc_chain_request(CtlCore* core, const char* name);

// The execution handler of chain blocks (type 20), in the default table: look-ahead (phase 4)
// makes the node wait for everything before it; the start (1) reads the name line, "COM<n>"
// opening that port (37 for n outside 1-4, 38 when it does not open) and showing that the name
// is awaited; each poll (2) takes a byte of the name, then hands the name over and waits for the
// answer (12 when it fails); after the switch the interpreter restarts at line 0 of the new
// program (with the pre-scan again when sub-programs are enabled). Release (8) closes the port.
int nc_chain_handler(void* owner, void* item, int phase);

// What the switch needs of the documents and windows around it (UI thread).
class NcChainDocuments {
 public:
  virtual ~NcChainDocuments() = default;
  // A run, verify or estimate is still active.
  virtual bool RunActive() = 0;
  virtual bool Verifying() = 0;
  // Full path of the running document; empty when it has none (not saved yet).
  virtual std::string RunningDocumentPath() = 0;
  virtual std::string ProgramFolder() = 0;
  // The application's default program extension, without the dot ("NC").
  virtual std::string DefaultExtension() = 0;
  virtual bool FileExists(const std::string& path) = 0;
  // Opens path as a document; while the run is active the old document stops being the run
  // document, the new one becomes it and the core takes its text as the text source. False
  // when any of it fails.
  virtual bool SwitchRunDocument(const std::string& path) = 0;
  // A text in the operator message bar.
  virtual void ShowRunText(const std::string& text) = 0;
};

// UI thread, for message 1242: completes the name, finds the file (asking the operator to
// locate it when it is missing), switches the run to it and shows "Running '<name>'" (or
// "Verifying '<name>'"). 1 on success, 0 on failure. The questions and the file chooser go
// through the operator-interface port.
int nc_chain_switch_document(const char* name, NcChainDocuments& documents);

}  // namespace veld
