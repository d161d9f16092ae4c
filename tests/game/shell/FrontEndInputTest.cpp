// The front end's runtime as the shell's flow and menu choices see it: the screen's input with
// the console open, sustained and timed screens, clicks, back elements, the finished upload, the
// recorded notice and its picture, the announcement and the front end's images.
#include "game/frontend/FrontEnd.h"
#include "game/shell/FrontEndChoices.h"
#include "game/frontend/FrontEndScript.h"
#include "game/shell/GameLoop.h"
#include "input/Pad.h"
#include "game/shell/GameFlow.h"
#include "game/shell/GameServices.h"
#include "game/shell/ScoreRequest.h"
#include "game/view/Hud.h"
#include "game/script/ScriptActors.h"
#include "game/vehicles/VehicleActors.h"
#include "game/vehicles/VehicleDriving.h"
#include "game/view/ViewPorts.h"
#include "console/Console.h"

#include "FrontEndRuntimeFixture.h"
#include "RawAllocFailure.h"
#include "RenderRecorder.h"
#include "core/Error.h"
#include "core/Memory.h"
#include "device/MaterialRecord.h"
#include "device/ViewportRecord.h"
#include "display/DisplayLumps.h"
#include "models/ImgFile.h"
#include "models/ImgFill.h"
#include "models/ImgMap.h"
#include "models/Material.h"
#include "render/FrameDriver.h"
#include "scene/Lump.h"
#include "game/common/TextTable.h"
#include "render/Font.h"
#include "support/DrawnTexts.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Controls and the mouse as the front end's input reads them, set by the test.
struct FakeInput
{
    int32_t held[10] = {}; // on the first pad
    int32_t pressed[10] = {};
    int32_t otherHeld[10] = {}; // on a second pad
    int32_t otherPressed[10] = {};
};
FakeInput gInput;

class FrontEndInputTest : public FrontEndRuntimeTest
{
protected:
    void SetUp() override
    {
        FrontEndRuntimeTest::SetUp();
        savedServices_ = gGameServices;
        savedFlow_ = gGameFlow;
        savedMouse_ = bzgMouseDevice;
        gInput = {};
        gGameServices.controlHeld = [](int32_t c) { return c >= 0 && c < 10 ? gInput.held[c] : 0; };
        gGameServices.controlPressed = [](int32_t c)
        { return c >= 0 && c < 10 ? gInput.pressed[c] : 0; };
        // Any pad: the first pad's or the second's.
        gGameServices.controlHeldAnyPad = [](int32_t c)
        { return c >= 0 && c < 10 ? gInput.held[c] | gInput.otherHeld[c] : 0; };
        gGameServices.controlPressedAnyPad = [](int32_t c)
        { return c >= 0 && c < 10 ? gInput.pressed[c] | gInput.otherPressed[c] : 0; };
        mouse_ = {};
        bzgMouseDevice = &mouse_;
        savedScreen_ = gGameViewPorts.screen;
        gGameViewPorts.screen.scaleX = gGameViewPorts.screen.scaleY = 1.0f;
    }
    void TearDown() override
    {
        gGameViewPorts.screen = savedScreen_;
        bzgMouseDevice = savedMouse_;
        gGameFlow = savedFlow_;
        gGameServices = savedServices_;
        FrontEndRuntimeTest::TearDown();
    }
    // One frame at the time with the accept control held or not.
    static int32_t Frame(float time, int32_t accept, GameContext *context = nullptr)
    {
        gInput.held[2] = accept;
        return FrontEnd_Update(0.0f, time, context);
    }

    GameServices savedServices_{};
    GameFlow savedFlow_{};
    PadState *savedMouse_ = nullptr;
    PadState mouse_{};
    GameScreen savedScreen_{};
};

TEST_F(FrontEndInputTest, ASustainedElementFiresAfterItsTimeOrWhenSkipped)
{
    Script("HELP", "[ELEMENT]\n<TIMING>\nSUSTAIN\n2\n<ACTION>\nJUMP\nOPTIONS\n");
    Script("OPTIONS", "[ELEMENT]\n<TIMING>\nSUSTAIN\n100\n<ACTION>\nJUMP\nHELP\n");
    FrontEndScreen *help = Enter(17);
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(Frame(20.0f, 0), 0); // the trigger time is taken now
    EXPECT_EQ(Frame(22.0f, 0), 0); // not yet above 2 s
    EXPECT_EQ(gFrontEnd.current, help);
    EXPECT_EQ(Frame(22.01f, 0), 1);
    ASSERT_NE(gFrontEnd.current, nullptr);
    EXPECT_EQ(gFrontEnd.current->number, 7);
    EXPECT_EQ(gFrontEnd.current->backLink, 17);
    // The skip control fires at once.
    Frame(30.0f, 0);
    gInput.pressed[1] = 1;
    EXPECT_EQ(Frame(30.02f, 0), 1);
    EXPECT_EQ(gFrontEnd.current->number, 17);
}

// While the console is open it has the keyboard: the screen's controls, its timing and its
// skip control take nothing (the frame counts as taken); closed, the same press goes through.
TEST_F(FrontEndInputTest, TheOpenConsoleKeepsTheScreensInput)
{
    Script("HELP", "[ELEMENT]\n<TIMING>\nSUSTAIN\n2\n<ACTION>\nJUMP\nOPTIONS\n");
    Script("OPTIONS", "[ELEMENT]\n<TAGTEXT>\nX\n");
    FrontEndScreen *help = Enter(17);
    ASSERT_NE(help, nullptr);
    bz_Console_GetState()->open = 1;
    gInput.pressed[1] = 1;
    EXPECT_EQ(Frame(20.0f, 0), 1);
    EXPECT_EQ(Frame(25.0f, 0), 1);
    EXPECT_EQ(gFrontEnd.current, help);
    EXPECT_EQ(help->marks[0].firstWord, 0);
    EXPECT_EQ(help->elements[0].triggerTime, 0.0f); // its timing did not even start
    bz_Console_Close();
    EXPECT_EQ(Frame(25.02f, 0), 1);
    ASSERT_NE(gFrontEnd.current, nullptr);
    EXPECT_EQ(gFrontEnd.current->number, 7);
}

TEST_F(FrontEndInputTest, ATimedScreenGoesOnAfterItsDurationOrEarlyWhenSkipped)
{
    Script("HELP", "[TIMED]\n3\nONE_WAY_JUMP\nOPTIONS\n[ELEMENT]\n<TAGTEXT>\nX\n");
    Script("OPTIONS", "[ELEMENT]\n<TAGTEXT>\nX\n");
    FrontEndScreen *help = Enter(17);
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->timedDuration, 3.0f);
    Frame(12.99f, 0);
    EXPECT_EQ(gFrontEnd.current, help);
    Frame(13.0f, 0);
    ASSERT_NE(gFrontEnd.current, nullptr);
    EXPECT_EQ(gFrontEnd.current->number, 7);
    Enter(17);
    gInput.pressed[1] = 1;
    Frame(10.5f, 0);
    EXPECT_EQ(gFrontEnd.current->number, 7);
}

