/*
 * Builds the names and texts that go with a document: the proposed save name, the autosave path,
 * the status pane texts and the reload question. Reloading takes two steps: DecideReload turns
 * three facts into a ReloadStep, and ReloadText turns that step into words. Nothing here touches
 * the disk or keeps state.
 */
#include "VELDMARK/shell/doc/NcDocNames.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

namespace {
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}
}  // namespace

// Keeps at most eight characters, then cuts at the first listed separator: "PART 12.NC" becomes
// "PART 12.", then "PART", and is returned as "PART.NC" for the extension "NC".
std::string ProposeSaveName(const std::string& title, const std::string& defaultExt) {
  std::string name = title.substr(0, 8);
  const std::size_t cut = name.find_first_of(" #%;/\\");
  if (cut != std::string::npos) name.resize(cut);
  return name + "." + defaultExt;
}

std::string AutoSavePathFor(const std::string& autoSaveDir, const std::string& pathOrTitle,
                            const std::string& autoSaveExt, const std::vector<std::string>& taken) {
  std::string dir = autoSaveDir;
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
  const std::string stem = std::filesystem::path(pathOrTitle).stem().string();
  auto isTaken = [&taken](const std::string& p) {
    return std::any_of(taken.begin(), taken.end(), [&p](const std::string& t) { return SameIgnoringCase(t, p); });
  };
  std::string path = dir + stem + "." + autoSaveExt;
  // Suffixes start at 2 and case is ignored: with PART.bak and part_2.BAK taken, the result is
  // PART_3.bak.
  for (int n = 2; isTaken(path); ++n) path = dir + stem + "_" + std::to_string(n) + "." + autoSaveExt;
  return path;
}

ReloadStep DecideReload(bool running, bool diskNewer, bool modified) {
  // Running is tested first, so a running program is refused whatever the disk or the edits say.
  if (running) return ReloadStep::RefuseRunning;
  if (diskNewer) return modified ? ReloadStep::AskNewerLose : ReloadStep::AskNewer;
  return modified ? ReloadStep::AskReload : ReloadStep::Activate;
}

std::string ReloadText(ReloadStep step, const std::string& title) {
  const char* format = nullptr;
  switch (step) {
    case ReloadStep::Activate: return {};
    case ReloadStep::RefuseRunning: return kTextReloadRunning;
    case ReloadStep::AskNewer: format = "File %s on disk is newer.\nWould you like to load the new file?"; break;
    case ReloadStep::AskNewerLose:
      format =
          "File %s on disk is newer.\nIf you load the new file, you will lose any changes you made to this copy.\n\n"
          "Would you like to load the new file?";
      break;
    case ReloadStep::AskReload:
      format =
          "File %s is already open.\nIf you reload the file, you will lose any changes you made to this copy.\n\n"
          "Do you want to reload it?";
      break;
  }
  std::string text = format;
  // Every format that gets here must hold one "%s". The title goes in after the search, so a "%s"
  // within a title stays literal.
  text.replace(text.find("%s"), 2, title);
  return text;
}

std::string LinePaneText(long line, long count) {
  char text[64];
  std::snprintf(text, sizeof text, "%6ld : %6ld", line, count);
  return text;
}

std::string PagesPaneText(long pages) {
  char text[64];
  std::snprintf(text, sizeof text, " %ld Pages", pages);
  return text;
}
