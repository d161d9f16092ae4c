/*
 * Draws the flat overlay over the 3-D view in a 1024 x 768 space and keeps all its state in the
 * one global gHud. Hud_Load fills gHud's text and image tables from the two name tables below, and
 * Hud_Free gives them back. Between the two, Hud_Draw runs once a frame, records the frame's time
 * in gHud.now and picks the overlay's parts by game state. The Show and Add calls only store a
 * banner or a message slot stamped with gHud.now; the draw calls later fade, print and expire
 * them, so a message added before the first Hud_Draw starts at time 0. Every image and rectangle
 * call goes through the render table and is skipped when its entry is null.
 */
#include "game/view/Hud.h"

#include "game/view/ViewSeam.h"
#include "console/Console.h"
#include "core/Memory.h"
#include "device/ImageRecord.h"
#include "device/RenderTable.h"
#include "game/common/DataPaths.h"
#include "game/common/GameState.h"
#include "game/common/GameControls.h"
#include "game/common/GameContext.h"
#include "game/common/TextFit.h"
#include "game/common/TextTable.h"
#include "game/view/ViewPorts.h"
#include "models/ImgMap.h"
#include "render/Font.h"
#include "render/FrameDriver.h"
#include "render/Viewport.h"

#include <cstring>

// Zero-initialised: every switch is off, hideLevel is 0, all tables and slots are empty and
// eventTime is null, so the clock reads the game shell's own event time.
GameHud gHud = {};

namespace
{
constexpr float kCentreX = 512.0f;
constexpr float kCentreY = 384.0f;
constexpr float kScreenW = 1024.0f;
constexpr float kScreenH = 768.0f;
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kPrintLeft = 1;
constexpr uint32_t kPrintRight = 2;
// As bits, 36 is 32 + 4, so it includes kPrintCentreFlag and Hud_DrawMessages lays out messages
// printed with it as centred.
constexpr uint32_t kPrintBanner = 36;  // centred both ways
constexpr uint32_t kTextBlendMode = 7; // the font blend of the faded HUD texts
constexpr float kBannerY = 334.0f;
constexpr float kBannerSolid = 0.8f;
constexpr float kBannerFadeRate = 5.0f;
constexpr float kClockX = 40.0f;
constexpr float kClockY = 728.0f;
constexpr float kRunMarkX = 994.0f;
constexpr float kRunMarkY = 20.0f;
constexpr float kVersionXY = 10.0f;
constexpr int32_t kMessageStep = 25;
constexpr int32_t kMessageTop = 50;
constexpr int32_t kMessageColumn = 480;
// Message timings in seconds: a message from Hud_ShowMessage fades in over 0.05, holds 3 and fades
// out over 1, so it is gone 4.05 seconds after its start unless a newer one shortens its hold.
constexpr float kMessageFadeIn = 0.05f;
constexpr float kMessageHold = 3.0f;
constexpr float kMessageFadeOut = 1.0f;
constexpr float kMessageAlpha = 0.7f;
// The fraction of the camera view's width that a message's layout box takes; at 1024 units it is
// 972.8.
constexpr float kMessageWidth = 0.95f;
constexpr uint32_t kPrintCentreFlag = 4;
constexpr int32_t kVersion[3] = {1, 0, 1};

// The viewport the game camera looks through, and the first game viewport.
const bzViewport *CameraView()
{
    return gGameViewPorts.view[GAME_VIEW_GAME];
}

// Display pixels in HUD units, across (x) or down (y); pixels as they are before the screen
// is set up.
float PixelsToUnits(int32_t pixels, bool down)
{
    // A scale of 0 or less (a screen not yet set up) leaves the pixels as units. With a scale of
    // 2, 2048 pixels across come out as 1024 units.
    const GameScreen &s = gGameViewPorts.screen;
    const float scale = down ? s.scaleY : s.scaleX;
    return scale > 0.0f ? static_cast<float>(pixels) / scale : static_cast<float>(pixels);
}

// An image centred on (x, y) with scale (1, sy) at the alpha.
void DrawImageCentred(bz_IMGMAP *image, float x, float y, float sy, float alpha)
{
    if (!image)
        return;
    const float w = static_cast<float>(image->width);
    const float h = static_cast<float>(image->height) * sy;
    // Alpha of 1 or more takes the rotated-image call at angle 0, so an opaque image is never
    // tinted.
    if (alpha >= 1.0f)
    {
        if (bzgRenderTable.PDDraw2DImageRotated)
            bzgRenderTable.PDDraw2DImageRotated(x - w * 0.5f, y - h * 0.5f, w, h, 0, nullptr, 0,
                                                image, 0.0f, 1.0f);
        return;
    }
    // A see-through image (the scope's fading flash) is never turned: it goes through the
    // coloured-rectangle call with its alpha in the four corner colours, which at angle 0
    // places the picture the same.
    const uint32_t a = static_cast<uint32_t>((alpha > 0.0f ? alpha : 0.0f) * 255.0f) << 24;
    const uint32_t colours[4] = {a | 0xFFFFFF, a | 0xFFFFFF, a | 0xFFFFFF, a | 0xFFFFFF};
    if (bzgRenderTable.PDDraw2DRectColours)
        bzgRenderTable.PDDraw2DRectColours(x - w * 0.5f, y - h * 0.5f, w, h, colours, 0, image,
                                           nullptr);
}

// A solid black rectangle for the scope's mask; nothing is drawn when the render table has no
// rectangle call.
void DrawBar(float x, float y, float w, float h)
{
    if (bzgRenderTable.PDDraw2DRect)
        bzgRenderTable.PDDraw2DRect(x, y, w, h, kBlack, 0, nullptr, nullptr);
}

// Zeroing the whole slot nulls its font, which is what marks it free for Hud_AddMessage and
// skipped by Hud_DrawMessages.
void FreeSlot(HudMessage &m)
{
    m = {};
}

// Console handler for "HudClock"; the arguments are ignored and it always returns 0.
int32_t ToggleClockCommand(int32_t, char **)
{
    Hud_ToggleClock();
    return 0;
}

// Console handler for "HudVersion"; the arguments are ignored and it always returns 0.
int32_t ToggleVersionCommand(int32_t, char **)
{
    Hud_ToggleVersionLine();
    return 0;
}
} // namespace

