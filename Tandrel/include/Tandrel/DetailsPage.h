#pragma once
// The details page of a machine: its control type, platform and description, the table of its
// installed options and the option version of its base configuration, as HTML for the view.
#include <filesystem>
#include <optional>
#include <string>

#include "VMKCfgCtl/Interfaces.h"
#include "common/machines/MachineIdent.h"

namespace tandrel {

// Text as HTML shows it literally ("<", "&", quotes escaped).
std::string HtmlEscape(const std::string& text);

// The page. Every text from the machine's files is escaped, and the page is shown without
// scripts. Raises ComError when the manager fails, E_POINTER for an option without its interface.
std::string DetailsPageHtml(const MachineIdent& machine, IOptionMgr* manager);

// The view's page file: a file of this process alone, made on first use in a private temporary
// folder and rewritten for every machine; the file and its folder go with the object.
class CDetailsPageFile {
 public:
  CDetailsPageFile() = default;
  ~CDetailsPageFile();
  CDetailsPageFile(const CDetailsPageFile&) = delete;
  CDetailsPageFile& operator=(const CDetailsPageFile&) = delete;

  // Writes the page; false when the file cannot be made or written.
  bool Write(const std::string& html);
  // Empty until the first write.
  std::filesystem::path Path() const { return file_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path file_;
};

}  // namespace tandrel
