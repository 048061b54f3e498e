#include <QApplication>

#include "VornControls/control/VornControllerCtrl.h"
#include "platform/ui/MessageBox.h"

namespace vm::vorn {

void CVornControllerCtrl::AboutBox() {
    if (m_aboutBox) {
        m_aboutBox();
        return;
    }
    // Only a program with a user interface can show it.
    if (!QApplication::instance()) return;
    vm::ui::ShowMessageBox(nullptr, "Vorn Controller Build 5563", "About VornController", vm::ui::MessageButtons::Ok,
                           vm::ui::MessageIcon::Information);
}

}  // namespace vm::vorn
