#pragma once
// A bar gauge: a sunken frame with a bar from the left, value / maximum of the interior wide.
#include <cstdint>

#include "VELDMARK/shell/controls/GaugeModel.h"
#include "platform/ui/OwnerDraw.h"

class CQRZGauge : public vm::ui::OwnerDrawButton {
 public:
  explicit CQRZGauge(QWidget* parent = nullptr);
  void SetPos(int value);
  void SetMaximum(int maximum);
  // Colour references; a background of -1 is the button-face colour.
  void SetBarColor(std::uint32_t color);
  void SetBackgroundColor(std::int64_t color);
  int Pos() const { return model_.Value(); }
  const GaugeModel& Model() const { return model_; }
  // Repaints requested so far (a gauge repaints only on a change).
  int Repaints() const { return repaints_; }

 protected:
  void DrawItem(QPainter& painter, const QRect& rect, const vm::ui::DrawItemState& state) override;

 private:
  void Repaint();
  GaugeModel model_;
  std::int64_t background_ = -1;
  std::uint32_t bar_ = 0xFF0000;  // blue
  int repaints_ = 0;
};
