#pragma once
// The setup program's own pictures, drawn once and registered as resources: the Welcome page's
// picture (bitmap 130: 218 x 239, 8 bits per pixel with a palette of 256 colours) and the sheet's
// icon (resource 128, "ICON", PNG bytes).
class QImage;

// Registers both pictures (once per process).
void RegisterSetupArtwork();
// The icon's picture (a null image when it is not registered).
QImage SetupIconImage();
