#pragma once
// The lines the progress-window program reads on its input and writes on its output. Each line is a
// command, a blank and its argument; in the argument a backslash is written "\\" and a line break
// "\n". To the program: "title T", "text T", "pos N" (0 to 100), "cancel-enabled 0|1", "show".
// From the program: "cancel" when the user asks to cancel.
#include <string>
#include <string_view>

namespace vm::vorn {

struct ProgressCommand {
    std::string command;
    std::string argument;
};

// The line with its line end.
std::string EncodeProgressCommand(std::string_view command, std::string_view argument = {});
// A line without its line end; false for a line with no command.
bool DecodeProgressCommand(std::string_view line, ProgressCommand& out);

}  // namespace vm::vorn
