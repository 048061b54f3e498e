#include "veld_nc_control_trace.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "TracingControl.h"

namespace veld::nc_tool {

namespace {

// The trace of this process's control (in place until the process ends) and its file.
testing::TracingControl* g_trace = nullptr;
std::string g_traceFile;

void WriteTrace() {
  std::FILE* out = std::fopen(g_traceFile.c_str(), "w");
  if (out == nullptr) {
    std::fprintf(stderr, "%s: the control's trace cannot be written\n", g_traceFile.c_str());
    return;
  }
  for (const std::string& line : g_trace->TakeLines()) std::fprintf(out, "%s\n", line.c_str());
  std::fclose(out);
}

}  // namespace

bool TraceControlCallsIfAsked(std::string& error) {
  const char* file = std::getenv("VELD_NC_CONTROL_TRACE");
  if (file == nullptr || *file == '\0' || g_trace != nullptr) return true;
  // Never removed: the class table hands it out as long as the process runs.
  g_trace = new testing::TracingControl();
  if (FAILED(g_trace->Installed())) {
    error = "the control's calls cannot be traced";
    return false;
  }
  g_traceFile = file;
  std::atexit(&WriteTrace);
  return true;
}

}  // namespace veld::nc_tool
