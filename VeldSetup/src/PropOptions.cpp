/*
 * Manages the machine's options: loads them through an option manager, lists the installed ones
 * with optional panels from libraries, and saves them when the sheet closes. An OptionEntry is
 * owned either by lines_ or by removed_, and removing or reinstalling an option moves it between
 * the two. current_ only borrows the entry whose panel was last selected. Failed COM calls travel
 * as ComError up to Guard, which shows their text. OnDestroy ends the sequence by committing the
 * panels, saving, and marking the base configuration for a rebuild when something changed.
 */
#include "VeldSetup/PropOptions.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

#include "VELDMARK/core/Folders.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/ScopedAppProfile.h"
#include "VELDMARK/core/UiPort.h"
#include "VeldSetup/DlgReinstall.h"
#include "VeldSetup/SetupApp.h"
#include "VeldSetup/SetupStrings.h"
#include "VMKCfgCtl/LibraryMessage.h"
#include "common/components/Components.h"
#include "platform/com/Bstr.h"
#include "platform/com/ClassTable.h"
#include "platform/com/ComError.h"
#include "platform/profile/PrivateProfile.h"
#include "platform/profile/ProfileFileCheck.h"
#include "platform/sys/Files.h"
#include "platform/sys/Library.h"

namespace prop_options_detail {

using vm::com::Bstr;
using vm::com::CheckCall;
using vm::com::ComPtr;
using vm::com::Require;

constexpr const char* kLoadFailed = "Error loading Base Machine Configuration file:\n --> %s";
constexpr const char* kInstallConflict =
    "Unable to Install '%s'.  An option of type '%s' is already installed.\nPlease Remove '%s' and try again.";
// The platform's suffix of the option libraries that `OptionDll` names.
constexpr const char* kLibrarySuffix = ".so";

// Measures the text first, then writes it into a string of that size. Each %s needs its own
// argument; kInstallConflict, for one, takes three.
template <class... Texts>
std::string FormatOption(const char* format, const Texts&... texts) {
  const int size = std::snprintf(nullptr, 0, format, texts.c_str()...);
  std::string text(static_cast<std::size_t>(size), '\0');
  std::snprintf(text.data(), text.size() + 1, format, texts.c_str()...);
  return text;
}

// Takes the getter as a member pointer, so one helper serves Flags, Installed, Enabled and the
// like. A failed call leaves as a ComError, so callers must run inside Guard or catch it
// themselves.
LONG Long(IVMKOptionObj* option, HRESULT (IVMKOptionObj::*get)(LONG*)) {
  LONG value = 0;
  CheckCall((Require(option)->*get)(&value), option);
  return value;
}

std::string Text(IVMKOptionObj* option, HRESULT (IVMKOptionObj::*get)(BSTR*)) {
  Bstr value;
  CheckCall((Require(option)->*get)(value.ReleaseAndGetAddressOf()), option);
  return value.Str();
}

void Put(IVMKOptionObj* option, HRESULT (IVMKOptionObj::*put)(LONG), LONG value) {
  CheckCall((Require(option)->*put)(value), option);
}

// Option libraries stay loaded until the program ends; one load per library.
std::map<std::string, std::unique_ptr<vm::sys::SharedLibrary>>& Libraries() {
  // Panels run code from these libraries, so unloading one while a panel is alive would leave
  // calls into code that is gone.
  static std::map<std::string, std::unique_ptr<vm::sys::SharedLibrary>> libraries;
  return libraries;
}

// A library name that stays inside the folder: no separator, no parent, nothing hidden.
bool IsBareName(const std::string& name) {
  // For example "Mill" passes, while "sub/Mill", "a..b" and ".Mill" are refused.
  return !name.empty() && name.find_first_of("/\\") == std::string::npos && name.find("..") == std::string::npos &&
         name[0] != '.';
}

void ShowOptionText(const std::string& text) {
  veld::MessageBoxRequest request;
  request.text = text;
  veld::GetUiPort().MessageBox(request);
}

// The configuration library's own messages, shown in the program's message boxes.
void PresentLibraryMessage(const char* text) { ShowOptionText(text != nullptr ? text : ""); }

// Why a base configuration that the option manager read gives no options, or none.
const char* UnusableBaseConfig(const std::string& path) {
  // A null result means the file can be used. Each bad state returns its reason at once, and only
  // a readable file goes on to the section search, which ignores case and checks that the section
  // is there, not what it holds.
  switch (vm::profile::CheckProfileFile(path)) {
    case vm::profile::ProfileFileState::Missing: return "The file is missing.";
    case vm::profile::ProfileFileState::NotAFile: return "It is not a regular file.";
    case vm::profile::ProfileFileState::Unreadable: return "It cannot be read.";
    case vm::profile::ProfileFileState::NotText:
      return "It is not a settings file (it holds bytes that are not text).";
    case vm::profile::ProfileFileState::Readable: break;
  }
  for (const std::string& section : vm::profile::GetProfileSectionNames(path)) {
    if (vm::sys::EqualsNoCase(section, "Options")) return nullptr;
  }
  return "It has no [Options] section.";
}

}  // namespace prop_options_detail

