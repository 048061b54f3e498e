/*
 * Builds a small dialog with two lines of text and an OK button, and runs it modally. Building is
 * separate from showing, so the dialog can also be had without blocking on it.
 */
#include "VornControls/control/VornAboutBox.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "platform/ui/ControlId.h"

namespace vm::vorn {

// Returns the dialog unshown. With a null parent the caller has to delete it; the labels and
// buttons go with it.
QWidget* CreateAboutBoxWindow(const CVornAboutBox& box, QWidget* parent) {
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(QString::fromUtf8(kAboutBoxCaption));
    auto* layout = new QVBoxLayout(dialog);
    auto* version = new QLabel(QString::fromStdString(box.version), dialog);
    ui::SetControlId(version, kIdcAboutVersion);
    auto* extra = new QLabel(QString::fromStdString(box.extra), dialog);
    ui::SetControlId(extra, kIdcAboutExtra);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    layout->addWidget(version);
    layout->addWidget(extra);
    layout->addWidget(buttons);
    return dialog;
}

void ShowAboutBox(const std::string& version, const std::string& extra, QWidget* parent) {
    if (!QApplication::instance()) return;
    QWidget* window = CreateAboutBoxWindow({version, extra}, parent);
    static_cast<QDialog*>(window)->exec();
    // exec returns with the dialog merely hidden, so without this it would stay until its parent
    // goes.
    delete window;
}

}  // namespace vm::vorn
