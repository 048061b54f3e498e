// Values of the controller's API definition table: one instance read or written by family, index
// and instance arguments (APIValue), and whole value tables written from an API definition table
// document into the controller or read from it into such a document.
#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "MemberResults.h"
#include "ProgressThreadScope.h"
#include "VornControls/control/VornControllerCtrl.h"
#include "VornControls/protocol/HostErrorMapping.h"
#include "VornControls/protocol/IcmWords.h"
#include "VornControls/protocol/ServerICM.h"
#include "VornControls/protocol/TypedValue.h"
#include "VornControls/tools/APIDefinitionTable.h"
#include "common/host/HostErrors.h"
#include "common/host/PackedDate.h"
#include "platform/com/SafeArray.h"

namespace vm::vorn {

namespace api_value_detail {

// Counted in 32-bit words, the unit in which arguments and values travel here.
constexpr int16_t kMaxValueWords = 64;
constexpr int16_t kMaxArgumentValues = 256;
constexpr int16_t kAxisCountItem = 7;
constexpr int16_t kErrAxisInMotion = 10;          // "Action not possible when axis in motion"
constexpr int16_t kErrParameterWarning = 225;     // "Warning during parameter application"
// A download opens with the first mode and must close with one of the other two: done after a
// complete run, abandoned after an error, a cancel or an unusable document.
constexpr int16_t kWriteModeWriting = 1;
constexpr int16_t kWriteModeDone = 2;
constexpr int16_t kWriteModeAbandoned = 0;

// API data type codes of the values a put sends.
constexpr int16_t kTypeShort = 0;
constexpr int16_t kTypeLong = 1;
constexpr int16_t kTypeFloat = 2;
constexpr int16_t kTypeText = 3;
constexpr int16_t kTypeBool = 8;
constexpr int16_t kTypeDate = 22;

[[noreturn]] void InvalidArgument() { throw com::COleException(E_INVALIDARG); }

// Unwraps one level of a by-reference VARIANT without copying it, so the result lives as long as
// the caller's argument. A null inner pointer gives back the wrapper itself, which the callers
// then handle as an unlisted type.
const VARIANT& Dereferenced(const VARIANT& v) {
    return v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal ? *v.pvarVal : v;
}

// A narrow text in words: its bytes, its NUL and zero padding (length / 4 + 1 words).
void AppendText(std::vector<int32_t>& words, const char* text) {
    const std::size_t length = text ? std::strlen(text) : 0;
    // The extra word guarantees a terminating zero: "abc" fills one word, 0x00636261, while "abcd"
    // takes two, 0x64636261 and 0. A null or empty text still gives one zero word.
    std::vector<uint8_t> bytes(4 * (length / 4 + 1), 0);
    if (length) std::memcpy(bytes.data(), text, length);
    for (std::size_t i = 0; i < bytes.size(); i += 4) words.push_back(static_cast<int32_t>(GetWordLE(bytes.data() + i)));
}

// The instance argument words of vArgs; put selects the put's reading of the scalar types.
std::vector<int32_t> ArgumentWords(const VARIANT& vArgs, bool put) {
    // Reads a one-dimensional array of VT_I4 or VT_R4, or one scalar. A put takes VT_I2 and VT_I4
    // scalars, a get takes VT_I4, VT_R4 and VT_BSTR; other scalars, VT_EMPTY among them, give no
    // words and no error, which means an instance without arguments.
    const VARIANT& v = Dereferenced(vArgs);
    std::vector<int32_t> words;
    if (v.vt & VT_ARRAY) {
        const VARTYPE element = static_cast<VARTYPE>(v.vt & ~(VT_ARRAY | VT_BYREF));
        SAFEARRAY* psa = (v.vt & VT_BYREF) ? (v.pparray ? *v.pparray : nullptr) : v.parray;
        // Both element types are four bytes wide, which the copy below depends on.
        if ((element != VT_I4 && element != VT_R4) || !psa || SafeArrayGetDim(psa) != 1) InvalidArgument();
        LONG lower = 0, upper = -1;
        SafeArrayGetLBound(psa, 1, &lower);
        SafeArrayGetUBound(psa, 1, &upper);
        // An empty array has its upper bound one below its lower one, and counts as no arguments.
        if (upper < lower) return words;
        void* data = nullptr;
        if (FAILED(SafeArrayAccessData(psa, &data))) InvalidArgument();
        // Bounds are inclusive and need not start at 0: 1 to 3 makes three words. Float elements
        // are copied bit for bit, so 1.0 arrives as 0x3F800000.
        words.resize(static_cast<std::size_t>(upper - lower + 1));
        std::memcpy(words.data(), data, 4 * words.size());
        SafeArrayUnaccessData(psa);
        return words;
    }
    switch (v.vt) {
        case VT_I2:
            if (put) words.push_back(v.iVal);
            break;
        case VT_I4:
            words.push_back(v.lVal);
            break;
        case VT_R4:
            if (!put) words.push_back(static_cast<int32_t>(FloatBits(v.fltVal)));
            break;
        case VT_BSTR:
            if (!put) AppendText(words, v.bstrVal);
            break;
        default:
            break;
    }
    return words;
}

// The value words of a put and their data type code.
std::vector<int32_t> ValueWords(const VARIANT& newValue, int16_t& type) {
    // Unlike ArgumentWords, this refuses a type it does not know, because a put without a value
    // has no meaning. The type code is set together with the words, and the two must agree.
    const VARIANT& v = Dereferenced(newValue);
    std::vector<int32_t> words;
    switch (v.vt) {
        case VT_I2:
            type = kTypeShort;
            // Widened with its sign, so -1 fills the whole word.
            words.push_back(v.iVal);
            break;
        case VT_I4:
            type = kTypeLong;
            words.push_back(v.lVal);
            break;
        case VT_R4:
            type = kTypeFloat;
            words.push_back(static_cast<int32_t>(FloatBits(v.fltVal)));
            break;
        case VT_BSTR:
            type = kTypeText;
            // Reserves the length word, which can be filled in only once the text is there. "abcd"
            // ends up as 2, 0x64636261, 0: the count covers the words after it, not itself.
            words.push_back(0);
            AppendText(words, v.bstrVal);
            words[0] = static_cast<int32_t>(words.size() - 1);
            break;
        case VT_BOOL:
            type = kTypeBool;
            // VARIANT_TRUE is -1, so the value is brought to 1 first.
            words.push_back(v.boolVal != 0 ? 1 : 0);
            break;
        case VT_DATE: {
            type = kTypeDate;
            com::DateParts parts;
            uint32_t packed = 0;
            // A date that cannot be split or packed is raised as a data range error instead of
            // being sent.
            if (!com::PartsFromDate(v.date, &parts) ||
                !host::PackDate({parts.year, parts.month, parts.day, parts.hour, parts.minute, parts.second}, &packed))
                ThrowDispatchError(host::kErrDataOutOfRange);
            words.push_back(static_cast<int32_t>(packed));
            break;
        }
        default:
            // Arrays too: the controller takes no array value through this member.
            InvalidArgument();
    }
    return words;
}

// The arguments of one instance: a VT_I4 array of the instance vector, or none.
com::Variant InstanceArguments(const std::vector<int32_t>& vector) {
    com::Variant args;
    // An empty variant turns into zero words in ArgumentWords, so a definition without arguments
    // needs no array.
    if (vector.empty()) return args;
    SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(vector.size()));
    if (!psa) throw com::COleException(E_OUTOFMEMORY);
    void* data = nullptr;
    SafeArrayAccessData(psa, &data);
    std::memcpy(data, vector.data(), 4 * vector.size());
    SafeArrayUnaccessData(psa);
    // Type and pointer are set last, when the array is already filled, so the variant never refers
    // to a half-built one.
    args.vt = VT_ARRAY | VT_I4;
    args.parray = psa;
    return args;
}

// The host code of a member's dispatch exception, without the process's code offset.
int16_t RaisedHostCode(const com::COleDispatchException& e) {
    // Subtracts in 16 bits, so the result is right even if adding the offset had wrapped. With an
    // offset of 1000, a raised 1225 gives 225.
    return static_cast<int16_t>(static_cast<uint16_t>(e.m_wCode - static_cast<uint16_t>(GetVXLErrorOffsetGlobal())));
}

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    // A text of blanks alone has to leave here, since substr would throw for npos.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

int RoundedPercent(int done, int total) {
    // Adding half the total rounds to the nearest percent: 1 of 3 gives 33 and 2 of 3 gives 67.
    // The 64-bit product keeps 100 * done from overflowing, and an empty total counts as finished.
    return total > 0 ? static_cast<int>((100 * static_cast<int64_t>(done) + total / 2) / total) : 100;
}

}  // namespace api_value_detail

