// The server module in process: its switches, its registration, and the idle monitor on a
// manual clock.
#include "platform/com/remote/LocalServer.h"
#include "platform/com/remote/RemoteCom.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Files.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/HermeticFolders.h"
#include "platform/testing/ScopedVariable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

using vm::testing::Eventually;

using namespace vm::com;
using namespace vm::com::remote;
using vm::profile::Hive;
using vm::profile::RegKey;

// Each line goes through ParseServerCommandLine and is echoed on a mismatch, so a failing case
// names itself. A switch is matched without regard to case, and anything that is not a closing
// switch, the empty line included, means a normal run rather than an error.
TEST(LocalServerCommandLine, SwitchMustEndTheLineAfterDashOrSlash) {
  struct Case {
    const char* line;
    ServerCommand expected;
  };
  const Case cases[] = {
      {"/opt/v5/VXLServer5500 -RegServer", ServerCommand::Register},
      {"/opt/v5/VXLServer5500 /regserver", ServerCommand::Register},
      {"VXLServer5500 -UNREGSERVER", ServerCommand::Unregister},
      {"VXLServer5500 /UnRegServer", ServerCommand::Unregister},
      {"/opt/my-server/bin/x-y -RegServer", ServerCommand::Register},  // '-' and '/' in the path are passed over
      {"VXLServer5500 -RegServer extra", ServerCommand::Run},          // not last on the line: the server runs
      {"VXLServer5500 -Embedding", ServerCommand::Run},
      {"VXLServer5500 RegServer", ServerCommand::Run},
      {"VXLServer5500", ServerCommand::Run},
      {"", ServerCommand::Run},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseServerCommandLine(c.line), c.expected) << c.line;
}

// The CLSID is compared in binary form, while ServerRegistration carries the same GUID as text
// with a lower-case "463c". The registration test relies on that difference: the class key is
// looked up in upper case, while the CLSID value under the ProgID keeps the text as given.
constexpr CLSID kServerClsid = MakeGuid("{101E4264-FE2F-463C-9F30-212C6F18E17F}");

LocalClassRegistration ServerRegistration() {
  LocalClassRegistration e;
  e.progId = "VXLServer5500.VornServer.1";
  e.versionIndependentProgId = "VXLServer5500.VornServer";
  e.description = "Vorn Server Build 5500";
  e.clsidText = "{101E4264-FE2F-463c-9F30-212C6F18E17F}";
  e.appId = "{43330CB9-D32F-4e25-95FA-684FA359F921}";
  e.appName = "VXLServer5500";
  e.exeName = "VXLServer5500.EXE";
  e.typeLib = "{A4A79422-A6DA-499e-A411-9C3C2DD92058}";
  return e;
}

// An empty name reads the key's default value, which is where the class description and the server
// path are expected. A missing key yields nullopt, so a comparison with text fails as an ordinary
// expectation and no absent key is dereferenced.
std::optional<std::string> Value(const std::string& path, const std::string& name = "") {
  auto key = RegKey::Open(Hive::ClassesRoot, path);
  return key ? key->GetString(name) : std::nullopt;
}

