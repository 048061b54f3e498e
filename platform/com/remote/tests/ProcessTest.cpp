// Server and clients as separate processes: activation, calls from two client programs at once,
// events, a killed client's objects, the idle end, a client arriving while the server ends, and
// garbage on the socket.
#include "ProbeIds.h"

#include "platform/com/Apartment.h"
#include "platform/com/Com.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/remote/ClientWindows.h"
#include "platform/com/remote/RemoteCom.h"
#include "platform/com/remote/UnixSocket.h"
#include "platform/com/remote/Wire.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Process.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/HermeticFolders.h"
#include "platform/testing/ResidentMemory.h"
#include "platform/testing/ThreadWaits.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using vm::testing::Eventually;
using vm::testing::HeldKiB;
using vm::testing::ResidentKiB;

using namespace vm::com;
using namespace vm::com::testing;

bool ProcessAlive(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

long Field(const std::string& text, const std::string& name) {
  const auto at = text.find(name + "=");
  return at == std::string::npos ? -1 : std::atol(text.c_str() + at + name.size() + 1);
}

LONG CallLong(IDispatch* probe, DISPID id, CallArgs args = {}) {
  Variant result;
  const HRESULT hr = CallMethod(probe, id, args, &result);
  return SUCCEEDED(hr) ? result.lVal : -1;
}

class RemoteProcessTest : public ::testing::Test {
 protected:
  // Each test serves its own class identifier, so servers of earlier tests that are still
  // counting down never answer for it.
  void SetUp() override {
    remote::InstallLocalActivator();
    NewClass();
  }

  // A class identifier (and a folder) of their own for the next server the test starts.
  void NewClass() {
    m_clsid = NewGuid();
    m_clsidText = GuidToString(m_clsid);
    m_folder = vm::testing::MakeTempFolder();
  }

  void Register(std::uint32_t idleMs, std::uint32_t pauseMs, const std::string& extra = {}) {
    const std::string clsidSwitch = "--clsid=" + m_clsidText;
    auto code = vm::sys::RunProcess(VM_PROBE_SERVER, {clsidSwitch, "/RegServer"});
    ASSERT_TRUE(code.has_value());
    ASSERT_EQ(*code, 0);
    auto key = vm::profile::RegKey::Open(vm::profile::Hive::ClassesRoot, "CLSID\\" + m_clsidText + "\\LocalServer32");
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->GetString(""), std::optional<std::string>(VM_PROBE_SERVER));
    // Shorter waits for the test: the command keeps the program's path first, quoted.
    key->SetString("", "\"" + std::string(VM_PROBE_SERVER) + "\" " + clsidSwitch + " --idle-ms=" +
                           std::to_string(idleMs) + " --pause-ms=" + std::to_string(pauseMs) + extra);
  }

  ComPtr<IDispatch> Create() {
    ComPtr<IDispatch> probe;
    const HRESULT hr = CoCreateInstance(m_clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, probe.ReleaseAndGetVoidAddress());
    EXPECT_EQ(hr, S_OK);
    return probe;
  }

  // `count` bare connections to the server of the test's class (fewer when one cannot be made).
  std::vector<vm::ipc::UniqueFd> ConnectBare(int count) {
    std::vector<vm::ipc::UniqueFd> connections;
    for (int i = 0; i < count; ++i) {
      vm::ipc::UniqueFd fd = vm::ipc::ConnectUnixSocket(remote::SocketPathForClass(m_clsid));
      if (!fd.Valid()) break;
      connections.push_back(std::move(fd));
    }
    return connections;
  }

  std::optional<vm::sys::Process> StartClient(const char* mode, const std::string& file, int calls = 0) {
    std::vector<std::string> args{mode, m_clsidText, file};
    if (calls) args.push_back(std::to_string(calls));
    return vm::sys::Process::Start(VM_PROBE_CLIENT, args);
  }

  CLSID m_clsid{};
  std::string m_clsidText;
  std::filesystem::path m_folder;
};

TEST_F(RemoteProcessTest, TwoClientProcessesShareOneStartedServerAndGetTheirEvents) {
  // The server outlives the first client long enough for the second to come on a loaded machine.
  Register(5000, 50);
  const auto fileA = (m_folder / "a.txt").string();
  const auto fileB = (m_folder / "b.txt").string();
  // Both race to start the server: one is started, both are served by it.
  auto a = StartClient("call", fileA, 200);
  auto b = StartClient("call", fileB, 200);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->Wait(), 0);
  EXPECT_EQ(b->Wait(), 0);
  const std::string textA = ReadFile(fileA), textB = ReadFile(fileB);
  EXPECT_GT(Field(textA, "pid"), 0);
  EXPECT_EQ(Field(textA, "pid"), Field(textB, "pid")) << textA << textB;
  EXPECT_EQ(Field(textA, "events"), 3);
  EXPECT_EQ(Field(textB, "events"), 3);
  EXPECT_EQ(Field(textA, "sum"), 1199);
}

TEST_F(RemoteProcessTest, CallsCarryArraysOutputsAndErrors) {
  Register(300, 50);
  ComPtr<IDispatch> probe = Create();
  ASSERT_TRUE(probe);
  EXPECT_EQ(CallLong(probe.Get(), kProbeAdd, {Variant(LONG(40)), Variant(LONG(2))}), 42);

  // A two-dimensional array with its bounds, by value and back.
  SAFEARRAYBOUND bounds[2] = {{2, 1}, {3, -1}};
  SAFEARRAY* grid = SafeArrayCreate(VT_I2, 2, bounds);
  for (int i = 0; i < 6; ++i) static_cast<SHORT*>(grid->pvData)[i] = SHORT(i * 11);
  Variant echoed;
  ASSERT_EQ(CallMethod(probe.Get(), kProbeEcho, {Variant::Array(grid)}, &echoed), S_OK);
  ASSERT_EQ(echoed.vt, VT_ARRAY | VT_I2);
  EXPECT_EQ(SafeArrayGetDim(echoed.parray), 2u);
  LONG lb = 0;
  SafeArrayGetLBound(echoed.parray, 2, &lb);
  EXPECT_EQ(lb, -1);
  EXPECT_EQ(static_cast<SHORT*>(echoed.parray->pvData)[5], 55);

  // Outputs: a long, a string and a variant holding a real array, each written back in place.
  LONG number = 21;
  ASSERT_EQ(CallMethod(probe.Get(), kProbeTwice, {Variant::ByRef(VT_I4, &number)}), S_OK);
  EXPECT_EQ(number, 42);
  BSTR text = AllocBstr(std::string("a\0b", 3));
  ASSERT_EQ(CallMethod(probe.Get(), kProbeTwice, {Variant::ByRef(VT_BSTR, &text)}), S_OK);
  EXPECT_EQ(BstrView(text), std::string_view("a\0ba\0b", 6));
  SysFreeString(text);
  Variant values = Variant::Array(SafeArrayCreateVector(VT_R8, 0, 3));
  static_cast<double*>(values.parray->pvData)[2] = 1.25;
  ASSERT_EQ(CallMethod(probe.Get(), kProbeTwice, {Variant::ByRef(VT_VARIANT, &values)}), S_OK);
  EXPECT_EQ(static_cast<double*>(values.parray->pvData)[2], 2.5);

  // A failure with error information, and a dispatch exception with its code and text.
  EXPECT_EQ(CallMethod(probe.Get(), kProbeFail, {}), HostErrorToHResult(1127));
  EXPECT_EQ(TakeErrorDescription(probe.Get(), IID_IDispatch), "Must use a setXXXLink function");
  CallError error;
  EXPECT_EQ(CallMethod(probe.Get(), kProbeRaise, {}, nullptr, &error), HResultFromWCode(1062));
  EXPECT_EQ(error.description, "The function is not available on this platform");
  DISPID add = 0;
  EXPECT_EQ(GetIDOfName(probe.Get(), "Add", &add), S_OK);
  EXPECT_EQ(add, kProbeAdd);
  EXPECT_EQ(GetIDOfName(probe.Get(), "Nope", &add), DISP_E_UNKNOWNNAME);
}