using namespace api_value_detail;

VARIANT CVornControllerCtrl::GetAPIValue(SHORT nTable, SHORT nFamily, SHORT nIndex, const VARIANT& vArgs) {
    // The arguments are checked before the sequencer is asked for, so a malformed array is
    // reported first; SetAPIValue does it the other way round.
    const std::vector<int32_t> args = ArgumentWords(vArgs, false);
    CServerICM& sequencer = RequireSequencer();
    int16_t type = 0, count = 0;
    std::array<int32_t, kMaxValueWords + 1> values{};  // one more, always 0, ends a text that fills the rest
    // The limit passed is one less than the array's size, which is what keeps the last word zero.
    // A raised code leaves before the result is built.
    RaiseCode(sequencer.GetAPIValue(nTable, nFamily, nIndex, static_cast<int16_t>(args.size()), args.data(), &type,
                                    &count, values.data(), kMaxValueWords));
    VARIANT result;
    VariantInit(&result);
    TypedValueToVariant(type, values.data(), &result);
    return result;
}

void CVornControllerCtrl::SetAPIValue(SHORT nTable, SHORT nFamily, SHORT nIndex, const VARIANT& vArgs,
                                      const VARIANT& newValue) {
    CServerICM& sequencer = RequireSequencer();
    const std::vector<int32_t> args = ArgumentWords(vArgs, true);
    int16_t type = 0;
    // This fills in type, so it has to run before the call below. Arguments and value both become
    // plain words here, and the counts sent are word counts.
    const std::vector<int32_t> value = ValueWords(newValue, type);
    RaiseCode(sequencer.SetAPIValue(nTable, nFamily, nIndex, static_cast<int16_t>(args.size()), args.data(), type,
                                    static_cast<int16_t>(value.size()), value.data()));
}

