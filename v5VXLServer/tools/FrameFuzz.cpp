// A random-frame driver for the communication server and the card driver, run by hand (not a
// test): it starts both programs in a private set of folders, keeps one well-behaved client of
// each, and then, for the given number of seconds, opens raw connections to their sockets and
// sends them random, truncated and lying frames (some shaped like the real messages, some
// after a real object was created or a real card opened), abandoning each connection at a random
// point. Every few connections the well-behaved clients check that both programs still answer.
// Built with the sanitizers, a fault in either program ends it, and the check reports it.
//
//   vxl_frame_fuzz [--keywords] [seconds = 60] [seed = time]
//
// With --keywords it sends well-formed frames instead, carrying random keyword requests to the
// simulated controller over both roads a host has to it (KeywordFuzz.cpp).
//
// Exit code 0 when both programs answered to the end, 1 otherwise.
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "KeywordFuzz.h"
#include "common/host/VornServer.h"
#include "pcidriver/ControlCodes.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/Variant.h"
#include "platform/com/remote/RemoteCom.h"
#include "platform/com/remote/UnixSocket.h"
#include "platform/com/remote/Wire.h"
#include "platform/kernel/DeviceIoControl.h"
#include "platform/kernel/DeviceProtocol.h"
#include "platform/sys/Files.h"
#include "platform/sys/Folders.h"
#include "platform/sys/Process.h"

namespace {

using vm::ipc::WireWriter;

class Fuzzer {
 public:
  explicit Fuzzer(unsigned seed) : m_random(seed) {}

  std::uint32_t Below(std::uint32_t n) { return n ? std::uniform_int_distribution<std::uint32_t>(0, n - 1)(m_random) : 0; }
  bool Chance(int percent) { return Below(100) < static_cast<std::uint32_t>(percent); }
  void Bytes(WireWriter& w, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) w.U8(static_cast<std::uint8_t>(Below(256)));
  }

  // A variant as the call protocol writes it, or a broken one.
  void Variant(WireWriter& w, int depth = 0) {
    static const std::uint16_t kTypes[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 16, 17, 18, 19, 20, 21,
                                           0x2002, 0x2003, 0x2008, 0x200C, 0x2010, 0x4003, 0x4008, 0x400C, 0x600C,
                                           0xFFFF};
    const std::uint16_t vt = Chance(90) ? kTypes[Below(std::size(kTypes))] : static_cast<std::uint16_t>(Below(65536));
    w.U16(vt);
    const std::uint16_t base = vt & 0x0FFF;
    if (vt & 0x2000) {  // an array: element type, dimensions, bounds, elements
      w.U16(Chance(80) ? base : static_cast<std::uint16_t>(Below(65536)));
      const std::uint16_t dims = Chance(90) ? static_cast<std::uint16_t>(1 + Below(3)) : static_cast<std::uint16_t>(Below(65536));
      w.U16(dims);
      std::uint64_t total = 1;
      for (std::uint16_t d = 0; d < dims && d < 8; ++d) {
        const std::uint32_t count = Chance(80) ? Below(20) : static_cast<std::uint32_t>(m_random());
        total *= count;
        w.U32(count);
        w.I32(static_cast<std::int32_t>(Below(5)) - 2);
      }
      const std::uint64_t elements = std::min<std::uint64_t>(total, 40);
      for (std::uint64_t i = 0; i < elements; ++i) {
        if (base == 12 && depth < 3)
          Variant(w, depth + 1);
        else
          Bytes(w, Below(9));
      }
      return;
    }
    if (base == 12 && depth < 4) return Variant(w, depth + 1);
    if (base == 8) {  // a string: present flag, length, bytes (the length may lie)
      w.U8(static_cast<std::uint8_t>(Below(3)));
      const std::uint32_t length = Below(64);
      w.U32(Chance(90) ? length : static_cast<std::uint32_t>(m_random()));
      Bytes(w, length);
      return;
    }
    Bytes(w, Below(9));
  }

  void Guid(WireWriter& w, const GUID& g) {
    w.U32(g.Data1);
    w.U16(g.Data2);
    w.U16(g.Data3);
    w.Raw(g.Data4, 8);
  }

