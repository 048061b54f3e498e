/*
 * Connects a position publisher to the shared PosRows: Update takes the change bits, formats the
 * affected axes into the rows, moves their changed cells to the repaint list and notifies the
 * painter if that list was empty. Register hands the publisher the decimals and scales for both
 * units and enables the client once it is accepted.
 */
#include "VELDMARK/shell/displays/PosViewClient.h"

PosViewClient::PosViewClient(std::shared_ptr<PosRows> rows, double degreesPerUnit, std::function<void()> notify)
    : rows_(std::move(rows)), degreesPerUnit_(degreesPerUnit), notify_(std::move(notify)) {}

// Clearing the pointer under the link's lock lets whoever shares the link find out that the client
// is gone. A client without a link has nothing to clear.
PosViewClient::~PosViewClient() {
  if (link_ == nullptr) return;
  std::lock_guard<std::mutex> hold(link_->lock);
  link_->client = nullptr;
}

void PosViewClient::SetLink(std::shared_ptr<PosClientLink> link) {
  link_ = std::move(link);
  std::lock_guard<std::mutex> hold(link_->lock);
  link_->client = this;
}

bool PosViewClient::Register(veld::PosPublisher& publisher, int axisCount, const char* letters) {
  std::int32_t decimalsInch[4];
  std::int32_t decimalsMetric[4];
  double scalesInch[4];
  double scalesMetric[4];
  for (int i = 0; i < 4; ++i) {
    const PosAxisFormat inch = PosAxisFormatOf(i, true, degreesPerUnit_);
    const PosAxisFormat metric = PosAxisFormatOf(i, false, degreesPerUnit_);
    decimalsInch[i] = inch.decimals;
    decimalsMetric[i] = metric.decimals;
    scalesInch[i] = inch.scale;
    scalesMetric[i] = metric.scale;
  }
  if (!publisher.AddClient(this, axisCount, letters, decimalsInch, decimalsMetric, scalesInch, scalesMetric)) {
    return false;
  }
  // The publisher's Broadcast brings the rows up to date too (the end of a run does, before its
  // final text shows).
  SetEnabled(true);
  return true;
}

int PosViewClient::Update() {
  std::lock_guard<std::mutex> hold(updateLock_);
  const std::uint32_t bits = TakeChangeBits();
  // Any of the all-rows bits selects each row; otherwise bit i stands for row i, so 0x05 updates
  // rows 0 and 2.
  if ((bits & kPosAllRowsBits) != 0) {
    pending_ = 0xFF;
  } else {
    pending_ = static_cast<std::uint8_t>(pending_ | (bits & 0xFF));
  }
  if (pending_ == 0) return 0;
  FormatAxes(pending_);
  const bool tell = rows_->InvalidateChanged(pending_);
  pending_ = 0;
  // Runs with updateLock_ held, so the callback must not call Update directly.
  if (tell && notify_) notify_();
  return 0;
}

void PosViewClient::FormatAxes(std::uint8_t mask) {
  veld::PosPublisher* publisher = GetPublisher();
  if (publisher == nullptr) return;
  double positions[4];
  double offsets[4];
  publisher->GetPositions(positions);
  publisher->GetOffsets(offsets);
  const bool inch = publisher->IsInch();
  const veld::CPosClientSettings& settings = GetSettings();
  const int count = settings.axisCount < kPosRowCount ? settings.axisCount : kPosRowCount;
  for (int i = 0; i < count; ++i) {
    if ((mask & (1u << i)) == 0) continue;
    const char letter = settings.axisLetters[i] != 0 ? settings.axisLetters[i] : "XYZA"[i];
    rows_->SetRow(i, FormatPosRow(letter, i, positions[i] - offsets[i], inch, degreesPerUnit_, rows_->Width()));
  }
}