void CVornControllerCtrl::WriteAPIValueInstances(SHORT nTable, const CAPIDefinition& definition) {
    definition.ForEachInstance(nullptr, [&](const std::vector<int32_t>& vector) {
        const com::Variant value = definition.GetCurrentValue(vector);
        // An instance without a value in the document is left as it is on the controller.
        if (value.vt == VT_EMPTY) return;
        try {
            // Goes through the same member a client uses, so values are encoded in one place. The
            // instance vector travels as a VT_I4 array, which a put accepts at any length.
            SetAPIValue(nTable, static_cast<SHORT>(definition.GetFamily()), static_cast<SHORT>(definition.GetNumber()),
                        InstanceArguments(vector), value);
        } catch (const com::COleDispatchException& e) {
            // A warning while the controller applies one value leaves the others to be written.
            if (RaisedHostCode(e) != kErrParameterWarning) throw;
        }
    });
}

// Reads current value, limits, default and units of each selected instance into the definition.
// The first code that is raised ends the loop, with the earlier instances already stored; the
// caller decides what becomes of them.
void CVornControllerCtrl::ReadAPIValueInstances(SHORT nTable, CAPIDefinition& definition,
                                                const FamilyIndexSet& selection) {
    CServerICM& sequencer = RequireSequencer();
    std::vector<std::vector<int32_t>> instances;
    // The vectors are collected first, so the definition is not changed by SetCurrentValue while
    // it is still being walked.
    definition.ForEachInstance(&selection, [&](const std::vector<int32_t>& vector) { instances.push_back(vector); });
    for (const std::vector<int32_t>& vector : instances) {
        com::Variant args = InstanceArguments(vector);
        com::Variant current, minimum, maximum, defaultValue;
        BSTR units = nullptr;
        int16_t type = 0;
        const int16_t code = sequencer.GetAPIValueEx(nTable, static_cast<int16_t>(definition.GetFamily()),
                                                     static_cast<int16_t>(definition.GetNumber()), &args, &current,
                                                     &minimum, &maximum, &defaultValue, &units, &type);
        // The units are copied and the BSTR freed before the code is raised, since an exception in
        // between would leak it. SysFreeString accepts null.
        const std::string unitsText = units ? std::string(units) : std::string();
        SysFreeString(units);
        RaiseCode(code);
        // Units made up of blanks are passed as none; other units keep their surrounding blanks.
        definition.SetCurrentValue(vector, current, minimum, maximum, defaultValue,
                                   Trimmed(unitsText).empty() ? nullptr : unitsText.c_str());
    }
}

