// The keywords of the digital inputs and outputs. The keyword table has checked the bank (213) or
// the number's range (7, 8); the handlers decode numbers into points (4).
#include <mutex>
#include <type_traits>

#include "DigitalIoData.h"
#include "Simvanta/KeywordTable.h"
#include "Simvanta/Simvanta.h"

namespace vm::simvanta::digital {

namespace {

int32_t WordAsInt(uint32_t word) { return static_cast<int32_t>(word); }

// A read of an input bank after its poll: the bank under the lock, the poll's events after it.
template <typename Fn>
uint16_t ReadInputBank(int32_t bank, Fn&& read) {
    uint32_t eventBits = 0, rising = 0, falling = 0;
    {
        DigitalData& d = Digital();
        // The inner block drops the lock before AfterUpdate is called. This one std::mutex guards
        // the input and output banks alike and is not recursive, so nothing called from read may
        // take it again.
        std::lock_guard<std::mutex> hold(d.lock);
        InputBank* b = InputBankOf(d, bank);
        // Without a bank nothing is polled and read is not called, so the reply keeps what it held
        // and no events go out.
        if (b == nullptr) return kErrBank;
        eventBits = PollLocked(*b, &rising, &falling);
        read(*b);
    }
    // The poll's results were copied to locals, so the axes and events are served here without
    // holding the bank lock.
    AfterUpdate(bank, eventBits, rising, falling);
    return 0;
}

// Turns the number into a bank and mask, then takes the whole-bank path: reading one point polls
// its entire bank, and events of the other points go out too.
template <typename Fn>
uint16_t ReadInputPoint(uint32_t number, Fn&& read) {
    Point p;
    if (const uint16_t e = DecodeInput(WordAsInt(number), &p)) return e;
    return ReadInputBank(p.bank, [&](InputBank& b) { read(b, p.mask); });
}

// A bank setting: under the lock, with the bank's point mask.
template <typename Fn>
uint16_t WithInputBank(uint32_t bank, Fn&& fn) {
    DigitalData& d = Digital();
    std::lock_guard<std::mutex> hold(d.lock);
    InputBank* b = InputBankOf(d, WordAsInt(bank));
    if (b == nullptr) return kErrBank;
    return fn(*b);
}

// Output twin of WithInputBank, under the same lock. The callback's result becomes the keyword's
// error code.
template <typename Fn>
uint16_t WithOutputBank(uint32_t bank, Fn&& fn) {
    DigitalData& d = Digital();
    std::lock_guard<std::mutex> hold(d.lock);
    OutputBank* b = OutputBankOf(d, WordAsInt(bank));
    if (b == nullptr) return kErrBank;
    return fn(*b);
}

// A setting read: the word `get` answers for the bank.
template <typename Bank, typename Get>
uint16_t ReadSetting(uint32_t bank, uint32_t* reply, Get&& get) {
    auto read = [&](Bank& b) {
        reply[0] = get(b);
        return uint16_t{0};
    };
    // The choice has to be made at compile time: read takes a Bank&, so the call with the other
    // bank type would not compile if it were instantiated.
    if constexpr (std::is_same_v<Bank, InputBank>)
        return WithInputBank(bank, read);
    else
        return WithOutputBank(bank, read);
}

// A setting written: `set` stores the value into the bank.
template <typename Bank, typename Set>
uint16_t WriteSetting(uint32_t bank, Set&& set) {
    auto write = [&](Bank& b) {
        set(b);
        return uint16_t{0};
    };
    if constexpr (std::is_same_v<Bank, InputBank>)
        return WithInputBank(bank, write);
    else
        return WithOutputBank(bank, write);
}

// The check of the bank-wide bit settings: a bank and no bits outside its points.
uint16_t CheckInputBits(const uint32_t* args) {
    // The plain comparison finds outside bits as long as the point mask is an unbroken run of ones
    // from bit 0: with a mask of 0xFF, 0xFF passes and 0x100 is refused.
    return WithInputBank(args[0], [&](InputBank& b) { return args[1] > b.pointMask() ? kErrValue : uint16_t{0}; });
}

}  // namespace

}  // namespace vm::simvanta::digital

