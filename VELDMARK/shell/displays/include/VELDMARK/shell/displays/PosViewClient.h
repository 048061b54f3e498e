#pragma once
// The position display's part as a client of the core's position publisher: the poll thread
// calls Update (and so does the publisher's Broadcast, from any thread), which formats the axes whose positions (or units, offsets, coordinate systems)
// changed into the shared rows and marks the changed characters for redrawing. The publisher
// owns the client once registered; the rows are shared with the window, so either may go first.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "VELDMARK/core/PosPublisher.h"
#include "VELDMARK/shell/displays/PosRows.h"

// Change bits that make every axis row be formatted again (units, coordinate systems, offsets
// and their neighbours).
inline constexpr std::uint32_t kPosAllRowsBits = 0x3F00;

// What the window and the client know of each other: the client while it exists (the publisher
// may delete it first, when the core goes before the window).
struct PosClientLink {
  std::mutex lock;
  class PosViewClient* client = nullptr;
};

class PosViewClient : public veld::CPosClient {
 public:
  // notify is called (poll thread) when cells began waiting to be redrawn.
  PosViewClient(std::shared_ptr<PosRows> rows, double degreesPerUnit, std::function<void()> notify);

  ~PosViewClient() override;

  int Update() override;
  // The window asks to be told when the client goes; RequestRemove through it is then safe.
  void SetLink(std::shared_ptr<PosClientLink> link);
  std::uint8_t PendingAxes() const { return pending_; }

  // The registration the position display makes: decimals and scales of the four columns.
  bool Register(veld::PosPublisher& publisher, int axisCount, const char* letters);

 private:
  void FormatAxes(std::uint8_t mask);

  std::shared_ptr<PosRows> rows_;
  double degreesPerUnit_;
  std::function<void()> notify_;
  std::mutex updateLock_;  // one Update at a time
  std::uint8_t pending_ = 0;
  std::shared_ptr<PosClientLink> link_;
};