// Calls of different shapes one after another on one connection: each reaches the object with its
// own arguments only, and only its own by-reference arguments come back, whatever came before
// (more arguments, by-reference ones, a call of more arguments than the server keeps room for).
TEST_F(RemoteProcessTest, EachCallGetsOnlyItsOwnArguments) {
  Register(300, 50);
  ComPtr<IDispatch> probe = Create();
  ASSERT_TRUE(probe);
  std::vector<Variant> many;
  for (int i = 0; i < 40; ++i) many.emplace_back(LONG(i));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(CallLong(probe.Get(), kProbeAdd, {Variant(LONG(40)), Variant(LONG(2))}), 42);
    LONG number = 21;
    EXPECT_EQ(CallMethod(probe.Get(), kProbeAdd, {Variant(LONG(1)), Variant(LONG(2)), Variant::ByRef(VT_I4, &number)}),
              DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(number, 21);
    ASSERT_EQ(CallMethod(probe.Get(), kProbeTwice, {Variant::ByRef(VT_I4, &number)}), S_OK);
    EXPECT_EQ(number, 42);
    EXPECT_EQ(CallMethod(probe.Get(), kProbeAdd, many), DISP_E_BADPARAMCOUNT);
    Variant values = Variant::Array(SafeArrayCreateVector(VT_R8, 0, 3));
    static_cast<double*>(values.parray->pvData)[2] = 1.25;
    ASSERT_EQ(CallMethod(probe.Get(), kProbeTwice, {Variant::ByRef(VT_VARIANT, &values)}), S_OK);
    EXPECT_EQ(static_cast<double*>(values.parray->pvData)[2], 2.5);
    EXPECT_EQ(CallMethod(probe.Get(), kProbeNothing, {}), S_OK);
    Variant echoed;
    ASSERT_EQ(CallMethod(probe.Get(), kProbeEcho, {Variant(LONG(7))}, &echoed), S_OK);
    EXPECT_EQ(echoed.vt, VT_I4);
    EXPECT_EQ(echoed.lVal, 7);
    EXPECT_EQ(CallMethod(probe.Get(), kProbeEcho, {}), DISP_E_BADPARAMCOUNT);
  }
}

// Arrays of one shape after another, each sent twice in a row: every one comes back with its own
// type, bounds and elements, whatever the calls before it carried.
TEST_F(RemoteProcessTest, EachArrayComesBackWithItsOwnTypeBoundsAndElements) {
  Register(300, 50);
  ComPtr<IDispatch> probe = Create();
  ASSERT_TRUE(probe);
  struct Case {
    VARTYPE vt;
    std::vector<SAFEARRAYBOUND> bounds;  // first dimension first
  };
  const Case cases[] = {
      {VT_I1, {{4, 0}}},  {VT_I2, {{4, 0}}},  {VT_I1, {{4, 5}}},   {VT_I1, {{8, 0}}},  {VT_R8, {{3, -2}}},
      {VT_I1, {{300, 0}}}, {VT_I1, {{4, 0}}}, {VT_I2, {{2, 1}, {2, 0}}}, {VT_UI1, {{4, 0}}}, {VT_I1, {{0, 0}}},
  };
  int seed = 1;
  for (const Case& c : cases) {
    for (int again = 0; again < 2; ++again, ++seed) {
      SCOPED_TRACE(::testing::Message() << "vt " << c.vt << ", " << c.bounds.size() << " dimensions, first "
                                      << c.bounds[0].cElements << " from " << c.bounds[0].lLbound << ", " << again);
      SAFEARRAY* sent = SafeArrayCreate(c.vt, static_cast<UINT>(c.bounds.size()), c.bounds.data());
      ASSERT_NE(sent, nullptr);
      const std::size_t bytes = std::size_t(SafeArrayTotalCount(sent)) * sent->cbElements;
      for (std::size_t k = 0; k < bytes; ++k) static_cast<std::uint8_t*>(sent->pvData)[k] = std::uint8_t(seed * 31 + k);
      Variant value = Variant::Array(sent);
      Variant echoed;
      ASSERT_EQ(CallMethod(probe.Get(), kProbeEcho, {value}, &echoed), S_OK);
      ASSERT_EQ(echoed.vt, VT_ARRAY | c.vt);
      ASSERT_EQ(SafeArrayGetDim(echoed.parray), c.bounds.size());
      for (UINT d = 1; d <= c.bounds.size(); ++d) {
        LONG lower = 0, upper = 0;
        SafeArrayGetLBound(echoed.parray, d, &lower);
        SafeArrayGetUBound(echoed.parray, d, &upper);
        EXPECT_EQ(lower, c.bounds[d - 1].lLbound) << d;
        EXPECT_EQ(upper, c.bounds[d - 1].lLbound + LONG(c.bounds[d - 1].cElements) - 1) << d;
      }
      ASSERT_EQ(std::size_t(SafeArrayTotalCount(echoed.parray)) * echoed.parray->cbElements, bytes);
      EXPECT_EQ(bytes == 0 || std::memcmp(echoed.parray->pvData, sent->pvData, bytes) == 0, true);
    }
  }
}

