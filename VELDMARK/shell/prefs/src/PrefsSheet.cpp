/*
 * Runs the Preferences sheet on copies of the values in force and writes them back after OK.
 * RunPreferences builds the sheet, fills its pages, lets the caller show it, and only then stores
 * the results and the active page. The profile, preferences and security targets must be set,
 * while the core, the log and the callbacks may be empty. The Control page exists only with a core
 * that was idle when the sheet was built, so code that finds the page uses the core without a null
 * test.
 */
#include "VELDMARK/shell/prefs/PrefsSheet.h"

#include <filesystem>
#include <system_error>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/shell/prefs/PrefsStrings.h"

namespace {

// The page that was active when the sheet last closed with OK, for the program's life.
int g_lastPage = 0;

constexpr std::uint32_t kRapidBits = veld::kStRealRapidOption | veld::kStSplitRapids;

void FillPages(CDlgPrefs& sheet, const PrefsTargets& t) {
  if (CDlgPrefControl* control = sheet.ControlPage()) {
    const std::uint32_t status = veld::ctl_status(t.core);
    control->m_bRapidOverride = (status & veld::kStRealRapidOption) != 0 ? 1 : 0;
    control->m_bSafeRapids = (status & veld::kStSplitRapids) != 0 ? 1 : 0;
    // The core's flag means off and the box means on, so the value is inverted here and again in
    // WriteBack.
    control->m_bSoftwareOverrides = (t.core->pendingWork.load() & veld::kPwOverridesOff) == 0 ? 1 : 0;
  }
  sheet.EditorPage().m_prefs = *t.prefs;
  sheet.EditorPage().m_showSyntax = t.showSyntax ? t.showSyntax() : 0;
  CDlgPrefSecurity& security = sheet.SecurityPage();
  security.m_table.CopyFrom(*t.security);
  // The mode travels apart from the table, because the page clears the off flag of its copy when
  // it opens.
  security.m_mode = t.security->off;
  security.m_initialMode = t.prefs->initialMode;
  sheet.LogsPage().m_faultMask = t.log != nullptr ? t.log->GetFaultMask() : 0;
  sheet.LogsPage().m_logMask = t.log != nullptr ? t.log->GetLogMask() : 0;
  // The bit means no question, so a set bit unticks the box. Without a core the box is ticked.
  sheet.MiscPage().m_bConfirmZero = t.core != nullptr && (t.core->auxFlags.load() & 0x1) != 0 ? 0 : 1;
}

// A command's own flag, whatever the table's mode.
bool OwnFlag(SecurityTable table, std::uint16_t id) {
  // The table is passed by value, so clearing the flag does not change the caller's mode.
  table.off = 0;
  return table.IsAllowed(id);
}

// Every change of the rights table's mode or of a command's right goes to the log.
void TakeSecurity(SecurityTable& table, CDlgPrefSecurity& page) {
  for (int slot = 0; slot < page.m_table.SlotCount(); ++slot) {
    const std::uint16_t id = page.m_table.IdAt(slot);
    const bool allowed = OwnFlag(page.m_table, id);
    // A command the old table lacks counts as changed. The comparison needs the old rights, so it
    // must come before CopyFrom.
    if (table.FindSlot(id) < 0 || OwnFlag(table, id) != allowed)
      LogPrintf(LOG_WARNING, "User rights: command %u %s", static_cast<unsigned>(id), allowed ? "allowed" : "denied");
  }
  if (table.off != page.m_mode)
    LogPrintf(LOG_WARNING, "User rights: mode changed to %s", page.m_mode != 0 ? "administrator" : "user");
  table.CopyFrom(page.m_table);
  // Comes after the copy, since the page's table holds 0 in off and the chosen mode is in m_mode.
  table.off = page.m_mode;
}

void WriteBack(CDlgPrefs& sheet, PrefsTargets& t) {
  // 1. The core's run options, only while it runs nothing (the page is there only then).
  if (CDlgPrefControl* control = sheet.ControlPage()) {
    std::uint32_t status = t.core->statusWord.load();
    std::uint32_t wanted = status & ~kRapidBits;
    if (control->m_bRapidOverride != 0) wanted |= veld::kStRealRapidOption;
    if (control->m_bSafeRapids != 0) wanted |= veld::kStSplitRapids;
    // If another thread changes the word first, the exchange fails and reloads status. The next
    // try takes only the two rapid bits from wanted, so the other thread's change to any other bit
    // survives.
    while (!t.core->statusWord.compare_exchange_weak(status, (status & ~kRapidBits) | (wanted & kRapidBits))) {
    }
    const bool enabledNow = (t.core->pendingWork.load() & veld::kPwOverridesOff) == 0;
    const bool enable = control->m_bSoftwareOverrides != 0;
    // The machine setting is written only when the choice differs from the state in force.
    if (enable != enabledNow) {
      veld::ctl_set_pending_flags(t.core, veld::kPwOverridesOff, !enable);
      if (t.writeSoftwareOverrides) t.writeSoftwareOverrides(enable ? 1 : 0);
    }
  }
  // 2. The editor's preferences.
  AppPreferences edited = sheet.EditorPage().m_prefs;
  edited.autoSaveDir = WithTrailingSeparator(edited.autoSaveDir);
  // This preference is edited on the Security page; the editor's copy still holds the value from
  // opening and would undo the change.
  edited.initialMode = sheet.SecurityPage().m_initialMode;
  // Compared before the preferences are overwritten below. A folder that cannot be made current is
  // logged but still stored.
  if (edited.defaultDir != t.prefs->defaultDir && !edited.defaultDir.empty()) {
    std::error_code ec;
    std::filesystem::current_path(edited.defaultDir, ec);
    if (ec) LogPrintf(LOG_WARNING, "The default folder '%s' could not be made current", edited.defaultDir.c_str());
  }
  *t.prefs = edited;
  if (t.applyShowSyntax) t.applyShowSyntax(sheet.EditorPage().m_showSyntax);
  // 3. The user rights and their mode.
  TakeSecurity(*t.security, sheet.SecurityPage());
  // 4. Zero Position without its question.
  if (t.core != nullptr) veld::ctl_set_aux_flags(t.core, 0x1, sheet.MiscPage().m_bConfirmZero == 0);
  // 5. The logging service's masks.
  if (t.log != nullptr) {
    t.log->SetFaultMask(sheet.LogsPage().m_faultMask);
    t.log->SetLogMask(sheet.LogsPage().m_logMask);
  }
}

}  // namespace

