// The 3-D sky behind the sample menus: the "sky" container (a box round the eye whose walls
// wear the material "sky01" and whose top and bottom wear "sky02", each of two layers that the
// front end cross-fades), the "knot" container shown in front once the fade is over, and the
// sky pictures the screen scripts name in their "[BACKGROUND]" sections.
#pragma once

#include <string>

namespace sample
{
// Writes the sky and knot containers and the sky pictures under "DATA\FRONTEND\SKY".
void WriteFrontEndSky();
// A screen script's "[BACKGROUND]" section showing the named mood ("DUSK", "NIGHT", "DAWN").
std::string SkyBackground(const std::string &mood);
} // namespace sample
