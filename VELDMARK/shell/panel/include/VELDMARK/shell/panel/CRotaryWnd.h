#pragma once
// The override knobs of the operator panel: a knob window ("Rotary") that draws its picture
// with an indicator dot and turns mouse drags into values, the - and + step buttons that repeat
// while held, and the edit that shows and takes the percentage.
#include <cstdint>

#include <QImage>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include "VELDMARK/widgets/CODCheckBox.h"
#include "VELDMARK/shell/panel/RotaryKnob.h"
#include "platform/ui/Window.h"

namespace veld {
struct CtlCore;
}
class CRotaryWnd;

inline constexpr int kKnobBitmap = 162;
inline constexpr int kKnobBitmapDisabled = 301;

class CRotaryBtn : public CODCheckBox {
 public:
  explicit CRotaryBtn(QWidget* parent = nullptr);
  void SetOwner(CRotaryWnd* owner) { owner_ = owner; }
  int Step() const { return step_; }
  void SetStep(int step) { step_ = step; }
  // One tick of the repeat timer: another step while the button is held with the pointer inside.
  void OnRepeatTick();
  bool Repeating() const { return timer_.isActive(); }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  CRotaryWnd* owner_ = nullptr;
  int step_ = 1;
  QTimer timer_;
  bool inside_ = false;
};

class CRotaryEdit : public QLineEdit {
 public:
  explicit CRotaryEdit(QWidget* parent = nullptr);
  void SetOwner(CRotaryWnd* owner) { owner_ = owner; }
  bool Edited() const { return edited_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  CRotaryWnd* owner_ = nullptr;
  bool edited_ = false;
};

class CRotaryWnd : public QWidget, public vm::ui::Window {
 public:
  CRotaryWnd(std::uint16_t minimum, std::uint16_t maximum, QWidget* parent = nullptr);
  QWidget* Widget() override { return this; }

  // Takes the place of the dialog's knob control; false when there is none.
  bool SubclassDlgItem(int controlId, QWidget* dialog);
  // Loads the knob picture (and takes its size), takes over the edit and the step buttons
  // (- and + pictures, steps from their captions, 11 pixels above the knob) and the range.
  void Attach(int editId, int plusId, int minusId);
  // The enabled or disabled look; a disabled knob ignores the mouse and its edit the focus.
  void SetEnabled(bool enabled);
  bool Enabled() const { return enabled_; }
  // RKM_SETVALUE with the current value plus s.
  void Step(int s);

  std::uint16_t Value() const { return knob_.Value(); }
  const RotaryKnob& Knob() const { return knob_; }
  CRotaryBtn* PlusButton() const { return plus_; }
  CRotaryBtn* MinusButton() const { return minus_; }
  CRotaryEdit* Edit() const { return edit_; }
  bool Dragging() const { return dragging_; }
  // A drag step toward a point of the window (as a mouse move or the 100 ms timer makes it).
  void DragToward(const QPoint& local);

 protected:
  virtual void OnValueChanged(std::uint16_t value) { (void)value; }
  virtual std::uint16_t ValidateValue(std::uint16_t old, std::uint16_t proposed) {
    (void)old;
    return proposed;
  }
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::uint16_t SetKnobValue(std::uint16_t value);
  void ShowValue();
  void NotifyParent(vm::ui::MessageId id);
  void LoadLook();

  RotaryKnob knob_;
  QImage picture_;
  CRotaryBtn* plus_ = nullptr;
  CRotaryBtn* minus_ = nullptr;
  CRotaryEdit* edit_ = nullptr;
  std::uint16_t minimum_;
  std::uint16_t maximum_;
  bool enabled_ = true;
  bool dragging_ = false;
  QTimer dragTimer_;
};

// The feed-rate override knob (0 to 200 %).
class CFeedrateRotary : public CRotaryWnd {
 public:
  explicit CFeedrateRotary(veld::CtlCore* core, QWidget* parent = nullptr) : CRotaryWnd(0, 200, parent), core_(core) {}

 protected:
  void OnValueChanged(std::uint16_t value) override;

 private:
  veld::CtlCore* core_;
};

// The spindle-speed override knob (50 to 150 %).
class CSpindleRotary : public CRotaryWnd {
 public:
  explicit CSpindleRotary(veld::CtlCore* core, QWidget* parent = nullptr) : CRotaryWnd(50, 150, parent), core_(core) {}

 protected:
  void OnValueChanged(std::uint16_t value) override;

 private:
  veld::CtlCore* core_;
};