using namespace prop_options_detail;

OptionEntry::~OptionEntry() {
  // Gives back the one reference that AddOption left with the entry.
  if (panel != nullptr) panel->Release();
}

CPropOptions::CPropOptions(CVeldSetupApp& app) : vm::ui::PropertyPageModel(kCaption), app_(app) {
  MapCommand(kIdDefaults, [this] { OnDefaults(); });
  MapCommand(kIdRemove, [this] { OnRemove(); });
  MapCommand(kIdReinstall, [this] { OnReinstall(); });
  // Hidden, and does nothing.
  MapCommand(kIdRecalc, [] {});
}

CPropOptions::~CPropOptions() {
  // Entries go before the manager, so panels and options are released while the manager they work
  // with still exists.
  current_ = nullptr;
  lines_.clear();
  removed_.clear();
  manager_ = nullptr;
}

// "Options/" is appended directly, so the program folder must already end in a separator.
std::string CPropOptions::OptionsFolder() { return GetProgramFolder() + "Options/"; }

void CPropOptions::ShowError(const std::string& text) { ShowOptionText(text); }

// Turns a ComError into a message box. What the handler did before the throw stays done, and other
// exception types pass through.
void CPropOptions::Guard(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const vm::com::ComError& error) {
    ShowError(error.Text());
  }
}

void CPropOptions::Changed() {
  if (m_listChanged) m_listChanged();
}

// The caller gets its own reference and must release it. The result is 0 even while no manager
// exists, so the pointer itself has to be tested.
std::int32_t CPropOptions::GetOptionMgr(IOptionMgr** manager) {
  if (manager == nullptr) return 0;
  *manager = manager_.Get();
  if (*manager != nullptr) (*manager)->AddRef();
  return 0;
}