// The order must match the header's image indices (crosshair 0, scope 1, the disabled scope 3,
// pointer 19), since gHud.images is indexed by them. Null entries are never loaded and their slots
// stay null.
const char *const gHudImageNames[HUD_IMAGE_COUNT] = {
    "CROSSHAIR\\CROSSHAIR",                 // 0
    "CROSSHAIR\\CROSSHAIR_SCOPE",           // 1
    "CROSSHAIR\\CROSSHAIR_DISABLED",        // 2
    "CROSSHAIR\\CROSSHAIR_SCOPE_DISABLED",  // 3
    "MOUSE\\MOVING_MOUNT",                  // 4
    "MOUSE\\STATIC_MOUNT",                  // 5
    "MOUSE\\NO_MOUNT",                      // 6
    "REPLAY",                               // 7
    "RESULTS_TICK",                         // 8
    "RESULTS_CROSS",                        // 9
    "MEAT",                                 // 10
    nullptr,                                // 11
    nullptr,                                // 12
    "..\\FRONTEND\\BUTTON",                 // 13
    "..\\FRONTEND\\BUTTON_SELECTED",        // 14
    "..\\FRONTEND\\BUTTON_PRESSED",         // 15
    "..\\FRONTEND\\RADIO_BUTTON",           // 16
    "..\\FRONTEND\\RADIO_BUTTON_SELECTED",  // 17
    "..\\FRONTEND\\RADIO_BUTTON_PRESSED",   // 18
    "..\\FRONTEND\\MOUSE_POINTER",          // 19
    "TapeTransport\\BackToStartIn",         // 20
    "TapeTransport\\BackToStartOut",        // 21
    "TapeTransport\\BackToStartSelected",   // 22
    "TapeTransport\\FFWDIn",                // 23
    "TapeTransport\\FFWDOut",               // 24
    "TapeTransport\\FFWDSelected",          // 25
    "TapeTransport\\FrameAdvanceIn",        // 26
    "TapeTransport\\FrameAdvanceOut",       // 27
    "TapeTransport\\FrameAdvanceSelected",  // 28
    "TapeTransport\\FrameRetreatIn",        // 29
    "TapeTransport\\FrameRetreatOut",       // 30
    "TapeTransport\\FrameRetreatSelected",  // 31
    "TapeTransport\\GoToEndIn",             // 32
    "TapeTransport\\GoToEndOut",            // 33
    "TapeTransport\\GoToEndSelected",       // 34
    "TapeTransport\\PauseIn",               // 35
    "TapeTransport\\PauseInSelected",       // 36
    "TapeTransport\\PauseOut",              // 37
    "TapeTransport\\PauseSelected",         // 38
    "TapeTransport\\PlayIn",                // 39
    "TapeTransport\\PlayOut",               // 40
    "TapeTransport\\PlaySelected",          // 41
    "TapeTransport\\ReverseIn",             // 42
    "TapeTransport\\ReverseOut",            // 43
    "TapeTransport\\ReverseSelected",       // 44
    "TapeTransport\\RewindIn",              // 45
    "TapeTransport\\RewindOut",             // 46
    "TapeTransport\\RewindSelected",        // 47
    "TapeTransport\\SequenceIn",            // 48
    "TapeTransport\\SequenceOut",           // 49
    "TapeTransport\\SequenceSelected",      // 50
    "TapeTransport\\TTPanel",               // 51
    "TapeTransport\\TTTab",                 // 52
    "TapeTransport\\ViewPanel",             // 53
    "TapeTransport\\ExitPanel",             // 54
    "TapeTransport\\PopupPanel",            // 55
    "TapeTransport\\ZoomInIn",              // 56
    "TapeTransport\\ZoomInOut",             // 57
    "TapeTransport\\ZoomInSelected",        // 58
    "TapeTransport\\ZoomOutIn",             // 59
    "TapeTransport\\ZoomOutOut",            // 60
    "TapeTransport\\ZoomOutSelected",       // 61
    "TapeTransport\\OKIn",                  // 62
    "TapeTransport\\OKOut",                 // 63
    "TapeTransport\\OKSelected",            // 64
    "TapeTransport\\SliderIn",              // 65
    "TapeTransport\\SliderOut",             // 66
    "TapeTransport\\SliderSelected",        // 67
    "..\\FRONTEND\\POPUP",                  // 68
    "..\\FRONTEND\\Scrollbar_mid",          // 69
    "..\\FRONTEND\\Scrollbar_top",          // 70
    "..\\FRONTEND\\Scrollbar_top_selected", // 71
    "..\\FRONTEND\\Scrollbar_top_pressed",  // 72
    "..\\FRONTEND\\Scrollbar_bot",          // 73
    "..\\FRONTEND\\Scrollbar_bot_selected", // 74
    "..\\FRONTEND\\Scrollbar_bot_pressed",  // 75
    "..\\FRONTEND\\Scroll_slider_out",      // 76
    "..\\FRONTEND\\Scroll_Slider_selected", // 77
    "..\\FRONTEND\\Scroll_Slider_in",       // 78
};

