// The core record, the status word and the other shared words.
#include "VELDMARK/core/CtlCore.h"

#include <new>
#include <string>
#include <unordered_map>

#include "CtlInternal.h"
#include "VELDMARK/core/PosPublisher.h"
#include "platform/sys/Event.h"

namespace veld {

// A map from controller bit to a text of at most 16 characters, with the text of bits it lacks.
struct CtlNameMap {
  std::unordered_map<uint32_t, std::string> texts;
  std::string defaultText;
};

namespace {

std::atomic<CtlCore*> g_core{nullptr};
std::atomic<int> g_lastRunStatus{0};

constexpr size_t kNameMapTextMax = 16;

}  // namespace

CtlCore::CtlCore() : runWake(std::make_unique<vm::sys::Event>(false, false)) {}
CtlCore::~CtlCore() {
  // Named files a run left open are closed with the core, so nothing written is lost.
  while (CtlNamedFile* entry = namedFiles) {
    namedFiles = entry->next;
    if (entry->kind == 0 && entry->file != nullptr) std::fclose(entry->file);
    delete entry;
  }
  CtlCore* self = this;
  // Clears the global pointer just if it still names this core, so destroying one core does not
  // unhook another that has taken its place.
  g_core.compare_exchange_strong(self, nullptr);
}

namespace ctl_detail {
void SetGlobalCore(CtlCore* core) { g_core.store(core, std::memory_order_release); }
}  // namespace ctl_detail

CtlCore* ctl_get_core() { return g_core.load(std::memory_order_acquire); }

int ctl_last_run_status() { return g_lastRunStatus.load(std::memory_order_acquire); }

void ctl_set_last_run_status(int code) {
  // A normal stop is recorded as 0, so ctl_home_machine and other readers can take 0 as a good
  // end.
  g_lastRunStatus.store(code == kCtlNormalStop ? 0 : code, std::memory_order_release);
}

namespace {

void CopyOptionalFlags(CtlCore* core, uint32_t word) {
  // The interpreter is created late in ctl_init, and status changes before that have nowhere to
  // copy the flags to.
  if (core->interpreter != nullptr) {
    ctl_services().interpreter->SetOptionalFlags(core->interpreter,
                                                 word & (kStOptionalSkip | kStOptionalStop));
  }
}

}  // namespace

// Returns the new status word, or 0 when the driver's hook refuses and the word stays as it was.
// Clearing bits wakes the run, which may be waiting for them to go; setting bits does not.
uint32_t ctl_set_status_flag(CtlCore* core, uint32_t bits, bool on) {
  const uint32_t old = core->statusWord.load(std::memory_order_acquire);
  CopyOptionalFlags(core, on ? (old | bits) : (old & ~bits));
  if (auto hook = ctl_detail::Slot<kSlotStatusBits>(core)) {
    if (hook(core, bits, on ? 1 : 0) == 0) return 0;
  }
  // fetch_or returns the old word, so the bits are added again for the result: 0x5 with 0x2 set
  // gives 0x7. Changes made by other threads to other bits are kept.
  if (on) return core->statusWord.fetch_or(bits, std::memory_order_acq_rel) | bits;
  const uint32_t word = core->statusWord.fetch_and(~bits, std::memory_order_acq_rel) & ~bits;
  ctl_wake_run(core);
  return word;
}

void ctl_wake_run(CtlCore* core) { core->runWake->Set(); }

// Replaces the whole word instead of single bits. A driver hook that answers 0 leaves it
// unchanged, and then the run is not woken.
void ctl_put_status_word(CtlCore* core, uint32_t word) {
  CopyOptionalFlags(core, word);
  if (auto hook = ctl_detail::Slot<kSlotStatusWord>(core)) {
    if (hook(core, word) == 0) return;
  }
  core->statusWord.store(word, std::memory_order_release);
  ctl_wake_run(core);
}

// The code is kept in 8 bits. Clearing it with 0 does not wake the run.
void ctl_set_status_code(CtlCore* core, int code) {
  core->statusCode.store(static_cast<uint8_t>(code), std::memory_order_release);
  if (code != 0) ctl_wake_run(core);
}

// The first code wins: the exchange succeeds just while the stored code is 0, so a later error
// cannot hide the one that came first.
void ctl_set_status_code_if_none(CtlCore* core, int code) {
  uint8_t expected = 0;
  if (core->statusCode.compare_exchange_strong(expected, static_cast<uint8_t>(code),
                                               std::memory_order_acq_rel) &&
      code != 0) {
    ctl_wake_run(core);
  }
}

// Entries are appended without a search, so adding the same group and code twice leaves two.
// Running out of memory is reported as false.
bool ctl_add_custom_code(CtlCore* core, int group, int code, CtlCustomCodeHandler handler) {
  if (core == nullptr) return false;
  try {
    core->customCodes.push_back(CtlCustomCode{group, code, handler});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

uint32_t ctl_set_pending_flags(CtlCore* core, uint32_t bits, bool on) {
  // Most calls (several per step of a run) find the bits as they should be: then nothing is
  // written, which is the same as a write that changed nothing.
  const uint32_t word = core->pendingWork.load(std::memory_order_acquire);
  if ((word & bits) == (on ? bits : 0)) return word;
  if (on) return core->pendingWork.fetch_or(bits, std::memory_order_acq_rel) | bits;
  return core->pendingWork.fetch_and(~bits, std::memory_order_acq_rel) & ~bits;
}

uint32_t ctl_set_aux_flags(CtlCore* core, uint32_t bits, bool on) {
  if (auto hook = ctl_detail::Slot<kSlotAuxFlags>(core)) {
    // A refusal by the driver returns the flags as they stand, not 0 as ctl_set_status_flag does.
    if (hook(core, bits, on ? 1 : 0) == 0) return core->auxFlags.load(std::memory_order_acquire);
  }
  if (on) return core->auxFlags.fetch_or(bits, std::memory_order_acq_rel) | bits;
  return core->auxFlags.fetch_and(~bits, std::memory_order_acq_rel) & ~bits;
}

uint8_t ctl_set_stop_flags(CtlCore* core, uint8_t bits, bool on) {
  if (on) return core->stopFlags.fetch_or(bits, std::memory_order_acq_rel) | bits;
  // The complement is computed as an int, so the cast brings it back to the 8 bits of the flags.
  return core->stopFlags.fetch_and(static_cast<uint8_t>(~bits), std::memory_order_acq_rel) &
         static_cast<uint8_t>(~bits);
}

namespace ctl_detail {

// Has to run before any text is set, since SetNameMapDefault and ctl_name_map_set skip a map that
// does not exist. Calling it again replaces the maps and their texts.
void CreateNameMaps(CtlCore* core) {
  for (auto& map : core->nameMaps) {
    map = std::make_unique<CtlNameMap>();
    map->texts.reserve(10);
  }
}

void SetNameMapDefault(CtlCore* core, int map, const char* text) {
  if (core->nameMaps[map]) core->nameMaps[map]->defaultText = text != nullptr ? text : "";
}

}  // namespace ctl_detail

// Falls back from the bit's own text to the map's default, and to an empty text for a bad map
// number or a missing map. The pointer belongs to the map and is good until that text is changed
// or the map goes.
const char* ctl_name_map_text(const CtlCore* core, int map, uint32_t bit) {
  if (map < 0 || map >= kNameMapCount || !core->nameMaps[map]) return "";
  const CtlNameMap& names = *core->nameMaps[map];
  auto found = names.texts.find(bit);
  return found != names.texts.end() ? found->second.c_str() : names.defaultText.c_str();
}

void ctl_name_map_set(CtlCore* core, int map, uint32_t bit, const char* text) {
  if (map < 0 || map >= kNameMapCount || !core->nameMaps[map] || text == nullptr) return;
  std::string value(text);
  // A text of 20 characters is cut to its first 16.
  if (value.size() > kNameMapTextMax) value.resize(kNameMapTextMax);
  core->nameMaps[map]->texts[bit] = std::move(value);
}

}  // namespace veld
