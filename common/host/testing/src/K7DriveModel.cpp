/*
 * Takes one request unit, serves a matching cued fault first, and otherwise dispatches on the
 * function byte to the standard register and coil functions or to a class, where the second byte
 * selects the command. Handlers work directly on the public maps, so a test can prepare state
 * before a request and inspect it afterwards. Flash programming runs over a shared buffer that
 * must be empty to be filled and is emptied by programming. Macro transfers start with block 0,
 * which fixes the macro that the later blocks belong to.
 */
#include "common/host/testing/K7DriveModel.h"

#include "K7DriveAnswers.h"

#include <algorithm>
#include <bit>

#include "common/host/ByteOrder.h"
#include "common/host/ModbusCRC.h"

namespace vm::host::testing {

using namespace k7_answers;

namespace {

constexpr uint16_t kCoilEnterBootloader = 72;
constexpr uint16_t kCoilRestart = 73;
// The first address past the image. From 0x150000 this leaves room for six blocks of 0x8000 words,
// erased as numbers 13 to 18.
constexpr uint32_t kFlashEnd = 0x180000;
constexpr uint32_t kLanguageBlocksStart = 0x150000;
constexpr uint32_t kLanguageBlockWords = 0x8000;

}  // namespace

// Cues queue up and each is used once, so two cues for the same function hit two successive
// requests.
void K7DriveModel::FailNext(uint8_t function, int command, Fault fault, uint8_t exception) {
    m_cues.push_back(Cue{function, command, fault, exception});
}

int32_t K7DriveModel::RegisterLong(uint16_t address) const {
    // Takes a wider address so that address + 1 can pass 0xFFFF and wrap to register 0 in the
    // cast. An absent register reads 0, and the 0u makes the result unsigned, so the high half can
    // be shifted by 16 without overflowing an int.
    const auto reg = [this](uint32_t a) {
        const auto it = holdingRegisters.find(static_cast<uint16_t>(a));
        return it == holdingRegisters.end() ? 0u : it->second;
    };
    return static_cast<int32_t>(reg(address) | (reg(address + 1u) << 16));
}

void K7DriveModel::SetRegisterLong(uint16_t address, int32_t value) {
    holdingRegisters[address] = static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFF);
    holdingRegisters[static_cast<uint16_t>(address + 1u)] = static_cast<uint16_t>(static_cast<uint32_t>(value) >> 16);
}

// Parameter 100 is in registers 41200 (low half) and 41201 (high half). The address is kept to 16
// bits, so from n = 12268 it wraps round to register 0.
int32_t K7DriveModel::Parameter(uint16_t n) const { return RegisterLong(static_cast<uint16_t>(41000u + 2u * n)); }

void K7DriveModel::SetParameter(uint16_t n, int32_t value) {
    SetRegisterLong(static_cast<uint16_t>(41000u + 2u * n), value);
}

// Carries the bit pattern over rather than converting the number: 1.0f is 0x3F800000, so the low
// register holds 0x0000 and the high one 0x3F80.
float K7DriveModel::RealParameter(uint16_t n) const { return std::bit_cast<float>(Parameter(n)); }

void K7DriveModel::SetRealParameter(uint16_t n, float value) { SetParameter(n, std::bit_cast<int32_t>(value)); }

uint16_t K7DriveModel::FlashWord(uint32_t address) const {
    const auto it = flash.find(address);
    return it == flash.end() ? 0xFFFF : it->second;
}

// Walking only the stored words is enough, because an absent word reads 0xFFFF and would be
// skipped anyway. Passing one range's result as start for the next gives the sum over both. Words
// 1, 0xFFFF and 2 with start 0x10 give 0x13.
uint32_t K7DriveModel::FlashChecksum(uint32_t first, uint32_t last, uint32_t start) const {
    uint32_t sum = start & 0x7FFFFFFF;
    for (auto it = flash.lower_bound(first); it != flash.end() && it->first <= last; ++it) {
        if (it->second != 0xFFFF) sum = (sum + it->second) & 0x7FFFFFFF;
    }
    return sum;
}

