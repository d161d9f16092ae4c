// The front end's screen scripts: the screen and element records, the 19 screen slots, the
// colour palette and the two layout grids, and the loader that turns a script of the FRONTEND
// folder into a screen with its elements. Positions and hit boxes are in 1024 x 768 units.
#pragma once

#include "game/frontend/FrontEnd.h"

#include <cstdint>

struct bz_IMGMAP;
struct bzMaterial;
struct FrontEndScreen;
struct FrontEndElement;

constexpr int32_t FRONTEND_SCREEN_SLOTS = 19;
constexpr int32_t FRONTEND_MAX_ELEMENTS = 50;
constexpr int32_t FRONTEND_MAX_COLOURS = 1000;
constexpr int32_t FRONTEND_GRID_SIZE = 50;
constexpr int32_t FRONTEND_TAGS = 14;
constexpr int32_t FRONTEND_STRINGS = 10;
constexpr float FRONTEND_VIEW_WIDTH = 1024.0f;
constexpr float FRONTEND_VIEW_HEIGHT = 768.0f;

enum FrontEndActionKind : int32_t
{
    FRONTEND_INACTIVE = 0,
    FRONTEND_JUMP = 1,
    FRONTEND_ONE_WAY_JUMP = 2,
    FRONTEND_BACK = 3,
    FRONTEND_EXIT = 4,
    FRONTEND_PROCEED = 5,
    FRONTEND_ABORT = 6,
    FRONTEND_CALLBACK = 7,
    FRONTEND_SELECT = 8,
    FRONTEND_SELECT_MAIN = 9,
    FRONTEND_SELECT_SECONDARY = 10,
    FRONTEND_TRIGGERED = 14,
};

enum : int32_t
{
    FRONTEND_KIND_TEXT = 0,
    FRONTEND_KIND_IMAGE = 1,
    FRONTEND_KIND_ITEM = 2,
    FRONTEND_KIND_META_TEXT = 6,
};

enum : uint32_t
{
    FRONTEND_FLAG_TINTED = 1u << 0,
    FRONTEND_FLAG_BUTTON = 1u << 1,
    FRONTEND_FLAG_RADIO = 1u << 2,
    FRONTEND_FLAG_CHECKED = 1u << 3,
    FRONTEND_FLAG_WIDTH = 1u << 4,
    FRONTEND_FLAG2_HIDDEN = 1u << 0,
    FRONTEND_FLAG2_FULL_SCREEN = 1u << 1,
};

// An action callback of a script: called with (screen, element, value).
typedef void (*FrontEndActionFn)(FrontEndScreen *screen, FrontEndElement *element, int32_t value);
// A draw callback: the element, its X and Y after the move, selected, enabled, the time, the
// horizontal (1 left, 2 right, 4 centre) and vertical (8 top, 16 bottom, 32 centre) alignment
// flags, the user data and the game record.
typedef void (*FrontEndDrawFn)(FrontEndElement *element, int32_t x, int32_t y, int32_t selected,
                               int32_t enabled, float time, uint32_t alignX, uint32_t alignY,
                               int32_t userData, GameContext *context);

struct FrontEndAction
{
    int32_t kind;
    int32_t target;
    FrontEndActionFn callback;
};

struct FrontEndPosition
{
    int32_t anchor; // 0 near, 1 centre, 2 far, 3 grid, 4 relative
    int32_t align;  // 0 near, 1 centre, 2 far
    float offset;
    float sizeFraction;
    float grid;
    int32_t tag;
    int32_t resolved;
};

struct FrontEndElement
{
    uint32_t flags;
    int32_t font;
    int32_t width;
    int32_t height;
    int32_t hitHalfWidth;
    int32_t hitHalfHeight;
    uint32_t colours[4];
    int32_t blendMode;
    float alpha;
    FrontEndPosition x, y, altX, altY;
    float scaleX, scaleY;
    float rotation;
    float left, top, right, bottom, centreX, centreY;
    int32_t sfx;
    int32_t timing; // 0 none, 1 SUSTAIN, 2 ADSR, 3 WAIT
    float moveDuration, moveDelay;
    float startDelay, attack, decay, sustain, release;
    float levels[3];
    uint32_t tint;
    float triggerTime;
    char *text;
    bzMaterial *image; // the image material: layer 0 holds the picture
    bzMaterial *mask;  // the mask material, drawn before the image, or null
    int32_t userData;
    FrontEndAction action;
    int32_t kind;
    int32_t tiles;
    FrontEndActionFn controls[6]; // left, right, up, down, accept, back
    uint32_t flags2;
    FrontEndDrawFn draw;
    int32_t customMoves[4]; // left, right, up, down
};

