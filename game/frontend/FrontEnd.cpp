#include "game/frontend/FrontEnd.h"

#include "device/MaterialRecord.h"
#include "device/RenderTable.h"
#include "game/common/DataPaths.h"
#include "game/frontend/FrontEndScript.h"
#include "game/frontend/FrontEndSky.h"
#include "game/common/GameState.h"
#include "game/common/GameControls.h"
#include "game/common/GameContext.h"
#include "game/common/GameServices.h"
#include "game/view/GameSound.h"
#include "game/view/Hud.h"
#include "game/frontend/ScoreSheet.h"
#include "game/common/TextTable.h"
#include "game/view/ViewPorts.h"
#include "console/Console.h"
#include "core/Debug.h"
#include "models/ImgMap.h"
#include "models/Material.h"
#include "render/Font.h"
#include "render/FrameDriver.h"
#include "render/Viewport.h"

#include <cmath>
#include <cstdio>
#include <cstring>

FrontEndState gFrontEnd = {};

namespace
{
constexpr int32_t kControlSkip = 1;
constexpr int32_t kControlAccept = 2;
constexpr int32_t kControlBack = 3;
constexpr int32_t kControlLeft = 5;
constexpr int32_t kControlCount = 9;
constexpr float kDisabledAlpha = 0.4f;
constexpr float kPi = 3.14159265f;

// The button frames: normal, selected and pressed, plain then radio, from the FRONTEND folder
// (the pictures the HUD's table names there too).
const char *const kButtonImages[6] = {
    "BUTTON",       "BUTTON_SELECTED",       "BUTTON_PRESSED",
    "RADIO_BUTTON", "RADIO_BUTTON_SELECTED", "RADIO_BUTTON_PRESSED"};

FrontEndElement *At(FrontEndScreen *screen, int32_t index)
{
    return screen && index >= 0 && index < screen->count ? &screen->elements[index] : nullptr;
}

GameScreenElement *Mark(int32_t index)
{
    FrontEndScreen *s = gFrontEnd.current;
    return s && index >= 0 && index < s->count ? &s->marks[index] : nullptr;
}

bool Hidden(const FrontEndScreen *s, int32_t i)
{
    return (s->marks[i].flags & FRONTEND_FLAG2_HIDDEN) != 0;
}

bool Active(const FrontEndScreen *s, int32_t i)
{
    return s->marks[i].firstWord == 0;
}

float Now()
{
    float delta = 0.0f, time = 0.0f;
    gGameShell.updateFrameTimes(&delta, &time);
    return time;
}

// The front end's sounds are entries of the game's cue table, played when the entry is set.
void PlayCue(int32_t cue)
{
    Sound_PlayCueSimple(cue);
}

void LoadButtonImages()
{
    for (int32_t i = 0; i < 6; ++i)
    {
        char path[GAME_PATH_SIZE];
        if (!gFrontEnd.buttons[i] && Path_MakeDataPath(path, kButtonImages[i], "FRONTEND"))
            gFrontEnd.buttons[i] = bz_GetImgMap(path);
    }
}

// Draws a picture over (x, y, w, h) turned by `degrees` about its centre, with its four corner
// colours and their alpha times `alpha`.
void DrawImage(bz_IMGMAP *image, float x, float y, float w, float h, int32_t blend,
               const uint32_t *colours, float alpha, float degrees)
{
    if (!image)
        return;
    uint32_t c[4];
    bool plain = alpha >= 1.0f;
    float sum = 0.0f;
    for (int32_t i = 0; i < 4; ++i)
    {
        const uint32_t a =
            static_cast<uint32_t>(static_cast<float>(colours[i] >> 24) *
                                  (alpha > 0.0f ? (alpha < 1.0f ? alpha : 1.0f) : 0.0f));
        c[i] = (colours[i] & 0xFFFFFFu) | (a << 24);
        plain = plain && c[i] == 0xFFFFFFFFu;
        sum += static_cast<float>(a);
    }
    // A plain picture (every corner opaque white) is the image slot's own textured quad, turned
    // or not. The image slots are the only 2-D slots that turn a picture, and they take no
    // corner colours (the faded one one alpha for the whole picture); the corner-coloured
    // rectangle takes no angle. A turned picture that is not plain keeps its turn and its fade
    // (the mean of its corners' alphas, the element's alpha in them) and is drawn untinted,
    // rather than tinted but square to the screen.
    if (plain && bzgRenderTable.PDDraw2DImage)
        bzgRenderTable.PDDraw2DImage(x, y, w, h, blend, nullptr, 0, image, degrees, 1.0f);
    else if ((degrees != 0.0f || plain) && bzgRenderTable.PDDraw2DImageRotated)
        bzgRenderTable.PDDraw2DImageRotated(x, y, w, h, blend, nullptr, 0, image, degrees,
                                            sum / (4.0f * 255.0f));
    else if (bzgRenderTable.PDDraw2DRectColours)
        bzgRenderTable.PDDraw2DRectColours(x, y, w, h, c, blend, image, nullptr);
}

// The button's hit box, where the mouse chooses it, outlined in white with four lines: the box
// slot would place it unscaled, and under OpenGL not at all.
void DrawHitBox(const FrontEndElement &e)
{
    if (!bzgRenderTable.PDDraw2DLine)
        return;
    const float x = static_cast<float>(e.x.resolved), y = static_cast<float>(e.y.resolved);
    const float hw = static_cast<float>(e.hitHalfWidth), hh = static_cast<float>(e.hitHalfHeight);
    const float l = x - hw, r = x + hw, t = y - hh, b = y + hh;
    const float sides[4][4] = {{l, t, r, t}, {r, t, r, b}, {r, b, l, b}, {l, b, l, t}};
    for (const auto &s : sides)
        bzgRenderTable.PDDraw2DLine(s[0], s[1], s[2], s[3], 0xFFFFFFFFu, 0);
}

// Pushes the element's blend mode and alpha into layer 0 of its image material; the material is
// rebuilt when they change.
void PushLook(FrontEndElement *e)
{
    bzMaterial *m = e->image;
    if (!m || m->layerCount < 1 || !m->layers)
        return;
    const float alpha = e->alpha > 0.0f ? (e->alpha < 1.0f ? e->alpha : 1.0f) : 0.0f;
    const auto blend =
        static_cast<uint8_t>(e->blendMode >= 0 && e->blendMode <= 5 ? e->blendMode : 0);
    bzMaterialLayer &layer = m->layers[0];
    if (layer.alpha == alpha && layer.blendKind == blend)
        return;
    layer.alpha = alpha;
    layer.blendKind = blend;
    bz_UpdateMaterial(m, BZ_MATUPDATE_LAYERS);
}

uint32_t AlignX(int32_t align)
{
    return align == 0 ? 1u : align == 1 ? 4u : 2u;
}

uint32_t AlignY(int32_t align)
{
    return align == 0 ? 8u : align == 1 ? 32u : 16u;
}

// The envelope of an ADSR element at the time.
void FrontEnd_ElementTiming(FrontEndElement *e, FrontEndScreen *screen, float time)
{
    if (e->timing != 2)
        return;
    const float u = time - gFrontEnd.screenStartTime - e->startDelay;
    const float a = e->attack, d = e->decay, s = e->sustain, r = e->release;
    const float l1 = e->levels[0], l2 = e->levels[1], l3 = e->levels[2];
    float alpha;
    if (u >= a + d + s + r)
    {
        alpha = l3;
        if (e->action.kind == FRONTEND_TRIGGERED)
        {
            e->alpha = alpha;
            FrontEnd_GotoScreen(e->action.target, -1, screen->number);
            return;
        }
    }
    else if (u >= a + d + s)
        alpha = l3 + (l2 - l3) * (1.0f - (u - a - d - s) / r);
    else if (u >= a + d)
        alpha = l2;
    else if (u >= a)
        alpha = l2 + (l1 - l2) * (1.0f - (u - a) / d);
    else
        alpha = a > 0.0f ? l3 + (l1 - l3) * u / a : l1;
    e->alpha = alpha < 0.0f ? 0.0f : alpha > 1.0f ? 1.0f : alpha;
}

// The element's drawn place after its move; 1 when a TRIGGERED move has jumped.
bool FrontEnd_ApplyMove(FrontEndElement *e, FrontEndScreen *screen, float time, int32_t *x,
                        int32_t *y)
{
    *x = e->x.resolved;
    *y = e->y.resolved;
    if (e->moveDuration == 0.0f || !(gFrontEnd.screenStartTime + e->moveDelay < time))
        return false;
    float u = (time - e->moveDelay - gFrontEnd.screenStartTime) / e->moveDuration;
    bool jump = false;
    if (u > 1.0f)
    {
        u = 1.0f;
        jump = e->action.kind == FRONTEND_TRIGGERED;
    }
    // A move that runs backwards (a negative duration) stays at its start. The way between the
    // two places is taken in 64 bits and the place held to the coordinates' range: the two may
    // lie at its two ends.
    if (!(u > 0.0f))
        u = 0.0f;
    auto along = [u](int32_t from, int32_t to)
    {
        const float v =
            static_cast<float>(from) + static_cast<float>(static_cast<int64_t>(to) - from) * u;
        return FrontEnd_ToPixel(static_cast<double>(v));
    };
    *x = along(e->x.resolved, e->altX.resolved);
    *y = along(e->y.resolved, e->altY.resolved);
    if (jump)
        FrontEnd_GotoScreen(e->action.target, -1, screen->number);
    return jump;
}

void DrawText(FrontEndScreen *screen, int32_t index, int32_t x, int32_t y, float time)
{
    FrontEndElement *e = &screen->elements[index];
    const bool selected = screen->selection == index;
    const bool enabled = Active(screen, index);
    if (e->flags & FRONTEND_FLAG_BUTTON)
    {
        const bool radio = (e->flags & FRONTEND_FLAG_RADIO) != 0;
        const bool pressed = selected && gFrontEnd.acceptHeld;
        int32_t which = pressed || (radio && screen->marks[index].selected) ? 2 : selected ? 1 : 0;
        if (radio)
            which += 3;
        const uint32_t white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
        const float w = static_cast<float>(e->hitHalfWidth * 2);
        const float h = static_cast<float>(e->hitHalfHeight * 2);
        DrawImage(gFrontEnd.buttons[which], static_cast<float>(x) - w * 0.5f,
                  static_cast<float>(y) - h * 0.5f, w, h, 0, white, enabled ? 1.0f : kDisabledAlpha,
                  0.0f);
        if (gFrontEnd.buttonBoxes)
            DrawHitBox(*e);
    }
    char line[TEXT_LINE_SIZE];
    const char *text = e->text;
    if (e->kind == FRONTEND_KIND_META_TEXT && e->text)
    {
        Text_Lookup(line, e->text, sizeof line);
        text = line;
    }
    if (!text)
        return;
    // A text holding "^" marks the place of the request's status line, drawn instead of it; the
    // text itself is never shown, so the character after the "^" is left as the script wrote it.
    if (std::strchr(text, '^'))
    {
        gFrontEndSeam.drawStatusLine(screen, e, x, y, time);
        return;
    }
    bzFont *font = Text_GetFont(e->font + (selected ? 1 : 0));
    const uint32_t flags = AlignX(e->x.align) | AlignY(e->y.align);
    float width;
    float px = static_cast<float>(x);
    if (e->flags & FRONTEND_FLAG_WIDTH)
    {
        width = static_cast<float>(e->width);
        if (e->x.align != 0)
            px += width * 0.5f;
    }
    else if (e->x.align == 0)
        width = static_cast<float>(static_cast<int32_t>(972.8f - static_cast<float>(x)));
    else if (e->x.align == 1)
        width = x > 512 ? 2.0f * (994.0f - px) : 2.0f * px - 60.0f;
    else
        width = 994.0f - px;
    // The printer lays the text out in a box that starts at its X.
    if (e->x.align == 1)
        px -= width * 0.5f;
    else if (e->x.align == 2)
        px -= width;
    // The text keeps the element's four corner colours and its alpha whether or not the element
    // is enabled: a disabled button shows by its frame, drawn fainter above.
    Text_SetCornerColours(e->colours, e->alpha);
    bz_Font_PrintString(font, text, flags, px, static_cast<float>(y), width);
    Text_SetWhite();
}

void DrawElement(FrontEndScreen *screen, int32_t index, float time, GameContext *context)
{
    FrontEndElement *e = &screen->elements[index];
    if (e->timing == 2 && e->startDelay != 0.0f && time - gFrontEnd.screenStartTime < e->startDelay)
        return;
    FrontEnd_ElementTiming(e, screen, time);
    if (gFrontEnd.current != screen)
        return;
    PushLook(e);
    int32_t x = 0, y = 0;
    if (FrontEnd_ApplyMove(e, screen, time, &x, &y))
        return;
    if (e->kind == FRONTEND_KIND_ITEM)
    {
        if (e->draw)
            e->draw(e, x, y, screen->selection == index, Active(screen, index), time,
                    AlignX(e->x.align), AlignY(e->y.align), e->userData, context);
    }
    else if (bz_IMGMAP *image = FrontEnd_MaterialImage(e->image))
    {
        bz_IMGMAP *mask = FrontEnd_MaterialImage(e->mask);
        const float w = static_cast<float>(e->width) * e->scaleX;
        const float h = static_cast<float>(e->height) * e->scaleY;
        // The picture is drawn turned by the element's rotation in degrees; its copies step
        // along its turned vertical axis.
        const float degrees = e->rotation;
        const float angle = degrees * kPi / 180.0f;
        // A full-screen element draws into the front-end view, whatever the frame draws into
        // now; the target is put back after it.
        const bool full = (e->flags2 & FRONTEND_FLAG2_FULL_SCREEN) != 0;
        bzViewport *const target =
            full ? bz_RenderState_Note(gGameViewPorts.view[GAME_VIEW_FRONTEND]) : nullptr;
        // The script's tile count is taken as written; the copies stop at 64 so that a wrong
        // count cannot stall the frame drawing thousands of pictures no view could show.
        for (int32_t t = 0; t <= (e->tiles > 0 ? e->tiles : 0) && t < 64; ++t)
        {
            const float oy = h * static_cast<float>(t);
            const float dx = -std::sin(angle) * oy, dy = std::cos(angle) * oy;
            if (mask)
            {
                DrawImage(mask, static_cast<float>(x) + dx, static_cast<float>(y) + dy, w, h, 3,
                          e->colours, e->alpha, degrees);
                DrawImage(image, static_cast<float>(x) + dx, static_cast<float>(y) + dy, w, h, 1,
                          e->colours, e->alpha, degrees);
            }
            else
                DrawImage(image, static_cast<float>(x) + dx, static_cast<float>(y) + dy, w, h,
                          e->blendMode, e->colours, e->alpha, degrees);
        }
        if (full)
            bz_RenderState_Note(target);
        if (e->text)
            DrawText(screen, index, x, y, time);
    }
    else
        DrawText(screen, index, x, y, time);
}

// Fires the element's timing; 1 when it fired.
bool FrontEnd_UpdateTimedElement(FrontEndScreen *screen, int32_t index, float time)
{
    FrontEndElement *e = &screen->elements[index];
    if (e->triggerTime == 0.0f)
        e->triggerTime = time;
    const bool skip = gGameServices.controlPressed(kControlSkip) != 0;
    bool fire = false;
    switch (e->timing)
    {
    case 1: fire = time - e->triggerTime > e->sustain || skip; break;
    case 2: fire = skip; break;
    case 3: fire = skip; break;
    default: return false;
    }
    if (!fire)
        return false;
    if (e->timing == 3)
        bz_Debug_Text(">>> RECKONS IT'S INTERRUPTED <<<");
    PlayCue(5);
    screen->marks[index].firstWord = 1;
    FrontEnd_PerformAction(&e->action, e, screen);
    return true;
}

// A control on the front end's pad: 0 the first pad (the game's own controls), -1 any pad.
int32_t Pressed(int32_t control, int32_t pad)
{
    const GameServices &s = gGameServices;
    int32_t (*pressed)(int32_t) = pad < 0 ? s.controlPressedAnyPad : s.controlPressed;
    return pressed ? pressed(control) : 0;
}

int32_t Held(int32_t control, int32_t pad)
{
    const GameServices &s = gGameServices;
    int32_t (*held)(int32_t) = pad < 0 ? s.controlHeldAnyPad : s.controlHeld;
    return held ? held(control) : 0;
}

int32_t FrontEnd_HandleInput(FrontEndScreen *screen, int32_t pad)
{
    // The open console has the keyboard: the screen takes nothing this frame.
    if (bz_Console_IsOpen())
        return 1;
    if (FrontEndElement *e = At(screen, screen->selection))
    {
        // Left, right, up, down, accept, back.
        static const int32_t controls[6] = {5, 6, 7, 8, kControlAccept, kControlBack};
        for (int32_t i = 0; i < 6; ++i)
            if (e->controls[i] && gFrontEnd.released[controls[i]])
            {
                e->controls[i](screen, e, 0);
                return 1;
            }
    }
    if (!gFrontEnd.navigationLock)
    {
        static const int32_t moves[4][3] = {{-1, 0, 3}, {1, 0, 4}, {0, -1, 1}, {0, 1, 2}};
        for (int32_t i = 0; i < 4; ++i)
            if (gFrontEnd.released[kControlLeft + i] &&
                FrontEnd_MoveSelection(screen, moves[i][0], moves[i][1]))
                PlayCue(moves[i][2]);
    }
    if (Pressed(kControlAccept, pad))
    {
        const int32_t sel = screen->selection;
        FrontEndElement *e = At(screen, sel);
        if (e && Active(screen, sel) && e->action.kind != FRONTEND_INACTIVE &&
            e->action.kind != FRONTEND_SELECT_SECONDARY && e->action.kind != FRONTEND_TRIGGERED &&
            FrontEnd_PerformAction(&e->action, e, screen))
        {
            PlayCue(5);
            return 1;
        }
    }
    if (Pressed(kControlBack, pad))
    {
        PlayCue(6);
        if (screen->backLink >= 0)
            FrontEnd_GotoScreen(screen->backLink, -1, -1);
        return 1;
    }
    return 0;
}

// The screens are shown in the front-end view: game view off, front-end view on (its sky or
// its clear), 2-D in 1024 x 768 units. Before the display's viewports are open (the front end
// on its own) there is nothing to switch.
void UseFrontEndView()
{
    if (gGameViewPorts.view[GAME_VIEW_FRONTEND])
        ViewPorts_UseFrontEndView();
}
} // namespace

