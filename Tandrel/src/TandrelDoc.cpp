/*
 * Loads the machine list for the document and runs the import of further machines. OnNewDocument
 * scans only while the machine manager is unchecked, so repeating it keeps the loaded list.
 * OnImport takes a folder that IsImportFolder accepts, runs the import program on its file, then
 * scans again and tells the views to rebuild.
 */
#include "Tandrel/TandrelDoc.h"

#include <filesystem>

#include "Tandrel/TandrelIds.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/core/UiHelpers.h"
#include "platform/profile/PrivateProfile.h"
#include "platform/sys/Files.h"
#include "platform/sys/Process.h"

namespace tandrel {

bool IsImportFolder(const std::string& folder) {
  std::string base = folder;
  if (base.empty() || (base.back() != '/' && base.back() != '\\')) base.push_back('/');
  const auto file = vm::sys::FindNoCase(base, kImportFile);
  if (!file) return false;
  std::error_code error;
  if (!std::filesystem::is_regular_file(*file, error)) return false;
  // A missing version reads as 0 and is refused, as is 199; 200 is accepted.
  const auto version = static_cast<unsigned>(vm::profile::GetProfileInt(file->string(), "DAV", "Version", 0));
  return version >= 200;
}

CTandrelDoc::CTandrelDoc() = default;

bool CTandrelDoc::OnNewDocument() {
  if (!vm::ui::Document::OnNewDocument()) return false;
  if (!m_mgr.m_bChecked) {
    // Without "Controls.ini" the machines are still listed; only making one active is off.
    m_mgr.CheckControlsIni();
    m_mgr.ScanMachines(m_mgr.m_machines);
  }
  return true;
}

void CTandrelDoc::OnImport(ImportHost& host) {
  std::string folder;
  if (!BrowseForFolder(folder, kImportTitle, "", [](const std::string& selected) { return IsImportFolder(selected); })) {
    return;
  }
  // Relies on the chosen folder ending in a separator.
  const std::string importFile = folder + kImportFile;
  const std::string program = importProgram_.empty() ? GetProgramFolder() + kImportProgram : importProgram_;
  host.EnableMainWindow(false);
  // An argument vector: the chosen path is one argument whatever it holds.
  if (auto process = vm::sys::Process::Start(program, {importFile})) {
    host.WaitPumping(*process);
    // Scanned after the program has ended, whatever its exit code, so that the machines it added
    // are found.
    m_mgr.ScanMachines(m_mgr.m_machines);
    UpdateAllViews(nullptr, HINT_RESCAN);
  }
  // Reached as well when the program could not start, so the window does not stay disabled.
  host.EnableMainWindow(true);
}

}  // namespace tandrel