TEST(LocalServerRegistration, WritesTheClassKeysAndRemovesThemButNotTheRoots) {
  // Planted before registering, so that the later check on Stale shows an earlier class key is
  // replaced as a whole, not merged with the new entries.
  RegKey::Create(Hive::ClassesRoot, "CLSID\\{101E4264-FE2F-463C-9F30-212C6F18E17F}\\Stale");
  ASSERT_EQ(RegisterLocalServerClass(kServerClsid, ServerRegistration(), "/opt/v5/VXLServer5500"), S_OK);
  const std::string clsid = "CLSID\\{101E4264-FE2F-463C-9F30-212C6F18E17F}";
  EXPECT_EQ(Value(clsid), "Vorn Server Build 5500");
  EXPECT_EQ(Value(clsid + "\\LocalServer32"), "/opt/v5/VXLServer5500");
  EXPECT_EQ(Value(clsid + "\\ProgID"), "VXLServer5500.VornServer.1");
  EXPECT_EQ(Value(clsid + "\\VersionIndependentProgID"), "VXLServer5500.VornServer");
  EXPECT_EQ(Value(clsid + "\\TypeLib"), "{A4A79422-A6DA-499e-A411-9C3C2DD92058}");
  EXPECT_EQ(Value(clsid, "AppID"), "{43330CB9-D32F-4e25-95FA-684FA359F921}");
  EXPECT_TRUE(RegKey::Exists(Hive::ClassesRoot, clsid + "\\Programmable"));
  EXPECT_FALSE(RegKey::Exists(Hive::ClassesRoot, clsid + "\\Stale"));  // the class key is written anew
  EXPECT_EQ(Value("VXLServer5500.VornServer.1\\CLSID"), "{101E4264-FE2F-463c-9F30-212C6F18E17F}");
  EXPECT_EQ(Value("VXLServer5500.VornServer\\CurVer"), "VXLServer5500.VornServer.1");
  EXPECT_EQ(Value("AppID\\{43330CB9-D32F-4e25-95FA-684FA359F921}"), "VXLServer5500");
  EXPECT_EQ(Value("AppID\\VXLServer5500.EXE", "AppID"), "{43330CB9-D32F-4e25-95FA-684FA359F921}");
  CLSID found{};
  // The lookup starts from the version-independent name, so it also shows that the written entries
  // lead from that name to the class, not just that single values exist.
  EXPECT_EQ(CLSIDFromProgID("VXLServer5500.VornServer", &found), S_OK);
  EXPECT_EQ(found, kServerClsid);

  // A foreign class under the CLSID root. It has to outlive the unregistering, which may take away
  // the server's own keys but neither its neighbours nor the shared roots.
  RegKey::Create(Hive::ClassesRoot, "CLSID\\{00000000-0000-0000-0000-0000000000AA}");
  ASSERT_EQ(UnregisterLocalServerClass(kServerClsid, ServerRegistration()), S_OK);
  EXPECT_FALSE(RegKey::Exists(Hive::ClassesRoot, clsid));
  EXPECT_FALSE(RegKey::Exists(Hive::ClassesRoot, "VXLServer5500.VornServer.1"));
  EXPECT_FALSE(RegKey::Exists(Hive::ClassesRoot, "VXLServer5500.VornServer"));
  EXPECT_FALSE(RegKey::Exists(Hive::ClassesRoot, "AppID\\VXLServer5500.EXE"));
  EXPECT_TRUE(RegKey::Exists(Hive::ClassesRoot, "AppID"));
  EXPECT_TRUE(RegKey::Exists(Hive::ClassesRoot, "CLSID\\{00000000-0000-0000-0000-0000000000AA}"));
}

// A class factory for modules that never have to produce an object here: the tests drive the
// module through its lock count. The out pointer is cleared before the failure is returned, as COM
// callers expect.
HRESULT CreateNothing(REFIID, void** ppv) {
  *ppv = nullptr;
  return E_NOTIMPL;
}

std::string Store() { return vm::sys::ReadFileContent(RegKey::StoreFile(Hive::ClassesRoot)).value_or("<none>"); }

