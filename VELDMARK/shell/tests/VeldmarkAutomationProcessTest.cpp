// "VELDMARK.Wrapper" from another process: the client's activation starts the real program on
// the demonstration machine (hidden, on the offscreen display), the six members answer over the
// per-user channel, and the program ends when the last client lets go of it while it is hidden.
// The program's own command line from the shell: "/Automation" starts it as the automation object
// alone, and a second start hands its program to the running one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "VELDMARK/core/AppMutex.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/shell/automation/VeldmarkObj.h"
#include "platform/com/remote/RemoteCom.h"
#include "platform/sys/NamedMutex.h"
#include "platform/sys/Folders.h"
#include "platform/sys/Process.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/HermeticFolders.h"
#include "platform/testing/ScopedVariable.h"

namespace {

namespace fs = std::filesystem;

void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class VeldmarkAutomationProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // The demonstration mill of the simulation control, no tip at start.
    const fs::path data = GetDataFolder();
    WriteText(data / "Controls.ini", "[DefaultType0]\nPath=.\\#Demo\\\n");
    WriteText(data / "VELDMARK.ini", "[Settings]\nDefaultMachine=0\n[Tip]\nStartUp=1\n");
    WriteText(data / "#Demo/CtlIdent.ini", "[ControlType0]\nDescription=Demo\nConfigINI=TestCtl.cfg\n");
    WriteText(data / "#Demo/TestCtl.ini", ReadText(fs::path(VELD_SAMPLES_DIR) / "machines/DemoMill3/TestCtl.ini"));
    WriteText(data / "#Demo/QRZTools.INI", ReadText(fs::path(VELD_SAMPLES_DIR) / "machines/DemoMill3/QRZTools.INI"));
    const fs::path template_ = fs::path(VELDMARK_EXE).parent_path() / "TESTPREV.PR1";
    if (fs::exists(template_)) fs::copy_file(template_, data / "TESTPREV.PR1", fs::copy_options::overwrite_existing);
    fs::create_directories(fs::path(VELDMARK_EXE).parent_path() / "Help");
    const auto registered = vm::sys::RunProcess(VELDMARK_EXE, {"-RegServer"});
    ASSERT_TRUE(registered.has_value());
    ASSERT_EQ(*registered, 0);
    socket_ = vm::com::remote::SocketPathForClass(veld::CLSID_VELDMARKObj);
    ASSERT_FALSE(socket_.empty());
    program_ = (vm::testing::MakeTempFolder("wrapper") / "Part.nc").string();
    WriteText(program_, "G0 X1 Y1\nM30\n");
  }
  void TearDown() override { vm::sys::RunProcess(VELDMARK_EXE, {"-UnregServer"}); }

  // Runs the client; its output, with its exit code checked.
  std::string Client(const std::vector<std::string>& args, int expectedExit = 0) {
    std::string output;
    const auto code = vm::sys::RunProcessForOutput(VELDMARK_CLIENT, args, &output, 120000);
    EXPECT_TRUE(code.has_value());
    if (code) {
      EXPECT_EQ(*code, expectedExit) << output;
    }
    return output;
  }
  // Runs the client once, as a script would; its output, or "hung" when it was still waiting
  // after a minute.
  static std::string TryClient(const std::vector<std::string>& args) {
    std::string output;
    const auto code = vm::sys::RunProcessForOutput(VELDMARK_CLIENT, args, &output, 60000);
    return code && *code == 128 + 9 ? "hung" : output;
  }
  // The program serves the class as long as its socket is there.
  bool ProgramServing() const { return fs::exists(socket_); }
  // The program has ended once its single-instance lock is free.
  static bool ProgramEnded() {
    auto mutex = vm::sys::NamedMutex::Open(veld::kAppMutexName);
    if (mutex == nullptr || !vm::sys::Taken(mutex->TryLock())) return false;
    mutex->Unlock();
    return true;
  }

  fs::path socket_;
  std::string program_;
};