bool CPropOptions::OnInitDialog() {
  vm::ui::PropertyPageModel::OnInitDialog();
  if (m_hideControl) {
    m_hideControl(kIdPanelArea);
    m_hideControl(kIdRecalc);
  }
  // Set only at the end of the handler, so an early return and a thrown error both take the
  // failure path below.
  bool loaded = false;
  Guard([this, &loaded] {
    const std::string base = GetMachineSettings().GetMachineDir() +
                             (app_.m_nControlType == 5 ? "Korvid.bmc" : "Veld4k.bmc");
    // The name on disk may differ in case. The resolved path is used from here on, also for the
    // rebuild mark that OnDestroy writes.
    const std::string path = vm::sys::ResolveNoCase(base).string();
    manager_ = nullptr;
    const HRESULT created = vm::com::CreateInstance(CLSID_OptionMgr, &manager_, CLSCTX_INPROC_SERVER);
    // A success code with a null manager counts as a failure too, and is reported as E_POINTER
    // because the code itself would say nothing.
    if (FAILED(created) || !manager_) {
      // The page stays empty; the operator learns which component is missing and what to run.
      const std::string text =
          vm::components::ComponentFailureText(vm::components::kOptionManagerClass, FAILED(created) ? created : E_POINTER);
      std::fprintf(stderr, "veldsetup: %s\n", text.c_str());
      ShowOptionText(text);
      return;
    }
    // The initialiser of a static runs once, so the presenter is registered a single time even if
    // the page starts again. It comes before LoadAllOptions so that messages from loading can be
    // shown.
    static const bool presenting = (VMKCfgCtlSetMessagePresenter(&PresentLibraryMessage), true);
    (void)presenting;
    LONG success = 0;
    // There are two results to test: CheckCall handles the HRESULT, and success can still be 0
    // after a call that went through.
    CheckCall(Require(manager_.Get())->LoadAllOptions(Bstr(GetDataFolder()).Get(), Bstr(path).Get(), &success),
              manager_.Get());
    if (success == 0) {
      ShowOptionText(FormatOption(kLoadFailed, path));
      return;
    }
    // A file that reads as no settings at all (garbage, a folder) or lists no options would leave
    // an empty page without a word.
    if (const char* why = UnusableBaseConfig(path)) {
      ShowOptionText(FormatOption(kLoadFailed, path) + "\n\n" + why);
      return;
    }
    // Set only after every check has passed. OnDestroy skips the rebuild mark while this is empty,
    // so a rejected file does not get one.
    app_.m_strBaseConfig = path;
    FillList();
    loaded = true;
  });
  if (!loaded) {
    UpdateButtons();
    Changed();
    return false;
  }
  SelectLine(lines_.empty() ? -1 : 0);
  return true;
}

void CPropOptions::FillList() {
  // Sampled once, so the whole list is built under the same rule even if the keys are let go
  // meanwhile.
  const bool hidden = m_hiddenKeysHeld && m_hiddenKeysHeld();
  SHORT count = 0;
  CheckCall(manager_->get_OptionCount(&count), manager_.Get());
  for (SHORT i = 0; i < count; ++i) {
    ComPtr<IUnknown> object;
    CheckCall(manager_->get_Option(i, object.ReleaseAndGetAddressOf()), manager_.Get());
    ComPtr<IVMKOptionObj> option;
    if (object) {
      const HRESULT hr = object.As(&option);
      // A missing option interface is not reported here; option stays empty and meets the Require
      // in the property reads below.
      if (FAILED(hr) && hr != E_NOINTERFACE) CheckCall(hr, object.Get());
    }
    // Bit 0 of Flags hides an option unless the keys are held: Flags 3 is skipped, Flags 2 is
    // listed. A skipped option gets no entry, so the reinstall dialog does not offer it either.
    if (!hidden && (Long(option.Get(), &IVMKOptionObj::get_Flags) & 1) != 0) continue;
    IOptionDialog* panel = FindPanel(option.Get());
    AddOption(option, panel);
  }
}

IOptionDialog* CPropOptions::FindPanel(IVMKOptionObj* option) {
  // Null means that the option has no panel and is not treated as an error: no library name, a
  // refused name, no such file, a failed load and a missing factory function all end that way.
  // Otherwise the caller receives a panel with one reference to pass on or release.
  const std::string name = Text(option, &IVMKOptionObj::get_OptionDll);
  if (name.empty()) return nullptr;
  // Libraries run inside this program: only bare names, only from the installation.
  if (!IsBareName(name)) return nullptr;
  const auto found = vm::sys::FindNoCase(OptionsFolder(), name + kLibrarySuffix);
  if (!found) return nullptr;
  const std::string path = found->string();
  auto& libraries = Libraries();
  auto it = libraries.find(path);
  if (it == libraries.end()) {
    // A failed load is stored as an empty pointer, so the next option that names the same library
    // does not try it again.
    it = libraries.emplace(path, vm::sys::SharedLibrary::Open(path)).first;
  }
  if (!it->second) return nullptr;
  auto* create = it->second->Function<CreateOptionDialogFunction>(kCreateOptionDialogName);
  if (create == nullptr) return nullptr;
  return create(Text(option, &IVMKOptionObj::get_OptionDllFunctionName).c_str());
}

