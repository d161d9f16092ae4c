// The front-end runtime: the menu screens the scripts describe (game/frontend/FrontEndScript),
// shown one at a time. It enters and leaves screens, keeps and moves the selection, hit-tests the
// mouse on mouse screens and hands a click to the choice handler (game/shell/FrontEndChoices), runs
// the element envelopes and moves, and draws the elements each frame in 1024 x 768 units.
#pragma once

#include <cstdint>

struct GameContext;

// One element of the screen shown now, as the game's flow reads and marks it.
struct GameScreenElement
{
    int32_t firstWord;
    uint32_t flags;
    int32_t selected;
};
struct GameScreenElements
{
    GameScreenElement *elements;
    int32_t count;
};

struct FrontEndScreen;
struct FrontEndElement;
struct FrontEndAction;
struct bz_IMGMAP;

// The module's state.
struct FrontEndState
{
    FrontEndScreen *current;
    float screenStartTime;
    int32_t navigationLock;
    int32_t anyPad; // 0: the first pad drives the screens, 1: any pad
    int32_t mouseArmed;
    int32_t acceptHeld;
    int32_t previousSelection;
    int32_t held[9]; // controls 0 to 8 held in the last frame
    int32_t heldNow[9];
    int32_t released[9]; // controls 0 to 8 let go this frame
    // The button frames: normal, selected and pressed, plain then radio; loaded once, kept
    // over a new start and given back at shut-down.
    bz_IMGMAP *buttons[6];
    // The elements last told to the game flow's trace as shown (bit i: element i), and the
    // screen they belong to.
    const FrontEndScreen *shownScreen;
    uint32_t shownElements;
    // The developer's button-box switch: each button also outlines its hit box.
    int32_t buttonBoxes;
};
extern FrontEndState gFrontEnd;

// What the menus reach in the program above them: the choice handler (a click released over an
// element of a mouse screen), the request's status line drawn in place of a text holding "^",
// and the freeing of the choices' pictures. shell/Wiring.cpp fills it.
struct FrontEndSeam
{
    void (*choose)(FrontEndScreen *screen, int32_t element, float time, GameContext *context);
    void (*drawStatusLine)(FrontEndScreen *screen, FrontEndElement *element, int32_t x, int32_t y,
                           float time);
    void (*freeChoices)();
};
extern const FrontEndSeam gFrontEndSeam;

// Clears the screen slots and the current screen and loads the palette and the grids.
void FrontEnd_Init();
// One frame of input and logic; 1 when a control or an element took the frame.
int32_t FrontEnd_Update(float delta, float time, GameContext *context);
// Draws the current screen's elements in index order; then tells the game flow's trace which
// of the first 32 elements are shown when that changed.
void FrontEnd_Draw(float delta, float time, GameContext *context);
void FrontEnd_GoBack();
// Runs an action; 1 when it did something. element may be null.
int32_t FrontEnd_PerformAction(const FrontEndAction *action, FrontEndElement *element,
                               FrontEndScreen *screen);
// Moves the selection of the screen by (dx, dy); 1 when it changed.
int32_t FrontEnd_MoveSelection(FrontEndScreen *screen, int32_t dx, int32_t dy);
void FrontEnd_FreeAllScreens();
void FrontEnd_Shutdown();
// 1 when the control was held in the last frame and is not now.
int32_t FrontEnd_ControlReleased(int32_t control);
// The display's size in pixels (the full-screen elements' frame).
float FrontEnd_DisplayWidth();
float FrontEnd_DisplayHeight();
// Accessors on the current screen; indices outside the screen are ignored.
void FrontEnd_EnableElement(int32_t index, int32_t enabled);
void FrontEnd_ShowElement(int32_t index, int32_t shown);
// Puts the element's blend mode and alpha into layer 0 of its image material.
void FrontEnd_PushElementLook(int32_t index);
int32_t FrontEnd_IsChecked(int32_t index);
void FrontEnd_SetChecked(int32_t index, int32_t checked);
// Checks index and clears the checked flag of the others of first to last.
void FrontEnd_SelectRadio(int32_t index, int32_t first, int32_t last);
int32_t FrontEnd_FirstChecked(int32_t first, int32_t last);
void FrontEnd_SetSelection(int32_t index);
int32_t FrontEnd_IsMouseScreen();
// The element count of the current screen (0 without one).
int32_t FrontEnd_ElementCount();
// Sets (1) or clears (0) the current screen's mouse-pointer flag: on a mouse screen the mouse
// chooses the elements.
void FrontEnd_SetMousePointer(int32_t on);
// The element active again with its timing not started (state 0, trigger time 0).
void FrontEnd_ResetElement(int32_t index);
// String slot n (0 to 9) of the current screen; null without a current screen or text there.
const char *FrontEnd_GetString(int32_t n);
// The selection of screen slot n; -1 when that slot is not loaded.
int32_t FrontEnd_GetSlotSelection(int32_t slot);
// 1 when screen slot n is loaded.
int32_t FrontEnd_IsSlotLoaded(int32_t slot);
// The element's four custom moves (element indices, -1 for none). The index must lie inside
// the current screen.
void FrontEnd_SetCustomMoves(int32_t index, int32_t up, int32_t down, int32_t left, int32_t right);
// The element's size again from what it shows (0 x 0 with a text, else its picture's size);
// its place stays as the screen's load resolved it.
void FrontEnd_RecomputeSize(int32_t index);
// 1: the left, right, up and down controls no longer move the selection (entering a screen
// clears it).
void FrontEnd_SetNavigationLock(int32_t locked);
// The developer's button-box switch: 1 outlines each button's hit box as it is drawn.
void FrontEnd_SetButtonBoxes(int32_t on);
// The console command of the button-box switch: "0" turns it off, any other argument on, none
// switches it over.
int32_t FrontEnd_ButtonBoxesCommand(int32_t argc, char **argv);
// 1: any pad drives the screens; 0: only the first.
void FrontEnd_SetAnyPad(int32_t any);
// 1 while the accept control is held over the selected element of a mouse screen.
int32_t FrontEnd_IsAcceptHeld();
// Shows a screen with the element to select (-1: the screen's own selection, or its initial one)
// and the screen its back link goes to (-1: the back link it has).
void FrontEnd_GotoScreen(int32_t screen, int32_t selection, int32_t backLink);
void FrontEnd_FreeScreen(int32_t screen);
// Shows lines on the announcement screen.
void FrontEnd_Announce(const char *const *lines, int32_t count);
// When the screen shown now was entered, seconds of game time (0 while none is shown).
float FrontEnd_GetScreenStartTime();
// The announcement screen's state (3 once the player has gone on; 0 while none is shown).
int32_t FrontEnd_GetAnnounceState();
// Shows the five briefing lines on the announcement screen.
void FrontEnd_AnnounceBriefing();
// The elements of the screen shown now; none while no screen is shown.
GameScreenElements FrontEnd_GetCurrentElements();
