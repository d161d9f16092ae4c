// The engine frame driver: the once-a-frame sequence around rendering. Before the frame the
// engine's timers, animations and the first render-point hooks; the frame itself
// (bz_Engine_RenderFrame: particles, scene begin, every enabled viewport, glow, GUI, screen
// fade, console, debug text, frame statistics, mouse pointer, the 2-D flush); the present; the
// end of the frame. Beside it: the frame-rate meter, the screen fade with its blocking loop,
// the display aspect, the text render-state setters and the software mouse pointer.
//
// The neighbours (sound, input, the action replay's frame hook and the dynamics controller's
// render-point lists) are reached through hooks that are null until their owners install them;
// a null hook is skipped. The engine's start-up installs the action replay's.
#pragma once

#include "maths/Types.h"

#include <cstddef>
#include <cstdint>

struct bz_IMGMAP;
struct bzFont;
struct bzViewport;

// Hooks of the neighbours the frame calls.
struct bzEngineFrameHooks
{
    void (*soundUpdate)();          // end of the frame
    void (*inputUpdate)();          // in the present
    void (*replayFrame)();          // the action replay's per-frame hook
    void (*renderPoint)(int32_t n); // the dynamics controller's lists of render point n (0-2)
};
void bz_Engine_SetFrameHooks(const bzEngineFrameHooks *hooks);
// The hooks installed now.
bzEngineFrameHooks bz_Engine_GetFrameHooks();

// Switches of the frame.
struct bzEngineSwitches
{
    int32_t particlesOff;
    int32_t particleGuard;
    int32_t glow;
    int32_t debugMessages;
    int32_t renderSkip; // set: the frame draws no 3-D scene (no viewport), only the 2-D layers
};
extern bzEngineSwitches bzgEngineSwitches;

// The frame.
void bz_Engine_FrameUpdate();
int32_t bz_Engine_RenderFrame();
void bz_Engine_PresentFrame();
void bz_Engine_EndFrame();
// Shows what stands now without running a frame: the enabled viewports, the screen fade's veil
// at its level (a fade that has reached its end is left for the next frame to finish), the
// mouse pointer and the queued 2-D records, then the present. No timer, animation, particle,
// render-point list or frame hook runs, the frame counter and the clocks stay as they are, and
// the engine GUI, the console and the statistics are not drawn.
void bz_Engine_ShowStillFrame();
// Reads the high-resolution counter (the timer slots of kind 1 tick), then runs the first
// render point's lists.
void bz_Engine_StartRenderPoint();
// The frame's render lists released (the scene walk's lists emptied), then the first render
// point started as at the end of a frame (the high-resolution counter read and the first render
// point's lists run). The game's event reset calls it, so that the new run starts with no list
// of the last frame's scene. The end of a frame leaves the lists to the next frame's walk, which
// empties them when it opens its batches.
void bz_Engine_ReleaseRenderLists();
void bz_Engine_ResetFrame();
void bz_Engine_ClearResetFlag();
int32_t bz_Engine_GetResetFlag();
// Milliseconds spent in bz_Engine_RenderFrame since the start.
uint32_t bz_Engine_GetRenderTime();

