// The UI thread's side of program chaining.

#include <strings.h>

#include <cstdio>
#include <string>

#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/interpreter/NcChain.h"

namespace veld {

namespace nc_chain_switch_detail {

constexpr const char* kAskLocate = "Unable to locate specified file.\nWould you like to look for it?";
constexpr const char* kLocateTitle = "Locate Chained File";
constexpr const char* kAskOtherFile =
    "The selected file is not the one specified by the M20.\nUse the selected file? (Choose NO "
    "to keep looking)";
constexpr const char* kRunningText = "Running '%s'";
constexpr const char* kVerifyingText = "Verifying '%s'";

size_t LastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

std::string FileNamePart(const std::string& path) {
  const size_t cut = LastSeparator(path);
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Empty when the path has no separator. The separator is dropped, and Join puts one back.
std::string FolderOf(const std::string& path) {
  const size_t cut = LastSeparator(path);
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

bool SameNoCase(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

bool AskYes(const char* text) {
  MessageBoxRequest request;
  request.text = text;
  request.buttons = MbButtons::YesNo;
  request.icon = MbIcon::Question;
  return GetUiPort().MessageBox(request) == IDYES;
}

// The operator's choice of the file, or empty when the operator gave up (or the run ended).
std::string Locate(const std::string& wanted, NcChainDocuments& documents) {
  if (!AskYes(kAskLocate)) return {};
  // The run is tested again before each chooser, because it can end while a dialog is open.
  while (documents.RunActive()) {
    FileChooserRequest request;
    request.title = kLocateTitle;
    request.filter = "*.*";
    request.initialPath = wanted;
    std::string chosen;
    if (!GetUiPort().ChooseFile(request, chosen) || chosen.empty()) return {};
    // File names are compared without their folders or case, so the wanted file found elsewhere is
    // taken without a question. Answering NO opens the chooser again.
    if (SameNoCase(FileNamePart(chosen), FileNamePart(wanted)) || AskYes(kAskOtherFile))
      return chosen;
  }
  return {};
}

}  // namespace nc_chain_switch_detail

// Returns 1 once the run document is the named one and the run text is shown, 0 when the name is
// empty, no file was settled on, the run ended or the switch was refused.
int nc_chain_switch_document(const char* name, NcChainDocuments& documents) {
  using namespace nc_chain_switch_detail;
  if (name == nullptr || *name == '\0') return 0;
  std::string path = name;
  // The dot is looked for in the file name alone, so "jobs.old/P12" still gets the default
  // extension.
  if (FileNamePart(path).find('.') == std::string::npos) {
    const std::string extension = documents.DefaultExtension();
    if (!extension.empty()) path += "." + extension;
  }
  // A name without a folder goes straight to the folder search, even if FileExists would accept it
  // as it stands. A full path that does not exist loses its folder here: "/x/P1.NC" is next tried
  // as P1.NC beside the running document.
  if (FolderOf(path).empty() || !documents.FileExists(path)) {
    // The bare name beside the running document, or in the program folder.
    const std::string running = documents.RunningDocumentPath();
    const std::string folder = running.empty() ? documents.ProgramFolder() : FolderOf(running);
    path = Join(folder, FileNamePart(path));
    if (!documents.FileExists(path)) {
      path = Locate(path, documents);
      if (path.empty()) return 0;
    }
  }
  if (!documents.RunActive()) return 0;
  // A program that chains to itself skips the switch and still counts as success.
  if (!SameNoCase(path, documents.RunningDocumentPath()) && !documents.SwitchRunDocument(path))
    return 0;
  char text[600];
  std::snprintf(text, sizeof text, documents.Verifying() ? kVerifyingText : kRunningText,
                FileNamePart(path).c_str());
  documents.ShowRunText(text);
  return 1;
}

}  // namespace veld