float FrontEnd_DisplayWidth()
{
    const int32_t w = gGameViewPorts.screen.width;
    return w > 0 ? static_cast<float>(w) : FRONTEND_VIEW_WIDTH;
}

float FrontEnd_DisplayHeight()
{
    const int32_t h = gGameViewPorts.screen.height;
    return h > 0 ? static_cast<float>(h) : FRONTEND_VIEW_HEIGHT;
}

void FrontEnd_Init()
{
    FrontEnd_FreeAllScreens();
    // A new start keeps the loaded button frames and the controls let go this frame.
    const FrontEndState kept = gFrontEnd;
    gFrontEnd = {};
    std::memcpy(gFrontEnd.buttons, kept.buttons, sizeof gFrontEnd.buttons);
    std::memcpy(gFrontEnd.released, kept.released, sizeof gFrontEnd.released);
    gFrontEnd.previousSelection = -1;
    for (int32_t &t : gFrontEndScripts.tags)
        t = 0;
    FrontEnd_LoadLayoutFiles();
    LoadButtonImages();
}

int32_t FrontEnd_ControlReleased(int32_t control)
{
    return control >= 0 && control < kControlCount ? gFrontEnd.released[control] : 0;
}

void FrontEnd_GotoScreen(int32_t index, int32_t selection, int32_t backLink)
{
    FrontEndState &f = gFrontEnd;
    // The engine draws its 3-D scene again, and the mouse pointer shows; a banner of the run
    // (drawn in every state) does not stay over the menus.
    bzgEngineSwitches.renderSkip = 0;
    Hud_ShowPointer();
    Hud_ClearBanner();
    if (f.current)
    {
        if (f.current->exit)
            f.current->exit(f.current, nullptr, -1);
        FrontEndSky_LeaveScreen(f.current);
        FrontEnd_ReleaseSplash();
    }
    UseFrontEndView();
    f.navigationLock = 0;
    f.shownScreen = nullptr; // the trace tells each entry's shown elements
    FrontEndScreen *screen = FrontEnd_EnsureScreen(index);
    if (!screen)
        return;
    if (backLink >= 0)
        screen->backLink = backLink;
    FrontEndElement *chosen = At(screen, screen->selection);
    if (screen->selection == -1 || (chosen && chosen->action.kind == FRONTEND_BACK) || !chosen)
        screen->selection = selection >= 0 ? selection : screen->initialSelection;
    // A selection the script names outside the screen selects nothing.
    if (!At(screen, screen->selection))
        screen->selection = -1;
    for (int32_t i = 0; i < screen->count; ++i)
    {
        screen->marks[i].firstWord = 0;
        screen->elements[i].triggerTime = 0.0f;
    }
    f.mouseArmed = 0;
    f.acceptHeld = 0;
    f.screenStartTime = Now();
    f.current = screen;
    if (screen->entry)
        screen->entry(screen, nullptr, -1);
    FrontEndSky_EnterScreen(screen);
    UseFrontEndView();
    // The new screen fades in from black unless a fade is running; a finished fade out that
    // holds the screen black (the end of a run, the replay's exit) runs no more.
    const int32_t fade = bz_Engine_GetFadeMode();
    if (fade == BZ_FADE_OFF || fade == BZ_FADE_HELD)
        bz_Engine_FadeScreen(nullptr, 1, 1.0f, bzColour{0xFF000000u}, 1);
}