// A second pad skips a timed screen at any time; it drives a screen's selection, accept and back
// only while the any-pad flag is set, and a new start clears the flag.
TEST_F(FrontEndInputTest, ASecondPadSkipsATimedScreenAndDrivesTheScreensOnlyWithAnyPadSet)
{
    Script("HELP", "[TIMED]\n3\nONE_WAY_JUMP\nOPTIONS\n[ELEMENT]\n<TAGTEXT>\nX\n");
    Script("OPTIONS", "[INITIAL_SELECTION]\n0\n"
                      "[ELEMENT]\n<TAGTEXT>\nA\n<X_POSITION>\nLEFT\n100\nLEFT\n0\n"
                      "<ACTION>\nJUMP\nHELP\n"
                      "[ELEMENT]\n<TAGTEXT>\nB\n<X_POSITION>\nLEFT\n600\nLEFT\n0\n"
                      "<ACTION>\nJUMP\nSCORES\n");
    Script("SCORES", "[ELEMENT]\n<TAGTEXT>\nS\n");
    ASSERT_NE(Enter(17), nullptr);
    gInput.otherPressed[1] = 1;
    Frame(10.5f, 0);
    ASSERT_NE(gFrontEnd.current, nullptr);
    EXPECT_EQ(gFrontEnd.current->number, 7); // skipped from the second pad
    gInput = {};
    FrontEndScreen *options = Enter(7);
    ASSERT_NE(options, nullptr);
    ASSERT_EQ(options->selection, 0);
    // Only the first pad: the second pad's right and accept do nothing.
    gInput.otherHeld[6] = 1;
    Frame(11.0f, 0);
    gInput.otherHeld[6] = 0;
    gInput.otherPressed[2] = 1;
    EXPECT_EQ(Frame(11.1f, 0), 0);
    EXPECT_EQ(gFrontEnd.current, options);
    EXPECT_EQ(options->selection, 0);
    // Any pad: right let go on the second pad moves to B, accept there takes B's jump.
    FrontEnd_SetAnyPad(1);
    gInput = {};
    gInput.otherHeld[6] = 1;
    Frame(11.2f, 0);
    gInput.otherHeld[6] = 0;
    Frame(11.3f, 0);
    EXPECT_EQ(options->selection, 1);
    gInput.otherPressed[2] = 1;
    EXPECT_EQ(Frame(11.4f, 0), 1);
    ASSERT_NE(gFrontEnd.current, nullptr);
    EXPECT_EQ(gFrontEnd.current->number, 8);
    // A new start puts the first pad back in charge.
    FrontEnd_Init();
    EXPECT_EQ(gFrontEnd.anyPad, 0);
}

// On a mouse screen a click counts once the accept control was seen up on that screen: held
// through the screen change it chooses nothing; let go, pressed and let go over the button it
// reaches the choice handler (here the main menu's options button: game state 5, phase 1).
TEST_F(FrontEndInputTest, AClickCountsOnlyAfterTheButtonWasSeenUpOnTheScreen)
{
    std::string main = "[MOUSEPOINTER]\n";
    for (int32_t i = 0; i < 5; ++i)
        main += "[ELEMENT]\n<TAGTEXT>\nB\n<BUTTON>\n200\n40\n<X_POSITION>\nLEFT\n512\nLEFT\n0\n"
                "<Y_POSITION>\nTOP\n" +
                std::to_string(100 + 100 * i) + "\nTOP\n0\n";
    Script("MAINMENUFULL", main);
    GameContext context{};
    gGameFlow.state = GAME_STATE_MENU;
    gGameFlow.phase = 2;
    FrontEndScreen *s = Enter(3);
    ASSERT_NE(s, nullptr);
    mouse_.x = 520;
    mouse_.y = 505; // over element 4
    // Held from the screen before and let go here: no choice.
    Frame(10.0f, 1, &context);
    EXPECT_EQ(s->selection, 4);
    EXPECT_EQ(gFrontEnd.mouseArmed, 0);
    Frame(10.1f, 0, &context);
    EXPECT_EQ(gFrontEnd.mouseArmed, 1);
    EXPECT_EQ(gGameFlow.state, GAME_STATE_MENU);
    // Pressed and let go over it: chosen on the release.
    Frame(10.2f, 1, &context);
    EXPECT_EQ(gFrontEnd.acceptHeld, 1);
    EXPECT_EQ(gGameFlow.state, GAME_STATE_MENU);
    Frame(10.3f, 0, &context);
    EXPECT_EQ(gGameFlow.state, GAME_STATE_OPTIONS);
    EXPECT_EQ(gGameFlow.phase, 1);
    // Away from every button nothing is selected.
    mouse_.x = 100;
    Frame(10.4f, 0, &context);
    EXPECT_EQ(s->selection, -1);
    // On a 1280 x 1024 display the pointer's pixels are scaled back to 1024 x 768 units:
    // (650, 673) is (520, 504), over element 4 again.
    gGameViewPorts.screen.scaleX = 1280.0f / 1024.0f;
    gGameViewPorts.screen.scaleY = 1024.0f / 768.0f;
    mouse_.x = 650;
    mouse_.y = 673;
    Frame(10.5f, 0, &context);
    EXPECT_EQ(s->selection, 4);
    mouse_.y = 700; // 525 units: below it
    Frame(10.6f, 0, &context);
    EXPECT_EQ(s->selection, -1);
}

TEST_F(FrontEndInputTest, ABackElementSelectedOnLeavingGivesWayToTheInitialSelection)
{
    Script("HELP", "[INITIAL_SELECTION]\n1\n[ELEMENT]\n<TAGTEXT>\nA\n<ACTION>\nBACK\n"
                   "[ELEMENT]\n<TAGTEXT>\nB\n<ACTION>\nJUMP\nOPTIONS\n"
                   "[ELEMENT]\n<TAGTEXT>\nC\n<ACTION>\nJUMP\nOPTIONS\n");
    Script("OPTIONS", "[ELEMENT]\n<TAGTEXT>\nX\n");
    FrontEndScreen *s = Enter(17);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->selection, 1);
    FrontEnd_SetSelection(2);
    Enter(7);
    Enter(17);
    EXPECT_EQ(s->selection, 2); // kept
    FrontEnd_SetSelection(0);   // the BACK element
    Enter(7);
    Enter(17);
    EXPECT_EQ(s->selection, 1);
    FrontEnd_SetSelection(9); // outside the screen: nothing selected
    EXPECT_EQ(s->selection, -1);
}

// The "recorded" notice on a screen of five elements: while it shows, elements 1 to 4 (those
// there are of 1 to 6) are disabled; after it they are enabled again; element 9 is not there.
TEST_F(FrontEndRuntimeTest, TheRecordedNoticeTouchesOnlyTheElementsThereAre)
{
    FrontEndScreen *s = EnterPlainScreen("HELP", 17, 5);
    ASSERT_NE(s, nullptr);
    FrontEndDrawFn draw = FrontEnd_FindDrawCallback("recorded_message");
    ASSERT_NE(draw, nullptr);
    const float saved = gFrontEndChoices.recordedUntil;
    gFrontEndChoices.recordedUntil = 20.0f;
    draw(&s->elements[0], 512, 700, 0, 1, 19.0f, 4u, 8u, 0, nullptr);
    EXPECT_EQ(s->marks[0].firstWord, 0);
    for (int32_t i = 1; i < 5; ++i)
        EXPECT_EQ(s->marks[i].firstWord, 1) << i;
    draw(&s->elements[0], 512, 700, 0, 1, 20.5f, 4u, 8u, 0, nullptr);
    for (int32_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(s->marks[i].firstWord, 0) << i;
        EXPECT_EQ(s->marks[i].flags & FRONTEND_FLAG2_HIDDEN, 0u) << i;
    }
    gFrontEndChoices.recordedUntil = saved;
}

