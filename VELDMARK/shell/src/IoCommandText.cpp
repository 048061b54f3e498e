/*
 * Builds the help text for the commands that toggle an output or show an input, with the
 * configured name and present state filled in. The id selects the map entry, the entry gives the
 * bit, and the bit selects both the state and the names.
 */
#include "VELDMARK/shell/IoCommandText.h"

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/shell/FrameTick.h"

namespace iotext_detail {

constexpr const char* kOutputText = "Turns on and off the %s output.  It is currently %s";  // 2180
constexpr const char* kInputText = "Indicates the state of the %s input.  It is currently %s.";  // 2181

// The text with its two "%s" replaced in order; configured names are never read as formats.
std::string Fill(const char* text, const std::string& first, const std::string& second) {
  std::string out(text);
  std::size_t at = out.find("%s");
  out.replace(at, 2, first);
  // The search resumes behind the inserted name, so a "%s" inside that name is not taken for the
  // second place.
  at = out.find("%s", at + first.size());
  out.replace(at, 2, second);
  return out;
}

}  // namespace iotext_detail

bool IsIoCommand(int id) {
  return (id >= kCmdToggleOutputFirst && id < kCmdToggleOutputFirst + kIoCommandRange) ||
         (id >= kCmdShowInputFirst && id < kCmdShowInputFirst + kIoCommandRange);
}

std::optional<std::string> IoCommandText(const veld::CtlCore& core, int id) {
  // No value means the id belongs to some other command; an empty string means an I/O command with
  // nothing configured behind it.
  if (!IsIoCommand(id)) return std::nullopt;
  // This relies on the output ids lying below the input ids.
  const bool output = id < kCmdShowInputFirst;
  const auto n = static_cast<std::size_t>(id - (output ? kCmdToggleOutputFirst : kCmdShowInputFirst));
  const std::size_t count = output ? core.outputMap.size() : core.inputMap.size();
  if (n >= count) return std::string();
  const std::uint32_t bit = output ? core.outputMap[n].mapTo : core.inputMap[n].mapTo;
  // The state sets hold 512 bits, so a larger number from the map must not reach the bit test.
  if (bit >= 512) return std::string();
  const bool on = Bits512_Test(output ? &core.outputStates : &core.inputStates, static_cast<int>(bit));
  using namespace veld;
  const int names = output ? kMapOutputNames : kMapInputNames;
  const int state = output ? (on ? kMapOutputOn : kMapOutputOff) : (on ? kMapInputOn : kMapInputOff);
  return iotext_detail::Fill(output ? iotext_detail::kOutputText : iotext_detail::kInputText,
                             ctl_name_map_text(&core, names, bit), ctl_name_map_text(&core, state, bit));
}
