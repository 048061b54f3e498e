/*
 * Packs a command and its argument into one line and unpacks it again, escaping newlines and
 * backslashes so that text of several lines fits a line-based channel. Carriage returns are
 * dropped and do not come back. The command itself is not escaped, so it must hold no blank or
 * newline.
 */
#include "VornControls/tools/ProgressWindowProtocol.h"

namespace vm::vorn {

std::string EncodeProgressCommand(std::string_view command, std::string_view argument) {
    std::string line(command);
    if (!argument.empty()) line.push_back(' ');
    for (char c : argument) {
        if (c == '\\') {
            line += "\\\\";
        } else if (c == '\n') {
            line += "\\n";
        } else if (c != '\r') {
            line.push_back(c);
        }
    }
    line.push_back('\n');
    return line;
}

bool DecodeProgressCommand(std::string_view line, ProgressCommand& out) {
    const std::size_t blank = line.find(' ');
    out.command = std::string(line.substr(0, blank));
    out.argument.clear();
    if (blank != std::string_view::npos) {
        for (std::size_t i = blank + 1; i < line.size(); ++i) {
            // Both characters of an escape are consumed together, so an escaped backslash followed
            // by a plain n is not taken for a newline. A lone backslash at the end is kept.
            if (line[i] == '\\' && i + 1 < line.size()) {
                ++i;
                out.argument.push_back(line[i] == 'n' ? '\n' : line[i]);
            } else {
                out.argument.push_back(line[i]);
            }
        }
    }
    // An empty line, or one that begins with a blank, holds no command.
    return !out.command.empty();
}

}  // namespace vm::vorn