// A finished upload on the polling screen: the status word is marked shown, the score sheet
// opens at its end and the game goes on to state 8, phase 14; the next frame changes nothing.
TEST_F(FrontEndInputTest, AFinishedUploadMovesTheGameOnOnce)
{
    FrontEndDrawFn draw = FrontEnd_FindDrawCallback("DRAW_POLLING");
    ASSERT_NE(draw, nullptr);
    ScoreResult score = {};
    score.status = SCORE_UPLOAD_DONE;
    GameContext context{};
    context.score = &score;
    gScoreSheet = {};
    gGameFlow.state = GAME_STATE_UPLOAD;
    gGameFlow.phase = 3;
    draw(nullptr, 512, 100, 0, 1, 5.0f, 4u, 8u, 0, &context);
    EXPECT_EQ(static_cast<uint32_t>(score.status), SCORE_UPLOAD_SHOWN);
    EXPECT_EQ(gScoreSheet.scroll, 1.0f);
    EXPECT_EQ(gGameFlow.state, GAME_STATE_UPLOAD);
    EXPECT_EQ(gGameFlow.phase, 14);
    gGameFlow.phase = 3;
    gScoreSheet.scroll = 0.5f;
    draw(nullptr, 512, 100, 0, 1, 5.1f, 4u, 8u, 0, &context);
    EXPECT_EQ(gGameFlow.phase, 3);
    EXPECT_EQ(gScoreSheet.scroll, 0.5f);
    gScoreSheet = {};
}

// The result screen's status line after a finished upload: the answer's time is the request
// time, so "run again" (element 3) is held for the first 0.5 s and then enabled; the send
// button (element 2) is enabled at once and no mail is reported, none having been asked for.
TEST_F(FrontEndInputTest, TheStatusLineHoldsRunAgainForHalfASecondAfterTheAnswer)
{
    FrontEndScreen *s = EnterPlainScreen("SCORES", 8, 4);
    ASSERT_NE(s, nullptr);
    FrontEndDrawFn draw = FrontEnd_FindDrawCallback("DRAW_POLLING");
    ASSERT_NE(draw, nullptr);
    Score_CloseRequests();
    ScoreResult score = {};
    score.status = SCORE_UPLOAD_DONE;
    GameContext context{};
    context.score = &score;
    gGameFlow.state = GAME_STATE_UPLOAD;
    gGameFlow.phase = 3;
    draw(nullptr, 512, 100, 0, 1, 30.0f, 4u, 8u, 0, &context);
    ASSERT_EQ(gGameFlow.phase, 14);
    const struct
    {
        float time;
        int32_t runAgainDisabled;
    } frames[] = {{30.1f, 1}, {30.45f, 1}, {30.55f, 0}, {31.0f, 0}};
    for (const auto &f : frames)
    {
        FrontEnd_DrawStatusLine(s, &s->elements[0], 512, 600, f.time);
        EXPECT_EQ(s->marks[3].firstWord, f.runAgainDisabled) << f.time;
        EXPECT_EQ(s->marks[2].firstWord, 0) << f.time;
        EXPECT_EQ(Game_PollRequest(f.time), MAIL_IDLE) << f.time;
    }
    Score_CloseRequests();
    gScoreSheet = {};
}

// The announcement through the recording renderer: of 11 lines the first 10 are kept; a line
// comes every 3 s after the first second, 75 units below the one before, around y 384; the
// newest grows in; once the line count + 1 is reached the screen fades out to phase 3.
class AnnounceTest : public RenderRecorderTest
{
protected:
    void SetUp() override
    {
        RenderRecorderTest::SetUp();
        mkdir("DATA", 0755);
        mkdir("DATA/FRONTEND", 0755);
        WriteWholeFile("DATA/COLOURS.TXT", "255 255 255 255\n");
        WriteWholeFile("DATA/FRONTEND/XGRID.TXT", "0\n1\n");
        WriteWholeFile("DATA/FRONTEND/YGRID.TXT", "0\n1\n");
        WriteWholeFile("DATA/FRONTEND/ANNOUNCE.TXT", "[ELEMENT]\n<DISPLAYITEM>\nANNOUNCE_SCREEN\n");
        FrontEnd_Init();
        Text_SetFont(5, &font_.font);
        bz_Engine_ClearFade();
    }
    void TearDown() override
    {
        FrontEnd_FreeAllScreens();
        FrontEnd_FreeChoices();
        bz_Engine_ClearFade();
        gFrontEndChoices.announce = {};
        RenderRecorderTest::TearDown();
    }
    ScopedTempDir dir_;
};

// The announcement goes to its screen without a back link of its own: the back control follows
// the one its script names.
TEST_F(AnnounceTest, TheBackControlFollowsTheScriptsBackLink)
{
    WriteWholeFile("DATA/FRONTEND/ANNOUNCE.TXT",
                   "[BACK_LINK]\nMAINMENUFULL\n[ELEMENT]\n<DISPLAYITEM>\nANNOUNCE_SCREEN\n");
    WriteWholeFile("DATA/FRONTEND/MAINMENUFULL.TXT", "[ELEMENT]\n<TAGTEXT>\nX\n");
    const char *lines[1] = {"L0"};
    FrontEnd_Announce(lines, 1);
    ASSERT_NE(gFrontEnd.current, nullptr);
    ASSERT_EQ(gFrontEnd.current->number, 15);
    FrontEnd_GoBack();
    ASSERT_NE(gFrontEnd.current, nullptr);
    EXPECT_EQ(gFrontEnd.current->number, 3);
}

TEST_F(AnnounceTest, ElevenLinesShowTenSeventyFiveApartThenFadeOut)
{
    const char *lines[11] = {"L0", "L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8", "L9", "L10"};
    FrontEnd_Announce(lines, 11);
    ASSERT_NE(gFrontEnd.current, nullptr);
    EXPECT_EQ(gFrontEnd.current->number, 15);
    EXPECT_EQ(gFrontEndChoices.announce.count, 10);
    EXPECT_EQ(FrontEnd_GetAnnounceState(), 1);
    bz_Engine_ClearFade();
    gFrontEnd.screenStartTime = 100.0f;
    FrontEnd_Draw(0.0f, 100.9f, nullptr); // nothing in the first second
    EXPECT_TRUE(Calls("text").empty());
    // u = 9.75: lines 0 to 9, the tenth at full size already.
    FrontEnd_Draw(0.0f, 101.0f + 3.0f * 9.75f, nullptr);
    std::vector<RenderCall> texts = Calls("text");
    ASSERT_EQ(texts.size(), 10u);
    for (size_t i = 0; i < texts.size(); ++i)
    {
        EXPECT_EQ(texts[i].text, "L" + std::to_string(i));
        if (i > 0)
        {
            EXPECT_FLOAT_EQ(texts[i].y - texts[i - 1].y, 75.0f);
        }
    }
    // u = 3.25: line 3 grows in at half its size.
    RenderLog().clear();
    RecordedRuns().clear();
    FrontEnd_Draw(0.0f, 101.0f + 3.0f * 3.25f, nullptr);
    texts = Calls("text");
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_LT(RecordedRuns().back().endX - RecordedRuns().back().penX,
              RecordedRuns().front().endX - RecordedRuns().front().penX);
    EXPECT_EQ(FrontEnd_GetAnnounceState(), 1);
    EXPECT_EQ(bzTextScaleX, 1.0f); // the scale goes back afterwards
    // u = 11: the fade out starts.
    FrontEnd_Draw(0.0f, 101.0f + 3.0f * 11.0f, nullptr);
    EXPECT_EQ(FrontEnd_GetAnnounceState(), 2);
    EXPECT_EQ(bz_Engine_GetFadeMode(), BZ_FADE_OUT);
}

