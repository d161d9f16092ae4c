/*
 * Runs the replay's tape-transport panel: the transport, zoom, view-sequence and exit buttons
 * along the bottom of the screen, the position slider, and the keyboard controls that press the
 * same buttons. Each frame TapePanel_InputHook reads the pointer and wheel, times the panel on the
 * system clock and calls TapePanel_Update. That applies wheel zoom, slides the panel by
 * openFraction and, once the panel is fully open, hands the mouse to TapePanel_HandleMouse for
 * hover, presses and slider drags. Every press goes through Replay_PressButton, which drives
 * playback through the replay control's hook table and lights the button; Replay_SyncButtons
 * relights whichever transport button matches the actual rate. TapeTransport_ResetModule leaves
 * hit boxes and translated captions unset, so TapePanel_Layout must run before the mouse is
 * handled.
 */
#include "game/replay/TapeTransport.h"

#include "core/Clock.h"
#include "device/ImageRecord.h"
#include "game/common/GameControls.h"
#include "game/common/GameServices.h"
#include "game/common/GameState.h"
#include "game/common/ShotRecord.h"
#include "game/replay/BulletCamera.h"
#include "game/replay/ReplayControl.h"
#include "game/replay/ReplayViews.h"
#include "game/view/Camera.h"
#include "game/view/Hud.h"
#include "render/Font.h"

#include <cmath>

namespace
{
// Passed to Replay_Zoom as degrees a second: positive zooms out and negative zooms in.
constexpr float kZoomRate = 20.0f;  // degrees a second while held
// Each wheel unit becomes ten steps of 0.01 s at 20 degrees a second, so one notch changes the
// view by 10 × 20 × 0.01 = 2 degrees.
constexpr float kWheelStep = 0.01f; // a wheel step zooms for this long
constexpr int32_t kWheelStepsPerUnit = 10;
// A momentary button stays lit this many seconds after its press; see TapePanel_ExpireButtons.
constexpr float kMomentaryLight = 0.1f;
constexpr int32_t kToStart = -100000000;
// The pointer counts as over the panel when its y is at least this value on the 768-high screen.
constexpr float kPanelTop = 653.0f;
// openFraction moves 5 a second, so a full slide takes 0.2 s.
constexpr float kPanelSpeed = 5.0f;
constexpr float kLongestPanelStep = 0.1f; // s: a long stall does not throw the panel open
// The pointer must stay off the panel for more than this many seconds before the panel starts to
// close.
constexpr float kPanelLinger = 0.75f;
constexpr float kButtonY = 728.0f;
constexpr int32_t kButtonSize = 32;
// The slider track runs from x 82 to 359 at y 689. A grab must land within kSliderReach of that y,
// and a grab up to kSliderReach past either end snaps to that end.
constexpr float kSliderX = 82.0f;
constexpr float kSliderLength = 277.0f;
constexpr float kSliderY = 689.0f;
constexpr float kSliderReach = 10.0f;

// Images by HUD image index (out, in, selected, in and selected), group x, flags.
struct ButtonRow
{
    int32_t images[4];
    const char *caption;
    float groupX;
    int32_t flags;
};
// Row order must match the TAPE_* button numbers. The transport buttons must run contiguously from
// TAPE_BACK_TO_START to TAPE_GO_TO_END, because TapePanel_UnlightTransport and Replay_PressButton
// treat that range as one group.
const ButtonRow kButtons[TAPE_BUTTON_COUNT] = {
    {{21, 20, 22, -1}, "TT_BACK_TO_START", 50.0f, 0},
    {{46, 45, 47, -1}, "TT_REWIND", 50.0f, 0},
    {{43, 42, 44, -1}, "TT_REVERSE", 50.0f, 0},
    {{30, 29, 31, -1}, "TT_FRAME_RETREAT", 50.0f, TAPE_MOMENTARY},
    {{37, 35, 38, 36}, "TT_PAUSE", 50.0f, 0},
    {{27, 26, 28, -1}, "TT_FRAME_ADVANCE", 50.0f, TAPE_MOMENTARY},
    {{40, 39, 41, -1}, "TT_PLAY", 50.0f, 0},
    {{24, 23, 25, -1}, "TT_FFWD", 50.0f, 0},
    {{33, 32, 34, -1}, "TT_GO_TO_END", 50.0f, 0},
    {{60, 59, 61, -1}, "TT_ZOOM_OUT", 600.0f, TAPE_HELD},
    {{57, 56, 58, -1}, "TT_ZOOM_IN", 600.0f, TAPE_HELD},
    {{49, 48, 50, -1}, "TT_PREV", 600.0f, TAPE_HIDDEN},
    {{49, 48, 50, -1}, "TT_SEQUENCE", 600.0f, TAPE_POPUP},
    {{63, 62, 64, -1}, "TT_OK", 880.0f, TAPE_MOMENTARY},
};

TapeTransportState &S()
{
    return gTapeTransport;
}

// True only while playing back, not paused, and at a nonzero rate.
bool Moving()
{
    const ReplayControlHooks &h = gReplayControl.hooks;
    return h.isPlayingBack() && !h.isPaused() && h.rate() != 0.0f;
}
} // namespace