Answer K7DriveModel::Handle(std::span<const uint8_t> request) {
    // With no function byte there is nothing to echo in an exception, and no cue is used up.
    if (request.empty()) return Answer{Answer::Kind::Silent, {}};
    const uint8_t function = request[0];
    const int command = request.size() > 1 ? request[1] : -1;
    const bool extended = function >= 'A' && function <= 'E';
    const auto cue = std::find_if(m_cues.begin(), m_cues.end(), [&](const Cue& c) {
        // For standard functions the second byte belongs to the address, so a cue's command is
        // ignored there and a cue for function 3 hits any read of holding registers.
        return c.function == function && (c.command < 0 || !extended || c.command == command);
    });
    if (cue != m_cues.end()) {
        // Copied before the erase, which invalidates the iterator.
        const Cue c = *cue;
        m_cues.erase(cue);
        // For these two faults the request is not carried out, so the drive's state stays as it
        // was.
        if (c.fault == Fault::Exception) return Exception(function, c.exception);
        if (c.fault == Fault::NoReply) return Answer{Answer::Kind::Silent, {}};
        // A wrong echo still carries the request out, and its effects on the state remain. Only
        // byte 1 of the answer is changed: command 9 comes back as 0x49. In a standard read reply
        // that byte is the byte count, and in an exception it is the code.
        Answer a = extended ? Extended(request) : Standard(request);
        if (a.pdu.size() > 1) a.pdu[1] ^= 0x40;
        return a;
    }
    return extended ? Extended(request) : Standard(request);
}

Answer K7DriveModel::Standard(std::span<const uint8_t> r) {
    const uint8_t function = r[0];
    // Function, address and count take five bytes. This comes before the switch, so a short
    // request is answered with illegal value even when its function is unknown.
    if (r.size() < 5) return Exception(function, kIllegalValue);
    const uint16_t first = GetHalfBE(&r[1]);
    const uint16_t count = GetHalfBE(&r[3]);
    switch (function) {
        case 1:
        case 2: {
            // The model answers with a single data byte, hence at most 8 bits.
            if (count < 1 || count > 8) return Exception(function, kIllegalValue);
            const auto& bits = function == 1 ? coils : discreteInputs;
            uint8_t byte = 0;
            for (uint16_t i = 0; i < count; ++i) {
                const auto it = bits.find(static_cast<uint16_t>(first + i));
                // The first address goes to the lowest bit: with coils 100 and 102 set, reading 3
                // from 100 gives binary 101, or 5.
                if (it != bits.end() && it->second) byte |= static_cast<uint8_t>(1u << i);
            }
            return Reply({function, 1, byte});
        }
        case 3:
        case 4: {
            // 125 registers make 250 data bytes, which still fit the one-byte count.
            if (count < 1 || count > 125) return Exception(function, kIllegalValue);
            const auto& regs = function == 3 ? holdingRegisters : inputRegisters;
            Bytes pdu = {function, static_cast<uint8_t>(2 * count)};
            for (uint16_t i = 0; i < count; ++i) {
                const auto it = regs.find(static_cast<uint16_t>(first + i));
                AppendHalf(pdu, it == regs.end() ? 0 : it->second);
            }
            return Reply(std::move(pdu));
        }
        case 15: {
            if (r.size() < 7 || count < 1 || count > 8) return Exception(function, kIllegalValue);
            for (uint16_t i = 0; i < count; ++i) coils[static_cast<uint16_t>(first + i)] = (r[6] >> i) & 1;
            Bytes pdu(r.begin(), r.begin() + 5);
            // Only writing a single coil to 1 triggers the reset actions; a wider write that
            // covers coil 72 or 73 just stores the bits. The coil is already stored at this point,
            // so it stays set even if the drive then falls silent.
            if (count == 1 && (r[6] & 1)) {
                if (first == kCoilEnterBootloader) {
                    inBootblock = true;
                    if (resetsOnBootloaderEntry) return Answer{Answer::Kind::Silent, {}};
                } else if (first == kCoilRestart) {
                    inBootblock = false;
                    ++restarts;
                }
            }
            return Reply(std::move(pdu));
        }
        case 16: {
            // The size test comes first because it also guards the read of r[5]. Two registers
            // need 10 bytes with r[5] equal to 4; as r[5] is one byte, count cannot pass 127.
            if (r.size() < 6u + 2u * count || r[5] != 2 * count) return Exception(function, kIllegalValue);
            for (uint16_t i = 0; i < count; ++i) holdingRegisters[static_cast<uint16_t>(first + i)] = GetHalfBE(&r[6 + 2 * i]);
            return Reply(Bytes(r.begin(), r.begin() + 5));
        }
        default:
            return Exception(function, kIllegalFunction);
    }
}