TEST_F(RemoteProcessTest, KilledClientsObjectsAreReleased) {
  Register(5000, 50);
  ComPtr<IDispatch> observer = Create();
  ASSERT_TRUE(observer);
  EXPECT_EQ(CallLong(observer.Get(), kProbeLiveObjects), 1);
  const auto file = (m_folder / "hold.txt").string();
  auto holder = StartClient("hold", file);
  ASSERT_TRUE(holder);
  ASSERT_TRUE(Eventually([&] { return Field(ReadFile(file), "pid") > 0; }));
  EXPECT_EQ(Field(ReadFile(file), "pid"), CallLong(observer.Get(), kProbePid));
  EXPECT_EQ(CallLong(observer.Get(), kProbeLiveObjects), 2);
  holder->Kill();
  holder->Wait();
  EXPECT_TRUE(Eventually([&] { return CallLong(observer.Get(), kProbeLiveObjects) == 1; }));
}

TEST_F(RemoteProcessTest, ServerEndsAfterIdleTimeAndPauseFollowingLastRelease) {
  Register(400, 300);
  ComPtr<IDispatch> probe = Create();
  ASSERT_TRUE(probe);
  const long pid = CallLong(probe.Get(), kProbePid);
  ASSERT_GT(pid, 0);
  const auto released = std::chrono::steady_clock::now();
  probe = nullptr;
  ASSERT_TRUE(Eventually([&] { return !ProcessAlive(pid); }));
  const auto lived = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - released);
  EXPECT_GE(lived.count(), 400 + 300);
}

TEST_F(RemoteProcessTest, ClientArrivingWhileServerEndsGetsAFreshServer) {
  Register(200, 10000);  // a long pause, so the ending server is surely still there
  ComPtr<IDispatch> probe = Create();
  ASSERT_TRUE(probe);
  const long first = CallLong(probe.Get(), kProbePid);
  probe = nullptr;
  // The server stops listening when its countdown runs out, then pauses before it ends.
  const auto socket = remote::SocketPathForClass(m_clsid);
  ASSERT_TRUE(Eventually([&] { return !std::filesystem::exists(socket); }));
  ASSERT_TRUE(ProcessAlive(first));
  // This process still holds its connection to the ending server: the creation is refused there
  // and goes to a new server.
  ComPtr<IDispatch> next = Create();
  ASSERT_TRUE(next);
  const long second = CallLong(next.Get(), kProbePid);
  EXPECT_GT(second, 0);
  EXPECT_NE(second, first);
  EXPECT_EQ(CallLong(next.Get(), kProbeAdd, {Variant(LONG(1)), Variant(LONG(2))}), 3);
}

TEST_F(RemoteProcessTest, GarbageFramesCloseOnlyTheirOwnConnection) {
  Register(5000, 50);
  ComPtr<IDispatch> probe = Create();
  ASSERT_TRUE(probe);
  const auto socket = remote::SocketPathForClass(m_clsid);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"oversized length", {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}},
      {"zero length", {0, 0, 0, 0}},
      {"unknown message kind", {5, 0, 0, 0, 0xEE, 1, 0, 0, 0}},
      {"invoke cut short", {6, 0, 0, 0, 4, 1, 0, 0, 0, 1}},
      {"release with a request number", {13, 0, 0, 0, 32, 9, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vm::ipc::UniqueFd raw = vm::ipc::ConnectUnixSocket(socket);
    ASSERT_TRUE(raw.Valid());
    ASSERT_TRUE(vm::ipc::WriteAll(raw.Get(), c.bytes.data(), c.bytes.size()));
    char byte;
    EXPECT_FALSE(vm::ipc::ReadAll(raw.Get(), &byte, 1));  // the server hung up
    EXPECT_EQ(CallLong(probe.Get(), kProbeAdd, {Variant(LONG(2)), Variant(LONG(3))}), 5);
  }
}

// A client of the raw protocol: frames written by hand, nothing read unless asked.
class RawClient {
 public:
  explicit RawClient(const std::filesystem::path& socket) : m_fd(vm::ipc::ConnectUnixSocket(socket)) {}
  bool Valid() const { return m_fd.Valid(); }
  int Fd() const { return m_fd.Get(); }

  bool Send(const vm::ipc::WireWriter& body) {
    const std::vector<std::uint8_t> frame = Frame(body);
    return vm::ipc::WriteAll(m_fd.Get(), frame.data(), frame.size());
  }
  // A body with its length before it.
  static std::vector<std::uint8_t> Frame(const vm::ipc::WireWriter& body) {
    const auto& bytes = body.Data();
    vm::ipc::WireWriter frame;
    frame.U32(static_cast<std::uint32_t>(bytes.size()));
    frame.Raw(bytes.data(), bytes.size());
    return frame.Data();
  }
  std::vector<std::uint8_t> Receive() {
    std::uint8_t header[4];
    if (!vm::ipc::ReadAll(m_fd.Get(), header, 4)) return {};
    std::vector<std::uint8_t> payload(header[0] | header[1] << 8 | header[2] << 16 | std::uint32_t(header[3]) << 24);
    if (!vm::ipc::ReadAll(m_fd.Get(), payload.data(), payload.size())) return {};
    return payload;
  }
  // Creates an object of the class; its export number, 0 on failure.
  std::uint32_t Create(const CLSID& clsid) {
    vm::ipc::WireWriter w;
    w.U8(1);  // create object
    w.U32(1);
    PutGuid(w, clsid);
    PutGuid(w, IID_IDispatch);
    if (!Send(w)) return 0;
    const auto reply = Receive();
    vm::ipc::WireReader r(reply);
    r.U8();
    r.U32();
    const std::int32_t hr = r.I32();
    const std::uint8_t tag = r.U8();
    const std::uint32_t id = r.U32();
    return r.Failed() || hr != S_OK || tag != 1 ? 0 : id;
  }
  // Asks for the probe's echo of a long text (the answer is as long).
  bool Echo(std::uint32_t object, std::uint32_t request, const std::string& text) {
    return Send(EchoRequest(object, request, text));
  }
  static vm::ipc::WireWriter EchoRequest(std::uint32_t object, std::uint32_t request, const std::string& text) {
    vm::ipc::WireWriter w;
    w.U8(4);  // invoke
    w.U32(request);
    w.U32(object);
    w.I32(kProbeEcho);
    w.U32(0);
    w.U16(DISPATCH_METHOD);
    w.U32(1);
    w.U16(VT_BSTR);
    w.U8(1);
    w.Text(text);
    w.U32(0);
    w.U8(1);
    return w;
  }

