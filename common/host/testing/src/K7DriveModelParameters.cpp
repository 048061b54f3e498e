// The K7 drive model's parameter services: descriptors and details ('C' 1, 2, 5), the parameter
// tables ('C' 3, 4, 6, 7), parameter subsets ('D' 7, 8), the capture record and upload ('E' 2 to 5),
// the error log ('E' 6) and the drive's counts ('E' 7).
#include <algorithm>

#include "K7DriveAnswers.h"
#include "common/host/ByteOrder.h"
#include "common/host/ModbusCRC.h"
#include "common/host/testing/K7DriveModel.h"

namespace vm::host::testing {

using namespace k7_answers;

namespace {

// These two codes go into reportedError while the unit itself carries exception 2, so only the
// reported code tells the cases apart.
constexpr int16_t kParameterNotSupported = 91;
constexpr int16_t kUnknownItem = 821;
// A 16-bit parameter number followed by its 32-bit value.
constexpr std::size_t kEntryBytes = 6;

}  // namespace

// The first descriptor with the number wins if there are duplicates. The pointer leads into the
// descriptors vector and holds only until that vector is changed.
const K7DriveModel::Descriptor* K7DriveModel::FindDescriptor(uint16_t number) const {
    const auto it = std::find_if(descriptors.begin(), descriptors.end(),
                                 [number](const Descriptor& d) { return d.number == number; });
    return it == descriptors.end() ? nullptr : &*it;
}

Answer K7DriveModel::ClassC(std::span<const uint8_t> r) {
    const uint8_t f = r[0];
    const uint8_t cmd = r[1];
    Bytes pdu = {f, cmd};
    const auto unsupported = [&] {
        reportedError = kParameterNotSupported;
        return Exception(f, kIllegalAddress);
    };
    switch (cmd) {
        case 1:
            AppendHalf(pdu, static_cast<uint16_t>(descriptors.size()));
            return Reply(std::move(pdu));
        case 2: {
            const uint16_t index = GetHalfBE(&r[2]);
            // Command 2 goes by position in the list, counted from 0, whereas commands 5 and 6
            // look a descriptor up by parameter number.
            if (index >= descriptors.size()) return unsupported();
            const Descriptor& d = descriptors[index];
            AppendHalf(pdu, index);
            AppendHalf(pdu, d.number);
            // Appends 16 zero bytes, which puts the class flags at byte 22 of the reply.
            pdu.resize(pdu.size() + 16);
            pdu.push_back(d.classFlags);
            AppendHalf(pdu, d.attribute);
            pdu.push_back(d.unit);
            pdu.push_back(d.type);
            // The current value comes from the holding registers, so a changed parameter shows
            // here without touching its descriptor. The order differs from that in commands 5 and
            // 6.
            for (uint32_t v : {d.scale, static_cast<uint32_t>(Parameter(d.number)), d.maximum, d.defaultValue, d.minimum})
                AppendWord(pdu, v);
            return Reply(std::move(pdu));
        }
        case 3: {
            const int table = r[2];
            const auto it = tables.find(table);
            if (it == tables.end()) return Exception(f, kIllegalAddress);
            // A page size of 0 counts as 1, which keeps the page calculation below from dividing
            // by zero.
            const std::size_t perPage = std::max<std::size_t>(r[3], 1);
            const auto& entries = it->second.entries;
            const uint8_t page = r[4];
            if (page == 0) {
                pdu.insert(pdu.end(), {0, static_cast<uint8_t>(table)});
                AppendHalf(pdu, static_cast<uint16_t>(entries.size()));
                pdu.push_back(r[3]);
                // Rounds up: 45 entries at 20 per page give (45 + 19) / 20 = 3 pages.
                pdu.push_back(static_cast<uint8_t>((entries.size() + perPage - 1) / perPage));
                AppendHalf(pdu, it->second.tableWord);
                return Reply(std::move(pdu));
            }
            pdu.push_back(page);
            // Data pages count from 1, as page 0 is the header. At 20 per page, page 2 holds
            // entries 20 to 39; a page past the end returns just its number.
            for (std::size_t i = (page - 1u) * perPage; i < entries.size() && i < page * perPage; ++i) {
                AppendHalf(pdu, entries[i].first);
                AppendWord(pdu, entries[i].second);
            }
            return Reply(std::move(pdu));
        }
        case 4: {
            // Recorded before any check, so refused pages are listed too.
            tableWrites.emplace_back(r.begin(), r.end());
            const uint8_t page = r[2];
            // The header names the table, the number of entries and the CRC to expect, and drops
            // whatever an unfinished restore had gathered.
            if (page == 0) {
                m_restoreTable = r[3];
                m_restoreCount = GetHalfBE(&r[4]);
                m_restoreCrc = GetHalfBE(&r[8]);
                m_restoreEntries.clear();
                pdu.push_back(0);
                return Reply(std::move(pdu));
            }
            // Needs a header first, and only whole entries: 20 of them make a request of 123
            // bytes.
            if (m_restoreTable < 0 || (r.size() - 3) % kEntryBytes != 0) return Exception(f, kIllegalValue);
            for (std::size_t at = 3; at < r.size(); at += kEntryBytes)
                m_restoreEntries.emplace_back(GetHalfBE(&r[at]), GetWordBE(&r[at + 2]));
            // Entries gather over the pages, and nothing reaches the table until the announced
            // count is there.
            if (m_restoreEntries.size() >= m_restoreCount) {
                CModbusCRC crc;
                // The CRC runs over the values alone, high byte first and in order of arrival; the
                // parameter numbers are not part of it.
                for (const auto& e : m_restoreEntries) {
                    uint8_t value[4];
                    PutWordBE(value, e.second);
                    crc.update(value, sizeof value);
                }
                // Too many entries fail just like a wrong CRC. The table keeps its old content,
                // and since further pages cannot bring the count back down, a new header has to
                // start the restore again.
                if (crc.get() != m_restoreCrc || m_restoreEntries.size() != m_restoreCount)
                    return Exception(f, kDeviceFailure);
                // Replaces the entries only; the table word stays as it was.
                tables[m_restoreTable].entries = std::move(m_restoreEntries);
                m_restoreEntries.clear();
                m_restoreTable = -1;
            }
            pdu.push_back(page);
            return Reply(std::move(pdu));
        }
        case 5:
        case 6: {
            const bool inTable = cmd == 6;
            // Command 6 has a table byte in front of the number, which moves the number from byte
            // 2 to byte 3.
            const uint16_t number = GetHalfBE(&r[inTable ? 3 : 2]);
            const Descriptor* d = FindDescriptor(number);
            if (!d) return unsupported();
            uint32_t value = static_cast<uint32_t>(Parameter(number));
            if (inTable) {
                pdu.push_back(r[2]);
                value = 0;
                // The table byte counts from 0 here, so 0 reads table 1. A parameter that the
                // table does not hold reports 0, not its current value.
                for (const auto& e : tables[r[2] + 1].entries)
                    if (e.first == number) value = e.second;
            }
            AppendHalf(pdu, number);
            for (uint32_t v : {d->maximum, d->defaultValue, value, d->minimum}) AppendWord(pdu, v);
            pdu.insert(pdu.end(), {d->unit, d->type, d->decimalPlaces});
            return Reply(std::move(pdu));
        }
        case 7: {
            const int table = r[2];
            const uint16_t number = GetHalfBE(&r[4]);
            const uint32_t value = GetWordBE(&r[6]);
            // Table 0 stands for the live parameters and writes the holding registers; other
            // numbers are used as they are, without the shift of command 6. An existing entry is
            // updated in place, so this command adds no second entry for a number.
            if (table == 0) {
                SetParameter(number, static_cast<int32_t>(value));
            } else {
                auto& entries = tables[table].entries;
                const auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == number; });
                if (it != entries.end()) it->second = value;
                else entries.emplace_back(number, value);
            }
            return Reply(std::move(pdu));
        }
        default:
            return Exception(f, kIllegalFunction);
    }
}

