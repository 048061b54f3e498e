// The process-data module's state: mapping lists with their node records, controller words and
// the word tables of the diagnostic objects.
#include "Simvanta/ProcessData.h"

#include <array>
#include <atomic>

namespace vm::simvanta::pdo {

namespace {

struct ProcessDataState {
    std::array<std::array<std::atomic<int32_t>, kWordTableEntries>, 2> received{};
    std::array<std::atomic<int32_t>, kWordTableEntries> lifeCounters{};
    std::array<std::atomic<int32_t>, kWordTableEntries> transmitted{};
};

ProcessDataState& State() {
    static ProcessDataState state;
    return state;
}

bool InTable(int index) { return index >= 0 && index < kWordTableEntries; }

}  // namespace

void Initialise() {
    ProcessDataState& s = State();
    for (auto& table : s.received)
        for (auto& w : table) w.store(0);
    for (auto& w : s.lifeCounters) w.store(0);
    for (auto& w : s.transmitted) w.store(0);
}

int32_t ReceivedWord(int table, int index) {
    if ((table != 0 && table != 1) || !InTable(index)) return 0;
    return State().received[static_cast<size_t>(table)][static_cast<size_t>(index)].load();
}
int32_t LifeCounter(int index) { return InTable(index) ? State().lifeCounters[static_cast<size_t>(index)].load() : 0; }
int32_t TransmittedWord(int index) { return InTable(index) ? State().transmitted[static_cast<size_t>(index)].load() : 0; }
int32_t NodeValue(int) { return -1; }

}  // namespace vm::simvanta::pdo