 private:
  static void PutGuid(vm::ipc::WireWriter& w, const GUID& g) {
    w.U32(g.Data1);
    w.U16(g.Data2);
    w.U16(g.Data3);
    w.Raw(g.Data4, 8);
  }
  vm::ipc::UniqueFd m_fd;
};

// A client that keeps calling and never reads its answers: the server stops reading it once its
// answers pile up, never blocks a worker on it, serves another client meanwhile as usual, and
// after the stall time drops the connection and with it the client's objects.
TEST_F(RemoteProcessTest, AClientThatTakesNoAnswersHoldsUpNobody) {
  Register(5000, 50, " --stall-ms=6000");
  ComPtr<IDispatch> observer = Create();
  ASSERT_TRUE(observer);
  RawClient raw(remote::SocketPathForClass(m_clsid));
  ASSERT_TRUE(raw.Valid());
  const std::uint32_t object = raw.Create(m_clsid);
  ASSERT_NE(object, 0u);
  EXPECT_EQ(CallLong(observer.Get(), kProbeLiveObjects), 2);

  std::atomic<int> sent{0};
  std::atomic<pid_t> callerThread{0};
  std::thread caller([&] {
    callerThread = vm::testing::CurrentThreadId();
    const std::string text(64 * 1024, 'q');
    for (std::uint32_t request = 2; request < 2 + 200 && raw.Echo(object, request, text); ++request) ++sent;
  });
  // However the test ends, the caller is cut off and joined.
  struct CutOff {
    RawClient& raw;
    std::thread& caller;
    ~CutOff() {
      if (!caller.joinable()) return;
      ::shutdown(raw.Fd(), SHUT_RDWR);
      caller.join();
    }
  } cutOff{raw, caller};
  // The server stops reading the client once a full queue of answers waits for it, more than the
  // socket holds (how many requests that takes depends on the socket buffers): the caller's send
  // waits for room that does not come.
  ASSERT_TRUE(Eventually([&] { return sent >= 16 && vm::testing::ThreadSleepsIn(callerThread, SYS_sendto); }));
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(CallLong(observer.Get(), kProbeAdd, {Variant(LONG(i)), Variant(LONG(1))}), i + 1);
  EXPECT_EQ(CallLong(observer.Get(), kProbeLiveObjects), 2);  // still connected all the while

  EXPECT_TRUE(Eventually([&] { return CallLong(observer.Get(), kProbeLiveObjects) == 1; }));
  ::shutdown(raw.Fd(), SHUT_RDWR);
  caller.join();
  EXPECT_LT(sent, 200);  // it was cut off
}

// Calls of one client run side by side: short calls are answered while long ones of the same
// connection wait, and the call that lets the long ones go reaches the server while they run.
TEST_F(RemoteProcessTest, LongCallsHoldUpNoShortCallOfTheSameClient) {
  Register(5000, 50);
  ComPtr<IDispatch> probe = Create();
  ASSERT_TRUE(probe);
  std::atomic<int> released{0};
  std::vector<std::thread> waiting;
  for (int i = 0; i < 2; ++i)
    waiting.emplace_back([&] {
      if (CallLong(probe.Get(), kProbeWaitForGate) == 1) ++released;
    });
  EXPECT_TRUE(Eventually([&] { return CallLong(probe.Get(), kProbeGateWaiters) == 2; }));
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(CallLong(probe.Get(), kProbeAdd, {Variant(LONG(i)), Variant(LONG(2))}), i + 2);
  EXPECT_EQ(released, 0);
  CallLong(probe.Get(), kProbeOpenGate);
  for (auto& thread : waiting) thread.join();
  EXPECT_EQ(released, 2);
  EXPECT_EQ(CallLong(probe.Get(), kProbeGateWaiters), 0);
}

// A number of the process's status file ("Threads:"); -1 when it has none.
long StatusNumber(long pid, const std::string& field) {
  const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  const auto at = status.find(field);
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + field.size());
}


long ThreadsOf(long pid) { return StatusNumber(pid, "Threads:"); }

// Connections that announce frames of 64 MiB and send one byte each cost the server what they
// sent, not what they announced.
TEST_F(RemoteProcessTest, AnnouncedFrameLengthsTakeNoMemoryBeforeTheirBytes) {
  Register(5000, 50);
  ComPtr<IDispatch> probe = Create();
  ASSERT_TRUE(probe);
  const long pid = CallLong(probe.Get(), kProbePid);
  const long before = ResidentKiB(pid);
  ASSERT_GT(before, 0);
  std::vector<vm::ipc::UniqueFd> raw;
  for (int i = 0; i < 8; ++i) {
    raw.push_back(vm::ipc::ConnectUnixSocket(remote::SocketPathForClass(m_clsid)));
    const std::uint8_t announce[] = {0, 0, 0, 4, 'x'};
    ASSERT_TRUE(vm::ipc::WriteAll(raw.back().Get(), announce, sizeof(announce)));
  }
  // The readers have had the bytes; the server still answers.
  for (const auto& connection : raw) {
    ASSERT_TRUE(Eventually([&] {
      int unread = -1;
      return ::ioctl(connection.Get(), SIOCOUTQ, &unread) == 0 && unread == 0;
    }));
  }
  EXPECT_EQ(CallLong(probe.Get(), kProbeAdd, {Variant(LONG(1)), Variant(LONG(1))}), 2);
  EXPECT_LT(ResidentKiB(pid) - before, 64 * 1024) << "before " << before << " KiB";
}

