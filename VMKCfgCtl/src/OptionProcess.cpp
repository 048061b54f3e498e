// Rebuilding the generated configuration: one install script from the base configuration's
// and the options' script sections, run twice (for the controller and for the simulation).
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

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

// Where a line (from 1) of the rebuild's script came from: the file of the nearest section mark
// above it and the line inside that file's section; empty when it is none of theirs.
std::string ScriptLinePlace(const std::string& script, unsigned long line) {
  static constexpr std::string_view kMark = "ini.SetSourceINIFile ";
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < script.size();) {
    size_t end = script.find('\n', start);
    if (end == std::string::npos) end = script.size();
    lines.emplace_back(script.data() + start, end - start);
    start = end + 1;
  }
  if (line == 0 || line > lines.size()) return {};
  const std::string_view text = lines[line - 1];
  // The two lines the rebuild adds between the sections.
  if (text.starts_with("if tvx.AxesDefined") || text.starts_with("CustomCod.WriteFile")) return {};
  for (unsigned long at = line - 1; at-- > 0;) {
    const std::string_view mark = lines[at];
    if (!mark.starts_with(kMark)) continue;
    std::string_view quoted = mark.substr(kMark.size());
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return {};
    std::string file;
    quoted = quoted.substr(1, quoted.size() - 2);
    for (size_t i = 0; i < quoted.size(); ++i) {
      file += quoted[i];
      if (quoted[i] == '"' && i + 1 < quoted.size() && quoted[i + 1] == '"') ++i;
    }
    return "In the script of " + file + ", its line " + std::to_string(line - 1 - at);
  }
  return {};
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
    // An error names the option file its line came from.
    host.SetLinePlace([&script](unsigned long line) { return optionprocess_detail::ScriptLinePlace(script, line); });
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
