#pragma once
// The UI thread's side of program chaining: when the message bar receives a chain request
// (message 1242) it finds the file, opens it and makes it the running document.

#include <string>

namespace veld {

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
