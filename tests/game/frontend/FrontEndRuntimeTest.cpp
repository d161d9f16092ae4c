// The front end at run time: the element envelope and move against the clock, the fade from
// black on entering a screen, the sky's cross-fade between the pictures of two screens, the score
// sheet's rows, scrolling and frame, and a bounded fuzz of the screen-script reader.
#include "game/frontend/FrontEnd.h"
#include "game/frontend/FrontEndScript.h"
#include "game/frontend/FrontEndSky.h"
#include "game/view/Hud.h"
#include "game/common/ScoreRecord.h"
#include "game/frontend/ScoreSheet.h"
#include "game/view/ViewPorts.h"

#include "FrontEndRuntimeFixture.h"
#include "GameSoundFixture.h"
#include "RenderRecorder.h"
#include "core/Debug.h"
#include "core/Error.h"
#include "device/MaterialRecord.h"
#include "device/ViewportRecord.h"
#include "display/DisplayLumps.h"
#include "models/ImgFile.h"
#include "models/ImgFill.h"
#include "models/ImgMap.h"
#include "models/LumpResources.h"
#include "models/Material.h"
#include "game/common/GameServices.h"
#include "render/FrameDriver.h"
#include "scene/Lump.h"
#include "sound/Sound.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
TEST_F(FrontEndRuntimeTest, TheEnvelopeFollowsItsFourStagesAndATriggeredElementJumpsAtItsEnd)
{
    // Attack 1, decay 2, sustain 3, release 4 s; levels 0.9, 0.5, 0.2; no start delay.
    Script("HELP", "[ELEMENT]\n<TIMING>\nADSR\n0\n1 2 3 4\n0.9 0.5 0.2\n"
                   "<ACTION>\nTRIGGERED\nOPTIONS\n");
    Script("OPTIONS", "[ELEMENT]\n<TAGTEXT>\nX\n");
    FrontEndScreen *s = Enter(17);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->count, 1);
    const struct
    {
        float u;
        float alpha;
    } cases[] = {
        {0.0f, 0.2f},  // the attack starts from the third level
        {0.5f, 0.55f}, // half the attack: 0.2 + 0.7 / 2
        {1.0f, 0.9f},  // the attack's peak
        {2.0f, 0.7f},  // half the decay: 0.5 + 0.4 / 2
        {4.5f, 0.5f},  // sustained
        {8.0f, 0.35f}, // half the release: 0.2 + 0.3 / 2
    };
    for (const auto &c : cases)
    {
        FrontEnd_Draw(0.0f, 10.0f + c.u, nullptr);
        EXPECT_NEAR(s->elements[0].alpha, c.alpha, 1e-5f) << "u " << c.u;
        EXPECT_EQ(gFrontEnd.current, s);
    }
    // Past the end: the third level, and the element's jump.
    FrontEnd_Draw(0.0f, 10.0f + 10.5f, nullptr);
    EXPECT_NEAR(s->elements[0].alpha, 0.2f, 1e-6f);
    ASSERT_NE(gFrontEnd.current, nullptr);
    EXPECT_EQ(gFrontEnd.current->number, 7);
    EXPECT_EQ(gFrontEnd.current->backLink, 17);
}

TEST_F(FrontEndRuntimeTest, ADelayedEnvelopeWaitsAndLevelsAboveOneAreClamped)
{
    Script("HELP", "[ELEMENT]\n<TIMING>\nADSR\n2\n1 1 1 1\n3 -1 0.5\n");
    FrontEndScreen *s = Enter(17);
    ASSERT_NE(s, nullptr);
    s->elements[0].alpha = 0.25f;
    FrontEnd_Draw(0.0f, 11.5f, nullptr); // before the delay: untouched
    EXPECT_EQ(s->elements[0].alpha, 0.25f);
    FrontEnd_Draw(0.0f, 13.0f, nullptr); // the attack's peak at 3 is held to 1
    EXPECT_EQ(s->elements[0].alpha, 1.0f);
    FrontEnd_Draw(0.0f, 14.5f, nullptr); // the sustain level -1 is held to 0
    EXPECT_EQ(s->elements[0].alpha, 0.0f);
}

TEST_F(FrontEndRuntimeTest, ATriggeredMoveJumpsWhenItCompletes)
{
    // Delay 1 s, duration 2 s, from x 100 to 300.
    Script("HELP", "[ELEMENT]\n<X_POSITION>\nLEFT\n100\nLEFT\n0\n<ALT_X_POSITION>\nLEFT\n"
                   "300\nLEFT\n0\n<MOVE>\n1\n2\n<ACTION>\nTRIGGERED\nOPTIONS\n");
    Script("OPTIONS", "[ELEMENT]\n<TAGTEXT>\nX\n");
    FrontEndScreen *s = Enter(17);
    ASSERT_NE(s, nullptr);
    FrontEnd_Draw(0.0f, 12.0f, nullptr); // u = 0.5
    EXPECT_EQ(gFrontEnd.current, s);
    FrontEnd_Draw(0.0f, 12.99f, nullptr);
    EXPECT_EQ(gFrontEnd.current, s);
    FrontEnd_Draw(0.0f, 13.01f, nullptr); // u above 1: the move is done
    ASSERT_NE(gFrontEnd.current, nullptr);
    EXPECT_EQ(gFrontEnd.current->number, 7);
}

// Where the front end draws an element: the place each draw hands its draw call back.
struct DrawnPlace
{
    int32_t x, y;
};
std::vector<DrawnPlace> gDrawnPlaces;
void KeepDrawnPlace(FrontEndElement *, int32_t x, int32_t y, int32_t, int32_t, float, uint32_t,
                    uint32_t, int32_t, GameContext *)
{
    gDrawnPlaces.push_back({x, y});
}