void FrontEnd_FreeScreen(int32_t index)
{
    if (index < 0 || index >= FRONTEND_SCREEN_SLOTS)
        return;
    if (gFrontEnd.current && gFrontEnd.current == gFrontEndScripts.slots[index])
        gFrontEnd.current = nullptr;
    FrontEnd_DestroyScreen(index);
}

void FrontEnd_FreeAllScreens()
{
    FrontEnd_ReleaseSplash();
    gFrontEnd.current = nullptr;
    for (int32_t i = 0; i < FRONTEND_SCREEN_SLOTS; ++i)
        FrontEnd_DestroyScreen(i);
}

void FrontEnd_Shutdown()
{
    // No screen, and no 3-D scene drawn behind the front end any more.
    gFrontEnd.current = nullptr;
    bzgEngineSwitches.renderSkip = 1;
    FrontEnd_FreeAllScreens();
    FrontEndSky_Destroy();
    gFrontEndSeam.freeChoices();
    for (bz_IMGMAP *&image : gFrontEnd.buttons)
    {
        if (image)
            bz_ReleaseImgMap(image);
        image = nullptr;
    }
    gGameViewPorts.active[GAME_VIEW_FRONTEND] = 0;
    if (bzViewport *v = gGameViewPorts.view[GAME_VIEW_FRONTEND])
        bz_Viewport_Disable(v);
}