// True once the server end of `fd` has closed (the connection reads as ended).
bool PeerClosed(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  char c;
  return ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

// Connections that send most of a large frame and stop fill the server's receive budget. A call
// that needs room closes the largest of them at once rather than failing for want of room, and
// every unfinished frame ends with its connection once its bytes stop coming for the stall time.
TEST_F(RemoteProcessTest, UnfinishedFramesTimeOutAndTheLargestHolderGivesWay) {
  constexpr std::uint32_t kMaxFrame = 256 * 1024;
  Register(5000, 50, " --stall-ms=2000 --max-frame=" + std::to_string(kMaxFrame) + " --receive-budget=" +
                         std::to_string(4 * kMaxFrame));
  ComPtr<IDispatch> probe = Create();
  ASSERT_TRUE(probe);
  std::vector<vm::ipc::UniqueFd> hogs;
  const std::vector<std::uint8_t> body(200 * 1024, 'x');
  for (int i = 0; i < 4; ++i) {
    hogs.push_back(vm::ipc::ConnectUnixSocket(remote::SocketPathForClass(m_clsid)));
    const std::uint8_t announce[] = {0, 0, 4, 0};  // 256 KiB
    ASSERT_TRUE(vm::ipc::WriteAll(hogs.back().Get(), announce, sizeof(announce)));
    ASSERT_TRUE(vm::ipc::WriteAll(hogs.back().Get(), body.data(), body.size()));
  }
  // The server has read every byte sent: each unfinished frame holds a quarter of the budget.
  for (const auto& hog : hogs) {
    ASSERT_TRUE(Eventually([&] {
      int unread = -1;
      return ::ioctl(hog.Get(), SIOCOUTQ, &unread) == 0 && unread == 0;
    }));
  }
  EXPECT_EQ(CallLong(probe.Get(), kProbeAdd, {Variant(LONG(2)), Variant(LONG(3))}), 5);
  for (const auto& hog : hogs) EXPECT_TRUE(Eventually([&] { return PeerClosed(hog.Get()); }));
  EXPECT_EQ(CallLong(probe.Get(), kProbeAdd, {Variant(LONG(4)), Variant(LONG(5))}), 9);
}

// A frame whose bytes trickle, each within the stall time, is given up once the whole frame has
// taken the stall time and its length at the least rate (it was never given up: the stall time
// counted from its last byte).
TEST_F(RemoteProcessTest, AFrameThatTricklesIsGivenUp) {
  constexpr std::uint32_t kFrame = 256 * 1024;
  Register(5000, 50, " --stall-ms=1000");
  ComPtr<IDispatch> probe = Create();
  ASSERT_TRUE(probe);
  vm::ipc::UniqueFd slow = vm::ipc::ConnectUnixSocket(remote::SocketPathForClass(m_clsid));
  const std::uint8_t announce[] = {0, 0, 4, 0};
  ASSERT_TRUE(vm::ipc::WriteAll(slow.Get(), announce, sizeof(announce)));
  const std::vector<std::uint8_t> most(kFrame - 1000, 'x');
  ASSERT_TRUE(vm::ipc::WriteAll(slow.Get(), most.data(), most.size()));
  // The peer's pace, a byte every 200 ms (not a wait for something): the stall time alone never
  // runs out; the frame's whole time (1 s and its length at the least rate) does.
  int sent = 0;
  for (; sent < 50 && !PeerClosed(slow.Get()); ++sent) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::uint8_t byte = 'y';
    if (!vm::ipc::WriteAll(slow.Get(), &byte, 1)) break;
  }
  EXPECT_TRUE(Eventually([&] { return PeerClosed(slow.Get()); }, 1000)) << sent << " bytes trickled";
  EXPECT_LT(sent, 50);
  EXPECT_EQ(CallLong(probe.Get(), kProbeAdd, {Variant(LONG(2)), Variant(LONG(3))}), 5);
}

// Connections that hold unfinished frames and send nothing more, four in one process or one in each
// of four, cannot hold up a transfer that keeps coming: when the receive budget runs short, the
// frame that moves slowest gives way, whichever process it belongs to. Each of them holds less than
// the transfer would: with one in each of four processes the transfer used to wait for room until
// the first of them reached its own deadline (a minute here; the transfer is answered at once, and
// given a third of that).
TEST_F(RemoteProcessTest, SlowFramesGiveWayToATransferThatKeepsComingWhateverTheirProcesses) {
  constexpr std::uint32_t kMaxFrame = 256 * 1024;
  constexpr std::uint32_t kHogFrame = 250 * 1024;
  constexpr std::uint32_t kHogSent = 100 * 1024;  // each holds a buffer of 128 KiB
  struct Case {
    const char* name;
    int processes;
    int connectionsEach;
  };
  for (const Case& hogCase : {Case{"four processes", 4, 1}, Case{"one process", 1, 4}}) {
    SCOPED_TRACE(hogCase.name);
    NewClass();  // a server of its own
    // Room for the four hogs' 512 KiB and half the transfer's frame, not for all of it.
    Register(5000, 50, " --stall-ms=60000 --max-frame=" + std::to_string(kMaxFrame) +
                           " --receive-budget=" + std::to_string(700 * 1024));
    ComPtr<IDispatch> probe = Create();
    ASSERT_TRUE(probe);
    RawClient call(remote::SocketPathForClass(m_clsid));
    ASSERT_TRUE(call.Valid());
    const std::uint32_t object = call.Create(m_clsid);
    ASSERT_NE(object, 0u);

    std::vector<vm::sys::Process> hogs;
    struct Ended {
      std::vector<vm::sys::Process>& processes;
      ~Ended() {
        for (auto& process : processes) {
          process.Kill();
          process.Wait();
        }
      }
    } ended{hogs};
    for (int i = 0; i < hogCase.processes; ++i) {
      const auto file = (m_folder / ("hogs" + std::to_string(i) + ".txt")).string();
      auto hog = vm::sys::Process::Start(VM_PROBE_CLIENT, {"hog", m_clsidText, file, std::to_string(hogCase.connectionsEach),
                                                           std::to_string(kHogFrame), std::to_string(kHogSent), "0"});
      ASSERT_TRUE(hog);
      hogs.push_back(std::move(*hog));
      ASSERT_TRUE(Eventually([&] { return Field(ReadFile(file), "hogs") == hogCase.connectionsEach; }));
    }

    // The transfer's frame of 250 KiB, sent whole at once.
    const std::string text(250 * 1024 - 100, 't');
    const std::vector<std::uint8_t> frame = RawClient::Frame(RawClient::EchoRequest(object, 2, text));
    std::thread sending([&] { vm::ipc::WriteAll(call.Fd(), frame.data(), frame.size()); });
    pollfd answered{call.Fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&answered, 1, 20000), 1) << "the transfer waited for the hogs' deadline";
    const std::vector<std::uint8_t> answer = call.Receive();
    sending.join();
    EXPECT_GT(answer.size(), text.size()) << "the transfer's answer";
    EXPECT_EQ(CallLong(probe.Get(), kProbeAdd, {Variant(LONG(4)), Variant(LONG(5))}), 9);
  }
}

