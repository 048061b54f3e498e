/*
 * Shares events by name within one process. The table holds weak references under one mutex, so an
 * event lives only as long as some caller keeps it.
 */
#include <map>
#include <mutex>

#include "platform/sys/Event.h"

namespace vm::sys {
namespace named_events_detail {

struct Table {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<Event>, std::less<>> events;
};

Table& TheTable() {
  static Table table;
  return table;
}

}  // namespace named_events_detail

// For a name still in use, manualReset and initiallySet are ignored and the existing event keeps
// its state.
std::shared_ptr<Event> OpenNamedEvent(std::string_view name, bool manualReset, bool initiallySet,
                                      bool* alreadyExisted) {
  auto& table = named_events_detail::TheTable();
  std::lock_guard lock(table.mutex);
  auto it = table.events.find(name);
  if (it != table.events.end()) {
    // An expired entry falls through and is overwritten below with a new event.
    if (auto existing = it->second.lock()) {
      if (alreadyExisted) *alreadyExisted = true;
      return existing;
    }
  }
  if (alreadyExisted) *alreadyExisted = false;
  auto event = std::make_shared<Event>(manualReset, initiallySet);
  table.events[std::string(name)] = event;
  // Forget names nobody holds any more, so the table does not grow without end.
  std::erase_if(table.events, [](const auto& entry) { return entry.second.expired(); });
  return event;
}

// Returns null both for an unknown name and for one whose event is gone.
std::shared_ptr<Event> FindNamedEvent(std::string_view name) {
  auto& table = named_events_detail::TheTable();
  std::lock_guard lock(table.mutex);
  auto it = table.events.find(name);
  return it == table.events.end() ? nullptr : it->second.lock();
}

}  // namespace vm::sys
