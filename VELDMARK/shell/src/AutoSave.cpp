/*
 * Autosaves the documents that changed since their last autosave and reports progress and failures
 * through optional callbacks. One failed document does not stop the rest.
 */
#include "VELDMARK/shell/AutoSave.h"

#include <string>

namespace autosave_detail {

constexpr const char* kAutosaving = "Autosaving %s...";  // string 2261
constexpr const char* kAutosaveFailed =                   // string 2262
    "Error creating autosave file: %s\nYou should save this file often.\n\nMake sure your disk is "
    "not full and that you have the correct permissions,\nor select a new Autosave Directory in "
    "the Editor Preferences dialog.";
constexpr const char* kAutosaveComplete = "AutoSave Complete";  // string 2111

// The text with its one "%s" replaced; the argument is never read as a format.
std::string WithArgument(const char* text, const std::string& argument) {
  std::string out(text);
  const std::size_t at = out.find("%s");
  // One replacement without another scan, so a title or path that itself contains "%s" appears as
  // it is.
  if (at != std::string::npos) out.replace(at, 2, argument);
  return out;
}

}  // namespace autosave_detail

int AutoSaveAll(const std::vector<AutoSaveDocument*>& documents, const AutoSaveSinks& sinks) {
  bool any = false;
  for (AutoSaveDocument* document : documents) {
    // Null entries are allowed and skipped like unchanged documents.
    if (document == nullptr || !document->ChangedSinceAutoSave()) continue;
    any = true;
    const std::string path = document->AutoSavePath();
    if (sinks.status) sinks.status(autosave_detail::WithArgument(autosave_detail::kAutosaving, document->Title()));
    // The save runs whether or not an error callback is set; the callback only decides if the
    // failure is told.
    if (!document->AutoSave(path) && sinks.error) {
      sinks.error(autosave_detail::WithArgument(autosave_detail::kAutosaveFailed, path));
    }
  }
  if (any && sinks.status) sinks.status(autosave_detail::kAutosaveComplete);
  // The result is 1 even when nothing had changed.
  return 1;
}