// A frame whose bytes wait for the server is not taken for one that trickles: a server stopped in
// the middle of a frame for longer than the frame's whole time (the stall time and its length at
// the least rate) takes the rest of it once it goes on, and answers (the frame's time used to run
// from its start, whoever was slow, and the server closed the call as too slow).
TEST_F(RemoteProcessTest, AFrameThatWaitsForTheServerIsNotTakenForATrickle) {
  Register(5000, 50, " --stall-ms=1000");
  ComPtr<IDispatch> probe = Create();
  ASSERT_TRUE(probe);
  const long pid = CallLong(probe.Get(), kProbePid);
  ASSERT_GT(pid, 0);
  RawClient call(remote::SocketPathForClass(m_clsid));
  ASSERT_TRUE(call.Valid());
  const std::uint32_t object = call.Create(m_clsid);
  ASSERT_NE(object, 0u);
  // 2 MiB: the frame's whole time is 1 s and 0.5 s.
  const std::string text(2 << 20, 't');
  const std::vector<std::uint8_t> frame = RawClient::Frame(RawClient::EchoRequest(object, 2, text));
  const std::size_t first = frame.size() / 2;
  ASSERT_TRUE(vm::ipc::WriteAll(call.Fd(), frame.data(), first));
  ASSERT_TRUE(Eventually([&] {
    int unread = -1;
    return ::ioctl(call.Fd(), SIOCOUTQ, &unread) == 0 && unread == 0;
  }));
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGSTOP), 0);
  struct Continued {
    pid_t pid;
    ~Continued() { ::kill(pid, SIGCONT); }
  } continued{static_cast<pid_t>(pid)};
  std::thread sending([&] { vm::ipc::WriteAll(call.Fd(), frame.data() + first, frame.size() - first); });
  // The server stays stopped, the rest of the frame waiting for it, past the frame's whole time.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGCONT), 0);
  const std::vector<std::uint8_t> answer = call.Receive();
  sending.join();
  EXPECT_GT(answer.size(), text.size()) << "the call's answer";
  EXPECT_EQ(CallLong(probe.Get(), kProbeAdd, {Variant(LONG(4)), Variant(LONG(5))}), 9);
}

// The buffers of a few large frames go back to the system once their connections close: two
// connections that each sent 48 MiB of a 64 MiB frame leave the server near its figure before
// (it kept 100 MB and more: only a burst of many connections gave memory back).
TEST_F(RemoteProcessTest, MemoryGoesBackAfterLargeFrames) {
  Register(5000, 50, " --stall-ms=600000");
  ComPtr<IDispatch> probe = Create();
  ASSERT_TRUE(probe);
  const long pid = CallLong(probe.Get(), kProbePid);
  const long before = HeldKiB(pid);
  ASSERT_GT(before, 0);
  constexpr long kSentKiB = 48 * 1024;
  std::vector<vm::ipc::UniqueFd> large = ConnectBare(2);
  ASSERT_EQ(large.size(), 2u);
  const std::uint8_t announce[] = {0, 0, 0, 4};  // 64 MiB
  const std::vector<std::uint8_t> body(kSentKiB * 1024, 'x');
  for (const auto& connection : large) {
    ASSERT_TRUE(vm::ipc::WriteAll(connection.Get(), announce, sizeof(announce)));
    ASSERT_TRUE(vm::ipc::WriteAll(connection.Get(), body.data(), body.size()));
  }
  for (const auto& connection : large) {
    ASSERT_TRUE(Eventually([&] {
      int unread = -1;
      return ::ioctl(connection.Get(), SIOCOUTQ, &unread) == 0 && unread == 0;
    }));
  }
  const long during = HeldKiB(pid);
  EXPECT_GT(during - before, 2 * kSentKiB) << "before " << before << " KiB, with the frames " << during << " KiB";
  large.clear();
  EXPECT_TRUE(Eventually([&] { return HeldKiB(pid) < before + 16 * 1024; }))
      << "before " << before << " KiB, with the frames " << during << " KiB, after them " << HeldKiB(pid) << " KiB";
  EXPECT_EQ(CallLong(probe.Get(), kProbeAdd, {Variant(LONG(20)), Variant(LONG(22))}), 42);
}

// Large calls on a connection that stays open leave the server near its figure before them: a
// frame's buffer, the arguments decoded from it and its answer go back to the system once the
// call is done (they stayed with the process for as long as the connection did).
TEST_F(RemoteProcessTest, MemoryGoesBackAfterLargeCallsOnAConnectionThatStaysOpen) {
  Register(5000, 50);
  ComPtr<IDispatch> probe = Create();
  ASSERT_TRUE(probe);
  const long pid = CallLong(probe.Get(), kProbePid);
  RawClient call(remote::SocketPathForClass(m_clsid));
  ASSERT_TRUE(call.Valid());
  const std::uint32_t object = call.Create(m_clsid);
  ASSERT_NE(object, 0u);
  const long before = HeldKiB(pid);
  ASSERT_GT(before, 0);
  const std::string text(24 << 20, 't');
  for (std::uint32_t request = 2; request < 5; ++request) {
    const std::vector<std::uint8_t> frame = RawClient::Frame(RawClient::EchoRequest(object, request, text));
    std::thread sending([&] { vm::ipc::WriteAll(call.Fd(), frame.data(), frame.size()); });
    const std::vector<std::uint8_t> answer = call.Receive();
    sending.join();
    ASSERT_GT(answer.size(), text.size()) << "call " << request;
  }
  EXPECT_TRUE(Eventually([&] { return HeldKiB(pid) < before + 16 * 1024; }))
      << "before " << before << " KiB, after the calls " << HeldKiB(pid) << " KiB";
  EXPECT_FALSE(PeerClosed(call.Fd()));
  EXPECT_EQ(CallLong(probe.Get(), kProbeAdd, {Variant(LONG(20)), Variant(LONG(22))}), 42);
}

// Connections that stay idle cost the server no thread each: a burst of them leaves it with about
// the threads it had, and each still gets its answers when it calls.
TEST_F(RemoteProcessTest, IdleConnectionsHoldNoThreadEach) {
  Register(5000, 50);
  ComPtr<IDispatch> probe = Create();
  ASSERT_TRUE(probe);
  const long pid = CallLong(probe.Get(), kProbePid);
  const long threadsBefore = ThreadsOf(pid);
  ASSERT_GT(threadsBefore, 0);
  constexpr int kConnections = 300;
  std::vector<vm::ipc::UniqueFd> idle = ConnectBare(kConnections);
  ASSERT_EQ(idle.size(), std::size_t{kConnections});
  EXPECT_TRUE(Eventually([&] { return ThreadsOf(pid) < threadsBefore + kConnections / 10; }))
      << "threads " << ThreadsOf(pid) << ", before " << threadsBefore;
  EXPECT_EQ(CallLong(probe.Get(), kProbeAdd, {Variant(LONG(20)), Variant(LONG(22))}), 42);
  // A frame on a connection that waited with no thread is read and answered: garbage closes it.
  const std::uint8_t zeroLength[] = {0, 0, 0, 0};
  ASSERT_TRUE(vm::ipc::WriteAll(idle.front().Get(), zeroLength, sizeof(zeroLength)));
  EXPECT_TRUE(Eventually([&] { return PeerClosed(idle.front().Get()); }));
}

