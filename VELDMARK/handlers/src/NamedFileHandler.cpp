// Block type 31: a record written to a named output file.
#include <cctype>
#include <cstring>
#include <string>

#include "HandlerSupport.h"
#include "VELDMARK/handlers/DefaultHandlers.h"
#include "VELDMARK/handlers/NamedFiles.h"

namespace veld::handler_detail {

namespace {

// Both codes go into node->status: this one for text without a bracketed part, the next for a file
// that cannot be found, opened or written.
constexpr uint8_t kFormatError = 30;
constexpr uint8_t kFileError = 31;

// Works on the range from begin up to, but not including, end. A range of blanks gives an empty
// string.
std::string Trim(const char* begin, const char* end) {
  while (begin < end && std::isspace(static_cast<unsigned char>(*begin))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(end[-1]))) --end;
  return std::string(begin, end);
}

bool Blank(const char* text) {
  for (; *text != '\0'; ++text) {
    if (!std::isspace(static_cast<unsigned char>(*text))) return false;
  }
  return true;
}

// The record points into the text that was parsed, so a Command must not outlive the block.
struct Command {
  std::string name;
  bool append = false;
  bool close = false;
  const char* record = nullptr;
};

// "(" name ["," options] ")" record. False when the text has no "(" followed by ")".
bool ParseCommand(const char* text, Command* out) {
  const char* open = std::strchr(text, '(');
  // Searched from the opening bracket on, so a closing bracket before it does not count.
  const char* shut = open != nullptr ? std::strchr(open, ')') : nullptr;
  if (open == nullptr || shut == nullptr) return false;
  // Limited to the brackets, so a comma in the record is not taken for the start of the options.
  const char* comma = static_cast<const char*>(std::memchr(open, ',', static_cast<size_t>(shut - open)));
  out->name = Trim(open + 1, comma != nullptr ? comma : shut);
  if (comma != nullptr) {
    // ",AC" and ",A,C" both set the two flags; another character ends the scan.
    for (const char* p = comma + 1; p < shut; ++p) {
      const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
      if (c == ',') continue;
      if (c == 'A') {
        out->append = true;
      } else if (c == 'C') {
        out->close = true;
      } else {
        break;
      }
    }
  }
  out->record = shut + 1;
  return true;
}

// "@X @Y @Z": every axis of the machine.
std::string AllAxes(const CtlCore* core) {
  // Produces codes rather than numbers; NamedFile_WriteRecord replaces them with positions.
  // Without axis data the record stays empty.
  std::string record;
  const int count = core->axes ? (core->axisCount < 4 ? core->axisCount : 4) : 0;
  for (int a = 0; a < count; ++a) {
    if (!record.empty()) record += ' ';
    record += '@';
    record += static_cast<char>(core->axes[a].letter);
  }
  return record;
}

}  // namespace

// The work is done in the start phase: parse the text, find or open the file, write one record and
// close the file if asked. Errors go into node->status, while the return value stays 1.
int NamedFileHandler(void* owner, void* item, int phase) {
  if (phase == kPhaseInterpret) return 1;
  CtlCore* core = CoreOf(owner);
  CtlMotionNode* node = NodeOf(item);
  if (phase == kPhasePrepare) {
    node->flags |= kNodePauseBefore | kNodeDrainAfter;
    return 1;
  }
  if (phase != kPhaseStart || node->block == nullptr) return 1;
  Command command;
  if (!ParseCommand(node->block->namedFile.text, &command)) {
    node->status = kFormatError;
    return 1;
  }
  CtlNamedFile* entry = nullptr;
  if (!command.name.empty()) {
    // Looked up before opening, because opening again without the append option would empty a file
    // that is already in use.
    entry = NamedFile_Find(core, command.name.c_str());
    if (entry == nullptr) {
      entry = NamedFile_Open(core, command.name.c_str(), command.append);
      if (entry != nullptr) NamedFile_Add(core, entry);
    }
  } else {
    // Without a name the record goes to the first file in the list, which is the one open longest;
    // an empty list is a file error.
    entry = core->namedFiles;
  }
  if (entry == nullptr) {
    node->status = kFileError;
    return 1;
  }
  // A run that did not start the pass clock has it start with its first record.
  if (!core->passes.started) ctl_record_pass(core, false);
  std::string record = command.record;
  // A blank record means all axis positions, except together with the close option, where it stays
  // blank and adds just a line end.
  if (Blank(command.record) && !command.close) record = AllAxes(core);
  ctl_update_status(core);
  // A record that cannot be written stops the run rather than losing the shop's data silently.
  if (!NamedFile_WriteRecord(core, entry, record.c_str(), node->block->namedFile.variant != 0)) {
    node->status = kFileError;
  }
  if (command.close) {
    // Closed before removal, since NamedFile_Remove deletes the entry without closing its file.
    // This also happens after a failed write.
    NamedFile_Close(core, entry);
    NamedFile_Remove(core, entry);
  }
  return 1;
}

}  // namespace veld::handler_detail
