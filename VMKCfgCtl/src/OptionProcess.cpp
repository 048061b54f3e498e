// Rebuilding the generated configuration: one install script from the base configuration's
// and the options' script sections, run twice (for the controller and for the simulation).
#include <cerrno>
#include <cstdlib>

#include "VMKCfgCtl/CustomCOD.h"
#include "VMKCfgCtl/FileText.h"
#include "VMKCfgCtl/INIAccess.h"
#include "VMKCfgCtl/LibraryMessage.h"
#include "VMKCfgCtl/OptionMgr.h"
#include "VMKCfgCtl/ScriptFolders.h"
#include "VMKCfgCtl/TVXConfig.h"
#include "VMKCfgCtl/VeldINICtl.h"
#include "platform/script/ScriptHost.h"
#include "platform/script/ScriptText.h"
#include "platform/sys/Files.h"

namespace vmkcfg {

namespace optionprocess_detail {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A script section of a file, introduced by the line naming its source INI file.
void AppendSection(std::string& script, const std::string& file, const char* section) {
  std::string text;
  if (!ReadFileSectionScript(file, text, section) || text.empty()) return;
  script += "ini.SetSourceINIFile " + vm::script::QuoteScriptString(file) + "\n";
  script += text;
}

// True when the file has a script section of that name with any text.
bool HasScript(const std::string& file, const char* section) {
  std::string text;
  return ReadFileSectionScript(file, text, section) && !text.empty();
}

// Names every file whose script runs in the rebuild, in the order they run: the scripts come from
// folders the operator can write, so the log shows where each one came from.
void LogScriptFiles(const std::string& baseFile, const std::vector<CVMKOptionObj*>& ordered) {
  std::vector<std::string> files{baseFile};
  for (CVMKOptionObj* option : ordered) files.push_back(option->Option().m_strOptionFile);
  for (const std::string& file : files) {
    if (HasScript(file, "Install") || HasScript(file, "Final")) LogLibraryLine("Running the install script of " + file);
  }
}

}  // namespace optionprocess_detail

std::string COptionMgr::BuildScript(const std::vector<CVMKOptionObj*>& ordered) const {
  using optionprocess_detail::AppendSection;
  std::string script;
  AppendSection(script, m_strBaseFile, "Install");
  for (CVMKOptionObj* option : ordered) AppendSection(script, option->Option().m_strOptionFile, "Install");
  script += "if tvx.AxesDefined > 0 then tvx.RenderConfiguration ini\n";
  script += "CustomCod.WriteFile " + vm::script::QuoteScriptString(m_strBaseDir + "Custom.cod") + "\n";
  AppendSection(script, m_strBaseFile, "Final");
  for (CVMKOptionObj* option : ordered) AppendSection(script, option->Option().m_strOptionFile, "Final");
  return script;
}

long COptionMgr::ProcessOptions(const std::string& outputFile) {
  if (m_bProcessing) return kProcessFailed;
  m_bProcessing = true;
  const long result = ProcessOnce(outputFile);
  m_bProcessing = false;
  return result;
}

long COptionMgr::ProcessOnce(const std::string& outputFile) {
  const std::vector<CVMKOptionObj*> ordered = OrderOptions();
  const std::string outDir = optionprocess_detail::FolderOf(outputFile);

  const std::string script = BuildScript(ordered);
  const std::string scriptFile = outputFile + ".script";
  if (!ReplaceFile(scriptFile, script)) return kProcessFailed;
  const INIValue* keep = LiveValue(m_ini, "Debug", "SaveScript");
  if (keep == nullptr || std::strtol(keep->m_strValue.c_str(), nullptr, 10) == 0) RemoveFile(scriptFile);

  // Every file the rebuild writes changes together at its end, or none does: a run that fails
  // half-way never leaves one machine file new beside the others old.
  FileBatch batch;
  // The custom code file as it was before the rebuild, taken once before anything is written
  // (the script itself rewrites the base folder's file, which is often this one).
  if (const auto previous = ReadFileBytes(outDir + "Custom.cod")) {
    if (!ReplaceFile(outDir + "Custom.cod.bak", *previous)) return kProcessFailed;
  }

  optionprocess_detail::LogScriptFiles(m_strBaseFile, ordered);
  if (!RunScript(script, outputFile, false)) return kProcessFailed;
  if (!RunScript(script, outDir + "Testctl.cfg", true)) return kProcessFailed;
  std::string error;
  if (!batch.Commit(&error)) {
    ShowLibraryMessage(error);
    return kProcessFailed;
  }
  return 0;
}

bool COptionMgr::RunScript(const std::string& script, const std::string& targetFile, bool simulate) {
  // The objects outlive the host, which holds references to them until it closes the engine.
  auto ini = vm::com::MakeObject<CVeldINICtl>();
  auto tvx = vm::com::MakeObject<CTVXConfig>();
  auto cod = vm::com::MakeObject<CCustomCOD>();
  // The script reads and writes files only in the base configuration's folder and the output
  // folder; the library's own reads and writes below go through the objects' controls directly.
  std::vector<std::string> folders{optionprocess_detail::FolderOf(m_strBaseFile), optionprocess_detail::FolderOf(targetFile)};
  if (!m_strBaseDir.empty()) folders.push_back(m_strBaseDir);
  const ScriptFolders scriptFolders(folders);
  ini->SetScriptFolders(scriptFolders);
  cod->SetScriptFolders(scriptFolders);
  {
    vm::script::CScriptHost host([](const std::string& text) { ShowLibraryMessage(text); });
    if (FAILED(host.Start())) return false;
    // A base configuration that no longer loads fails the run: nothing would be generated.
    if (!ini->Control().LoadINI(m_strBaseFile)) return false;
    if (m_pOwner != nullptr) (void)host.AddScriptItem("Options", m_pOwner);
    if (FAILED(host.AddScriptItem("INI", ini->GetUnknown()))) return false;
    if (FAILED(host.AddScriptItem("TVX", tvx->GetUnknown()))) return false;
    if (FAILED(host.AddScriptItem("CustomCOD", cod->GetUnknown()))) return false;
    if (FAILED(host.Run())) return false;
    if (simulate && FAILED(host.Execute("Simulate=true\n"))) return false;
    if (FAILED(host.Execute(script.c_str()))) return false;
  }
  if (!ini->Control().SaveINI(targetFile)) {
    ShowLibraryMessage(WriteErrorText(targetFile, errno));
    return false;
  }
  const std::string outDir = optionprocess_detail::FolderOf(targetFile);
  if (cod->Codes().WriteFile(outDir + "Custom.cod") == CustomCodes::WriteResult::Failed) {
    ShowLibraryMessage(WriteErrorText(outDir + "Custom.cod", errno));
    return false;
  }
  return true;
}

}  // namespace vmkcfg
