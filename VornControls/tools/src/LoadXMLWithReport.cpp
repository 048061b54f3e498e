/*
 * Loads an XML document from disk and, when that fails, can show a report with the error's code,
 * place and description. pugixml gives the place only as a byte offset, so the file is read a
 * second time to count its newlines.
 */
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "VornControls/tools/ProgressWindow.h"
#include "VornControls/tools/ZLVXMLDoc.h"
#include "platform/sys/Files.h"

namespace vm::vorn {

namespace {

// Line and position in the line (both from 1) of a byte offset into the file.
void LineAndPosition(const std::string& path, std::ptrdiff_t offset, long& line, long& position) {
    line = 0;
    position = 0;
    const std::optional<std::string> content = vm::sys::ReadFileContent(path);
    // Both results stay 0 when there is no place to give, which cannot be mistaken for a real one,
    // since those count from 1.
    if (!content || offset < 0) return;
    const std::size_t end = std::min(static_cast<std::size_t>(offset), content->size());
    line = 1;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < end; ++i)
        if ((*content)[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    position = static_cast<long>(end - lineStart) + 1;
}

std::string ReportText(const std::string& path, const pugi::xml_parse_result& result) {
    if (result.status == pugi::status_out_of_memory || result.status == pugi::status_internal_error)
        return "Unknown Error";
    long line = 0;
    long position = 0;
    // A file that cannot be opened or read has no place of error.
    if (result.status != pugi::status_file_not_found && result.status != pugi::status_io_error)
        LineAndPosition(path, result.offset, line, position);
    char buffer[512];
    // snprintf cuts a long description at the buffer's end and still terminates the text.
    std::snprintf(buffer, sizeof buffer, "Error:\nCode = 0x%x\nSource = Line : %ld; Char : %ld\nError Description = %s\n",
                  static_cast<unsigned>(result.status), line, position, result.description());
    return buffer;
}

}  // namespace

bool LoadXMLWithReport(pugi::xml_document& document, const std::string& path, bool show) {
    document.reset();
    const pugi::xml_parse_result result = document.load_file(path.c_str(), XMLParseOptions());
    if (result) return true;
    // After an error pugixml can leave the part parsed so far in the document; the reset keeps the
    // caller from working on half a tree.
    document.reset();
    if (show) GetToolsWindowHost().ShowWarning(ReportText(path, result), path);
    return false;
}

}  // namespace vm::vorn