void CVornControllerCtrl::DoAPIValueTableDownload(SHORT nTable, const char* lpszFile) {
    CServerICM& sequencer = RequireSequencer();
    ProgressThreadScope progress(*this, "Downloading Parameter Table...");
    CProgressThread* thread = m_pProgressThread.get();
    // The sequencer gets the first chance to transfer the whole file. Only the answer that the
    // function is not available leads on to the value-by-value path below; success and other
    // errors end here.
    const int16_t answer = sequencer.DoAPIValueTableDownload(nTable, lpszFile, &thread);
    if (answer != host::kErrFunctionNotAvailable) {
        RaiseCode(answer);
        return;
    }

    // A classic controller: the control writes every value itself.
    RequireAxesDisabled();
    // From here on, each way out has to set the write mode once more: the catch block does it for
    // exceptions, the code after it for a normal end.
    RaiseCode(sequencer.SetAPIValueWriteMode(kWriteModeWriting));
    int16_t status = host::kErrSuccess;
    try {
        CAPIDefinitionTable table;
        table.LoadFromXML(lpszFile ? lpszFile : "", true);
        host::CTakeMutex lock(nullptr, false);
        // The definitions are walked once just to count them, because the progress percentage
        // needs the total before the first value is written.
        int count = 0;
        uint16_t keyword = 0;
        for (auto position = table.GetFirstDefinitionPosition(lock); position;) {
            table.GetNextDefinition(position, keyword, lock);
            ++count;
        }
        // A document without definitions counts as the wrong kind of file. The status also keeps
        // the loop below from starting.
        if (count < 1) status = host::kErrIncorrectFileType;
        int done = 0;
        for (auto position = table.GetFirstDefinitionPosition(lock); status == host::kErrSuccess && position; ++done) {
            const CAPIDefinition* definition = table.GetNextDefinition(position, keyword, lock);
            // Only non-volatile definitions are written, but the others still count as progress.
            if (definition && definition->IsNonVolatile()) WriteAPIValueInstances(nTable, *definition);
            // A true answer means the user cancelled, and the loop condition then ends the walk.
            // As done is raised afterwards, four definitions report 0, 25, 50 and 75 percent.
            if (progress.Post(static_cast<float>(RoundedPercent(done, count)))) status = host::kErrCancelledByUser;
        }
    } catch (...) {
        // The controller is not left taking values in write mode.
        sequencer.SetAPIValueWriteMode(kWriteModeAbandoned);
        throw;
    }
    const int16_t end = sequencer.SetAPIValueWriteMode(status == host::kErrSuccess ? kWriteModeDone : kWriteModeAbandoned);
    // The closing call's own answer matters only if all went well before; otherwise the earlier
    // reason, such as a cancel, is the one raised.
    if (status == host::kErrSuccess) status = end;
    RaiseCode(status);
}