void FrontEnd_GoBack()
{
    if (gFrontEnd.current && gFrontEnd.current->backLink >= 0)
        FrontEnd_GotoScreen(gFrontEnd.current->backLink, -1, -1);
}

int32_t FrontEnd_PerformAction(const FrontEndAction *action, FrontEndElement *element,
                               FrontEndScreen *screen)
{
    if (element && screen)
    {
        const int32_t i = static_cast<int32_t>(element - screen->elements);
        if (i >= 0 && i < screen->count && Hidden(screen, i))
            return 0;
    }
    switch (action->kind)
    {
    case FRONTEND_JUMP:
        FrontEnd_GotoScreen(action->target, -1, screen ? screen->number : -1);
        return 1;
    case FRONTEND_ONE_WAY_JUMP:
    case FRONTEND_TRIGGERED: FrontEnd_GotoScreen(action->target, -1, -1); return 1;
    case FRONTEND_BACK:
        if (screen && screen->backLink >= 0)
            FrontEnd_GotoScreen(screen->backLink, -1, -1);
        return 1;
    case FRONTEND_EXIT: gGameShell.quit(); return 1;
    case FRONTEND_CALLBACK:
        if (action->callback)
            action->callback(screen, element, -1);
        return 1;
    case FRONTEND_INACTIVE:
    case 11:
    case 12:
    case 13: return 0;
    default: return 1;
    }
}