Answer K7DriveModel::Extended(std::span<const uint8_t> r) {
    if (r.size() < 2) return Exception(r[0], kIllegalValue);
    switch (r[0]) {
        case 'A': return ClassA(r);
        case 'B': return ClassB(r);
        case 'C': return ClassC(r);
        case 'D': return ClassD(r);
        case 'E': return ClassE(r);
        default: return Exception(r[0], kIllegalFunction);
    }
}

Answer K7DriveModel::ClassA(std::span<const uint8_t> r) {
    const uint8_t f = r[0];
    const uint8_t cmd = r[1];
    Bytes pdu = {f, cmd};
    switch (cmd) {
        case 4: {  // boot block words
            // Available only after the bootloader coil has put the drive into its boot block;
            // restarting through coil 73 ends that.
            if (!inBootblock) return Exception(f, kIllegalFunction);
            const uint32_t address = GetWordBE(&r[2]);
            pdu.insert(pdu.end(), r.begin() + 2, r.begin() + 7);
            for (uint32_t i = 0; i < r[6]; ++i) AppendHalf(pdu, FlashWord(address + i));
            return Reply(std::move(pdu));
        }
        case 5: {  // erase one block
            const int block = r[2];
            erasedBlocks.push_back(block);
            // Blocks below 13 are 0x10000 words each, and from 13 on they are 0x8000 words
            // starting at 0x150000. Block 2 covers 0x20000 to 0x2FFFF, and block 14 covers
            // 0x158000 to 0x15FFFF.
            const uint32_t start = block >= 13 ? kLanguageBlocksStart + (block - 13) * kLanguageBlockWords
                                               : static_cast<uint32_t>(block) * 0x10000;
            const uint32_t end = block >= 13 ? start + kLanguageBlockWords : std::min(start + 0x10000, kLanguageBlocksStart);
            // Dropping the entries is the erase, since absent words read 0xFFFF. The end is
            // exclusive, so the next block's first word stays.
            flash.erase(flash.lower_bound(start), flash.lower_bound(end));
            pdu.push_back(r[2]);
            return Reply(std::move(pdu));
        }
        case 7:  // erase all
            ++fullErases;
            flash.erase(flash.begin(), flash.lower_bound(kFlashEnd));
            return Reply(std::move(pdu));
        case 9: {  // fill the programming buffer
            // Refusals are counted down before the buffer is looked at, so a refused write leaves
            // its content alone and can simply be sent again.
            if (refuseBufferWrites > 0) {
                --refuseBufferWrites;
                return Exception(f, kIllegalValue);
            }
            // A filled buffer has to be programmed (10) or cleared (15) before it accepts more
            // data.
            if (!m_buffer.empty()) return Exception(f, kIllegalValue);
            // The count is in words: 100 means 200 data bytes and a request of at least 204.
            const std::size_t bytes = 2u * r[3];
            if (r.size() < 4 + bytes) return Exception(f, kIllegalValue);
            m_buffer.assign(r.begin() + 4, r.begin() + 4 + static_cast<long>(bytes));
            pdu.push_back(r[2]);
            pdu.push_back(r[3]);
            return Reply(std::move(pdu));
        }
        case 10: {  // program the buffer at an address, checked by its CRC
            const uint32_t address = GetWordBE(&r[2]);
            const uint16_t crc = GetHalfBE(&r[6]);
            // The buffer is taken and emptied before the CRC check, so after a mismatch the data
            // must be sent again before another attempt.
            const Bytes data = std::move(m_buffer);
            m_buffer.clear();
            if (CModbusCRC::Of(data.data(), data.size()) != crc) return Exception(f, kDeviceFailure);
            // Flash addresses count words, not bytes: the data 12 34 56 78 (hex) at 0x1000 sets
            // word 0x1000 to 0x1234 and 0x1001 to 0x5678. Words are overwritten whether or not
            // they were erased before.
            for (std::size_t i = 0; i + 1 < data.size(); i += 2) flash[address + i / 2] = GetHalfBE(&data[i]);
            programmed.push_back(Programmed{address, data});
            pdu.insert(pdu.end(), r.begin() + 2, r.begin() + 6);
            return Reply(std::move(pdu));
        }
        case 14: {  // EEPROM words
            const auto it = eeprom.find(r[2]);
            if (it == eeprom.end()) return Exception(f, kIllegalAddress);
            const uint16_t address = GetHalfBE(&r[3]);
            // The request gives a byte count while the address indexes 32-bit words: 16 bytes from
            // address 3 return words 3 to 6. The whole range must lie inside the device, or
            // nothing is returned.
            const uint32_t count = r[5] / 4u;
            if (address + count > it->second.size()) return Exception(f, kIllegalAddress);
            pdu.insert(pdu.end(), r.begin() + 2, r.begin() + 6);
            for (uint32_t i = 0; i < count; ++i) {
                AppendWord(pdu, it->second[address + i]);
            }
            return Reply(std::move(pdu));
        }
        case 15:
            ++bufferClears;
            m_buffer.clear();
            return Reply(std::move(pdu));
        case 20:  // real-time clock
            clock.assign(r.begin() + 2, r.end());
            return Reply(Bytes(r.begin(), r.end()));
        case 21: {  // firmware type query
            if (!knowsFirmwareTypeQuery) return Exception(f, kIllegalFunction);
            const bool known = std::find(firmwareTypes.begin(), firmwareTypes.end(), r[2]) != firmwareTypes.end();
            // 0 says the type is known and 1 that it is not; neither case is an exception.
            pdu.push_back(known ? 0 : 1);
            return Reply(std::move(pdu));
        }
        case 23:
            // The variant is taken over only when the byte before it is 0, but the answer is the
            // same either way.
            if (r[2] == 0) selectedVariant = r[3];
            pdu.push_back(0);
            return Reply(std::move(pdu));
        case 24:
            AppendWord(pdu, FlashChecksum(GetWordBE(&r[2]), GetWordBE(&r[6]), GetWordBE(&r[10])));
            return Reply(std::move(pdu));
        default:
            return Exception(f, kIllegalFunction);
    }
}

