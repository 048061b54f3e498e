#pragma once
// Autosave copies of the open NC documents: the frame walks the documents that changed since
// their last autosave or save and writes a copy of each beside the autosave folder.
#include <functional>
#include <string>
#include <vector>

// An open document as autosave sees it (the NC document implements it).
class AutoSaveDocument {
 public:
  virtual ~AutoSaveDocument() = default;
  virtual std::string Title() const = 0;
  // Changed since its last autosave copy or save.
  virtual bool ChangedSinceAutoSave() const = 0;
  // Where its autosave copy goes.
  virtual std::string AutoSavePath() = 0;
  // Writes the copy (clearing the changed-since-autosave flag); false when it cannot.
  virtual bool AutoSave(const std::string& path) = 0;
};

struct AutoSaveSinks {
  std::function<void(const std::string&)> status;  // status-bar text
  std::function<void(const std::string&)> error;   // message box
};

// Writes an autosave copy of every changed document, showing "Autosaving %s..." for each and
// "AutoSave Complete" when any was found; a copy that fails is reported with its path. Returns 1.
int AutoSaveAll(const std::vector<AutoSaveDocument*>& documents, const AutoSaveSinks& sinks);
