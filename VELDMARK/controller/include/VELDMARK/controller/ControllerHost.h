#pragma once
// What the controller paths need of the application shell: registering a worker thread so the
// program waits for it at exit, finding a data file, and making the main window active again.
// The shell installs its own implementation at start-up, before any worker thread exists; until
// then the default finds data files through the machine settings and does nothing else.

#include <optional>
#include <string>

namespace veld {

class ControllerHost {
 public:
  virtual ~ControllerHost() = default;
  // Registers the calling thread with the application.
  virtual void RegisterThread() {}
  // The first existing copy of a file: machine folder, data folder, program folder.
  virtual std::optional<std::string> FindDataFile(const char* name);
  // Makes the main window of the calling thread the active window again.
  virtual void ActivateMainWindow() {}
  // True while the key (virtual-key number) is held down in the program's windows; without a
  // shell no key is.
  virtual bool IsKeyDown(int /*virtualKey*/) { return false; }
};

ControllerHost& GetControllerHost();
// Installs a host (not owned) or, with null, the default again.
void SetControllerHost(ControllerHost* host);

}  // namespace veld