Answer K7DriveModel::ClassB(std::span<const uint8_t> r) {
    const uint8_t f = r[0];
    const uint8_t cmd = r[1];
    Bytes pdu = {f, cmd};
    // The command is part of the key, so the same index can have a different text under each
    // command. A missing text comes back empty, and the request still gets a normal reply.
    const auto text = [this, cmd](uint32_t key) {
        const auto it = texts.find({cmd, key});
        return it == texts.end() ? std::string() : it->second;
    };
    switch (cmd) {
        case 1: case 2: case 4: case 6: case 7: {
            const uint16_t index = GetHalfBE(&r[2]);
            AppendHalf(pdu, index);
            // With four bytes before it and the zero after it, a text of 248 fills the 253 bytes a
            // Modbus protocol unit may have. The limit of 247 in command 8 follows the same sum,
            // with one more byte in front.
            AppendText(pdu, text(index), cmd == 2 ? 248 : 16);
            pdu.push_back(0);
            return Reply(std::move(pdu));
        }
        case 3: {
            // Parameter 5 with value 3 has the key 0x00050003.
            const uint32_t key = GetWordBE(&r[2]);
            pdu.insert(pdu.end(), r.begin() + 2, r.begin() + 6);
            AppendText(pdu, text(key), 127);
            pdu.push_back(0);
            return Reply(std::move(pdu));
        }
        case 5:
            // Sent without a terminating zero, unlike the other texts of this class, so the reader
            // has to go by the length of the unit.
            AppendText(pdu, inBootblock ? bootVersion : firmwareVersion, 17);
            return Reply(std::move(pdu));
        case 8: {
            // One key serves both the entry number and the text: bytes 1 and 2 give 258. An entry
            // without a number reports 0.
            const uint32_t key = (static_cast<uint32_t>(r[2]) << 8) | r[3];
            pdu.push_back(r[2]);
            pdu.push_back(r[3]);
            pdu.push_back(listEntryNumbers.count(key) ? listEntryNumbers[key] : 0);
            AppendText(pdu, text(key), 247);
            pdu.push_back(0);
            return Reply(std::move(pdu));
        }
        case 9:
            pdu.push_back(r[2]);
            AppendText(pdu, text(r[2]), 16);
            pdu.push_back(0);
            return Reply(std::move(pdu));
        default:
            return Exception(f, kIllegalFunction);
    }
}

