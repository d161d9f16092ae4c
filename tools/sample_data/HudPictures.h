// The pictures of the HUD, the tape panel, the view pop-up and the front end's button frames,
// drawn as what they are: transport buttons with their symbols in their out, over and in
// states, panels, the pointer arrows, the sight pictures, the tick and the cross, the
// "MEAT" screen and the "REPLAY" caption. No picture carries its own file name.
#pragma once

#include "SampleKit.h"

#include <string>

namespace sample
{
// The picture of a HUD image by its data path (the leaf names the picture; its folder tells the
// mouse pointers apart), and its size.
PixelFunction HudPicture(const std::string &name, int32_t &width, int32_t &height);
} // namespace sample
