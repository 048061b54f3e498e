/*
 * Moves values between the preference pages and their controls and carries out what their buttons
 * do. Edits stay in the members of the pages, which the sheet reads later; the password change is
 * the exception and goes straight to the profile. The Security page works on its own rights table
 * and mode, and asks for the password before it grants administrator mode. The log page has one
 * set of ticks for two masks, so the ticks must be stored before the other mask is shown and again
 * on apply.
 */
#include "VELDMARK/shell/prefs/PrefsPages.h"

#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/UiHelpers.h"
#include "VELDMARK/shell/prefs/PasswordDialogs.h"
#include "VELDMARK/shell/prefs/PrefsStrings.h"
#include "platform/ui/DataExchange.h"

// --- "Control" ---

void CDlgPrefControl::DoDataExchange(vm::ui::DataExchange& dx) {
  dx.Check(kIdcPrefRapidOverride, m_bRapidOverride);
  dx.Check(kIdcPrefSafeRapids, m_bSafeRapids);
  dx.Check(kIdcPrefSoftwareOverrides, m_bSoftwareOverrides);
}

// --- "Editor" ---

std::string WithTrailingSeparator(std::string folder) {
  // "/a/b" becomes "/a/b/" and "/a/b/" stays as it is. An empty folder stays empty, since a lone
  // "/" would name the root.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

CDlgPrefEditor::CDlgPrefEditor() : PropertyPageModel("Editor") {
  MapCommand(kIdcPrefBackupFolder, [this] { ChooseBackupFolder(); });
  MapCommand(kIdcPrefSetDefaultDir, [this] { ChooseDefaultFolder(); });
}

bool CDlgPrefEditor::OnInitDialog() {
  const bool loaded = PropertyPageModel::OnInitDialog();
  // The prompt before autosaving is kept but not offered.
  Controls().Enable(kIdcPrefPromptBeforeSave, false);
  return loaded;
}

void CDlgPrefEditor::DoDataExchange(vm::ui::DataExchange& dx) {
  dx.Check(kIdcPrefAutoSave, m_prefs.autoSave);
  dx.Int(kIdcPrefAutoSaveDelay, m_prefs.autoSaveDelay);
  dx.MinMax(m_prefs.autoSaveDelay, 0, 100);
  dx.Check(kIdcPrefSaveBeforeRun, m_prefs.saveBeforeRun);
  dx.Check(kIdcPrefPromptBeforeSave, m_prefs.promptBeforeSave);
  dx.Check(kIdcPrefShowSyntax, m_showSyntax);
  dx.Check(kIdcPrefQuickRun, m_prefs.quickRun);
  dx.Text(kIdcPrefDefaultExt, m_prefs.defaultExt);
  dx.MaxChars(m_prefs.defaultExt, 3);
  dx.Check(kIdcPrefLockFiles, m_prefs.lockFiles);
  dx.Text(kIdcPrefDefaultDir, m_prefs.defaultDir);
  dx.MaxChars(m_prefs.defaultDir, 255);
}

void CDlgPrefEditor::ChooseBackupFolder() {
  std::string folder;
  // DoDataExchange does not carry the backup folder, so the choice goes directly into the member.
  // Cancelling the browser leaves the old folder.
  if (BrowseForFolder(folder, "Set Directory for Backups", m_prefs.autoSaveDir))
    m_prefs.autoSaveDir = WithTrailingSeparator(folder);
}

void CDlgPrefEditor::ChooseDefaultFolder() {
  std::string folder;
  if (!BrowseForFolder(folder, nullptr, m_prefs.defaultDir)) return;
  // The choice goes into the control, not the member: the next saving exchange reads the control
  // and would overwrite a member set here with the old text.
  Controls().SetText(kIdcPrefDefaultDir, folder);
}

// --- "Security" ---

CDlgPrefSecurity::CDlgPrefSecurity(CAppProfile& profile) : PropertyPageModel("Security"), profile_(profile) {
  MapCommand(kIdcPrefChangeMode, [this] { ChangeMode(); });
  // Stores the new password at once through the profile, so cancelling the sheet afterwards does
  // not bring the old one back.
  MapCommand(kIdcPrefChangePassword, [this] { ChangeAdminPassword(profile_); });
}

bool CDlgPrefSecurity::OnInitDialog() {
  RegisterPrefsStrings();
  m_table.off = 0;
  lines_.clear();
  for (int slot = 0; slot < m_table.SlotCount(); ++slot) {
    const std::uint16_t id = m_table.IdAt(slot);
    const char* prompt = FindResString(id);
    std::string text = prompt != nullptr ? prompt : LoadResString(kIdsUnknown);
    Line line{id, text, text};
    // "Opens a program\nOpen" gives the description "Opens a program" and the name "Open". A
    // prompt without a line break serves as both.
    const std::size_t br = text.find('\n');
    if (br != std::string::npos) {
      line.description = text.substr(0, br);
      line.name = text.substr(br + 1);
    }
    lines_.push_back(std::move(line));
  }
  const bool loaded = PropertyPageModel::OnInitDialog();
  // Needs lines_ filled, because Select checks the index against its size. An empty table selects
  // nothing.
  Select(lines_.empty() ? -1 : 0);
  Refresh();
  return loaded;
}

void CDlgPrefSecurity::DoDataExchange(vm::ui::DataExchange& dx) {
  vm::ui::ControlStore& controls = dx.Controls();
  if (dx.SaveAndValidate()) {
    // With neither button checked the stored preference stays unchanged.
    if (controls.GetCheck(kIdcPrefModeUser) != 0) m_initialMode = 0;
    if (controls.GetCheck(kIdcPrefModeAdministrator) != 0) m_initialMode = 1;
    return;
  }
  controls.SetCheck(kIdcPrefModeUser, m_initialMode == 0 ? 1 : 0);
  controls.SetCheck(kIdcPrefModeAdministrator, m_initialMode != 0 ? 1 : 0);
}

void CDlgPrefSecurity::Select(int index) {
  // An index outside the list becomes -1, which clears the description and makes ToggleSelected do
  // nothing.
  selected_ = index >= 0 && index < static_cast<int>(lines_.size()) ? index : -1;
  Controls().SetText(kIdcPrefRightDescription,
                     selected_ < 0 ? std::string() : lines_[static_cast<std::size_t>(selected_)].description);
}

void CDlgPrefSecurity::ToggleSelected() {
  if (selected_ < 0) return;
  if (m_mode == 0) {
    // The message appears once in the life of the page; later attempts in user mode only beep.
    if (!toldUserMode_) {
      toldUserMode_ = true;
      MessageBoxId(kIdsUserModeNoChanges, veld::MbButtons::Ok, veld::MbIcon::Information);
    } else {
      veld::ctl_run_host().Beep();
    }
    return;
  }
  const std::uint16_t id = lines_[static_cast<std::size_t>(selected_)].command;
  // The flag read here is the command's own because the table's off flag was cleared in
  // OnInitDialog. Only the page's copy changes.
  m_table.SetAllowed(id, !m_table.IsAllowed(id));
  SetModified();
}

void CDlgPrefSecurity::ChangeMode() {
  // A page opened in user mode asks for the password on the first change to administrator. After a
  // correct entry passwordGiven_ stays set, so the operator can switch back and forth without
  // being asked again. A wrong or cancelled entry leaves user mode in place.
  if (m_mode != 0) {
    // The password was given to be here: going back does not ask again.
    m_mode = 0;
    passwordGiven_ = true;
  } else if (passwordGiven_ || EnterAdminPassword(profile_) == 1) {
    passwordGiven_ = true;
    m_mode = 1;
  }
  Refresh();
}

void CDlgPrefSecurity::Refresh() {
  const bool admin = m_mode != 0;
  // The button that changes the mode is not in this list: disabled in user mode, it would leave no
  // way back to administrator.
  for (int id : {kIdcPrefModeUser, kIdcPrefModeAdministrator, kIdcPrefChangePassword, kIdcPrefRightsHint})
    Controls().Enable(id, admin);
  Controls().SetText(kIdcPrefModeLine, LoadResString(admin ? kIdsModeAdministrator : kIdsModeUser));
}

// --- "Log Files" ---

std::vector<LogCategory> LogCategories() {
  RegisterPrefsStrings();
  struct Entry {
    int id;
    std::uint32_t bit;
  };
  // The order here is the order of the lines on the page. It follows neither the string numbers
  // nor the bits, so each entry must keep its own pair.
  static constexpr Entry kEntries[] = {
      {35006, 0x1},     {35007, 0x2},     {35008, 0x4},      {35009, 0x8},      {35000, 0x10000},
      {35001, 0x20000}, {35002, 0x40000}, {35003, 0x200000}, {35004, 0x100000}, {35005, 0x80000},
  };
  std::vector<LogCategory> out;
  for (const Entry& e : kEntries) {
    const std::string text = LoadResString(e.id);
    const std::size_t first = text.find('~');
    // For "Errors~All errors~" the separators are at 6 and 17, which gives the name "Errors" and a
    // description of 17 - 6 - 1 = 10 characters. Without any separator the whole text is the name;
    // without the second one the description runs to the end.
    LogCategory c{e.id, e.bit, text.substr(0, first), {}};
    if (first != std::string::npos) {
      const std::size_t second = text.find('~', first + 1);
      c.description = text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    }
    out.push_back(std::move(c));
  }
  return out;
}

// ticks_ takes its size from categories_, so categories_ must stay declared before it in the
// class.
CPropLogs::CPropLogs() : PropertyPageModel("Log Files"), categories_(LogCategories()), ticks_(categories_.size()) {
  MapCommand(kIdcPrefLogToFault, [this] { Show(0); });
  MapCommand(kIdcPrefLogToLog, [this] { Show(1); });
}

bool CPropLogs::OnInitDialog() {
  const bool loaded = PropertyPageModel::OnInitDialog();
  // Set before LoadTicks, which picks the mask by it; the page thus opens on the fault mask
  // whatever was shown before.
  shown_ = 0;
  Controls().SetCheck(kIdcPrefLogToFault, 1);
  Controls().SetCheck(kIdcPrefLogToLog, 0);
  LoadTicks();
  Select(0);
  return loaded;
}

bool CPropLogs::OnApply() {
  // Show has already stored the ticks of the mask shown earlier; those on display are still only
  // in ticks_ and would be lost without this.
  StoreTicks();
  return PropertyPageModel::OnApply();
}

void CPropLogs::Show(int which) {
  if (which == shown_) return;
  // Must run while shown_ still names the old mask, or its ticks would go into the other one.
  StoreTicks();
  shown_ = which;
  LoadTicks();
}

void CPropLogs::SetTicked(int line, bool ticked) {
  // The masks do not change until StoreTicks. A line outside the list throws from at().
  ticks_.at(static_cast<std::size_t>(line)) = ticked;
  SetModified();
}

void CPropLogs::Select(int line) {
  if (line < 0 || line >= static_cast<int>(categories_.size())) return;
  Controls().SetText(kIdcPrefLogDescription, categories_[static_cast<std::size_t>(line)].description);
}

void CPropLogs::StoreTicks() {
  // Only the bits of the listed categories are touched. With no line ticked, a mask of 0x80000001
  // becomes 0x80000000: the bit of the first line goes, and the one no category owns stays.
  std::uint32_t& mask = shown_ == 0 ? m_faultMask : m_logMask;
  for (std::size_t i = 0; i < categories_.size(); ++i) {
    if (ticks_[i]) mask |= categories_[i].bit;
    else mask &= ~categories_[i].bit;
  }
}

void CPropLogs::LoadTicks() {
  const std::uint32_t mask = shown_ == 0 ? m_faultMask : m_logMask;
  for (std::size_t i = 0; i < categories_.size(); ++i) ticks_[i] = (mask & categories_[i].bit) != 0;
}

// --- "Misc." ---

void CPrefOther::DoDataExchange(vm::ui::DataExchange& dx) { dx.Check(kIdcPrefConfirmZero, m_bConfirmZero); }
