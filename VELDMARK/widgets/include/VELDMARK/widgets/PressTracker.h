#pragma once
// The mouse handling of the program's push buttons (jog buttons, check boxes): the button is
// pressed while the left button is held and the pointer is inside; the command goes out only
// when the button is released inside.
class PressTracker {
 public:
  // Left button down or double click: the button captures the mouse.
  void Down() {
    inside_ = true;
    tracking_ = true;
  }
  // A move while tracking: inside when the button still holds the capture and the point is in
  // its client area; a lost capture ends the tracking.
  void Move(bool holdsCapture, bool pointInside) {
    if (!tracking_) return;
    if (holdsCapture) {
      inside_ = pointInside;
    } else {
      tracking_ = false;
    }
  }
  // Left button up: true when the command goes to the parent (released inside while tracking).
  bool Up() {
    const bool command = tracking_ && inside_;
    inside_ = false;
    tracking_ = false;
    return command;
  }
  // The pressed state the button shows now.
  bool Pressed() const { return inside_ && tracking_; }
  bool Tracking() const { return tracking_; }
  bool Inside() const { return inside_; }

 private:
  bool inside_ = false;
  bool tracking_ = false;
};
