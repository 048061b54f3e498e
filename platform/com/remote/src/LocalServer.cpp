#include "platform/com/remote/LocalServer.h"

#include "Link.h"
#include "ServerRequests.h"
#include "WorkerPool.h"
#include "platform/com/ClassTable.h"
#include "platform/com/remote/Activation.h"
#include "platform/com/remote/ChannelServer.h"
#include "platform/com/remote/RemoteCom.h"
#include "platform/sys/Event.h"
#include "platform/sys/Folders.h"

#include <atomic>
#include <cctype>
#include <map>
#include <set>
#include <thread>

namespace vm::com::remote {

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

ServerCommand ParseServerCommandLine(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '-' && line[i] != '/') continue;
    const std::string_view rest = line.substr(i + 1);
    if (EqualsNoCase(rest, "UnregServer")) return ServerCommand::Unregister;
    if (EqualsNoCase(rest, "RegServer")) return ServerCommand::Register;
  }
  return ServerCommand::Run;
}

struct LocalServerModule::Impl final : detail::ServerContext {
  std::vector<LocalServerClass> classes;
  LocalServerOptions options;

  std::atomic<LONG> lockCount{0};
  std::atomic<bool> activity{false};
  sys::Event shutdown{false, false};  // auto-reset: signalled by each drop of the count to 0
  sys::Event quit{true, false};
  std::atomic<bool> stopMonitor{false};
  std::atomic<bool> suspended{false};
  std::atomic<std::uint64_t> countdowns{0};

  std::mutex lock;  // sessions, listening state
  std::set<std::shared_ptr<detail::Link>> sessions;
  std::map<const detail::Link*, LONG> clientLocks;  // LockServer locks per connection
  std::unique_ptr<ipc::ChannelServer> server;
  std::vector<std::unique_ptr<sys::NamedMutex>> instanceLocks;
  std::unique_ptr<detail::WorkerPool> pool;
  std::atomic<std::uint32_t> runningOnReaders{0};  // calls run on the thread that read them

  HRESULT CreateObject(REFCLSID clsid, REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (suspended.load()) return CO_E_SERVER_STOPPING;
    for (const auto& entry : classes)
      if (entry.clsid == clsid) return entry.create ? entry.create(riid, ppv) : E_UNEXPECTED;
    return REGDB_E_CLASSNOTREG;
  }

  HRESULT LockServer(detail::Link& link, bool take) override {
    {
      std::lock_guard<std::mutex> hold(lock);
      LONG& held = clientLocks[&link];
      if (!take && held == 0) return S_OK;  // a client cannot give back locks it never took
      held += take ? 1 : -1;
      if (held == 0) clientLocks.erase(&link);
    }
    if (take)
      Lock();
    else
      Unlock();
    return S_OK;
  }

  LONG Lock() { return ++lockCount; }
  LONG Unlock() {
    const LONG left = --lockCount;
    if (left == 0) {
      activity.store(true);
      shutdown.Set();
    }
    return left;
  }

  void Submit(const std::shared_ptr<detail::Link>& link, std::function<void()> work) override {
    // On the connection's reader: a client with its limit of calls in flight is not read further
    // until one of them is answered.
    if (!link->AcquireRequestSlot()) return;
    // On the thread that read it, while the connection is read on by another: no thread switch
    // on the way in. Such calls count against the same bound as the workers.
    if (++runningOnReaders <= options.maxWorkers) {
      const bool ran = link->RunWhileOthersRead(work);
      --runningOnReaders;
      if (ran) {
        link->ReleaseRequestSlot();
        return;
      }
    } else {
      --runningOnReaders;
    }
    std::lock_guard<std::mutex> hold(lock);
    if (!pool) {
      link->ReleaseRequestSlot();
      return;
    }
    pool->Submit([link, work = std::move(work)] {
      work();
      link->ReleaseRequestSlot();
    });
  }

  // No new objects from here on: the sockets close (a client that comes now starts a fresh
  // server) and the instance locks go to that successor. Open connections keep being served.
  void Suspend() {
    suspended.store(true);
    std::vector<std::unique_ptr<sys::NamedMutex>> released;
    {
      std::lock_guard<std::mutex> hold(lock);
      if (server) server->StopListening();
      released.swap(instanceLocks);
    }
    for (auto& held : released) held->Unlock();
  }

  void Monitor() {
    for (;;) {
      shutdown.Wait();
      if (stopMonitor.load()) return;
      do {
        activity.store(false);
        ++countdowns;
      } while (shutdown.Wait(options.idleMs) && !stopMonitor.load());
      if (stopMonitor.load()) return;
      if (activity.load() || lockCount.load() != 0) continue;
      Suspend();
      if (activity.load() || lockCount.load() != 0) continue;
      quit.Set();
      return;
    }
  }