// Image elements hold their pictures in materials named "Splash" (flags 0xC24); a picture with a
// mask (its name with "s") draws the mask subtractive, then the picture additive, once and
// again for each tile, each copy one scaled height lower; one without keeps its blend mode, and
// its blend mode and alpha go into the material's layer when it is drawn.
class FrontEndImageTest : public AnnounceTest
{
};

TEST_F(FrontEndImageTest, ImagesAreDrawnThroughTheirMaterialsMaskFirstWithTheirTiles)
{
    for (const char *name : {"PIC", "PICS", "PLAIN"})
    {
        bz_IMGMAP *image = bz_MakeColourImgMap(nullptr, BZ_IMAGE_565, 16, 0xFF336699u);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(bz_Image_Save((std::string("DATA/FRONTEND/") + name + ".img").c_str(), image), 0);
        bz_ReleaseImgMap(image);
    }
    const std::string at = "<X_POSITION>\nLEFT\n100\nLEFT\n0\n<Y_POSITION>\nTOP\n50\nTOP\n0\n";
    WriteWholeFile("DATA/FRONTEND/HELP.TXT",
                   "[ELEMENT]\n<IMAGEMAP>\nPIC\n<TILE>\n2\n" + at +
                       "[ELEMENT]\n<IMAGEMAP>\nPLAIN\n<BLEND_MODE>\nADDITIVE\n<ALPHA>\n0.5\n" + at +
                       "[ELEMENT]\n<IMAGEMAP>\nNONE_SUCH\n");
    const uint32_t before = bz_Error_ReportCount();
    FrontEnd_GotoScreen(17, -1, -1);
    EXPECT_EQ(bz_Error_ReportCount(), before + 1); // the missing picture
    EXPECT_STREQ(bz_Error_LastReportCaption(), "Couldn't open imagemap");
    FrontEndScreen *s = gFrontEnd.current;
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->count, 3);
    const FrontEndElement &masked = s->elements[0];
    const FrontEndElement &plain = s->elements[1];
    ASSERT_NE(masked.image, nullptr);
    ASSERT_NE(masked.mask, nullptr);
    ASSERT_NE(plain.image, nullptr);
    EXPECT_EQ(plain.mask, nullptr);
    EXPECT_EQ(s->elements[2].image, nullptr);
    EXPECT_STREQ(masked.image->shortName, "Splash");
    EXPECT_STREQ(masked.mask->shortName, "Splash");
    EXPECT_EQ(masked.image->flags & 0xFFFFFFu, 0xC24u);
    EXPECT_EQ(masked.image->red, 1.0f);
    ASSERT_NE(masked.image->layers[0].image, nullptr);
    EXPECT_EQ(masked.image->layers[0].image->width, 16);
    EXPECT_EQ(masked.width, 16);
    EXPECT_EQ(masked.height, 16);
    EXPECT_EQ(plain.image->layers[0].alpha, 1.0f); // as made
    EXPECT_EQ(plain.image->layers[0].blendKind, 0);

    bz_Engine_ClearFade();
    RenderLog().clear();
    FrontEnd_Draw(0.0f, gFrontEnd.screenStartTime + 1.0f, nullptr);
    std::vector<RenderCall> pictures;
    for (const RenderCall &c : RenderLog())
        if (c.what == "image" || c.what == "imageAlpha")
            pictures.push_back(c);
    ASSERT_EQ(pictures.size(), 7u);
    for (int32_t t = 0; t < 3; ++t)
    {
        const RenderCall &mask = pictures[static_cast<size_t>(2 * t)];
        const RenderCall &picture = pictures[static_cast<size_t>(2 * t + 1)];
        EXPECT_EQ(mask.image, masked.mask->layers[0].image);
        EXPECT_EQ(mask.blend, 3);
        EXPECT_EQ(picture.image, masked.image->layers[0].image);
        EXPECT_EQ(picture.blend, 1);
        EXPECT_FLOAT_EQ(picture.x, 100.0f);
        EXPECT_FLOAT_EQ(picture.y, 50.0f + 16.0f * static_cast<float>(t));
        EXPECT_FLOAT_EQ(mask.y, picture.y);
    }
    EXPECT_EQ(pictures[6].image, plain.image->layers[0].image);
    EXPECT_EQ(pictures[6].blend, 1);            // ADDITIVE
    EXPECT_EQ(pictures[6].colour >> 24, 0x7Fu); // white at half alpha
    EXPECT_FLOAT_EQ(plain.image->layers[0].alpha, 0.5f);
    EXPECT_EQ(plain.image->layers[0].blendKind, 1);
    // The accessor pushes a changed look at once.
    s->elements[1].alpha = 0.25f;
    s->elements[1].blendMode = 2;
    FrontEnd_PushElementLook(1);
    FrontEnd_PushElementLook(99); // outside the screen: nothing
    EXPECT_FLOAT_EQ(plain.image->layers[0].alpha, 0.25f);
    EXPECT_EQ(plain.image->layers[0].blendKind, 2);
}

// A turned picture is drawn turned by its rotation in degrees about its centre, faded by its
// alpha, and its tile copies step along its turned vertical axis: at 90 degrees a copy of a
// picture 16 high lies 16 to the left.
TEST_F(FrontEndImageTest, ATurnedPictureKeepsItsTurnAndFadeAndItsCopiesFollowTheTurn)
{
    bz_IMGMAP *image = bz_MakeColourImgMap(nullptr, BZ_IMAGE_565, 16, 0xFF336699u);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(bz_Image_Save("DATA/FRONTEND/PLAIN.img", image), 0);
    bz_ReleaseImgMap(image);
    WriteWholeFile("DATA/FRONTEND/HELP.TXT",
                   "[ELEMENT]\n<IMAGEMAP>\nPLAIN\n<ROTATION>\n90\n<TILE>\n1\n<ALPHA>\n0.5\n"
                   "<SCALE>\nEXPLICIT\n2 1\n"
                   "<X_POSITION>\nLEFT\n100\nLEFT\n0\n<Y_POSITION>\nTOP\n50\nTOP\n0\n"
                   "[ELEMENT]\n<IMAGEMAP>\nPLAIN\n<ROTATION>\n30\n"
                   "<X_POSITION>\nLEFT\n400\nLEFT\n0\n<Y_POSITION>\nTOP\n300\nTOP\n0\n");
    FrontEnd_GotoScreen(17, -1, -1);
    ASSERT_NE(gFrontEnd.current, nullptr);
    ASSERT_EQ(gFrontEnd.current->count, 2);
    bz_Engine_ClearFade();
    RenderLog().clear();
    FrontEnd_Draw(0.0f, gFrontEnd.screenStartTime + 1.0f, nullptr);
    std::vector<RenderCall> pictures;
    for (const RenderCall &c : RenderLog())
        if (c.what == "image" || c.what == "imageAlpha")
            pictures.push_back(c);
    ASSERT_EQ(pictures.size(), 3u);
    const struct
    {
        float x, y, w, h, angle, alpha;
    } want[3] = {
        {100.0f, 50.0f, 32.0f, 16.0f, 90.0f, 0.5f},
        {84.0f, 50.0f, 32.0f, 16.0f, 90.0f, 0.5f},
        {400.0f, 300.0f, 16.0f, 16.0f, 30.0f, 1.0f},
    };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(pictures[i].what, "image") << i; // through the slot that turns
        EXPECT_NEAR(pictures[i].x, want[i].x, 1e-3f) << i;
        EXPECT_NEAR(pictures[i].y, want[i].y, 1e-3f) << i;
        EXPECT_FLOAT_EQ(pictures[i].w, want[i].w) << i;
        EXPECT_FLOAT_EQ(pictures[i].h, want[i].h) << i;
        EXPECT_FLOAT_EQ(pictures[i].angle, want[i].angle) << i;
        EXPECT_NEAR(pictures[i].alpha, want[i].alpha, 1.0f / 255.0f) << i;
    }
}

