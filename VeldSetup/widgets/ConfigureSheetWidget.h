#pragma once
// The drawn configuration sheet over CConfigureSheet: the Welcome, General and Options pages as
// widgets, bound to their models by control identifier.
class CConfigureSheet;
class QWidget;

// Shows the sheet modally on its start page; the modal result.
int RunConfigureSheetWidget(CConfigureSheet& sheet);
// Makes the sheet and the "Reinstall Options" dialog show these widgets (the program calls it
// once).
void InstallConfigureSheetWidget();

// Where the Welcome page's picture goes: the left edge of the button's first rectangle, centred
// on it vertically; the etched frame 2 pixels out to the left and top, 3 pixels wider and higher.
struct PictureRects {
  int x, y, width, height;
  int frameX, frameY, frameWidth, frameHeight;
};
PictureRects PlacePicture(int left, int top, int height, int pictureWidth, int pictureHeight);