TEST_F(VeldmarkAutomationProcess, AClientStartsTheProgramHiddenDrivesItAndTheProgramEndsWithIt) {
  std::string upper = program_;
  upper.replace(upper.size() - 7, 7, "PART.NC");
  const std::string out = Client({"visible", "state", "loaded", program_, "load", program_, "loaded", upper, "load",
                                  program_, "close", program_, "loaded", program_, "load", "/dev/null", "closeall"});
  EXPECT_EQ(out, "AppVisible = 0\n"
                 "AppState = 0\n"
                 "isFileLoaded " + program_ + " = 0\n"
                 "LoadFile " + program_ + " = 1\n"
                 "isFileLoaded " + upper + " = 1\n"
                 "LoadFile " + program_ + " = 1\n"
                 "CloseFile " + program_ + " = 1\n"
                 "isFileLoaded " + program_ + " = 0\n"
                 "LoadFile /dev/null = 0\n"
                 "CloseAllFiles = 1\n");
  // Hidden and let go of: the program ends by itself.
  EXPECT_TRUE(vm::testing::Eventually([this] { return !ProgramServing() && ProgramEnded(); }, 60000))
      << "the program did not end";
  // Every call is in the program's log with the calling process and its user.
  std::string log;
  for (const auto& entry : fs::directory_iterator(fs::path(GetDataFolder()) / "Logs")) log += ReadText(entry.path());
  const std::string call = "Automation: CloseFile '" + program_ + "' (flags 1) by process ";
  const std::size_t at = log.find(call);
  ASSERT_NE(at, std::string::npos) << log;
  const std::string rest = log.substr(at + call.size(), log.find('\n', at) - at - call.size());
  EXPECT_NE(rest.find(", user " + std::to_string(::getuid())), std::string::npos) << rest;
}

TEST_F(VeldmarkAutomationProcess, AShownProgramOutlivesItsClientAndTwoClientsShareIt) {
  EXPECT_EQ(Client({"show", "visible", "load", program_}), "AppVisible := 1\nAppVisible = 1\nLoadFile " + program_ + " = 1\n");
  ASSERT_TRUE(ProgramServing());
  // The next client reaches the same program: the file it opened is open.
  EXPECT_EQ(Client({"loaded", program_, "visible", "hide"}),
            "isFileLoaded " + program_ + " = 1\nAppVisible = 1\nAppVisible := 0\n");
  EXPECT_TRUE(vm::testing::Eventually([this] { return !ProgramServing() && ProgramEnded(); }, 60000))
      << "the program did not end";
}

// A client's start while the program already runs (another process holds its single-instance
// lock): no hidden process is left waiting on a box nobody sees.
TEST_F(VeldmarkAutomationProcess, AClientsStartWhileTheProgramRunsEndsAtOnce) {
  auto running = vm::sys::NamedMutex::Open(veld::kAppMutexName);
  ASSERT_NE(running, nullptr);
  ASSERT_TRUE(vm::sys::Taken(running->TryLock()));
  std::string output;
  // A process still there after a minute is killed (exit code 137).
  const auto code = vm::sys::RunProcessForOutput(VELDMARK_EXE, {"-Embedding"}, &output, 60000);
  running->Unlock();
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 1);
  EXPECT_FALSE(ProgramServing());
}

// "-Register" and "-Unregister" write and remove the program's desktop entry and end with success.
TEST_F(VeldmarkAutomationProcess, RegisteringAndUnregisteringTheDesktopEntryEndWithSuccess) {
  const fs::path entry = vm::sys::UserDataFolder() / "applications" / "veldmark.desktop";
  const struct {
    const char* arg;
    bool entry;
  } cases[] = {{"-Register", true}, {"-Unregister", false}};
  for (const auto& c : cases) {
    std::string output;
    const auto code = vm::sys::RunProcessForOutput(VELDMARK_EXE, {c.arg}, &output, 60000);
    ASSERT_TRUE(code.has_value()) << c.arg;
    EXPECT_EQ(*code, 0) << c.arg << "\n" << output;
    EXPECT_EQ(fs::exists(entry), c.entry) << c.arg;
  }
  EXPECT_FALSE(ProgramServing());
}

