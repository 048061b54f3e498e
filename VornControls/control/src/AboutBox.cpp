/*
 * Shows the about box through the m_aboutBox callback when one is set, else through ShowAboutBox.
 */
#include "VornControls/control/VornAboutBox.h"
#include "VornControls/control/VornControllerCtrl.h"

namespace vm::vorn {

void CVornControllerCtrl::AboutBox() {
    if (m_aboutBox) {
        m_aboutBox();
        return;
    }
    ShowAboutBox(kVornControllerVersionText, {});
}

}  // namespace vm::vorn