CDlgPrefs::CDlgPrefs(CAppProfile& profile, bool withControlPage)
    : PropertySheetModel("Preferences"), security_(profile) {
  RegisterPrefsStrings();
  if (withControlPage) {
    control_ = std::make_unique<CDlgPrefControl>();
    // The sheet model gets plain pointers; the pages belong to the members of this class.
    AddPage(control_.get());
  }
  AddPage(&editor_);
  AddPage(&security_);
  AddPage(&logs_);
  AddPage(&misc_);
}

int RunPreferences(PrefsTargets& targets, const std::function<bool(CDlgPrefs& sheet, int startPage)>& run) {
  const bool running = targets.core != nullptr && (veld::ctl_status(targets.core) & veld::kStRunning) != 0;
  CDlgPrefs sheet(*targets.profile, targets.core != nullptr && !running);
  FillPages(sheet, targets);
  // After OK on page 4 of five, a sheet opened without the Control page has only four pages, so it
  // starts on page 0.
  const int start = g_lastPage < sheet.PageCount() ? g_lastPage : 0;
  // Cancel, or an empty run, leaves the targets and the remembered page untouched.
  if (!run || !run(sheet, start)) return 0;
  WriteBack(sheet, targets);
  g_lastPage = sheet.ActiveIndex() >= 0 ? sheet.ActiveIndex() : 0;
  return 1;
}
