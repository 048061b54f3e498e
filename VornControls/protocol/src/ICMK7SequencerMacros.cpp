// The macros of a K7 drive: saved to and loaded from macro files, tested for presence, and listed
// as readable source text.
#include <cstdio>
#include <memory>

#include "K7MacroSource.h"
#include "K7Macros.h"
#include "VornControls/protocol/ICMK7Sequencer.h"
#include "VornControls/protocol/RouterErrors.h"
#include "common/host/HostErrors.h"
#include "platform/sys/Files.h"

namespace vm::vorn {

namespace {

constexpr int16_t kDefinitionCountItem = 30;

// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose. The
// result of fclose is dropped here, so an upload has to flush and test the file itself before the
// closer runs.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool Write(std::FILE* file, const std::vector<uint8_t>& bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

// Bit 0 of the flags stands for kFirstMacro, bit 1 for the macro after it, and so on. The macro
// three places after the first is tested with 1 << 3, the mask 8. Callers pass only numbers from
// kFirstMacro to kLastMacro, which keeps the shift from going negative.
bool Included(int32_t flags, int macro) { return (flags & (1 << (macro - k7_macro::kFirstMacro))) != 0; }

// The drive's own descriptions of its parameters, for the source text.
class DriveDictionary : public k7_macro::SourceDictionary {
public:
    explicit DriveDictionary(CICMK7Sequencer& k7) : m_k7(k7), m_layer(k7.GetAppLayer()) {}

    // The value record: the units text number and the drive type come with the value.
    int16_t ReadValueType(uint16_t parameter, uint8_t* unitsText, uint8_t* driveType) override {
        // The details call fills all of these, but only the type it returns and the two bytes
        // handed on by the caller are wanted here.
        uint32_t value = 0, a = 0, b = 0, c = 0;
        return m_layer.GetParameterDetails(parameter, &value, &a, &b, &c, unitsText, driveType);
    }
    int16_t ReadName(uint16_t parameter, std::string& name) override {
        std::string description;
        return m_layer.GetParameterNameAndHelp(parameter, name, description);
    }
    int16_t ReadValueText(uint16_t parameter, int32_t value, std::string& text) override {
        // The range is tested before the cast to 16 bits. Without the test 65536 would become 0
        // and return the text of a different value.
        if (value < 0 || value > 0xFFFF) return host::kErrDataOutOfRange;
        return m_layer.GetEnumText(parameter, static_cast<uint16_t>(value), text);
    }
    int16_t ReadDefinitionCount(int16_t* count) override { return m_k7.GetNumberOf(kDefinitionCountItem, count); }
    // The descriptor's attribute word holds the definition's flags; an enumerated parameter's
    // values run up to its maximum.
    int16_t ReadDefinition(uint16_t index, Definition* definition) override {
        // The definition is filled only after the descriptor has been read, so a failed read
        // leaves the caller's structure as it was.
        K7ParameterDescriptor d;
        if (int16_t code = m_layer.GetParameterDescriptor(index, d); code != 0) return code;
        definition->parameter = d.number;
        definition->flags = d.attribute;
        definition->unitsText = d.unit;
        definition->lastValue = static_cast<int32_t>(d.maximum);
        return 0;
    }

private:
    CICMK7Sequencer& m_k7;
    CK7AppLayer& m_layer;
};

}  // namespace

// Saves all macros in number order behind one file header. Opening with "wb" empties an existing
// file before the first macro is read from the drive.
int16_t CICMK7Sequencer::DoDriveMacroUpload(const char* sFilename) {
    if (!sFilename) return kErrBadFile;
    const File file(std::fopen(sFilename, "wb"));
    if (!file || !Write(file.get(), k7_macro::FileHeader())) return host::kErrFileReadWrite;
    for (int n = k7_macro::kFirstMacro; n <= k7_macro::kLastMacro; ++n) {
        std::string name;
        std::vector<uint8_t> code;
        // A failure leaves the macros already saved in the file.
        if (int16_t rc = m_appLayer.UploadDriveMacro(n, name, code); rc != 0) return rc;
        if (!Write(file.get(), k7_macro::Record(static_cast<uint32_t>(n), name, code))) return host::kErrFileReadWrite;
    }
    // Buffered bytes may meet a full disk only when they are pushed out, so the flush is part of
    // the result.
    return std::fflush(file.get()) == 0 ? 0 : host::kErrFileReadWrite;
}

// Sends each record to the drive as soon as it is read, in file order. An error in a later record
// therefore leaves the earlier macros already downloaded.
int16_t CICMK7Sequencer::DoDriveMacroDownload(const char* lpszFile) {
    if (!lpszFile) return kErrBadFile;
    const File file(std::fopen(lpszFile, "rb"));
    if (!file) return kErrBadFile;
    k7_macro::FileReader reader(file.get());
    if (int16_t rc = reader.ReadHeader(); rc != 0) return rc;
    int16_t result = 0;
    while (result == 0) {
        bool atEnd = false;
        uint32_t number = 0;
        std::string name;
        std::vector<uint8_t> code;
        if (int16_t rc = reader.ReadRecord(&atEnd, &number, &name, &code); rc != 0) return rc;
        if (atEnd) break;
        result = m_appLayer.DownloadDriveMacro(static_cast<int>(number), name, code);
    }
    return result;
}

// Uploads the selected macros one by one and stops at the first that holds instructions. With no
// macro selected the answer is FALSE. If an upload fails, nonEmpty is not written.
int16_t CICMK7Sequencer::GetDriveMacroNonEmpty(int32_t lFlags, uint8_t* nonEmpty) {
    for (int n = k7_macro::kFirstMacro; n <= k7_macro::kLastMacro; ++n) {
        if (!Included(lFlags, n)) continue;
        std::string name;
        std::vector<uint8_t> code;
        if (int16_t rc = m_appLayer.UploadDriveMacro(n, name, code); rc != 0) return rc;
        if (k7_macro::HasInstructions(code)) {
            *nonEmpty = TRUE;
            return 0;
        }
    }
    *nonEmpty = FALSE;
    return 0;
}

// The flags word serves two purposes: its macro bits select what is listed, and
// kDeclareAllParameters asks for every parameter to be declared. Declarations are made before the
// first macro is added. The text is built up in memory, so a drive error on the way returns before
// the target file is touched.
int16_t CICMK7Sequencer::DoDriveMacroSourceUpload(const char* lpszFile, int32_t nFlags) {
    if (!lpszFile) return kErrBadFile;
    DriveDictionary dictionary(*this);
    k7_macro::SourceText source(dictionary, nFlags);
    if (nFlags & k7_macro::kDeclareAllParameters) {
        if (int16_t rc = source.DeclareAllParameters(); rc != 0) return rc;
    }
    for (int n = k7_macro::kFirstMacro; n <= k7_macro::kLastMacro; ++n) {
        if (!Included(nFlags, n)) continue;
        std::string name;
        std::vector<uint8_t> code;
        if (int16_t rc = m_appLayer.UploadDriveMacro(n, name, code); rc != 0) return rc;
        if (int16_t rc = source.AddMacro(n, name, code); rc != 0) return rc;
    }
    // The whole text or no file at all.
    return sys::ReplaceFileContent(lpszFile, source.Text()) ? 0 : host::kErrFileReadWrite;
}

}  // namespace vm::vorn