// Looked up through the text table in this order into gHud.texts; entry 72 must stay the one
// HUD_TEXT_FORENSIC_RUN names. Null entries leave their texts null, which Hud_ShowMessageByIndex
// and Hud_ShowTimedImage treat as nothing to show.
const char *const gHudTextKeys[HUD_TEXT_COUNT] = {
    "AR_TITLE",                        // 0
    "AR_CONTROL",                      // 1
    "GAME_OVER",                       // 2
    "DEAD",                            // 3
    "KILLED_IN_CAR_CRASH",             // 4
    "INJURED",                         // 5
    "UNINJURED",                       // 6
    "NPC",                             // 7
    "NPC_POSSESSIVE",                  // 8
    "OTHER_DEAD",                      // 9
    "OTHER_INJURIES",                  // 10
    "CLICK_TO_CONTINUE",               // 11
    "WATCHING",                        // 12
    "FROM",                            // 13
    "AR_CONTROL_CUSTOM",               // 14
    "SCHEM_SHOT_NO",                   // 15
    "CASUALITY_HEADING",               // 16
    "POINTS_AVAILABLE",                // 17
    "SHOT_NUMBER_HEADING",             // 18
    "SUB_TOTAL",                       // 19
    "YOUR_SCORE",                      // 20
    "TIME_BONUS",                      // 21
    "NO_SHOT_FIRED",                   // 22
    "ACCURACY_BONUS",                  // 23
    "SHOT_PENALTY",                    // 24
    "SCENERY_RICOCHET",                // 25
    "SCENERY_LODGE",                   // 26
    "LIMO_RICOCHET",                   // 27
    "LIMO_LODGE",                      // 28
    "HIT_ELSEWHERE",                   // 29
    "SCORE_INJURED",                   // 30
    "SCORE_KILLED",                    // 31
    "SCORE_HIT_DEAD_BODY",             // 32
    "SCORE_EXIT",                      // 33
    "HEART",                           // 34
    "DEAD_HEART",                      // 35
    "BRAIN",                           // 36
    "INTO_THE_AIR",                    // 37
    "THE_SCENERY",                     // 38
    "VERB_HIT",                        // 39
    "VERB_SMASH",                      // 40
    "VERB_NICKED",                     // 41
    "VERB_EXITED",                     // 42
    "RICOCHET",                        // 43
    "LODGED",                          // 44
    "VEHICLE",                         // 45
    "VESSAR_LIMO",                     // 46
    "IN_THE_THE",                      // 47
    "IN_THE_FEMALE",                   // 48
    "IN_THE_MALE",                     // 49
    "KILLED_HIM",                      // 50
    "KILLED_HER",                      // 51
    "POSSESSIVE",                      // 52
    "KNOCKED",                         // 53
    "OFF",                             // 54
    "SHOT",                            // 55
    "AWAY",                            // 56
    nullptr,                           // 57
    nullptr,                           // 58
    nullptr,                           // 59
    nullptr,                           // 60
    nullptr,                           // 61
    nullptr,                           // 62
    nullptr,                           // 63
    nullptr,                           // 64
    nullptr,                           // 65
    nullptr,                           // 66
    nullptr,                           // 67
    nullptr,                           // 68
    nullptr,                           // 69
    nullptr,                           // 70
    "PRACTICE_RUN",                    // 71
    "FORENSIC_RUN",                    // 72
    "ANNOUNCE_1",                      // 73
    "ANNOUNCE_2",                      // 74
    "ANNOUNCE_3",                      // 75
    "ANNOUNCE_4",                      // 76
    "ANNOUNCE_5",                      // 77
    "BUTTON_EMAIL_SELF",               // 78
    "BUTTON_EMAIL_PROGRESS",           // 79
    "BUTTON_EMAIL_DONE",               // 80
    "BUTTON_EMAIL_CANT_CONNECT",       // 81
    "BUTTON_EMAIL_NETWORK_PROBLEM",    // 82
    "BUTTON_EMAIL_CONNECTION_TIMEOUT", // 83
    "BULLET_CAM",                      // 84
};

