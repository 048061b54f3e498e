/*
 * Splits command text into arguments, searches arguments for switches and keeps the program's
 * argument list. A mutex guards replacing and reading that list. Only pointers are stored, so the
 * strings must outlive their use.
 */
#include "VELDMARK/core/ProgramArgs.h"

#include <mutex>
#include <strings.h>
#include <cstring>
#include <vector>

#include "VELDMARK/core/StringServices.h"

namespace veld::detail {
namespace {
struct StoredArgs {
  std::mutex mutex;
  // Starts with the closing null alone, so the count is 0 before SetProgramArgs.
  std::vector<char*> args{nullptr};
};
StoredArgs& ProgramArgStore() {
  static StoredArgs stored;
  return stored;
}
bool IsSwitchArg(const char* arg) { return arg != nullptr && (arg[0] == '-' || arg[0] == '/'); }
}  // namespace
}  // namespace veld::detail

// Cuts text in place by writing terminators over spaces, and the new entries point into it. "a  b"
// gives "a" and "b"; quotes have no special meaning.
int SplitArgs(int count, char* const existing[], char* text, char* out[], int capacity) {
  int n = 0;
  for (int i = 0; i < count && n < capacity; ++i) {
    out[n++] = existing[i];
  }
  if (text == nullptr) {
    return n;
  }
  char* p = text;
  while (*p != '\0' && n < capacity) {
    while (*p == ' ') {
      ++p;
    }
    if (*p == '\0') {
      break;
    }
    out[n++] = p;
    while (*p != '\0' && *p != ' ') {
      ++p;
    }
    if (*p == ' ') {
      *p++ = '\0';
    }
  }
  return n;
}

bool FindSwitch(int count, char* const args[], const char* name, char* value,
                std::size_t valueSize) {
  if (args == nullptr) {
    return false;
  }
  // Without a name, the search returns the first argument that is not a switch.
  const bool anyName = name == nullptr || name[0] == '\0';
  for (int i = 0; i < count; ++i) {
    const char* arg = args[i];
    if (arg == nullptr) {
      continue;
    }
    if (anyName) {
      if (!veld::detail::IsSwitchArg(arg)) {
        if (value != nullptr) {
          CopyStringLimited(value, arg, valueSize);
        }
        return true;
      }
      continue;
    }
    if (!veld::detail::IsSwitchArg(arg)) {
      continue;
    }
    const char* rest = arg + 1;
    if (value != nullptr) {
      const std::size_t n = std::strlen(name);
      // With a value buffer the name need only be a prefix, ignoring case: "port" finds "/PORT80"
      // and yields "80". Without one the whole switch must match.
      if (strncasecmp(rest, name, n) == 0) {
        CopyStringLimited(value, rest + n, valueSize);
        return true;
      }
    } else if (strcasecmp(rest, name) == 0) {
      return true;
    }
  }
  return false;
}

void SetProgramArgs(int count, char* const args[]) {
  auto& stored = veld::detail::ProgramArgStore();
  std::lock_guard<std::mutex> hold(stored.mutex);
  stored.args.assign(args, args + (count > 0 ? count : 0));
  stored.args.push_back(nullptr);
}

char* const* GetProgramArgs(int* count) {
  auto& stored = veld::detail::ProgramArgStore();
  std::lock_guard<std::mutex> hold(stored.mutex);
  if (count != nullptr) {
    *count = static_cast<int>(stored.args.size()) - 1;
  }
  return stored.args.data();
}
