// The replay's tape transport: the panel at the bottom of the screen that slides open under the
// mouse, its fourteen buttons (back to start, rewind, reverse, frame back, pause, frame on,
// play, fast forward, to the end, zoom out and in, the views' pop-up, OK) with their lit states
// and tooltips, the position slider, the keyboard controls of the transport and the panel's
// drawing with the pointer. Main thread only; the module state is one record. The playback is
// driven through the replay control's hook table (ReplayControl.h).
#pragma once

#include <cstdint>

constexpr int32_t TAPE_BUTTON_COUNT = 14;

// Button flags.
enum : int32_t
{
    TAPE_MOMENTARY = 1,
    TAPE_HELD = 2,
    TAPE_POPUP = 4,
    TAPE_HIDDEN = 8,
};

enum TapeButtonIndex : int32_t
{
    TAPE_BACK_TO_START = 0,
    TAPE_REWIND,
    TAPE_REVERSE,
    TAPE_FRAME_RETREAT,
    TAPE_PAUSE,
    TAPE_FRAME_ADVANCE,
    TAPE_PLAY,
    TAPE_FFWD,
    TAPE_GO_TO_END,
    TAPE_ZOOM_OUT,
    TAPE_ZOOM_IN,
    TAPE_PREV,
    TAPE_SEQUENCE,
    TAPE_OK,
};

struct TapeButton
{
    int32_t imageOut; // HUD image indices; -1 none
    int32_t imageIn;
    int32_t imageSelected;
    int32_t imageInSelected;
    float lit; // 0 off, 1 lit
    float centreX;
    float centreY;
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
    const char *caption;
    int32_t flags;
    float pressTime;
    char captionText[64];
};

struct TapeTransportState
{
    TapeButton buttons[TAPE_BUTTON_COUNT];
    int32_t hovered;
    float hoverTime;
    float openFraction;
    float outsideTime;
    uint32_t panelClockMs; // the system clock at the panel's last update; 0 none yet
    float sliderFraction;  // -1 while not dragged
    int32_t sliderWasPaused;
    int32_t sliderHovered;
    float sliderX;
    float sliderY;
    // The pointer (1024 x 768) and the wheel of this frame.
    int32_t mouseX;
    int32_t mouseY;
    int32_t wheel;
};

extern TapeTransportState gTapeTransport;

// Puts the buttons and the panel back to their first state.
void TapeTransport_ResetModule();

void Replay_PressButton(int32_t button, float frameTime, float now);
void Replay_HandleControls(float frameTime, float now);
void Replay_SyncButtons(float now);
void Replay_EnsureMoving(float frameTime, float now);
void Replay_GoToStart();

void TapePanel_Layout();
int32_t TapePanel_Update(int32_t held, int32_t pressed, float frameTime, float now);
void TapePanel_HandleMouse(int32_t held, int32_t pressed, float frameTime, float now);
int32_t TapePanel_DragSlider(int32_t held);
void TapePanel_ExpireButtons(float now);
void TapePanel_ReleaseHeldButtons();
void TapePanel_UnlightTransport();
void TapePanel_LightButton(int32_t button, float now);
void TapePanel_UnlightButton(int32_t button);
int32_t TapePanel_IsLit(int32_t button);
void TapePanel_Close();
// Draws the panel, the pop-up and the pointer (the HUD calls it in the replay state).
void TapePanel_Draw();
// A panel image whose left edge stands at x, sitting on the bottom of the screen.
void TapePanel_DrawPanelImage(int32_t index, float x, float alpha);
void TapePanel_Reset(float now);
// The input handling's hook: the four mouse-button states (target held, pressed, mount held,
// pressed); 1 when the panel took the mouse.
int32_t TapePanel_InputHook(const int32_t *buttons, float now);