  // One message of the call protocol (or something like it).
  std::vector<std::uint8_t> ComMessage(std::uint32_t object) {
    WireWriter w;
    static const std::uint8_t kKinds[] = {1, 2, 3, 4, 4, 4, 5, 6, 7, 8, 32, 33, 64};
    const std::uint8_t kind = Chance(95) ? kKinds[Below(std::size(kKinds))] : static_cast<std::uint8_t>(Below(256));
    w.U8(kind);
    w.U32(Chance(90) ? 1 + Below(1000) : Below(2));
    switch (kind) {
      case 1:
        Guid(w, Chance(70) ? CLSID_v5VornServer : IID_IDispatch);
        Guid(w, IID_IDispatch);
        break;
      case 4: {
        w.U32(Chance(80) ? object : Below(5));
        w.I32(static_cast<std::int32_t>(Below(140)));
        w.U32(0);
        w.U16(static_cast<std::uint16_t>(1 + Below(8)));
        const std::uint32_t args = Chance(95) ? Below(6) : static_cast<std::uint32_t>(m_random());
        w.U32(args);
        for (std::uint32_t i = 0; i < args && i < 8; ++i) Variant(w);
        w.U32(Below(2));
        w.U8(static_cast<std::uint8_t>(Below(2)));
        break;
      }
      case 32:
        w.U32(Chance(50) ? object : Below(5));
        w.U32(Below(3));
        break;
      default:
        w.U32(Chance(80) ? object : Below(5));
        Bytes(w, Below(40));
        break;
    }
    return Truncated(w.Take());
  }

  // One message of the driver's handle protocol.
  std::vector<std::uint8_t> DriverMessage(const std::string& path) {
    WireWriter w;
    const std::uint8_t op = Chance(95) ? static_cast<std::uint8_t>(1 + Below(4)) : static_cast<std::uint8_t>(Below(256));
    w.U8(op);
    switch (op) {
      case vm::kernel::kFrameOpen:
        w.U8(static_cast<std::uint8_t>(Below(2)));
        w.Text(Chance(70) ? path : path + "x");
        break;
      case vm::kernel::kFrameList:
        w.Text(tavrixpci::kInterfaceClass);
        break;
      case vm::kernel::kFrameIo: {
        static const std::uint32_t kCodes[] = {
            tavrixpci::IOCTL_TAVRIXPCI_ICM_TRANSACTION, tavrixpci::IOCTL_TAVRIXPCI_READ_DPR_WORD,
            tavrixpci::IOCTL_TAVRIXPCI_WRITE_DPR_WORD,  tavrixpci::IOCTL_TAVRIXPCI_GET_CAPABILITY,
            tavrixpci::IOCTL_TAVRIXPCI_READ_CHAR,       tavrixpci::IOCTL_TAVRIXPCI_WRITE_CHAR,
            tavrixpci::IOCTL_TAVRIXPCI_WAIT_EVENT,      tavrixpci::IOCTL_TAVRIXPCI_UPLOAD_PROGRAM_TEXT,
            tavrixpci::IOCTL_TAVRIXPCI_DOWNLOAD_PROGRAM_TEXT, tavrixpci::IOCTL_TAVRIXPCI_READ_CONTROL_REGISTER,
            tavrixpci::IOCTL_TAVRIXPCI_NT_GET_DRIVER_VERSION};
        w.U64(Below(1000));
        w.U32(Chance(95) ? kCodes[Below(std::size(kCodes))] : static_cast<std::uint32_t>(m_random()));
        w.U32(Chance(80) ? Below(2048) : static_cast<std::uint32_t>(m_random()));
        WireWriter input;
        const std::uint32_t words = Below(300);
        if (Chance(50)) {  // an ICM request shape: keyword, flags, 0xFF, words
          input.U16(static_cast<std::uint16_t>(Below(1200)));
          input.U8(static_cast<std::uint8_t>(Below(4)));
          input.U8(0xFF);
        }
        for (std::uint32_t i = 0; i < words; ++i) input.U32(Chance(50) ? Below(5000) : static_cast<std::uint32_t>(m_random()));
        w.Bytes(input.Data());
        break;
      }
      default:
        Bytes(w, Below(40));
        break;
    }
    return Truncated(w.Take());
  }

