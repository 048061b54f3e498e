#pragma once
// The named mutex that VELDMARK holds while it runs and that VeldSetup takes without waiting, so
// that only one of the two programs runs at a time (the restart helper waits on it too).

namespace veld {

inline constexpr const char* kAppMutexName = "VeldmarkAppMutex";

}  // namespace veld
