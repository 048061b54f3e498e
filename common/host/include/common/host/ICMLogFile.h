#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

namespace vm::host {

// Takes the one line that says a traffic log cannot be written, for the program's own log. An
// empty one writes the line to standard error.
using ICMLogReport = std::function<void(const std::string& text)>;

// The folder of the traffic logs: dataFolder / "LogFiles", made when missing and private to the
// user (0700). Ends with a separator; empty, after one report, when it cannot be made private.
std::string MakeICMLogFolder(const std::filesystem::path& dataFolder, const ICMLogReport& report = {});

// The ICM traffic log of one controller key: one line per request, reply or failed transaction,
// written in turn into two files "<folder><key>.a.log" and "<folder><key>.b.log". When a file has
// taken more lines than the limit, the other file of the pair is opened (truncated) and takes the
// next lines, so the pair always holds the latest traffic without growing. Lines:
//   "hh:mm:ss.mmmm SetICM(<code>) -> w0 w1 ..."   (a write; "GetICM" for a read)
//   "hh:mm:ss.mmmm ICM(<code>) <- w0 w1 ..."      (a reply: the words of the reply buffer)
//   "hh:mm:ss.mmmm ICM(<code>) <- Error <status>" (a failed transaction)
// A file that cannot be opened is reported once through `report`; the lines meant for it are
// dropped until the pair alternates to a file that opens.
class CICMLogFile {
public:
    // folder ends with a separator (or is empty for the current folder). Opens the a file.
    CICMLogFile(int32_t lineLimit, const std::string& folder, const std::string& key, ICMLogReport report = {});
    ~CICMLogFile();

    CICMLogFile(const CICMLogFile&) = delete;
    CICMLogFile& operator=(const CICMLogFile&) = delete;

    // request: requestBytes bytes of little-endian words (a trailing partial word is not shown).
    void WriteRequest(uint16_t functionCode, bool write, const uint8_t* request, int32_t requestBytes);
    // reply: the caller's reply buffer of capacityBytes bytes, shown as capacityBytes / 4 words.
    void WriteReply(uint16_t functionCode, const uint8_t* reply, int32_t capacityBytes);
    void WriteError(uint16_t functionCode, int32_t status);
    // A line of the caller's own: the text, then the whole little-endian words of `bytes` in
    // hexadecimal.
    void WriteText(const std::string& text, const uint8_t* bytes = nullptr, int32_t count = 0);

    const std::string& GetKey() const { return m_key; }
    // The file the next line goes to.
    std::string GetCurrentFileName() const;
    bool IsOpen() const;

    // Use count kept by the store that shares one log among the links of one key.
    int32_t AddUse() { return ++m_nUseCount; }
    int32_t ReleaseUse() { return --m_nUseCount; }
    int32_t GetUseCount() const { return m_nUseCount; }

private:
    void WriteLine(const std::string& body);
    void SwitchFile();

    int32_t m_nLineLimit;
    int32_t m_nLineCount = 0;
    std::string m_baseName;  // folder + key + "."
    std::string m_key;
    std::string m_currentName;
    std::FILE* m_file = nullptr;
    bool m_bUseA = true;
    int32_t m_nUseCount = 1;
    ICMLogReport m_report;
    bool m_bReported = false;
    mutable std::mutex m_lock;
};

// "hh:mm:ss.mmmm " of the local time now.
std::string ICMLogTimeStamp();

}  // namespace vm::host
