// Static variables of the program running on the controller, by name: their description, their
// value as a VARIANT in both directions, and the data file that saves every static variable and
// loads it back. Text variables keep their texts in two word layouts: type 3 is a length word and
// the text with its terminator; type 4 a word with the storage length in its low half and the
// text length in its high half, followed by the storage.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "MemberResults.h"
#include "VornControls/control/VornControllerCtrl.h"
#include "VornControls/protocol/IcmWords.h"
#include "VornControls/protocol/RouterErrors.h"
#include "VornControls/protocol/ServerICM.h"
#include "platform/com/Bstr.h"

namespace vm::vorn {

namespace variables_detail {

constexpr int kNamesBlockBytes = 512;
constexpr int16_t kTypeInteger = 1;
constexpr int16_t kTypeReal = 2;
constexpr int16_t kTypeText = 3;
constexpr int16_t kTypeCountedText = 4;
constexpr int16_t kTypeWord = 5;
constexpr const char* kLineEnd = "\r\n";
constexpr const char* kUnrecognised = "ERR: Unrecognised format";
constexpr uint32_t kMaxCountedTextBytes = 0xFFFF;

struct StaticDetails {
    int16_t type = 0;
    int32_t count = 0;
    int32_t offset = 0;
    int32_t arrayOffset = 0;
    int16_t nameWords = 0;