// Font 0 of the text module; every HUD print and the default for Hud_ShowMessage go through it.
bzFont *Hud_GetFont()
{
    return Text_GetFont(0);
}

void Hud_Load()
{
    // Freeing first lets Hud_Load run again without keeping the previous copies and images, and
    // leaves every slot null before loading, so a skipped or failed entry stays null.
    Hud_Free();
    Hud_ClearBanner();
    for (int32_t i = 0; i < HUD_TEXT_COUNT; ++i)
        if (gHudTextKeys[i])
            Text_Format(gHudTextKeys[i], &gHud.texts[i]);
    for (int32_t i = 0; i < HUD_IMAGE_COUNT; ++i)
    {
        char path[GAME_PATH_SIZE];
        // An image whose data path cannot be built is not loaded and keeps the null that Hud_Free
        // left.
        if (gHudImageNames[i] && Path_MakeDataPath(path, gHudImageNames[i], "HUD"))
            gHud.images[i] = bz_GetImgMap(path);
    }
    bz_Console_RegisterCommand("HudClock", "Show or hide the event clock", 2, ToggleClockCommand);
    bz_Console_RegisterCommand("HudVersion", "Show or hide the version line", 2,
                               ToggleVersionCommand);
}

// Each text pointer is handed to bz_MemFree and nulled; images are released only when loaded.
// Afterwards the tables are as after zero-initialisation, so drawing skips the images.
void Hud_Free()
{
    for (char *&text : gHud.texts)
    {
        bz_MemFree(text);
        text = nullptr;
    }
    for (bz_IMGMAP *&image : gHud.images)
    {
        if (image)
            bz_ReleaseImgMap(image);
        image = nullptr;
    }
}