// A plain picture (every corner opaque white) goes through the plain image slot, turned or not;
// a faded turned one through the faded image slot, and a faded square one through the
// corner-coloured rectangle.
TEST_F(FrontEndImageTest, APlainPictureGoesThroughThePlainImageSlot)
{
    bz_IMGMAP *image = bz_MakeColourImgMap(nullptr, BZ_IMAGE_565, 16, 0xFF336699u);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(bz_Image_Save("DATA/FRONTEND/PLAIN.img", image), 0);
    bz_ReleaseImgMap(image);
    const std::string at = "<X_POSITION>\nLEFT\n100\nLEFT\n0\n<Y_POSITION>\nTOP\n50\nTOP\n0\n";
    WriteWholeFile("DATA/FRONTEND/HELP.TXT",
                   "[ELEMENT]\n<IMAGEMAP>\nPLAIN\n" + at +
                       "[ELEMENT]\n<IMAGEMAP>\nPLAIN\n<ROTATION>\n30\n" + at +
                       "[ELEMENT]\n<IMAGEMAP>\nPLAIN\n<ROTATION>\n90\n<ALPHA>\n0.5\n" + at +
                       "[ELEMENT]\n<IMAGEMAP>\nPLAIN\n<ALPHA>\n0.5\n" + at);
    FrontEnd_GotoScreen(17, -1, -1);
    ASSERT_NE(gFrontEnd.current, nullptr);
    ASSERT_EQ(gFrontEnd.current->count, 4);
    bz_Engine_ClearFade();
    RenderLog().clear();
    FrontEnd_Draw(0.0f, gFrontEnd.screenStartTime + 1.0f, nullptr);
    std::vector<RenderCall> pictures;
    for (const RenderCall &c : RenderLog())
        if (c.what == "image" || c.what == "imageAlpha")
            pictures.push_back(c);
    ASSERT_EQ(pictures.size(), 4u);
    const struct
    {
        const char *what;
        int32_t slot;
        float angle, alpha;
    } want[4] = {
        {"image", 33, 0.0f, 1.0f},
        {"image", 33, 30.0f, 1.0f},
        {"image", 34, 90.0f, 0.5f},
        {"imageAlpha", 0, 0.0f, 1.0f},
    };
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(pictures[i].what, want[i].what);
        EXPECT_EQ(pictures[i].slot, want[i].slot);
        EXPECT_FLOAT_EQ(pictures[i].angle, want[i].angle);
        EXPECT_NEAR(pictures[i].alpha, want[i].alpha, 1.0f / 255.0f);
    }
    EXPECT_EQ(pictures[3].colour >> 24, 0x7Fu); // the corners at half alpha
}

// A picture placed against the whole display is stretched over it after its keywords are read,
// on top of the scale the script gives: a 16 x 16 picture scaled 1 by 0.5 on an 800 x 600 display
// scales by 50 and 18.75. A full-screen text, or a picture in the front-end view, keeps its scale.
TEST_F(FrontEndImageTest, AFullScreenPictureIsStretchedOverTheDisplay)
{
    bz_IMGMAP *image = bz_MakeColourImgMap(nullptr, BZ_IMAGE_565, 16, 0xFF336699u);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(bz_Image_Save("DATA/FRONTEND/WIDE.img", image), 0);
    bz_ReleaseImgMap(image);
    const GameScreen kept = gGameViewPorts.screen;
    gGameViewPorts.screen.width = 800;
    gGameViewPorts.screen.height = 600;
    WriteWholeFile("DATA/FRONTEND/HELP.TXT",
                   "[ELEMENT]\n<IMAGEMAP>\nWIDE\n<FULLSCREEN_VIEWPORT>\n<SCALE>\nEXPLICIT\n1 0.5\n"
                   "<X_POSITION>\nLEFT\n0\nLEFT\n0\n"
                   "[ELEMENT]\n<IMAGEMAP>\nWIDE\n<SCALE>\nEXPLICIT\n2 0.5\n"
                   "[ELEMENT]\n<TAGTEXT>\nKEY\n<FULLSCREEN_VIEWPORT>\n");
    FrontEndScreen *s = FrontEnd_EnsureScreen(17);
    gGameViewPorts.screen = kept;
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->count, 3);
    EXPECT_FLOAT_EQ(s->elements[0].scaleX, 50.0f);
    EXPECT_FLOAT_EQ(s->elements[0].scaleY, 18.75f);
    // Placed with the stretched size: its right edge lies at the display's.
    EXPECT_EQ(s->elements[0].right, 800.0f);
    EXPECT_EQ(s->elements[0].bottom - s->elements[0].top, 300.0f);
    EXPECT_EQ(s->elements[1].scaleX, 2.0f);
    EXPECT_EQ(s->elements[1].scaleY, 0.5f);
    EXPECT_EQ(s->elements[2].scaleX, 1.0f);
    EXPECT_EQ(s->elements[2].scaleY, 1.0f);
}

// A full-screen picture is drawn into the front-end view whatever the frame draws into, and the
// target is put back after it; a picture without the flag draws into the frame's target.
TEST_F(FrontEndImageTest, AFullScreenPictureDrawsIntoTheFrontEndView)
{
    bz_IMGMAP *image = bz_MakeColourImgMap(nullptr, BZ_IMAGE_565, 16, 0xFF336699u);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(bz_Image_Save("DATA/FRONTEND/WIDE.img", image), 0);
    bz_ReleaseImgMap(image);
    WriteWholeFile("DATA/FRONTEND/HELP.TXT", "[ELEMENT]\n<IMAGEMAP>\nWIDE\n"
                                             "[ELEMENT]\n<IMAGEMAP>\nWIDE\n<FULLSCREEN_VIEWPORT>\n"
                                             "[ELEMENT]\n<IMAGEMAP>\nWIDE\n");
    FrontEnd_GotoScreen(17, -1, -1);
    ASSERT_NE(gFrontEnd.current, nullptr);
    ASSERT_EQ(gFrontEnd.current->count, 3);
    bzViewport frontEndView{};
    bzViewport frameView{};
    bzViewport *const keptView = gGameViewPorts.view[GAME_VIEW_FRONTEND];
    gGameViewPorts.view[GAME_VIEW_FRONTEND] = &frontEndView;
    bzViewport *const keptTarget = bz_RenderState_Note(&frameView);
    bz_Engine_ClearFade();
    RenderLog().clear();
    FrontEnd_Draw(0.0f, gFrontEnd.screenStartTime + 1.0f, nullptr);
    EXPECT_EQ(bzg2DDrawMode, &frameView);
    bz_RenderState_Note(keptTarget);
    gGameViewPorts.view[GAME_VIEW_FRONTEND] = keptView;
    std::vector<bzViewport *> targets;
    for (const RenderCall &c : RenderLog())
        if (c.what == "image" || c.what == "imageAlpha")
            targets.push_back(c.target);
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(targets[0], &frameView);
    EXPECT_EQ(targets[1], &frontEndView);
    EXPECT_EQ(targets[2], &frameView);
}

