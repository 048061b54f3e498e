// The digital banks: numbering, set-up and release, the input pipeline, pulses, the output
// hardware word, reservations and the global error output.
#include <new>

#include "DigitalIoData.h"
#include "Simvanta/Events.h"
#include "Simvanta/ModuleHooks.h"

namespace vm::simvanta::digital {

namespace {

// Points are numbered across the banks, 32 to a bank, so valid numbers run from 0 to 767.
constexpr int32_t kFirstPastLastPoint = kBanks * kPointsPerBank;  // 768

// Splits a point number into bank, bit and mask: 70 is bank 2, bit 6, mask 0x40. The caller must
// hold the lock, and passes either the inputs or the outputs with null for the other. The point is
// written only on success.
uint16_t Decode(const std::array<std::unique_ptr<InputBank>, kBanks>* inputs,
                const std::array<std::unique_ptr<OutputBank>, kBanks>* outputs, int32_t number, Point* point) {
    if (number < 0 || number >= kFirstPastLastPoint) return kErrChannel;
    const int bank = number / kPointsPerBank;
    const int bit = number % kPointsPerBank;
    // Stays -1 when the bank is not set up, so the test of the bit below fails for each bit and a
    // lacking bank answers kErrChannel.
    int count = -1;
    if (inputs && (*inputs)[static_cast<size_t>(bank)]) count = (*inputs)[static_cast<size_t>(bank)]->count;
    if (outputs && (*outputs)[static_cast<size_t>(bank)]) count = (*outputs)[static_cast<size_t>(bank)]->count;
    if (bit >= count) return kErrChannel;
    point->bank = bank;
    point->bit = bit;
    point->mask = 1u << bit;
    return 0;
}

// Creates a bank in an empty slot; an occupied slot answers kErrInUse and must first be emptied by
// Restore or ReleaseAll. A count of 0 is accepted and takes the slot, though none of its points
// can then be decoded. The bank enters the array only after it is initialised.
template <typename Bank>
uint16_t Setup(std::array<std::unique_ptr<Bank>, kBanks>& banks, int32_t bank, int32_t count) {
    if (bank < 0 || bank >= kBanks) return kErrBank;
    if (banks[static_cast<size_t>(bank)]) return kErrInUse;
    if (count < 0 || count > kPointsPerBank) return kErrValue;
    // The nothrow form turns a failed allocation into kErrNoMemory instead of an exception.
    auto created = std::unique_ptr<Bank>(new (std::nothrow) Bank);
    if (!created) return kErrNoMemory;
    created->initialise(bank, count);
    banks[static_cast<size_t>(bank)] = std::move(created);
    return 0;
}

}  // namespace

uint32_t PointMask(int count) {
    if (count <= 0) return 0;
    // The full bank is a case of its own because shifting a 32-bit value by 32 is undefined. For 8
    // points the result is 0xFF.
    return count >= kPointsPerBank ? 0xFFFFFFFFu : (1u << count) - 1u;
}

void InputBank::initialise(int number, int points) {
    *this = InputBank{};
    bank = static_cast<int16_t>(number);
    count = static_cast<int16_t>(points);
    // After set-up each point of the bank is level-triggered and raises events. The count has to
    // be set before pointMask() is called.
    levelMode = pointMask();
    eventMask = pointMask();
}

void OutputBank::initialise(int number, int points) {
    // The reset below would wipe the reservations, but their holders still expect them after a
    // Restore and will release them later, so the counts are carried over.
    const std::array<int16_t, kPointsPerBank> kept = useCount;
    *this = OutputBank{};
    bank = static_cast<int16_t>(number);
    count = static_cast<int16_t>(points);
    useCount = kept;
}

uint32_t OutputBank::inUse() const {
    uint32_t bits = 0;
    for (int bit = 0; bit < kPointsPerBank; ++bit)
        if (useCount[static_cast<size_t>(bit)] != 0) bits |= 1u << bit;
    return bits;
}

// Never destroyed: a controller that a static object owns is destroyed at exit, after
// function-local statics would be.
DigitalData& Digital() {
    static DigitalData* data = new DigitalData;
    return *data;
}

// The pointer is valid only while the caller holds the lock, since Restore and ReleaseAll can
// delete the bank.
InputBank* InputBankOf(DigitalData& d, int32_t bank) {
    return bank >= 0 && bank < kBanks ? d.inputs[static_cast<size_t>(bank)].get() : nullptr;
}

OutputBank* OutputBankOf(DigitalData& d, int32_t bank) {
    return bank >= 0 && bank < kBanks ? d.outputs[static_cast<size_t>(bank)].get() : nullptr;
}

// The resulting Point holds plain numbers and outlives the lock. The bank may be gone by the time
// it is used, so functions that take a Point look the bank up again.
uint16_t DecodeInput(int32_t number, Point* point) {
    DigitalData& d = Digital();
    std::lock_guard<std::mutex> hold(d.lock);
    return Decode(&d.inputs, nullptr, number, point);
}

uint16_t DecodeOutput(int32_t number, Point* point) {
    DigitalData& d = Digital();
    std::lock_guard<std::mutex> hold(d.lock);
    return Decode(nullptr, &d.outputs, number, point);
}

uint16_t CheckInputBank(int32_t bank) {
    DigitalData& d = Digital();
    std::lock_guard<std::mutex> hold(d.lock);
    return InputBankOf(d, bank) ? 0 : kErrBank;
}

uint16_t CheckOutputBank(int32_t bank) {
    DigitalData& d = Digital();
    std::lock_guard<std::mutex> hold(d.lock);
    return OutputBankOf(d, bank) ? 0 : kErrBank;
}

uint16_t CheckOutputBits(int32_t bank, uint32_t bits) {
    DigitalData& d = Digital();
    std::lock_guard<std::mutex> hold(d.lock);
    const OutputBank* b = OutputBankOf(d, bank);
    if (b == nullptr) return kErrBank;
    // A plain comparison is enough because the mask is a run of ones from bit 0: with 8 points, a
    // word with any higher bit set exceeds 0xFF.
    return bits > b->pointMask() ? kErrValue : 0;
}

uint16_t SetupInputBank(int32_t bank, int32_t count) {
    DigitalData& d = Digital();
    std::lock_guard<std::mutex> hold(d.lock);
    return Setup(d.inputs, bank, count);
}

uint16_t SetupOutputBank(int32_t bank, int32_t count) {
    DigitalData& d = Digital();
    std::lock_guard<std::mutex> hold(d.lock);
    return Setup(d.outputs, bank, count);
}

int InputCount(int bank) {
    DigitalData& d = Digital();
    std::lock_guard<std::mutex> hold(d.lock);
    const InputBank* b = InputBankOf(d, bank);
    // -1 tells a bank that is not set up from one with 0 points.
    return b ? b->count : -1;
}

int OutputCount(int bank) {
    DigitalData& d = Digital();
    std::lock_guard<std::mutex> hold(d.lock);
    const OutputBank* b = OutputBankOf(d, bank);
    return b ? b->count : -1;
}

// Takes one raw sample through debounce, polarity, edge detection and latching, and returns the
// bits that should raise an event. The caller holds the lock and passes the results to AfterUpdate
// once it is released. Rising and falling follow the filtered electrical level, before activeLow
// is applied.
uint32_t UpdateLocked(InputBank& b, uint32_t raw, uint32_t* rising, uint32_t* falling) {
    b.raw = raw;
    const int n = b.debounce;
    if (n > 0) {
        // A bit changes only when the new sample and the n samples before it agree.
        uint32_t allOnes = raw;
        uint32_t anyOnes = raw;
        // The newest sample sits at the end of the history, so the last n entries are the ones to
        // compare.
        for (int i = kDebounceHistory - n; i < kDebounceHistory; ++i) {
            allOnes &= b.history[static_cast<size_t>(i)];
            anyOnes |= b.history[static_cast<size_t>(i)];
        }
        const uint32_t allZeros = ~anyOnes;
        // Bits that agreed on one or zero take that level, and the rest keep the old one. With n =
        // 2, the samples 1, 1, 1 set a bit, while 1, 0, 1 leave it alone.
        b.filtered = (b.filtered & ~(allOnes | allZeros)) | allOnes;
        for (int i = 0; i + 1 < kDebounceHistory; ++i) b.history[static_cast<size_t>(i)] = b.history[static_cast<size_t>(i) + 1];
        b.history[kDebounceHistory - 1] = raw;
    } else {
        b.filtered = raw;
    }
    b.state = b.filtered ^ b.activeLow;
    *rising = b.filtered & ~b.previous;
    *falling = ~b.filtered & b.previous;
    const uint32_t edges = (*rising & b.posTrigger) | (*falling & b.negTrigger);
    const uint32_t edgeBits = (b.filtered ^ b.previous) & b.edgeMode & edges;
    const uint32_t before = b.latchedEdges;
    b.latchedEdges |= edgeBits;
    // Level bits follow the present state and drop out with it, whereas edge bits stay through
    // latchedEdges after the input has returned.
    b.latched = (b.levelMode & b.state) | before | edgeBits;
    // Must come after the edges are worked out, as it becomes the reference for the next sample.
    b.previous = b.filtered;
    // Only new edges count here, so an old latched edge does not raise again. A level-triggered
    // point does raise on each update while it is active.
    return b.eventMask & (edgeBits | (b.levelMode & b.state));
}

// Runs without the lock, so that a hook may call back into the functions here; the mutex is not
// recursive. Edges go to the latch hook for bank 0 only, with first argument 0 for inputs, where
// OutputHardwareTick passes 1.
void AfterUpdate(int bank, uint32_t eventBits, uint32_t rising, uint32_t falling) {
    if (bank == 0 && (rising | falling) != 0) {
        if (auto latch = FirmwareLatchHooks().edges) latch(0, rising, falling);
    }
    if (eventBits == 0) return;
    if (auto pending = FirmwareAxisHooks().pendingInputs) pending(bank, eventBits);
    events::Raise(kEventInputs, bank, static_cast<int32_t>(eventBits));
}

// Reads a bank directly, with the lock held by the caller. Debounced banks are skipped, because an
// extra sample would shift the history and alter the time that the debounce covers.
uint32_t PollLocked(InputBank& b, uint32_t* rising, uint32_t* falling) {
    *rising = *falling = 0;
    if (b.debounce != 0 || b.readRaw == nullptr) return 0;
    return UpdateLocked(b, b.readRaw(), rising, falling);
}

void UpdateInputBank(int bank, uint32_t raw) {
    uint32_t eventBits = 0, rising = 0, falling = 0;
    {
        DigitalData& d = Digital();
        std::lock_guard<std::mutex> hold(d.lock);
        InputBank* b = InputBankOf(d, bank);
        if (b == nullptr) return;
        eventBits = UpdateLocked(*b, raw, &rising, &falling);
    }
    AfterUpdate(bank, eventBits, rising, falling);
}

uint32_t InputState(int bank) {
    DigitalData& d = Digital();
    std::lock_guard<std::mutex> hold(d.lock);
    const InputBank* b = InputBankOf(d, bank);
    return b ? b->state : 0;
}

bool NoPulseRunning() {
    DigitalData& d = Digital();
    std::lock_guard<std::mutex> hold(d.lock);
    for (const std::unique_ptr<OutputBank>& b : d.outputs)
        if (b && b->pulsing != 0) return false;
    return true;
}

void ExpirePulses(uint32_t nowMs) {
    DigitalData& d = Digital();
    std::lock_guard<std::mutex> hold(d.lock);
    for (const std::unique_ptr<OutputBank>& b : d.outputs) {
        if (!b || b->pulsing == 0) continue;
        for (int bit = 0; bit < kPointsPerBank; ++bit) {
            const uint32_t mask = 1u << bit;
            if ((b->pulsing & mask) == 0) continue;
            // The unsigned difference stays right when the millisecond counter wraps. The
            // comparison is strict: a pulse of 10 ms started at 100 is still on at 110 and ends at
            // 111.
            if (b->pulseLength[static_cast<size_t>(bit)] < nowMs - b->pulseStart[static_cast<size_t>(bit)]) {
                b->pulsing &= ~mask;
                b->state &= ~mask;
            }
        }
    }
}

// Works out the word for bank 0 and compares it with the one from the previous tick to find edges.
// Each call replaces the stored word, so an edge is reported once.
uint32_t OutputHardwareTick() {
    uint32_t word = 0, rising = 0, falling = 0;
    {
        DigitalData& d = Digital();
        std::lock_guard<std::mutex> hold(d.lock);
        OutputBank* b = OutputBankOf(d, 0);
        if (b == nullptr) return 0;
        // Polarity is applied last: state 0x1 with activeLow 0x3 gives 0x2.
        word = b->state ^ b->activeLow;
        rising = word & ~b->hardware;
        falling = ~word & b->hardware;
        b->hardware = word;
    }
    if ((rising | falling) != 0) {
        if (auto latch = FirmwareLatchHooks().edges) latch(1, rising, falling);
    }
    return word;
}

uint32_t OutputHardwareWord(int bank) {
    DigitalData& d = Digital();
    std::lock_guard<std::mutex> hold(d.lock);
    const OutputBank* b = OutputBankOf(d, bank);
    // Computed afresh without touching the stored hardware word, so reading it does not use up an
    // edge meant for OutputHardwareTick.
    return b ? b->state ^ b->activeLow : 0;
}

uint32_t OutputState(int bank) {
    DigitalData& d = Digital();
    std::lock_guard<std::mutex> hold(d.lock);
    const OutputBank* b = OutputBankOf(d, bank);
    return b ? b->state : 0;
}

void SetOutputs(int bank, uint32_t mask, bool on) {
    DigitalData& d = Digital();
    std::lock_guard<std::mutex> hold(d.lock);
    OutputBank* b = OutputBankOf(d, bank);
    if (b == nullptr) return;
    const uint32_t before = b->state;
    b->state = on ? (b->state | mask) : (b->state & ~mask);
    if (b->state != before) b->written();
}

void PulseOutputs(int bank, uint32_t mask, uint32_t nowMs, uint32_t lengthMs) {
    DigitalData& d = Digital();
    std::lock_guard<std::mutex> hold(d.lock);
    OutputBank* b = OutputBankOf(d, bank);
    if (b == nullptr) return;
    for (int bit = 0; bit < kPointsPerBank; ++bit) {
        if ((mask & (1u << bit)) == 0) continue;
        // Start and length are overwritten, so pulsing a bit again restarts its time from nowMs.
        b->pulseLength[static_cast<size_t>(bit)] = lengthMs;
        b->pulseStart[static_cast<size_t>(bit)] = nowMs;
    }
    b->pulsing |= mask;
    b->state |= mask;
    b->written();
}

// Reservations are counted, so one output can have several users and is free only when each has
// released it.
void AddOutputUse(const Point& point) {
    DigitalData& d = Digital();
    std::lock_guard<std::mutex> hold(d.lock);
    if (OutputBank* b = OutputBankOf(d, point.bank); b && point.bit >= 0 && point.bit < kPointsPerBank)
        ++b->useCount[static_cast<size_t>(point.bit)];
}

void ReleaseOutputUse(const Point& point) {
    DigitalData& d = Digital();
    std::lock_guard<std::mutex> hold(d.lock);
    OutputBank* b = OutputBankOf(d, point.bank);
    if (b == nullptr || point.bit < 0 || point.bit >= kPointsPerBank) return;
    int16_t& uses = b->useCount[static_cast<size_t>(point.bit)];
    // The count stops at zero, so a surplus release cannot cancel a later reservation.
    if (uses > 0) --uses;
}

int OutputUseCount(const Point& point) {
    DigitalData& d = Digital();
    std::lock_guard<std::mutex> hold(d.lock);
    const OutputBank* b = OutputBankOf(d, point.bank);
    if (b == nullptr || point.bit < 0 || point.bit >= kPointsPerBank) return 0;
    return b->useCount[static_cast<size_t>(point.bit)];
}

// An output of -1 removes the assignment. A number is validated before the shared data is touched,
// so a refused call leaves the earlier assignment in force.
uint16_t AssignErrorOutput(int32_t output) {
    Point point;
    if (output != -1) {
        if (output < 0 || output > kLastTableNumber) return kErrOutputRange;
        if (const uint16_t e = DecodeOutput(output, &point)) return e;
    }
    DigitalData& d = Digital();
    Point previous;
    bool hadPrevious = false;
    {
        // The lock covers only the swap, because ReleaseOutputUse and AddOutputUse take the same
        // mutex and would deadlock inside it. Assigning the same output again moves its count from
        // 1 to 0 and back to 1.
        std::lock_guard<std::mutex> hold(d.lock);
        hadPrevious = d.errorOutputAssigned;
        previous = d.errorOutput;
        d.errorOutputAssigned = output != -1;
        d.errorOutput = point;
    }
    // Reassigning gives the previous output back, so that it is not reserved for ever.
    if (hadPrevious) ReleaseOutputUse(previous);
    if (output != -1) AddOutputUse(point);
    return 0;
}

void ErrorOutputTick(bool errorActive) {
    Point point;
    {
        DigitalData& d = Digital();
        std::lock_guard<std::mutex> hold(d.lock);
        if (!d.errorOutputAssigned) return;
        point = d.errorOutput;
    }
    // The output is on while there is no error and goes off when one is active. SetOutputs takes
    // the lock itself, hence the copy of the point above.
    SetOutputs(point.bank, point.mask, !errorActive);
}

// Tells whether the output already shows what ErrorOutputTick would write; with no output assigned
// there is nothing to show and the answer is true.
bool ErrorOutputShows(bool errorActive) {
    DigitalData& d = Digital();
    std::lock_guard<std::mutex> hold(d.lock);
    if (!d.errorOutputAssigned) return true;
    const OutputBank* b = OutputBankOf(d, d.errorOutput.bank);
    if (b == nullptr) return true;  // the tick's write would find no bank either
    return (b->state & d.errorOutput.mask) == (errorActive ? 0u : d.errorOutput.mask);
}

// Deletes banks numbered from the given counts upwards and puts the remaining ones back to their
// defaults with the same number of points. It does not create a lacking bank.
void Restore(int inputBanks, int outputBanks) {
    DigitalData& d = Digital();
    std::lock_guard<std::mutex> hold(d.lock);
    for (int bank = 0; bank < kBanks; ++bank) {
        std::unique_ptr<InputBank>& in = d.inputs[static_cast<size_t>(bank)];
        if (in && bank >= inputBanks) in.reset();
        // The count is passed by value, so it survives the reset inside initialise.
        if (in) in->initialise(bank, in->count);
        std::unique_ptr<OutputBank>& out = d.outputs[static_cast<size_t>(bank)];
        if (out && bank >= outputBanks) out.reset();
        if (out) out->initialise(bank, out->count);
    }
    // An assignment whose bank was kept stays valid along with its reservation, since the use
    // counts survive; one whose bank was deleted has to go.
    if (d.errorOutputAssigned && !d.outputs[static_cast<size_t>(d.errorOutput.bank)]) d.errorOutputAssigned = false;
}

// Reservations vanish with their banks, so the error output is unassigned without a release.
void ReleaseAll() {
    DigitalData& d = Digital();
    std::lock_guard<std::mutex> hold(d.lock);
    for (auto& b : d.inputs) b.reset();
    for (auto& b : d.outputs) b.reset();
    d.errorOutputAssigned = false;
    d.errorOutput = Point{};
}

}  // namespace vm::simvanta::digital