bool CPropOptions::AddOption(ComPtr<IVMKOptionObj> option, IOptionDialog* panel) {
  if (panel != nullptr) {
    const std::int32_t created = panel->Create(option.Get(), this, m_pageWindow, m_panelRect[0], m_panelRect[1],
                                               m_panelRect[2], m_panelRect[3]);
    if (created < 0) {
      // The option is kept without its panel, and the reference from the factory is given back
      // here because no entry will do it.
      panel->Release();
      panel = nullptr;
    }
  }
  auto entry = std::make_unique<OptionEntry>();
  entry->option = option;
  if (panel != nullptr) {
    // The count ends where it began, so the entry owns one reference and its destructor releases
    // it.
    panel->AddRef();
    panel->Release();  // the reference CreateOptionDialog gave
    entry->panel = panel;
  }
  // Options that are not installed wait in removed_ for the reinstall dialog and get no line.
  if (Long(option.Get(), &IVMKOptionObj::get_Installed) == 0) {
    removed_.push_back(std::move(entry));
    return true;
  }
  Line line;
  // The dots tell the operator that the option has a panel.
  line.text = Text(option.Get(), &IVMKOptionObj::get_FriendlyName) + (panel != nullptr ? "..." : "");
  line.checked = Long(option.Get(), &IVMKOptionObj::get_Enabled) != 0;
  line.entry = std::move(entry);
  lines_.push_back(std::move(line));
  Changed();
  return true;
}

void CPropOptions::SelectLine(int index) {
  // An index out of range clears the selection: with three lines, 3 becomes -1.
  selection_ = index >= 0 && index < static_cast<int>(lines_.size()) ? index : -1;
  Guard([this] { OnSelChange(); });
  Changed();
}

void CPropOptions::OnSelChange() {
  if (selection_ < 0) {
    Controls().SetText(kIdHelpText, "");
    UpdateButtons();
    return;
  }
  Line& line = lines_[static_cast<std::size_t>(selection_)];
  OptionEntry* entry = line.entry.get();
  // Entries are compared, not indexes, because indexes shift when a line is removed. Selecting the
  // same line again leaves its panel alone.
  if (entry != current_) {
    // Panels are created in the same rectangle, so the old one has to be hidden before the new one
    // is shown.
    if (current_ != nullptr && current_->panel != nullptr) current_->panel->Show(0, 1);
    current_ = entry;
    if (entry->panel != nullptr) {
      // Stored first, because Show is given the value read back from the option.
      Put(entry->option.Get(), &IVMKOptionObj::put_Enabled, line.checked ? 1 : 0);
      entry->panel->Show(1, Long(entry->option.Get(), &IVMKOptionObj::get_Enabled));
    }
    Controls().SetText(kIdHelpText, Text(entry->option.Get(), &IVMKOptionObj::get_HelpText));
  }
  UpdateButtons();
}

void CPropOptions::UpdateButtons() {
  bool removable = false;
  bool panel = false;
  if (selection_ >= 0) {
    const OptionEntry* entry = lines_[static_cast<std::size_t>(selection_)].entry.get();
    panel = entry->panel != nullptr;
    // Caught here because OnInitDialog also calls this method outside Guard. After an error the
    // Remove button stays disabled.
    try {
      removable = Long(entry->option.Get(), &IVMKOptionObj::get_Permanent) == 0;
    } catch (const vm::com::ComError& error) {
      ShowError(error.Text());
    }
  }
  Controls().Enable(kIdRemove, removable);
  Controls().Enable(kIdDefaults, panel);
  Controls().Enable(kIdReinstall, !removed_.empty());
}

