// The HUD: everything drawn flat over the 3-D view in a space of 1024 x 768 units (centre
// (512, 384)): the rifle's crosshair or scope mask, the marker of a scored run, the event
// clock, a banner text, on-screen messages, the mouse pointer and the version line. It owns the
// two tables that other modules index: the 79 HUD images (loaded from "DATA\HUD\%s") and the 85
// HUD texts (copies of the text table's entries). Main thread only.
#pragma once

#include "maths/Types.h"

#include <cstdint>

struct bz_IMGMAP;
struct bzFont;

constexpr int32_t HUD_IMAGE_COUNT = 79;
constexpr int32_t HUD_TEXT_COUNT = 85;
constexpr int32_t HUD_MESSAGE_SLOTS = 3;
constexpr int32_t HUD_MESSAGE_SIZE = 128; // 127 characters and a terminator

// Images by index that the HUD itself draws.
enum : int32_t
{
    HUD_IMAGE_CROSSHAIR = 0,
    HUD_IMAGE_SCOPE = 1,
    HUD_IMAGE_CROSSHAIR_DISABLED = 2,
    HUD_IMAGE_SCOPE_DISABLED = 3,
    HUD_IMAGE_POINTER = 19,
};
// Texts by index that the HUD itself prints.
constexpr int32_t HUD_TEXT_FORENSIC_RUN = 72;

constexpr bzColour HUD_DEFAULT_AMBIENT = 0xFF666672;

struct HudMessage
{
    bzFont *font; // null: a free slot
    char text[HUD_MESSAGE_SIZE];
    uint32_t printFlags;
    int32_t x;
    int32_t y;
    float fadeIn;
    float hold;
    float fadeOut;
    float start;
    uint32_t flags; // bit 0: moves down when a newer message arrives
};

struct GameHud
{
    bz_IMGMAP *images[HUD_IMAGE_COUNT];
    char *texts[HUD_TEXT_COUNT];
    // Switches, all 0 at start.
    int32_t pointerHidden;
    int32_t versionShown;
    int32_t clockShown;
    int32_t hideLevel; // 0 everything, 1 no texts, panel or pointer, 2 also no crosshair
    int32_t mounted;
    int32_t moving;
    // The banner: a HUD text (or none), its start and duration (0: until cleared), and an
    // image slot cleared with it.
    const char *bannerText;
    float bannerStart;
    float bannerDuration;
    bz_IMGMAP *bannerImage;
    HudMessage messages[HUD_MESSAGE_SLOTS];
    bzColour ambient;
    // The rifle's scope as the game camera sets it: zoomed in, and the disabled image's alpha
    // after a shot.
    int32_t zoom;
    float flash;
    // The time of the frame drawn last; new messages start then.
    float now;
    // The event clock (film frames) of a time; the game's own unless a test sets one.
    float (*eventTime)(float time);
};

extern GameHud gHud;

// The names of the HUD images and the keys of the HUD texts, by index (null for unused).
extern const char *const gHudImageNames[HUD_IMAGE_COUNT];
extern const char *const gHudTextKeys[HUD_TEXT_COUNT];

// Clears the banner, looks up and copies the 85 texts, loads the 79 images (a missing one
// stays null) and registers the console commands "HudClock" and "HudVersion".
void Hud_Load();
// Gives the texts and images back.
void Hud_Free();
// The frame's HUD, after the 3-D views.
void Hud_Draw(float frameTime, float now);
void Hud_DrawScope();
void Hud_DrawRunOverlay(float now);
void Hud_DrawClock(float now);
void Hud_DrawBanner(float now);
void Hud_DrawPointer();
// An image centred on (x, y) at the alpha, in the 1024 x 768 space; nothing for a null image.
void Hud_DrawImageAt(bz_IMGMAP *image, float x, float y, float alpha);
// An image centred on (x, y), scaled and turned by the angle (degrees), opaque.
void Hud_DrawImageTurned(bz_IMGMAP *image, float x, float y, float scale, float angle);
// A filled box of the colour (ARGB).
void Hud_DrawBox(float x, float y, float w, float h, uint32_t colour);
void Hud_DrawMessages(float now);

// HUD text N becomes the banner from now for duration seconds (0: until cleared).
void Hud_ShowTimedImage(int32_t textIndex, float duration);
void Hud_ClearBanner();
// A new message below the top of the game view; older ones step down and start fading.
void Hud_ShowMessage(const char *text);
// The same with HUD text N; nothing for an index outside the table or an empty entry. Nothing
// in the game shows a HUD text as a message yet: it is there for a caller that wants one of
// the table's texts (a developer command, a script event) rather than a text of its own.
void Hud_ShowMessageByIndex(int32_t textIndex);
void Hud_AddMessage(bzFont *font, const char *text, uint32_t printFlags, int32_t x, int32_t y,
                    float fadeIn, float hold, float fadeOut, float start, uint32_t flags);
void Hud_ClearAll();
// White text with alpha x 255 for the next prints.
void Hud_SetTextAlpha(bzFont *font, float alpha);

// The pointer drawn outside the run and the replay's free view. The front end shows it at each
// screen's start; nothing in the game hides it: a screen, console command or tool that wants
// the view bare would call Hud_HidePointer. The free view's cursor shows either way.
void Hud_ShowPointer();
void Hud_HidePointer();
void Hud_ToggleClock();
void Hud_CycleHideLevel();
void Hud_ToggleVersionLine();
// The free view's cursor, as the input's pick of each frame sets it: mounted while the pointer
// stands on an actor, moving while that actor moves.
void Hud_SetMouseMount(int32_t mounted, int32_t moving);
// The scope state: zoomed in, and the disabled image's alpha; the render driver sets it each
// frame from the game camera's zoom and the rifle.
void Hud_SetScope(int32_t zoom, float flash);
// Stores the game view's ambient colour and gives it to the view; the level's environment
// sets it from its "AMBIENT" section.
void Hud_SetAmbientColour(bzColour colour);
void Hud_InitAmbientColour();
// The font the HUD prints with.
bzFont *Hud_GetFont();
// 1 when the tape panel or another element drawn over the view took the mouse this frame: the
// input's mouse-taken word, which its poll clears and the tape panel's update sets.
int32_t Hud_TookMouse();
// The menu's opening and the run's end clear the HUD's three counters: its three message
// slots, each with its own fade clock. The banner stays.
void Hud_ClearCounters();