// A move whose script gives it a negative duration would run backwards from its start, away
// from its other place and on without end: the element stays at its start instead. A move of
// the same length forwards goes its way, for contrast.
TEST_F(FrontEndRuntimeTest, AMoveWithANegativeDurationStaysAtItsStart)
{
    // Delay 1 s, from (100, 200) towards (300, 400); durations -2 s and 2 s.
    const std::string places = "<X_POSITION>\nLEFT\n100\nLEFT\n0\n<Y_POSITION>\nTOP\n200\nTOP\n0\n"
                               "<ALT_X_POSITION>\nLEFT\n300\nLEFT\n0\n"
                               "<ALT_Y_POSITION>\nTOP\n400\nTOP\n0\n";
    Script("HELP", "[ELEMENT]\n<DISPLAYITEM>\nPLACE\n" + places +
                       "<MOVE>\n1\n-2\n"
                       "[ELEMENT]\n<DISPLAYITEM>\nPLACE\n" +
                       places + "<MOVE>\n1\n2\n");
    FrontEndScreen *s = Enter(17);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->elements[0].moveDuration, -2.0f);
    s->elements[0].draw = s->elements[1].draw = KeepDrawnPlace;
    struct Forget
    {
        ~Forget() { gDrawnPlaces.clear(); }
    } forget;
    // Before the delay both stand at their start; then at 1, 2 and 10 s into the move.
    for (float t : {10.5f, 12.0f, 13.0f, 21.0f})
        FrontEnd_Draw(0.0f, t, nullptr);
    ASSERT_EQ(gDrawnPlaces.size(), 8u);
    const DrawnPlace start = gDrawnPlaces[0];
    EXPECT_EQ(gDrawnPlaces[1].x, start.x);
    EXPECT_EQ(gDrawnPlaces[1].y, start.y);
    for (size_t i = 2; i < 8; i += 2)
    {
        SCOPED_TRACE(i / 2);
        EXPECT_EQ(gDrawnPlaces[i].x, start.x);
        EXPECT_EQ(gDrawnPlaces[i].y, start.y);
    }
    // The forward move: half its way at 1 s, at its other place from 2 s on.
    const DrawnPlace half = gDrawnPlaces[3], end = gDrawnPlaces[5];
    EXPECT_GT(end.x, start.x);
    EXPECT_GT(end.y, start.y);
    EXPECT_NEAR(half.x, (start.x + end.x) / 2, 1);
    EXPECT_NEAR(half.y, (start.y + end.y) / 2, 1);
    EXPECT_EQ(gDrawnPlaces[7].x, end.x);
    EXPECT_EQ(gDrawnPlaces[7].y, end.y);
}

TEST_F(FrontEndRuntimeTest, EnteringAScreenFadesInFromBlackUnlessAFadeRuns)
{
    Script("HELP", "[ELEMENT]\n<TAGTEXT>\nX\n");
    Script("OPTIONS", "[ELEMENT]\n<TAGTEXT>\nX\n");
    FrontEnd_GotoScreen(17, -1, -1);
    EXPECT_EQ(bz_Engine_GetFadeMode(), BZ_FADE_IN);
    // A fade out that runs (the announcement's) is left alone by the next screen.
    bz_Engine_FadeScreen(nullptr, 0, 2.0f, bzColour{0}, 1);
    FrontEnd_GotoScreen(7, -1, -1);
    EXPECT_EQ(bz_Engine_GetFadeMode(), BZ_FADE_OUT);
    // A fade out that has finished holds the screen black (the end of a run, the replay's
    // exit): the next screen fades in from it rather than staying black.
    bz_Engine_FadeScreen(nullptr, 0, 0.0f, bzColour{0}, 1);
    bz_Engine_DrawScreenFade();
    ASSERT_EQ(bz_Engine_GetFadeMode(), BZ_FADE_HELD);
    FrontEnd_GotoScreen(17, -1, -1);
    EXPECT_EQ(bz_Engine_GetFadeMode(), BZ_FADE_IN);
}

// A banner the run showed (with no time limit it stays until cleared) does not follow the
// player onto the menus: entering a screen clears it.
TEST_F(FrontEndRuntimeTest, EnteringAScreenClearsTheRunsBanner)
{
    Script("HELP", "[ELEMENT]\n<TAGTEXT>\nX\n");
    char text[] = "Get ready";
    gHud.texts[0] = text;
    Hud_ShowTimedImage(0, 0.0f);
    ASSERT_EQ(gHud.bannerText, text);
    FrontEnd_GotoScreen(17, -1, -1);
    EXPECT_EQ(gHud.bannerText, nullptr);
    EXPECT_EQ(gHud.bannerDuration, 0.0f);
    gHud.texts[0] = nullptr;
}

// The accessors the game works the screen shown now with: the mouse-pointer flag, an element's
// reset, the string slots, another slot's selection and whether it is loaded, the custom moves,
// the size from what an element shows, and the navigation lock, which entering a screen clears.
TEST_F(FrontEndRuntimeTest, TheGamesAccessorsActOnTheScreenShownNow)
{
    EXPECT_EQ(FrontEnd_GetString(0), nullptr); // no screen yet
    EXPECT_EQ(FrontEnd_IsSlotLoaded(7), 0);
    EXPECT_EQ(FrontEnd_GetSlotSelection(7), -1);
    const std::string button = "<ACTION>\nSELECT\n<Y_POSITION>\nTOP\n100\nTOP\n0\n";
    Script("HELP", "[LOAD_STRING]\n2\nKEY\n[ELEMENT]\n<TAGTEXT>\nA\n<X_POSITION>\nLEFT\n100\n"
                   "LEFT\n0\n" +
                       button + "[ELEMENT]\n<TAGTEXT>\nB\n<X_POSITION>\nLEFT\n300\nLEFT\n0\n" +
                       button + "[ELEMENT]\n<TAGTEXT>\nC\n<X_POSITION>\nLEFT\n500\nLEFT\n0\n" +
                       button + "[ELEMENT]\n<TAGTEXT>\nD\n<WIDTH>\n80\n");
    FrontEndScreen *s = Enter(17);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->count, 4);
    EXPECT_EQ(FrontEnd_IsSlotLoaded(17), 1);
    ASSERT_NE(FrontEnd_GetString(2), nullptr);
    EXPECT_EQ(FrontEnd_GetString(2), s->strings[2]);
    EXPECT_EQ(FrontEnd_GetString(0), nullptr);
    EXPECT_EQ(FrontEnd_GetString(10), nullptr);

    FrontEnd_SetMousePointer(1);
    EXPECT_EQ(FrontEnd_IsMouseScreen(), 1);
    FrontEnd_SetMousePointer(0);
    EXPECT_EQ(FrontEnd_IsMouseScreen(), 0);

    // A disabled element whose timing ran is active again with its timing not started.
    FrontEnd_EnableElement(1, 0);
    s->elements[1].triggerTime = 12.0f;
    FrontEnd_ResetElement(1);
    EXPECT_EQ(s->marks[1].firstWord, 0);
    EXPECT_EQ(s->elements[1].triggerTime, 0.0f);
    FrontEnd_ResetElement(9); // outside the screen: nothing

    // Moving right from A takes B, the nearest; a custom move to C takes C instead.
    FrontEnd_SetSelection(0);
    ASSERT_EQ(FrontEnd_MoveSelection(s, 1, 0), 1);
    EXPECT_EQ(s->selection, 1);
    FrontEnd_SetSelection(0);
    FrontEnd_SetCustomMoves(0, -1, -1, -1, 2);
    EXPECT_EQ(s->elements[0].customMoves[1], 2);
    EXPECT_EQ(s->elements[0].customMoves[0], -1);
    ASSERT_EQ(FrontEnd_MoveSelection(s, 1, 0), 1);
    EXPECT_EQ(s->selection, 2);
    EXPECT_EQ(FrontEnd_GetSlotSelection(17), 2);

    // Locked, the selection stays; entering a screen unlocks it.
    FrontEnd_SetNavigationLock(1);
    EXPECT_EQ(FrontEnd_MoveSelection(s, -1, 0), 0);
    EXPECT_EQ(s->selection, 2);
    s = Enter(17);
    EXPECT_EQ(FrontEnd_MoveSelection(s, -1, 0), 1);
    EXPECT_EQ(FrontEnd_IsAcceptHeld(), 0);

    // An explicit width is given up for what the element shows: a text has no size of its own.
    EXPECT_EQ(s->elements[3].width, 80);
    FrontEnd_RecomputeSize(3);
    EXPECT_EQ(s->elements[3].width, 0);
    EXPECT_EQ(s->elements[3].height, 0);
}