// Serves both subset commands by flattening them to 16-bit words, so one paging loop does for
// numbers and values. Page 0 reports the entry count, and an unknown subset counts as empty
// instead of being refused.
Answer K7DriveModel::ParameterList(std::span<const uint8_t> r) {
    const uint8_t f = r[0];
    const uint8_t cmd = r[1];
    if (r.size() != 6) return Exception(f, kIllegalValue);
    const std::size_t perPage = std::max<std::size_t>(r[2], 1);
    const int subset = r[3];
    std::vector<uint16_t> words;  // one word per number, two per value (high word first)
    std::size_t count = 0;
    if (cmd == 7) {
        words = numberSubsets[subset];
        count = words.size();
    } else {
        for (const uint32_t v : valueSubsets[{subset, r[4]}]) {
            words.push_back(static_cast<uint16_t>(v >> 16));
            words.push_back(static_cast<uint16_t>(v));
        }
        count = words.size() / 2;
    }
    // Page size, subset and parameter are echoed; the page number is not, except as the 0 of the
    // header.
    Bytes pdu(r.begin(), r.begin() + 5);
    const uint8_t page = r[5];
    if (page == 0) {
        pdu.push_back(0);
        AppendHalf(pdu, static_cast<uint16_t>(count));
        pdu.insert(pdu.end(), {0, 0});
        return Reply(std::move(pdu));
    }
    // A value takes two words, so the page bounds double for command 8: at 10 per page, page 2
    // spans words 20 to 39, which are values 10 to 19.
    const std::size_t wordsPerEntry = cmd == 7 ? 1 : 2;
    for (std::size_t i = (page - 1u) * perPage * wordsPerEntry; i < words.size() && i < page * perPage * wordsPerEntry; ++i)
        AppendHalf(pdu, words[i]);
    return Reply(std::move(pdu));
}