// A server registers its classes as one change of the store, which holds what registering them one
// after the other writes: over an older registration, with a second class of few entries.
TEST(LocalServerRegistration, TheModuleWritesWhatItsClassesWriteOneAtATime) {
  LocalClassRegistration plain;
  plain.progId = "VmTest.Plain.1";
  plain.description = "Plain";
  plain.programmable = false;
  const std::vector<LocalServerClass> classes = {
      {kServerClsid, &CreateNothing, ServerRegistration()},
      {MakeGuid("{101E4264-FE2F-463C-9F30-212C6F18E180}"), &CreateNothing, plain},
  };
  // Both runs must begin with the same leftovers: an old server path for the first class and a
  // stale subkey under the second one's ProgID. Otherwise a difference between the stores could
  // come from the starting state.
  auto seed = [] {
    auto old = RegKey::Create(Hive::ClassesRoot, "CLSID\\{101E4264-FE2F-463C-9F30-212C6F18E17F}\\LocalServer32");
    ASSERT_TRUE(old && old->SetString("", "/old/VXLServer5500"));
    ASSERT_TRUE(RegKey::Create(Hive::ClassesRoot, "VmTest.Plain.1\\Stale"));
  };
  std::string oneAtATime;
  {
    // The block gives the first run a folder of its own. The store is read before the block ends,
    // because the variable applies just within this scope.
    vm::testing::ScopedVariable machine("VELD_HKLM_DIR", vm::testing::MakeTempFolder("hklm").string());
    seed();
    for (const LocalServerClass& c : classes)
      ASSERT_EQ(RegisterLocalServerClass(c.clsid, c.registration, "/opt/v5/VXLServer5500"), S_OK);
    oneAtATime = Store();
  }
  // A second new folder, so nothing the first run wrote can make the comparison succeed.
  vm::testing::ScopedVariable machine("VELD_HKLM_DIR", vm::testing::MakeTempFolder("hklm").string());
  seed();
  LocalServerModule module(classes);
  ASSERT_EQ(module.RegisterServer("/opt/v5/VXLServer5500"), S_OK);
  EXPECT_EQ(Store(), oneAtATime);
  EXPECT_NE(oneAtATime.find("VmTest.Plain.1"), std::string::npos);
}

// The module runs on a manual clock; the test moves the clock and watches the module.
class IdleMonitorTest : public ::testing::Test {
 protected:
  // Run blocks until the server ends, so it gets its own thread. Each test uses a new CLSID and
  // therefore its own socket path; the appearance of that socket is the sign that the module is up
  // and the test may begin.
  void SetUp() override {
    m_clsid = NewGuid();
    m_module = std::make_unique<LocalServerModule>(std::vector<LocalServerClass>{{m_clsid, &CreateNothing, {}}});
    m_runner = std::thread([this] {
      // The exit code is stored before the flag, so whoever sees m_ended as true can also read the
      // final m_exit.
      m_exit = m_module->Run();
      m_ended = true;
    });
    ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(SocketPathForClass(m_clsid)); }));
  }
  // The module's timed waits end when the clock is moved, so Quit alone may leave the thread in
  // its final pause. The clock is advanced again on each poll because the pause may begin after an
  // earlier advance. The join needs a joinable m_runner, even if the test has already seen the
  // server end.
  void TearDown() override {
    m_module->Quit();
    // Let the final pause pass, however far the test got.
    Eventually([&] {
      m_clock.Advance(1000000);
      return m_ended.load();
    });
    m_runner.join();
  }
  // Drops the count to 0 and waits until the monitor's countdown for it has begun.
  void ReleaseLast() {
    // Read before the lock is touched; read afterwards, it could already include the new
    // countdown, and the wait below would never see an increase.
    const auto before = m_module->IdleCountdowns();
    m_module->Lock();
    m_module->Unlock();
    ASSERT_TRUE(Eventually([&] { return m_module->IdleCountdowns() > before; }));
    // A counted countdown need not be asleep on the clock yet. Waiting for a waiter keeps the test
    // from moving the time too early.
    m_clock.WaitForWaiters(1);
  }

  // Declaration order matters: members are destroyed in reverse, so the module goes before the
  // clock it runs on. The clock starts at 1000 and counts milliseconds.
  vm::sys::ManualClock m_clock{1000};
  vm::sys::ScopedClock m_scoped{m_clock};
  CLSID m_clsid{};
  std::unique_ptr<LocalServerModule> m_module;
  std::thread m_runner;
  std::atomic<bool> m_ended{false};
  // Starts at -1, which differs from both results the tests expect of Run, 0 and 1.
  std::atomic<int> m_exit{-1};
};

// The lock count is 0 from the start, yet twelve times the idle period passes without effect: a
// countdown is started by a drop to 0, not by the count being 0.
TEST_F(IdleMonitorTest, ServerThatWasNeverUsedKeepsRunning) {
  m_clock.Advance(60000);
  EXPECT_FALSE(m_module->Suspended());
  EXPECT_TRUE(std::filesystem::exists(SocketPathForClass(m_clsid)));
}

