#pragma once
// A plain-text account of parsed lines: the words recognised, the group values and letters the
// line set, and its error records. The command-line test driver prints it and the golden tests
// compare it.

#include <string>

namespace veld {

struct NcCodeTable;
struct NcModalState;

// Parses one line into the modal state and describes it (several lines of text, each ending
// with a line break).
std::string nc_parse_report(const NcCodeTable* main, const NcCodeTable* custom, NcModalState* m,
                            const char* line);

}  // namespace veld