// What a burst of connections took goes back once they have closed: each connection of the burst
// sends most of a frame, so the server holds a receive buffer and a reader thread for each, and
// after the burst its memory returns to near its figure before. (Each connection used to keep a
// zero-filled receive buffer of 64 KiB, and freed memory amid the heap stayed with the process.)
TEST_F(RemoteProcessTest, MemoryGoesBackAfterABurstOfConnections) {
  Register(5000, 50, " --stall-ms=600000");
  ComPtr<IDispatch> probe = Create();
  ASSERT_TRUE(probe);
  const long pid = CallLong(probe.Get(), kProbePid);
  const long before = HeldKiB(pid);
  ASSERT_GT(before, 0);
  constexpr int kConnections = 600;
  constexpr long kFrameKiB = 64;
  constexpr long kKeptKiBEach = 16;
  std::vector<vm::ipc::UniqueFd> burst = ConnectBare(kConnections);
  ASSERT_EQ(burst.size(), std::size_t{kConnections});
  const std::uint8_t announce[] = {0, 0, 1, 0};  // 64 KiB
  const std::vector<std::uint8_t> body((kFrameKiB - 16) * 1024, 'x');
  for (const auto& connection : burst) {
    ASSERT_TRUE(vm::ipc::WriteAll(connection.Get(), announce, sizeof(announce)));
    ASSERT_TRUE(vm::ipc::WriteAll(connection.Get(), body.data(), body.size()));
  }
  // The server has read every byte sent: each connection holds its unfinished frame.
  for (const auto& connection : burst) {
    ASSERT_TRUE(Eventually([&] {
      int unread = -1;
      return ::ioctl(connection.Get(), SIOCOUTQ, &unread) == 0 && unread == 0;
    }));
  }
  const long during = HeldKiB(pid);
  EXPECT_GT(during - before, kConnections * kFrameKiB) << "before " << before << " KiB, with the burst " << during << " KiB";
  burst.clear();
  EXPECT_TRUE(Eventually([&] { return HeldKiB(pid) < before + kConnections * kKeptKiBEach; }))
      << "before " << before << " KiB, with the burst " << during << " KiB, after it " << HeldKiB(pid)
      << " KiB (threads " << ThreadsOf(pid) << ")";
  EXPECT_EQ(CallLong(probe.Get(), kProbeAdd, {Variant(LONG(20)), Variant(LONG(22))}), 42);
}

TEST_F(RemoteProcessTest, UnregisteredClassAndMissingProgramAreReported) {
  ComPtr<IDispatch> probe;
  EXPECT_EQ(CoCreateInstance(m_clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, probe.ReleaseAndGetVoidAddress()),
            REGDB_E_CLASSNOTREG);
  auto key = vm::profile::RegKey::Create(vm::profile::Hive::ClassesRoot, "CLSID\\" + m_clsidText + "\\LocalServer32");
  ASSERT_TRUE(key);
  key->SetString("", (m_folder / "no-such-server").string());
  EXPECT_EQ(CoCreateInstance(m_clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, probe.ReleaseAndGetVoidAddress()),
            CO_E_SERVER_EXEC_FAILURE);
}

}  // namespace

namespace {

using namespace vm::com;
using namespace vm::com::testing;

// Counts the probe's events and the threads they arrive on.
class ThreadSink final : public ComObject<ThreadSink, IDispatch> {
 public:
  HRESULT QueryInterfaceExtra(REFIID riid, void** ppv) override {
    if (riid != kProbeEventsIid) return E_NOINTERFACE;
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
    if (id != kProbeTick || p->cArgs != 3) return DISP_E_BADPARAMCOUNT;
    std::lock_guard<std::mutex> hold(lock);
    threads.push_back(std::this_thread::get_id());
    texts.emplace_back(BstrView(p->rgvarg[1].bstrVal));
    indexes.push_back(p->rgvarg[0].lVal);
    return S_OK;
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> hold(lock);
    return threads.size();
  }
  std::mutex lock;
  std::vector<std::thread::id> threads;
  std::vector<std::string> texts;
  std::vector<LONG> indexes;
};

TEST_F(RemoteProcessTest, EventsReachTheSinkOnTheApartmentThatAdvisedIt) {
  Register(300, 50);
  ApartmentScope apartment;
  ComPtr<IDispatch> probe = Create();
  ASSERT_TRUE(probe);
  ComPtr<ThreadSink> sink = MakeObject<ThreadSink>();
  DWORD cookie = 0;
  ASSERT_EQ(Advise(probe.Get(), kProbeEventsIid, static_cast<IDispatch*>(sink.Get()), &cookie), S_OK);
  ASSERT_EQ(CallMethod(probe.Get(), kProbeFire, {Variant(LONG(4)), Variant(SHORT(7))}), S_OK);
  // Events that did not come while the call waited arrive when this thread pumps.
  apartment.Get()->PumpUntil([&] { return sink->Count() == 4; });
  ASSERT_EQ(sink->Count(), 4u);
  for (auto id : sink->threads) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_EQ(sink->texts[3], "tick");
  EXPECT_EQ(sink->indexes, (std::vector<LONG>{0, 1, 2, 3}));

  // After Unadvise, nothing more arrives; the server drops its proxy of the sink.
  ASSERT_EQ(Unadvise(probe.Get(), kProbeEventsIid, cookie), S_OK);
  ASSERT_EQ(CallMethod(probe.Get(), kProbeFire, {Variant(LONG(2)), Variant(SHORT(7))}), S_OK);
  EXPECT_EQ(Unadvise(probe.Get(), kProbeEventsIid, cookie), CONNECT_E_NOCONNECTION);
  apartment.Get()->Pump();
  EXPECT_EQ(sink->Count(), 4u);
}

// A window handle handed to the server means something only here: the server's messages for it
// come back over this client's connection, in the order sent, with their data whole.
TEST_F(RemoteProcessTest, WindowMessagesReachTheCallingClientsProcess) {
  Register(300, 50);
  struct Received {
    std::int32_t window;
    std::uint32_t message, wParam;
    std::string data;
  };
  std::mutex lock;
  std::vector<Received> received;
  remote::SetWindowMessageHandler([&](std::int32_t window, std::uint32_t message, std::uint32_t wParam,
                                      std::span<const std::uint8_t> data) {
    std::lock_guard<std::mutex> hold(lock);
    received.push_back({window, message, wParam, std::string(data.begin(), data.end())});
  });
  EXPECT_FALSE(remote::CallingClientWindows());  // no client's call runs on this thread
  {
    ComPtr<IDispatch> probe = Create();
    ASSERT_TRUE(probe);
    const std::string big(100000, 'x');
    EXPECT_EQ(CallLong(probe.Get(), kProbeWindowMessage,
                       {Variant(LONG(77)), Variant(LONG(0x219)), Variant(LONG(0x8004)), Variant("first")}), 1);
    EXPECT_EQ(CallLong(probe.Get(), kProbeWindowMessage,
                       {Variant(LONG(-5)), Variant(LONG(1)), Variant(LONG(2)), Variant(big.c_str())}), 1);
    ASSERT_TRUE(Eventually([&] {
      std::lock_guard<std::mutex> hold(lock);
      return received.size() == 2;
    }));
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(received[0].window, 77);
    EXPECT_EQ(received[0].message, 0x219u);
    EXPECT_EQ(received[0].wParam, 0x8004u);
    EXPECT_EQ(received[0].data, "first");
    EXPECT_EQ(received[1].window, -5);
    EXPECT_EQ(received[1].data, big);
  }
  remote::SetWindowMessageHandler(nullptr);
}

TEST_F(RemoteProcessTest, CallsOnAProxyWhoseServerIsGoneFailDisconnected) {
  Register(300, 50);
  ComPtr<IDispatch> probe = Create();
  ASSERT_TRUE(probe);
  const long pid = CallLong(probe.Get(), kProbePid);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
  EXPECT_TRUE(Eventually([&] { return CallMethod(probe.Get(), kProbeNothing, {}) == RPC_E_DISCONNECTED; }));
  // A new creation starts a new server.
  ComPtr<IDispatch> again = Create();
  ASSERT_TRUE(again);
  EXPECT_NE(CallLong(again.Get(), kProbePid), pid);
}

}  // namespace