// Entering a screen clears the engine's render-skip flag (the front end's shut-down sets it);
// the shut-down frees the screens and switches the front-end view off.
TEST_F(FrontEndRuntimeTest, EnteringAScreenDrawsTheSceneAgain)
{
    const GameViewPorts savedViews = gGameViewPorts;
    Script("HELP", "[ELEMENT]\n<TAGTEXT>\nX\n");
    bzgEngineSwitches.renderSkip = 1;
    FrontEnd_GotoScreen(17, -1, -1);
    ASSERT_NE(gFrontEnd.current, nullptr);
    EXPECT_EQ(bzgEngineSwitches.renderSkip, 0);
    gGameViewPorts.active[GAME_VIEW_FRONTEND] = 1;
    FrontEnd_Shutdown();
    EXPECT_EQ(gFrontEnd.current, nullptr);
    EXPECT_EQ(bzgEngineSwitches.renderSkip, 1);
    EXPECT_EQ(gGameViewPorts.active[GAME_VIEW_FRONTEND], 0);
    bzgEngineSwitches.renderSkip = 0;
    FrontEnd_Init();
    gGameViewPorts = savedViews;
}

// The sky: a box whose first two materials are "sky01" and "sky02" with two layers each, seen
// through a front-end viewport record of the test's own.
class FrontEndSkyTest : public FrontEndRuntimeTest
{
protected:
    void SetUp() override
    {
        FrontEndRuntimeTest::SetUp();
        savedViews_ = gGameViewPorts;
        savedLoad_ = gFrontEndSky.load;
        view_ = {};
        front_ = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "FrontEnd");
        gGameViewPorts.frontEnd = front_;
        view_.sceneRoot = front_;
        view_.flags = BZ_VIEWPORT_CLEAR_COLOUR;
        gGameViewPorts.view[GAME_VIEW_FRONTEND] = &view_;
        gFrontEndSky.load = Load;
        loads_ = 0;
        for (int32_t i = 0; i < 3; ++i)
            images_[i] = bz_MakeColourImgMap(nullptr, BZ_IMAGE_565, 8, 0xFF000000u + i);
    }
    void TearDown() override
    {
        FrontEndRuntimeTest::TearDown();
        for (bz_IMGMAP *image : images_)
            bz_ReleaseImgMap(image);
        bz_Lump_DestroyTree(front_);
        gFrontEndSky.load = savedLoad_;
        gGameViewPorts = savedViews_;
    }
    static bzLump *Load(const char *folder, const char *name)
    {
        ++loads_;
        if (std::strcmp(name, "knot") == 0)
        {
            EXPECT_STREQ(folder, "Sky\\knot");
            return bz_Lump_Create(BZ_LUMP_TYPE_NULL, "knot");
        }
        EXPECT_STREQ(folder, "Sky");
        const char names[6][32] = {"a", "b", "c", "d", "e", "f"};
        bzMaterial *materials[6] = {};
        bzLump *sky = bz_CreateSkyBoxLump(names, materials);
        bz_RenameMaterial(materials[0], "sky01");
        bz_RenameMaterial(materials[1], "sky02");
        for (int32_t i = 0; i < 2; ++i)
        {
            bz_ResizeMaterialLayers(materials[i], 2);
            materials[i]->layers[0].alpha = materials[i]->layers[1].alpha = 0.7f;
        }
        for (bzMaterial *m : materials)
            bz_ReleaseMaterial(m);
        return sky;
    }
    // Loads a sky screen in the slot showing picture `image` with a 2-s fade.
    FrontEndScreen *SkyScreen(int32_t slot, const char *name, int32_t image)
    {
        Script(name, "[ELEMENT]\n<TAGTEXT>\nX\n");
        FrontEndScreen *s = FrontEnd_EnsureScreen(slot);
        s->sky1 = bz_AddRefImgMap(images_[image]);
        s->sky2 = bz_AddRefImgMap(images_[image]);
        s->skyFadeIn = 2.0f;
        return s;
    }
    static float Alpha(bzMaterial *m, int32_t layer) { return m->layers[layer].alpha; }

    bzViewport view_;
    bzLump *front_ = nullptr;
    bz_IMGMAP *images_[3] = {};
    GameViewPorts savedViews_;
    FrontEndSkyLoader savedLoad_ = nullptr;
    static inline int32_t loads_ = 0;
};