struct FrontEndScreen
{
    int32_t number;
    int32_t count;
    FrontEndElement *elements;
    // What the game's flow reads and marks, one per element: the state (0 active, 1 done or
    // disabled), bit 0 hidden, and the checked flag.
    GameScreenElement *marks;
    bz_IMGMAP *sky1;
    bz_IMGMAP *sky2;
    float skyFadeIn;
    int32_t selection;
    int32_t initialSelection;
    float timedDuration;
    FrontEndAction timedAction;
    FrontEndActionFn entry, exit, load, free;
    int32_t backLink;
    char *strings[FRONTEND_STRINGS];
    int32_t skyMode; // 0 kill, 1 suppress, 2 normal
    uint32_t flags;  // bit 0 mouse pointer screen
};

struct FrontEndScripts
{
    FrontEndScreen *slots[FRONTEND_SCREEN_SLOTS];
    uint32_t *palette;
    int32_t paletteCount;
    float grids[2][FRONTEND_GRID_SIZE];
    int32_t gridCounts[2];
    int32_t tags[FRONTEND_TAGS];
    int32_t includeDepth;
    char including[8][64]; // the scripts being read, outermost first
    // The front end's one splash picture: the latest "<SPLASHIMAGEMAP>" element's material,
    // with a reference of its own (its element holds another).
    bzMaterial *splash;
    FrontEndElement *loading; // the work buffer of the screen being loaded (RELATIVE reads it)
    FrontEndElement work[FRONTEND_MAX_ELEMENTS]; // the work buffer a slot's screen loads into
};

extern FrontEndScripts gFrontEndScripts;

// The name of a screen slot; null for an unused one.
const char *FrontEnd_ScreenName(int32_t index);
// Loads the palette and the grids (FrontEnd_Init does this with the slots cleared).
void FrontEnd_LoadLayoutFiles();
// Loads the screen of a slot when its slot is empty; the screen (null for a bad index).
FrontEndScreen *FrontEnd_EnsureScreen(int32_t index);
// Parses one script into the screen, appending to the work buffer of 50 elements.
void FrontEnd_LoadScreen(FrontEndScreen *screen, const char *name, FrontEndElement *buffer);
// The element's size from what it shows: 0 x 0 with a text or without a picture, else the
// picture's size.
void FrontEnd_SizeFromContent(FrontEndElement *element);
// Resolves the four positions of an element and computes its bounds.
void FrontEnd_ResolveElement(FrontEndElement *element);
int32_t FrontEnd_ResolvePosition(const FrontEndPosition *position, int32_t axis, int32_t size,
                                 float frame);
// A pixel coordinate of a sum of placement terms: held to the range of a whole number (the
// reader refuses each term beyond it, but two may add up past it); NaN gives 0.
int32_t FrontEnd_ToPixel(double v);
// Frees a loaded slot's screen (its free action first) and empties the slot.
void FrontEnd_DestroyScreen(int32_t index);
// The draw callback of that name (case-blind); null, with a report, when unknown.
FrontEndDrawFn FrontEnd_FindDrawCallback(const char *name);
// The registry of named action callbacks: rows of a name and its function, ended by a row
// without a name; null for none. This program registers none.
struct FrontEndActionCallback
{
    const char *name;
    FrontEndActionFn action;
};
extern const FrontEndActionCallback *FrontEndActionCallbackTable;
// The action callback of that name in the registry (case-blind); null, with a report, when
// the registry has none of that name.
FrontEndActionFn FrontEnd_FindActionCallback(const char *name);
// A new white material named materialName whose layer 0 holds the picture DATA\folder\name
// (DATA\name without a folder): flags 0xC24, layer blend 0, layer alpha the given alpha when
// below 1, else 1. Null when the picture does not exist.
bzMaterial *FrontEnd_MakeImageMaterial(const char *name, const char *materialName,
                                       const char *folder, float alpha);
// Lets the front end's splash picture go (leaving a screen, shut-down); its element keeps
// its own reference.
void FrontEnd_ReleaseSplash();
// The picture of an element's image or mask material (null without one).
bz_IMGMAP *FrontEnd_MaterialImage(const bzMaterial *material);
