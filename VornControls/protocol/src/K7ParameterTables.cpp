// The drive's parameter services on the command classes 'C', 'D' and 'E': descriptors, details and
// table values, the four parameter tables read and written page by page, parameter subsets, the
// capture set-up record and upload, the error log and the drive's counts.
#include <cmath>

#include "FileTransfer.h"
#include "K7Request.h"
#include "VornControls/protocol/IcmWords.h"
#include "VornControls/protocol/K7AppLayer.h"
#include "common/host/HostErrors.h"
#include "common/host/ModbusCRC.h"

namespace vm::vorn {

using k7::kClassC;
using k7::kClassD;
using k7::kClassE;
using k7::Request;

namespace {

constexpr uint16_t kTableWaitMs = 10000;
constexpr uint16_t kCaptureBlockWaitMs = 5000;
// A number takes two bytes, so a full page is 240 bytes of numbers after the five reply bytes that
// ReadParameterListPage skips: 245 in all.
constexpr int kNumbersPerPage = 120;
// Half of kNumbersPerPage, because a value takes four bytes; a full page of either kind is
// therefore the same 120 words and the same reply length.
constexpr int kValuesPerPage = 60;
// A full block is 62 * 4 sample bytes plus 4 leading bytes, 252 in all, which keeps the reply
// length within one byte.
constexpr int kSamplesPerBlock = 62;
// Page numbers travel in one byte and page 0 is the table header, which leaves 1 to 255 for
// entries.
constexpr int kMaxTablePages = 255;
// A 16-bit parameter number followed by its 32-bit value.
constexpr std::size_t kTableEntryBytes = 6;
// The sum of the record's fields on the wire: 4 + 4 * 2 + 1 + 1 + 4 + 1 + 4. ReadCaptureSetup adds
// the two leading reply bytes to it.
constexpr std::size_t kCaptureSetupBytes = 23;

// The number of items of `size` bytes a reply carries after its first `head` bytes, at most
// `most`: the length the server reports is not trusted beyond what the request allowed.
std::size_t ReplyItems(const K7Frame& f, std::size_t head, std::size_t size, std::size_t most) {
    // The length counts from byte 255 of the frame, so a head of 3 puts the first item at 258. It
    // is compared with the head before subtracting, since the unsigned difference would wrap. With
    // head 3 and size 6 a length of 63 gives 10 items, and a trailing partial item is dropped.
    const std::size_t length = host::GetWordLE(f.bytes + K7Frame::kReplyLength);
    return length < head ? 0 : std::min((length - head) / size, most);
}

// A real value rounded to the given number of decimal places, as its bits.
uint32_t RoundedToPlaces(uint32_t bits, int places) {
    // A place count outside 0 to 9 leaves the bits as they came, as do infinities and NaNs below.
    if (places < 0 || places > 9) return bits;
    const float value = FloatFromBits(bits);
    if (!std::isfinite(value)) return bits;
    // The work is done in double so that scaling adds no float error of its own. For 2 places the
    // scale is 100: 2.34567 becomes 234.567, rounds to 235 and comes back as 2.35. Exact halves
    // round away from zero.
    const double scale = std::pow(10.0, places);
    return FloatBits(static_cast<float>(std::round(static_cast<double>(value) * scale) / scale));
}

// The details of a parameter from a 'C' 5 reply, or a 'C' 6 reply with every position one higher.
void UnpackDetails(const K7Frame& f, std::size_t shift, uint32_t* value, uint32_t* a, uint32_t* b, uint32_t* c,
                   uint8_t* d, uint8_t* isInteger) {
    // Type 0 marks a real value, and this byte decides whether the value is rounded. With shift 0
    // it lies at 276, with shift 1 at 277, because a table reply has one more byte ahead of the
    // parameter number.
    const uint8_t type = f.bytes[276 + shift];
    uint32_t bits = k7::Word(f, 267 + shift);
    // Only the value is rounded, by the decimal places in the byte after the type; a, b and c are
    // passed on with the bits the drive sent.
    if (type == 0) bits = RoundedToPlaces(bits, f.bytes[277 + shift]);
    if (value) *value = bits;
    if (a) *a = k7::Word(f, 271 + shift);
    if (b) *b = k7::Word(f, 259 + shift);
    if (c) *c = k7::Word(f, 263 + shift);
    if (d) *d = f.bytes[275 + shift];
    // The caller gets the raw type byte, so test it against zero and do not expect exactly 1. Each
    // output pointer may be null when that item is not wanted.
    if (isInteger) *isInteger = type;
}

}  // namespace

int16_t CK7AppLayer::GetParameterCount(uint16_t* count) {
    K7Frame f = Request(kClassC, 1).Reply(4).Frame();
    const int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    if (count) *count = k7::Half(f, 257);
    return 0;
}

// The 47 reply bytes run from 255 to 301, which is exactly the end of the minimum read at 298.
// Scale is turned into a float, while value, maximum, default and minimum stay as raw words whose
// meaning depends on the type. The descriptor is left untouched when the exchange fails.
int16_t CK7AppLayer::GetParameterDescriptor(uint16_t index, K7ParameterDescriptor& descriptor) {
    K7Frame f = Request(kClassC, 2).Half(index).Reply(47).Frame();
    const int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    descriptor.number = k7::Half(f, 259);
    std::copy(f.bytes + 261, f.bytes + 277, descriptor.reserved);
    descriptor.classFlags = f.bytes[277];
    descriptor.attribute = k7::Half(f, 278);
    descriptor.unit = f.bytes[280];
    descriptor.type = f.bytes[281];
    descriptor.scale = FloatFromBits(k7::Word(f, 282));
    descriptor.value = k7::Word(f, 286);
    descriptor.maximum = k7::Word(f, 290);
    descriptor.defaultValue = k7::Word(f, 294);
    descriptor.minimum = k7::Word(f, 298);
    return 0;
}

// Page 0 of the command that also reads entries: instead of entries it answers with the entry
// count, the number of pages and a word for the table. The page size is sent too, so the page
// count is for pages of kTableEntriesPerPage and ReadParameterTablePage must use the same size.
int16_t CK7AppLayer::ReadParameterTableInfo(uint8_t table, uint16_t* count, uint8_t* pages, uint16_t* tableWord) {
    K7Frame f = Request(kClassC, 3).Byte(table).Byte(kTableEntriesPerPage).Byte(0).Reply(10).Wait(kTableWaitMs).Frame();
    const int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    // The reply repeats the page number, and anything but 0 is not an answer to this request.
    if (f.bytes[257] != 0) return host::kErrInvalidProtocol;
    if (count) *count = k7::Half(f, 259);
    if (pages) *pages = f.bytes[262];
    if (tableWord) *tableWord = k7::Half(f, 263);
    return 0;
}

// Entry pages start at 1, since page 0 is the request of ReadParameterTableInfo. Entries are
// appended, so a caller can collect successive pages in one vector but has to empty it before the
// first.
int16_t CK7AppLayer::ReadParameterTablePage(uint8_t table, uint8_t page, std::vector<K7TableEntry>& entries) {
    K7Frame f = Request(kClassC, 3)
                    .Byte(table)
                    .Byte(kTableEntriesPerPage)
                    .Byte(page)
                    .Reply(3, 3 + kTableEntriesPerPage * kTableEntryBytes)
                    .Wait(kTableWaitMs)
                    .Frame();
    const int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    // The number of entries comes from the reply length, so a part-filled last page gives just the
    // entries it holds and no padding.
    const std::size_t n = ReplyItems(f, 3, kTableEntryBytes, kTableEntriesPerPage);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = 258 + kTableEntryBytes * i;
        entries.push_back(K7TableEntry{k7::Half(f, at), k7::Word(f, at + 2)});
    }
    return 0;
}

