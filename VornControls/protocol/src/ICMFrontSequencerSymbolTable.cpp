// The controller's symbol table and API definition table brought to the PC: a file of the
// controller's file system (unpacked when it was packed), or, for the symbol table of a controller
// that keeps none, a text the control writes itself from the controller's symbol records.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "FileTransfer.h"
#include "VornControls/protocol/ICMFrontSequencer.h"
#include "VornControls/protocol/IcmWords.h"
#include "VornControls/protocol/RouterErrors.h"
#include "VornControls/protocol/SymbolTableText.h"
#include "VornControls/protocol/TempFileHolder.h"
#include "common/host/HostErrors.h"
#include "common/host/PackedBlock.h"
#include "platform/sys/Files.h"

namespace vm::vorn {

namespace symbol_table_detail {

// Fetches two tables into a PC file. Both look first for a file of their type on the controller;
// it is uploaded to a temporary file, unpacked if its header says so, and only then written to the
// caller's path. If the symbol table lookup does not succeed, the table is built instead: record
// counts are read, then one writer goes through keywords, events and constants in that order and
// ends with the define lines. That writer shares the open file and a running record count across
// its calls. Failures travel back as return codes, and the first one stops the work.
constexpr KeywordId kKeywordSymbolRecord = 455;
constexpr KeywordId kKeywordSymbolRecordLength = 456;
constexpr int16_t kTypeSymbolTable = 8;
constexpr int16_t kTypeAPIDefinitionTable = 9;
// The largest record accepted, in four-byte words: 240 words make a 960-byte reply.
constexpr int16_t kRecordWords = 240;
// Items of GetNumberOf.
constexpr int16_t kDigitalInputs = 2;
constexpr int16_t kDigitalOutputs = 3;
constexpr int16_t kADCInputs = 5;
constexpr int16_t kKeywordRecords = 16;
constexpr int16_t kEventRecords = 17;
constexpr int16_t kConstantRecords = 18;

// The deleter drops the result of fclose, so it suits early exits. Where a failed close matters,
// the code releases the pointer and calls fclose itself.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using OwnedFile = std::unique_ptr<std::FILE, FileCloser>;

// Uses the error_code overload, so a failed removal neither throws nor replaces the error the
// caller is about to return.
void RemoveFile(const char* path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// Writes the symbol lines of the legacy path into an open file, counting the records for the
// progress.
class SymbolTableWriter {
public:
    // Borrows the sequencer and the file: both must outlive the writer, and the caller closes the
    // file.
    SymbolTableWriter(CICMFrontSequencer& sequencer, std::FILE* file, CProgressScope* progress, int16_t total)
        : m_sequencer(sequencer), m_file(file), m_progress(progress), m_total(total) {}

    int16_t WriteClass(SymbolClass cls, int16_t count) {
        // An empty total has nothing left to do: it counts as complete.
        double last = m_total > 0 ? (m_done / m_total) * 100 : 100;
        for (int16_t i = 0; i < count; ++i) {
            const int16_t code = WriteRecord(cls, i);
            if (code != host::kErrSuccess) return code;
            const int d = m_done++;
            // Progress is reported only after a step of more than one percent. With 200 records in
            // total, the third gives 1.0 and stays silent; the fourth gives 1.5, so last becomes 2
            // and 2 is reported.
            const double percent = m_total > 0 ? static_cast<double>(d) / m_total * 100 : 100;
            if (last + 1 < percent) {
                last = static_cast<double>(d + 1) / m_total * 100;
                // Cancellation is noticed only here, so between two reports the loop keeps reading
                // records.
                if (transfer::Cancelled(m_progress, static_cast<int>(std::trunc(last)))) return host::kErrCancelledByUser;
            }
        }
        return host::kErrSuccess;
    }

    // Each loop tests code as well as its index, so after one failure nothing more is asked or
    // written. These lines are not part of the progress total.
    int16_t WriteDefines() {
        int16_t count = 0;
        int16_t code = m_sequencer.GetNumberOf(kDigitalInputs, &count);
        for (int16_t i = 0; code == host::kErrSuccess && i < count; ++i) {
            code = WriteLine(FormatDefineLine(i, "In"));
            if (code == host::kErrSuccess) code = WriteLine(FormatDefineLine(i, "I"));
        }
        if (code == host::kErrSuccess) code = m_sequencer.GetNumberOf(kDigitalOutputs, &count);
        for (int16_t i = 0; code == host::kErrSuccess && i < count; ++i) {
            code = WriteLine(FormatDefineLine(i, "Out"));
            if (code == host::kErrSuccess) code = WriteLine(FormatDefineLine(i, "O"));
        }
        if (code == host::kErrSuccess) code = m_sequencer.GetNumberOf(kADCInputs, &count);
        for (int16_t i = 0; code == host::kErrSuccess && i < count; ++i) code = WriteLine(FormatDefineLine(i, "Adc"));
        for (const char* name : {"tron", "troff", "wt", "te", "tm", "ik", "rk"})
            if (code == host::kErrSuccess) code = WriteLine(FormatDefineLine(-1, name));
        return code;
    }

private:
    // A record normally gives one line, but the event named "in" expands to one line per digital
    // input. It still counts as one record for the progress.
    int16_t WriteRecord(SymbolClass cls, int16_t index) {
        std::vector<uint8_t> record;
        int16_t code = m_sequencer.ReadSymbolRecord(index, static_cast<int16_t>(cls), record);
        if (code != host::kErrSuccess) return code;
        std::string name;
        if (cls == SymbolClass::kEvent && SymbolRecordName(cls, record, name) && name == "in") {
            // The digital inputs' events: one line per input; what they answer does not matter.
            WriteInputEvents(static_cast<int32_t>(GetWordLE(record.data())),
                             static_cast<int32_t>(GetWordLE(record.data() + 4)));
            return host::kErrSuccess;
        }
        std::string line;
        code = FormatSymbolLine(cls, record, line);
        return code == host::kErrSuccess ? WriteLine(line) : code;
    }

    int16_t WriteInputEvents(int32_t r0, int32_t r1) {
        int16_t inputs = 0;
        int16_t code = m_sequencer.GetNumberOf(kDigitalInputs, &inputs);
        for (int16_t i = 0; code == host::kErrSuccess && i < inputs; ++i)
            code = WriteLine(FormatEventLine("in" + std::to_string(i), r0, r1));
        return code;
    }

    // The file is opened in binary mode, so the CR LF added here reaches the disk unchanged. The
    // write is buffered, and some errors may show only when the file is closed.
    int16_t WriteLine(const std::string& line) {
        const std::string text = line + "\r\n";
        return std::fwrite(text.data(), 1, text.size(), m_file) == text.size() ? host::kErrSuccess
                                                                               : host::kErrFileReadWrite;
    }

    CICMFrontSequencer& m_sequencer;
    std::FILE* m_file;
    CProgressScope* m_progress;
    int m_total;
    int m_done = 0;
};

}  // namespace symbol_table_detail

using namespace symbol_table_detail;

int16_t CICMFrontSequencer::GetSymbolRecordLength(int16_t index, int16_t cls, int16_t* words) {
    uint8_t reply[4] = {};
    const uint32_t request[2] = {SignExtend16(index), SignExtend16(cls)};
    const int16_t code = ReadBuffer(kKeywordSymbolRecordLength, request, 2, reply, sizeof reply);
    // Set even when the request failed, so callers must test the code first. The low 16 bits are
    // taken as signed: 0xFFFF becomes -1, which ReadSymbolRecord refuses.
    if (words) *words = static_cast<int16_t>(GetWordLE(reply) & 0xFFFF);
    return code;
}

// Asks for the length first, because the data request must name the number of words wanted. On any
// failure the record is left empty.
int16_t CICMFrontSequencer::ReadSymbolRecord(int16_t index, int16_t cls, std::vector<uint8_t>& record) {
    record.clear();
    int16_t words = 0;
    int16_t code = GetSymbolRecordLength(index, cls, &words);
    if (code != host::kErrSuccess) return code;
    // A record longer than the record buffer is not taken at all.
    if (words < 0 || words > kRecordWords) return host::kErrArraySizeOrPointer;
    record.assign(4 * static_cast<std::size_t>(words), 0);
    const uint32_t request[3] = {SignExtend16(index), SignExtend16(cls), SignExtend16(words)};
    code = ReadBuffer(kKeywordSymbolRecord, request, 3, record.data(), static_cast<int16_t>(record.size()));
    if (code != host::kErrSuccess) record.clear();
    return code;
}

int16_t CICMFrontSequencer::UploadFileUnpacked(const char* fileName, int16_t type, const char* path,
                                               CProgressScope* progress) {
    if (path == nullptr) return host::kErrFileReadWrite;
    std::optional<sys::TempFile> temp = sys::CreateTempFile("tmp");
    if (!temp) return kErrBadFile;
    CTempFileHolder holder(temp->path.string());
    // The upload below works by path, so the descriptor from creating the file is given up first.
    temp->fd.Reset();

    int16_t code = DoFileUpload(fileName, holder.GetPath().c_str(), type, progress);
    if (code != host::kErrSuccess) return code;
    const std::optional<std::string> content = sys::ReadFileContent(holder.GetPath());
    if (!content) return kErrBadFile;
    std::vector<uint8_t> data(content->begin(), content->end());

    uint32_t unpacked = 0;
    // A header that does not check out is no error here: the data counts as not packed and is
    // written as it came.
    if (host::PackedBlockCheckHeader(data, unpacked) == host::kErrSuccess) {
        std::vector<uint8_t> out(unpacked);
        code = host::PackedBlockDecompress(data, out);
        if (code != host::kErrSuccess) {
            // Corrupt packed data is not passed on as the table.
            RemoveFile(path);
            return code;
        }
        data = std::move(out);
    }
    // The target is opened only after upload and unpacking succeeded, so a failed transfer leaves
    // an existing file as it was.
    OwnedFile file(std::fopen(path, "wb"));
    if (!file) return host::kErrFileReadWrite;
    const bool written = std::fwrite(data.data(), 1, data.size(), file.get()) == data.size();
    // fclose stands first in the condition so that it runs after a short write too; release()
    // keeps the deleter from closing the file again.
    if (std::fclose(file.release()) != 0 || !written) return host::kErrFileReadWrite;
    return host::kErrSuccess;
}

int16_t CICMFrontSequencer::DoSymbolTableUpload(const char* path, CProgressScope* progress) {
    std::string name;
    // Any lookup result other than success leads to the record path below, not just a missing
    // file.
    if (FindFileSystemFile(kTypeSymbolTable, &name) == host::kErrSuccess)
        return UploadFileUnpacked(name.c_str(), kTypeSymbolTable, path, progress);

    // The counts are read before the target is opened, so a failure here leaves an existing file
    // untouched.
    int16_t keywords = 0, events = 0, constants = 0;
    int16_t code = GetNumberOf(kKeywordRecords, &keywords);
    if (code == host::kErrSuccess) code = GetNumberOf(kEventRecords, &events);
    if (code == host::kErrSuccess) code = GetNumberOf(kConstantRecords, &constants);
    if (code != host::kErrSuccess) return code;

    if (path == nullptr) return kErrBadFile;
    OwnedFile file(std::fopen(path, "wb"));
    if (!file) return kErrBadFile;
    const auto total = static_cast<int16_t>(keywords + events + constants);
    SymbolTableWriter writer(*this, file.get(), progress, total);
    code = writer.WriteClass(SymbolClass::kKeyword, keywords);
    if (code == host::kErrSuccess) code = writer.WriteClass(SymbolClass::kEvent, events);
    if (code == host::kErrSuccess) code = writer.WriteClass(SymbolClass::kConstant, constants);
    if (code == host::kErrSuccess) code = writer.WriteDefines();
    // The file is closed whatever the code is, but a close error does not replace an earlier one.
    // Closing also has to come before the removal, since Windows may refuse to delete an open
    // file.
    if (std::fclose(file.release()) != 0 && code == host::kErrSuccess) code = host::kErrFileReadWrite;
    if (code != host::kErrSuccess) RemoveFile(path);
    return code;
}

// There is no fallback as for the symbol table: a failed lookup is returned as it is.
int16_t CICMFrontSequencer::DoAPIDefinitionTableUpload(const char* path, CProgressScope* progress) {
    std::string name;
    const int16_t code = FindFileSystemFile(kTypeAPIDefinitionTable, &name);
    if (code != host::kErrSuccess) return code;
    return UploadFileUnpacked(name.c_str(), kTypeAPIDefinitionTable, path, progress);
}

}  // namespace vm::vorn