// After an uninstall that removed the data folder first, "-Unregister" still removes the program's
// desktop entry and ends with success: it needs neither the data folder nor the control.
TEST_F(VeldmarkAutomationProcess, UnregisteringWithoutTheDataFolderRemovesTheEntryAndEnds) {
  const fs::path entry = vm::sys::UserDataFolder() / "applications" / "veldmark.desktop";
  std::string output;
  const auto registered = vm::sys::RunProcessForOutput(VELDMARK_EXE, {"-Register"}, &output, 60000);
  ASSERT_TRUE(registered.has_value());
  ASSERT_EQ(*registered, 0) << output;
  ASSERT_TRUE(fs::exists(entry));

  const fs::path uninstalled = vm::testing::MakeTempFolder("uninstalled") / "removed";
  vm::testing::ScopedVariable data("VELD_COMMON_APPDATA", uninstalled.string());
  // A process still there after a minute is killed (exit code 137).
  const auto code = vm::sys::RunProcessForOutput(VELDMARK_EXE, {"-Unregister"}, &output, 60000);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0) << output;
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(fs::exists(uninstalled)) << "no data folder made in its place";
}

// A command-line run with no display (the tests' offscreen platform) that cannot do what it is
// asked ends at once with the message on standard error and a failure: "-Register" without the
// data folder, "-Unregister" while the program runs. (Before, each waited for ever on the box
// nobody could see.)
TEST_F(VeldmarkAutomationProcess, ACommandLineRunWithoutADisplayEndsWithItsMessageOnStandardError) {
  const fs::path missing = vm::testing::MakeTempFolder("uninstalled") / "removed";
  struct Case {
    const char* arg;
    bool withoutData;  // the data folder is missing
    bool locked;       // another process holds the single-instance lock
    std::string message;  // the line's start and its end
    std::string end;
  };
  const Case cases[] = {
      {"-Register", true, false, "veldmark: Required directory '" + missing.string() + "/",
       "' does not exist.  Please reinstall the software.\n"},
      {"-Unregister", false, true, "veldmark: Application Already Running\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    std::optional<vm::testing::ScopedVariable> data;
    if (c.withoutData) data.emplace("VELD_COMMON_APPDATA", missing.string());
    std::unique_ptr<vm::sys::NamedMutex> running;
    if (c.locked) {
      running = vm::sys::NamedMutex::Open(veld::kAppMutexName);
      ASSERT_NE(running, nullptr);
      ASSERT_TRUE(vm::sys::Taken(running->TryLock()));
    }
    // The child writes its standard error where this process's goes: into a file for the run.
    const fs::path errors = vm::testing::MakeTempFolder("stderr") / "errors.txt";
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    const int file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
    std::string standardOutput;
    // A process still there after a minute is killed (exit code 137).
    const auto code = vm::sys::RunProcessForOutput(VELDMARK_EXE, {c.arg}, &standardOutput, 60000);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    if (running != nullptr) running->Unlock();
    const std::string output = ReadText(errors);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1) << output;
    const std::size_t at = output.find(c.message);
    ASSERT_NE(at, std::string::npos) << output;
    EXPECT_EQ(output.substr(output.find('\n', at) + 1 - c.end.size(), c.end.size()), c.end) << output;
  }
  EXPECT_FALSE(ProgramServing());
}

