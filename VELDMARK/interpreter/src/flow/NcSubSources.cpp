/*
 * Opens the external sources a program can call, a file or a serial port, and runs them as
 * sub-programs. A command text is searched for key=value pairs, a text server is created from
 * them, and pushing it makes it the current text and adds a call frame. Closing undoes both, so
 * the text server stack and the frame stack must change together. The remaining functions take in
 * a chained program's name byte by byte and cut it down to a bare file name, the same reduction
 * that file names from a serial source get.
 */
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlTextSource.h"
#include "VELDMARK/interpreter/CTextServerSubProg.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcInterpreter.h"
#include "VELDMARK/interpreter/NcSubPrograms.h"

namespace veld {

namespace sub_source {

// The value of key=value anywhere in the command, without regard to case. A quoted value runs
// to the matching quote, another up to a blank, '%', '&', '/' or '>'.
bool FindKey(const char* command, const char* key, std::string* value) {
  const size_t keyLength = std::strlen(key);
  for (const char* p = command; *p != '\0'; ++p) {
    if (strncasecmp(p, key, keyLength) != 0) continue;
    // The key must not continue a longer word: "Port" does not match inside "ComPort=2".
    if (p > command && (std::isalnum(static_cast<unsigned char>(p[-1])) != 0)) continue;
    const char* q = p + keyLength;
    while (*q == ' ') ++q;
    // A key word without an equals sign is passed over and the search goes on behind it.
    if (*q != '=') continue;
    ++q;
    while (*q == ' ') ++q;
    value->clear();
    if (*q == '"' || *q == '\'') {
      const char quote = *q++;
      while (*q != '\0' && *q != quote) value->push_back(*q++);
    } else {
      while (*q != '\0' && std::strchr(" \t%&/>", *q) == nullptr) value->push_back(*q++);
    }
    return true;
  }
  return false;
}

bool NonZero(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10) != 0; }

// A folder does not count as existing, even if its name fits.
bool Exists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

size_t LastSeparator(const std::string& name) {
  const size_t slash = name.find_last_of("/\\");
  return slash;
}

}  // namespace sub_source

using namespace sub_source;