int32_t FrontEnd_MoveSelection(FrontEndScreen *screen, int32_t dx, int32_t dy)
{
    if (!screen || gFrontEnd.navigationLock)
        return 0;
    const float wanted = std::atan2(static_cast<float>(dy), static_cast<float>(dx)) * 180.0f / kPi;
    const int32_t from = screen->selection;
    const FrontEndElement *cur = At(screen, from);
    const int32_t direction = dx < 0 ? 0 : dx > 0 ? 1 : dy < 0 ? 2 : 3;
    int32_t best = -1;
    float bestScore = 0.0f;
    for (int32_t i = 0; i < screen->count; ++i)
    {
        const FrontEndElement &c = screen->elements[i];
        if (Hidden(screen, i) || !Active(screen, i) || i == from ||
            c.action.kind == FRONTEND_INACTIVE || c.action.kind == FRONTEND_TRIGGERED ||
            c.timing != 0)
            continue;
        if (!cur)
        {
            best = i;
            break;
        }
        if (cur->customMoves[direction] == i)
        {
            best = i;
            break;
        }
        const float pairs[3][2] = {{c.centreX - cur->centreX, c.centreY - cur->centreY},
                                   {c.left - cur->left, c.top - cur->top},
                                   {c.right - cur->right, c.bottom - cur->bottom}};
        bool drop = false;
        for (const auto &p : pairs)
            drop = drop || (dx != 0 && p[0] == 0.0f) || (dy != 0 && p[1] == 0.0f);
        if (drop)
            continue;
        float len[3];
        for (int32_t k = 0; k < 3; ++k)
            len[k] = pairs[k][0] * pairs[k][0] + pairs[k][1] * pairs[k][1];
        int32_t use = 2;
        if (len[0] < len[1] && len[0] < len[2])
            use = 0;
        else if (len[1] < len[0] && !(len[2] < len[1]))
            use = 1;
        float px = pairs[use][0], py = pairs[use][1];
        bool wrapped = false;
        auto any = [&](int32_t axis, bool below)
        {
            for (const auto &p : pairs)
                if (below ? p[axis] < 0.0f : p[axis] > 0.0f)
                    return true;
            return false;
        };
        // The front-end view is laid out in 1024 x 768 units on any display (the elements'
        // places are resolved in them), so the wrap adds twice that size, not the display's.
        if (dx > 0 && any(0, true))
            px += 2.0f * FRONTEND_VIEW_WIDTH, wrapped = true;
        else if (dx < 0 && any(0, false))
            px -= 2.0f * FRONTEND_VIEW_WIDTH, wrapped = true;
        if (dy > 0 && any(1, true))
            py += 2.0f * FRONTEND_VIEW_HEIGHT, wrapped = true;
        else if (dy < 0 && any(1, false))
            py -= 2.0f * FRONTEND_VIEW_HEIGHT, wrapped = true;
        const float distance = px * px + py * py;
        const float score = wrapped
                                ? distance
                                : (std::fabs(std::atan2(py, px) * 180.0f / kPi - wanted) + 1.0f) *
                                      distance / 360.0f;
        if (best < 0 || score < bestScore)
        {
            best = i;
            bestScore = score;
        }
    }
    if (best < 0 || best == from)
        return 0;
    screen->selection = best;
    return 1;
}