// A splash picture is looked for first as made for the display's size ("name_width_height"),
// else plain; the latest is the front end's one splash, let go (its element keeping its own)
// when the screen is left.
TEST_F(FrontEndImageTest, ASplashIsTakenAtTheDisplaysSizeAndTheFrontEndKeepsOnlyTheLatest)
{
    const GameViewPorts savedViews = gGameViewPorts;
    gGameViewPorts.screen.width = 1280;
    gGameViewPorts.screen.height = 1024;
    const struct
    {
        const char *name;
        int32_t size;
    } files[] = {{"TITLE", 16}, {"TITLE_1280_1024", 32}, {"LOGO", 8}, {"LOGO_1024_768", 64}};
    for (const auto &f : files)
    {
        bz_IMGMAP *image = bz_MakeColourImgMap(nullptr, BZ_IMAGE_565, f.size, 0xFF336699u);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(bz_Image_Save((std::string("DATA/FRONTEND/") + f.name + ".img").c_str(), image),
                  0);
        bz_ReleaseImgMap(image);
    }
    WriteWholeFile("DATA/FRONTEND/HELP.TXT",
                   "[ELEMENT]\n<SPLASHIMAGEMAP>\nTITLE\n[ELEMENT]\n<SPLASHIMAGEMAP>\nLOGO\n");
    FrontEnd_GotoScreen(17, -1, -1);
    FrontEndScreen *s = gFrontEnd.current;
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->count, 2);
    const FrontEndElement &title = s->elements[0];
    const FrontEndElement &logo = s->elements[1];
    ASSERT_TRUE(title.image && logo.image);
    EXPECT_EQ(title.width, 32); // made for 1280 x 1024
    EXPECT_EQ(logo.width, 8);   // none for this size: the plain one
    EXPECT_EQ(title.mask, nullptr);
    EXPECT_EQ(gFrontEndScripts.splash, logo.image);
    EXPECT_EQ(title.image->refCount, 1);
    EXPECT_EQ(logo.image->refCount, 2);
    FrontEnd_GotoScreen(15, -1, -1);
    EXPECT_EQ(gFrontEndScripts.splash, nullptr);
    EXPECT_EQ(logo.image->refCount, 1);
    // At the view's own size the plain title is taken.
    FrontEnd_FreeAllScreens();
    gGameViewPorts.screen.width = 0;
    gGameViewPorts.screen.height = 0;
    FrontEnd_GotoScreen(17, -1, -1);
    ASSERT_NE(gFrontEnd.current, nullptr);
    EXPECT_EQ(gFrontEnd.current->elements[0].width, 16);
    EXPECT_EQ(gFrontEnd.current->elements[1].width, 64);
    gGameViewPorts = savedViews;
}

// A splash picture sizes its element even after a text gave it one (a plain picture does not)
// and leaves its display kind;
// a splash picture that is not there is no error: the element is left without a picture, the
// front end keeps the splash it had and the rest of the screen is read.
TEST_F(FrontEndImageTest, ASplashSizesATextElementAndAMissingOneIsPassedOver)
{
    bz_IMGMAP *image = bz_MakeColourImgMap(nullptr, BZ_IMAGE_565, 16, 0xFF336699u);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(bz_Image_Save("DATA/FRONTEND/TITLE.img", image), 0);
    bz_ReleaseImgMap(image);
    WriteWholeFile("DATA/FRONTEND/HELP.TXT",
                   "[ELEMENT]\n<METATAGTEXT>\nKEY\n<SPLASHIMAGEMAP>\nTITLE\n"
                   "[ELEMENT]\n<METATAGTEXT>\nKEY\n<IMAGEMAP>\nTITLE\n"
                   "[ELEMENT]\n<SPLASHIMAGEMAP>\nNO_SUCH_SPLASH\n<USERDATA>\n5\n"
                   "[ELEMENT]\n<METATAGTEXT>\nKEY\n");
    const uint32_t before = bz_Error_ReportCount();
    FrontEnd_GotoScreen(17, -1, -1);
    EXPECT_EQ(bz_Error_ReportCount(), before);
    FrontEndScreen *s = gFrontEnd.current;
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->count, 4);
    const FrontEndElement &splash = s->elements[0];
    ASSERT_NE(splash.image, nullptr);
    EXPECT_EQ(splash.width, 16);
    EXPECT_EQ(splash.height, 16);
    // A splash picture leaves the element's display kind (here a text's); a plain picture makes
    // it an image.
    EXPECT_EQ(splash.kind, FRONTEND_KIND_META_TEXT);
    EXPECT_EQ(s->elements[1].kind, FRONTEND_KIND_IMAGE);
    EXPECT_EQ(s->elements[2].kind, FRONTEND_KIND_TEXT);
    EXPECT_EQ(s->elements[1].width, 0); // a text's element keeps the text's size
    EXPECT_EQ(s->elements[2].image, nullptr);
    EXPECT_EQ(s->elements[2].userData, 5);
    EXPECT_EQ(gFrontEndScripts.splash, splash.image);
}

// A mask and a splash made for the display's size are found wherever a picture is found: kept
// only in the texture folder, they are taken as the main picture would be; a missing mask is
// still no error.
TEST_F(FrontEndImageTest, AMaskOrSizedSplashInTheTextureFolderIsFound)
{
    const GameViewPorts savedViews = gGameViewPorts;
    gGameViewPorts.screen.width = 1280;
    gGameViewPorts.screen.height = 1024;
    mkdir("DATA/Textures", 0755);
    const struct
    {
        const char *file;
        int32_t size;
    } files[] = {{"DATA/FRONTEND/PIC.img", 16},
                 {"DATA/Textures/PICS.img", 8},
                 {"DATA/FRONTEND/PLAIN.img", 16},
                 {"DATA/FRONTEND/TITLE.img", 16},
                 {"DATA/Textures/TITLE_1280_1024.img", 32}};
    for (const auto &f : files)
    {
        bz_IMGMAP *image = bz_MakeColourImgMap(nullptr, BZ_IMAGE_565, f.size, 0xFF336699u);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(bz_Image_Save(f.file, image), 0) << f.file;
        bz_ReleaseImgMap(image);
    }
    char savedFolder[BZ_IMGMAP_FOLDER_SIZE];
    bz_SetImgMapFolder(savedFolder, "DATA\\Textures");
    WriteWholeFile("DATA/FRONTEND/HELP.TXT", "[ELEMENT]\n<IMAGEMAP>\nPIC\n"
                                             "[ELEMENT]\n<IMAGEMAP>\nPLAIN\n"
                                             "[ELEMENT]\n<SPLASHIMAGEMAP>\nTITLE\n");
    const uint32_t before = bz_Error_ReportCount();
    const FrontEndScreen *s = FrontEnd_EnsureScreen(17);
    bz_SetImgMapFolder(nullptr, savedFolder);
    gGameViewPorts = savedViews;
    EXPECT_EQ(bz_Error_ReportCount(), before);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->count, 3);
    const FrontEndElement &masked = s->elements[0];
    ASSERT_NE(masked.mask, nullptr);
    ASSERT_NE(masked.mask->layers[0].image, nullptr);
    EXPECT_EQ(masked.mask->layers[0].image->width, 8);
    EXPECT_EQ(masked.width, 16);
    EXPECT_NE(s->elements[1].image, nullptr);
    EXPECT_EQ(s->elements[1].mask, nullptr);
    EXPECT_EQ(s->elements[2].width, 32); // made for 1280 x 1024
}

