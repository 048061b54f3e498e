#pragma once
// The window of a popup (the completion list or a call tip) as its model drives it. The model
// owns its window; destroying the window closes it.

namespace vm::vorn {

class CPopupWindow {
public:
    virtual ~CPopupWindow() = default;
    virtual void Show(bool visible) = 0;
    // The model changed: draw it again (and move or resize when it needs to).
    virtual void Refresh() = 0;
};

}  // namespace vm::vorn