namespace
{
// One element's part of the frame: an element that is active and shown becomes the selection
// of a mouse screen when its button's hit box holds the mouse (the last such element wins),
// then its timing runs; 1 when the timing fired.
bool FrontEnd_UpdateElement(FrontEndScreen *screen, int32_t index, bool mouse, int32_t mx,
                            int32_t my, float time)
{
    if (!Active(screen, index) || Hidden(screen, index))
        return false;
    const FrontEndElement &e = screen->elements[index];
    // In 64 bits: a place at the end of the coordinates' range and a half-width add past it.
    const int64_t ex = e.x.resolved, ey = e.y.resolved;
    if (mouse && (e.flags & FRONTEND_FLAG_BUTTON) && mx >= ex - e.hitHalfWidth &&
        mx <= ex + e.hitHalfWidth && my >= ey - e.hitHalfHeight && my <= ey + e.hitHalfHeight)
        screen->selection = index;
    return FrontEnd_UpdateTimedElement(screen, index, time);
}
} // namespace

int32_t FrontEnd_Update(float, float time, GameContext *context)
{
    FrontEndState &f = gFrontEnd;
    const GameServices &s = gGameServices;
    // The first pad drives the screens, or any pad while the any-pad flag is set.
    const int32_t pad = f.anyPad ? -1 : 0;
    for (int32_t c = 0; c < kControlCount; ++c)
    {
        const int32_t now = Held(c, pad) != 0;
        gFrontEnd.released[c] = f.held[c] && !now;
        f.held[c] = now;
    }
    FrontEndScreen *screen = f.current;
    if (!screen)
        return 0;
    const bool mouse = (screen->flags & 1u) != 0;
    f.previousSelection = screen->selection;
    if (mouse)
        screen->selection = -1;
    if (FrontEnd_HandleInput(screen, pad))
        return 1;
    if (f.current != screen)
        return 1;
    int32_t mx = 0, my = 0;
    gGameShell.pointer(&mx, &my);
    for (int32_t i = 0; i < screen->count; ++i)
        if (FrontEnd_UpdateElement(screen, i, mouse, mx, my, time))
            return 1;
    // A timed screen is skipped from any pad.
    if ((screen->timedDuration != 0.0f && time - f.screenStartTime >= screen->timedDuration) ||
        Pressed(kControlSkip, -1))
    {
        FrontEnd_PerformAction(&screen->timedAction, nullptr, screen);
        if (f.current != screen)
            return 1;
    }
    if (mouse)
    {
        if (screen->selection != f.previousSelection && f.mouseArmed)
            PlayCue(11);
        bool applied = false;
        if (screen->selection >= 0)
        {
            const bool held = s.controlHeld(kControlAccept) != 0;
            if (f.acceptHeld && !held)
            {
                applied = true;
                f.acceptHeld = 0;
                PlayCue(13);
                if (context)
                    gFrontEndSeam.choose(screen, screen->selection, time, context);
            }
            else if (held && f.mouseArmed)
            {
                applied = true;
                if (!f.acceptHeld)
                    PlayCue(12);
                f.acceptHeld = 1;
            }
        }
        if (!applied)
        {
            // Armed once the accept control has been seen up on this screen.
            if (!s.controlHeld(kControlAccept))
                f.mouseArmed = 1;
            f.acceptHeld = 0;
        }
    }
    FrontEndSky_CrossFade(screen, time, f.screenStartTime);
    return 0;
}