  void OnAccept(std::shared_ptr<ipc::Channel> channel) {
    auto link = detail::Link::Make(
        std::move(channel), detail::Link::Side::Server,
        [this](const std::shared_ptr<detail::Link>& from, proto::Kind kind, std::uint32_t requestId,
               ipc::WireReader& body) { detail::HandleRequest(*this, from, kind, requestId, body); },
        [this](detail::Link& closed) {
          std::shared_ptr<detail::Link> gone;
          LONG locks = 0;
          {
            std::lock_guard<std::mutex> hold(lock);
            for (auto it = sessions.begin(); it != sessions.end(); ++it)
              if (it->get() == &closed) {
                gone = *it;  // dropped after the lock, on this (the reader's) thread
                sessions.erase(it);
                break;
              }
            if (auto held = clientLocks.find(&closed); held != clientLocks.end()) {
              locks = held->second;
              clientLocks.erase(held);
            }
          }
          // A client that went without giving back its locks gives them back now.
          while (locks-- > 0) Unlock();
        });
    {
      std::lock_guard<std::mutex> hold(lock);
      sessions.insert(link);
    }
    link->Start();
  }
};

LocalServerModule::LocalServerModule(std::vector<LocalServerClass> classes, LocalServerOptions options)
    : m_impl(std::make_unique<Impl>()) {
  m_impl->classes = std::move(classes);
  m_impl->options = options;
}

LocalServerModule::~LocalServerModule() = default;

LONG LocalServerModule::Lock() { return m_impl->Lock(); }

LONG LocalServerModule::Unlock() { return m_impl->Unlock(); }

LONG LocalServerModule::LockCount() const { return m_impl->lockCount.load(); }

bool LocalServerModule::Suspended() const { return m_impl->suspended.load(); }

std::size_t LocalServerModule::Connections() const {
  std::lock_guard<std::mutex> hold(m_impl->lock);
  return m_impl->sessions.size();
}

std::uint64_t LocalServerModule::IdleCountdowns() const { return m_impl->countdowns.load(); }

void LocalServerModule::Quit() { m_impl->quit.Set(); }

int LocalServerModule::Main(int argc, char** argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    if (i) line += ' ';
    line += argv[i];
  }
  switch (ParseServerCommandLine(line)) {
    case ServerCommand::Register:
      return RegisterServer(sys::ExecutablePath().string());
    case ServerCommand::Unregister:
      return UnregisterServer();
    case ServerCommand::Run:
      break;
  }
  return Run();
}

// Every class written, or taken out, in one change of the store: another process sees all of them
// or none, and a failure leaves the store as it was.
HRESULT LocalServerModule::RegisterServer(const std::string& programPath) {
  return ChangeClassesAtOnce([&] {
    for (const auto& entry : m_impl->classes) {
      const HRESULT hr = RegisterLocalServerClass(entry.clsid, entry.registration, programPath);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  });
}

HRESULT LocalServerModule::UnregisterServer() {
  return ChangeClassesAtOnce([&] {
    for (const auto& entry : m_impl->classes) {
      const HRESULT hr = UnregisterLocalServerClass(entry.clsid, entry.registration);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  });
}

int LocalServerModule::Run() {
  Impl& m = *m_impl;
  ipc::ChannelServer::Options serverOptions;
  serverOptions.limits.maxFrame = m.options.maxFrame;
  serverOptions.limits.maxInFlight = m.options.maxInFlight;
  serverOptions.limits.stallMs = m.options.stallMs;
  serverOptions.receiveBudget = m.options.receiveBudget;
  {
    std::lock_guard<std::mutex> hold(m.lock);
    m.server = std::make_unique<ipc::ChannelServer>(serverOptions);
    m.pool = std::make_unique<detail::WorkerPool>(m.options.maxWorkers);
  }
  bool listening = !m.classes.empty();
  for (const auto& entry : m.classes) {
    const std::string name = "com-server-" + GuidToStringNoBraces(entry.clsid);
    auto instance = ipc::TakeInstanceLock(name, m.options.instanceWaitMs);
    const auto path = instance ? SocketPathForClass(entry.clsid) : std::filesystem::path();
    if (path.empty() || !m.server->Listen(path)) {
      if (instance) instance->Unlock();
      listening = false;
      break;
    }
    std::lock_guard<std::mutex> hold(m.lock);
    m.instanceLocks.push_back(std::move(instance));
  }
  std::thread monitor;
  if (listening) {
    m.server->Start([&m](std::shared_ptr<ipc::Channel> channel, const ipc::PeerCredentials&) {
      m.OnAccept(std::move(channel));
    });
    monitor = std::thread([&m] { m.Monitor(); });
    m.quit.Wait();
  }
  // Stop taking objects, let running calls finish, then close what is left.
  m.Suspend();
  if (listening) sys::SleepMs(m.options.pauseMs);
  m.stopMonitor.store(true);
  m.shutdown.Set();
  if (monitor.joinable()) monitor.join();
  m.server->Stop();
  std::set<std::shared_ptr<detail::Link>> sessions;
  std::map<const detail::Link*, LONG> clientLocks;  // LockServer locks per connection
  {
    std::lock_guard<std::mutex> hold(m.lock);
    sessions = m.sessions;
  }
  for (auto& link : sessions) link->Close();
  sessions.clear();
  std::unique_ptr<detail::WorkerPool> pool;
  {
    std::lock_guard<std::mutex> hold(m.lock);
    pool = std::move(m.pool);
  }
  pool->Stop();
  // Closed links leave the session set from their reader threads, and calls still running on
  // those threads end; wait for that.
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(m.lock);
      if (m.sessions.empty() && m.runningOnReaders.load() == 0) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return listening ? 0 : 1;
}

}  // namespace vm::com::remote
