// A command-line client of "VELDMARK.Wrapper" for the second-process test: creates the object
// (which starts the program when none runs), calls the members named on the command line in
// order, prints one line per call and lets go of the object.
//
//   veldmark_wrapper_client visible | show | hide | state | load <file> | loaded <file> |
//                           close <file> | closeall ...
//
// Prints "<member> = <value>" for each call; exits 0, 2 when a call failed (with the failure on
// standard error), 1 for a bad command line or when the object cannot be made (with the code and
// the reason on standard output).
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/ClassTable.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/HResult.h"
#include "platform/com/Variant.h"
#include "platform/com/remote/RemoteCom.h"

namespace {

using vm::com::Variant;

constexpr DISPID kAppVisible = 1, kAppState = 2, kLoadFile = 3, kIsFileLoaded = 4, kCloseFile = 5,
                 kCloseAllFiles = 6;

std::string Text(const Variant& v) {
  if (v.vt == VT_BOOL) return v.boolVal ? "1" : "0";
  if (v.vt == VT_I4) return std::to_string(v.lVal);
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  vm::com::remote::InstallLocalActivator();
  CLSID clsid{};
  if (FAILED(CLSIDFromProgID("VELDMARK.Wrapper", &clsid))) {
    std::fprintf(stderr, "VELDMARK.Wrapper is not registered\n");
    return 1;
  }
  vm::com::ComPtr<IDispatch> object;
  const HRESULT made = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                                 object.ReleaseAndGetVoidAddress());
  if (FAILED(made)) {
    // What a script would show: the code, its text and the reason the activation gave.
    std::string reason = vm::com::ErrorMessage(made);
    vm::com::ComPtr<IErrorInfo> info;
    vm::com::Bstr description;
    if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) == S_OK && info &&
        SUCCEEDED(info->GetDescription(description.ReleaseAndGetAddressOf())) && description.Length() != 0)
      reason += "; " + description.Str();
    std::printf("VELDMARK.Wrapper could not be made (0x%08x): %s\n", static_cast<unsigned>(made), reason.c_str());
    return 1;
  }
  int exitCode = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& command = args[i];
    const bool takesFile = command == "load" || command == "loaded" || command == "close";
    if (takesFile && i + 1 >= args.size()) {
      std::fprintf(stderr, "%s needs a file name\n", command.c_str());
      return 1;
    }
    Variant result;
    HRESULT hr = E_INVALIDARG;
    std::string label;
    if (command == "visible") {
      label = "AppVisible";
      hr = vm::com::GetProperty(object.Get(), kAppVisible, &result);
    } else if (command == "show" || command == "hide") {
      label = "AppVisible := " + std::string(command == "show" ? "1" : "0");
      hr = vm::com::PutProperty(object.Get(), kAppVisible, Variant(command == "show"));
    } else if (command == "state") {
      label = "AppState";
      hr = vm::com::GetProperty(object.Get(), kAppState, &result);
    } else if (command == "closeall") {
      label = "CloseAllFiles";
      hr = vm::com::CallMethod(object.Get(), kCloseAllFiles, {}, &result);
    } else if (takesFile) {
      const std::string& file = args[++i];
      const DISPID id = command == "load" ? kLoadFile : command == "loaded" ? kIsFileLoaded : kCloseFile;
      label = std::string(id == kLoadFile ? "LoadFile" : id == kIsFileLoaded ? "isFileLoaded" : "CloseFile") + " " + file;
      hr = vm::com::CallMethod(object.Get(), id, {Variant(std::string_view(file))}, &result);
    } else {
      std::fprintf(stderr, "unknown command: %s\n", command.c_str());
      return 1;
    }
    if (FAILED(hr)) {
      std::fprintf(stderr, "%s failed (0x%08x)\n", label.c_str(), static_cast<unsigned>(hr));
      exitCode = 2;
      continue;
    }
    if (result.vt == VT_EMPTY) std::printf("%s\n", label.c_str());
    else std::printf("%s = %s\n", label.c_str(), Text(result).c_str());
    std::fflush(stdout);
  }
  return exitCode;
}