// hovered and sliderFraction use -1 to mean "none", so a zero-filled state alone would mark button
// 0 as hovered.
TapeTransportState gTapeTransport = []
{
    TapeTransportState s{};
    s.hovered = -1;
    s.sliderFraction = -1.0f;
    return s;
}();

// Wipes the whole state, then copies each row's images, flags, group x and caption key.
void TapeTransport_ResetModule()
{
    TapeTransportState &s = S();
    s = TapeTransportState{};
    for (int32_t i = 0; i < TAPE_BUTTON_COUNT; ++i)
    {
        const ButtonRow &row = kButtons[i];
        TapeButton &b = s.buttons[i];
        b.imageOut = row.images[0];
        b.imageIn = row.images[1];
        b.imageSelected = row.images[2];
        b.imageInSelected = row.images[3];
        b.centreX = row.groupX;
        b.caption = row.caption;
        b.flags = row.flags;
    }
    s.hovered = -1;
    s.sliderFraction = -1.0f;
}

// Lit state.

void TapePanel_LightButton(int32_t button, float now)
{
    if (button < 0 || button >= TAPE_BUTTON_COUNT)
        return;
    // lit is a float used as a flag (nonzero means lit). pressTime is what TapePanel_ExpireButtons
    // measures against.
    S().buttons[button].lit = 1.0f;
    S().buttons[button].pressTime = now;
}

void TapePanel_UnlightButton(int32_t button)
{
    if (button >= 0 && button < TAPE_BUTTON_COUNT)
        S().buttons[button].lit = 0.0f;
}

int32_t TapePanel_IsLit(int32_t button)
{
    return button >= 0 && button < TAPE_BUTTON_COUNT && S().buttons[button].lit != 0.0f;
}

void TapePanel_UnlightTransport()
{
    for (int32_t i = TAPE_BACK_TO_START; i <= TAPE_GO_TO_END; ++i)
        S().buttons[i].lit = 0.0f;
}

// Only momentary buttons expire. For example, frame advance pressed at now = 5.0 goes dark on the
// first call with now past 5.1.
void TapePanel_ExpireButtons(float now)
{
    for (TapeButton &b : S().buttons)
        if ((b.flags & TAPE_MOMENTARY) && b.lit != 0.0f && now - b.pressTime > kMomentaryLight)
            b.lit = 0.0f;
}

// Held buttons (the zooms) go dark on every frame the mouse is not pressing them, so their light
// lasts only while they are held.
void TapePanel_ReleaseHeldButtons()
{
    for (TapeButton &b : S().buttons)
        if (b.flags & TAPE_HELD)
            b.lit = 0.0f;
}

