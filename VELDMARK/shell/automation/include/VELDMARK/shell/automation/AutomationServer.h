#pragma once
// Serving "VELDMARK.Wrapper" to other programs of the same user over the component layer's local
// server channel (a per-user socket, the peer's credentials checked). The object is created and
// called on the UI thread's apartment; each call is logged with the calling process's ids.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/Apartment.h"
#include "platform/com/remote/LocalServer.h"
#include "platform/sys/Event.h"

namespace veld {

class CMyFactory;

// The class table entry of the program (LocalServer32 = the program, "-Embedding" when a client
// starts it).
vm::com::remote::LocalClassRegistration VeldmarkClassRegistration();

// Handles "-RegServer" and "-UnregServer" (and "/..." forms) among the program's arguments (the
// program's name not included): true when one was given, with the exit code in *exitCode.
bool HandleRegistrationSwitch(const std::vector<std::string>& args, int* exitCode);

// True when the arguments carry "-Embedding" (a client started the program).
bool HasEmbeddingSwitch(const std::vector<std::string>& args);

class AutomationServer {
 public:
  // ui: the UI thread's apartment, on which the factory and the object run.
  AutomationServer(CMyFactory& factory, std::shared_ptr<vm::com::Apartment> ui);
  ~AutomationServer();
  AutomationServer(const AutomationServer&) = delete;
  AutomationServer& operator=(const AutomationServer&) = delete;

  // Starts listening on a thread of its own. The server stays up as long as the program runs:
  // the program's end, not the last client, ends it. Until Accept, a client's creation is
  // refused at once with RPC_E_SERVERCALL_RETRYLATER: the program is starting up, and may wait
  // on its operator in a box.
  void Start();
  // From now on clients get the object (the main window exists). Starts the server when
  // Start has not.
  void Accept();
  // The program was started by a client ("-Embedding"). A client waits only so long for a start
  // (ipc::ActivationOptions); once every client that waited for this one has given up and none is
  // connected, a program no client reached is asked to end (CMyFactory::NoClientCame). Call after
  // Accept.
  void EndIfNoClientComes();
  // Stops listening and ends open connections. Close the UI apartment first, so that calls still
  // waiting for the UI thread fail instead of waiting for it.
  void Stop();

 private:
  static HRESULT Create(REFIID riid, void** ppv);
  HRESULT CreateOnUiThread(REFIID riid, void** ppv);

  CMyFactory& factory_;
  std::shared_ptr<vm::com::Apartment> ui_;
  std::unique_ptr<vm::com::remote::LocalServerModule> module_;
  std::thread thread_;
  std::atomic<bool> accepting_{false};
  // EndIfNoClientComes's wait, ended early by Stop.
  std::thread clientWatch_;
  vm::sys::Event stopClientWatch_{true, false};
};

}  // namespace veld
