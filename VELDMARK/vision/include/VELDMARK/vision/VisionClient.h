#pragma once
// The client of the optional vision system. A program's vision command (custom code 15 of group
// 1) becomes a block that, once the machine stands still, has the vision system measure and then
// moves the machine by the correction it reports. The vision system is the outside library
// "InsightX.dll"; the client loads it only from the installation's program folder, and only when
// it is one of the loaded extension libraries. Without it, a vision command stops the run with
// "Vision System Not Present".
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "VELDMARK/core/CtlDriverTable.h"

namespace outside {
class VisionSystem;
}
namespace vm::sys {
class SharedLibrary;
}

namespace veld {

struct CtlCore;
struct NcBlock;
struct NcBlockList;
struct NcContext;

inline constexpr const char* kVisionLibraryName = "InsightX.dll";
inline constexpr int kVisionCommandCode = 15;  // in custom-code group 1
inline constexpr int kVisionNotPresentCode = 24;
inline constexpr int kVisionProtocolBase = 256;

class CVisionClient {
 public:
  // The library is looked for in `libraryFolder` only.
  explicit CVisionClient(std::filesystem::path libraryFolder);
  ~CVisionClient();
  CVisionClient(const CVisionClient&) = delete;
  CVisionClient& operator=(const CVisionClient&) = delete;

  // Start-up: the object from the library (when it is loaded as an extension library), its
  // protocol version, initialisation and connection check (the operator may retry); with a
  // connection, driver slots 32 and 36 chained. The vision command is registered in every case.
  void Init(CtlCore* core);
  // The same with an object made elsewhere (owned; released through its Release).
  void Init(CtlCore* core, outside::VisionSystem* object);
  // Disconnects and releases the object and unloads the library.
  void Free();

  bool HasObject() const { return object_ != nullptr; }
  int ProtocolVersion() const { return version_; }
  const std::string& ErrorText() const { return errorText_; }

  // The chained driver slots, and the vision command block by phase.
  int OnRunEnd(CtlCore* core);
  int OnErrorText(CtlCore* core, char* text256);
  int OnCommand(CtlCore* core, NcBlock* block, int phase);

 private:
  outside::VisionSystem* Load();
  void Connect(outside::VisionSystem* object);
  void Fail(CtlCore* core, const std::string& text);
  int Poll(CtlCore* core);
  bool Correct(CtlCore* core, const double* values, int count);

  std::filesystem::path folder_;
  std::unique_ptr<vm::sys::SharedLibrary> library_;
  outside::VisionSystem* object_ = nullptr;
  CtlCore* core_ = nullptr;
  bool errorPending_ = false;
  bool responsePending_ = false;
  std::string errorText_;
  CtlOpFn prevRunEnd_ = nullptr;
  CtlTextFn prevErrorText_ = nullptr;
  int version_ = kVisionProtocolBase;
};

// The custom-code handler of the vision command and the function of its callback block.
int vision_command_code(int stage, NcContext* ctx, NcBlockList* list);
int vision_command_block(CtlCore* core, NcBlock* block, int phase);

// Makes ctl_init create the client (library from the program folder) and ctl_free free it.
void ctl_install_vision_steps();

}  // namespace veld