// Shuts the panel at once, with no slide.
void TapePanel_Close()
{
    S().openFraction = 0.0f;
}

void TapePanel_Reset(float now)
{
    S().hoverTime = 0.0f;
    S().hovered = -1;
    if (ViewPopup_IsOpen())
        ViewPopup_Close(now);
}

// The transport.

void Replay_GoToStart()
{
    gReplayControl.hooks.play(kToStart);
}

// When playback is stopped, this presses pause, which resumes because the pause case resumes
// whenever the effective rate is 0.
void Replay_EnsureMoving(float frameTime, float now)
{
    if (Moving())
        return;
    Replay_PressButton(TAPE_PAUSE, frameTime, now);
}

void Replay_PressButton(int32_t button, float frameTime, float now)
{
    const ReplayControlHooks &h = gReplayControl.hooks;
    if (button < 0 || button >= TAPE_BUTTON_COUNT)
        return;
    // Any press promotes an untouched view to touched; the free view stays free.
    if (gReplayViews.viewMode == REPLAY_VIEW_UNTOUCHED)
        gReplayViews.viewMode = REPLAY_VIEW_TOUCHED;
    switch (button)
    {
    case TAPE_BACK_TO_START: Replay_GoToStart(); break;
    case TAPE_REWIND:
    case TAPE_REVERSE:
        // Rewind runs at -9 and reverse at -1. Playback is only started when the tape is not
        // already at its oldest end.
        h.setRate(button == TAPE_REWIND ? -9.0f : -1.0f);
        if (!h.atOldestEnd())
            Replay_EnsureMoving(frameTime, now);
        break;
    case TAPE_FRAME_RETREAT:
        h.pause();
        h.play(-1);
        break;
    case TAPE_PAUSE:
        // Pause toggles on the effective rate, not on the lit state of the button.
        if (h.effectiveRate() == 0.0f)
            h.resume();
        else
            h.pause();
        break;
    case TAPE_FRAME_ADVANCE:
        h.pause();
        h.stepFrame();
        break;
    case TAPE_PLAY:
    case TAPE_FFWD:
        h.setRate(button == TAPE_FFWD ? 9.0f : 1.0f);
        if (!h.atNewestEnd())
            Replay_EnsureMoving(frameTime, now);
        break;
    case TAPE_GO_TO_END: h.playMany(); break;
    case TAPE_ZOOM_OUT: Replay_Zoom(kZoomRate, frameTime); break;
    case TAPE_ZOOM_IN: Replay_Zoom(-kZoomRate, frameTime); break;
    case TAPE_PREV: break;
    case TAPE_SEQUENCE:
        // When the toggle reports nonzero, the function returns before the lighting below, so the
        // sequence button is not lit.
        if (ViewPopup_Toggle(now))
            return;
        break;
    case TAPE_OK: Replay_BeginExit(); break;
    default: break;
    }
    // Transport buttons exclude each other, so lighting one first darkens the rest. Zoom, sequence
    // and OK light without darkening the transport buttons.
    if (button <= TAPE_GO_TO_END)
        TapePanel_UnlightTransport();
    TapePanel_LightButton(button, now);
}