void Hud_Draw(float, float now)
{
    // Stored first so that Show and Add calls made later in this frame and before the next one
    // stamp their start with this time.
    gHud.now = now;
    bzFont *font = Hud_GetFont();
    if (gHud.versionShown)
    {
        char version[32];
        // Builds "V" and the three kVersion numbers joined by dots, followed by the compiler's
        // __DATE__ string, at the top left.
        std::snprintf(version, sizeof version, "V%d.%d.%d", kVersion[0], kVersion[1], kVersion[2]);
        bz_Font_Printf(font, kPrintLeft, kVersionXY, kVersionXY, 0.0f, "%s  %s", version, __DATE__);
    }
    switch (*gGameShell.state)
    {
    // During play the run overlay (scope and scored-run marker) and the clock; in replay the tape
    // panel and the clock. Other states draw only the pointer, and only when the view seam reports
    // the mouse on screen.
    case GAME_STATE_PLAY:
        Hud_DrawRunOverlay(now);
        Hud_DrawClock(now);
        break;
    case GAME_STATE_REPLAY:
        gViewSeam.drawTapePanel();
        Hud_DrawClock(now);
        break;
    default:
        if (gViewSeam.mouseScreen())
            Hud_DrawPointer();
        break;
    }
    // Banner and messages come after the state's parts, so they are drawn over the scope mask and
    // the panel.
    Hud_DrawBanner(now);
    Hud_DrawMessages(now);
}

void Hud_DrawScope()
{
    // Level 2 hides the crosshair and scope too; level 1 still draws them, since only the texts
    // check for a non-zero level.
    if (gHud.hideLevel >= 2)
        return;
    // The image aspect scales the images' height only; the width stays at the image's own pixels.
    const float aspect = ViewPorts_GetImageAspect();
    if (!gHud.zoom)
    {
        DrawImageCentred(gHud.images[HUD_IMAGE_CROSSHAIR], kCentreX, kCentreY, aspect, 1.0f);
        return;
    }
    bz_IMGMAP *scope = gHud.images[HUD_IMAGE_SCOPE];
    DrawImageCentred(scope, kCentreX, kCentreY, aspect, 1.0f);
    const int32_t w = scope ? scope->width : 0;
    const int32_t h = scope ? scope->height : 0;
    // The mask bars fill the screen outside the scope image. With a 768 x 768 scope and aspect 1,
    // bx is 128 and by 0, so the top and bottom bars are 3 and 4 units tall around the screen edge
    // and the side bars 131 and 132 wide. With no scope image, w and h are 0 and the bars cover
    // the whole screen.
    const int32_t bx = (1024 - w) / 2;
    const int32_t by = (768 - static_cast<int32_t>(static_cast<float>(h) * aspect)) / 2;
    const float fx = static_cast<float>(bx);
    const float fy = static_cast<float>(by);
    // Each bar starts 1 unit beyond a screen edge and reaches a unit or two into the scope's
    // border, so the bars meet the image with no gap after rounding.
    DrawBar(-1.0f, -1.0f, kScreenW + 2.0f, fy + 3.0f);
    DrawBar(-1.0f, kScreenH - (fy + 1.0f), kScreenW + 2.0f, fy + 4.0f);
    DrawBar(-1.0f, -1.0f, fx + 3.0f, kScreenH + 2.0f);
    DrawBar(kScreenW - (fx + 1.0f), -1.0f, fx + 4.0f, kScreenH + 2.0f);
    // The disabled scope is laid over the scope at the flash alpha; a flash of 1 or more draws it
    // opaque.
    if (gHud.flash != 0.0f)
        DrawImageCentred(gHud.images[HUD_IMAGE_SCOPE_DISABLED], kCentreX, kCentreY, aspect,
                         gHud.flash);
}

void Hud_DrawRunOverlay(float)
{
    Hud_DrawScope();
    // The scored-run marker needs hide level 0, a scored run and a loaded text; the scope above is
    // drawn regardless of these.
    if (gHud.hideLevel != 0 || !*gGameShell.scoredRun || !gHud.texts[HUD_TEXT_FORENSIC_RUN])
        return;
    Text_SetColourAlpha(kRed, 1.0f);
    bz_Font_PrintString(Hud_GetFont(), gHud.texts[HUD_TEXT_FORENSIC_RUN], kPrintRight, kRunMarkX,
                        kRunMarkY, 0.0f);
    // Printing colour goes back to opaque white so the next prints are not red.
    Text_SetColourOpaque(kWhite);
}