namespace {

TEST_F(RemoteProcessTest, ClassObjectLocksKeepTheServerAndADeadClientsLocksAreGivenBack) {
  Register(5000, 50);
  ComPtr<IDispatch> observer = Create();
  ASSERT_TRUE(observer);
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(m_clsid, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory, factory.ReleaseAndGetVoidAddress()),
            S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(CallLong(observer.Get(), kProbeLiveObjects), 2);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);  // no lock left to give back: the count is not touched
  EXPECT_EQ(CallLong(observer.Get(), kProbeLiveObjects), 1);
  {
    ComPtr<IDispatch> made;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, made.ReleaseAndGetVoidAddress()), S_OK);
    EXPECT_EQ(CallLong(made.Get(), kProbeLiveObjects), 2);
  }
  EXPECT_TRUE(Eventually([&] { return CallLong(observer.Get(), kProbeLiveObjects) == 1; }));

  const auto file = (m_folder / "lock.txt").string();
  auto locker = StartClient("lock", file);
  ASSERT_TRUE(locker);
  ASSERT_TRUE(Eventually([&] { return Field(ReadFile(file), "locked") == 1; }));
  EXPECT_EQ(CallLong(observer.Get(), kProbeLiveObjects), 2);
  locker->Kill();
  locker->Wait();
  EXPECT_TRUE(Eventually([&] { return CallLong(observer.Get(), kProbeLiveObjects) == 1; }));
}

}  // namespace

namespace {

// The probe's interface as a client program declares it, and its typed proxy: each slot is a
// call by dispatch identifier.
struct IProbe : IDispatch {
  static constexpr IID kIid = kProbeIid;
  using InterfaceBase = IDispatch;
  virtual HRESULT Add(LONG a, LONG b, LONG* sum) = 0;
  virtual HRESULT Fail() = 0;

 protected:
  ~IProbe() = default;
};

class ProbeProxy final : public ComObject<ProbeProxy, IProbe> {
 public:
  explicit ProbeProxy(IDispatch* remote) : m_remote(remote) {}
  static HRESULT Make(IDispatch* remote, void** ppv) {
    return MakeObject<ProbeProxy>(remote)->QueryInterface(kProbeIid, ppv);
  }
  HRESULT Add(LONG a, LONG b, LONG* sum) override {
    Variant result;
    const HRESULT hr = CallMethod(m_remote.Get(), kProbeAdd, {Variant(a), Variant(b)}, &result);
    if (SUCCEEDED(hr)) *sum = result.lVal;
    return hr;
  }
  HRESULT Fail() override { return CallMethod(m_remote.Get(), kProbeFail, {}); }
  // Error information and connection points are the dispatch proxy's.
  HRESULT QueryInterfaceExtra(REFIID riid, void** ppv) override {
    if (riid != IID_ISupportErrorInfo && riid != IID_IConnectionPointContainer) return E_NOINTERFACE;
    return m_remote->QueryInterface(riid, ppv);
  }
  HRESULT GetTypeInfoCount(UINT* count) override { return m_remote->GetTypeInfoCount(count); }
  HRESULT GetTypeInfo(UINT i, LCID lcid, ITypeInfo** info) override { return m_remote->GetTypeInfo(i, lcid, info); }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
    return m_remote->GetIDsOfNames(riid, names, count, lcid, ids);
  }
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                 UINT* argErr) override {
    return m_remote->Invoke(id, riid, lcid, flags, params, result, info, argErr);
  }

 private:
  ComPtr<IDispatch> m_remote;
};

TEST_F(RemoteProcessTest, InterfaceSlotsReachTheServerThroughATypedProxy) {
  Register(300, 50);
  remote::RegisterInterfaceProxy(kProbeIid, &ProbeProxy::Make);
  const IID unknownIid = MakeGuid("{9A3E52C1-7D40-4B8E-9F1A-2C6D8E0B4A7E}");
  MULTI_QI wanted[2] = {{&kProbeIid, nullptr, S_OK}, {&unknownIid, nullptr, S_OK}};
  ASSERT_EQ(CoCreateInstanceEx(m_clsid, nullptr, CLSCTX_LOCAL_SERVER, nullptr, 2, wanted), CO_S_NOTALLINTERFACES);
  EXPECT_EQ(wanted[1].hr, E_NOINTERFACE);
  ComPtr<IProbe> probe;
  probe.Attach(static_cast<IProbe*>(wanted[0].pItf));
  LONG sum = 0;
  EXPECT_EQ(probe->Add(40, 2, &sum), S_OK);
  EXPECT_EQ(sum, 42);
  EXPECT_EQ(probe->Fail(), HostErrorToHResult(1127));
  EXPECT_EQ(TakeErrorDescription(probe.Get(), IID_IDispatch), "Must use a setXXXLink function");
}

}  // namespace