Answer K7DriveModel::ClassD(std::span<const uint8_t> r) {
    const uint8_t f = r[0];
    const uint8_t cmd = r[1];
    Bytes pdu = {f, cmd};
    switch (cmd) {
        case 1: {  // memory words; a long is the word at the address and the next, low word first
            const uint32_t address = GetWordBE(&r[2]);
            pdu.insert(pdu.end(), r.begin() + 2, r.begin() + 7);
            // A size of 2 asks for a long. With 0x5678 at the address and 0x1234 after it, the
            // value is 0x12345678, and it goes out high byte first although flash holds the low
            // word first.
            if (r[6] == 2) {
                AppendWord(pdu, FlashWord(address) | (static_cast<uint32_t>(FlashWord(address + 1)) << 16));
            } else {
                AppendHalf(pdu, FlashWord(address));
            }
            return Reply(std::move(pdu));
        }
        case 4:
            if (r[2] == 1) {
                captureState = captureStartState;
            } else if (r[2] == 2) {
                captureState = 2;
            } else if (r[2] != 3) {
                // Any other action value becomes the state itself, so a request with 0 sets the
                // state to 0 and reports it.
                captureState = r[2];
            }
            pdu.push_back(captureState);
            return Reply(std::move(pdu));
        case 7:
        case 8:
            return ParameterList(r);
        case 6:
        case 9: {
            const auto& events = activeEvents[cmd == 6 ? 0 : 1];
            pdu.push_back(static_cast<uint8_t>(events.size()));
            for (const int16_t code : events) AppendHalf(pdu, static_cast<uint16_t>(code));
            return Reply(std::move(pdu));
        }
        default:
            return Exception(f, kIllegalFunction);
    }
}

Answer K7DriveModel::ClassE(std::span<const uint8_t> r) {
    const uint8_t f = r[0];
    const uint8_t cmd = r[1];
    Bytes pdu = {f, cmd};
    switch (cmd) {
        case 1: {
            const uint16_t number = GetHalfBE(&r[2]);
            // Testing with count first keeps a mere read from adding an entry to the map; an
            // unknown switch reads as off with value 0.
            const auto state = switches.count(number) ? switches[number] : std::pair<bool, int16_t>{false, 0};
            AppendHalf(pdu, number);
            pdu.push_back(state.first ? 1 : 0);
            AppendHalf(pdu, static_cast<uint16_t>(state.second));
            return Reply(std::move(pdu));
        }
        case 2: case 3: case 4: case 5:
            return Capture(r);
        case 6:
            return ErrorLog(r);
        case 7:
            return NumberOf(r);
        case 8:
            pdu.insert(pdu.end(), compRefCalcs.begin(), compRefCalcs.end());
            return Reply(std::move(pdu));
        case 9:
            pdu.insert(pdu.end(), compRefLog.begin(), compRefLog.end());
            return Reply(std::move(pdu));
        case 10:
            // Zeroes the bytes but keeps the length, so a later command 9 still returns a record
            // of the same size.
            std::fill(compRefLog.begin(), compRefLog.end(), 0);
            return Reply(std::move(pdu));
        case 11:
            return MacroDownload(r);
        case 12:
            return MacroUpload(r);
        case 13:
            AppendWord(pdu, plcStatus);
            return Reply(std::move(pdu));
        case 14: {
            const uint16_t task = GetHalfBE(&r[2]);
            AppendHalf(pdu, task);
            AppendHalf(pdu, static_cast<uint16_t>(plcTaskStatus.count(task) ? plcTaskStatus[task] : 0));
            return Reply(std::move(pdu));
        }
        default:
            return Exception(f, kIllegalFunction);
    }
}