// Checks both limits to the millisecond. With the release at 1000, the module still accepts
// objects at 5999 and is suspended at 6000; the pause then holds Run until 7000.
TEST_F(IdleMonitorTest, EndsFiveSecondsAndThePauseAfterTheLastRelease) {
  ReleaseLast();
  m_clock.Advance(4999);
  EXPECT_FALSE(m_module->Suspended());
  m_clock.Advance(1);
  ASSERT_TRUE(Eventually([&] { return m_module->Suspended(); }));
  // New clients start a fresh server: the socket goes just after new objects are refused.
  EXPECT_TRUE(Eventually([&] { return !std::filesystem::exists(SocketPathForClass(m_clsid)); }));
  m_clock.WaitForWaiters(1);  // the final pause
  m_clock.Advance(999);
  EXPECT_FALSE(m_ended);
  m_clock.Advance(1);
  // Joined here so that Run has surely returned before its exit code is checked.
  m_runner.join();
  EXPECT_EQ(m_exit, 0);
  // TearDown joins m_runner again, and joining a thread that is no longer joinable throws. An
  // empty thread takes its place.
  m_runner = std::thread([] {});
}

// The first release at 1000 would end the server at 6000, the second at 5000 moves that to 10000.
// At 9999 the module must still be running, which it would not be if the first deadline had stayed
// in force.
TEST_F(IdleMonitorTest, EachFurtherDropStartsTheWaitAgain) {
  ReleaseLast();
  m_clock.Advance(4000);
  ReleaseLast();
  m_clock.Advance(4999);
  EXPECT_FALSE(m_module->Suspended());
  m_clock.Advance(1);
  EXPECT_TRUE(Eventually([&] { return m_module->Suspended(); }));
}

TEST_F(IdleMonitorTest, ObjectCreatedDuringTheCountdownKeepsTheServer) {
  ReleaseLast();
  m_module->Lock();  // an object (or a client's lock) arrives within the five seconds
  m_clock.Advance(5000);
  // The monitor goes back to waiting for the next drop to 0.
  ASSERT_TRUE(Eventually([&] { return m_clock.Waiters() == 0; }));
  // No countdown is pending now, so even a minute changes nothing while the lock is held.
  m_clock.Advance(60000);
  EXPECT_FALSE(m_module->Suspended());
  const auto before = m_module->IdleCountdowns();
  // The count falls from 1 to 0 and a full new period of 5000 begins; the time spent in the
  // cancelled countdown does not count towards it.
  m_module->Unlock();
  ASSERT_TRUE(Eventually([&] { return m_module->IdleCountdowns() > before; }));
  m_clock.WaitForWaiters(1);
  m_clock.Advance(5000);
  EXPECT_TRUE(Eventually([&] { return m_module->Suspended(); }));
}

// This test installs no manual clock, so both option sets cut their wait to 0: the first server
// ends without a pause, and the second gives up at once when it cannot get the instance lock.
TEST(LocalServerInstance, SecondServerOfTheSameClassStepsAside) {
  const CLSID clsid = NewGuid();
  LocalServerOptions noPause;
  noPause.pauseMs = 0;
  LocalServerModule first({{clsid, &CreateNothing, {}}}, noPause);
  std::thread runner([&] { first.Run(); });
  // The first server must be up before the second one starts, or the two could race for the class.
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(SocketPathForClass(clsid)); }));
  LocalServerOptions quick;
  quick.instanceWaitMs = 0;
  LocalServerModule second({{clsid, &CreateNothing, {}}}, quick);
  std::atomic<int> exit{-1};
  std::thread other([&] { exit = second.Run(); });  // the instance lock is held by another thread
  other.join();
  EXPECT_EQ(exit, 1);
  // The second server returned 1 and must not have removed the socket, which still belongs to the
  // first.
  EXPECT_TRUE(std::filesystem::exists(SocketPathForClass(clsid)));
  first.Quit();
  runner.join();
}

}  // namespace