void CVornControllerCtrl::DoAPIValueTableUpload(SHORT nTable, const char* lpszFile) {
    RequireSequencer();
    // Kept in a local string, because the pointer passed on must stay valid for the whole upload.
    const std::string definitions = GetAPIDefnTablePath(false);
    DoAPIValueTableUploadPartial(nTable, definitions.c_str(), lpszFile);
}

void CVornControllerCtrl::DoAPIValueTableUploadPartial(SHORT nTable, const char* lpszAPIDefnTable,
                                                       const char* lpszOutputFile) {
    CServerICM& sequencer = RequireSequencer();
    std::string caption = "Uploading Parameter Table";
    // Table 0 goes without a number: table 2 shows "Uploading Parameter Table 2...", table 0 just
    // "Uploading Parameter Table...".
    if (nTable != 0) caption += " " + std::to_string(nTable);
    caption += "...";
    ProgressThreadScope progress(*this, caption.c_str());

    CAPIDefinitionTable table;
    table.LoadFromXML(lpszAPIDefnTable ? lpszAPIDefnTable : "", false);
    // Collects, by argument identifier, the index values the controller reports. It narrows the
    // instances that are read and is handed on to SaveToXML as well.
    FamilyIndexSet selection;
    {
        host::CTakeMutex lock(nullptr, false);
        uint16_t identifier = 0;
        for (auto position = table.GetFirstArgumentPosition(lock); position;) {
            const CAPIArgumentDefinition* argument = table.GetNextArgument(position, identifier, lock);
            // Arguments that no definition flags are not asked for, which spares a request to the
            // controller.
            if (!argument || !argument->AnyDefinitionFlagged()) continue;
            std::array<int32_t, kMaxArgumentValues> values{};
            int16_t count = 0;
            // An argument the controller cannot report gets no entry in the selection, and the
            // upload carries on.
            if (sequencer.GetAPIArgumentValues(nTable, static_cast<int16_t>(identifier), &count, values.data(),
                                               kMaxArgumentValues) != host::kErrSuccess)
                continue;
            std::set<uint32_t> indices;
            // The set drops values reported twice.
            for (int16_t i = 0; i < count; ++i) indices.insert(static_cast<uint32_t>(values[static_cast<std::size_t>(i)]));
            selection.SetIndices(identifier, indices);
        }

        int total = 0;
        uint16_t keyword = 0;
        for (auto position = table.GetFirstDefinitionPosition(lock); position;) {
            table.GetNextDefinition(position, keyword, lock);
            ++total;
        }
        int done = 0;
        for (auto position = table.GetFirstDefinitionPosition(lock); position; ++done) {
            CAPIDefinition* definition = table.GetNextDefinition(position, keyword, lock);
            // Definitions that are neither instanced nor non-volatile are passed over, though they
            // still count as progress.
            if (definition && (definition->IsInstanced() || definition->IsNonVolatile())) {
                definition->ResizeInstances();
                // Clearing also removes the instances read before the failure, so a definition is
                // saved with a full reading or with no values. One unreadable definition does not
                // end the upload.
                try {
                    ReadAPIValueInstances(nTable, *definition, selection);
                } catch (const com::COleDispatchException&) {
                    // A definition the controller cannot read keeps no values.
                    definition->ClearInstances();
                } catch (const com::COleException&) {
                    definition->ClearInstances();
                }
            }
            // The cancel is thrown outside the try block, so it is not mistaken for an unreadable
            // definition, and it leaves before the output file is written. The total cannot be
            // zero inside this loop.
            if (progress.Post(static_cast<float>(100.0 * done / total))) ThrowDispatchError(host::kErrCancelledByUser);
        }
    }
    // Saving comes after the block, when the lock object is already gone.
    if (!table.SaveToXML(lpszOutputFile ? lpszOutputFile : "", true, selection, FamilyIndexSet{}))
        ThrowDispatchError(host::kErrFileReadWrite);
}

}  // namespace vm::vorn