Answer K7DriveModel::Capture(std::span<const uint8_t> r) {
    const uint8_t f = r[0];
    const uint8_t cmd = r[1];
    Bytes pdu = {f, cmd};
    switch (cmd) {
        case 2:
            pdu.insert(pdu.end(), captureSetup.begin(), captureSetup.end());
            return Reply(std::move(pdu));
        case 3:
            // A new set-up must be as long as the current one, 23 bytes by default, which keeps
            // the reads of bytes 4 to 11 in the capture header inside the record.
            if (r.size() != 2 + captureSetup.size()) return Exception(f, kIllegalValue);
            captureSetup.assign(r.begin() + 2, r.end());
            return Reply(std::move(pdu));
        case 4: {
            if (r.size() != 4 || r[2] < 1 || r[2] > 4) return Exception(f, kIllegalValue);
            const uint8_t channel = r[2];
            const uint8_t block = r[3];
            pdu.insert(pdu.end(), {channel, block});
            if (block == 0) {
                AppendHalf(pdu, captureSampleCount);
                AppendHalf(pdu, captureRate);
                // Copies the four words at bytes 4 to 11 of the set-up record into the header.
                for (std::size_t c = 0; c < 4; ++c) AppendHalf(pdu, GetHalfBE(&captureSetup[4 + 2 * c]));
                AppendHalf(pdu, 0);
                return Reply(std::move(pdu));
            }
            const auto& samples = captureSamples[channel - 1];
            // 62 samples of four bytes plus the four leading bytes make 252, just within a Modbus
            // unit. Block 2 holds samples 62 to 123. The announced sample count caps the upload
            // even if the channel holds more, and a block beyond it comes back without samples.
            for (std::size_t i = (block - 1u) * 62; i < samples.size() && i < block * 62u && i < captureSampleCount; ++i)
                AppendWord(pdu, static_cast<uint32_t>(samples[i]));
            return Reply(std::move(pdu));
        }
        default:  // 5: progress before (0) or after the trigger
            // A request without the selector byte is treated as asking for the progress before the
            // trigger.
            pdu.push_back(r.size() > 2 ? r[2] : 0);
            pdu.push_back(captureProgress[r.size() > 2 && r[2] != 0 ? 1 : 0]);
            return Reply(std::move(pdu));
    }
}

Answer K7DriveModel::ErrorLog(std::span<const uint8_t> r) {
    const uint8_t f = r[0];
    if (r.size() != 3) return Exception(f, kIllegalValue);
    const std::size_t index = r[2];
    // An index past the end is answered with an all-zero entry instead of an exception. The zeros
    // are written out because a default LogEntry would carry the date 1 January 2000.
    const LogEntry entry = index < errorLog.size() ? errorLog[index] : LogEntry{0, 0, 0, 0, 0, 0, 0, 0};
    Bytes pdu = {f, 6, r[2]};
    AppendHalf(pdu, static_cast<uint16_t>(entry.first));
    pdu.push_back(static_cast<uint8_t>(entry.month));
    pdu.push_back(static_cast<uint8_t>(entry.day));
    AppendHalf(pdu, static_cast<uint16_t>(entry.year));
    pdu.insert(pdu.end(), {static_cast<uint8_t>(entry.hour), static_cast<uint8_t>(entry.minute),
                           static_cast<uint8_t>(entry.second)});
    AppendHalf(pdu, static_cast<uint16_t>(entry.code));
    return Reply(std::move(pdu));
}

Answer K7DriveModel::NumberOf(std::span<const uint8_t> r) {
    const uint8_t f = r[0];
    if (r.size() != 6) return Exception(f, kIllegalValue);
    // Both halves of the key must match. The reply carries only the count, without echoing item or
    // sub, so the requester has to remember what it asked for.
    const auto it = numbersOf.find({GetHalfBE(&r[2]), GetHalfBE(&r[4])});
    if (it == numbersOf.end()) {
        reportedError = kUnknownItem;
        return Exception(f, kIllegalAddress);
    }
    Bytes pdu = {f, 7};
    AppendHalf(pdu, static_cast<uint16_t>(it->second));
    return Reply(std::move(pdu));
}

}  // namespace vm::host::testing
