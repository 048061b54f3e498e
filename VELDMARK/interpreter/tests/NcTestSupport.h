#pragma once
// Shared parts of the parser tests: a small code table and a machine double.

#include <cstring>
#include <string>

#include "VELDMARK/core/PtrList.h"
#include "VELDMARK/interpreter/NcCodeTable.h"
#include "VELDMARK/interpreter/NcErrors.h"
#include "VELDMARK/interpreter/NcModalState.h"
#include "VELDMARK/interpreter/NcVarStore.h"

namespace veld::testing_nc {

// Builds a code-translation text from letter blocks ("'G'\n(0) ...\n" per block).
inline std::string CodText(const char* comments, std::initializer_list<const char*> blocks) {
  std::string text = "header line\n{\nComments: \"" + std::string(comments) + "\"\n{\n";
  bool first = true;
  for (const char* block : blocks) {
    if (!first) text += "{\n";
    first = false;
    text += block;
    text += "}\n";
  }
  text += "}\n";
  return text;
}

// The machine seen by '@' names: axes X Y Z A, positions and offsets settable.
class MachineDouble : public NcParseEnv {
 public:
  double pos[4] = {};
  double offset[4] = {};
  double rotary = 1.0;
  int repetition = 1;
  unsigned options = 0;
  bool inputs[8] = {};
  std::string namedValue;   // answer of NamedValue for "@NAME"
  std::string lastWritten;  // value given to SetNamedValue
  int AxisIndex(char letter) override {
    const char* at = std::strchr("XYZA", letter);
    return at != nullptr && letter != '\0' ? static_cast<int>(at - "XYZA") : -1;
  }
  double ProgramPosition(int axis) override { return pos[axis]; }
  double WorkOffset(int axis) override { return offset[axis]; }
  double RotaryFactor() override { return rotary; }
  bool InputOn(long n) override { return n >= 0 && n < 8 && inputs[n]; }
  int Repetition() override { return repetition; }
  unsigned Options() override { return options; }
  int NamedValue(const char** cursor, char* text256) override {
    if (std::strncmp(*cursor, "NAME", 4) != 0) return kNcErrUnknownCode;
    *cursor += 4;
    std::strcpy(text256, namedValue.c_str());
    return 0;
  }
  int SetNamedValue(const char** cursor, const char* valueText) override {
    if (std::strncmp(*cursor, "NAME", 4) != 0) return kNcErrUnknownCode;
    lastWritten = valueText;
    return 0;
  }
};

// An owned error list.
struct ErrorList {
  PtrList* list = PtrList_New();
  ~ErrorList() {
    nc_error_list_clear(list);
    PtrList_Delete(list);
  }
  int Count() const { return list->count; }
  const NcErrorRecord* At(int i) const {
    PtrListNode* n = list->head;
    while (i-- > 0 && n != nullptr) n = n->next;
    return n != nullptr ? static_cast<const NcErrorRecord*>(n->element) : nullptr;
  }
};

}  // namespace veld::testing_nc
