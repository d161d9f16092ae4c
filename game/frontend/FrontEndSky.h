// The 3-D sky behind the menus: the "sky" lump tree with its two materials "sky01" and "sky02",
// whose layers 0 and 1 carry the sky pictures of the screen before and of the screen now and
// cross-fade between them, and the "knot" lump tree shown in front once the fade is over. The
// runtime (game/frontend/FrontEnd) calls it on each screen entry and exit and once a frame.
#pragma once

#include <cstdint>

struct bzLump;
struct bzMaterial;
struct FrontEndScreen;

// Loads a lump tree: name in the folder under DATA\FrontEnd; null when it is not there.
typedef bzLump *(*FrontEndSkyLoader)(const char *folder, const char *name);

struct FrontEndSkyState
{
    bzLump *sky;  // "sky" from "FrontEnd\Sky", loaded once
    bzLump *knot; // "knot" from "FrontEnd\Sky\knot", loaded once
    bzMaterial *sky01;
    bzMaterial *sky02;
    int32_t currentLayer;  // 0 or 1
    int32_t previousLayer; // -1 before the second sky screen
    FrontEndSkyLoader load;
};
extern FrontEndSkyState gFrontEndSky;

// Puts the sky back into the front-end view when the screen left hid it (sky mode 1).
void FrontEndSky_LeaveScreen(const FrontEndScreen *screen);
// The sky by the entered screen's sky mode: 0 destroys the sky and the knot, 1 empties the
// view's sky and knot, 2 sets the sky up with the screen's two pictures on the next layer.
void FrontEndSky_EnterScreen(const FrontEndScreen *screen);
// One frame of the cross-fade of a screen of sky mode 2 entered at start.
void FrontEndSky_CrossFade(const FrontEndScreen *screen, float time, float start);
// The alpha of layer 0 and layer 1 at fraction t of the fade (kept alphas as given when a
// layer is not touched).
void FrontEndSky_LayerAlphas(int32_t current, int32_t previous, float t, float *alpha0,
                             float *alpha1);
// Destroys the sky and the knot and empties the view of them.
void FrontEndSky_Destroy();