TEST_F(FrontEndSkyTest, TheSkyCrossFadesBetweenTheLayersOfTwoScreensAndShowsTheKnotAfter)
{
    SkyScreen(17, "HELP", 0);
    SkyScreen(7, "OPTIONS", 1);
    SkyScreen(8, "SCORES", 2);
    FrontEnd_GotoScreen(17, -1, -1);
    FrontEndSkyState &k = gFrontEndSky;
    ASSERT_NE(k.sky, nullptr);
    ASSERT_NE(k.sky01, nullptr);
    ASSERT_NE(k.sky02, nullptr);
    ASSERT_NE(k.knot, nullptr);
    EXPECT_EQ(view_.foreground, k.sky);
    EXPECT_EQ(view_.flags & BZ_VIEWPORT_CLEAR_COLOUR, 0u);
    EXPECT_EQ(k.sky01->layers[0].image, images_[0]);
    // The first sky screen has nothing to fade from: layer 0 at once, and the knot shows.
    EXPECT_EQ(Alpha(k.sky01, 1), 0.0f);
    FrontEndSky_CrossFade(gFrontEnd.current, 10.0f, 10.0f);
    EXPECT_EQ(Alpha(k.sky01, 0), 1.0f);
    EXPECT_EQ(Alpha(k.sky02, 0), 1.0f);
    EXPECT_EQ(Alpha(k.sky01, 1), 0.0f);
    EXPECT_EQ(view_.sceneRoot, k.knot);

    // The second screen's picture goes on layer 1 and fades in over 2 s.
    view_.sceneRoot = front_;
    FrontEnd_GotoScreen(7, -1, -1);
    EXPECT_EQ(k.currentLayer, 1);
    EXPECT_EQ(k.previousLayer, 0);
    EXPECT_EQ(k.sky01->layers[1].image, images_[1]);
    EXPECT_EQ(k.sky01->layers[0].image, images_[0]);
    FrontEndSky_CrossFade(gFrontEnd.current, 10.5f, 10.0f);
    EXPECT_FLOAT_EQ(Alpha(k.sky01, 1), 0.25f);
    EXPECT_FLOAT_EQ(Alpha(k.sky02, 1), 0.25f);
    EXPECT_EQ(Alpha(k.sky01, 0), 1.0f);
    EXPECT_EQ(view_.sceneRoot, front_); // not before the fade is done
    FrontEndSky_CrossFade(gFrontEnd.current, 13.0f, 10.0f);
    EXPECT_EQ(Alpha(k.sky01, 1), 1.0f);
    EXPECT_EQ(view_.sceneRoot, k.knot);

    // The third goes back on layer 0, which shows at once while layer 1 fades out.
    FrontEnd_GotoScreen(8, -1, -1);
    EXPECT_EQ(k.currentLayer, 0);
    EXPECT_EQ(k.sky01->layers[0].image, images_[2]);
    FrontEndSky_CrossFade(gFrontEnd.current, 11.5f, 10.0f);
    EXPECT_EQ(Alpha(k.sky01, 0), 1.0f);
    EXPECT_FLOAT_EQ(Alpha(k.sky01, 1), 0.25f);
    // The sky and the knot were each loaded once.
    EXPECT_EQ(loads_, 2);
}

TEST_F(FrontEndSkyTest, SamePicturesShowAtOnceAndKillAndSuppressClearTheView)
{
    SkyScreen(17, "HELP", 0);
    SkyScreen(7, "OPTIONS", 0);
    FrontEndScreen *suppress = SkyScreen(8, "SCORES", 1);
    suppress->skyMode = 1;
    FrontEndScreen *kill = SkyScreen(16, "POLLING", 1);
    kill->skyMode = 0;
    FrontEnd_GotoScreen(17, -1, -1);
    FrontEnd_GotoScreen(7, -1, -1);
    FrontEndSkyState &k = gFrontEndSky;
    // Both layers show the same picture: no fade.
    FrontEndSky_CrossFade(gFrontEnd.current, 10.0f, 10.0f);
    EXPECT_EQ(Alpha(k.sky01, 1), 1.0f);

    FrontEnd_GotoScreen(8, -1, -1);
    EXPECT_EQ(view_.foreground, nullptr);
    EXPECT_EQ(view_.sceneRoot, front_);
    EXPECT_NE(view_.flags & BZ_VIEWPORT_CLEAR_COLOUR, 0u);
    EXPECT_NE(k.sky, nullptr);
    // Leaving the suppressing screen puts the sky back.
    FrontEnd_GotoScreen(16, -1, -1);
    EXPECT_EQ(k.sky, nullptr);
    EXPECT_EQ(view_.foreground, nullptr);
    EXPECT_NE(view_.flags & BZ_VIEWPORT_CLEAR_COLOUR, 0u);
    // A cross-fade without a sky does nothing.
    FrontEndSky_CrossFade(gFrontEnd.current, 11.0f, 10.0f);
}

// The knot is loaded with the sky of a normal screen, with or without pictures; a screen that
// kills the sky destroys it, and it stays gone through killing and suppressing screens until the
// next normal screen loads it again.
TEST_F(FrontEndSkyTest, TheKnotComesOnlyWithANormalScreenAndAKillScreenLeavesItGone)
{
    FrontEndScreen *kill = SkyScreen(16, "POLLING", 1);
    kill->skyMode = 0;
    FrontEndScreen *suppress = SkyScreen(8, "SCORES", 1);
    suppress->skyMode = 1;
    Script("OPTIONS", "[ELEMENT]\n<TAGTEXT>\nX\n");
    FrontEnd_EnsureScreen(7)->skyMode = 2; // a normal screen without pictures
    FrontEndSkyState &k = gFrontEndSky;
    FrontEnd_GotoScreen(16, -1, -1);
    FrontEnd_GotoScreen(8, -1, -1);
    EXPECT_EQ(k.knot, nullptr);
    EXPECT_EQ(loads_, 0);
    FrontEnd_GotoScreen(7, -1, -1);
    EXPECT_NE(k.knot, nullptr);
    EXPECT_EQ(k.sky, nullptr); // no pictures: no sky
    EXPECT_EQ(loads_, 1);
    FrontEnd_GotoScreen(16, -1, -1);
    EXPECT_EQ(k.knot, nullptr);
    FrontEnd_GotoScreen(16, -1, -1);
    FrontEnd_GotoScreen(8, -1, -1);
    EXPECT_EQ(k.knot, nullptr);
    EXPECT_EQ(view_.sceneRoot, front_);
    EXPECT_EQ(loads_, 1);
}

TEST_F(FrontEndSkyTest, TheSuppressedSkyComesBackOnLeaving)
{
    SkyScreen(17, "HELP", 0);
    FrontEndScreen *suppress = SkyScreen(8, "SCORES", 1);
    suppress->skyMode = 1;
    Script("OPTIONS", "[ELEMENT]\n<TAGTEXT>\nX\n");
    FrontEnd_EnsureScreen(7)->skyMode = 2; // a sky screen without pictures
    FrontEnd_GotoScreen(17, -1, -1);
    FrontEnd_GotoScreen(8, -1, -1);
    EXPECT_EQ(view_.foreground, nullptr);
    FrontEnd_GotoScreen(7, -1, -1);
    EXPECT_EQ(view_.foreground, gFrontEndSky.sky);
    EXPECT_EQ(gFrontEndSky.currentLayer, 0); // no pictures: the layers stay
}