void CPropOptions::OnCheckChanged(int index, bool checked) {
  if (index < 0 || index >= static_cast<int>(lines_.size())) return;
  Line& line = lines_[static_cast<std::size_t>(index)];
  line.checked = checked;
  // The box of every line is taken into its option, selected or not: a click on the box of
  // another line changes that option.
  Guard([&line] {
    IVMKOptionObj* option = line.entry->option.Get();
    if (!line.checked && Long(option, &IVMKOptionObj::get_AlwaysEnabled) != 0) {
      line.checked = true;  // it cannot be disabled
      return;
    }
    const bool enabled = Long(option, &IVMKOptionObj::get_Enabled) != 0;
    // The option is written and its panel told only on a real change; a repeated click state does
    // nothing.
    if (enabled != line.checked) {
      Put(option, &IVMKOptionObj::put_Enabled, line.checked ? 1 : 0);
      if (line.entry->panel != nullptr) line.entry->panel->EnableChanged(line.checked ? 1 : 0);
    }
  });
  Changed();
}

void CPropOptions::OnDefaults() {
  if (current_ != nullptr && current_->panel != nullptr) current_->panel->SetDefaults();
}

bool CPropOptions::OnApply() {
  bool valid = true;
  Guard([this, &valid] {
    Bstr errors;
    VARIANT_BOOL ok = VARIANT_TRUE;
    CheckCall(Require(manager_.Get())->ValidateOptionSelection(errors.ReleaseAndGetAddressOf(), &ok), manager_.Get());
    // Text can come with an accepted selection as well. It is shown either way, and ok alone
    // decides whether the page may be applied.
    if (!errors.View().empty()) ShowOptionText(errors.Str());
    valid = ok != VARIANT_FALSE;
  });
  if (valid) SetModified(false);
  return valid;
}

void CPropOptions::OnRemove() {
  if (selection_ < 0) return;
  Guard([this] {
    const int index = selection_;
    Line& line = lines_[static_cast<std::size_t>(index)];
    OptionEntry* entry = line.entry.get();
    veld::MessageBoxRequest ask;
    const std::string name = Text(entry->option.Get(), &IVMKOptionObj::get_FriendlyName);
    ask.text = FormatOption(LoadResString(IDS_REMOVE_OPTION), name);
    ask.buttons = veld::MbButtons::YesNo;
    ask.icon = veld::MbIcon::Question;
    ask.defaultButton = 1;
    if (veld::GetUiPort().MessageBox(ask) != veld::IDYES) return;
    // The panel is hidden and committed with 0 as its installed state before the option itself is
    // marked as not installed.
    if (entry->panel != nullptr) {
      entry->panel->Show(0, 1);
      std::int32_t changed = 1;
      entry->panel->Commit(Long(entry->option.Get(), &IVMKOptionObj::get_Enabled), 0, 1, &changed);
    }
    Put(entry->option.Get(), &IVMKOptionObj::put_Installed, 0);
    // Makes OnSelChange treat the next line as new and keeps it from touching the removed panel
    // again.
    current_ = nullptr;
    // The entry must be moved out before the erase, which would otherwise destroy it and leaves
    // the reference line invalid.
    removed_.push_back(std::move(line.entry));
    lines_.erase(lines_.begin() + index);
    // The following line takes over the place. Of three lines, removing 1 selects 1 and removing 2
    // selects 1; removing the only line gives -1.
    const int next = index < static_cast<int>(lines_.size()) ? index : static_cast<int>(lines_.size()) - 1;
    selection_ = next;
    OnSelChange();
  });
  Changed();
}