// When the screen's element array or its marks cannot be had, the screen is kept without
// elements and the texts and pictures its elements had taken are given back: once the screens
// are freed, the heap holds as many blocks as before the load.
TEST_F(FrontEndImageTest, AScreenWhoseElementsCannotBeKeptGivesBackTheirTextsAndPictures)
{
    for (const char *name : {"PIC", "PICS"})
    {
        bz_IMGMAP *image = bz_MakeColourImgMap(nullptr, BZ_IMAGE_565, 16, 0xFF336699u);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(bz_Image_Save((std::string("DATA/FRONTEND/") + name + ".img").c_str(), image), 0);
        bz_ReleaseImgMap(image);
    }
    WriteWholeFile("DATA/FRONTEND/HELP.TXT",
                   "[ELEMENT]\n<METATAGTEXT>\nKEY\n[ELEMENT]\n<IMAGEMAP>\nPIC\n");
    ASSERT_NE(FrontEnd_EnsureScreen(17), nullptr); // whatever a first load keeps for good
    FrontEnd_FreeAllScreens();
    bzMemStats base{};
    bz_Mem_GetStats(&base);
    // What a whole load asks of the heap; the element array and the marks are its last two.
    int loadCalls = 0;
    {
        RawAllocFailure counting(1 << 20);
        const FrontEndScreen *s = FrontEnd_EnsureScreen(17);
        loadCalls = RawAllocFailure::Calls();
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->count, 2);
        ASSERT_NE(s->elements[1].mask, nullptr);
    }
    FrontEnd_FreeAllScreens();
    for (int granted : {loadCalls - 2, loadCalls - 1})
    {
        const FrontEndScreen *s = nullptr;
        {
            RawAllocFailure failing(granted);
            s = FrontEnd_EnsureScreen(17);
        }
        ASSERT_NE(s, nullptr) << granted;
        EXPECT_EQ(s->count, 0) << granted;
        FrontEnd_FreeAllScreens();
        bzMemStats after{};
        bz_Mem_GetStats(&after);
        EXPECT_EQ(after.blockCount, base.blockCount) << granted;
    }
}

// The "recorded" notice draws the front end's picture "RECORDED" at twice its size, placed by
// the element's alignment, while it shows: disabling elements 1 to 6 and showing element 9;
// after it nothing is drawn, the elements are enabled and element 9 hidden.
TEST_F(FrontEndImageTest, TheRecordedNoticeDrawsItsPictureAtTwiceItsSizeWhileItShows)
{
    FrontEnd_FreeChoices(); // the picture is looked up afresh
    bz_IMGMAP *picture = bz_MakeColourImgMap(nullptr, BZ_IMAGE_565, 16, 0xFFCC2020u);
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(bz_Image_Save("DATA/FRONTEND/RECORDED.img", picture), 0);
    bz_ReleaseImgMap(picture);
    std::string text;
    for (int32_t i = 0; i < 10; ++i)
        text += "[ELEMENT]\n<TAGTEXT>\nX\n";
    WriteWholeFile("DATA/FRONTEND/HELP.TXT", text + "[ELEMENT]\n<DISPLAYITEM>\nRECORDED_MESSAGE\n");
    FrontEnd_GotoScreen(17, -1, -1);
    FrontEndScreen *s = gFrontEnd.current;
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->count, 11);
    FrontEndDrawFn draw = s->elements[10].draw;
    ASSERT_NE(draw, nullptr);
    const float saved = gFrontEndChoices.recordedUntil;
    gFrontEndChoices.recordedUntil = 20.0f;
    RenderLog().clear();
    draw(&s->elements[10], 512, 600, 0, 1, 19.0f, 4u, 8u, 0, nullptr); // centred, top
    std::vector<RenderCall> images = Calls("image");
    ASSERT_EQ(images.size(), 1u);
    ASSERT_NE(gFrontEndChoices.recordedNotice, nullptr);
    EXPECT_EQ(images[0].image, gFrontEndChoices.recordedNotice->layers[0].image);
    EXPECT_FLOAT_EQ(images[0].x, 512.0f - 16.0f);
    EXPECT_FLOAT_EQ(images[0].y, 600.0f);
    EXPECT_FLOAT_EQ(images[0].w, 32.0f);
    EXPECT_FLOAT_EQ(images[0].h, 32.0f);
    // Right-aligned and bottom-aligned: the picture ends at the point.
    RenderLog().clear();
    draw(&s->elements[10], 512, 600, 0, 1, 19.0f, 2u, 16u, 0, nullptr);
    images = Calls("image");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_FLOAT_EQ(images[0].x, 512.0f - 32.0f);
    EXPECT_FLOAT_EQ(images[0].y, 600.0f - 32.0f);
    for (int32_t i = 1; i <= 6; ++i)
        EXPECT_EQ(s->marks[i].firstWord, 1) << i;
    EXPECT_EQ(s->marks[7].firstWord, 0);
    EXPECT_EQ(s->marks[9].flags & FRONTEND_FLAG2_HIDDEN, 0u);
    RenderLog().clear();
    draw(&s->elements[10], 512, 600, 0, 1, 20.5f, 4u, 8u, 0, nullptr);
    EXPECT_TRUE(Calls("image").empty());
    for (int32_t i = 1; i <= 6; ++i)
        EXPECT_EQ(s->marks[i].firstWord, 0) << i;
    EXPECT_NE(s->marks[9].flags & FRONTEND_FLAG2_HIDDEN, 0u);
    gFrontEndChoices.recordedUntil = saved;
    FrontEnd_FreeChoices();
    EXPECT_EQ(gFrontEndChoices.recordedNotice, nullptr);
}

// The lines the front end outlines with.
std::vector<std::array<float, 4>> gOutlines;
int32_t KeepOutline(float x0, float y0, float x1, float y1, uint32_t, int32_t)
{
    gOutlines.push_back({x0, y0, x1, y1});
    return 0;
}