void Replay_HandleControls(float frameTime, float now)
{
    (void)frameTime;
    const ReplayControlHooks &h = gReplayControl.hooks;
    // Controls are ignored outside the replay state and while the bullet view is on.
    if (*gGameShell.state != GAME_STATE_REPLAY || Sound_IsBulletViewOn())
        return;
    static const int32_t kControlButtons[][2] = {
        {CONTROL_AR_FORWARD, TAPE_PLAY},
        {CONTROL_AR_BACKWARD, TAPE_REVERSE},
        {CONTROL_AR_PAUSE, TAPE_PAUSE},
        {CONTROL_AR_START, TAPE_BACK_TO_START},
        {CONTROL_AR_END, TAPE_GO_TO_END},
        {CONTROL_AR_FFWD, TAPE_FFWD},
        {CONTROL_AR_REWIND, TAPE_REWIND},
        {CONTROL_AR_FRAME_ADVANCE, TAPE_FRAME_ADVANCE},
        {CONTROL_AR_FRAME_RETREAT, TAPE_FRAME_RETREAT},
    };
    // Only the first pressed control in the table acts, and it ends the frame's handling, so zoom
    // keys are skipped on that frame.
    for (const auto &pair : kControlButtons)
        if (h.controlPressed(pair[0]))
        {
            Replay_PressButton(pair[1], frameTime, now);
            TapePanel_LightButton(pair[1], now);
            return;
        }
    // In the free view the zoom keys are not handled here.
    if (gReplayViews.viewMode == REPLAY_VIEW_FREE)
        return;
    if (h.controlHeld(CONTROL_AR_ZOOM_IN))
    {
        // Zooms over the hook's last frame time rather than the frameTime argument.
        Replay_Zoom(-kZoomRate, h.lastFrameTime());
        TapePanel_LightButton(TAPE_ZOOM_IN, now);
    }
    else if (h.controlHeld(CONTROL_AR_ZOOM_OUT))
    {
        Replay_Zoom(kZoomRate, h.lastFrameTime());
        TapePanel_LightButton(TAPE_ZOOM_OUT, now);
    }
}

// While stopped, this lights pause unless pause or a frame-step button is already lit, so a
// just-pressed frame step keeps its light. While moving, the rate picks the button: below -1 is
// rewind (-9 lights rewind), exactly -1 is reverse, above 1 is fast forward, exactly 1 is play.
// Other rates light nothing new.
void Replay_SyncButtons(float now)
{
    const ReplayControlHooks &h = gReplayControl.hooks;
    if (!Moving())
    {
        if (!TapePanel_IsLit(TAPE_PAUSE) && !TapePanel_IsLit(TAPE_FRAME_RETREAT) &&
            !TapePanel_IsLit(TAPE_FRAME_ADVANCE))
        {
            TapePanel_UnlightTransport();
            TapePanel_LightButton(TAPE_PAUSE, now);
        }
        return;
    }
    const float rate = h.rate();
    int32_t button = -1;
    if (rate < -1.0f)
        button = TAPE_REWIND;
    else if (rate == -1.0f)
        button = TAPE_REVERSE;
    else if (rate > 1.0f)
        button = TAPE_FFWD;
    else if (rate == 1.0f)
        button = TAPE_PLAY;
    if (button >= 0 && !TapePanel_IsLit(button))
    {
        TapePanel_UnlightTransport();
        TapePanel_LightButton(button, now);
    }
}

// The panel.

void TapePanel_Layout()
{
    TapeTransportState &s = S();
    float groupX = -1.0f;
    int32_t k = 0;
    for (int32_t i = 0; i < TAPE_BUTTON_COUNT; ++i)
    {
        TapeButton &b = s.buttons[i];
        const float x = kButtons[i].groupX;
        k = x != groupX ? 0 : k + 1;
        groupX = x;
        b.centreX = x + 25.0f +
                    static_cast<float>(gReplayControl.hooks.imageWidth(b.imageOut) / 2) +
                    32.0f * static_cast<float>(k);
        b.centreY = kButtonY;
        b.left = static_cast<int32_t>(b.centreX) - kButtonSize / 2;
        b.top = static_cast<int32_t>(b.centreY) - kButtonSize / 2;
        b.width = kButtonSize;
        b.height = kButtonSize;
        Replay_CopyText(b.captionText, sizeof b.captionText,
                        gReplayControl.hooks.lookupText(kButtons[i].caption));
        b.caption = b.captionText;
    }
}

