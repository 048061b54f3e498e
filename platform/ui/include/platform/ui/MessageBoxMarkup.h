#pragma once
// How a message box shows its text.
#include <string_view>

class QString;

namespace vm::ui {

// The text as a box shows it: as it is (never read as markup), or, when it holds tabs, as a
// table whose columns are the tab-separated parts of its lines, so values after a tab line up.
QString MessageBoxMarkup(std::string_view text);

}  // namespace vm::ui
