#pragma once
// What the automation object needs of the running program: its main window, its run mode, its
// open NC documents and its end. The program implements it over its frame and documents; tests
// implement it with plain data. Every call comes on the UI thread.
#include <string>
#include <vector>

namespace veld {

// One open NC document as the automation object sees it.
struct AutomationDocument {
  const void* handle = nullptr;  // identifies the document to CloseDocument
  std::string path;              // empty for a document never saved
  bool runLocked = false;        // locked for a run, verify or estimate
  bool modified = false;
};

// The open documents and their run lock.
class AutomationDocuments {
 public:
  virtual ~AutomationDocuments() = default;
  virtual std::vector<AutomationDocument> OpenDocuments() = 0;
  // Opens the file as the Open command does; true when a document came back.
  virtual bool OpenDocument(const std::string& path) = 0;
  // Clears the document's modified flag (its changes are dropped) and closes it as the Close
  // command does.
  virtual void CloseDocument(const void* handle) = 0;
};

// The application around the documents.
class AutomationApp {
 public:
  virtual ~AutomationApp() = default;
  virtual bool IsMainWindowVisible() = 0;
  // Shows or hides the main window and its owned pop-up windows with it.
  virtual void ShowMainWindow(bool show) = 0;
  // The application's run mode (0 idle, 1 run, 2 internal run or estimate, 3 verify).
  virtual int GetRunMode() = 0;
  // Ends the program as File > Exit does (asked when no client and no user keeps it).
  virtual void CloseApplication() = 0;
};

}  // namespace veld
