/*
 * Provides the default services around a CTVX controller. Most calls go straight to the CTVX
 * passed in or to the controller host, with flags and results converted between int and bool. The
 * driver query does work of its own: it turns a driver name into a service, checks that a command
 * is registered for it and then tries its socket. The wrapper factories return a new object per
 * call, owned by the caller.
 */
#include "VELDMARK/controller/CTVXServices.h"

#include "VELDMARK/controller/CTVX.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "VELDMARK/controller/CTVXWrapper.h"
#include "VELDMARK/controller/CTVXWrapperV5.h"
#include "VELDMARK/controller/ControllerHost.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/LogServices.h"
#include "oldercard/OlderDriverInterface.h"
#include "platform/kernel/DeviceProtocol.h"

namespace veld {

namespace ctvx_services {

// True when a process accepts connections on the socket.
bool SocketAnswers(const std::string& path) {
  sockaddr_un address{};
  // A path that would leave no room for the terminating zero counts as not answering, rather than
  // being cut to the name of some other socket.
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // Only the connect result matters; nothing is sent, and the connection is closed at once.
  const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return answers;
}

}  // namespace ctvx_services

DriverState CTVXServices::QueryDriver(const char* name) {
  if (name == nullptr) return DriverState::kAbsent;
  // The first-generation cards' older driver is its stand-in; the second generation's older
  // driver does not exist on this system.
  const char* service = nullptr;
  if (std::strcmp(name, "TavrixPci") == 0) service = name;
  if (std::strcmp(name, "TVXPCI") == 0) service = olderdriver::kServiceName;
  if (service == nullptr || !vm::kernel::DriverCommand(service)) return DriverState::kAbsent;
  const auto socket = vm::kernel::DriverSocketPath(service);
  // A registered driver with nobody accepting on its socket is present but not running.
  return ctvx_services::SocketAnswers(socket.string()) ? DriverState::kRunning : DriverState::kPresent;
}

int CTVXServices::ProbeCardGeneration() { return CTVXWrapperV5::ProbePCICardType(0); }

std::unique_ptr<ITVXWrapper> CTVXServices::CreateInProcessWrapper() { return std::make_unique<CTVXWrapper>(); }

std::unique_ptr<ITVXWrapper> CTVXServices::CreateControlWrapper() {
  return std::make_unique<CTVXWrapperV5>();
}

CTVXServices& GetDefaultCTVXServices() {
  // Built on the first call and shared by all callers; the language makes that first call
  // thread-safe.
  static CTVXServices services;
  return services;
}

void CTVXServices::HaltMotion(CTVX& tvx, bool abort) { tvx.HaltMotion(abort ? 1 : 0); }

bool CTVXServices::IsMotionActive(CTVX& tvx) { return tvx.IsMotionActive(); }

void CTVXServices::LogFirmwareFile(CTVX& /*tvx*/, const char* path) { LogFileDetails(path, LOG_DEBUG); }

bool CTVXServices::FirmwareAlive(CTVX& tvx) { return tvx.IsFirmwareAlive() != 0; }

bool CTVXServices::ReloadFirmware(CTVX& tvx) { return tvx.ReloadFirmware() != 0; }

void CTVXServices::StartSupportApp(CTVX& tvx) { tvx.StartSupportApp(); }

int CTVXServices::Config(CTVX& tvx, const TVXConfigBlock& config) { return tvx.Config(config); }

void CTVXServices::RunSupportAppAgain(CTVX& tvx) { tvx.RunSupportAppAgain(); }

bool CTVXServices::IsKeyDown(int virtualKey) { return GetControllerHost().IsKeyDown(virtualKey); }

}  // namespace veld