// Page 0 of the write command announces the table, its size and its checksum. The pages that
// follow carry no table number, so this header has to be sent before WriteParameterTablePage. The
// drive answers with the page number, here 0.
int16_t CK7AppLayer::WriteParameterTableHeader(uint8_t table, uint16_t count, uint8_t pages, uint16_t crc) {
    K7Frame f = Request(kClassC, 4)
                    .Byte(0)
                    .Byte(table)
                    .Half(count)
                    .Byte(kTableEntriesPerPage)
                    .Byte(pages)
                    .Half(crc)
                    .Reply(3)
                    .Wait(kTableWaitMs)
                    .Frame();
    const int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    return f.bytes[257] == 0 ? 0 : host::kErrInvalidProtocol;
}

// The page number must be 1 or higher, because 0 in this position means a header. Success requires
// the drive to repeat the page number; a part-filled page is sent at its own length, without
// padding.
int16_t CK7AppLayer::WriteParameterTablePage(uint8_t page, const K7TableEntry* entries, std::size_t count) {
    // Checked before any entry is added, so that an oversized page sends nothing.
    if (count > static_cast<std::size_t>(kTableEntriesPerPage)) return host::kErrInternal;
    Request r(kClassC, 4);
    r.Byte(page);
    for (std::size_t i = 0; i < count; ++i) r.Half(entries[i].parameter).Word(entries[i].value);
    K7Frame f = r.Reply(3).Wait(kTableWaitMs).Frame();
    const int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    return f.bytes[257] == page ? 0 : host::kErrInvalidProtocol;
}