// The materials the back end was told of (slot 65), with the mask and the flags each had then.
struct MaterialSetUp
{
    bzMaterial *material;
    int32_t mask;
    uint32_t flags;
};
std::vector<MaterialSetUp> gMaterialSetUps;
int32_t RecordMaterialSetUp(bzMaterial *material, int32_t mask)
{
    gMaterialSetUps.push_back({material, mask, material ? material->flags : 0u});
    return 0;
}

// Every material of the sky gets flag bits 0xC00 and the back end is told of it (a set-up with
// mask 128), once, when the sky is set up and again when a screen that hid it gives it back;
// whether or not there is a front-end view to show it.
TEST_F(FrontEndSkyTest, TheSkysMaterialsReachTheBackEndWithTheirForcedFlags)
{
    SkyScreen(17, "HELP", 0);
    FrontEndScreen *suppress = SkyScreen(8, "SCORES", 1);
    suppress->skyMode = 1;
    const auto setUpPerMaterial = []
    {
        std::vector<bzMaterial *> all;
        bz_Lump_ForEachMaterial(
            gFrontEndSky.sky,
            [](bzMaterial *m, void *user) -> intptr_t
            {
                static_cast<std::vector<bzMaterial *> *>(user)->push_back(m);
                return 0;
            },
            &all);
        EXPECT_EQ(all.size(), 6u);
        for (bzMaterial *m : all)
        {
            EXPECT_EQ(m->flags & 0xC00u, 0xC00u);
            int32_t told = 0;
            for (const MaterialSetUp &c : gMaterialSetUps)
                if (c.material == m && c.mask == 128 && (c.flags & 0xC00u) == 0xC00u)
                    ++told;
            EXPECT_EQ(told, 1) << (m->shortName ? m->shortName : "");
        }
    };
    const auto saved = bzgRenderTable.PDSetupMaterial;
    bzgRenderTable.PDSetupMaterial = RecordMaterialSetUp;
    for (const bool withView : {true, false})
    {
        SCOPED_TRACE(withView ? "with a front-end view" : "without a front-end view");
        FrontEndSky_Destroy();
        gGameViewPorts.view[GAME_VIEW_FRONTEND] = withView ? &view_ : nullptr;
        gMaterialSetUps.clear();
        FrontEnd_GotoScreen(17, -1, -1);
        ASSERT_NE(gFrontEndSky.sky, nullptr);
        setUpPerMaterial();
        FrontEnd_GotoScreen(8, -1, -1);
        gMaterialSetUps.clear();
        FrontEnd_GotoScreen(17, -1, -1);
        setUpPerMaterial();
    }
    bzgRenderTable.PDSetupMaterial = saved;
    gGameViewPorts.view[GAME_VIEW_FRONTEND] = &view_;
    gMaterialSetUps.clear();
}

// A score record with the paths of each shot.
ScoreResult Score(int32_t fired, int32_t p0, int32_t p1, int32_t p2)
{
    ScoreResult s = {};
    s.shotsFired = fired;
    s.shots[0].used = p0;
    s.shots[1].used = p1;
    s.shots[2].used = p2;
    return s;
}

