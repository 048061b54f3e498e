#pragma once
// What the machine-folder model and the dialog bases need of the program they run in: its data
// folder, its application profile, its machine, its message boxes, its expression evaluator and
// its resources. The model reaches the program only through the host the program installs at its
// start (VELDMARK's, for itself, VeldSetup and Tandrel: VELDMARK/core/VeldMachinesHost.h), as it
// installs its UI port; a test installs the host it runs the model with.
#include <cstdint>
#include <string>
#include <vector>

struct SmartEditMachine;

class CMachinesHost {
 public:
  virtual ~CMachinesHost() = default;

  // The folder of "Controls.ini" and the machine folders, with a trailing separator.
  virtual std::string DataFolder() = 0;
  // An integer of the application profile (the default when it is absent), and its writing.
  virtual int GetProfileInt(const char* section, const char* key, int defaultValue) = 0;
  virtual bool WriteProfileInt(const char* section, const char* key, int value) = 0;
  // A display precision of the profile's [Defaults] (`ValueDispPrec`, `AngleDispPrec`), unclamped.
  virtual long GetDisplayPrecision(const char* key, long defaultValue) = 0;
  // Makes the machine of `folder` (with its trailing separator) the program's machine, with the
  // configuration file its "CtlIdent.ini" names (`config`: empty for none, a bare name is a file
  // of the folder).
  virtual void SetMachine(const std::string& folder, const std::string& config) = 0;
  // The machine the numeric fields are shown for: units, axes, the rotary axis's units.
  virtual SmartEditMachine Machine() = 0;
  // A message box with the text and an OK button.
  virtual void ShowMessage(const std::string& text) = 0;
  // The value of the expression `text`, or 0 with the evaluator's error code in *error; `reduced`
  // takes arithmetic and the nine functions only.
  virtual double Evaluate(const std::string& text, bool reduced, int* error) = 0;
  // The text of an evaluator error code.
  virtual std::string ErrorText(int code) = 0;
  // The bytes of the resource `id` of the type ("BITMAP"); false when there is none.
  virtual bool FindResource(int id, const char* type, std::vector<std::uint8_t>& bytes) = 0;
};

// The installed host. Using the model with none installed is a fault of the program: it ends
// with a message on stderr.
CMachinesHost& GetMachinesHost();
// Installs a host (not owned; it must outlive its use) or, with null, none; answers the host that
// was installed before (null for none).
CMachinesHost* SetMachinesHost(CMachinesHost* host);
