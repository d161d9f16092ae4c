// What the shared modules reach above them: the settings switch the ambient sound on or off, and
// the text table takes its fonts from the folder of the screen's size. shell/Wiring.cpp fills it.
#pragma once

#include <cstdint>

struct CommonSeam
{
    void (*setAmbientSound)(int32_t on);
    const char *(*fontFolder)(); // the fonts' folder for the screen's size
};
extern const CommonSeam gCommonSeam;