// buttons[0] is the held state and buttons[1] the pressed state. On the first call panelClockMs is
// 0, so the step is 0. A 250 ms stall is clamped to 0.1 s, and unsigned subtraction keeps the step
// right across a wrap of the millisecond counter.
int32_t TapePanel_InputHook(const int32_t *buttons, float now)
{
    TapeTransportState &s = S();
    s.mouseX = (*gGameShell.input).pointerX;
    s.mouseY = (*gGameShell.input).pointerY;
    s.wheel = (*gGameShell.input).wheel;
    // The panel slides on the system's clock: the engine's frame times follow the replay and are
    // 0 while it is paused, when the panel must still open.
    const uint32_t ms = gGameServices.milliseconds();
    float frameTime = s.panelClockMs != 0 ? static_cast<float>(ms - s.panelClockMs) * 0.001f : 0.0f;
    if (frameTime > kLongestPanelStep)
        frameTime = kLongestPanelStep;
    s.panelClockMs = ms;
    return TapePanel_Update(buttons[0], buttons[1], frameTime, now);
}

int32_t TapePanel_Update(int32_t held, int32_t pressed, float frameTime, float now)
{
    TapeTransportState &s = S();
    // While a shot is being followed, the panel takes no input.
    if (gReplayControl.followedShot >= 0)
        return 0;
    // Wheel zoom works even with the panel shut, and a positive wheel zooms in. For example, wheel
    // 2 gives 20 steps of -20 × 0.01, which is -4 degrees.
    if (gReplayViews.viewMode != REPLAY_VIEW_FREE && s.wheel != 0)
    {
        const int32_t steps = (s.wheel > 0 ? s.wheel : -s.wheel) * kWheelStepsPerUnit;
        for (int32_t i = 0; i < steps; ++i)
        {
            Replay_Zoom(s.wheel > 0 ? -kZoomRate : kZoomRate, kWheelStep);
            TapePanel_LightButton(s.wheel > 0 ? TAPE_ZOOM_IN : TAPE_ZOOM_OUT, now);
        }
        if (gReplayViews.viewMode == REPLAY_VIEW_UNTOUCHED)
            gReplayViews.viewMode = REPLAY_VIEW_TOUCHED;
    }
    TapePanel_ExpireButtons(now);
    const bool inside = ViewPopup_IsOpen() || static_cast<float>(s.mouseY) >= kPanelTop;
    float &f = s.openFraction;
    if (f == 0.0f)
    {
        if (inside)
            f = 0.001f;
        return 0;
    }
    if (f != 1.0f)
    {
        // Opening runs f up from 0 to 1, closing runs it up from -1 to 0 (|f| is how far the
        // panel is open); the direction follows the mouse.
        if ((f > 0.0f) != inside)
            f = -f;
        const bool closing = f < 0.0f;
        // Closing from -0.9999 with 0.05 s frames adds 0.25 a frame, so the panel reaches 0 (shut)
        // after four frames.
        f += kPanelSpeed * frameTime;
        if (closing && f >= 0.0f)
            f = 0.0f;
        else if (!closing && f >= 1.0f)
        {
            // Reaching fully open clears the outside timer and the hover, so a stale hover from
            // before does not carry over.
            f = 1.0f;
            s.outsideTime = 0.0f;
            s.hovered = -1;
        }
        return 0;
    }
    if (inside)
    {
        s.outsideTime = 0.0f;
        TapePanel_HandleMouse(held, pressed, frameTime, now);
        // Returns 1 only when the panel is fully open and under the pointer, telling the caller
        // that the panel took the mouse.
        return 1;
    }
    s.outsideTime += frameTime;
    if (s.outsideTime > kPanelLinger)
        f = -0.9999f;
    return 0;
}