namespace vm::simvanta::handlers {


// ---- Bank set-up ----

uint16_t ReadDigitalInputBankSetup(const uint32_t* args, uint32_t* reply) {
    const int count = digital::InputCount(static_cast<int32_t>(args[0]));
    // A negative count is answered as 0 with no error; passed on as it is, -1 would read as
    // 0xFFFFFFFF.
    reply[0] = static_cast<uint32_t>(count < 0 ? 0 : count);
    return 0;
}
uint16_t WriteDigitalInputBankSetup(const uint32_t* args) {
    return digital::SetupInputBank(static_cast<int32_t>(args[0]), static_cast<int32_t>(args[1]));
}
uint16_t ReadDigitalOutputBankSetup(const uint32_t* args, uint32_t* reply) {
    const int count = digital::OutputCount(static_cast<int32_t>(args[0]));
    reply[0] = static_cast<uint32_t>(count < 0 ? 0 : count);
    return 0;
}
uint16_t WriteDigitalOutputBankSetup(const uint32_t* args) {
    return digital::SetupOutputBank(static_cast<int32_t>(args[0]), static_cast<int32_t>(args[1]));
}

// ---- Inputs ----

uint16_t ReadIn(const uint32_t* args, uint32_t* reply) {
    return digital::ReadInputBank(static_cast<int32_t>(args[0]), [&](digital::InputBank& b) {
        reply[0] = b.latched;
        // Reading consumes the latched edges and leaves the other latched bits. With latched 0x05
        // and latchedEdges 0x04 the reply is 0x05 and latched becomes 0x01. latchedEdges is zeroed
        // last because this line still needs it.
        b.latched &= ~b.latchedEdges;
        b.latchedEdges = 0;
    });
}

uint16_t ReadInState(const uint32_t* args, uint32_t* reply) {
    return digital::ReadInputBank(static_cast<int32_t>(args[0]), [&](digital::InputBank& b) { reply[0] = b.state; });
}

uint16_t ReadInStateX(const uint32_t* args, uint32_t* reply) {
    return digital::ReadInputPoint(args[0], [&](digital::InputBank& b, uint32_t mask) { reply[0] = (b.state & mask) != 0 ? 1 : 0; });
}

uint16_t ReadInX(const uint32_t* args, uint32_t* reply) {
    return digital::ReadInputPoint(args[0], [&](digital::InputBank& b, uint32_t mask) {
        reply[0] = (b.latched & mask) != 0 ? 1 : 0;
        // Clears just this point's edge, so edges of other points wait for their own read. A point
        // that is latched without an edge keeps its bit.
        if ((b.latchedEdges & mask) != 0) {
            b.latched &= ~mask;
            b.latchedEdges &= ~mask;
        }
    });
}

uint16_t CheckInputBankBits(const uint32_t* args) { return digital::CheckInputBits(args); }

uint16_t ReadIMask(const uint32_t* args, uint32_t* reply) {
    return digital::ReadSetting<digital::InputBank>(args[0], reply, [](const digital::InputBank& b) { return b.eventMask; });
}
uint16_t WriteIMask(const uint32_t* args) {
    return digital::WriteSetting<digital::InputBank>(args[0], [&](digital::InputBank& b) { b.eventMask = args[1] & b.pointMask(); });
}

uint16_t ReadInputActiveLevel(const uint32_t* args, uint32_t* reply) {
    // The keyword speaks of active high while the bank stores active low, hence the inversion.
    // With a point mask of 0x0F, a write of 0x05 stores 0x0A and reads back as 0x05.
    return digital::ReadSetting<digital::InputBank>(args[0], reply, [](const digital::InputBank& b) { return ~b.activeLow & b.pointMask(); });
}
uint16_t WriteInputActiveLevel(const uint32_t* args) {
    return digital::WriteSetting<digital::InputBank>(args[0], [&](digital::InputBank& b) { b.activeLow = ~args[1] & b.pointMask(); });
}

uint16_t ReadInputMode(const uint32_t* args, uint32_t* reply) {
    return digital::ReadSetting<digital::InputBank>(args[0], reply, [](const digital::InputBank& b) { return b.edgeMode; });
}
uint16_t WriteInputMode(const uint32_t* args) {
    return digital::WithInputBank(args[0], [&](digital::InputBank& b) {
        b.edgeMode = args[1];
        // levelMode is the complement of edgeMode within the bank's points: with a mask of 0xFF,
        // 0x0F gives level points 0xF0.
        b.levelMode = ~args[1] & b.pointMask();
        return uint16_t{0};
    });
}

uint16_t ReadInputPosTrigger(const uint32_t* args, uint32_t* reply) {
    return digital::ReadSetting<digital::InputBank>(args[0], reply, [](const digital::InputBank& b) { return b.posTrigger; });
}
uint16_t WriteInputPosTrigger(const uint32_t* args) {
    // Points outside edge mode lose their trigger bit without an error, so the input mode has to
    // be written before the triggers. With edgeMode 0x03, a write of 0x06 stores 0x02.
    return digital::WriteSetting<digital::InputBank>(args[0], [&](digital::InputBank& b) { b.posTrigger = args[1] & b.edgeMode; });
}

uint16_t ReadInputNegTrigger(const uint32_t* args, uint32_t* reply) {
    return digital::ReadSetting<digital::InputBank>(args[0], reply, [](const digital::InputBank& b) { return b.negTrigger; });
}
uint16_t WriteInputNegTrigger(const uint32_t* args) {
    return digital::WriteSetting<digital::InputBank>(args[0], [&](digital::InputBank& b) { b.negTrigger = args[1] & b.edgeMode; });
}

uint16_t ReadInputDebounce(const uint32_t* args, uint32_t* reply) {
    // The bank stores how many earlier samples must agree; the keyword counts the newest one too,
    // so a stored 0 reads as 1.
    return digital::ReadSetting<digital::InputBank>(args[0], reply, [](const digital::InputBank& b) { return static_cast<uint32_t>(b.debounce + 1); });
}
uint16_t WriteInputDebounce(const uint32_t* args) {
    return digital::WithInputBank(args[0], [&](digital::InputBank& b) {
        b.debounce = static_cast<int16_t>(static_cast<int32_t>(args[1]) - 1);
        // Samples gathered under the old setting are dropped; agreement starts again from a
        // history of zeros.
        b.history.fill(0);
        return uint16_t{0};
    });
}

// ---- Outputs ----

uint16_t CheckOutputBankBits(const uint32_t* args) { return digital::CheckOutputBits(static_cast<int32_t>(args[0]), args[1]); }

uint16_t ReadOut(const uint32_t* args, uint32_t* reply) {
    return digital::ReadSetting<digital::OutputBank>(args[0], reply, [](const digital::OutputBank& b) { return b.state; });
}
uint16_t WriteOut(const uint32_t* args) {
    return digital::WithOutputBank(args[0], [&](digital::OutputBank& b) {
        // Points in use keep their level and the rest take the written bits, without an error for
        // the ones skipped. With state 0x03, kept 0x02 and a write of 0x04, the new state is 0x06.
        const uint32_t kept = b.inUse();
        b.state = (b.state & kept) | (args[1] & ~kept);
        b.written();
        return uint16_t{0};
    });
}

uint16_t ReadOutputActiveLevel(const uint32_t* args, uint32_t* reply) {
    return digital::ReadSetting<digital::OutputBank>(args[0], reply, [](const digital::OutputBank& b) { return ~b.activeLow & b.pointMask(); });
}
uint16_t WriteOutputActiveLevel(const uint32_t* args) {
    return digital::WriteSetting<digital::OutputBank>(args[0], [&](digital::OutputBank& b) { b.activeLow = ~args[1] & b.pointMask(); });
}

uint16_t ReadOutX(const uint32_t* args, uint32_t* reply) {
    digital::Point p;
    if (const uint16_t e = digital::DecodeOutput(static_cast<int32_t>(args[0]), &p)) return e;
    return digital::ReadSetting<digital::OutputBank>(static_cast<uint32_t>(p.bank), reply,
                                   [&](const digital::OutputBank& b) { return (b.state & p.mask) != 0 ? 1u : 0u; });
}
uint16_t WriteOutX(const uint32_t* args) {
    digital::Point p;
    if (const uint16_t e = digital::DecodeOutput(static_cast<int32_t>(args[0]), &p)) return e;
    return digital::WithOutputBank(static_cast<uint32_t>(p.bank), [&](digital::OutputBank& b) {
        // A reserved output is refused outright here, where WriteOut passes over it silently.
        if (b.useCount[static_cast<size_t>(p.bit)] != 0) return digital::kErrOutputInUse;
        b.state = args[1] != 0 ? (b.state | p.mask) : (b.state & ~p.mask);
        b.written();
        return uint16_t{0};
    });
}

uint16_t WritePulseOutX(const uint32_t* args) {
    digital::Point p;
    if (const uint16_t e = digital::DecodeOutput(static_cast<int32_t>(args[0]), &p)) return e;
    // A zero length is accepted and starts nothing. The test stands after decoding, so a bad
    // number is still reported, and before the reservation check, so an output in use is not.
    if (args[1] == 0) return 0;
    const uint32_t now = Controller().ControllerTimeMs();
    return digital::WithOutputBank(static_cast<uint32_t>(p.bank), [&](digital::OutputBank& b) {
        if (b.useCount[static_cast<size_t>(p.bit)] != 0) return digital::kErrOutputInUse;
        b.pulsing |= p.mask;
        b.state |= p.mask;
        // A new pulse on a pulsing point overwrites its length and start: one begun at 1000 and
        // repeated at 1050 has 1050 as its start.
        b.pulseLength[static_cast<size_t>(p.bit)] = args[1];
        b.pulseStart[static_cast<size_t>(p.bit)] = now;
        b.written();
        return uint16_t{0};
    });
}

// The index checks of input and output numbers (after the table's range, 7 or 8).
uint16_t CheckInputNumber(const uint32_t* arg) {
    // The decoded point is thrown away; the decoder's error code is the whole result.
    digital::Point p;
    return digital::DecodeInput(static_cast<int32_t>(*arg), &p);
}
uint16_t CheckOutputNumber(const uint32_t* arg) {
    digital::Point p;
    return digital::DecodeOutput(static_cast<int32_t>(*arg), &p);
}

}  // namespace vm::simvanta::handlers