// A program started by a test, killed when the test leaves it running.
class OwnProgram {
 public:
  explicit OwnProgram(std::optional<vm::sys::Process> process) : process_(std::move(process)) {}
  ~OwnProgram() {
    if (!process_ || process_->TryWait()) return;
    process_->Kill();
    process_->Wait();
  }
  OwnProgram(const OwnProgram&) = delete;
  OwnProgram& operator=(const OwnProgram&) = delete;
  bool has_value() const { return process_.has_value(); }
  vm::sys::Process* operator->() { return &*process_; }
  vm::sys::Process& operator*() { return *process_; }

 private:
  std::optional<vm::sys::Process> process_;
};

// True once the process has its own handler for SIGTERM (or has ended).
bool CatchesSigterm(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("State:", 0) == 0 && line.find('Z') != std::string::npos) return true;
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1) != 0;
  }
  return true;
}

// Ends a program started here in order (as File > Exit does); true when it ended so. One that
// does not is killed.
bool EndProgram(vm::sys::Process& program) {
  ::kill(program.Pid(), SIGTERM);
  if (vm::testing::Eventually([&program] { return program.TryWait().has_value(); }, 60000)) return true;
  program.Kill();
  program.Wait();
  return false;
}

// The program started as a client's activation starts it, the client gone before the program
// answered (its wait for the start ran out on a loaded machine): nobody will make or let go of the
// object, and the hidden program ends by itself once no client can still be waiting for it.
TEST_F(VeldmarkAutomationProcess, AProgramStartedForAClientThatGaveUpWaitingEndsByItself) {
  OwnProgram program(vm::sys::Process::Start(VELDMARK_EXE, {"-Embedding"}));
  ASSERT_TRUE(program.has_value());
  ASSERT_TRUE(vm::testing::Eventually([this] { return ProgramServing(); }, 60000)) << "no automation object";
  std::optional<int> exitCode;
  ASSERT_TRUE(vm::testing::Eventually([&] { return (exitCode = program->TryWait()).has_value(); }, 60000))
      << "the hidden program was left running";
  EXPECT_EQ(*exitCode, 0);
  EXPECT_FALSE(ProgramServing());
  EXPECT_TRUE(ProgramEnded());
}

TEST_F(VeldmarkAutomationProcess, AStartAsTheAutomationObjectShowsNoWindowAndEndsWithItsClient) {
  auto program = vm::sys::Process::Start(VELDMARK_EXE, {"/Automation"});
  ASSERT_TRUE(program.has_value());
  ASSERT_TRUE(vm::testing::Eventually([this] { return ProgramServing(); }, 60000)) << "no automation object";
  EXPECT_EQ(Client({"visible", "loaded", program_}), "AppVisible = 0\nisFileLoaded " + program_ + " = 0\n");
  EXPECT_TRUE(vm::testing::Eventually([this] { return !ProgramServing() && ProgramEnded(); }, 60000))
      << "the program did not end";
  if (!ProgramEnded()) EndProgram(*program);
}

TEST_F(VeldmarkAutomationProcess, ASecondStartHandsItsProgramToTheRunningOne) {
  // The first runs as the automation object alone, so that a client can look into it.
  auto first = vm::sys::Process::Start(VELDMARK_EXE, {"/Automation"});
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(vm::testing::Eventually([this] { return ProgramServing(); }, 60000)) << "the first did not start";
  // The second start ends at once (no message box waits for the operator).
  std::string output;
  const auto second = vm::sys::RunProcessForOutput(VELDMARK_EXE, {program_}, &output, 60000);
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(*second, 128 + 9) << "the second start hung";
  EXPECT_EQ(*second, 0) << "the second start did what was asked";
  EXPECT_TRUE(vm::testing::Eventually(
      [this] { return Client({"loaded", program_}) == "isFileLoaded " + program_ + " = 1\n"; }, 30000))
      << "the first did not open the program";
  // Hidden and let go of, the first ends by itself.
  EXPECT_TRUE(vm::testing::Eventually([this] { return !ProgramServing() && ProgramEnded(); }, 60000))
      << "the program did not end";
  if (!ProgramEnded()) EndProgram(*first);
}

