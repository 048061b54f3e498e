// Saving the user defaults and restoring the user or factory defaults, group by group.
#include "VELDMARK/shell/SavedDefaults.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "platform/profile/PrivateProfile.h"
#include "platform/sys/Files.h"
#include "platform/sys/Folders.h"

namespace fs = std::filesystem;

namespace {

// An empty path, a folder or a failed query all count as no file.
bool DefaultsFileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

void MakeOwnerWritable(const std::string& path) {
  std::error_code ec;
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ec);
}

// The application profile in use is switched for a while and always switched back.
class DefaultsProfileSwitch {
 public:
  // old_ is filled before the body runs, so it holds the name in use before the switch.
  explicit DefaultsProfileSwitch(const std::string& path) : old_(GetAppProfile().GetProfileName()) {
    GetAppProfile().SetProfileName(path);
  }
  // Running in the destructor, the switch back also happens when the block is left by an
  // exception.
  ~DefaultsProfileSwitch() { GetAppProfile().SetProfileName(old_); }
  // A copy would switch the profile name back a second time, at the end of its own life.
  DefaultsProfileSwitch(const DefaultsProfileSwitch&) = delete;
  DefaultsProfileSwitch& operator=(const DefaultsProfileSwitch&) = delete;

 private:
  std::string old_;
};

// The sections of the application profile that "other settings" consist of.
constexpr const char* kDefaultsOtherSections[] = {"Settings", "Verify",   "Defaults",    "VerifyCLine",
                                          "VerifySolid", "Document", "JogSettings", "Preferences"};

// A window layout with no bars placed yet: every window takes its default place.
constexpr char kFactoryLayout[] =
    "[Defaults]\nWindowStateVersion=1\n[TBMain-Summary]\nBars=1\nLayout=\nScreenCX=1024\nScreenCY=768\n";

// The static local makes the registration run once, on the first call. The comma expression only
// supplies the value true, and the length leaves out the closing zero of the text.
void RegisterFactoryLayout() {
  static const bool registered =
      (RegisterResource(kFactoryLayoutResource, "DEFAULT", kFactoryLayout, sizeof kFactoryLayout - 1), true);
  (void)registered;
}

}  // namespace

// The source is read in full before the target is touched, so a missing source leaves the target
// as it was. Whether the target existed must be asked before the replacement, since afterwards it
// is there in either case.
bool CopyDefaultsFile(const std::string& from, const std::string& to) {
  const std::optional<std::string> bytes = vm::sys::ReadFileContent(from);
  if (!bytes) return false;
  std::error_code ec;
  const bool existed = fs::exists(to, ec);
  if (!vm::sys::ReplaceFileContent(to, *bytes)) return false;
  if (existed) MakeOwnerWritable(to);
  return true;
}

// Each group is handled on its own, and a failure in one does not stop the next. The result holds
// the bits of the groups that were saved, so mask & ~result gives those requested but not saved.
unsigned CQOVA32App::SaveUserDefaults(unsigned mask) {
  unsigned saved = 0;
  CAppProfile& profile = GetAppProfile();
  // 1. The window layout.
  if ((mask & kDefaultsWindowPositions) != 0 && defaultsWindows_ != nullptr &&
      defaultsWindows_->SerializeLayout("%sUser", true))
    saved |= kDefaultsWindowPositions;
  // 2. The tool library.
  if ((mask & kDefaultsToolLibrary) != 0 && !toolLibraryPath_.empty()) {
    // The copy is taken from the file, so the library has to be written there first.
    SaveToolLibrary();
    if (CopyDefaultsFile(toolLibraryPath_, toolLibraryPath_ + kUserCopySuffix)) saved |= kDefaultsToolLibrary;
  }
  // 3. The control setup: the machine's state written first, then its profiles copied.
  if ((mask & kDefaultsControlSetup) != 0) {
    // Without a started core there is no state to write, and the profiles are copied as they stand
    // on disk.
    if (veld::CtlCore* core = coreStarted_ ? Core() : nullptr) {
      veld::ctl_save_machine_state(core);
      veld::ctl_config_load_save(core, true);
    }
    CMachineSettings& machine = GetMachineSettings();
    const std::string machineProfile = machine.GetMachineProfilePath();
    // The machine profile alone decides whether this group counts as saved. The base configuration
    // and the second profile are extras that need not exist, and the results of their copies are
    // not reported.
    if (CopyDefaultsFile(machineProfile, machineProfile + kUserCopySuffix)) {
      saved |= kDefaultsControlSetup;
      const std::string base = machine.GetMachineBaseConfigFile();
      if (DefaultsFileExists(base)) CopyDefaultsFile(base, base + kUserCopySuffix);
      const std::string typeProfile = GetMachineProfilePath();
      if (DefaultsFileExists(typeProfile)) CopyDefaultsFile(typeProfile, typeProfile + kUserCopySuffix);
    }
  }
  // 4. The other settings, written into the user copy of the application profile.
  if ((mask & kDefaultsOtherSettings) != 0) {
    // The name is built before the switch below; after it, GetProfileName would already give the
    // copy's name.
    const std::string copy = profile.GetProfileName() + kUserCopySuffix;
    if (defaultsWindows_ != nullptr) defaultsWindows_->ReadDocumentSettings();
    if (DefaultsFileExists(copy)) MakeOwnerWritable(copy);
    {
      // Inside this block the unchanged save routines write to the user copy, because they work on
      // whichever application profile is current. The block ends before the result is checked, so
      // the normal profile is back in use by then.
      DefaultsProfileSwitch toCopy(copy);
      if (defaultsWindows_ != nullptr) defaultsWindows_->ExchangeWindowSettings(true);
      SavePreferences(prefs_);
      if (defaultsWindows_ != nullptr) defaultsWindows_->WriteDocumentSettings(false);
    }
    if (DefaultsFileExists(copy)) saved |= kDefaultsOtherSettings;
  }
  // 5. The user rights.
  if ((mask & kDefaultsSecurity) != 0) {
    const std::string path = SecurityFilePath();
    security_.Save(path);
    const std::string copy = (fs::path(path).parent_path() / kSecurityUserCopy).string();
    // Not done with CopyDefaultsFile, because that passes no file mode and the rights file needs
    // kSecurityFileMode.
    const std::optional<std::string> bytes = vm::sys::ReadFileContent(path);
    if (bytes && vm::sys::ReplaceFileContent(copy, *bytes, kSecurityFileMode)) saved |= kDefaultsSecurity;
  }
  return saved;
}

