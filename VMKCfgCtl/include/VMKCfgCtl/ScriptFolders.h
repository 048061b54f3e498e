#pragma once
// The folders in which an option's install script may read and write files: the base
// configuration's folder and the output folder of the rebuild. Install scripts come from option
// files in folders the operator can write, so the files they name are held to these folders.
#include <string>
#include <vector>

namespace vmkcfg {

class ScriptFolders {
 public:
  // No folders: every path is allowed (the objects used outside an install script).
  ScriptFolders() = default;
  explicit ScriptFolders(const std::vector<std::string>& folders);

  bool Restricted() const { return !m_folders.empty(); }
  // True when the path, with "." and ".." resolved and every existing link followed, lies inside
  // one of the folders (resolved the same way), or when there is no restriction.
  bool Allows(const std::string& path) const;

 private:
  std::vector<std::string> m_folders;  // resolved, each ending with a separator
};

}  // namespace vmkcfg