// Returns the last path component, or an empty string when the name is refused: "jobs\P12.NC"
// gives "P12.NC", "C:P12" gives nothing. Callers must treat empty as failure.
std::string nc_chain_bare_name(const char* received) {
  std::string name = received != nullptr ? received : "";
  const size_t cut = LastSeparator(name);
  if (cut != std::string::npos) name = name.substr(cut + 1);
  // Drive letters and device names never name a program here.
  if (name.find(':') != std::string::npos || name == "." || name == ".." ||
      name.find("..") != std::string::npos) {
    return std::string();
  }
  // Only the part before the first dot is compared, in capitals, so "nul.txt" is refused like NUL.
  std::string upper;
  for (char c : name.substr(0, name.find('.'))) {
    upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
  for (const char* d : kDevices) {
    if (upper == d) return std::string();
  }
  // One digit exactly: COM1 is refused, COM10 passes as an ordinary name.
  if (upper.size() == 4 && (upper.rfind("COM", 0) == 0 || upper.rfind("LPT", 0) == 0) &&
      std::isdigit(static_cast<unsigned char>(upper[3])) != 0) {
    return std::string();
  }
  return name;
}

// On success the caller owns the returned server and message is empty. On failure the result is
// null and message holds a text for the operator.
CTextServer* nc_sub_open_source(const char* command, const NcSourceFolders& folders,
                                std::string* message) {
  message->clear();
  std::string type;
  FindKey(command, "Type", &type);
  if (strcasecmp(type.c_str(), "TCP") == 0) {
    *message = "This Server Source Type is not currently supported";
    return nullptr;
  }
  if (strcasecmp(type.c_str(), "FILE") == 0) {
    std::string given;
    if (!FindKey(command, "File", &given) || given.empty()) {
      *message = "Invalid Command Format: Must specify filename using File='<filename>'";
      return nullptr;
    }
    // A command read from a serial source names a bare file, whoever opens it.
    const bool fromSerial = folders.fromSerial || nc_sub_reading_serial(ctl_get_core());
    std::string name = fromSerial ? nc_chain_bare_name(given.c_str()) : given;
    std::string completed;
    if (!name.empty()) {
      const size_t cut = LastSeparator(name);
      const std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
      // Only the last component is searched for a dot, so a dot in a folder name does not suppress
      // the default extension.
      if (last.find('.') == std::string::npos && !folders.defaultExtension.empty()) {
        name += "." + folders.defaultExtension;
      }
      if (cut == std::string::npos) {
        const std::string& folder =
            folders.documentFolder.empty() ? folders.programFolder : folders.documentFolder;
        completed = folder.empty() ? name : folder + "/" + name;
      } else {
        completed = name;
      }
      // An empty path skips OpenFile and takes the fixed error code below, so a missing file and a
      // failed open are reported by the same message.
      if (!Exists(completed)) completed.clear();
    }
    auto server = std::make_unique<CTextServerSubProgFile>();
    const long result = completed.empty() ? static_cast<long>(0x80070002u)
                                          : server->OpenFile(completed.c_str());
    if (result != 0) {
      char text[600];
      // long may be 64 bits wide; the mask keeps the code at eight hexadecimal digits.
      std::snprintf(text, sizeof text, "Error (0x%08lX) opening file '%s'/'%s' to process",
                    static_cast<unsigned long>(result) & 0xFFFFFFFFul, given.c_str(),
                    completed.c_str());
      *message = text;
      return nullptr;
    }
    return server.release();
  }
  // Any type other than TCP or FILE ends up here, a missing one included, and is opened as a
  // serial source on port 1 unless Port says otherwise.
  std::string value;
  int port = 1;
  if (FindKey(command, "Port", &value)) port = static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
  auto server = std::make_unique<CTextServerSubProgSerial>();
  if (FindKey(command, "NotifyError", &value)) server->SetNotifyError(NonZero(value));
  if (FindKey(command, "NotifyStart", &value)) server->SetNotifyStart(NonZero(value));
  if (!server->OpenPort(port, 19200, 0, 8, 0)) {
    char text[80];
    std::snprintf(text, sizeof text, "Error (%ld) opening COM Port %d", server->OpenResult(),
                  port);
    *message = text;
    return nullptr;
  }
  return server.release();
}

bool nc_sub_reading_serial(const CtlCore* core) {
  return dynamic_cast<const CTextServerSubProgSerial*>(ctl_current_text_server(core)) != nullptr;
}

// Takes ownership of source: when this returns false, it has already been destroyed. The calling
// line and depth are read first because the call changes the state.
bool nc_sub_push_source(NcInterpreter* interp, CTextServer* source) {
  CtlCore* core = interp->host.core;
  NcSubState& sub = interp->host.context->sub;
  const int32_t depth = sub.depth;
  const int32_t callingLine = sub.currentLine;
  if (auto* serial = dynamic_cast<CTextServerSubProgSerial*>(source)) {
    // The sender hears of a failed run when the source is closed.
    serial->SetStatusSource(
        [](void* user) { return static_cast<int>(ctl_status_code(static_cast<CtlCore*>(user))); },
        core);
  }
  if (!ctl_push_text_server(core, source)) return false;  // source destroyed
  NcBlock call{};
  call.type = kNcSubCall;
  call.subCall.lineIndex = callingLine;
  call.subCall.subNumber = -1;
  call.subCall.repeat = 0;
  nc_sub_call(interp, &call);
  // nc_sub_call reports nothing, so an unchanged depth is the sign of refusal. The text must then
  // be popped again, or the program would go on reading the source without a frame to return by.
  if (sub.depth == depth) {  // the call was refused (status set)
    delete ctl_pop_text_server(core);
    return false;
  }
  return true;
}

// Fails with a status when there is no pushed source. Otherwise the text is popped and the frame
// returned, so that nextLine again refers to the text that made the call.
bool nc_sub_close_source(NcInterpreter* interp) {
  CTextServer* closed = ctl_pop_text_server(interp->host.core);
  if (closed == nullptr) {
    ctl_set_status_code(interp->host.core, kNcSubStatusNotExternal);
    return false;
  }
  delete closed;
  nc_sub_return(interp);
  return true;
}

// Returns 0 when line is not COM plus one digit, -1 with a status for a digit outside 1 to 4, else
// the port number: "COM2" gives 2, "COM7" gives -1, "COM12" gives 0.
int nc_chain_com_port(CtlCore* core, const char* line) {
  if (line == nullptr || std::strlen(line) != 4 || strncasecmp(line, "COM", 3) != 0 ||
      std::isdigit(static_cast<unsigned char>(line[3])) == 0) {
    return 0;
  }
  const int n = line[3] - '0';
  if (n < 1 || n > 4) {
    ctl_set_status_code(core, kNcSubStatusBadComPort);
    return -1;
  }
  return n;
}

// Returns 0 while more bytes are needed, 1 when chain->name is complete, -1 with a status on
// failure. Bytes before the opening quote are ignored. For "P1" in quotes, readState goes 0, 1, 2,
// 3 and the closing quote ends it. It is not set back here, so the caller must zero it before
// another name.
int nc_chain_take_byte(CtlCore* core, NcChainData* chain, char byte) {
  constexpr int kWaitingForQuote = 0;
  constexpr int kMaxName = 257;
  if (chain->readState == kWaitingForQuote) {
    if (byte == '"') {
      chain->readState = 1;  // 1 + characters taken so far
      chain->name[0] = '\0';
    }
    return 0;
  }
  if (byte != '"') {
    const int taken = chain->readState - 1;
    // Positions 0 to 256 are accepted and the terminator follows, so name must hold at least 258
    // bytes.
    if (taken >= kMaxName) {
      ctl_set_status_code(core, kNcSubStatusChainNameTooLong);
      return -1;
    }
    chain->name[taken] = byte;
    chain->name[taken + 1] = '\0';
    ++chain->readState;
    return 0;
  }
  // The sender is not known: what it names is looked for in the running program's folder only.
  const std::string bare = nc_chain_bare_name(chain->name);
  if (bare.empty()) {
    ctl_set_status_code(core, kNcSubStatusChainFailed);
    return -1;
  }
  std::snprintf(chain->name, sizeof chain->name, "%s", bare.c_str());
  return 1;
}

}  // namespace veld
