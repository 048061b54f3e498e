// Shows the platform layer at work: folders, a machine profile, the registry store shared with a
// second process, a named mutex held across processes, events on a hand-driven clock, and a
// serial line over a pseudo-terminal. Everything happens below a fresh temporary folder, which is
// removed at the end, so the user's own folders are never touched.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/profile/PrivateProfile.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Event.h"
#include "platform/sys/Files.h"
#include "platform/sys/Folders.h"
#include "platform/sys/NamedMutex.h"
#include "platform/sys/Process.h"
#include "platform/sys/SerialPort.h"

namespace {

namespace fs = std::filesystem;
using vm::profile::Hive;
using vm::profile::RegKey;

// Counted up by Check and read at the end of main, where it decides the exit code.
int failures = 0;

// A failed check is printed and counted but does not stop the run, so the later sections still
// show their results.
void Check(bool ok, const std::string& what) {
  std::printf("  [%s] %s\n", ok ? " ok " : "FAIL", what.c_str());
  if (!ok) ++failures;
}

// Creates one subfolder for each folder variable and points the variable at it. Processes started
// later inherit the environment, which is how the second process finds the same registry store and
// mutex. Returns an empty path when the temporary folder cannot be made.
fs::path MakePrivateFolders() {
  auto root = vm::sys::CreateTempFolder("vmsmoke-");
  if (!root) return {};
  const std::pair<const char*, const char*> folders[] = {
      {"VELD_COMMON_APPDATA", "appdata"}, {"VELD_TEMP_DIR", "temp"}, {"VELD_RUNTIME_DIR", "run"},
      {"VELD_HKCU_DIR", "hkcu"},          {"VELD_HKLM_DIR", "hklm"}, {"VELD_USER_CONFIG_DIR", "config"},
      {"VELD_USER_DATA_DIR", "userdata"},
  };
  for (const auto& [variable, name] : folders) {
    fs::create_directories(*root / name);
    // The last argument replaces a value that is already set, so a variable from the user's own
    // environment does not win.
    setenv(variable, (*root / name).c_str(), 1);
  }
  return *root;
}

// What the second process does when started with a command.
int Child(const std::string& command, const std::string& argument) {
  if (command == "--read-registry") {
    // Open and not Create: if the parent's key is not visible here, the answer must be a failure
    // and not a new empty key.
    auto key = RegKey::Open(Hive::CurrentUser, "Software\\Zelvane\\Demo");
    const auto value = key ? key->GetString("Greeting") : std::nullopt;
    return value && *value == argument ? 0 : 1;
  }
  if (command == "--try-mutex") {
    auto mutex = vm::sys::NamedMutex::Open(argument);
    // Exit code 2 means the mutex could not be opened, 1 that another process holds it. The parent
    // tests for exactly 1, so a failed open does not pass as a held mutex.
    if (!mutex) return 2;
    const auto result = mutex->TryLock();
    if (vm::sys::Taken(result)) mutex->Unlock();
    return vm::sys::Taken(result) ? 0 : 1;
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before MakePrivateFolders: a child with folders of its own would see neither the
  // parent's registry values nor its mutex.
  if (argc == 3 && std::string(argv[1]).rfind("--", 0) == 0) {
    return Child(argv[1], argv[2]);  // the folder variables come from the parent
  }
  const fs::path root = MakePrivateFolders();
  if (root.empty()) {
    std::fprintf(stderr, "vmsmoke: cannot create a temporary folder\n");
    return 1;
  }
  const fs::path self = vm::sys::ExecutablePath();
  std::printf("Platform layer walk-through (private folders below %s)\n", root.c_str());

  std::printf("Folders\n");
  Check(vm::sys::ProgramFolder() == self.parent_path(), "program folder: " + vm::sys::ProgramFolder().string());
  Check(!vm::sys::RuntimeFolder().empty(), "runtime folder (0700): " + vm::sys::RuntimeFolder().string());

  std::printf("Machine profile\n");
  const fs::path profile = vm::sys::CommonAppDataFolder() / "TestCtl.INI";
  vm::profile::WriteProfileString(profile, "Settings", "Units", " 1 ");
  vm::profile::WriteProfileString(profile, "FlowCtl", "MaxSubs", "010");
  Check(vm::profile::GetProfileInt(vm::sys::CommonAppDataFolder() / "testctl.ini", "SETTINGS", "units", 0) == 1,
        "written as TestCtl.INI, read back as testctl.ini / SETTINGS / units");
  // The leading zero makes the number octal, 1 * 8 + 0 = 8, where a plain decimal reading would
  // give 10.
  Check(vm::profile::ScanLong(vm::profile::GetProfileString(profile, "FlowCtl", "MaxSubs")) == 8,
        "\"010\" read the \"%li\" way gives 8");

  std::printf("Registry store\n");
  auto key = RegKey::Create(Hive::CurrentUser, "Software\\Zelvane\\Demo");
  Check(key && key->SetString("Greeting", "hello from process 1"), "HKEY_CURRENT_USER value written");
  // The parent's key is still open at this point, so the value has to reach the other process
  // without the key being closed first.
  Check(vm::sys::RunProcess(self, {"--read-registry", "hello from process 1"}) == 0,
        "a second process reads the same value");

  std::printf("Named mutex\n");
  auto mutex = vm::sys::NamedMutex::Open("ZELVANE0SERIAL");
  Check(mutex && vm::sys::Taken(mutex->Lock()), "taken by this process");
  Check(vm::sys::RunProcess(self, {"--try-mutex", "ZELVANE0SERIAL"}) == 1, "a second process cannot take it");
  // The child exits by itself in both runs; this unlock is what changes its answer from 1 to 0.
  if (mutex) mutex->Unlock();
  Check(vm::sys::RunProcess(self, {"--try-mutex", "ZELVANE0SERIAL"}) == 0, "released, the second process takes it");

  std::printf("Clock and events\n");
  {
    vm::sys::ManualClock clock(0);
    // Declared after the clock, so the previous clock is restored before this one is destroyed.
    vm::sys::ScopedClock use(clock);
    vm::sys::Event stop(true, false);
    int ticks = 0;
    // Each wait that times out adds a tick, and the wait that sees the event ends the loop. The
    // plain int needs no lock because main reads it after the join.
    std::thread worker([&] {
      while (!stop.Wait(8)) ++ticks;
    });
    for (int i = 0; i < 125; ++i) {
      // Time may move only once the worker is waiting. If it moved earlier, the worker would take
      // its deadline from the later time and one tick would be lost. 125 steps of 8 ms make 1000
      // ms.
      clock.WaitForWaiters(1);
      clock.Advance(8);
    }
    // Waits until the worker is back in its wait, so the last time-out is counted before the event
    // is set.
    clock.WaitForWaiters(1);
    stop.Set();
    worker.join();
    Check(ticks == 125, "one simulated second of 8 ms ticks: " + std::to_string(ticks) + " ticks, no sleeping");
  }

  std::printf("Serial line\n");
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  // The other end can be opened only after both calls have succeeded. O_NOCTTY above keeps the
  // terminal from becoming this process's controlling one.
  if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) {
    auto port = vm::sys::SerialPort::Open(::ptsname(master), {19200});
    Check(port != nullptr, "a pseudo-terminal opened at 19200 8N1");
    if (port) {
      const std::string line = "G01 X10 F200\r\n";
      port->Write(line.data(), line.size());
      char buffer[32] = {};
      const ssize_t n = ::read(master, buffer, sizeof buffer - 1);
      // The line has 14 bytes with its CR LF. A terminal that expanded the LF to CR LF would
      // deliver 15.
      Check(n == static_cast<ssize_t>(line.size()), "a program line went out unchanged");
    }
    ::close(master);
  } else {
    std::printf("  (no pseudo-terminals here; skipped)\n");
  }

  std::error_code ec;
  // The error code form does not throw, so a folder that cannot be removed does not change the
  // result.
  fs::remove_all(root, ec);
  std::printf("%s\n", failures == 0 ? "All platform services work." : "Some platform services failed.");
  return failures == 0 ? 0 : 1;
}
