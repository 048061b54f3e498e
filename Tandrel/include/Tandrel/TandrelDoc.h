#pragma once
// Tandrel's document: the machine folders of the PC, and the import of new ones.
#include <functional>
#include <string>

#include "common/machines/MultiMachineMgr.h"
#include "platform/ui/Document.h"

namespace vm::sys {
class Process;
}

namespace tandrel {

// Whether a folder may be imported from: it holds "VELD.DAV" whose `Version` of section "DAV"
// is at least 200.
bool IsImportFolder(const std::string& folder);

// What the import command needs of the window around it.
class ImportHost {
 public:
  virtual ~ImportHost() = default;
  // The main window takes no input while the import program runs.
  virtual void EnableMainWindow(bool enable) = 0;
  // Waits for the program's end while the window keeps handling its messages.
  virtual void WaitPumping(vm::sys::Process& program) = 0;
};

class CTandrelDoc : public vm::ui::Document {
 public:
  CTandrelDoc();

  // The model is loaded once in the program's life: "Controls.ini" checked, the folders scanned.
  bool OnNewDocument() override;

  // "I&mport...": the operator chooses a folder holding an import file, the import program
  // makes machine folders of it, and the data folder is scanned again (HINT_RESCAN).
  void OnImport(ImportHost& host);

  // The import program: the program folder's "DEZOvoded.exe" unless set.
  void SetImportProgram(std::string path) { importProgram_ = std::move(path); }

  CMultiMachineMgr& Machines() { return m_mgr; }
  const MachineIdentList& List() const { return m_mgr.m_machines; }

 private:
  CMultiMachineMgr m_mgr{CMultiMachineMgr::Build::Tandrel};
  std::string importProgram_;
};

}  // namespace tandrel
