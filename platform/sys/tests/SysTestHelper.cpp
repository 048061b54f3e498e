// Second process for the platform tests. Commands (exit code 0 = yes / done, 1 = no, 2 = error):
//   try-lock NAME      takes the named mutex without waiting; 0 taken, 3 abandoned, 1 busy
//   lock-and-die NAME  takes the named mutex and ends without letting go
//   hold NAME FILE     takes the named mutex, creates FILE, then waits until it is killed
//   exists NAME        0 when a named mutex of that name is open in some process
//   elsewhere NAME     0 when a named mutex of that name is open in a process other than the helper
//   exit CODE          ends with CODE
//   env NAME VALUE     0 when the environment variable NAME has VALUE
//   echo               copies its input to its output until the input ends
//   print TEXT         writes TEXT to its output
//   wait-at-exit       an object made before the process clock waits on an event as the process
//                      ends (a single instance stopping its thread at exit does); 0 when it could
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sys/Clock.h"
#include "platform/sys/Event.h"
#include "platform/sys/NamedMutex.h"

namespace {

struct WaitsAtExit {
  ~WaitsAtExit() {
    vm::sys::Event never(false, false);
    never.Wait(5);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string command = argv[1];
  if (command == "try-lock" && argc == 3) {
    auto mutex = vm::sys::NamedMutex::Open(argv[2]);
    if (!mutex) return 2;
    switch (mutex->TryLock()) {
      case vm::sys::LockResult::Acquired: mutex->Unlock(); return 0;
      case vm::sys::LockResult::Abandoned: mutex->Unlock(); return 3;
      case vm::sys::LockResult::TimedOut: return 1;
      case vm::sys::LockResult::Failed: return 2;
    }
    return 2;
  }
  if (command == "lock-and-die" && argc == 3) {
    auto mutex = vm::sys::NamedMutex::Open(argv[2]);
    if (!mutex || !vm::sys::Taken(mutex->Lock())) return 2;
    _exit(0);
  }
  if (command == "hold" && argc == 4) {
    auto mutex = vm::sys::NamedMutex::Open(argv[2]);
    if (!mutex || !vm::sys::Taken(mutex->Lock())) return 2;
    const int fd = ::open(argv[3], O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return 2;
    ::close(fd);
    for (;;) ::pause();
  }
  if (command == "exists" && argc == 3) {
    return vm::sys::NamedMutex::Exists(argv[2]) ? 0 : 1;
  }
  if (command == "elsewhere" && argc == 3) {
    auto mutex = vm::sys::NamedMutex::Open(argv[2]);
    if (!mutex) return 2;
    return vm::sys::NamedMutex::OpenElsewhere(argv[2]) ? 0 : 1;
  }
  if (command == "exit" && argc == 3) {
    return std::atoi(argv[2]);
  }
  if (command == "wait-at-exit" && argc == 2) {
    static WaitsAtExit waits;
    (void)vm::sys::NowMs();  // the process clock's first use comes after the object is made
    return 0;
  }
  if (command == "env" && argc == 4) {
    const char* value = std::getenv(argv[2]);
    return value != nullptr && std::strcmp(value, argv[3]) == 0 ? 0 : 1;
  }
  if (command == "echo" && argc == 2) {
    char buffer[256];
    ssize_t got;
    while ((got = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0)
      if (::write(STDOUT_FILENO, buffer, static_cast<size_t>(got)) != got) return 2;
    return 0;
  }
  if (command == "print" && argc == 3) {
    const size_t length = std::strlen(argv[2]);
    return ::write(STDOUT_FILENO, argv[2], length) == static_cast<ssize_t>(length) ? 0 : 2;
  }
  return 2;
}