TEST(ScoreSheet, RowCountsAndWhenTheSheetScrolls)
{
    const struct
    {
        ScoreResult score;
        int32_t note;
        float rows;
    } cases[] = {
        {Score(0, 0, 0, 0), 0, 18.25f},         {Score(1, 3, 0, 0), 0, 20.5f}, // three paths fit
        {Score(1, 4, 0, 0), 0, 21.25f},                                        // four scroll
        {Score(3, 8, 8, 8), 1, 38.25f},         // every path and the note
        {Score(2, 8, 8, 8), 0, 30.25f},         // the third shot not fired has no path rows
        {Score(1000000, 99, -3, 9), 0, 30.25f}, // clamped: 8 + 0 + 8 paths
    };
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(ScoreSheet_Rows(&c.score, c.note), c.rows);
    EXPECT_EQ(ScoreSheet_FirstRow(20.5f, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(ScoreSheet_FirstRow(21.25f, 1.0f), -0.25f);
    EXPECT_FLOAT_EQ(ScoreSheet_FirstRow(31.0f, 0.5f), -5.0f);
    EXPECT_FLOAT_EQ(ScoreSheet_FirstRow(31.0f, 7.0f), -10.0f);
}

TEST(ScoreSheet, TheWheelTheThumbAndTheArrowsMoveThePosition)
{
    gScoreSheet = {};
    gScoreSheet.barHalfWidth = 8.0f;
    // 25 rows: one step is 1 / 4.
    ScoreSheet_Scroll(25.0f, 0, 0, 0, -1); // a notch down
    EXPECT_FLOAT_EQ(gScoreSheet.scroll, 0.25f);
    ScoreSheet_Scroll(25.0f, 0, 0, 0, -9); // held at the end
    EXPECT_FLOAT_EQ(gScoreSheet.scroll, 1.0f);
    ScoreSheet_Scroll(25.0f, 0, 0, 0, 2); // two notches up
    EXPECT_FLOAT_EQ(gScoreSheet.scroll, 0.5f);
    // The thumb: a press beside the track drags it; the drag goes on off the bar.
    ScoreSheet_Scroll(25.0f, 925, 370, 1, 0);
    EXPECT_FLOAT_EQ(gScoreSheet.scroll, (370.0f - 171.0f) / 398.0f);
    EXPECT_EQ(gScoreSheet.press[SCORE_SHEET_THUMB], 2);
    ScoreSheet_Scroll(25.0f, 500, 200, 1, 0);
    EXPECT_FLOAT_EQ(gScoreSheet.scroll, 29.0f / 398.0f);
    ScoreSheet_Scroll(25.0f, 500, 100, 1, 0); // above the track: held at 0
    EXPECT_EQ(gScoreSheet.scroll, 0.0f);
    ScoreSheet_Scroll(25.0f, 500, 100, 0, 0); // released
    EXPECT_EQ(gScoreSheet.dragging, 0);
    // Hovering over the thumb shows its hover picture.
    ScoreSheet_Scroll(25.0f, 920, 175, 0, 0);
    EXPECT_EQ(gScoreSheet.press[SCORE_SHEET_THUMB], 1);
    // The down arrow held: one eighth of a step a frame.
    for (int32_t i = 0; i < 3; ++i)
        ScoreSheet_Scroll(25.0f, 923, 600, 1, 0);
    EXPECT_FLOAT_EQ(gScoreSheet.scroll, 3.0f * 0.25f / 8.0f);
    EXPECT_EQ(gScoreSheet.press[SCORE_SHEET_DOWN], 2);
    ScoreSheet_Scroll(25.0f, 923, 120, 1, 0); // the up arrow
    EXPECT_FLOAT_EQ(gScoreSheet.scroll, 2.0f * 0.25f / 8.0f);
    ScoreSheet_Scroll(25.0f, 935, 120, 1, 0); // beside the arrow: nothing
    EXPECT_FLOAT_EQ(gScoreSheet.scroll, 2.0f * 0.25f / 8.0f);
    // A sheet that fits stands at 0 and does not scroll.
    ScoreSheet_Scroll(21.0f, 0, 0, 0, -3);
    EXPECT_EQ(gScoreSheet.scroll, 0.0f);
    EXPECT_EQ(gScoreSheet.noScroll, 1);
    gScoreSheet = {};
}

struct LineCall
{
    float x0, y0, x1, y1;
    uint32_t colour;
};
std::vector<LineCall> gLines;
int32_t RecordLine(float x0, float y0, float x1, float y1, uint32_t colour, int32_t)
{
    gLines.push_back({x0, y0, x1, y1, colour});
    return 0;
}

class ScoreSheetDrawTest : public RenderRecorderTest
{
protected:
    void SetUp() override
    {
        RenderRecorderTest::SetUp();
        bzgRenderTable.PDDraw2DLine = RecordLine;
        gLines.clear();
        gScoreSheet = {};
    }
    void TearDown() override
    {
        for (bz_IMGMAP *&image : gHud.images)
            image = nullptr;
        gScoreSheet = {};
        gLines.clear();
        RenderRecorderTest::TearDown();
    }
    std::vector<std::string> Texts()
    {
        std::vector<std::string> out;
        for (const RenderCall &c : Calls("text"))
            out.push_back(c.text);
        return out;
    }
    ScopedTempDir dir_;
};

bool HasLine(float x0, float y0, float x1, float y1)
{
    for (const LineCall &l : gLines)
        if (l.x0 == x0 && l.y0 == y0 && l.x1 == x1 && l.y1 == y1 && l.colour == 0xFFA6A2B9u)
            return true;
    return false;
}

TEST_F(ScoreSheetDrawTest, ASheetThatFitsIsClosedOnTheRightAndOneThatScrollsIsNot)
{
    ScoreResult score = Score(1, 3, 0, 0);
    score.shots[0].entries[0].points = 7;
    score.shots[0].entries[0].accuracy = 2;
    score.rating = 41;
    score.ratingPossible = 99;
    ScoreSheet_Draw(&score, nullptr);
    // Without the bar's pictures its half width is 8.
    EXPECT_TRUE(HasLine(90, 90, 931, 90));
    EXPECT_TRUE(HasLine(90, 91, 90, 650));
    EXPECT_TRUE(HasLine(91, 91, 91, 650)); // doubled beside
    EXPECT_TRUE(HasLine(931, 91, 931, 650));
    const std::vector<std::string> texts = Texts();
    auto has = [&](const std::string &t)
    { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
    EXPECT_TRUE(has("41"));
    EXPECT_TRUE(has("99"));
    // A path's score with a bonus.
    bool bonus = false;
    for (const std::string &t : texts)
        bonus = bonus || t.rfind("7+2 ", 0) == 0;
    EXPECT_TRUE(bonus);

    gLines.clear();
    RenderLog().clear();
    score.shots[0].used = 4;
    ScoreSheet_Draw(&score, nullptr);
    EXPECT_TRUE(HasLine(90, 648, 915, 648));
    EXPECT_FALSE(HasLine(931, 91, 931, 650));
}

// The pictures come from the HUD's table: ticks and crosses at column 555 centred on their
// row's line 12 units below the row's top, and the bar's arrows, track and thumb at x 923 with
// the thumb at the position.
TEST_F(ScoreSheetDrawTest, TicksCrossesAndTheBarAreTheHudsPictures)
{
    bz_IMGMAP tick{}, cross{}, up{}, upHover{}, down{}, track{}, thumb{}, thumbPressed{};
    for (bz_IMGMAP *image : {&tick, &cross, &up, &upHover, &down, &track, &thumb, &thumbPressed})
        image->width = image->height = 20;
    gHud.images[8] = &tick;
    gHud.images[9] = &cross;
    gHud.images[69] = &track;
    gHud.images[70] = &up;
    gHud.images[71] = &upHover;
    gHud.images[73] = &down;
    gHud.images[76] = &thumb;
    gHud.images[78] = &thumbPressed;
    ScoreResult score = Score(1, 5, 0, 0); // 22 rows: it scrolls
    score.casualtyPoints[0] = 10;          // the first key character's row has a tick
    score.shots[0].entries[1].correctTarget = 1;
    gScoreSheet.scroll = 0.5f;
    gScoreSheet.press[SCORE_SHEET_UP] = 1;
    gScoreSheet.press[SCORE_SHEET_THUMB] = 2;
    ScoreSheet_Draw(&score, nullptr);
    auto draws = [](const bz_IMGMAP *image)
    {
        std::vector<RenderCall> out;
        for (const RenderCall &c : RenderLog())
            if (c.image == image)
                out.push_back(c);
        return out;
    };
    const float first = -(22.0f - 21.0f) * 0.5f;
    const std::vector<RenderCall> ticks = draws(&tick);
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_FLOAT_EQ(ticks[0].x, 100.0f + 555.0f);
    EXPECT_FLOAT_EQ(ticks[0].y + ticks[0].h * 0.5f, 90.0f + (1.25f + first) * 25.0f + 12.0f);
    EXPECT_FLOAT_EQ(ticks[0].h, 20.0f);
    EXPECT_EQ(draws(&cross).size(), 3u + 4u); // three key characters and four paths
    ASSERT_EQ(draws(&upHover).size(), 1u);
    EXPECT_TRUE(draws(&up).empty());
    EXPECT_FLOAT_EQ(draws(&upHover)[0].x, 923.0f - 10.0f);
    EXPECT_FLOAT_EQ(draws(&upHover)[0].y, 171.0f - 20.0f);
    ASSERT_EQ(draws(&track).size(), 1u);
    EXPECT_FLOAT_EQ(draws(&track)[0].h, 398.0f);
    ASSERT_EQ(draws(&down).size(), 1u);
    EXPECT_FLOAT_EQ(draws(&down)[0].y, 569.0f);
    ASSERT_EQ(draws(&thumbPressed).size(), 1u);
    EXPECT_FLOAT_EQ(draws(&thumbPressed)[0].y, 171.0f + 0.5f * 398.0f);
    EXPECT_TRUE(draws(&thumb).empty());
    // The bar's half width now comes from the arrow picture.
    EXPECT_TRUE(HasLine(90, 90, 933, 90));
    EXPECT_TRUE(HasLine(90, 648, 913, 648));
}

TEST_F(ScoreSheetDrawTest, OnlyTheRowsInViewAreDrawnWhateverTheRecordSays)
{
    ScoreResult score = Score(1000000, 99, 77, -5);
    for (auto &shot : score.shots)
        for (auto &e : shot.entries)
            e.description = 0xFFFFFFFFu;
    score.casualtyState[0] = 0xFFFFFFFFu;
    ScoreSheet_Draw(&score, nullptr);
    const size_t all = Calls("text").size();
    // Scrolled to the end the first rows leave the view.
    RenderLog().clear();
    gScoreSheet.scroll = 1.0f;
    ScoreSheet_Draw(&score, nullptr);
    const std::vector<RenderCall> texts = Calls("text");
    EXPECT_LT(texts.size(), all);
    for (const RenderCall &c : texts)
    {
        EXPECT_GE(c.y, 90.0f - 25.0f);
        EXPECT_LE(c.y, 90.0f + 22.0f * 25.0f);
    }
}

// The loader, fuzzed: scripts made of the reader's own words with random numbers and names,
// cut and mixed at random. Whatever it reads, every index it keeps lies inside its table, and a
// few frames of the runtime over the screen stay inside it too.
TEST_F(FrontEndRuntimeTest, FuzzedScriptsKeepEveryIndexInsideItsTable)
{
    const char *const words[] = {"[ELEMENT]",
                                 "[INCLUDE]",
                                 "[BACK_LINK]",
                                 "[INITIAL_SELECTION]",
                                 "[TIMED]",
                                 "[MOUSEPOINTER]",
                                 "[BACKGROUND]",
                                 "[LOAD_STRING]",
                                 "[VERSION]",
                                 "<TAG>",
                                 "<X_POSITION>",
                                 "<Y_POSITION>",
                                 "<ALT_X_POSITION>",
                                 "<CUSTOMMOVE>",
                                 "<COLOUR>",
                                 "SINGLEINDEX",
                                 "MULTIPLEINDEX",
                                 "<ACTION>",
                                 "JUMP",
                                 "TRIGGERED",
                                 "BACK",
                                 "<BUTTON>",
                                 "<RADIO_BUTTON>",
                                 "<TAGTEXT>",
                                 "<TIMING>",
                                 "ADSR",
                                 "SUSTAIN",
                                 "WAIT",
                                 "<MOVE>",
                                 "GRID",
                                 "RELATIVE",
                                 "LEFT",
                                 "RIGHT",
                                 "CENTRE",
                                 "TOP",
                                 "UP",
                                 "DOWN",
                                 "<SCALE>",
                                 "EXPLICIT",
                                 "<HIDDEN>",
                                 "<WIDTH>",
                                 "HELP",
                                 "OPTIONS",
                                 "SCORES",
                                 "<KILL>",
                                 "<FADE_IN>",
                                 "<USERDATA>",
                                 "<TILES>",
                                 "<INACTIVE>"};
    std::mt19937 random(12345);
    auto number = [&]() -> std::string
    {
        static const char *const oddNumbers[] = {"-1",         "0",    "1",    "13",   "14",
                                                 "49",         "50",   "99.5", "1000", "-1000000",
                                                 "2147483647", "1e30", "nan"};
        if (random() % 3 == 0)
            return oddNumbers[random() % (sizeof oddNumbers / sizeof *oddNumbers)];
        return std::to_string(static_cast<int32_t>(random() % 200) - 50);
    };
    FuzzRounds rounds(4000, 40, 400);
    for (int32_t scripts = 0; rounds.Next(); ++scripts)
    {
        std::string text;
        const int32_t lines = 1 + static_cast<int32_t>(random() % 120);
        for (int32_t i = 0; i < lines; ++i)
            text += (random() % 2 ? words[random() % (sizeof words / sizeof *words)] : number()) +
                    std::string("\n");
        Script("HELP", text);
        Script("OPTIONS", random() % 2 ? text : "[INCLUDE]\nHELP\n[ELEMENT]\n");
        FrontEnd_FreeAllScreens();
        FrontEndScreen *s = FrontEnd_EnsureScreen(17);
        ASSERT_NE(s, nullptr);
        for (int32_t t : gFrontEndScripts.tags)
        {
            EXPECT_GE(t, 0);
            EXPECT_LT(t, FRONTEND_MAX_ELEMENTS);
        }
        ASSERT_GE(s->count, 0);
        ASSERT_LE(s->count, FRONTEND_MAX_ELEMENTS);
        EXPECT_GE(s->backLink, -1);
        EXPECT_LT(s->backLink, FRONTEND_SCREEN_SLOTS);
        for (int32_t i = 0; i < s->count; ++i)
        {
            const FrontEndElement &e = s->elements[i];
            for (const FrontEndPosition *p : {&e.x, &e.y, &e.altX, &e.altY})
            {
                EXPECT_GE(p->tag, 0);
                EXPECT_LT(p->tag, FRONTEND_TAGS);
            }
            if (e.action.kind == FRONTEND_JUMP || e.action.kind == FRONTEND_ONE_WAY_JUMP ||
                e.action.kind == FRONTEND_TRIGGERED)
            {
                EXPECT_GE(e.action.target, -1);
                EXPECT_LT(e.action.target, FRONTEND_SCREEN_SLOTS);
            }
        }
        // A few frames: entering, moving the selection every way, drawing and stepping.
        FrontEnd_GotoScreen(17, -1, -1);
        for (int32_t f = 0; f < 4 && gFrontEnd.current; ++f)
        {
            FrontEndScreen *now = gFrontEnd.current;
            FrontEnd_MoveSelection(now, f % 2 ? 1 : -1, f / 2 ? 1 : -1);
            EXPECT_GE(now->selection, -1);
            EXPECT_LT(now->selection, now->count > 0 ? now->count : 1);
            FrontEnd_Draw(0.0f, 10.0f * static_cast<float>(f), nullptr);
            if (gFrontEnd.current)
                FrontEnd_Update(0.0f, 10.0f * static_cast<float>(f), nullptr);
        }
    }
}

// The reader against its writer: random elements written out as a script come back field by
// field.
TEST_F(FrontEndRuntimeTest, RandomElementsWrittenAsAScriptReadBackFieldByField)
{
    std::mt19937 random(777);
    for (int32_t round = 0; round < 30; ++round)
    {
        struct Made
        {
            int32_t x, y, w, h, user, tag, move;
            float attack;
            int32_t width;
        } made[12];
        const int32_t count = 1 + static_cast<int32_t>(random() % 12);
        std::string text = "[VERSION]\n1\n";
        for (int32_t i = 0; i < count; ++i)
        {
            Made &m = made[i];
            m = {static_cast<int32_t>(random() % 1024),
                 static_cast<int32_t>(random() % 768),
                 2 * static_cast<int32_t>(random() % 200),
                 2 * static_cast<int32_t>(random() % 100),
                 static_cast<int32_t>(random() % 100000) - 50000,
                 static_cast<int32_t>(random() % FRONTEND_TAGS),
                 static_cast<int32_t>(random() % count),
                 static_cast<float>(random() % 40) * 0.25f,
                 static_cast<int32_t>(random() % 900)};
            text += "[ELEMENT]\n<TAGTEXT>\nT" + std::to_string(i) + "\n<BUTTON>\n" +
                    std::to_string(m.w) + "\n" + std::to_string(m.h) + "\n<X_POSITION>\nLEFT\n" +
                    std::to_string(m.x) + "\nLEFT\n0\n<Y_POSITION>\nTOP\n" + std::to_string(m.y) +
                    "\nTOP\n0\n<USERDATA>\n" + std::to_string(m.user) + "\n<TAG>\n" +
                    std::to_string(m.tag) + "\n<CUSTOMMOVE>\nLEFT\n" + std::to_string(m.move) +
                    "\n<TIMING>\nADSR\n0\n" + std::to_string(m.attack) +
                    " 1 1 1\n0.5 0.5 0.5\n<WIDTH>\n" + std::to_string(m.width) + "\n";
        }
        Script("HELP", text);
        FrontEnd_FreeAllScreens();
        FrontEndScreen *s = FrontEnd_EnsureScreen(17);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->count, count);
        int32_t lastWithTag[FRONTEND_TAGS];
        for (int32_t &t : lastWithTag)
            t = -1;
        for (int32_t i = 0; i < count; ++i)
            lastWithTag[made[i].tag] = i;
        for (int32_t t = 0; t < FRONTEND_TAGS; ++t)
        {
            if (lastWithTag[t] >= 0)
            {
                EXPECT_EQ(gFrontEndScripts.tags[t], lastWithTag[t]);
            }
        }
        for (int32_t i = 0; i < count; ++i)
        {
            const FrontEndElement &e = s->elements[i];
            const Made &m = made[i];
            EXPECT_EQ(e.width, m.width);
            EXPECT_NE(e.flags & FRONTEND_FLAG_WIDTH, 0u);
            EXPECT_EQ(e.x.resolved, m.x);
            EXPECT_EQ(e.y.resolved, m.y);
            EXPECT_EQ(e.hitHalfWidth, m.w / 2);
            EXPECT_EQ(e.hitHalfHeight, m.h / 2);
            EXPECT_EQ(e.userData, m.user);
            EXPECT_EQ(e.customMoves[0], m.move);
            EXPECT_EQ(e.timing, 2);
            EXPECT_FLOAT_EQ(e.attack, m.attack);
        }
    }
}

// The timing of elements over the game's sound cues: a timed element fires when the skip
// control is pressed on pad 0, with the accept cue (5); a WAIT element also writes its line to
// the debug text.
class FrontEndTimingTest : public game_sound_fixture::GameSoundFixture
{
protected:
    void SetUp() override
    {
        GameSoundFixture::SetUp();
        FrontEndRuntime_Start();
        Sound_LoadBanks();
        services_ = gGameServices;
        gGameServices.controlPressed = [](int32_t c) { return c == 1 && gSkip ? 1 : 0; };
        gSkip = 0;
        Lines().clear();
        sink_ = bz_Debug_SetTextSink([](const char *line) { Lines().push_back(line); });
    }
    void TearDown() override
    {
        bz_Debug_SetTextSink(sink_);
        gGameServices = services_;
        FrontEndRuntime_Stop();
        GameSoundFixture::TearDown();
    }
    static std::vector<std::string> &Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    // How many playing instances are of cue 5.
    static int32_t AcceptCues()
    {
        int32_t n = 0;
        for (bzSoundInstance *i = bz_Sound_FirstInstance(); i; i = i->next)
            n += CueOf(i) == 5 ? 1 : 0;
        return n;
    }
    static inline int32_t gSkip = 0;
    GameServices services_ = {};
    bzDebugTextSink sink_ = nullptr;
};

TEST_F(FrontEndTimingTest, AWaitElementFiresOnSkipWritesItsLineAndPlaysTheAcceptCue)
{
    struct Case
    {
        const char *timing;
        bool line;
    };
    for (const Case k : {Case{"WAIT", true}, Case{"ADSR\n0\n1\n1\n1\n1\n", false}})
    {
        WriteWholeFile("DATA/FRONTEND/HELP.TXT",
                       std::string("[ELEMENT]\n<TAGTEXT>\nX\n<TIMING>\n") + k.timing +
                           "\n<ACTION>\nPROCEED\n");
        FrontEnd_FreeAllScreens();
        FrontEnd_GotoScreen(17, -1, -1);
        FrontEndScreen *s = gFrontEnd.current;
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->count, 1);
        Lines().clear();
        const int32_t before = AcceptCues();
        gSkip = 0;
        // The frame no element took gives 0; the one whose timing fired gives 1.
        EXPECT_EQ(FrontEnd_Update(0.04f, 11.0f, nullptr), 0) << k.timing;
        EXPECT_EQ(AcceptCues(), before) << k.timing; // not fired yet
        EXPECT_TRUE(Lines().empty()) << k.timing;
        gSkip = 1;
        EXPECT_EQ(FrontEnd_Update(0.04f, 11.04f, nullptr), 1) << k.timing;
        EXPECT_EQ(AcceptCues(), before + 1) << k.timing;
        const std::vector<std::string> expected =
            k.line ? std::vector<std::string>{">>> RECKONS IT'S INTERRUPTED <<<"}
                   : std::vector<std::string>{};
        EXPECT_EQ(Lines(), expected) << k.timing;
    }
}
} // namespace