// kDefaultsFactory in the mask is no group: it selects the factory copies instead of the user
// copies and does not appear in the result. As in SaveUserDefaults, the groups are independent and
// the result holds the bits of those restored.
unsigned CQOVA32App::RestoreDefaults(unsigned mask) {
  const bool factory = (mask & kDefaultsFactory) != 0;
  const char* suffix = factory ? kFactoryCopySuffix : kUserCopySuffix;
  unsigned restored = 0;
  CAppProfile& profile = GetAppProfile();
  // 1. The window layout.
  if ((mask & kDefaultsWindowPositions) != 0 && defaultsWindows_ != nullptr) {
    if (!factory) {
      // Reads back the layout under the same name pattern that SaveUserDefaults wrote.
      if (defaultsWindows_->SerializeLayout("%sUser", false)) restored |= kDefaultsWindowPositions;
    } else {
      // The factory layout comes from a built-in resource, but SerializeLayout reads from a
      // profile. It is therefore written to a file in a temporary folder, and the application
      // profile is pointed at that file for the read.
      RegisterFactoryLayout();
      std::vector<std::uint8_t> layout;
      const std::optional<fs::path> folder = vm::sys::CreateTempFolder("veld-defaults-");
      if (!folder) {
        LogPrintf(LOG_ERROR, "No private folder for the factory window layout in '%s'",
                  vm::sys::TempFolder().string().c_str());
      } else if (FindResource(kFactoryLayoutResource, "DEFAULT", layout)) {
        const std::string file = (*folder / "DefIni.ini").string();
        if (vm::sys::ReplaceFileContent(file, std::string(layout.begin(), layout.end()), 0600)) {
          // Lives until the end of this block, so the profile name is switched back before the
          // temporary folder is removed.
          DefaultsProfileSwitch toDefaults(file);
          int cx = 0, cy = 0;
          defaultsWindows_->ScreenSize(cx, cy);
          // profile is the same object that was just switched, so these writes go to the temporary
          // file. They replace the 1024 by 768 of the built-in text with the real screen size and
          // must come before the layout is read.
          profile.WriteProfileInt("TBMain-Summary", "ScreenCX", cx);
          profile.WriteProfileInt("TBMain-Summary", "ScreenCY", cy);
          if (defaultsWindows_->SerializeLayout("%sMain", false)) restored |= kDefaultsWindowPositions;
        } else {
          LogPrintf(LOG_ERROR, "The factory window layout could not be written in '%s'", folder->string().c_str());
        }
      }
      // Reached after success and failure alike, so the folder does not stay behind.
      if (folder) {
        std::error_code ec;
        fs::remove_all(*folder, ec);
      }
    }
  }
  // 2. The tool library: a user copy that holds no tools is not taken.
  if ((mask & kDefaultsToolLibrary) != 0 && !toolLibraryPath_.empty()) {
    const std::string copy = toolLibraryPath_ + suffix;
    // A missing ToolCount reads as 0 and rules out a user copy, while a factory copy only has to
    // exist.
    const bool usable = DefaultsFileExists(copy) && (factory || vm::profile::GetProfileInt(copy, "Tools", "ToolCount", 0) != 0);
    if (usable && CopyDefaultsFile(copy, toolLibraryPath_)) {
      // CopyDefaultsFile does this only for a target that already existed; here it also covers a
      // newly created library.
      MakeOwnerWritable(toolLibraryPath_);
      LoadToolLibrary();
      // The library is loaded before the work offset is applied, and only a started core has one
      // to apply.
      if (veld::CtlCore* core = coreStarted_ ? Core() : nullptr) veld::ctl_apply_work_offset(core);
      restored |= kDefaultsToolLibrary;
    }
  }
  // 3. The control setup: the machine profiles from their copies (or removed for the factory
  // state), and the base configuration marked for a rebuild.
  if ((mask & kDefaultsControlSetup) != 0) {
    CMachineSettings& machine = GetMachineSettings();
    bool profileChanged = false;
    std::vector<std::string> profiles = {machine.GetMachineProfilePath()};
    // Both calls may name the same file, which is then handled just once.
    if (GetMachineProfilePath() != profiles.front()) profiles.push_back(GetMachineProfilePath());
    for (const std::string& target : profiles) {
      if (factory) {
        std::error_code ec;
        // remove returns false when there was no file, so a factory restore with nothing to delete
        // does not count as a change.
        if (fs::remove(target, ec)) profileChanged = true;
        continue;
      }
      // The -123 below is the fallback value, so getting it back means that Units is missing. A
      // stored 0 still passes.
      const std::string copy = target + kUserCopySuffix;
      // A copy without its units is not a machine profile.
      if (DefaultsFileExists(copy) && vm::profile::GetProfileInt(copy, "Settings", "Units", -123) != -123 &&
          CopyDefaultsFile(copy, target))
        profileChanged = true;
    }
    const std::string base = machine.GetMachineBaseConfigFile();
    bool baseCopied = false;
    // The base configuration must already exist: a copy alone does not bring one into being.
    if (DefaultsFileExists(base) && CopyDefaultsFile(base + suffix, base)) {
      MakeOwnerWritable(base);
      // The mark has to follow the copy, which replaces the whole content of the file.
      vm::profile::WriteProfileString(base, "Options", "Rebuild", "1");
      baseCopied = true;
    }
    if (baseCopied || profileChanged) restored |= kDefaultsControlSetup;
  }
  // 4. The other settings.
  if ((mask & kDefaultsOtherSettings) != 0) {
    const std::string own = profile.GetProfileName();
    // For the factory state the source is the profile itself: once its sections are cleared below,
    // loading finds no stored values there and falls back to the defaults.
    const std::string source = factory ? own : own + kUserCopySuffix;
    if (DefaultsFileExists(source) || factory) {
      // The chosen machine is no setting of the windows: it stays.
      const std::string machineChoice = profile.GetProfileString("Settings", "DefaultMachine", "");
      for (const char* section : kDefaultsOtherSections) profile.WriteProfileString(section, nullptr, nullptr);
      if (!machineChoice.empty()) profile.WriteProfileString("Settings", "DefaultMachine", machineChoice.c_str());
      {
        // The settings are loaded while the source is current. After the block the own profile is
        // current again, and the calls below store the loaded values there.
        DefaultsProfileSwitch toSource(source);
        LoadPreferences(prefs_);
        if (defaultsWindows_ != nullptr) {
          defaultsWindows_->ExchangeWindowSettings(false);
          defaultsWindows_->ReadDocumentSettings();
        }
      }
      if (defaultsWindows_ != nullptr) defaultsWindows_->WriteDocumentSettings(true);
      SavePreferences(prefs_);
      if (defaultsWindows_ != nullptr) defaultsWindows_->ExchangeWindowSettings(true);
      restored |= kDefaultsOtherSettings;
    }
  }
  // 5. The user rights: a copy that cannot be used keeps the rights in force.
  if ((mask & kDefaultsSecurity) != 0) {
    const std::string path = SecurityFilePath();
    const std::string copy =
        factory ? GetDataFolder() + kSecurityFactoryCopy : (fs::path(path).parent_path() / kSecurityUserCopy).string();
    // Loading into a separate table keeps security_ intact if the copy is missing or malformed.
    // The file in use is replaced only after Load has accepted the copy, and the rights in force
    // change last.
    SecurityTable loaded;
    const std::optional<std::string> bytes = vm::sys::ReadFileContent(copy);
    if (bytes && loaded.Load(copy) && vm::sys::ReplaceFileContent(path, *bytes, kSecurityFileMode)) {
      // CopyFrom also overwrites off, which is not part of the file, so the present value is kept
      // aside and put back.
      const std::uint32_t mode = security_.off;
      security_.CopyFrom(loaded);
      security_.off = mode;
      LogPrintf(LOG_WARNING, "User rights restored from '%s'", copy.c_str());
      restored |= kDefaultsSecurity;
    } else {
      LogPrintf(LOG_WARNING, "User rights not restored from '%s'; kept the rights in force", copy.c_str());
    }
  }
  return restored;
}
