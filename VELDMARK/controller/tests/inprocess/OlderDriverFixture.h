/*
 * Passes driver requests to one shared DriverCard and lets tests look at what came of them. The
 * opener makes a new device for each Open, and all devices it makes act on the same card, while
 * event registrations are kept per device. Data comes back as return values and filled buffers;
 * events come back through a callback that sets the caller's Event. The request log works at the
 * other end, as the emulated card's request handler, and can be read while requests are still
 * arriving. The classes hold plain references, so the DriverCard has to outlive the opener and its
 * devices.
 */
#pragma once
// The cards' older driver in this process: the driver classes' requests handed straight to the
// stand-in's card core, which runs them on an emulated card. The process tests reach the same
// core through the stand-in program.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VELDMARK/controller/inprocess/CardClasses.h"
#include "oldercard/DriverCard.h"
#include "oldercard/EmulatedOlderCard.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Event.h"

namespace veld::testing {

class InProcessDriverDevice final : public CardDevice {
 public:
  explicit InProcessDriverDevice(oldercard::DriverCard& card) : card_(card) {}
  // Withdraws what is still registered, so the card keeps no callbacks for a device that is gone.
  // No lock is taken here: no other call on the device may still be running.
  ~InProcessDriverDevice() override {
    for (const auto& [type, token] : tokens_) card_.Unregister(type, token);
  }
  int16_t Transact(int16_t, const TVXRequest& r) override { return card_.Transact(r); }
  int16_t ReadCell(int16_t, int32_t addr, int32_t* value) override { return card_.ReadCell(addr, value); }
  int16_t WriteCell(int16_t, int32_t addr, int32_t value) override { return card_.WriteCell(addr, value); }
  int16_t ReadWord(int16_t, int32_t addr, int16_t* value) override { return card_.ReadWord(addr, value); }
  int16_t WriteWord(int16_t, int32_t addr, int32_t value) override { return card_.WriteWord(addr, value); }
  int16_t ReadTerminalByte(int16_t, char* c) override { return card_.ReadTerminalByte(c); }
  int16_t WriteTerminalByte(int16_t, uint8_t c) override { return card_.WriteTerminalByte(c); }
  int16_t ResetController(int16_t, int32_t bootSource) override { return card_.ResetController(bootSource); }
  // Keeps at most one registration per event type. With type 7 registered under token 1, a second
  // call for type 7 withdraws token 1 and registers token 2; a null event then withdraws token 2
  // and answers 0. The lock is held across the card calls, so two callers cannot interleave a
  // withdrawal and a registration.
  int16_t SetEvent(int16_t, int32_t type, std::shared_ptr<vm::sys::Event> event) override {
    std::lock_guard hold(lock_);
    if (auto it = tokens_.find(type); it != tokens_.end()) {
      card_.Unregister(type, it->second);
      tokens_.erase(it);
    }
    if (!event) return 0;
    tokens_[type] = ++next_;
    // The callback holds its own shared_ptr, so the Event lives as long as the card keeps the
    // callback.
    return card_.Register(type, next_, [event] { event->Set(); });
  }
  int16_t DownloadProgram(int16_t, int32_t mode, std::span<const uint8_t> text) override {
    return card_.DownloadProgram(mode, text);
  }
  int16_t UploadProgram(int16_t, int32_t mode, std::span<uint8_t> buffer, uint32_t* length) override {
    std::vector<uint8_t> text;
    const int16_t status = card_.UploadProgram(mode, &text);
    *length = static_cast<uint32_t>(text.size());
    // `length` gets the whole size even when the buffer is smaller: a 12-byte text and a 10-byte
    // buffer copy 10 bytes and report 12.
    std::copy_n(text.begin(), std::min(text.size(), buffer.size()), buffer.begin());
    return status;
  }
  int16_t LoadCOFF(int16_t, std::span<const SectionBlock> blocks, uint32_t entryPoint, int32_t loadMode) override {
    olderdriver::SectionImage image;
    image.entryPoint = entryPoint;
    image.loadMode = loadMode;
    // Addresses and blocks are parallel lists: entry i of one belongs to entry i of the other, and
    // an empty block still takes its place in both.
    for (const SectionBlock& b : blocks) {
      image.addresses.push_back(b.address);
      image.blocks.push_back(b.words);
    }
    return card_.LoadApplication(image);
  }
  int16_t QueryBulkLoad(int16_t) override { return 0; }
  int16_t BulkLoad(int16_t, std::span<const uint32_t> words) override { return card_.LoadWords(words); }

 private:
  oldercard::DriverCard& card_;
  std::mutex lock_;
  std::map<int32_t, uint64_t> tokens_;
  uint64_t next_ = 0;
};

class InProcessDriver final : public CardDeviceOpener {
 public:
  explicit InProcessDriver(oldercard::DriverCard& card) : card_(card) {}
  // The name is recorded but not checked, so a wrong name shows only in `opened`.
  std::unique_ptr<CardDevice> Open(const std::string& name) override {
    opened.push_back(name);
    return std::make_unique<InProcessDriverDevice>(card_);
  }
  std::vector<std::string> opened;

 private:
  oldercard::DriverCard& card_;
};

// What the card's firmware was asked, in order: function code and request words.
class RequestLog {
 public:
  struct Entry {
    uint16_t function;
    std::vector<uint32_t> words;
  };
  // Installs itself as the card's request handler: every request is logged and answered with the
  // built-in responder.
  void Attach(oldercard::EmulatedOlderCard& card) {
    // The handler captures this log by address, so the log must outlive the card's use of it.
    card.SetRequestHandler([this](const oldercard::CardRequest& r) {
      Add(r.function, r.words);
      return oldercard::BuiltInResponder(r);
    });
  }
  void Add(uint16_t function, std::vector<uint32_t> words = {}) {
    std::lock_guard hold(lock_);
    entries_.push_back({function, std::move(words)});
  }
  std::vector<uint16_t> Functions() const {
    std::lock_guard hold(lock_);
    std::vector<uint16_t> out;
    for (const Entry& e : entries_) out.push_back(e.function);
    return out;
  }
  // Returns a copy, so the caller can walk it without the lock while new requests are added.
  std::vector<Entry> Entries() const {
    std::lock_guard hold(lock_);
    return entries_;
  }
  void Clear() {
    std::lock_guard hold(lock_);
    entries_.clear();
  }

 private:
  mutable std::mutex lock_;
  std::vector<Entry> entries_;
};

}  // namespace veld::testing