  // Sometimes cut short or padded, so lengths and contents disagree.
  std::vector<std::uint8_t> Truncated(std::vector<std::uint8_t> body) {
    if (Chance(10) && !body.empty()) body.resize(Below(static_cast<std::uint32_t>(body.size())));
    if (Chance(5)) body.push_back(static_cast<std::uint8_t>(Below(256)));
    return body;
  }

  // The frame header: usually the truth, sometimes 0, a lie, or past every limit.
  std::vector<std::uint8_t> Framed(const std::vector<std::uint8_t>& body) {
    std::uint32_t length = static_cast<std::uint32_t>(body.size());
    if (Chance(3)) length = 0;
    else if (Chance(3)) length = static_cast<std::uint32_t>(m_random());
    else if (Chance(3)) length += 1 + Below(100);
    WireWriter w;
    w.U32(length);
    w.Raw(body.data(), body.size());
    return w.Take();
  }

 private:
  std::mt19937 m_random;
};

bool SendAll(int fd, const std::vector<std::uint8_t>& bytes) {
  pollfd wait{fd, POLLOUT, 0};
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (::poll(&wait, 1, 200) <= 0) return false;  // the peer stopped reading: give up on it
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads what has come, without waiting long.
void Drain(int fd, int waitMs) {
  pollfd wait{fd, POLLIN, 0};
  std::uint8_t buffer[4096];
  while (::poll(&wait, 1, waitMs) > 0) {
    if (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) <= 0) return;
    waitMs = 0;
  }
}

// Creates a real object on a raw connection: its export number, or 0.
std::uint32_t CreateRaw(int fd) {
  WireWriter w;
  w.U8(1);
  w.U32(1);
  Fuzzer(0).Guid(w, CLSID_v5VornServer);
  Fuzzer(0).Guid(w, IID_IDispatch);
  WireWriter frame;
  frame.U32(static_cast<std::uint32_t>(w.Size()));
  frame.Raw(w.Data().data(), w.Size());
  if (!SendAll(fd, frame.Data())) return 0;
  std::uint8_t header[4];
  if (!vm::ipc::ReadAll(fd, header, 4)) return 0;
  std::vector<std::uint8_t> reply(header[0] | header[1] << 8);
  if (reply.size() < 14 || !vm::ipc::ReadAll(fd, reply.data(), reply.size())) return 0;
  vm::ipc::WireReader r(reply);
  r.U8();
  r.U32();
  const std::int32_t hr = r.I32();
  r.U8();
  const std::uint32_t id = r.U32();
  return hr == 0 ? id : 0;
}

