// Reaching a server process that is started on demand: connect to its socket, and when nothing
// answers, start the program and wait (bounded) until it answers. A cross-process start lock
// makes racing clients start one server between them. The server side holds an instance lock
// for as long as it listens, so a second copy started by accident steps aside.
#pragma once

#include "platform/com/remote/UnixSocket.h"
#include "platform/sys/NamedMutex.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vm::ipc {

struct ServerLaunch {
  std::filesystem::path program;
  std::vector<std::string> args;
};

// Splits a command as the registry stores it: a program path in double quotes followed by
// arguments separated by blanks, or, without a leading quote, the whole text as the path.
ServerLaunch ParseServerCommand(std::string_view command);

// Starts the program detached from the caller (its own session, standard streams on the null
// device, reaped by the system), so a client that ends does not take the server with it.
// False, with the reason, when it cannot be started (for example, no such program). *started
// receives the started program's process id (-1 when it is not known).
bool StartDetached(const ServerLaunch& launch, std::string* error = nullptr, pid_t* started = nullptr);

struct ActivationOptions {
  // The name of the start lock shared by every client of this server.
  std::string startLockName;
  // How long to wait for a started server to answer.
  std::uint32_t startTimeoutMs = 10000;
  // Check the server's credentials too (same user, as the policy says).
  bool checkServer = true;
};

// Connects to socketPath, starting the server when nothing answers; invalid descriptor and a
// reason when the server could not be started, ended before it answered or did not answer in
// time.
UniqueFd ConnectOrStart(const std::filesystem::path& socketPath, const ServerLaunch& launch,
                        const ActivationOptions& options, std::string* error = nullptr);

// The server's instance lock: taken (waiting up to waitMs for a predecessor that is still
// shutting down) before it listens, given back once it stops listening. Null when another
// live server holds it for the whole wait.
std::unique_ptr<sys::NamedMutex> TakeInstanceLock(std::string_view name, std::uint32_t waitMs,
                                                  std::string* error = nullptr);

}  // namespace vm::ipc
