#pragma once
// Renumbering the program of an NC document in its editor: the settings asked for and kept in
// the profile, the core's sub-program table for the targets of returns, the delayed progress
// box, and the reformatted text loaded back into the document from "TEMP.000" in a private
// temporary folder.
#include <functional>

#include "VELDMARK/shell/doc/Renumber.h"

namespace veld {
struct CtlCore;
}
class CNCDoc;

inline constexpr int kIdsRenumbering = 8228;
inline constexpr int kIdsRenumberDone = 8273;
inline constexpr int kIdsReturnWithoutLabel = 2175;
inline constexpr int kIdsRenumberReloadFailed = 2246;
inline constexpr int kIdsRenumberNoTempFile = 2247;

// Renumbers the document's program with the settings. Answers 0 when the sub-program scan that
// renumbering needs failed (a beep and the core's status text in the status bar; nothing
// changes), else 1. "Renumbering Successful" goes to the status bar only when the document took
// the new text. core may be null: no sub-program table, the comment character '('. While the core
// runs a program its table is that program's: no return target is found then.
int RenumberProgram(veld::CtlCore* core, CNCDoc& doc, const RenumberSettings& settings);

// The document's Renumber command: the settings of section "Defaults" go through dialog (true
// on OK with the edited settings), are saved, the document's text becomes the core's program
// text under the document's title, and RenumberProgram runs. False on Cancel, and without asking
// for a document whose editor is locked.
bool RenumberCommand(veld::CtlCore* core, CNCDoc& doc, const std::function<bool(RenumberSettings&)>& dialog);