void Hud_DrawClock(float now)
{
    if (gHud.hideLevel != 0 || !gHud.clockShown)
        return;
    // A test's eventTime hook replaces the game shell's clock; the frame number is truncated, so
    // 123.9 prints as 123.
    const float frame = gHud.eventTime ? gHud.eventTime(now) : gGameShell.eventTime(now);
    bz_Font_Printf(Hud_GetFont(), kPrintLeft, kClockX, kClockY, 0.0f, "%d",
                   static_cast<int32_t>(frame));
}

void Hud_DrawBanner(float now)
{
    if (gHud.hideLevel != 0)
        return;
    if (gHud.bannerImage)
    {
        // A banner image is drawn full size and opaque and wins over any banner text. It is still
        // drawn in the frame its time runs out and is cleared after.
        DrawImageCentred(gHud.bannerImage, kCentreX, kCentreY, 1.0f, 1.0f);
        if (gHud.bannerDuration != 0.0f && now - gHud.bannerStart >= gHud.bannerDuration)
            Hud_ClearBanner();
        return;
    }
    if (!gHud.bannerText)
        return;
    // A banner of no duration stays, opaque, until it is cleared: it is printed like a timed one
    // in its solid part rather than kept stored and never shown.
    float alpha = 1.0f;
    if (gHud.bannerDuration != 0.0f)
    {
        // t is the fraction of the duration gone. Up to 0.8 the text is solid; after that alpha
        // drops by 5 per unit of t, so t = 0.9 gives 0.5 and t = 1 would give 0, where the banner
        // is cleared instead.
        const float t = (now - gHud.bannerStart) / gHud.bannerDuration;
        if (t >= 1.0f)
        {
            Hud_ClearBanner();
            return;
        }
        if (t > kBannerSolid)
            alpha = 1.0f - (t - kBannerSolid) * kBannerFadeRate;
    }
    bzFont *font = Hud_GetFont();
    Hud_SetTextAlpha(font, alpha);
    // A long line is fitted to the screen's width less a margin on either side.
    TextFit_Print(font, gHud.bannerText, kPrintBanner, kCentreX, kBannerY, kScreenW - 40.0f,
                  kScreenH - 2.0f * kBannerY);
    // Alpha goes back to 1, but the font keeps the blend mode Hud_SetTextAlpha set.
    Hud_SetTextAlpha(font, 1.0f);
}

void Hud_DrawImageAt(bz_IMGMAP *image, float x, float y, float alpha)
{
    DrawImageCentred(image, x, y, 1.0f, alpha);
}

void Hud_DrawImageTurned(bz_IMGMAP *image, float x, float y, float scale, float angle)
{
    // Only an opaque draw exists here; nothing is drawn without the rotated-image call or an
    // image.
    if (!image || !bzgRenderTable.PDDraw2DImageRotated)
        return;
    // The scale applies to both sides, so a 64 x 32 image at scale 2 covers 128 x 64 units centred
    // on (x, y).
    const float w = static_cast<float>(image->width) * scale;
    const float h = static_cast<float>(image->height) * scale;
    bzgRenderTable.PDDraw2DImageRotated(x - w * 0.5f, y - h * 0.5f, w, h, 0, nullptr, 0, image,
                                        angle, 1.0f);
}

// Like the scope mask's bars, but with the caller's colour and no margins.
void Hud_DrawBox(float x, float y, float w, float h, uint32_t colour)
{
    if (bzgRenderTable.PDDraw2DRect)
        bzgRenderTable.PDDraw2DRect(x, y, w, h, colour, 0, nullptr, nullptr);
}

void Hud_DrawPointer()
{
    if (gHud.pointerHidden)
        return;
    // The pointer is the game shell's position in HUD units; the image is centred on it, not
    // placed by its corner.
    int32_t x = 0;
    int32_t y = 0;
    gGameShell.pointer(&x, &y);
    DrawImageCentred(gHud.images[HUD_IMAGE_POINTER], static_cast<float>(x), static_cast<float>(y),
                     1.0f, 1.0f);
}