    int32_t Address() const { return offset + arrayOffset; }
    bool IsArray() const { return arrayOffset != 0; }
    bool IsText() const { return type == kTypeText || type == kTypeCountedText; }
};

StaticDetails ReadDetails(CServerICM& sequencer, int32_t handle) {
    StaticDetails d;
    RaiseCode(sequencer.GetStaticDetails(handle, &d.type, &d.count, &d.offset, &d.arrayOffset, &d.nameWords));
    return d;
}

struct StaticNames {
    std::string task;
    std::string variable;
};

// The names block: the task name with its terminator, then, from the word after the one that
// holds the terminator, the variable name with its own.
StaticNames ReadNames(CServerICM& sequencer, int32_t handle, const StaticDetails& d) {
    const auto bytes = static_cast<int16_t>(4 * d.nameWords);
    if (bytes >= kNamesBlockBytes || bytes < 0) ThrowDispatchError(host::kErrInternal);
    std::array<char, kNamesBlockBytes> block{};
    RaiseCode(sequencer.GetStaticInfo(handle, bytes, block.data()));
    StaticNames names;
    const std::size_t taskLength = strnlen(block.data(), block.size());
    names.task.assign(block.data(), taskLength);
    const std::size_t at = 4 * (taskLength / 4 + 1);
    if (at < block.size()) names.variable.assign(block.data() + at, strnlen(block.data() + at, block.size() - at));
    return names;
}

std::vector<int32_t> ReadData(CServerICM& sequencer, const StaticDetails& d) {
    std::vector<int32_t> words(static_cast<std::size_t>(std::max<int32_t>(d.count, 0)), 0);
    RaiseCode(sequencer.GetVariableData(d.Address(), d.type, words));
    return words;
}

// One text of a text variable's data and the word where the next one starts.
struct TextElement {
    std::string text;
    std::size_t next = 0;
};

// The text whose header is word w (w inside the data). A text that claims more bytes than the
// data holds after its header is refused with 1066 rather than read past the data.
TextElement ReadText(const std::vector<int32_t>& words, int16_t type, std::size_t w) {
    std::string bytes(4 * (words.size() - w - 1), '\0');
    for (std::size_t i = w + 1; i < words.size(); ++i)
        PutWordLE(reinterpret_cast<uint8_t*>(bytes.data()) + 4 * (i - w - 1), static_cast<uint32_t>(words[i]));
    const auto header = static_cast<uint32_t>(words[w]);
    TextElement element;
    if (type == kTypeText) {
        element.text.assign(bytes.data(), strnlen(bytes.data(), bytes.size()));
        const int64_t step = (static_cast<int32_t>(header) >> 2) + 2;
        element.next = w + static_cast<std::size_t>(std::max<int64_t>(step, 1));
        return element;
    }
    const uint32_t storage = header & 0xFFFF;
    const auto length = static_cast<int16_t>(header >> 16);
    if (length < 0 || static_cast<uint32_t>(length) > storage || static_cast<std::size_t>(length) > bytes.size())
        ThrowDispatchError(host::kErrArraySizeOrPointer);
    element.text.assign(bytes.data(), static_cast<std::size_t>(length));
    element.next = w + (storage + 3) / 4 + 1;
    return element;
}

// Every text of the data, walking from word 0 while the walk stays inside the data.
std::vector<std::string> ReadTexts(const std::vector<int32_t>& words, int16_t type) {
    std::vector<std::string> texts;
    for (std::size_t w = 0; w < words.size();) {
        TextElement element = ReadText(words, type, w);
        texts.push_back(std::move(element.text));
        w = element.next;
    }
    return texts;
}

// Appends a text in the layout the controller takes: type 3 the length, the text and its
// terminator; type 4 the length in the low half and the text, each padded to whole words.
void AppendWrittenText(std::vector<int32_t>& data, int16_t type, std::string_view text) {
    if (type == kTypeCountedText && text.size() > kMaxCountedTextBytes) ThrowDispatchError(host::kErrArraySizeOrPointer);
    const std::size_t storedBytes = type == kTypeText ? 4 * (text.size() / 4 + 1) : 4 * ((text.size() + 3) / 4);
    std::vector<uint8_t> bytes(storedBytes, 0);
    if (!text.empty()) std::memcpy(bytes.data(), text.data(), text.size());
    data.push_back(static_cast<int32_t>(text.size()));
    for (std::size_t i = 0; i < bytes.size(); i += 4) data.push_back(static_cast<int32_t>(GetWordLE(bytes.data() + i)));
}

// The VARIANT type of a variable type's elements; VT_NULL for a type without a value form.
VARTYPE ElementType(int16_t type) {
    switch (type) {
        case kTypeInteger:
        case kTypeWord:
            return VT_I4;
        case kTypeReal:
            return VT_R4;
        case kTypeText:
        case kTypeCountedText:
            return VT_BSTR;
        default:
            return VT_NULL;
    }
}

void ChangeInto(com::Variant& out, const VARIANT& in, VARTYPE type) {
    const HRESULT hr = VariantChangeType(&out, &in, 0, type);
    if (FAILED(hr)) throw com::COleException(hr);
}

// The value's elements changed to the element type: every element of an array (in storage
// order, over all its dimensions), or the value itself.
std::vector<com::Variant> ValueElements(const VARIANT& given, VARTYPE type) {
    const VARIANT* value = &given;
    if (value->vt == (VT_BYREF | VT_VARIANT) && value->pvarVal) value = value->pvarVal;
    std::vector<com::Variant> elements;
    if (!(value->vt & VT_ARRAY)) {
        elements.emplace_back();
        ChangeInto(elements.back(), *value, type);
        return elements;
    }
    SAFEARRAY* psa = (value->vt & VT_BYREF) ? (value->pparray ? *value->pparray : nullptr) : value->parray;
    if (!psa) return elements;
    const auto held = static_cast<VARTYPE>(value->vt & VT_TYPEMASK);
    const ULONG count = com::SafeArrayTotalCount(psa);
    void* data = nullptr;
    HRESULT hr = SafeArrayAccessData(psa, &data);
    if (FAILED(hr)) throw com::COleException(hr);
    try {
        for (ULONG i = 0; i < count; ++i) {
            const auto* at = static_cast<const uint8_t*>(data) + static_cast<std::size_t>(i) * psa->cbElements;
            elements.emplace_back();
            if (held == VT_VARIANT) {
                ChangeInto(elements.back(), *reinterpret_cast<const VARIANT*>(at), type);
                continue;
            }
            VARIANT element;
            VariantInit(&element);
            element.vt = held;
            std::memcpy(&element.llVal, at, std::min<std::size_t>(psa->cbElements, sizeof element.llVal));
            ChangeInto(elements.back(), element, type);  // the element stays the array's
        }
    } catch (...) {
        SafeArrayUnaccessData(psa);
        throw;
    }
    SafeArrayUnaccessData(psa);
    return elements;
}

BSTR TextToBstr(const std::string& text) { return com::AllocBstr(text); }

void Write(std::FILE* f, const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), f) != text.size()) ThrowDispatchError(kErrBadFile);
}