void TapePanel_HandleMouse(int32_t held, int32_t pressed, float frameTime, float now)
{
    TapeTransportState &s = S();
    bool closedPopup = false;
    // Any press while the pop-up is open closes it. When the remembered cell is not highlighted,
    // the view is marked touched. closedPopup stops the same click on the sequence button from
    // reopening the pop-up.
    if (pressed && ViewPopup_IsOpen())
    {
        const ViewPopup *p = gReplayViews.popup;
        const bool rememberedLit =
            gReplayViews.popupRow >= 0 && gReplayViews.popupColumn >= 0 &&
            (p->cells[gReplayViews.popupRow][gReplayViews.popupColumn].flags & 1);
        TapePanel_UnlightButton(TAPE_SEQUENCE);
        ViewPopup_Close(now);
        closedPopup = true;
        if (!rememberedLit && gReplayViews.viewMode < REPLAY_VIEW_TOUCHED)
            gReplayViews.viewMode = REPLAY_VIEW_TOUCHED;
    }
    int32_t hovered = -1;
    // Picks the first visible button whose box contains the pointer, edges included.
    for (int32_t i = 0; i < TAPE_BUTTON_COUNT; ++i)
    {
        const TapeButton &b = s.buttons[i];
        if (b.flags & TAPE_HIDDEN)
            continue;
        if (s.mouseX >= b.left && s.mouseX <= b.left + b.width && s.mouseY >= b.top &&
            s.mouseY <= b.top + b.height)
        {
            hovered = i;
            break;
        }
    }
    // Hover time grows while the same button stays under the pointer; the tooltip appears at 1 s.
    s.hoverTime = hovered == s.hovered ? s.hoverTime + frameTime : 0.0f;
    s.hovered = hovered;
    // A slider drag takes priority over the buttons and clears the hover.
    if (TapePanel_DragSlider(held))
        s.hovered = -1;
    else
    {
        bool press = false;
        if (s.hovered >= 0)
        {
            const TapeButton &b = s.buttons[s.hovered];
            // Holding a lit held button presses it again every frame. Holding a momentary button
            // presses it each time its light expires, about every 0.1 s, so holding frame advance
            // steps roughly ten times a second.
            if (pressed && !(closedPopup && s.hovered == TAPE_SEQUENCE))
                press = true;
            else if (held && (((b.flags & TAPE_HELD) && b.lit != 0.0f) ||
                              ((b.flags & TAPE_MOMENTARY) && b.lit == 0.0f)))
                press = true;
        }
        if (press)
            Replay_PressButton(s.hovered, frameTime, now);
        else
            TapePanel_ReleaseHeldButtons();
    }
    if (ViewPopup_IsOpen())
        ViewPopup_Hover();
    // The knob counts as hovered only when no button is hovered and the pointer is within 10 px of
    // the knob on both axes.
    s.sliderHovered = s.hovered < 0 &&
                      std::fabs(static_cast<float>(s.mouseX) - s.sliderX) <= 10.0f &&
                      std::fabs(static_cast<float>(s.mouseY) - s.sliderY) <= 10.0f;
}

// The knob's x comes from the hook's position. On release, a drag resumes playback unless playback
// was already paused when the drag began. While the mouse is held, a fraction in [0, 1) seeks, but
// only when it changed, and then pauses. For example, mouse x 220.5 gives p = 138.5 and fraction
// 0.5. Once a drag has begun, the vertical reach no longer applies.
int32_t TapePanel_DragSlider(int32_t held)
{
    TapeTransportState &s = S();
    const ReplayControlHooks &h = gReplayControl.hooks;
    s.sliderX = kSliderX + kSliderLength * h.position();
    s.sliderY = kSliderY;
    if (!held)
    {
        if (s.sliderFraction >= 0.0f && !s.sliderWasPaused)
            h.resume();
        s.sliderFraction = -1.0f;
        return 0;
    }
    float p = static_cast<float>(s.mouseX) - kSliderX;
    if (p > -kSliderReach && p < 0.0f)
        p = 0.0f;
    if (p > kSliderLength && p < kSliderLength + kSliderReach)
        p = kSliderLength;
    const float fraction = p / kSliderLength;
    const bool dragging = s.sliderFraction >= 0.0f;
    if (fraction >= 0.0f && fraction < 1.0f &&
        (std::fabs(static_cast<float>(s.mouseY) - kSliderY) <= kSliderReach || dragging))
    {
        if (fraction != s.sliderFraction)
        {
            // Records whether playback was paused at the start of the drag, for the resume on
            // release.
            if (!dragging)
                s.sliderWasPaused = h.effectiveRate() == 0.0f;
            s.sliderFraction = fraction;
            h.seekBy(fraction);
            h.pause();
            Replay_RaiseViewMode(REPLAY_VIEW_TOUCHED);
        }
        return 1;
    }
    return 0;
}

