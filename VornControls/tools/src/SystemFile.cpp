/*
 * Installs a release from a file made of sections, each an 8-byte header followed by its data.
 * Install maps section tags to target files, and ReadSections walks through the file and hands the
 * data to the sink of its tag; ReadSectionText takes the same path with a single string sink. A
 * file definition adds a sink during the walk, so it must stand before the section it describes.
 * INI entries are gathered on the way and written last, because Install takes an existing INI file
 * as the mark of an installed release.
 */
#include "VornControls/tools/SystemFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "VornControls/tools/CompilerLibrary.h"
#include "VornControls/tools/FirmwareCatalogue.h"
#include "VornControls/tools/ModuleFolder.h"
#include "VornControls/tools/ProgressWindow.h"
#include "VornControls/tools/ZLVProgressDlg.h"
#include "common/host/FirmwareIdentify.h"
#include "common/host/PackedBlock.h"
#include "platform/sys/Clock.h"

namespace vm::vorn {

namespace msx_detail {

constexpr uint32_t kMSXHeaderBytes = 8;
constexpr uint32_t kChunkPauseMs = 2;
constexpr const char* kExtension = ".msx";

// The lowest byte comes first whatever the machine's own order: 78 56 34 12 gives 0x12345678. The
// casts come before the shifts because the top byte would otherwise be shifted into the sign bit
// of an int.
uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Reads up to length bytes; fewer only at the end of the file or on an error.
std::size_t ReadFully(int fd, uint8_t* data, std::size_t length) {
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = ::read(fd, data + got, length - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// Adding the word's length on the left, not subtracting it on the right, keeps the unsigned bound
// from wrapping when the word is longer than the text.
std::size_t FindWordNoCase(const std::string& text, std::string_view word) {
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i)
        if (sys::EqualsNoCase(std::string_view(text).substr(i, word.size()), word)) return i;
    return std::string::npos;
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, or the loop would not end.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The title without its ".msx", to which the other extensions are put.
std::string StemOf(const std::string& title) {
    const std::size_t n = std::string_view(kExtension).size();
    // The extension matches in any case, and a title without it comes back whole.
    if (title.size() >= n && sys::EqualsNoCase(std::string_view(title).substr(title.size() - n), kExtension))
        return title.substr(0, title.size() - n);
    return title;
}

// A packed section unpacked to the length its block states. The block must fill the section
// exactly, and two packed bytes never give more than sixteen, so a larger stated length is refused
// before anything is allocated for it.
bool UnpackSection(std::span<const uint8_t> section, std::vector<uint8_t>& out) {
    uint32_t unpacked = 0;
    if (host::PackedBlockCheckHeader(section, unpacked) != 0) return false;
    const uint64_t packed = section.size() - host::kPackedBlockHeaderBytes;
    // 100 packed bytes may state at most 800 unpacked ones; 801 is refused. The product is 64 bits
    // wide, so it cannot wrap.
    if (packed != unpacked && unpacked > packed * 8) return false;
    out.assign(unpacked, 0);
    return host::PackedBlockDecompress(section, out) == 0;
}

// The INI value of a written file: its name when it lies beside the INI file; its full path when it
// lies elsewhere (the module or languages folder), since a bare name is read as lying beside it.
std::string RecordedName(const CMSXSink& sink, const std::string& name, const std::string& iniPath) {
    // A sink that is not a file sink has no folder to compare, so its name is used as it is.
    const auto* file = dynamic_cast<const CMSXFileSink*>(&sink);
    if (!file) return name;
    const std::filesystem::path destination(file->GetDestination());
    // With the INI file in Firmware/Alpha/, a file in that folder is recorded by name alone, while
    // one in the module folder gets its whole path.
    if (destination.parent_path() == std::filesystem::path(iniPath).parent_path()) return name;
    return file->GetDestination();
}

void Report(const std::string& text) { std::fprintf(stderr, "VornControls: %s\n", text.c_str()); }

}  // namespace msx_detail

// The length limit stops a damaged header from asking for a huge buffer. The low byte is the tag.
// A file definition also carries the tag it defines in bits 16 to 23 and a folder number in bits
// 24 to 27, neither of which may be 0: 0x0205 in the upper half means folder 2, tag 5. Other
// sections must leave the upper half clear, so their flags can only lie in bits 8 to 15.
bool IsValidMSXHeader(uint32_t tagWord, int32_t length) {
    if (length < 0 || length > kMSXMaxSectionLength) return false;
    if ((tagWord & 0xFFu) == kMSXTagFileDefinition) return (tagWord & 0x00FF0000u) != 0 && (tagWord & 0x0F000000u) != 0;
    return (tagWord & 0xFFFF0000u) == 0;
}

// For names read from the release file, which are appended to a folder path. Both kinds of slash,
// the colon and control characters are refused, and so are two dots in a row, even in the middle
// of a name such as "a..b".
bool IsBareFileName(const std::string& name) {
    if (name.empty() || name.find("..") != std::string::npos) return false;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || u < 32 || u == 127) return false;
    }
    return true;
}

CFileException::CFileException(const std::string& path, int osError)
    : std::runtime_error(path + ": " + std::strerror(osError)), m_strFileName(path), m_lOsError(osError) {}

CZLVSystemFile::CZLVSystemFile(const std::string& path) : CZLVSystemFile(path, vorn::GetModuleFolder(), TheAdminWrap()) {}

CZLVSystemFile::CZLVSystemFile(const std::string& path, std::string moduleFolder, CZLVAdminWrap& admin)
    : m_strModuleFolder(std::move(moduleFolder)), m_admin(admin) {
    m_file = sys::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!m_file.Valid()) throw CFileException(path, errno);
    // The full path is fixed now, so a later change of the current folder does not alter it; if it
    // cannot be formed, the path stays as given.
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(path, error);
    m_strPath = error ? path : full.string();
    m_strTitle = std::filesystem::path(m_strPath).filename().string();
    // Lowers an upper-case extension, because the title itself goes on into the language sinks'
    // path and the firmware catalogue.
    msx_detail::ReplaceAll(m_strTitle, ".MSX", ".msx");
}

