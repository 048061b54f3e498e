/*
 * Connects the core to a vision object, either made by the outside library or handed in, and
 * chains the core's run-end and error-text slots to it. Init stores the core before Connect, which
 * needs its driver table for the hooks. The hooks are plain functions that reach the client
 * through the core. A failure recorded by Fail stays pending until the run ends, and meanwhile
 * supplies the text for the controller error.
 */
#include "VELDMARK/vision/VisionClient.h"

#include <cstdio>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/UiPort.h"
#include "outside/vision/VisionSystem.h"
#include "platform/sys/Files.h"
#include "platform/sys/Folders.h"
#include "platform/sys/Library.h"

namespace veld {

namespace vision_detail {

constexpr const char* kNotResponding =
    "Vision System Not Responding.\nVerify connections and communications parameters and try again.\n\n"
    "Retry Communication?";
constexpr const char* kNotVerified = "Unable to verify Vision System connection.\nVision System may not function properly.";
constexpr int kProtocolLast = 511;

// Stays in the driver table even when the core has no client; it then answers 1, as OnRunEnd does
// without a previous entry.
int RunEnd(CtlCore* core) {
  CVisionClient* client = core->visionClient;
  return client != nullptr ? client->OnRunEnd(core) : 1;
}

int ErrorText(CtlCore* core, char* text256) {
  CVisionClient* client = core->visionClient;
  return client != nullptr ? client->OnErrorText(core, text256) : 0;
}

}  // namespace vision_detail

using namespace vision_detail;

CVisionClient::CVisionClient(std::filesystem::path libraryFolder) : folder_(std::move(libraryFolder)) {}

CVisionClient::~CVisionClient() { Free(); }

void CVisionClient::Init(CtlCore* core) {
  core_ = core;
  outside::VisionSystem* object = nullptr;
  if (ctl_services().shell->IsExtensionDllLoaded(kVisionLibraryName)) object = Load();
  Connect(object);
  ctl_add_custom_code(core, 1, kVisionCommandCode, &vision_command_code);
}

void CVisionClient::Init(CtlCore* core, outside::VisionSystem* object) {
  core_ = core;
  Connect(object);
  ctl_add_custom_code(core, 1, kVisionCommandCode, &vision_command_code);
}

// Outside code runs in this process: only a library of the installation's own folder that no one
// but its owner may have replaced is loaded, and where it came from is logged.
outside::VisionSystem* CVisionClient::Load() {
  const std::filesystem::path path = folder_ / kVisionLibraryName;
  if (!vm::sys::IsProtectedEntry(path)) {
    LogPrintf(LOG_WARNING, "Vision library '%s' is missing, not a plain file or writable by others: not loaded",
              path.c_str());
    return nullptr;
  }
  std::string error;
  library_ = vm::sys::SharedLibrary::Open(path, &error);
  if (library_ == nullptr) {
    LogPrintf(LOG_WARNING, "Vision library '%s' could not be loaded: %s", path.c_str(), error.c_str());
    return nullptr;
  }
  auto* create = library_->Function<outside::CreateVisionSystemObjectFn>(outside::kCreateVisionSystemObject);
  outside::VisionSystem* object = create != nullptr ? create() : nullptr;
  if (object == nullptr) {
    LogPrintf(LOG_WARNING, "Vision library '%s' made no vision object", path.c_str());
    // Nothing from the library is in use here, so it can be unloaded at once.
    library_.reset();
    return nullptr;
  }
  LogPrintf(LOG_VERBOSE, "Vision library loaded from '%s'", path.c_str());
  return object;
}

void CVisionClient::Connect(outside::VisionSystem* object) {
  if (object == nullptr) return;
  char text[256] = {};
  double first = 0;
  double second = 0;
  const int32_t version = object->ReadResult(text, sizeof text, &first, &second);
  // The return value of this first read is taken as the protocol version. Only 256 to 511 is
  // accepted: 300 is stored, while 600 or a negative result leaves version_ as it was.
  if (version >= kVisionProtocolBase && version <= kProtocolLast) version_ = version;
  if (object->Initialise() < 0) {
    LogPrintf(LOG_WARNING, "The vision system did not initialise");
    // The object's code lives in the library, so it is released before the library is unloaded.
    object->Release();
    library_.reset();
    return;
  }
  // Stored before the connection check: if the operator gives up, the client still owns the object
  // and Free releases it, but the slots are not hooked.
  object_ = object;
  while (object_->CheckConnection() != 0) {
    MessageBoxRequest ask;
    ask.text = kNotResponding;
    ask.buttons = MbButtons::YesNo;
    ask.icon = MbIcon::Question;
    // Where nobody can answer, asking again would never end.
    ask.defaultButton = 1;
    if (GetUiPort().MessageBox(ask) != IDYES) {
      MessageBoxRequest told;
      told.text = kNotVerified;
      told.icon = MbIcon::Warning;
      GetUiPort().MessageBox(told);
      return;
    }
  }
  // Hooked once per table: the hooks find the core's client, so a client connected again keeps
  // the entries the first one replaced.
  CtlDriverTable* t = core_ != nullptr ? core_->driver : nullptr;
  // Hooking again would store RunEnd as its own previous entry, and OnRunEnd would then call
  // itself without end.
  if (t != nullptr && ctl_slot<kSlotRunEnd>(t) != &vision_detail::RunEnd) {
    prevRunEnd_ = ctl_set_slot<kSlotRunEnd>(t, &vision_detail::RunEnd);
    prevErrorText_ = ctl_set_slot<kSlotErrorText>(t, &vision_detail::ErrorText);
  }
}

// Can run twice, as the destructor calls it too: object_ is cleared after the release. The library
// goes last because Disconnect and Release run code inside it.
void CVisionClient::Free() {
  if (object_ != nullptr) {
    object_->Disconnect();
    object_->Release();
    object_ = nullptr;
  }
  library_.reset();
}

// Drops a pending failure, so its text is not shown for a controller error of a later run.
int CVisionClient::OnRunEnd(CtlCore* core) {
  errorPending_ = false;
  responsePending_ = false;
  if (object_ != nullptr) object_->Cancel();
  return prevRunEnd_ != nullptr ? prevRunEnd_(core) : 1;
}

int CVisionClient::OnErrorText(CtlCore* core, char* text256) {
  // Other sources can raise the same status code, so the flag decides whether the text is the
  // vision system's. Text beyond 255 characters is cut.
  if (ctl_status_code(core) == kCtlControllerError && errorPending_) {
    std::snprintf(text256, 256, "%s", errorText_.c_str());
    return 1;
  }
  return prevErrorText_ != nullptr ? prevErrorText_(core, text256) : 0;
}

// The flag and text are set before the status code, so that OnErrorText finds them once the code
// is there.
void CVisionClient::Fail(CtlCore* core, const std::string& text) {
  errorPending_ = true;
  errorText_ = text;
  LogPrintf(LOG_WARNING, "%s", text.c_str());
  ctl_set_status_code(core, kCtlControllerError);
}

}  // namespace veld
