#pragma once
// The application's side of the controller paths: a controller thread registers with the
// application's worker-thread list, so the end of the program waits for it; inputs mapped to a
// key follow the keys the application's windows see.
#include "VELDMARK/controller/ControllerHost.h"

class CQOVA32App;

class ShellControllerHost : public veld::ControllerHost {
 public:
  explicit ShellControllerHost(CQOVA32App& app) : app_(app) {}
  // The calling thread joins the list; the UI thread, which does the waiting, never does.
  void RegisterThread() override;
  std::optional<std::string> FindDataFile(const char* name) override;
  // As the application's windows have seen the key.
  bool IsKeyDown(int virtualKey) override;

 private:
  CQOVA32App& app_;
};