int16_t CK7AppLayer::GetParameterDetails(uint16_t parameter, uint32_t* value, uint32_t* a, uint32_t* b, uint32_t* c,
                                         uint8_t* d, uint8_t* isInteger) {
    K7Frame f = Request(kClassC, 5).Half(parameter).Reply(23).Frame();
    const int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    // The reply names the parameter it describes; a different number means it belongs to another
    // request, and no output is written.
    if (!k7::EchoMatches(f) || k7::Half(f, 257) != parameter) return host::kErrInvalidProtocol;
    UnpackDetails(f, 0, value, a, b, c, d, isInteger);
    return 0;
}

// Sends the same request as GetParameterDetails and takes just byte 277, the one UnpackDetails
// rounds real values by.
int16_t CK7AppLayer::GetParameterDecimalPlaces(uint16_t parameter, int16_t* places) {
    K7Frame f = Request(kClassC, 5).Half(parameter).Reply(23).Frame();
    const int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    if (!k7::EchoMatches(f) || k7::Half(f, 257) != parameter) return host::kErrInvalidProtocol;
    if (places) *places = f.bytes[277];
    return 0;
}

int16_t CK7AppLayer::ReadTableParameter(int table, uint16_t parameter, uint32_t* value, uint32_t* a, uint32_t* b,
                                        uint32_t* c, uint8_t* d, uint8_t* isInteger) {
    // Tables count from 1 here and go out one lower, so 1 is sent as 0 and 256 as 255, the largest
    // a byte can hold.
    if (table < 1 || table > 256) return host::kErrInvalidTableNumber;
    K7Frame f = Request(kClassC, 6).Byte(static_cast<uint8_t>(table - 1)).Half(parameter).Reply(24).Frame();
    const int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    // The table byte comes first in this reply, which moves the parameter number from 257 to 258
    // and is the reason for the shift of 1 given to UnpackDetails.
    if (!k7::EchoMatches(f) || k7::Half(f, 258) != parameter) return host::kErrInvalidProtocol;
    UnpackDetails(f, 1, value, a, b, c, d, isInteger);
    return 0;
}

// The table number is sent as given, from 0 to 255. The value travels as a raw word, so a real has
// to be passed as its bits, with the type telling the drive how to take it.
int16_t CK7AppLayer::WriteTableParameter(int table, int type, uint16_t parameter, uint32_t value) {
    if (table < 0 || table > 255) return host::kErrInvalidTableNumber;
    if (type < 0 || type > 255) return host::kErrInvalidDataType;
    K7Frame f = Request(kClassC, 7)
                    .Byte(static_cast<uint8_t>(table))
                    .Byte(static_cast<uint8_t>(type))
                    .Half(parameter)
                    .Word(value)
                    .Reply(2)
                    .Frame();
    const int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    return k7::EchoMatches(f) ? 0 : host::kErrInvalidProtocol;
}