// The operator's program sitting in its tip of the day: a client reaches it (it is the running
// program, shown), and SIGTERM ends it in order.
TEST_F(VeldmarkAutomationProcess, AClientReachesTheOperatorsProgramWhileItsTipShowsAndSigtermEndsIt) {
  WriteText(fs::path(GetDataFolder()) / "VELDMARK.ini", "[Settings]\nDefaultMachine=0\n[Tip]\nStartUp=0\n");
  OwnProgram program(vm::sys::Process::Start(VELDMARK_EXE, {}));
  ASSERT_TRUE(program.has_value());
  // (A client before that would start a program of its own.)
  ASSERT_TRUE(vm::testing::Eventually([this] { return ProgramServing(); }, 60000)) << "the program does not serve";
  EXPECT_TRUE(vm::testing::Eventually([] { return TryClient({"visible"}) == "AppVisible = 1\n"; }, 60000))
      << TryClient({"visible"});
  EXPECT_EQ(TryClient({"load", program_, "loaded", program_}),
            "LoadFile " + program_ + " = 1\nisFileLoaded " + program_ + " = 1\n");
  ASSERT_TRUE(EndProgram(*program)) << "SIGTERM did not end the program in its tip of the day";
  EXPECT_EQ(program->Wait(), 0);
  EXPECT_TRUE(ProgramEnded());
}

// The operator's program held before its main window by a box (no tool library): a client is
// refused at once with the reason, not started a second program for; SIGTERM closes the box
// and ends the program.
TEST_F(VeldmarkAutomationProcess, AClientOfAProgramInAStartUpBoxIsRefusedAtOnceAndSigtermEndsIt) {
  fs::remove(fs::path(GetDataFolder()) / "#Demo/QRZTools.INI");
  OwnProgram program(vm::sys::Process::Start(VELDMARK_EXE, {}));
  ASSERT_TRUE(program.has_value());
  ASSERT_TRUE(vm::testing::Eventually([this] { return ProgramServing(); }, 60000)) << "the program does not serve";
  const std::string refused = TryClient({"visible"});
  EXPECT_EQ(refused, "VELDMARK.Wrapper could not be made (0x8001010a): "
                     "The message filter indicated that the application is busy.\n");
  ASSERT_TRUE(EndProgram(*program)) << "SIGTERM did not end the program in its start-up box";
  EXPECT_EQ(program->Wait(), 0);
  EXPECT_TRUE(ProgramEnded());
}

// Another program holds the single-instance lock (one whose automation object cannot be
// reached): the client's start of a second program ends at once and the client says why, and a
// program the operator started sits in "Application Already Running" until SIGTERM ends it.
TEST_F(VeldmarkAutomationProcess, WithTheLockHeldElsewhereAClientIsToldAtOnceAndTheBoxEndsOnSigterm) {
  auto running = vm::sys::NamedMutex::Open(veld::kAppMutexName);
  ASSERT_NE(running, nullptr);
  ASSERT_TRUE(vm::sys::Taken(running->TryLock()));
  const std::string refused = TryClient({"visible"});
  EXPECT_NE(refused.find("VELDMARK.Wrapper could not be made (0x80080005): "), std::string::npos) << refused;
  EXPECT_NE(refused.find("ended before it answered"), std::string::npos) << refused;
  OwnProgram second(vm::sys::Process::Start(VELDMARK_EXE, {}));
  ASSERT_TRUE(second.has_value());
  // Once it takes SIGTERM itself, it is at (or just before) its box.
  EXPECT_TRUE(vm::testing::Eventually([&second] { return CatchesSigterm(second->Pid()); }, 60000));
  const bool ended = EndProgram(*second);
  running->Unlock();
  EXPECT_TRUE(ended) << "SIGTERM did not end the program in its box";
  if (ended) {
    EXPECT_EQ(second->Wait(), 1);
  }
  EXPECT_FALSE(ProgramServing());
}
}  // namespace
