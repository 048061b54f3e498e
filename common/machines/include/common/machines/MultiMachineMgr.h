#pragma once
// The machine folders of the data folder and the active machine of each control type.
//
// Every machine lives in a folder directly under the data folder whose name begins with '#'
// and identifies itself by "CtlIdent.ini". "Controls.ini" in the data folder records, per
// control type, which folder is active (section "DefaultType%d", key `Path`). Folders inside the
// data folder are stored relative to it (".\#A\"); others as their full path. Stored relative
// paths are resolved by path arithmetic against the data folder: the process's current folder is
// never changed, so worker threads are never disturbed.
//
// VELDMARK, VeldSetup and Tandrel build the same model with small differences (Build).
#include <string>

#include "common/machines/MachineIdent.h"
#include "platform/com/HResult.h"

class CDlgSelectMachineCfg;

class CMultiMachineMgr {
 public:
  enum class Build { Veldmark, VeldSetup, Tandrel };

  explicit CMultiMachineMgr(Build build = Build::Veldmark);
  virtual ~CMultiMachineMgr();
  CMultiMachineMgr(const CMultiMachineMgr&) = delete;
  CMultiMachineMgr& operator=(const CMultiMachineMgr&) = delete;

  // When set, ApplyMachine also makes the machine current for the application's machine
  // settings (VELDMARK only).
  int m_bApplyToApp = 1;
  int m_bChecked = 0;
  int m_bControlsIniFound = 0;
  int m_nControlType = 0;
  std::string m_strControlsIni;
  std::string m_strCurrentIdent;
  MachineIdentList m_machines;
  // The application's control type now: the default of `DefaultMachine` when the selection
  // names the machine in use.
  int m_nAppControlType = 0;

  // Once per object: 0 when "Controls.ini" does not exist in the data folder, else 1; later
  // calls answer the recorded result.
  int CheckControlsIni();
  int GetControlType() const { return m_nControlType; }

  // Appends a record per control type that the folder's "CtlIdent.ini" declares; the number
  // added (0 without the file). Tandrel reads types 1 to 5 and updates the description of a
  // record it already holds instead of adding it again; its count includes the updated ones.
  int ReadMachineIdent(const std::string& folder, MachineIdentList& list);
  // Lists every "#*" folder of the data folder once (Tandrel: on every call, so an import is
  // picked up; records of folders gone stay); the number of records.
  int ScanMachines(MachineIdentList& list);
  // Makes the machine current: always 1.
  int ApplyMachine(const std::string& identPath, int type);
  // Records folder as the active machine of the type; false when "Controls.ini" (or the
  // settings file) could not be written, and then nothing was changed.
  bool SetDefaultMachine(const std::string& folder, int type);
  // Tandrel: the type has no active machine any more (its `Path` leaves "Controls.ini"); false
  // when the file could not be written.
  bool ClearDefaultMachine(int type);
  // The "Controls.ini" that the model reads and writes.
  std::string ControlsIniFile();
  // Lets the operator choose a machine of a type (-1: any but 0) and makes it the active one:
  // 0 chosen, -99 no "Controls.ini", -100 no machines, -1 nothing chosen. *pChanged (may be
  // null) is 0 when the operator chose the machine already in use.
  int SelectMachine(int type, int* pChanged, bool autoPickSingle);
  // The last machine of the type: 1 when a machine is current (or there is no "Controls.ini"),
  // 0 when none could be made current.
  int SelectStartupMachine(int type, bool askOnFailure);

  // VeldSetup's accessors of the current machine.
  std::string GetMachineFolder() const;
  // `ConfigINI` of the current type, empty when none.
  std::string GetConfigINI() const;
  const MachineIdent* FindCurrentMachine();
  // Tandrel: the stored folder of the type with a separator appended; 1 when it holds
  // "CtlIdent.ini".
  int GetDefaultPath(std::string& folder, int type);
  // Tandrel's deletions. Disable deletes the machine's "CtlIdent.ini" only (later scans no
  // longer find it); Eliminate deletes its whole folder. On success the record leaves the list
  // (and is freed) and the result is 0; otherwise E_FAIL with the record kept and `failed` (may
  // be null) naming the first file or folder that could not be deleted.
  HRESULT DisableMachine(const MachineIdent* record, std::string* failed = nullptr);
  HRESULT EliminateMachine(const MachineIdent* record, std::string* failed = nullptr);

  // A stored text that begins with ".\" (or "./") is the data folder's: the data folder and the
  // rest (separators as this system writes them); any other text is returned as it is.
  static std::string ExpandDataPath(const std::string& text);
  // 0 when both texts name the same place once expanded (case and separator kind ignored).
  static int CompareDataPaths(const std::string& a, const std::string& b);
  // The machine folder's own name ("#Mill") of a path inside the data folder (".\#Mill\", or
  // the data folder followed by "#Mill/CtlIdent.ini"); for a path elsewhere the name of the
  // folder it names or holds it.
  static std::string MachineFolderName(const std::string& path);

  // The folder a stored `Path` names: relative ones (".\#A\", "#A/") against the data folder;
  // with a trailing separator. Empty for an empty text.
  static std::string ResolveStoredFolder(const std::string& stored);
  // The text SetDefaultMachine stores for a folder.
  static std::string StoredFolderText(const std::string& folder);
  // "CtlIdent.ini" of a folder (found regardless of case when it exists).
  static std::string IdentPathOf(const std::string& folder);
  // The folder part of a path, with its final separator.
  static std::string FolderOf(const std::string& path);

 private:
  std::string ReadControlsPath(int type) const;
  Build build_;
  const MachineIdent* current_ = nullptr;  // VeldSetup's cached current record
};