CZLVSystemFile::~CZLVSystemFile() = default;

// TRUE can also mean that the release was there already or that a target file was in use, not only
// that files were written. With force set, an existing INI file does not stop the sections from
// being read again.
BOOL CZLVSystemFile::Install(BOOL showProgress, BOOL force) {
    using namespace msx_detail;
    const std::string installRoot = m_strModuleFolder + "Firmware/";
    const std::string languages = m_strModuleFolder + "Languages/";
    CreateFolderPath(installRoot);
    CreateFolderPath(languages);

    // The part of the title before "build" names the folder: "Alpha Build 12.msx" goes to
    // Firmware/Alpha/ with the stem "Alpha Build 12". A title that begins with the word goes to
    // Firmware/ itself, and one without it is not installed.
    const std::size_t build = FindWordNoCase(m_strTitle, "build");
    if (build == std::string::npos) return FALSE;
    std::string name = m_strTitle.substr(0, build);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
    const std::string installFolder = name.empty() ? installRoot : installRoot + name + "/";
    CreateFolderPath(installFolder);

    const std::string stem = StemOf(m_strTitle);
    const std::string base = installFolder + m_strTitle;
    m_strIniPath = installFolder + stem + ".ini";
    // The file name is looked up without regard to case, so an INI file spelled differently still
    // counts.
    if (!force && sys::FindNoCase(installFolder, stem + ".ini")) return TRUE;

    CTagToSinkMap map(m_admin);
    map.m_strInstallFolder = installFolder;
    map.m_strModuleFolder = m_strModuleFolder;
    map.m_strLanguagesFolder = languages;
    map.m_strIniPath = m_strIniPath;
    map.AddFileSink(kMSXTagText, installFolder + stem + ".txt");
    map.AddFileSink(kMSXTagFirmware, installFolder + stem + ".chx");
    map.AddFileSink(kMSXTagCompiler, m_strModuleFolder + kCompilerLibraryName);
    map.AddFileSink(kMSXTagSymbolTable, m_strModuleFolder + stem + ".stb");
    map.AddFileSink(kMSXTagAPIDefinitions, m_strModuleFolder + stem + ".ptxml");
    // Never written (the section goes to the catalogue): its sink keeps the reading going to the end.
    map.AddFileSink(kMSXTagTargetFormat, std::string());
    for (int tag = kMSXTagFirstLanguage; tag <= kMSXTagLastLanguage; ++tag) map.AddFileSink(static_cast<uint8_t>(tag), base);

    const BOOL result = ReadSections(map, showProgress);
    if (result) {
        // Reached only after ReadSections has written the INI entries. The release may hold no
        // firmware section, so the sink must be done before it is registered.
        CMSXSink* firmware = map.Lookup(kMSXTagFirmware);
        if (firmware && firmware->IsDone()) firmware->Register();
        InstallCompilerLibraryFile(m_strModuleFolder, m_admin);
    }
    return result;
}