void CPropOptions::OnReinstall() {
  Guard([this] {
    CDlgReinstall dialog(removed_);
    if (dialog.Run() != vm::ui::kIdOk) return;
    for (OptionEntry* chosen : dialog.m_output) {
      // Tested against lines_ on each pass, so when two chosen options share a group, the first
      // goes in and the second is refused.
      if (!CanInstall(*chosen)) continue;
      // The dialog returns borrowed pointers, so the owning element has to be found in removed_
      // before it can be moved.
      auto it = std::find_if(removed_.begin(), removed_.end(),
                             [chosen](const std::unique_ptr<OptionEntry>& e) { return e.get() == chosen; });
      if (it == removed_.end()) continue;
      Line line;
      line.text = Text(chosen->option.Get(), &IVMKOptionObj::get_FriendlyName);
      line.checked = true;
      // Both properties are put before ownership moves, so if a call fails the entry stays in
      // removed_.
      Put(chosen->option.Get(), &IVMKOptionObj::put_Installed, 1);
      Put(chosen->option.Get(), &IVMKOptionObj::put_Enabled, 1);
      line.entry = std::move(*it);
      removed_.erase(it);
      lines_.push_back(std::move(line));
    }
  });
  // Outside Guard, so the button matches the list even after a failure part way through.
  Controls().Enable(kIdReinstall, !removed_.empty());
  Changed();
}

// An option is accepted only if no listed option is in one of its groups; one without groups has
// nothing to conflict with. Nothing is changed here apart from showing the message.
bool CPropOptions::CanInstall(OptionEntry& entry) {
  IVMKOptionObj* option = entry.option.Get();
  bool accepted = true;
  std::string message;
  LONG groups = 0;
  CheckCall(Require(option)->get_GroupCount(&groups), option);
  for (LONG g = 0; g < groups; ++g) {
    Bstr group;
    CheckCall(option->GetGroup(g, group.ReleaseAndGetAddressOf()), option);
    for (const Line& line : lines_) {
      IVMKOptionObj* listed = line.entry->option.Get();
      VARIANT_BOOL in = VARIANT_FALSE;
      CheckCall(Require(listed)->InGroup(group.Get(), &in), listed);
      if (in == VARIANT_FALSE) continue;
      accepted = false;
      message = FormatOption(kInstallConflict, Text(option, &IVMKOptionObj::get_FriendlyName), group.Str(),
                       Text(listed, &IVMKOptionObj::get_FriendlyName));
      // Leaves only the loop over the lines. Later groups are still tested, so with conflicts in
      // two groups the message names the second.
      break;
    }
  }
  if (!accepted) ShowOptionText(message);
  return accepted;
}

void CPropOptions::OnDestroy() {
  // Runs once, and not for a page that was never created, which has no manager to save through.
  if (destroyed_ || !Created()) return;
  destroyed_ = true;
  bool changedAny = false;
  Guard([this, &changedAny] {
    for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
      OptionEntry* entry = it->entry.get();
      if (entry->panel != nullptr) {
        std::int32_t changed = 1;
        // Commit is called on cancel too; the 0 in place of 1 tells the panel that the sheet was
        // cancelled.
        entry->panel->Commit(Long(entry->option.Get(), &IVMKOptionObj::get_Enabled),
                             Long(entry->option.Get(), &IVMKOptionObj::get_Installed), cancelled_ ? 0 : 1,
                             &changed);
        if (changed != 0) changedAny = true;
      }
      // Releases the panel and option right after the commit, from the last line to the first.
      it->entry.reset();
    }
  });
  // If an error stopped the loop, the entries still left are released here without a commit.
  lines_.clear();
  current_ = nullptr;
  selection_ = -1;
  if (!cancelled_) {
    Guard([this, &changedAny] {
      const HRESULT hr = Require(manager_.Get())->SaveOptions(changedAny ? 1 : 0);
      CheckCall(hr, manager_.Get());
      // S_OK alone counts as a change; with another success code such as S_FALSE, the panels'
      // answers decide.
      if (hr == S_OK) changedAny = true;
    });
  }
  if (changedAny && !app_.m_strBaseConfig.empty()) {
    // The redirect lasts for this one write, so the mark lands in the base configuration and not
    // in the application's own profile.
    ScopedAppProfile base(app_.m_strBaseConfig);
    GetAppProfile().WriteProfileString("Options", "Rebuild", "1");
  }
}
