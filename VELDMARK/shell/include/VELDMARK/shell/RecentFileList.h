#pragma once
// The File menu's list of recently used programs, most recent first, kept in the application
// profile's section "Recent File List" as "File1" ... "FileN" and written back at each change,
// so that a program that ends abnormally still finds its list at the next start.
#include <string>
#include <vector>

class CAppProfile;

// Command ids of the list's menu entries: kCmdFileMru1 + index.
inline constexpr int kCmdFileMru1 = 57616;

class CRecentFileList {
 public:
  static constexpr const char* kSection = "Recent File List";

  // profile: where the list lives (not owned); size: the number of entries kept.
  CRecentFileList(CAppProfile& profile, int size);

  // Reads the list; empty keys are skipped, duplicates kept once.
  void ReadList();
  // Puts path (made absolute) first; an entry for the same file moves up instead of repeating,
  // and the oldest entry falls off the end.
  void Add(const std::string& path);
  void Remove(int index);

  int GetSize() const { return size_; }
  const std::vector<std::string>& Entries() const { return entries_; }
  // The menu text of an entry: "&1 name" with the file's full path.
  std::string MenuText(int index) const;

 private:
  void WriteList();

  CAppProfile& profile_;
  int size_;
  std::vector<std::string> entries_;
};
