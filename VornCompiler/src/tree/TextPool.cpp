#include "VornCompiler/TextPool.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace vm::compiler::textpool {

namespace {

struct Pool {
  std::mutex lock;
  // Keyed by a view of the entry's own text, which stays where it is while the entry lives.
  std::unordered_map<std::string_view, std::unique_ptr<CPooledText>> texts;
};

// Never destroyed: leaves of engines that outlive the program's static objects still give back.
Pool& ThePool() {
  static auto* pool = new Pool;
  return *pool;
}

}  // namespace

CPooledText* Take(std::string_view text) {
  if (text.empty()) return nullptr;
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> hold(pool.lock);
  auto found = pool.texts.find(text);
  if (found == pool.texts.end()) {
    auto entry = std::make_unique<CPooledText>();
    entry->text.assign(text);
    const std::string_view key = entry->text;
    found = pool.texts.emplace(key, std::move(entry)).first;
  }
  ++found->second->uses;
  return found->second.get();
}

CPooledText* Share(CPooledText* text) noexcept {
  if (text == nullptr) return nullptr;
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> hold(pool.lock);
  ++text->uses;
  return text;
}

void Give(CPooledText* text) noexcept {
  if (text == nullptr) return;
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> hold(pool.lock);
  if (--text->uses == 0) pool.texts.erase(pool.texts.find(std::string_view(text->text)));
}

size_t Count() {
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> hold(pool.lock);
  return pool.texts.size();
}

}  // namespace vm::compiler::textpool