// Memory diagnostics: a request of level 1-5 makes the present print the report and clear the
// request. Level 1 prints the memory summary; 2 also the loaded images; 3 the loaded models;
// 4 the lump allocation and processed counts per type.
extern int32_t bzgEngineDiagnostics;
void bz_Engine_MemoryDiagnostics();
// Formats one line into a 4,096-byte buffer, hands it to the debug text sink followed by a
// line feed, and prints it with a line feed to the standard output.
void bz_Engine_DebugPrint(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The engine clock in seconds: with the replay's fixed frame times, the sum of the fixed
// frame times of the frames presented so far; else the clock's elapsed engine time.
float bz_Engine_Now();
// Sets the fixed-step sum above (seconds); the fixed frame times of later frames add to it.
void bz_Engine_SetFixedTime(float seconds);

// Frame-rate meter: counts frames; every 10th call refreshes the rate.
void bz_Engine_MeasureFrameRate();
float bz_Engine_GetFrameRate();
void bz_Engine_ResetFrameRate();

// Screen fade. Modes: 0 off, 1 fading in, 2 fading out, 3 held out, 4 constant tint.
enum : int32_t
{
    BZ_FADE_OFF = 0,
    BZ_FADE_IN = 1,
    BZ_FADE_OUT = 2,
    BZ_FADE_HELD = 3,
    BZ_FADE_TINT = 4,
};
typedef void (*bzFadeCallback)(int32_t fadedIn);
// Starts a fade; unless noWait is set it runs whole frames until the fade is done. A duration
// that is not a positive number completes in the first frame.
void bz_Engine_FadeScreen(bzFadeCallback callback, int32_t fadeIn, float duration, bzColour colour,
                          int32_t noWait);
void bz_Engine_FadeIn(bzFadeCallback callback, float duration, bzColour colour, int32_t noWait);
void bz_Engine_FadeOut(bzFadeCallback callback, float duration, bzColour colour, int32_t noWait);
void bz_Engine_SetTint(bzColour colour, float alpha);
void bz_Engine_ClearFade();
float bz_Engine_GetFadeAlpha();
int32_t bz_Engine_GetFadeMode();
void bz_Engine_DrawScreenFade();

// Display: width and height in pixels, and the aspect the picture is meant to have.
void bz_Display_SetSize(int32_t width, int32_t height);
// The size last set (either pointer may be null).
void bz_Display_GetSize(int32_t *width, int32_t *height);
// Reading back the frame about to be shown, for developer pictures: each back end installs its
// reader as it sets up a display (the last set up is asked). A reader copies the back buffer's
// width x height pixels from the top left into rgba as red, green, blue and alpha bytes, top row
// first (width x height x 4 bytes), and answers 0, or 29 for a null buffer, a size that is not
// positive or larger than its display, or a display that is not up.
typedef int32_t (*bzFrameReader)(uint8_t *rgba, int32_t width, int32_t height);
void bz_Display_SetFrameReader(bzFrameReader reader);
// The installed reader's answer; 29 while no display has installed one.
int32_t bz_Display_ReadFrame(uint8_t *rgba, int32_t width, int32_t height);
// display aspect = aspect, ratio = width / height, pixel aspect = aspect / ratio; then every
// viewport's aspect is recomputed. Called by a back end's display set-up, where the step is
// also known as the engine's frame-ratio update (bz_Engine_SetFrameTime): one function, kept
// under this one name.
void bz_Display_SetAspect(float aspect);

// One mode of the display's mode list: its size and its pixel format code (23 a 16-bit
// format, 22 a 32-bit one).
struct bzDisplayMode
{
    int32_t width;
    int32_t height;
    int32_t format;
};
// Sets the display layer's windowed flag (bzgWindowed), which the display set-up of either back
// end also sets.
void bz_Display_SetWindowed(int32_t windowed);
// The index of the first mode of that size whose format is 23 for 16 bits or 22 for 32 bits
// (other depths never match); -1 with last error 9 when none matches; 27 (the windowed-mode
// code) while the display runs in a window.
int32_t bz_Display_FindMode(const bzDisplayMode *modes, int32_t count, int32_t width,
                            int32_t height, int32_t bits);
// Asks the renderer for the mode (slot 49) and answers its error unchanged. The back end
// chooses the mode (the nearest it has, or its own for a size of 0) and its set-up leaves the
// chosen mode's size in the display size (bz_Display_SetSize). On success the particle-emitter
// pool is rebuilt, the console is laid out over the display size (the console's screen size
// becomes it), the device buffers are made (slot 69), and 0 is answered.
int32_t bz_Display_ChangeMode(int32_t adapter, int32_t width, int32_t height, int32_t viewWidth,
                              int32_t viewHeight, float aspect, uint32_t flags,
                              int32_t refreshRate);

// The current display object: the previous one is released, the new one (null allowed) takes
// one reference.
void bz_Display_SetCurrent(bz_IMGMAP *display);
bz_IMGMAP *bz_Display_GetCurrent();

// The render-state word is the target of 2-D drawing (null: the whole screen): the renderer is
// told of the new one (slot 43), which becomes current; the one before is answered.
bzViewport *bz_RenderState_Note(bzViewport *state);
// Engine start of the image layer: marked started, its folder text cleared, then the
// renderer's image resources (slot 21).
void bz_Engine_InitImageResources();

// The glow parameters through the renderer (slots 66 and 67): intensity (stored from an
// integer), colour word, near and far tap offsets in texels of the glow target.
void bz_RenderState_GetEffectParams(float *intensity, uint32_t *colour, float *nearOffset,
                                    float *farOffset);
void bz_RenderState_SetEffectParams(int32_t intensity, uint32_t colour, float nearOffset,
                                    float farOffset);
// The standard library's quicksort.
void bz_Sort(void *base, size_t count, size_t size, int (*compare)(const void *, const void *));

// Text render state: colour row index (0-31; other indices are ignored) gets the corners
// (first = word0, second = word1, third = word2, fourth = word3) and the flag word.
void bz_RenderState_SetColourSet(int32_t index, uint32_t word1, uint32_t word0, uint32_t word2,
                                 uint32_t word3, uint32_t flag);
bzFont *bz_Font_GetFromTable(int32_t n);
void bz_Font_SetScale(bzFont *font, float scaleX, float scaleY);
void bz_Font_SetLineGap(bzFont *font, float gap);
void bz_Font_SetSpacing(bzFont *font, float spacing);
// Answers the previous colour number (0 for a null font).
int32_t bz_Font_SetColourIndex(bzFont *font, int32_t colour);
// The two words the text code does not read (null fonts ignored).
void bz_Font_SetBlendMode(bzFont *font, uint32_t mode);
void bz_Font_SetSpareWord(bzFont *font, uint32_t word);
void bz_Text_SetScale(float x, float y);
// The 2-D layer's coordinate scale (bzg2DScaleX and bzg2DScaleY), 1.0 each at start.
void bz_Engine_Set2DScale(float x, float y);

// Glow.
void bz_Glow_Enable();
void bz_Glow_Setup();
void bz_Glow_SetParams(float a, uint32_t unused, float b);
void bz_Glow_GetParams(float *a, float *b);

// Mouse pointer: null selects the built-in arrow (32 x 32, "MousePointer"), made once.
void bz_MousePointer_Set(bz_IMGMAP *image);
void bz_MousePointer_Show();
void bz_MousePointer_Hide();
void bz_MousePointer_Draw();
int32_t bz_MousePointer_IsVisible();
bz_IMGMAP *bz_MousePointer_GetImage();
// Gives back the pointer images (engine shut-down).
void bz_MousePointer_Release();
// The mouse pad's position and click word (handed out and reset); outs may be null.
void bz_Mouse_GetPosition(int32_t *x, int32_t *y, uint32_t *clicks);
void bz_Mouse_GetMovement(int32_t *dx, int32_t *dy, uint32_t *clicks);
