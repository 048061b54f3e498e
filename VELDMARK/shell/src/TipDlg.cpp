/*
 * Shows tips from a text file one at a time and remembers between sessions where reading stopped.
 * The constructor restores the stored position, or starts over when the file's modification time
 * changed, and reads a tip; the Next command reads on, and the destructor stores the position
 * reached.
 */
#include "VELDMARK/shell/TipDlg.h"

#include <sys/stat.h>

#include <ctime>
#include <optional>

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/ResStrings.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Message.h"

namespace {

constexpr const char* kTipSection = "Tip";
constexpr std::size_t kMaxTipLine = 1000;

constexpr ResString kTipStrings[] = {
    {kIdsTipsFileMissing, "Tips file does not exist in the prescribed directory"},
    {kIdsTipsFileTrouble, "Trouble reading the tips file"},
};

void RegisterTipStrings() {
  // A static local runs the registration once, however many dialogs are created.
  static const bool registered = (RegisterResStrings(kTipStrings), true);
  (void)registered;
}

// The file's modification time in the standard textual form, trailing white space removed.
std::string ModificationText(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  std::tm local{};
  const std::time_t when = info.st_mtime;
  if (::localtime_r(&when, &local) == nullptr) return {};
  char text[64];
  if (std::strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y", &local) == 0) return {};
  std::string out = text;
  while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
  return out;
}

bool IsTipLine(const std::string& line) {
  // Lines that are empty or begin with a tab, blank, semicolon or carriage return are skipped, so
  // they can serve as spacing or remarks.
  return !line.empty() && line[0] != '\t' && line[0] != ' ' && line[0] != ';' && line[0] != '\r';
}

}  // namespace

// The stored value is inverted: 0 or a missing key shows the tips, 1 suppresses them. OnOK writes
// it the same way round.
bool ShowTipAtStartup() { return GetAppProfile().GetProfileInt(kTipSection, "StartUp", 0) == 0; }

CTipDlg::CTipDlg() {
  RegisterTipStrings();
  MapCommand(kIdcTipNext, [this] { NextTip(); });
  CAppProfile& profile = GetAppProfile();
  m_bStartup = ShowTipAtStartup() ? 1 : 0;
  long position = profile.GetProfileInt(kTipSection, "FilePos", 0);
  const std::optional<std::string> path = GetMachineSettings().FindDataFile("Tips.txt");
  // Binary mode keeps the stored position a plain byte offset; ReadTip strips the carriage returns
  // itself.
  if (path) file_.open(*path, std::ios::binary);
  if (!file_.is_open()) {
    m_strTip = LoadResString(path ? kIdsTipsFileTrouble : kIdsTipsFileMissing);
    return;
  }
  const std::string stamp = ModificationText(*path);
  if (stamp != profile.GetProfileString(kTipSection, "TimeStamp", "")) {
    // The tips changed: they start again from the first one.
    profile.WriteProfileString(kTipSection, "TimeStamp", stamp.c_str());
    position = 0;
  }
  file_.seekg(position < 0 ? 0 : position);
  if (!file_) {
    m_strTip = LoadResString(kIdsTipsFileTrouble);
    file_.clear();
    file_.seekg(0);
    return;
  }
  ReadTip();
}

CTipDlg::~CTipDlg() {
  if (!file_.is_open()) return;
  // tellg answers -1 on a failed stream, so the error flags left by the last read go first.
  file_.clear();
  const std::streamoff at = file_.tellg();
  if (at >= 0) GetAppProfile().WriteProfileInt(kTipSection, "FilePos", static_cast<int>(at));
}

void CTipDlg::ReadTip() {
  // One pass through the file at most: a file without a tip line says so.
  bool wrapped = false;
  for (;;) {
    std::string line;
    if (std::getline(file_, line)) {
      if (line.size() > kMaxTipLine) line.resize(kMaxTipLine);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (IsTipLine(line)) {
        m_strTip = line;
        return;
      }
      continue;
    }
    file_.clear();
    file_.seekg(0);
    // Reading may start mid-file, so the first end only sends it back to the top; a second end
    // means that no line qualified.
    if (wrapped || !file_) {
      m_strTip = LoadResString(kIdsTipsFileTrouble);
      file_.clear();
      return;
    }
    wrapped = true;
  }
}

bool CTipDlg::OnInitDialog() {
  const bool loaded = vm::ui::DialogModel::OnInitDialog();
  Controls().Enable(kIdcTipNext, FileOpen());
  return loaded;
}

void CTipDlg::NextTip() {
  if (!FileOpen()) return;
  ReadTip();
  UpdateData(false);
}

void CTipDlg::OnOK() {
  vm::ui::DialogModel::OnOK();
  // The base class may keep the dialog open, so the choice is stored only once it has really ended
  // with OK.
  if (!Ended() || Result() != vm::ui::kIdOk) return;
  GetAppProfile().WriteProfileInt(kTipSection, "StartUp", m_bStartup != 0 ? 0 : 1);
}

void CTipDlg::DoDataExchange(vm::ui::DataExchange& dx) {
  dx.Check(kIdcTipShowAtStartup, m_bStartup);
  // The tip text only travels to the dialog, never back.
  if (!dx.SaveAndValidate()) dx.Controls().SetText(kIdcTipText, m_strTip);
}