// Block 0 announces the block size, number, length and name; the blocks after it carry the data. A
// length of 450 in blocks of 200 takes three, the last giving 50 bytes and padding. The block
// number is only echoed, and data is appended in order of arrival.
Answer K7DriveModel::MacroDownload(std::span<const uint8_t> r) {
    const uint8_t f = r[0];
    if (r.size() < 3) return Exception(f, kIllegalValue);
    const uint8_t block = r[2];
    if (block == 0) {
        // Ten header bytes and a name field of 16.
        if (r.size() != 26) return Exception(f, kIllegalValue);
        m_incomingBlock = r[3];
        m_macroNumber = r[7];
        m_incomingLength = GetHalfBE(&r[8]);
        const std::string name(reinterpret_cast<const char*>(&r[10]), 16);
        // The name ends at its first zero; without one, find returns npos and all 16 characters
        // are kept.
        m_incoming = Macro{name.substr(0, name.find('\0')), {}};
        // When byte 4 is 0 the macro appears in the store at once, still without bytes, and the
        // finished one replaces it later. Otherwise nothing is stored until the last data block.
        if (r[4] == 0) macros[m_macroNumber] = m_incoming;
        return Reply({f, 11, 0});
    }
    // The number is -1 before a first header and again after completion, so data blocks are
    // refused until a header opens a transfer. Each block must have the full announced size, even
    // the last.
    if (m_macroNumber < 0 || r.size() != m_incomingBlock + 3) return Exception(f, kIllegalValue);
    // Leaves out the padding of the last block, so the stored bytes never exceed the announced
    // length.
    const std::size_t take = std::min(m_incomingBlock, m_incomingLength - m_incoming.bytes.size());
    m_incoming.bytes.insert(m_incoming.bytes.end(), r.begin() + 3, r.begin() + 3 + static_cast<long>(take));
    if (m_incoming.bytes.size() == m_incomingLength) {
        macros[m_macroNumber] = m_incoming;
        m_macroNumber = -1;
    }
    return Reply({f, 11, block});
}

// Block 0 selects the macro and reports its size and name; later blocks refer to that selection
// and carry no number of their own. The macro is looked up afresh for each block, so removing it
// midway makes the next block fail.
Answer K7DriveModel::MacroUpload(std::span<const uint8_t> r) {
    const uint8_t f = r[0];
    if (r.size() < 3) return Exception(f, kIllegalValue);
    const uint8_t block = r[2];
    if (block == 0) {
        if (r.size() != 5) return Exception(f, kIllegalValue);
        const auto it = macros.find(r[4]);
        if (it == macros.end()) return Exception(f, kIllegalAddress);
        m_uploadNumber = r[4];
        // Block size, length and name sit at the same offsets (3, 8 and 10) as in a download
        // header.
        Bytes pdu = {f, 12, 0, macroBlockSize, 0, 0, 0, 0};
        AppendHalf(pdu, static_cast<uint16_t>(it->second.bytes.size()));
        Bytes name(16, 0);
        std::copy_n(it->second.name.begin(), std::min<std::size_t>(16, it->second.name.size()), name.begin());
        pdu.insert(pdu.end(), name.begin(), name.end());
        return Reply(std::move(pdu));
    }
    const auto it = macros.find(m_uploadNumber);
    if (it == macros.end()) return Exception(f, kIllegalValue);
    // A data block has at least 10 bytes after its number. With a macro block size of 4, four
    // carry data and six are zero, while the offset still advances by 4 per block.
    const std::size_t size = std::max<std::size_t>(macroBlockSize, 10);
    Bytes pdu = {f, 12, block};
    // Data blocks count from 1: block 3 at a size of 200 starts at byte 400. Positions past the
    // macro's end are sent as zeros.
    const std::size_t offset = (block - 1u) * static_cast<std::size_t>(macroBlockSize);
    for (std::size_t i = 0; i < size; ++i) {
        const std::size_t at = offset + i;
        pdu.push_back(i < macroBlockSize && at < it->second.bytes.size() ? it->second.bytes[at] : 0);
    }
    return Reply(std::move(pdu));
}

}  // namespace vm::host::testing