void SetPrivateFolders() {
  const auto root = vm::sys::CreateTempFolder("frame-fuzz");
  if (!root) return;
  for (const char* variable : {"VELD_COMMON_APPDATA", "VELD_TEMP_DIR", "VELD_RUNTIME_DIR", "VELD_USER_CONFIG_DIR",
                               "VELD_HKCU_DIR", "VELD_HKLM_DIR"}) {
    const auto folder = *root / variable;
    std::filesystem::create_directories(folder);
    ::setenv(variable, folder.c_str(), 1);
  }
  std::printf("folders below %s\n", root->c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const bool keywords = argc > 1 && std::strcmp(argv[1], "--keywords") == 0;
  if (keywords) {
    --argc;
    ++argv;
  }
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10))
                                 : static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::printf("seed %u, %d s\n", seed, seconds);
  SetPrivateFolders();
  if (keywords) return vm::vxl::fuzz::RunKeywordFuzz(seconds, seed);
  const auto bin = vm::sys::ExecutablePath().parent_path();
  if (vm::sys::RunProcess((bin / "TAVRIXPCI").string(), {"--register", "--idle-ms", "2000", "--cards", "1,2"}) != 0 ||
      vm::sys::RunProcess((bin / "VXLServer5500").string(), {"/RegServer"}) != 0) {
    std::fprintf(stderr, "cannot register the programs beside %s\n", bin.c_str());
    return 1;
  }
  vm::com::remote::InstallLocalActivator();

  // The well-behaved clients: they keep both programs running and check them.
  vm::com::ComPtr<IDispatch> server;
  if (FAILED(CoCreateInstance(CLSID_v5VornServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                              server.ReleaseAndGetVoidAddress())) ||
      FAILED(vm::com::CallMethod(server.Get(), vm::host::setTavrixPCI1Link,
                                 {vm::com::Variant(SHORT{0}), vm::com::Variant(SHORT{0})}))) {
    std::fprintf(stderr, "the server does not start\n");
    return 1;
  }
  const auto paths = vm::kernel::EnumerateDeviceInterfaces(tavrixpci::kInterfaceClass);
  auto card = paths.empty() ? nullptr : vm::kernel::DeviceFile::Open(paths[0], true);
  if (!card) {
    std::fprintf(stderr, "the driver does not start\n");
    return 1;
  }
  auto healthy = [&] {
    BSTR text = nullptr;
    vm::com::Variant args[2] = {vm::com::Variant::ByRef(VT_BSTR, &text), vm::com::Variant(SHORT{1127})};
    const bool serverOk = SUCCEEDED(vm::com::CallMethod(server.Get(), vm::host::getErrorString, {args, 2}));
    SysFreeString(text);
    std::uint8_t in[4] = {}, out[8] = {};
    std::uint32_t returned = 0;
    vm::kernel::NTSTATUS status = 0;
    const auto asked = std::chrono::steady_clock::now();
    // A fuzzed request may hold the card for a few seconds (a boot that waits for its report);
    // one that holds every other client off for longer is a fault, and one that never answers
    // is told apart from it.
    bool driverOk = card->IoControl(tavrixpci::IOCTL_TAVRIXPCI_GET_CAPABILITY, in, out, &returned, &status, 120000);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
    if (!serverOk) std::fprintf(stderr, "the server stopped answering\n");
    if (!driverOk) {
      std::fprintf(stderr, "the driver stopped answering (status 0x%08X, handle %s)\n", static_cast<unsigned>(status),
                   card->Connected() ? "connected" : "disconnected");
    } else if (waited > 20000) {
      std::fprintf(stderr, "the driver answered only after %ld ms\n", static_cast<long>(waited));
      driverOk = false;
    }
    return serverOk && driverOk;
  };

  const auto serverSocket = vm::com::remote::SocketPathForClass(CLSID_v5VornServer);
  const auto driverSocket = vm::kernel::DriverSocketPath(tavrixpci::kServiceName);
  Fuzzer fuzz(seed);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  long connections = 0, frames = 0;
  while (std::chrono::steady_clock::now() < end) {
    const bool toServer = fuzz.Chance(50);
    vm::ipc::UniqueFd fd = vm::ipc::ConnectUnixSocket(toServer ? serverSocket : driverSocket);
    if (!fd.Valid()) {
      std::fprintf(stderr, "cannot connect to the %s\n", toServer ? "server" : "driver");
      return 1;
    }
    ++connections;
    std::uint32_t object = 0;
    if (toServer && fuzz.Chance(50)) object = CreateRaw(fd.Get());
    const std::uint32_t count = 1 + fuzz.Below(30);
    for (std::uint32_t i = 0; i < count; ++i) {
      const auto body = toServer ? fuzz.ComMessage(object) : fuzz.DriverMessage(paths[fuzz.Below(static_cast<std::uint32_t>(paths.size()))]);
      if (!SendAll(fd.Get(), fuzz.Framed(body))) break;
      ++frames;
      if (fuzz.Chance(30)) Drain(fd.Get(), static_cast<int>(fuzz.Below(20)));
    }
    if (fuzz.Chance(50)) Drain(fd.Get(), 50);
    fd.Reset();
    if (connections % 25 == 0 && !healthy()) return 1;
  }
  const bool ok = healthy();
  std::printf("%ld connections, %ld frames: %s\n", connections, frames, ok ? "both programs answer" : "FAILED");
  card.reset();
  server = nullptr;
  return ok ? 0 : 1;
}