// Sends the list command with page 0, which asks for the size of the list; pages from 1 hold the
// items. The count is in items, numbers for command 7 and values for command 8, and not in words.
int16_t CK7AppLayer::GetParameterListCount(int subset, uint8_t parameter, uint8_t command, uint8_t perPage,
                                           uint16_t* count) {
    if (subset < 0 || subset > 255) return host::kErrParameter1;
    K7Frame f = Request(kClassD, command)
                    .Byte(perPage)
                    .Byte(static_cast<uint8_t>(subset))
                    .Byte(parameter)
                    .Byte(0)
                    .Reply(10)
                    .Frame();
    const int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    if (count) *count = k7::Half(f, 261);
    return 0;
}

// Here n counts 16-bit words, so a page of values needs twice its number of items, and the
// caller's array must hold n words. It is written only after a successful exchange.
int16_t CK7AppLayer::ReadParameterListPage(int subset, uint8_t parameter, uint8_t command, uint8_t perPage,
                                           uint8_t page, uint16_t* words, int n) {
    if (subset < 0 || subset > 255) return host::kErrDataOutOfRange;
    // 124 words make a reply of 2 * 124 + 5 = 253 bytes; one more would make 255.
    if (n < 0 || n > 124) return host::kErrInternal;
    K7Frame f = Request(kClassD, command)
                    .Byte(perPage)
                    .Byte(static_cast<uint8_t>(subset))
                    .Byte(parameter)
                    .Byte(page)
                    .Reply(2u * n + 5)
                    .Frame();
    const int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    for (int i = 0; i < n; ++i) words[i] = k7::Half(f, 260 + 2 * static_cast<std::size_t>(i));
    return 0;
}