void Hud_DrawMessages(float now)
{
    const bzViewport *view = CameraView();
    // Without a camera view the layout width falls back to the full 1024 units.
    const float width = view ? PixelsToUnits(view->width, false) : kScreenW;
    for (HudMessage &m : gHud.messages)
    {
        if (!m.font)
            continue;
        const float age = now - m.start;
        // A message is freed the first frame its age passes fade-in plus hold plus fade-out; freed
        // slots are not printed that frame.
        if (age > m.fadeIn + m.hold + m.fadeOut)
        {
            FreeSlot(m);
            continue;
        }
        float alpha = 1.0f;
        // Alpha rises linearly over the fade-in, stays 1 through the hold, then falls linearly.
        // With the defaults, age 3.55 is 0.5 into the fade-out, giving 0.5, then 0.35 after the
        // 0.7 factor.
        if (age < m.fadeIn)
            alpha = age / m.fadeIn;
        else if (age > m.fadeIn + m.hold)
            alpha = 1.0f - (age - m.fadeIn - m.hold) / m.fadeOut;
        // The font takes blend mode 7 for this message's print only; its own mode comes back.
        const uint32_t fontBlend = m.font->blendMode;
        Hud_SetTextAlpha(m.font, alpha * kMessageAlpha);
        // A centred message is centred on its x: the box it is laid out in starts half its
        // width to the left.
        const float box = kMessageWidth * width;
        // At a width of 1024 a centred message at x = 512 gets a 972.8-wide box starting at 25.6.
        const float left =
            static_cast<float>(m.x) - ((m.printFlags & kPrintCentreFlag) ? box * 0.5f : 0.0f);
        bz_Font_PrintString(m.font, m.text, m.printFlags, left, static_cast<float>(m.y), box);
        bz_Font_SetBlendMode(m.font, fontBlend);
    }
    // The text colour back to opaque white for whatever prints next.
    Text_SetWhiteAlpha(1.0f);
}

void Hud_ShowTimedImage(int32_t textIndex, float duration)
{
    // An index outside the table changes nothing.
    if (textIndex < 0 || textIndex >= HUD_TEXT_COUNT)
        return;
    // A null entry still replaces the banner text with null, which stops any banner text being
    // shown, while the old start and duration stay.
    gHud.bannerText = gHud.texts[textIndex];
    if (!gHud.bannerText)
        return;
    // The start is the last drawn frame's time; bannerImage is left alone, and if set it still
    // takes precedence when drawing.
    gHud.bannerStart = gHud.now;
    gHud.bannerDuration = duration;
}

// Resets both banner kinds and their timing to the zero state of gHud.
void Hud_ClearBanner()
{
    gHud.bannerText = nullptr;
    gHud.bannerImage = nullptr;
    gHud.bannerStart = 0.0f;
    gHud.bannerDuration = 0.0f;
}

void Hud_ShowMessage(const char *text)
{
    const float now = gHud.now;
    for (HudMessage &m : gHud.messages)
    {
        // Only messages with flag bit 0 are moved: each steps 25 units down per newer message.
        if (!m.font || !(m.flags & 1))
            continue;
        m.y += kMessageStep;
        // A message still before the end of its hold has its start moved back so its age equals
        // the hold, leaving only the fade-in's length before it fades. Started at 1.0 and shifted
        // at 2.0, its start becomes -1.0 and it is gone at 3.05. A message with no fade-out is
        // only moved.
        if (now - m.start < m.hold && m.fadeOut != 0.0f)
            m.start = now - m.hold;
    }
    const bzViewport *view = CameraView();
    const bzViewport *first = gGameViewPorts.view[GAME_VIEW_GAME];
    // The views are in display pixels, the message in HUD units.
    const int32_t vx = static_cast<int32_t>(PixelsToUnits(view ? view->x : 0, false));
    const int32_t vy = static_cast<int32_t>(PixelsToUnits(view ? view->y : 0, true));
    const int32_t vw =
        view ? static_cast<int32_t>(PixelsToUnits(view->width, false)) : GAME_VIRTUAL_WIDTH;
    const int32_t fx = static_cast<int32_t>(PixelsToUnits(first ? first->x : 0, false));
    const int32_t fy = static_cast<int32_t>(PixelsToUnits(first ? first->y : 0, true));
    // CameraView and first are both view[GAME_VIEW_GAME], so vx - fx and vy - fy are 0. With a
    // view 1024 units wide, x is (1024 - 480) / 2 + 240 = 512, the view's centre, and y is 50.
    const int32_t x = (vx - fx) + (vw - kMessageColumn) / 2 + kMessageColumn / 2;
    const int32_t y = (vy - fy) + kMessageTop;
    Hud_AddMessage(Hud_GetFont(), text, kPrintBanner, x, y, kMessageFadeIn, kMessageHold,
                   kMessageFadeOut, now, 1);
}

