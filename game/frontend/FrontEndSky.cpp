/*
 * Keeps the front-end view's 3-D sky and its knot tree in step with the menu screens, with all
 * state in gFrontEndSky. Entering a screen acts by its sky mode: 0 turns on colour clearing and
 * destroys both trees, 1 turns it on and points the view back at the empty front-end root, and any
 * other mode loads the sky on first use, writes the screen's two pictures into the next layer and
 * loads the knot. CrossFade then runs each frame and blends the layers by elapsed time, putting
 * the knot in the view once the fade is complete. Trees come from the replaceable load pointer,
 * and Destroy detaches them from the view before freeing them.
 */
#include "game/frontend/FrontEndSky.h"

#include "core/Error.h"
#include "core/Strings.h"
#include "device/MaterialRecord.h"
#include "device/ViewportRecord.h"
#include "game/common/DataPaths.h"
#include "game/frontend/FrontEndScript.h"
#include "game/view/ViewPorts.h"
#include "models/ImgMap.h"
#include "models/LumpResources.h"
#include "models/Material.h"
#include "render/Viewport.h"
#include "scene/Container.h"
#include "scene/Lump.h"

#include <initializer_list>

namespace
{
// A failed path build returns null without trying to load anything.
bzLump *LoadContainer(const char *folder, const char *name)
{
    char path[GAME_PATH_SIZE];
    if (!Path_MakeDataFilePath(path, "FrontEnd", folder, name))
        return nullptr;
    return bz_Lump_LoadCNT(path);
}
} // namespace

// Starts with no trees, layer 0 current and previous -1, so the first sky screen has nothing to
// fade from.
FrontEndSkyState gFrontEndSky = {nullptr, nullptr, nullptr, nullptr, 0, -1, LoadContainer};

namespace
{
bzViewport *View()
{
    return gGameViewPorts.view[GAME_VIEW_FRONTEND];
}

struct Wanted
{
    const char *name;
    bzMaterial *found;
};

// Keeps only the first case-insensitive match and ignores later ones; it returns 0 for every
// material.
intptr_t FindByName(bzMaterial *material, void *user)
{
    Wanted *w = static_cast<Wanted *>(user);
    if (!w->found && material->shortName && bz_StrCompareNoCase(material->shortName, w->name) == 0)
        w->found = material;
    return 0;
}

bzMaterial *Find(bzLump *tree, const char *name)
{
    Wanted w = {name, nullptr};
    bz_Lump_ForEachMaterial(tree, FindByName, &w);
    return w.found;
}

// A null material or a layer outside its count is ignored, so a sky tree lacking "sky01" or
// "sky02" causes no write.
void SetLayerAlpha(bzMaterial *material, int32_t layer, float alpha)
{
    if (material && layer >= 0 && layer < material->layerCount)
        material->layers[layer].alpha = alpha;
}

void SetClear(int32_t on)
{
    if (bzViewport *v = View())
        v->flags =
            on ? (v->flags | BZ_VIEWPORT_CLEAR_COLOUR) : (v->flags & ~BZ_VIEWPORT_CLEAR_COLOUR);
}

// The view's second root is the knot; without one it shows the empty front-end root.
bool HasSecondRoot(const bzViewport *v)
{
    return v->sceneRoot && v->sceneRoot != gGameViewPorts.frontEnd;
}

void EmptyRoots()
{
    if (bzViewport *v = View())
    {
        v->foreground = nullptr;
        v->sceneRoot = gGameViewPorts.frontEnd;
    }
}

// The sky becomes the front-end view's foreground, and every material of it takes the forced
// flags (bz_Material_ForceFlags), which also tells the back end of the change. Setting the
// view's foreground does that; without a view it is done here.
void ShowSky()
{
    if (bzViewport *v = View())
        bz_Viewport_SetForeground(v, gFrontEndSky.sky);
    else
        bz_Lump_ForEachMaterial(gFrontEndSky.sky, bz_Material_ForceFlags, nullptr);
}

// The first call loads the sky and hides layers 0 and 1 of both materials, so only the new
// pictures fade in.
void SetUp(const FrontEndScreen *screen)
{
    FrontEndSkyState &s = gFrontEndSky;
    if (!s.sky)
    {
        s.sky = s.load ? s.load("Sky", "sky") : nullptr;
        if (!s.sky)
            return;
        ShowSky();
        SetClear(0);
        s.sky01 = Find(s.sky, "sky01");
        s.sky02 = Find(s.sky, "sky02");
        for (bzMaterial *m : {s.sky01, s.sky02})
            for (int32_t layer = 0; layer < 2; ++layer)
                SetLayerAlpha(m, layer, 0.0f);
        s.currentLayer = 0;
        s.previousLayer = -1;
    }
    else
    {
        // Later calls alternate the layer: current 0 becomes previous 0 and current 1, so the new
        // pictures go to layer 1 while layer 0 keeps the old ones.
        s.previousLayer = s.currentLayer;
        s.currentLayer = 1 - s.currentLayer;
    }
    bz_SetMaterialLayerTexture(s.sky01, s.currentLayer, screen->sky1);
    bz_SetMaterialLayerTexture(s.sky02, s.currentLayer, screen->sky2);
}
} // namespace