// The result turns TRUE once a sink has opened or its target was in use, but a failed section
// makes it FALSE at the end. Sections whose tag has no sink are read and passed over.
BOOL CZLVSystemFile::ReadSections(CTagToSinkMap& map, BOOL showProgress) {
    using namespace msx_detail;
    CheckInstallRights(m_admin, FALSE);
    IToolsWindowHost& host = GetToolsWindowHost();
    const HostWindow mainWindow = host.MainWindow();
    std::unique_ptr<CZLVProgressDlg> dialog;
    if (showProgress) {
        dialog = std::make_unique<CZLVProgressDlg>(0, mainWindow);
        dialog->Create(mainWindow);
        dialog->CenterWindow();
        dialog->ShowWindow();
        host.RedrawWindow(mainWindow);
    }

    BOOL result = FALSE;
    bool failed = false;  // a section that did not reach its place
    std::vector<std::pair<std::string, std::string>> records;
    try {
        std::vector<uint8_t> buffer;
        std::vector<uint8_t> unpacked;
        // The descriptor stays open between calls and keeps its position, so each walk goes back
        // to the first section.
        if (::lseek(m_file.Get(), 0, SEEK_SET) != 0) throw CFileException(m_strPath, errno);
        // The walk ends when the sinks are done, or when no full header is left, which is how the
        // end of the file shows.
        while (!map.AllDone()) {
            uint8_t header[kMSXHeaderBytes];
            if (ReadFully(m_file.Get(), header, kMSXHeaderBytes) < kMSXHeaderBytes) break;
            const uint32_t tagWord = ReadU32(header);
            const auto length = static_cast<int32_t>(ReadU32(header + 4));
            // Without a believable length the start of the next section is unknown, so nothing
            // after this point can be read.
            if (!IsValidMSXHeader(tagWord, length)) break;

            const auto total = static_cast<std::size_t>(length);
            if (buffer.size() < total) buffer.resize(total);
            std::size_t got = 0;
            // A section of length 0 skips this loop, which also keeps the percentage from dividing
            // by zero. With 1024 of 3000 bytes read, the dialog shows 34 percent.
            while (got < total) {
                if (dialog) {
                    char text[64];
                    std::snprintf(text, sizeof text, "Downloaded %dk of %dk...", static_cast<int>(got / 1024),
                                  static_cast<int>(total / 1024));
                    dialog->Update(static_cast<int>(std::lround(100.0 * static_cast<double>(got) / static_cast<double>(total))),
                                   text);
                    sys::SleepMs(kChunkPauseMs);
                }
                const std::size_t chunk = std::min(kMSXChunkBytes, total - got);
                const std::size_t n = ReadFully(m_file.Get(), buffer.data() + got, chunk);
                got += n;
                // A short chunk means the end of the file or a read error; asking again would not
                // complete the section.
                if (n < chunk) break;
            }
            if (got < total) break;  // the file ends inside the section

            const auto tag = static_cast<uint8_t>(tagWord & 0xFFu);
            // The buffer only grows and may still be longer from an earlier section, so the view
            // is limited to this section's bytes.
            const std::span<const uint8_t> data(buffer.data(), total);
            if (tag == kMSXTagFileDefinition) {
                const uint32_t folderBits = (tagWord >> 24) & 0x0Fu;
                const std::string folder = folderBits == kMSXFolderInstall     ? map.m_strInstallFolder
                                           : folderBits == kMSXFolderModule    ? map.m_strModuleFolder
                                           : folderBits == kMSXFolderLanguages ? map.m_strLanguagesFolder
                                                                               : std::string();
                std::string name(reinterpret_cast<const char*>(data.data()), data.size());
                // The name ends at the first zero byte. Without one, find returns npos, the
                // largest value, and the minimum keeps the whole length.
                name.resize(std::min(name.size(), name.find('\0')));
                // An unknown folder number adds no sink, and the walk goes on with the next
                // section.
                if (folder.empty()) continue;
                if (!IsBareFileName(name)) {
                    Report("system file " + m_strPath + " names a file outside its folder; the section is skipped");
                    continue;
                }
                map.AddFileSink(static_cast<uint8_t>((tagWord >> 16) & 0xFFu), folder + name);
                continue;
            }
            if (tag == kMSXTagTargetFormat) {
                // Only a section of exactly four bytes is registered, since it is read as one
                // 32-bit number; another length is passed over without an error.
                if (total == 4)
                    CFirmwareCatalogue(m_strModuleFolder)
                        .RegisterFirmwareBuild(m_strTitle, static_cast<int32_t>(ReadU32(data.data())));
                continue;
            }
            CMSXSink* sink = map.Lookup(tag);
            if (!sink) continue;

            std::span<const uint8_t> payload = data;
            if (tagWord & kMSXPacked) {
                // A section that cannot be unpacked ends the walk, unlike a sink that fails, after
                // which the later sections are still tried.
                if (!UnpackSection(data, unpacked)) {
                    Report("system file " + m_strPath + " holds a packed section that cannot be unpacked");
                    failed = true;
                    break;
                }
                payload = unpacked;
            }
            if (sink->Open()) {
                // Set before the data is committed; if the commit fails, the failed flag outweighs
                // it at the end.
                result = TRUE;
                sink->Write(payload.data(), payload.size());
                if (!sink->Commit()) failed = true;
            } else if (sink->IsSharingViolation()) {
                result = TRUE;  // the file is in use, so it is there already
            } else {
                failed = true;
            }
            // Firmware is recorded even without the record flag. An entry noted here for a sink
            // that failed does no harm, because a failure stops all INI writing below.
            if ((tagWord & kMSXRecord) || tag == kMSXTagFirmware) {
                const std::string key = host::GetComponentName(tag);
                std::string fileName;
                if (!key.empty() && sink->GetTargetName(fileName))
                    records.emplace_back(key, RecordedName(*sink, fileName, map.m_strIniPath));
            }
        }
    } catch (const std::exception& e) {
        if (dialog) dialog->DestroyWindow();
        host.MessageBox(e.what());
    }
    if (dialog) {
        dialog->DestroyWindow();
        host.RedrawWindow(mainWindow);
    }

    // The INI file marks the release as installed: it is written only when every section is in place.
    if (failed) return FALSE;
    // The first entry that cannot be written ends the call with FALSE, even though the sections
    // are in place.
    for (const auto& [key, fileName] : records)
        if (!m_admin.WriteIniEntry(map.m_strIniPath, host::GetComponentsSection(), key, fileName)) return FALSE;
    return result;
}

// The sink gets a pointer to the caller's string, and the map that holds it lives only for this
// call. With a single sink, the walk can end as soon as that one is done.
BOOL CZLVSystemFile::ReadSectionText(uint8_t tag, std::string& text, BOOL showProgress) {
    CTagToSinkMap map(m_admin);
    map.AddStringSink(tag, &text);
    return ReadSections(map, showProgress);
}

BOOL CZLVSystemFile::ShowTextSection(BOOL showProgress) {
    std::string text;
    const BOOL result = ReadSectionText(kMSXTagText, text, showProgress);
    if (result) GetToolsWindowHost().MessageBox(text);
    return result;
}

}  // namespace vm::vorn
