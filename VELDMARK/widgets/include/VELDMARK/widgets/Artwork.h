#pragma once
// The program's own pictures, drawn once and registered in the resource bundle as "BITMAP"
// resources (whole bitmap files): the seed strips of the input (247) and output (161) image
// lists, the tool-changer strip (250), the jog arrows (289-296, 18 x 18), the jog speed buttons
// (199-207), the operator panel's buttons, knob faces and background. Colours that the
// controls leave transparent: silver in the image strips, navy in the panel buttons, blue
// around the knobs.
#include <vector>

struct ArtworkEntry {
  int id;
  int width;
  int height;
};

// Every picture with its size.
const std::vector<ArtworkEntry>& VeldmarkArtwork();
// Registers every picture (once per process); later calls do nothing.
void RegisterVeldmarkArtwork();