std::string FormatReal(int32_t word) {
    char line[48];
    std::snprintf(line, sizeof line, "%.8g", static_cast<double>(std::bit_cast<float>(word)));
    return line;
}

// The fields of a value line: split at commas outside double-quoted texts.
std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (const char c : line) {
        if (c == '"') quoted = !quoted;
        if (c == ',' && !quoted)
            fields.emplace_back();
        else
            fields.back().push_back(c);
    }
    return fields;
}

// A text field: after one leading double quote, up to the next double quote or the end.
std::string TextField(const std::string& field) {
    const std::size_t start = !field.empty() && field.front() == '"' ? 1 : 0;
    const std::size_t end = field.find('"', start);
    return field.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::vector<std::string> ReadLines(const char* path) {
    std::ifstream in(path ? path : "", std::ios::binary);
    if (!in) ThrowDispatchError(kErrBadFile);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace variables_detail

using namespace variables_detail;

void CVornControllerCtrl::GetStaticInfo(LONG nStaticHandle, SHORT* pnType, LONG* pnSize, LONG* pnOffset,
                                        BSTR* pbstrTask, BSTR* pbstrVariable) {
    CServerICM& sequencer = RequireSequencer();
    const StaticDetails d = ReadDetails(sequencer, nStaticHandle);
    const StaticNames names = ReadNames(sequencer, nStaticHandle, d);
    if (pbstrTask) {
        SysFreeString(*pbstrTask);
        *pbstrTask = TextToBstr(names.task);
    }
    if (pbstrVariable) {
        SysFreeString(*pbstrVariable);
        *pbstrVariable = TextToBstr(names.variable);
    }
    if (pnType) *pnType = d.type;
    if (pnSize) *pnSize = d.count;
    if (pnOffset) *pnOffset = d.offset;
}

VARIANT CVornControllerCtrl::GetVariableData(const char* lpszTask, const char* lpszVariable) {
    CServerICM& sequencer = RequireSequencer();
    int32_t handle = 0;
    RaiseCode(sequencer.GetStaticHandle(lpszTask, lpszVariable, &handle));
    const StaticDetails d = ReadDetails(sequencer, handle);
    const std::vector<int32_t> words = ReadData(sequencer, d);
    const VARTYPE type = ElementType(d.type);

    com::Variant result;
    if (type == VT_NULL) return result.Detach();
    if (d.IsArray()) {
        if (type != VT_BSTR) {
            StoreArray(&result, type, words.data(), static_cast<int>(words.size()), true);
            return result.Detach();
        }
        const std::vector<std::string> texts = ReadTexts(words, d.type);
        SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(texts.size()));
        if (!psa) throw com::COleException(E_OUTOFMEMORY);
        result.vt = VT_ARRAY | VT_BSTR;
        result.parray = psa;
        void* data = nullptr;
        SafeArrayAccessData(psa, &data);
        for (std::size_t i = 0; i < texts.size(); ++i) static_cast<BSTR*>(data)[i] = TextToBstr(texts[i]);
        SafeArrayUnaccessData(psa);
        return result.Detach();
    }
    // A scalar the controller reports without a data word has no value.
    if (words.empty()) return result.Detach();
    if (type == VT_I4) {
        result.vt = VT_I4;
        result.lVal = words[0];
    } else if (type == VT_R4) {
        result.vt = VT_R4;
        result.fltVal = std::bit_cast<float>(words[0]);
    } else {
        result.vt = VT_BSTR;
        result.bstrVal = TextToBstr(ReadText(words, d.type, 0).text);
    }
    return result.Detach();
}

void CVornControllerCtrl::SetVariableData(const char* lpszTask, const char* lpszVariable, const VARIANT& newValue) {
    CServerICM& sequencer = RequireSequencer();
    int32_t handle = 0;
    RaiseCode(sequencer.GetStaticHandle(lpszTask, lpszVariable, &handle));
    const StaticDetails d = ReadDetails(sequencer, handle);
    const VARTYPE type = ElementType(d.type);

    std::vector<int32_t> data;
    int32_t elements = 0;
    if (type != VT_NULL) {
        for (const com::Variant& element : ValueElements(newValue, type)) {
            ++elements;
            if (type == VT_I4)
                data.push_back(element.lVal);
            else if (type == VT_R4)
                data.push_back(std::bit_cast<int32_t>(element.fltVal));
            else
                AppendWrittenText(data, d.type, element.bstrVal ? std::string_view(element.bstrVal) : std::string_view());
        }
    }
    int32_t declared = d.count;
    if (declared == -1) declared = d.IsText() ? static_cast<int32_t>(data.size()) : elements;
    RaiseCode(sequencer.SetVariableData(d.Address(), d.type, declared, data));
}

void CVornControllerCtrl::DoDataFileUpload(const char* lpszFile, BOOL bArraysOnly) {
    const OwnedFile file(std::fopen(lpszFile ? lpszFile : "", "wb"));
    if (!file) ThrowDispatchError(kErrBadFile);
    CServerICM& sequencer = RequireSequencer();
    int32_t count = 0;
    RaiseCode(sequencer.GetCountStatics(&count));
    for (int32_t i = 0; i < count; ++i) {
        const StaticDetails d = ReadDetails(sequencer, i);
        if (bArraysOnly && !d.IsArray()) continue;
        const StaticNames names = ReadNames(sequencer, i, d);
        const std::vector<int32_t> words = ReadData(sequencer, d);

        std::vector<std::string> lines;
        if (d.IsText()) {
            std::vector<std::string> texts = ReadTexts(words, d.type);
            // A scalar text is the one text at the start of its data.
            if (!d.IsArray() && texts.size() > 1) texts.resize(1);
            for (const std::string& text : texts) lines.push_back("\"" + text + "\"");
        } else {
            for (const int32_t w : words) {
                if (d.type == kTypeInteger)
                    lines.push_back(std::to_string(w));
                else if (d.type == kTypeReal)
                    lines.push_back(FormatReal(w));
                else
                    lines.push_back(kUnrecognised);
            }
        }
        std::string block = names.task + "::" + names.variable;
        if (d.IsArray()) block += "(" + std::to_string(lines.size()) + ")";
        block += kLineEnd;
        for (const std::string& line : lines) block += line + kLineEnd;
        block += kLineEnd;
        Write(file.get(), block);
    }
}

void CVornControllerCtrl::DoDataFileDownload(const char* lpszFile) {
    const std::vector<std::string> lines = ReadLines(lpszFile);
    std::size_t at = 0;
    // The value lines of a block run to the next empty line or the end of the file.
    const auto blockEnd = [&](std::size_t from) {
        while (from < lines.size() && !lines[from].empty()) ++from;
        return from;
    };
    while (at < lines.size()) {
        if (lines[at].empty()) {
            ++at;
            continue;
        }
        const std::string header = lines[at].substr(0, lines[at].find('('));
        const std::size_t first = header.find(':');
        const std::string task = first == std::string::npos ? std::string() : header.substr(0, first);
        const std::string variable = first == std::string::npos ? header : header.substr(header.rfind(':') + 1);
        const std::size_t valuesBegin = at + 1;
        const std::size_t valuesEnd = blockEnd(valuesBegin);
        at = valuesEnd;

        // Without a link nothing could be written: say so rather than skip every block.
        CServerICM& sequencer = RequireSequencer();
        int32_t handle = 0;
        if (sequencer.GetStaticHandle(task.c_str(), variable.c_str(), &handle) != host::kErrSuccess) continue;
        const StaticDetails d = ReadDetails(sequencer, handle);

        std::vector<std::string> fields;
        for (std::size_t l = valuesBegin; l < valuesEnd; ++l)
            for (std::string& field : SplitFields(lines[l]))
                if (static_cast<int32_t>(fields.size()) < d.count) fields.push_back(std::move(field));

        std::vector<int32_t> data;
        for (const std::string& field : fields) {
            if (d.IsText())
                AppendWrittenText(data, d.type, TextField(field));
            else if (d.type == kTypeInteger)
                data.push_back(static_cast<int32_t>(std::atol(field.c_str())));
            else if (d.type == kTypeReal)
                data.push_back(std::bit_cast<int32_t>(static_cast<float>(std::atof(field.c_str()))));
            else
                data.push_back(0);
        }
        RaiseCode(RequireSequencer().SetVariableData(d.Address(), d.type, d.count, data));
    }
}

}  // namespace vm::vorn