void FrontEnd_Draw(float, float time, GameContext *context)
{
    FrontEndScreen *screen = gFrontEnd.current;
    if (!screen)
        return;
    for (int32_t i = 0; i < screen->count && gFrontEnd.current == screen; ++i)
        if (!Hidden(screen, i))
            DrawElement(screen, i, time, context);
    // The elements shown once the draw callbacks have shown or hidden theirs.
    if (gFrontEnd.current != screen)
        return;
    uint32_t shown = 0;
    for (int32_t i = 0; i < screen->count && i < 32; ++i)
        if (!Hidden(screen, i))
            shown |= 1u << i;
    if ((*gGameShell.flowTrace) &&
        (screen != gFrontEnd.shownScreen || shown != gFrontEnd.shownElements))
        (*gGameShell.flowTrace)("shown", static_cast<int32_t>(shown), 0);
    gFrontEnd.shownScreen = screen;
    gFrontEnd.shownElements = shown;
}

float FrontEnd_GetScreenStartTime()
{
    return gFrontEnd.current ? gFrontEnd.screenStartTime : 0.0f;
}

GameScreenElements FrontEnd_GetCurrentElements()
{
    FrontEndScreen *s = gFrontEnd.current;
    if (!s || !s->marks)
        return {nullptr, 0};
    return {s->marks, s->count};
}

