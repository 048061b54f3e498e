// Dialog 202 on Qt: the "Terminal Size:" group, and the control's property frame.
#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "VornControls/control/FontAndColourPropPage.h"
#include "VornControls/control/VornAboutBox.h"
#include "VornControls/terminal/TerminalWidget.h"
#include "VornControls/terminal/VornTerminalCtrl.h"
#include "VornControls/terminal/VornTerminalPropPage.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/PropertySheet.h"

namespace vm::vorn {

// Builds the widget and ties its fields to the page's model by control identifier. The button
// handlers keep a reference to the page, so the page must outlive the widget.
void AddTerminalPropPage(ui::PropertySheet& sheet, CVornTerminalPropPage& page) {
    auto* widget = new QWidget;
    ui::WidgetControls& controls = sheet.AddPage(page, widget);
    // Each control is registered twice under the same number: with the sheet's controls, through
    // which the page reaches it, and on the widget itself.
    auto bind = [&controls](int id, QWidget* control) {
        controls.Bind(id, control);
        ui::SetControlId(control, id);
    };
    auto* layout = new QVBoxLayout(widget);
    auto* group = new QGroupBox(QStringLiteral("Terminal Size:"), widget);
    auto* grid = new QGridLayout(group);
    auto* specify = new QRadioButton(QStringLiteral("&Specify Terminal Size"), group);
    auto* fit = new QRadioButton(QStringLiteral("Size Terminal to &Fit Control"), group);
    for (auto [id, button] : {std::pair{kIdcTerminalSpecify, specify}, std::pair{kIdcTerminalFit, fit}}) {
        bind(id, button);
        // Copied to a plain variable, because before C++20 a lambda cannot capture a structured
        // binding.
        const int command = id;
        // The clicked signal comes from the user's action and not from setChecked, so filling in
        // the page does not run the command.
        QObject::connect(button, &QAbstractButton::clicked, button, [&page, command] { page.OnCommand(command); });
    }
    auto* linesLabel = new QLabel(QStringLiteral("Number of &Lines:"), group);
    auto* lines = new QLineEdit(group);
    // The buddy makes the label's mnemonic, Alt+L, move the focus to the field.
    linesLabel->setBuddy(lines);
    bind(kIdcTerminalLines, lines);
    auto* columnsLabel = new QLabel(QStringLiteral("Number of &Columns:"), group);
    auto* columns = new QLineEdit(group);
    // Shown only (the terminal's width decides it): drawn as a field that cannot be typed into.
    columns->setReadOnly(true);
    QPalette shownOnly = columns->palette();
    // Takes the window's colour as the field's background, which sets it apart from the field that
    // can be edited.
    shownOnly.setColor(QPalette::Base, shownOnly.color(QPalette::Window));
    columns->setPalette(shownOnly);
    columnsLabel->setBuddy(columns);
    bind(kIdcTerminalColumns, columns);
    grid->addWidget(specify, 0, 0, 1, 2);
    grid->addWidget(fit, 1, 0, 1, 2);
    grid->addWidget(linesLabel, 2, 0);
    grid->addWidget(lines, 2, 1);
    grid->addWidget(columnsLabel, 3, 0);
    grid->addWidget(columns, 3, 1);
    layout->addWidget(group);
    layout->addStretch(1);
}

// The property frame of the terminal: its page and the font and colour page over the terminal.
void ShowTerminalProperties(CVornTerminalCtrl* terminal, QWidget* parent) {
    ui::PropertySheetModel model("Vorn Terminal Properties");
    // Both pages are given this one interface, so they edit the same terminal.
    const com::ComPtr<IDispatch> self(static_cast<_DVornTerminal*>(terminal));
    CVornTerminalPropPage page;
    page.SetObjects({self});
    CFontAndColourPropPage fonts;
    fonts.SetObjects({self});
    // Declared after the two pages, so it is destroyed before them and its widgets never refer to
    // a page that is gone.
    ui::PropertySheet sheet(model, parent);
    sheet.setWindowTitle(QString::fromStdString(model.Caption()));
    AddTerminalPropPage(sheet, page);
    AddFontAndColourPropPage(sheet, fonts);
    // Runs until the sheet closes, which is what allows the model and the pages to be local
    // variables.
    sheet.DoModal();
}

void ShowTerminalAboutBox(const std::string& title, const std::string& extra) { ShowAboutBox(title, extra); }

}  // namespace vm::vorn