// Drawing.

namespace
{
constexpr int32_t kImageReplay = 7;
constexpr int32_t kImageMeat = 10;
constexpr int32_t kImageMovingMount = 4;
constexpr int32_t kImageStaticMount = 5;
constexpr int32_t kImageNoMount = 6;
constexpr int32_t kImageTTPanel = 51;
constexpr int32_t kImageViewPanel = 53;
constexpr int32_t kImageExitPanel = 54;
constexpr int32_t kImageSliderOut = 66;
constexpr int32_t kImageSliderSelected = 67;
constexpr uint32_t kTooltipColour = 0xC0000000u;
constexpr uint32_t kPrintLeft = 1;

// Returns null for an index outside the HUD image table.
bz_IMGMAP *HudImage(int32_t index)
{
    return index >= 0 && index < HUD_IMAGE_COUNT ? gHud.images[index] : nullptr;
}

float HalfWidth(const bz_IMGMAP *image)
{
    return image ? static_cast<float>(image->width) * 0.5f : 0.0f;
}

float HalfHeight(const bz_IMGMAP *image)
{
    return image ? static_cast<float>(image->height) * 0.5f : 0.0f;
}

// Unlit: the selected image when hovered, else the out image. Lit: the lit-and-selected image when
// hovered and one exists, else the lit image.
int32_t ButtonImage(const TapeButton &b, bool hovered)
{
    if (b.lit == 0.0f)
        return hovered ? b.imageSelected : b.imageOut;
    return hovered && b.imageInSelected >= 0 ? b.imageInSelected : b.imageIn;
}

// Draws the caption in a box above the button, pulled left to stay on the 1024-wide screen. For
// example, a caption 100 wide on a button at left 950 gives 950 + 112 > 1024, so x becomes 912.
void DrawTooltip(const TapeButton &b)
{
    bzFont *font = Hud_GetFont();
    if (!font || !b.caption)
        return;
    const float width = bz_Font_GetStringWidth(font, b.caption, kPrintLeft);
    float x = static_cast<float>(b.left);
    if (x + width + 12.0f > 1024.0f)
        x = 1024.0f - width - 12.0f;
    Hud_DrawBox(x - 5.0f, b.centreY - 61.0f, width + 12.0f, 33.0f, kTooltipColour);
    bz_Font_PrintString(font, b.caption, kPrintLeft, x, b.centreY - 60.0f, 0.0f);
}

// While the bullet camera rides through a character's exit wound: the screen black and the
// "MEAT" image, growing and turning.
void DrawMeat()
{
    const ShotRecord *shot =
        gReplayControl.hooks.followedRecord ? gReplayControl.hooks.followedRecord() : nullptr;
    const int32_t piece = gReplayControl.followedPiece;
    if (!shot || piece < 0 || piece >= SHOT_PATHS || piece >= shot->pathCount)
        return;
    const uint32_t flags = shot->paths[piece].flags;
    const float fraction = gBulletCamera.fraction;
    // Draws only on a path piece marked both character and exit, with a nonzero camera fraction.
    // The image scales from 2 to 5 as the fraction runs from 0 to 1 and turns 360 degrees a second
    // on system time.
    if ((flags & PATH_CHARACTER) == 0 || (flags & PATH_EXIT) == 0 || fraction == 0.0f)
        return;
    Hud_DrawBox(0.0f, 0.0f, 1024.0f, 768.0f, 0xFF000000u);
    const float seconds = static_cast<float>(bz_GetTimeMs()) * 0.001f;
    Hud_DrawImageTurned(HudImage(kImageMeat), 512.0f, 384.0f, fraction * 3.0f + 2.0f,
                        seconds * 360.0f);
}

void DrawPointer()
{
    const TapeTransportState &s = S();
    // In the free view with the panel shut, the pointer shows the HUD's mount state instead of the
    // normal pointer.
    if (s.openFraction == 0.0f && gReplayViews.viewMode == REPLAY_VIEW_FREE)
    {
        const int32_t image =
            !gHud.mounted ? kImageNoMount : (gHud.moving ? kImageMovingMount : kImageStaticMount);
        Hud_DrawImageAt(HudImage(image), static_cast<float>(s.mouseX), static_cast<float>(s.mouseY),
                        1.0f);
        return;
    }
    Hud_DrawPointer();
}
} // namespace