void FrontEndSky_LeaveScreen(const FrontEndScreen *screen)
{
    if (!screen || screen->skyMode != 1 || !gFrontEndSky.sky)
        return;
    ShowSky();
}

void FrontEndSky_EnterScreen(const FrontEndScreen *screen)
{
    if (!screen)
        return;
    FrontEndSkyState &s = gFrontEndSky;
    switch (screen->skyMode)
    {
    case 0:
        SetClear(1);
        FrontEndSky_Destroy();
        break;
    case 1:
        SetClear(1);
        EmptyRoots();
        break;
    default:
        SetClear(0);
        if (screen->sky1)
            SetUp(screen);
        // The knot comes with a normal screen's sky, pictures or not; a killing or suppressing
        // screen does not bring it back, so after a kill it stays unloaded until one is shown.
        if (!s.knot && s.load)
            s.knot = s.load("Sky\\knot", "knot");
        break;
    }
}

// With current 1 and t 0.3, alpha1 becomes 0.3 and alpha0 is untouched. With current 0, previous 1
// and t 0.3, alpha0 is 1 and alpha1 is 0.7. With previous -1, only alpha0 is set.
void FrontEndSky_LayerAlphas(int32_t current, int32_t previous, float t, float *alpha0,
                             float *alpha1)
{
    if (current == 0)
    {
        *alpha0 = 1.0f;
        if (previous == 1)
            *alpha1 = 1.0f - t;
    }
    else
        *alpha1 = t;
}

void FrontEndSky_CrossFade(const FrontEndScreen *screen, float time, float start)
{
    FrontEndSkyState &s = gFrontEndSky;
    if (!screen || !s.sky || screen->skyMode != 2)
        return;
    // For a fade-in of 2 and 0.5 elapsed, t is 0.25. A zero or negative fade-in finishes at once.
    float t = screen->skyFadeIn > 0.0f ? (time - start) / screen->skyFadeIn : 1.0f;
    if (t > 1.0f)
        t = 1.0f;
    const bool same =
        s.sky01 && s.sky01->layerCount >= 2 && s.sky01->layers[0].image == s.sky01->layers[1].image;
    // With no earlier sky, or one image on both layers, a fade would show no change, so it
    // completes immediately.
    if (s.previousLayer < 0 || same)
        t = 1.0f;
    // The knot replaces only the empty front-end root, never another scene root.
    if (t >= 1.0f && s.knot)
        if (bzViewport *v = View(); v && !HasSecondRoot(v))
            v->sceneRoot = s.knot;
    for (bzMaterial *m : {s.sky01, s.sky02})
    {
        if (!m || m->layerCount < 2)
            continue;
        FrontEndSky_LayerAlphas(s.currentLayer, s.previousLayer, t, &m->layers[0].alpha,
                                &m->layers[1].alpha);
        bz_UpdateMaterial(m, BZ_MATUPDATE_LAYERS);
    }
}

void FrontEndSky_Destroy()
{
    FrontEndSkyState &s = gFrontEndSky;
    // Detaching first keeps the view from pointing at the trees freed below.
    if (bzViewport *v = View())
    {
        if (v->foreground == s.sky)
            v->foreground = nullptr;
        if (s.knot && v->sceneRoot == s.knot)
            v->sceneRoot = gGameViewPorts.frontEnd;
    }
    if (s.sky)
        bz_Lump_DestroyTree(s.sky);
    if (s.knot)
        bz_Lump_DestroyTree(s.knot);
    // The reset makes the next SetUp load the sky again and start from layer 0.
    s.sky = s.knot = nullptr;
    s.sky01 = s.sky02 = nullptr;
    s.currentLayer = 0;
    s.previousLayer = -1;
}
