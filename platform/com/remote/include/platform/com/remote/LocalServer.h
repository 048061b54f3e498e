// The server side of local (out-of-process) servers: the module of a server program, with its
// lock count, its idle monitor, its listening sockets (one per class) and the command-line
// switches that register and unregister it.
//
//   int main(int argc, char** argv) { return Module().Main(argc, argv); }
//
// Objects of the program call Module().Lock() when they are built and Module().Unlock() when
// they go. The idle monitor ends the process idleMs after the lock count last dropped to 0
// (each further drop within that time starts the wait again); the process then stops taking new
// objects (its sockets close, so a new client starts a fresh server), pauses pauseMs so calls
// still running can finish, and ends. Every time-out runs on the process clock.
#pragma once

#include "platform/com/ClassTable.h"
#include "platform/com/remote/Channel.h"
#include "platform/com/remote/ChannelServer.h"

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vm::com::remote {

// What the program's registration writes under HKEY_CLASSES_ROOT for one class: the ProgIDs
// (description, CLSID, CurVer), CLSID\{clsid} (description, ProgID, VersionIndependentProgID,
// LocalServer32 = the program's path, Programmable, TypeLib, the AppID value), and, with an
// AppID, AppID\{appid} (default value appName) and AppID\<exeName> (value AppID). The keys
// CLSID\{clsid} and Programmable are removed before they are written; the roots AppID and
// CLSID are never removed.
struct LocalClassRegistration {
  std::string progId;
  std::string versionIndependentProgId;
  std::string description;
  std::string clsidText;  // the class identifier as written into values; empty: the standard form
  std::string appId;      // "{...}" or empty
  std::string appName;
  std::string exeName;
  std::string typeLib;    // "{...}" or empty
  bool programmable = true;
};

struct LocalServerClass {
  CLSID clsid{};
  // Creates an object with one reference and asks it for riid.
  HRESULT (*create)(REFIID riid, void** ppv) = nullptr;
  LocalClassRegistration registration;
};

struct LocalServerOptions {
  std::uint32_t idleMs = 5000;
  std::uint32_t pauseMs = 1000;
  std::uint32_t maxFrame = ipc::kDefaultMaxFrame;
  std::uint32_t maxWorkers = 64;
  // Calls of one client carried out at a time: its further requests wait unread, so one client
  // never takes every worker.
  std::uint32_t maxInFlight = 16;
  // A client that takes none of its answers for this long while they pile up is disconnected
  // (its objects are released as if it had died).
  std::uint32_t stallMs = 10000;
  // The bytes of frames still arriving, over all clients (at least one whole frame); the client
  // holding the most gives way first when it runs short.
  std::size_t receiveBudget = ipc::ChannelServer::Options{}.receiveBudget;
  // How long a new server waits for a predecessor that is still ending.
  std::uint32_t instanceWaitMs = 10000;
};

enum class ServerCommand { Run, Register, Unregister };

// The switch of a command line: scanned from its start for '-' or '/'; the whole rest of the
// line after such a character is compared, without regard to case, with "RegServer" and
// "UnregServer" (so the switch must end the line); any other line runs the server.
ServerCommand ParseServerCommandLine(std::string_view line);

// command: what LocalServer32 gets (the program's path). SELFREG_E_CLASS when the store cannot be written.
HRESULT RegisterLocalServerClass(REFCLSID clsid, const LocalClassRegistration& entry, const std::string& command);
HRESULT UnregisterLocalServerClass(REFCLSID clsid, const LocalClassRegistration& entry);

class LocalServerModule {
 public:
  explicit LocalServerModule(std::vector<LocalServerClass> classes, LocalServerOptions options = {});
  LocalServerModule(const LocalServerModule&) = delete;
  LocalServerModule& operator=(const LocalServerModule&) = delete;
  ~LocalServerModule();

  // Live objects plus client locks; Unlock to 0 starts the idle wait. Both return the new count.
  LONG Lock();
  LONG Unlock();
  LONG LockCount() const;

  // The program's entry: "RegServer"/"UnregServer" register or unregister every class and
  // return the result as exit code; anything else runs the server.
  int Main(int argc, char** argv);
  HRESULT RegisterServer(const std::string& programPath);
  HRESULT UnregisterServer();

  // Serves until the idle monitor (or Quit) ends it; 0, or 1 when it could not listen (another
  // server of the class is running, or the runtime folder is unusable).
  int Run();
  // Ends Run as the idle monitor does.
  void Quit();
  // True once new objects are refused (the monitor's countdown ran out).
  bool Suspended() const;
  // Open client connections.
  std::size_t Connections() const;
  // How many idle countdowns the monitor has begun (each drop of the count to 0 begins one).
  std::uint64_t IdleCountdowns() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace vm::com::remote