void Hud_ShowMessageByIndex(int32_t textIndex)
{
    // The index must be inside the table and its text loaded; otherwise nothing is shown.
    if (textIndex >= 0 && textIndex < HUD_TEXT_COUNT && gHud.texts[textIndex])
        Hud_ShowMessage(gHud.texts[textIndex]);
}

void Hud_AddMessage(bzFont *font, const char *text, uint32_t printFlags, int32_t x, int32_t y,
                    float fadeIn, float hold, float fadeOut, float start, uint32_t flags)
{
    // A null text adds nothing and leaves the slots as they were.
    if (!text)
        return;
    HudMessage *slot = nullptr;
    for (HudMessage &m : gHud.messages)
        if (!m.font)
        {
            slot = &m;
            break;
        }
    // With no free slot, the oldest slot whose start is before a second past gHud.now is reused.
    // If all three start later than that, the new message is dropped.
    if (!slot)
        for (HudMessage &m : gHud.messages)
            if (m.start < gHud.now + 1.0f && (!slot || m.start < slot->start))
                slot = &m;
    if (!slot)
        return;
    // A font is what marks the slot used; the default one stands in for none.
    slot->font = font ? font : bz_Font_GetDefault();
    // Texts longer than 127 characters are cut, and the last byte is always set to the terminator
    // since strncpy leaves it unset when the text fills the buffer.
    std::strncpy(slot->text, text, HUD_MESSAGE_SIZE - 1);
    slot->text[HUD_MESSAGE_SIZE - 1] = 0;
    slot->printFlags = printFlags;
    slot->x = x;
    slot->y = y;
    slot->fadeIn = fadeIn;
    slot->hold = hold;
    slot->fadeOut = fadeOut;
    slot->start = start;
    slot->flags = flags;
}

// Clears the banner too, unlike Hud_ClearCounters, which frees only the message slots.
void Hud_ClearAll()
{
    Hud_ClearBanner();
    for (HudMessage &m : gHud.messages)
        FreeSlot(m);
}

void Hud_SetTextAlpha(bzFont *font, float alpha)
{
    // Sets the shared text colour, so the alpha holds for every print until it is set again. The
    // blend mode is stored on the font and stays after the print.
    Text_SetWhiteAlpha(alpha);
    bz_Font_SetBlendMode(font, kTextBlendMode);
}

void Hud_ShowPointer()
{
    gHud.pointerHidden = 0;
}

void Hud_HidePointer()
{
    gHud.pointerHidden = 1;
}

void Hud_ToggleClock()
{
    gHud.clockShown = !gHud.clockShown;
}

// Steps 0, 1, 2 and back to 0.
void Hud_CycleHideLevel()
{
    gHud.hideLevel = (gHud.hideLevel + 1) % 3;
}

void Hud_ToggleVersionLine()
{
    gHud.versionShown = !gHud.versionShown;
}

// Both values are only stored here for the free view's cursor to read.
void Hud_SetMouseMount(int32_t mounted, int32_t moving)
{
    gHud.mounted = mounted;
    gHud.moving = moving;
}

void Hud_SetScope(int32_t zoom, float flash)
{
    gHud.zoom = zoom;
    gHud.flash = flash;
}

// The colour is stored even when there is no game view to give it to.
void Hud_SetAmbientColour(bzColour colour)
{
    gHud.ambient = colour;
    if (bzViewport *v = gGameViewPorts.view[GAME_VIEW_GAME])
        bz_Viewport_SetAmbientColour(v, colour);
}

void Hud_InitAmbientColour()
{
    // The level's flag word that goes with it is cleared by the render driver's start beside
    // this call.
    gHud.ambient = HUD_DEFAULT_AMBIENT;
}

int32_t Hud_TookMouse()
{
    // With no input the mouse counts as not taken.
    const GameInput *input = gGameShell.input;
    return input ? input->mouseTaken : 0;
}

void Hud_ClearCounters()
{
    // The HUD's three counted things are its message slots, each timing its own fade: the
    // menu's opening and the run's end free them, so that no message of the run stays over the
    // menu or runs on into the replay. The banner is the level reset's and the front end's to
    // clear.
    for (HudMessage &m : gHud.messages)
        FreeSlot(m);
}