// Places the image with its left edge at x and its bottom on the 768-high screen's bottom edge.
void TapePanel_DrawPanelImage(int32_t index, float x, float alpha)
{
    bz_IMGMAP *image = HudImage(index);
    Hud_DrawImageAt(image, HalfWidth(image) + x, 768.0f - HalfHeight(image), alpha);
}

void TapePanel_Draw()
{
    TapeTransportState &s = S();
    // Alpha runs from 0.4 with the panel shut to 1.0 with it fully open.
    const float a = std::fabs(s.openFraction) * 0.6f + 0.4f;
    if (gReplayControl.followedShot >= 0)
    {
        DrawMeat();
        return;
    }
    const GameCamera *camera = Camera_Get();
    if (camera && camera->mode == CAMERA_MODE_SHOOTER)
    {
        // The scope is drawn with the HUD flash cleared, then the flash is restored, so no flash
        // shows in the replay scope.
        const float flash = gHud.flash;
        gHud.flash = 0.0f;
        Hud_DrawScope();
        gHud.flash = flash;
    }
    // A nonzero hide level suppresses the panel, buttons, tooltip and pointer.
    if (gHud.hideLevel != 0)
        return;
    // "REPLAY" blinks: on for the first half of every second.
    if (bz_Timer_FrontEndValue(1.0f, 50.0f, 0.0f))
        Hud_DrawImageAt(HudImage(kImageReplay), 100.0f, 120.0f, 1.0f);
    TapePanel_DrawPanelImage(kImageTTPanel, 50.0f, a);
    TapePanel_DrawPanelImage(kImageExitPanel, 880.0f, a);
    // The open pop-up takes the place of the view panel image, which is otherwise drawn fully
    // opaque whatever the panel's slide.
    if (ViewPopup_IsOpen())
        ViewPopup_Draw();
    else
        TapePanel_DrawPanelImage(kImageViewPanel, 600.0f, 1.0f);
    for (int32_t i = 0; i < TAPE_BUTTON_COUNT; ++i)
    {
        const TapeButton &b = s.buttons[i];
        if (b.flags & TAPE_HIDDEN)
            continue;
        Hud_DrawImageAt(HudImage(ButtonImage(b, i == s.hovered)), b.centreX, b.centreY, a);
    }
    Hud_DrawImageAt(HudImage(s.sliderHovered ? kImageSliderSelected : kImageSliderOut),
                    kSliderX + kSliderLength * gReplayControl.hooks.position(), kSliderY, a);
    if (s.hovered >= 0 && s.hoverTime >= 1.0f)
        DrawTooltip(s.buttons[s.hovered]);
    DrawPointer();
}
