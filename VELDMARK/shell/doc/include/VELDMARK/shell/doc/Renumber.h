#pragma once
// Renumbering and reformatting an NC program, as a function over its lines: the N-numbers at the
// start of the lines are added, renumbered or removed, spaces between address words are inserted
// or removed, comments can be stripped. The P-targets of sub-program returns (M99 P...) follow
// the lines they name, and the line after one containing M20 is copied untouched. Lines are
// taken and given whole.
#include <functional>
#include <string>
#include <vector>

class CAppProfile;

enum RenumberNCodes : int { kRenumberNCodes = 0, kRemoveNCodes = 1, kIgnoreNCodes = 2 };
enum RenumberSpaces : int { kInsertSpaces = 0, kRemoveSpaces = 1, kIgnoreSpaces = 2 };

struct RenumberSettings {
  int stripComments = 0;
  int increment = 1;
  int start = 1;
  int spaceMode = kInsertSpaces;
  int nCodeMode = kRenumberNCodes;

  // Loads (save false) or saves the keys `RenumStart`, `RenumIncr`, `RenumberNCodes`,
  // `RenumAddSpaces` and `RenumStripComments` of a section of the profile; values out of their
  // ranges load as the nearest one.
  void Exchange(CAppProfile& profile, const char* section, bool save);
};

struct RenumberHooks {
  // The 0-based line that carries label N<label>, or -1 when no line does.
  std::function<int(long label)> labelLine;
  // A return names a label no line carries: true leaves its number, false abandons the whole
  // renumbering.
  std::function<bool()> continueWithoutLabel;
  // The progress in percent after each line; false when the operator cancelled.
  std::function<bool(int percent)> progress;
};

struct RenumberResult {
  std::vector<std::string> lines;
  bool changed = false;    // at least one line differs
  bool abandoned = false;  // at a return to a missing label
  bool cancelled = false;  // through the progress box
};

// commentChars: the characters that start a comment (the end of a line counts as one too).
RenumberResult RenumberLines(const std::vector<std::string>& lines, const RenumberSettings& settings,
                             const std::string& commentChars, const RenumberHooks& hooks);
