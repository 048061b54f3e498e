/*
 * Keeps a list of recently opened paths, newest first, and mirrors it in the application profile.
 * ReadList fills entries_ from the profile, while Add and Remove change entries_ and then store
 * the whole list through WriteList. Indexes count from 0 in the methods and from 1 in the profile
 * keys and menu texts.
 */
#include "VELDMARK/shell/RecentFileList.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "VELDMARK/core/AppProfile.h"

namespace {

std::string KeyOf(int index) { return "File" + std::to_string(index + 1); }

// One spelling per file: absolute, with "." and ".." resolved and links followed where they
// exist, so the same program opened two ways is one entry.
std::string Normalised(const std::string& path) {
  // When the path cannot be resolved, it is kept as given rather than dropped.
  std::error_code ec;
  std::filesystem::path full = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  return ec ? path : full.string();
}

}  // namespace

CRecentFileList::CRecentFileList(CAppProfile& profile, int size) : profile_(profile), size_(std::max(size, 0)) {}

void CRecentFileList::ReadList() {
  entries_.clear();
  for (int i = 0; i < size_; ++i) {
    const std::string path = profile_.GetProfileString(kSection, KeyOf(i).c_str(), "");
    // Empty and repeated keys are skipped and the rest closes up, so with File2 empty the path of
    // File3 gets index 1.
    if (path.empty() || std::find(entries_.begin(), entries_.end(), path) != entries_.end()) continue;
    entries_.push_back(path);
  }
}

void CRecentFileList::Add(const std::string& path) {
  if (path.empty() || size_ == 0) return;
  const std::string full = Normalised(path);
  // Taking out the old entry first moves a reopened file to the front instead of listing it twice.
  entries_.erase(std::remove(entries_.begin(), entries_.end(), full), entries_.end());
  entries_.insert(entries_.begin(), full);
  if (static_cast<int>(entries_.size()) > size_) entries_.resize(static_cast<std::size_t>(size_));
  WriteList();
}

void CRecentFileList::Remove(int index) {
  if (index < 0 || index >= static_cast<int>(entries_.size())) return;
  entries_.erase(entries_.begin() + index);
  WriteList();
}

// Index 0 with the path "/a&b" gives "&1 /a&&b"; an index outside the list gives an empty text.
std::string CRecentFileList::MenuText(int index) const {
  if (index < 0 || index >= static_cast<int>(entries_.size())) return {};
  std::string text = "&" + std::to_string(index + 1) + " ";
  // A '&' of the name is shown, not taken as the entry's key.
  for (char c : entries_[static_cast<std::size_t>(index)]) {
    if (c == '&') text += '&';
    text += c;
  }
  return text;
}

// Goes through all size_ keys, not just the used ones, so that keys behind a shortened list do not
// keep their old paths.
void CRecentFileList::WriteList() {
  for (int i = 0; i < size_; ++i) {
    const bool used = i < static_cast<int>(entries_.size());
    profile_.WriteProfileString(kSection, KeyOf(i).c_str(),
                                used ? entries_[static_cast<std::size_t>(i)].c_str() : nullptr);
  }
}
