#pragma once
// Tandrel's own pictures, drawn in code: the program's icon (128) and the tool bar's About
// button.
class QPixmap;

namespace tandrel {

QPixmap TandrelIconImage();
QPixmap AboutButtonImage();

}  // namespace tandrel