void FrontEnd_EnableElement(int32_t index, int32_t enabled)
{
    if (GameScreenElement *m = Mark(index))
        m->firstWord = enabled ? 0 : 1;
}

void FrontEnd_PushElementLook(int32_t index)
{
    FrontEndScreen *screen = gFrontEnd.current;
    if (screen && index >= 0 && index < screen->count)
        PushLook(&screen->elements[index]);
}

void FrontEnd_ShowElement(int32_t index, int32_t shown)
{
    if (GameScreenElement *m = Mark(index))
        m->flags = shown ? (m->flags & ~FRONTEND_FLAG2_HIDDEN) : (m->flags | FRONTEND_FLAG2_HIDDEN);
}

int32_t FrontEnd_IsChecked(int32_t index)
{
    const GameScreenElement *m = Mark(index);
    return m ? m->selected : 0;
}

void FrontEnd_SetChecked(int32_t index, int32_t checked)
{
    if (GameScreenElement *m = Mark(index))
        m->selected = checked ? 1 : 0;
}

void FrontEnd_SelectRadio(int32_t index, int32_t first, int32_t last)
{
    for (int32_t i = first; i <= last; ++i)
        FrontEnd_SetChecked(i, i == index);
}

int32_t FrontEnd_FirstChecked(int32_t first, int32_t last)
{
    for (int32_t i = first; i <= last; ++i)
        if (FrontEnd_IsChecked(i))
            return i;
    return -1;
}

void FrontEnd_SetSelection(int32_t index)
{
    if (gFrontEnd.current)
        gFrontEnd.current->selection = At(gFrontEnd.current, index) ? index : -1;
}

int32_t FrontEnd_IsMouseScreen()
{
    return gFrontEnd.current && (gFrontEnd.current->flags & 1u) ? 1 : 0;
}

int32_t FrontEnd_ElementCount()
{
    return gFrontEnd.current ? gFrontEnd.current->count : 0;
}

void FrontEnd_SetMousePointer(int32_t on)
{
    if (FrontEndScreen *s = gFrontEnd.current)
        s->flags = on ? (s->flags | 1u) : (s->flags & ~1u);
}

void FrontEnd_ResetElement(int32_t index)
{
    if (GameScreenElement *m = Mark(index))
    {
        m->firstWord = 0;
        gFrontEnd.current->elements[index].triggerTime = 0.0f;
    }
}

const char *FrontEnd_GetString(int32_t n)
{
    const FrontEndScreen *s = gFrontEnd.current;
    return s && n >= 0 && n < FRONTEND_STRINGS ? s->strings[n] : nullptr;
}

int32_t FrontEnd_GetSlotSelection(int32_t slot)
{
    const FrontEndScreen *s =
        slot >= 0 && slot < FRONTEND_SCREEN_SLOTS ? gFrontEndScripts.slots[slot] : nullptr;
    return s ? s->selection : -1;
}

int32_t FrontEnd_IsSlotLoaded(int32_t slot)
{
    return slot >= 0 && slot < FRONTEND_SCREEN_SLOTS && gFrontEndScripts.slots[slot] ? 1 : 0;
}

void FrontEnd_SetCustomMoves(int32_t index, int32_t up, int32_t down, int32_t left, int32_t right)
{
    if (FrontEndElement *e = At(gFrontEnd.current, index))
    {
        e->customMoves[0] = left;
        e->customMoves[1] = right;
        e->customMoves[2] = up;
        e->customMoves[3] = down;
    }
}

void FrontEnd_RecomputeSize(int32_t index)
{
    // Only the size: places are resolved as the screen loads.
    if (FrontEndElement *e = At(gFrontEnd.current, index))
        FrontEnd_SizeFromContent(e);
}

void FrontEnd_SetButtonBoxes(int32_t on)
{
    gFrontEnd.buttonBoxes = on ? 1 : 0;
}

int32_t FrontEnd_ButtonBoxesCommand(int32_t argc, char **argv)
{
    if (argc < 2)
        FrontEnd_SetButtonBoxes(!gFrontEnd.buttonBoxes);
    else
        FrontEnd_SetButtonBoxes(std::strcmp(argv[1], "0") != 0);
    return 0;
}

void FrontEnd_SetAnyPad(int32_t any)
{
    gFrontEnd.anyPad = any ? 1 : 0;
}

void FrontEnd_SetNavigationLock(int32_t locked)
{
    gFrontEnd.navigationLock = locked ? 1 : 0;
}

int32_t FrontEnd_IsAcceptHeld()
{
    return gFrontEnd.acceptHeld;
}