int16_t CK7AppLayer::ReadParameterNumberSubset(int subset, uint8_t parameter, std::vector<int16_t>& numbers) {
    uint16_t count = 0;
    if (int16_t rc = GetParameterListCount(subset, parameter, 7, kNumbersPerPage, &count); rc != 0) return rc;
    if (count == 0) {
        numbers.clear();
        return 0;
    }
    // Sized in full before reading, so if a later page fails the vector keeps its full length,
    // with zeros where nothing was read. The caller must go by the return code and not by the
    // size.
    numbers.assign(count, 0);
    uint16_t words[kNumbersPerPage];
    for (std::size_t done = 0, page = 1; done < count; ++page) {
        // The last page asks for just the remainder: 250 numbers are read as 120, 120 and 10.
        const int n = static_cast<int>(std::min<std::size_t>(kNumbersPerPage, count - done));
        // The page number must fit its byte; without this stop the cast would start again at page
        // 0, the count request. The limit is 255 * 120 = 30600 numbers.
        if (page > 255) return host::kErrInvalidProtocol;
        const int16_t rc = ReadParameterListPage(subset, parameter, 7, kNumbersPerPage, static_cast<uint8_t>(page), words, n);
        if (rc != 0) return rc;
        for (int i = 0; i < n; ++i) numbers[done + static_cast<std::size_t>(i)] = static_cast<int16_t>(words[i]);
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int16_t CK7AppLayer::ReadParameterValueSubset(int subset, uint8_t parameter, std::vector<int32_t>& values) {
    uint16_t count = 0;
    if (int16_t rc = GetParameterListCount(subset, parameter, 8, kValuesPerPage, &count); rc != 0) return rc;
    values.assign(count, 0);
    uint16_t words[2 * kValuesPerPage];
    for (std::size_t done = 0, page = 1; done < count; ++page) {
        const int n = static_cast<int>(std::min<std::size_t>(kValuesPerPage, count - done));
        if (page > 255) return host::kErrInvalidProtocol;
        // Asks for two words for each value, which is why the buffer is twice kValuesPerPage.
        const int16_t rc =
            ReadParameterListPage(subset, parameter, 8, kValuesPerPage, static_cast<uint8_t>(page), words, 2 * n);
        if (rc != 0) return rc;
        for (int i = 0; i < n; ++i) {
            // The high word comes first, though the bytes within a word are read by Half: words
            // 0x0001 and 0x0002 make 0x00010002, or 65538.
            const uint32_t high = words[2 * i];
            values[done + static_cast<std::size_t>(i)] = static_cast<int32_t>(high << 16 | words[2 * i + 1]);
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// The return code is held until the end so that the record is filled on both paths.
int16_t CK7AppLayer::ReadCaptureSetup(K7CaptureSetup& record) {
    K7Frame f = Request(kClassE, 2).Reply(2 + kCaptureSetupBytes).Frame();
    const int16_t rc = SendFrame(f);
    // The record is unpacked whatever the answer: a failed read leaves zeros.
    record.duration = k7::Word(f, 257);
    // Four two-byte modes at 261, 263, 265 and 267, which is why the trigger source follows at
    // 269.
    for (std::size_t i = 0; i < 4; ++i) record.channelModes[i] = static_cast<int16_t>(k7::Half(f, 261 + 2 * i));
    record.triggerSource = f.bytes[269];
    record.triggerChannel = f.bytes[270];
    record.triggerValue = k7::Word(f, 271);
    record.triggerMode = f.bytes[275];
    record.preTrigger = k7::Word(f, 276);
    return rc;
}

// Sends the fields in the same order and widths that ReadCaptureSetup unpacks, so a change to one
// has to be made in the other.
int16_t CK7AppLayer::WriteCaptureSetup(const K7CaptureSetup& record) {
    Request r(kClassE, 3);
    r.Word(record.duration);
    for (const int16_t mode : record.channelModes) r.Half(static_cast<uint16_t>(mode));
    r.Byte(record.triggerSource).Byte(record.triggerChannel).Word(record.triggerValue);
    r.Byte(record.triggerMode).Word(record.preTrigger);
    return SendFrame(r.Reply(2).Frame());
}

// Block 0 is the header with the sample count and an entry for each of the four channels; sample
// blocks follow from 1. Info and result are filled step by step, so a failure part way leaves the
// samples received so far.
int16_t CK7AppLayer::UploadCapture(int channel, K7CaptureChannel& result, K7CaptureInfo& info) {
    if (channel < 1 || channel > 4) return host::kErrParameter1;
    const uint8_t ch = static_cast<uint8_t>(channel);
    K7Frame f = Request(kClassE, 4).Byte(ch).Byte(0).Reply(18).Frame();
    int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    if (!k7::EchoMatches(f)) return host::kErrInvalidProtocol;
    info.sampleCount = static_cast<int16_t>(k7::Half(f, 259));
    info.out1 = static_cast<int16_t>(k7::Half(f, 261));
    info.out2 = static_cast<int16_t>(k7::Half(f, 271));
    info.channelCount = 0;
    for (int i = 0; i < 4; ++i) {
        const auto entry = static_cast<int16_t>(k7::Half(f, 263 + 2 * static_cast<std::size_t>(i)));
        if (entry != 0) ++info.channelCount;
        // Loop positions count from 0 and channels from 1, so channel 1 takes the entry at 263 and
        // channel 4 the one at 269.
        if (i + 1 == channel) result.value = entry;
    }
    result.samples.clear();
    // A zero entry for this channel ends the upload with success and an empty sample list,
    // whatever the sample count says.
    if (result.value == 0) return 0;

    // The count is kept signed in the info but used unsigned here, so a stored -25536 stands for
    // 40000 samples and does not become a huge size.
    const std::size_t total = static_cast<uint16_t>(info.sampleCount);
    for (std::size_t block = 1; result.samples.size() < total; ++block) {
        if (block > 255) return host::kErrInvalidProtocol;
        // The last block asks for the remainder: 150 samples come as 62, 62 and 26.
        const std::size_t n = std::min<std::size_t>(kSamplesPerBlock, total - result.samples.size());
        K7Frame b = Request(kClassE, 4)
                        .Byte(ch)
                        .Byte(static_cast<uint8_t>(block))
                        .Reply(static_cast<uint32_t>(4 * n + 4))
                        .Wait(kCaptureBlockWaitMs)
                        .Frame();
        rc = SendFrame(b);
        if (rc != 0) return rc;
        if (!k7::EchoMatches(b) || b.bytes[257] != ch) return host::kErrInvalidProtocol;
        // A block may hold fewer samples than asked for; the loop goes by what arrived and
        // requests the next block until the total is reached.
        const std::size_t got = ReplyItems(b, 4, 4, n);
        // An empty block would add nothing to the total, so it ends the upload at once instead of
        // asking for block after block.
        if (got == 0) return host::kErrInvalidProtocol;
        for (std::size_t i = 0; i < got; ++i) result.samples.push_back(static_cast<int32_t>(k7::Word(b, 259 + 4 * i)));
    }
    return 0;
}

int16_t CK7AppLayer::ReadCaptureProgress(uint8_t postTrigger, int16_t* progress) {
    K7Frame f = Request(kClassE, 5).Byte(postTrigger).Reply(4).Frame();
    const int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    // A single byte widened to 16 bits, so the result lies between 0 and 255.
    if (progress) *progress = f.bytes[258];
    return 0;
}

int16_t CK7AppLayer::ReadErrorLogEntry(int index, K7ErrorLogEntry& entry) {
    if (index < 0 || index > 255) return host::kErrDataOutOfRange;
    K7Frame f = Request(kClassE, 6).Byte(static_cast<uint8_t>(index)).Reply(14).Frame();
    const int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    // The entry is filled even when the echo is wrong.
    entry.first = static_cast<int16_t>(k7::Half(f, 258));
    entry.when.month = f.bytes[260];
    entry.when.day = f.bytes[261];
    entry.when.year = k7::Half(f, 262);
    entry.when.hour = f.bytes[264];
    entry.when.minute = f.bytes[265];
    entry.when.second = f.bytes[266];
    entry.code = static_cast<int16_t>(k7::Half(f, 267));
    // The reply repeats the index at 257. Since the entry has been overwritten by now, a caller
    // must check the code before using it.
    return k7::EchoMatches(f) && f.bytes[257] == index ? 0 : host::kErrInvalidProtocol;
}

int16_t CK7AppLayer::ReadNumberOf(int16_t item, int16_t sub, int16_t* count) {
    // Only the item is checked; sub goes out as its 16 bits, so -1 is sent as 0xFFFF.
    if (item < 0) return host::kErrParameter1;
    K7Frame f = Request(kClassE, 7).Half(static_cast<uint16_t>(item)).Half(static_cast<uint16_t>(sub)).Reply(4).Frame();
    const int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    if (count) *count = static_cast<int16_t>(k7::Half(f, 257));
    return 0;
}

// Sends the header first and then the pages in order, stopping at the first error. An empty list
// has zero pages, so just the header goes out. A cancel or failure part way leaves the header and
// earlier pages already sent; nothing here takes them back.
int16_t CK7AppLayer::RestoreParameterTable(uint8_t table, const std::vector<K7TableEntry>& entries,
                                           const K7ProgressReport& progress) {
    const std::size_t count = entries.size();
    // Rounds up, so one entry more than a full page makes two pages.
    const std::size_t pages = (count + kTableEntriesPerPage - 1) / kTableEntriesPerPage;
    if (pages > static_cast<std::size_t>(kMaxTablePages)) return host::kErrFileReadWrite;
    host::CModbusCRC crc;
    // The checksum covers the values alone, high byte first and in list order, without the
    // parameter numbers. It has to be complete before the first frame because the header carries
    // it.
    for (const K7TableEntry& e : entries) {
        uint8_t value[4];
        host::PutWordBE(value, e.value);
        crc.update(value, sizeof value);
    }
    int16_t rc = WriteParameterTableHeader(table, static_cast<uint16_t>(count), static_cast<uint8_t>(pages), crc.get());
    for (std::size_t page = 1; rc == 0 && page <= pages; ++page) {
        // Progress is reported before the page is sent, so a true answer cancels without sending
        // that page.
        if (progress && progress(transfer::Percent(static_cast<int64_t>(page), static_cast<int64_t>(pages))))
            return host::kErrCancelledByUser;
        const std::size_t first = (page - 1) * kTableEntriesPerPage;
        const std::size_t n = std::min<std::size_t>(kTableEntriesPerPage, count - first);
        rc = WriteParameterTablePage(static_cast<uint8_t>(page), entries.data() + first, n);
    }
    return rc;
}

}  // namespace vm::vorn
