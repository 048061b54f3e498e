#pragma once
// The images of the frame's tool-bar buttons: the desktop's icon theme's own image under the
// standard name of the button's action where there is one, else the program's own drawing.
#include <QIcon>

// Button image `name` of the program's own set ("run", "save", ...), drawn on a 22 x 26 face;
// a null icon when the set has no such image.
QIcon OwnToolBarImage(const char* name);
// The image for a button: the theme's `themeName` when the theme has it, else the own image.
QIcon ToolBarImage(const char* themeName, const char* ownName);