// A button's text keeps its four corner colours, each corner's alpha times the element's, and
// is not made fainter when the button is disabled (its frame is). With the button-box switch on
// the button also outlines its hit box, 200 x 40 about its place (300, 200); off, nothing.
TEST_F(FrontEndImageTest, AButtonsTextKeepsItsCornerColoursAndTheSwitchOutlinesItsHitBox)
{
    WriteWholeFile("DATA/FRONTEND/HELP.TXT",
                   "[ELEMENT]\n<TAGTEXT>\nB\n<BUTTON>\n200\n40\n"
                   "<X_POSITION>\nLEFT\n300\nLEFT\n0\n<Y_POSITION>\nTOP\n200\nTOP\n0\n");
    FrontEnd_GotoScreen(17, -1, -1);
    FrontEndScreen *s = gFrontEnd.current;
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->count, 1);
    FrontEnd_SetSelection(-1);
    FrontEnd_EnableElement(0, 0);
    FrontEndElement &e = s->elements[0];
    e.alpha = 0.5f;
    const uint32_t corners[4] = {0xFF102030u, 0x80405060u, 0x40708090u, 0x20A0B0C0u};
    std::memcpy(e.colours, corners, sizeof corners);
    const auto saved = bzgRenderTable.PDDraw2DLine;
    bzgRenderTable.PDDraw2DLine = KeepOutline;
    gOutlines.clear();
    for (int32_t boxes : {0, 1})
    {
        FrontEnd_SetButtonBoxes(boxes);
        RecordedRuns().clear();
        FrontEnd_Draw(0.0f, gFrontEnd.screenStartTime + 1.0f, nullptr);
        if (!boxes)
        {
            EXPECT_TRUE(gOutlines.empty());
        }
    }
    FrontEnd_SetButtonBoxes(0);
    bzgRenderTable.PDDraw2DLine = saved;
    ASSERT_FALSE(RecordedRuns().empty());
    const RecordedRun &run = RecordedRuns().front();
    ASSERT_GE(run.vertices.size(), 6u);
    // Top-left, top-right, bottom-left, bottom-right: alphas 255, 128, 64 and 32 halved.
    EXPECT_EQ(run.vertices[0].colour, 0x7F102030u);
    EXPECT_EQ(run.vertices[1].colour, 0x40405060u);
    EXPECT_EQ(run.vertices[2].colour, 0x20708090u);
    EXPECT_EQ(run.vertices[4].colour, 0x10A0B0C0u);
    const std::vector<std::array<float, 4>> box = {{200.0f, 180.0f, 400.0f, 180.0f},
                                                   {400.0f, 180.0f, 400.0f, 220.0f},
                                                   {400.0f, 220.0f, 200.0f, 220.0f},
                                                   {200.0f, 220.0f, 200.0f, 180.0f}};
    EXPECT_EQ(gOutlines, box);
}
} // namespace

namespace
{
// The button-box switch is one of the game's developer commands, registered with the other
// modules' commands as the game starts: "FrontEndButtonBoxes 1" makes each button outline its
// hit box as it is drawn, "0" stops it, and the command alone switches it over.
TEST_F(FrontEndImageTest, TheButtonBoxSwitchIsAConsoleCommandOfTheGame)
{
    // The vehicles' calls for the level script, which the registration fills in, are put back
    // after: the tests that run later find them as they were.
    const ScriptVehicleSetupCalls savedSetup = gScriptVehicleSetupCalls;
    const ScriptVehicleCalls savedVehicle = gScriptVehicleCalls;
    const ScriptDriveCalls savedDrive = gScriptDriveCalls;
    const ScriptDevDrive savedDevDrive = gScriptDevDrive;
    gGameServicesDefault.registerModuleDebug();
    const bzConsoleState *console = bz_Console_GetState();
    const bzConsoleCommand *row = nullptr;
    for (int32_t i = 0; i < console->commandCount; ++i)
        if (std::strcmp(console->commands[i].name, "FrontEndButtonBoxes") == 0)
            row = &console->commands[i];
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->help, "FrontEndButtonBoxes <0-1>\nOutlines each menu button's hit box");
    EXPECT_EQ(row->kind, 2);

    WriteWholeFile("DATA/FRONTEND/HELP.TXT",
                   "[ELEMENT]\n<TAGTEXT>\nB\n<BUTTON>\n200\n40\n"
                   "<X_POSITION>\nLEFT\n300\nLEFT\n0\n<Y_POSITION>\nTOP\n200\nTOP\n0\n");
    FrontEnd_GotoScreen(17, -1, -1);
    ASSERT_NE(gFrontEnd.current, nullptr);
    const auto saved = bzgRenderTable.PDDraw2DLine;
    bzgRenderTable.PDDraw2DLine = KeepOutline;
    const struct
    {
        const char *line;
        size_t outlines; // the hit box's four sides, or none
    } steps[] = {{"FrontEndButtonBoxes 1", 4},
                 {"FrontEndButtonBoxes 0", 0},
                 {"FrontEndButtonBoxes", 4},
                 {"FrontEndButtonBoxes", 0}};
    for (const auto &step : steps)
    {
        SCOPED_TRACE(step.line);
        EXPECT_EQ(bz_Console_ExecLine(step.line), 1);
        gOutlines.clear();
        FrontEnd_Draw(0.0f, gFrontEnd.screenStartTime + 1.0f, nullptr);
        EXPECT_EQ(gOutlines.size(), step.outlines);
    }
    FrontEnd_SetButtonBoxes(0);
    bzgRenderTable.PDDraw2DLine = saved;
    gScriptVehicleSetupCalls = savedSetup;
    gScriptVehicleCalls = savedVehicle;
    gScriptDriveCalls = savedDrive;
    gScriptDevDrive = savedDevDrive;
}
} // namespace

namespace
{
// While the upload waits, the polling screen prints the waiting line with its dots first and
// polls after: on the frame the poll ends the wait (here a request that was never sent, so a
// failed upload) the waiting line is still what shows, with the retry and back buttons hidden;
// the next frame shows the failure's line and the two buttons.
TEST_F(FrontEndInputTest, TheWaitingLineIsPrintedBeforeTheUploadIsPolled)
{
    FrontEndScreen *s = EnterPlainScreen("POLLING", 16, 4);
    ASSERT_NE(s, nullptr);
    FrontEndDrawFn draw = FrontEnd_FindDrawCallback("DRAW_POLLING");
    ASSERT_NE(draw, nullptr);
    Score_CloseRequests();
    ScoreResult score = {};
    score.status = SCORE_UPLOAD_BUSY;
    GameContext context{};
    context.score = &score;
    char waiting[TEXT_LINE_SIZE];
    char failed[TEXT_LINE_SIZE];
    Text_Lookup(waiting, "UPLOAD_STATUS_1", sizeof waiting);
    Text_Lookup(failed, "UPLOAD_STATUS_8", sizeof failed);
    bzgTextDrawnHook = KeepDrawnTextBox;
    const struct
    {
        float time;
        std::string line;
        int32_t buttonsHidden;
    } frames[] = {{5.0f, std::string(waiting) + ".  ", 1}, // trunc(5 x 5) % 4 = 1
                  {5.1f, failed, 0}};
    for (const auto &f : frames)
    {
        SCOPED_TRACE(f.time);
        DrawnTextBoxes().clear();
        draw(nullptr, 512, 100, 0, 1, f.time, 4u, 8u, 0, &context);
        ASSERT_EQ(DrawnTextBoxes().size(), 1u);
        EXPECT_EQ(DrawnTextBoxes()[0].text, f.line);
        EXPECT_EQ(score.status, SCORE_UPLOAD_FAILED);
        for (int32_t i : {2, 3})
            EXPECT_EQ((s->marks[i].flags & FRONTEND_FLAG2_HIDDEN) != 0, f.buttonsHidden != 0) << i;
    }
    bzgTextDrawnHook = nullptr;
    Score_CloseRequests();
}
} // namespace
