/*
 * Holds the replay's camera targets, its views and the pop-up grid used to pick a view.
 * ReplayViews_ResetModule copies the constant target and view tables into the mutable state and
 * lays out a grid of 4 rows by 3 columns; Replay_EnterState then resolves the targets. Selecting a
 * view, from the replay control or a pop-up cell, sets the current view and targets and tells the
 * game camera through the replay control's hooks. It also raises targetChanged, which the game
 * camera takes once through Replay_TakeTargetChanged. A free view raises the view mode to free,
 * and a fixed view picked out of free mode sets it to touched. ViewPopup_Toggle opens the pop-up,
 * ViewPopup_Hover follows the pointer over it, and ViewPopup_Draw draws it and places its cells.
 */
#include "game/replay/ReplayViews.h"

#include "device/ImageRecord.h"
#include "game/common/TextFit.h"
#include "game/common/TextTable.h"
#include "game/replay/ReplayControl.h"
#include "game/replay/TapeTransport.h"
#include "game/view/Hud.h"
#include "render/Font.h"

#include <cstdio>
#include <cstdlib>

namespace
{
// Limits Replay_Zoom keeps a view's field of view within, in degrees.
constexpr float kMinFieldOfView = 3.0f;
constexpr float kMaxFieldOfView = 88.0f;
// Pan amount that Replay_Zoom passes in free mode, signed by the zoom's direction.
constexpr float kPanAmount = 1000.0f;
// Camera target at which the shooter is hidden and the caption becomes the bullet-cam text.
constexpr int32_t kShooterTarget = 4;
// Pixel spans shared out among the pop-up's rows and columns, and the screen position of its first
// cell.
constexpr int32_t kPopupAcross = 240;
constexpr int32_t kPopupDown = 220;
constexpr int32_t kPopupLeft = 627;
constexpr int32_t kPopupTop = 436;
constexpr int32_t kImagePopupPanel = 55;
constexpr uint32_t kCaptionBoxColour = 0xC0000000u; // the tooltips' translucent black
constexpr uint32_t kPrintCentred = 4;

// HUD texts of the captions.
constexpr int32_t kTextWatching = 12;
constexpr int32_t kTextFrom = 13;
constexpr int32_t kTextCustom = 14;
constexpr int32_t kTextBulletCam = 84;

// The targets' first state, copied in on every reset. The actor pointers and captions start empty
// and are filled by Replay_EnterState.
const ReplayTarget kTargets[REPLAY_TARGET_COUNT] = {
    {{0.0f, 1.2f, 0.0f}, "the State Limo", nullptr, "POS_LIMO", {}},
    {{0.0f, 0.0f, 5.0f}, "the State Limo", nullptr, "POS_LIMO", {}},
    {{0.0f, 0.0f, 0.0f}, "DEFAULT_AR_ROOF_POSITION", nullptr, "POS_ROOF_CAM", {}},
    {{0.0f, 0.0f, 0.0f}, "Follow-up Car", nullptr, "POS_ESCORT_CAR", {}},
    {{0.0f, 0.0f, 0.0f}, "HARRAND_WINDOW_POSITION", nullptr, "POS_HARRAND", {}},
    {{0.0f, 0.0f, 0.0f}, "AMBREL", nullptr, "POS_AMBREL", {}},
    {{0.0f, 1.8f, 0.0f}, "EMBANKMENT", nullptr, "POS_EMBANKMENT", {}},
    {{0.0f, 1.8f, 0.0f}, "FENNICK", nullptr, "POS_FENNICK", {}},
    {{0.0f, 1.8f, 0.0f}, "BROLLY", nullptr, "POS_BROLLY", {}},
    {{0.0f, 1.8f, 0.0f}, "QUARRIE", nullptr, "POS_QUARRIE", {}},
    {{0.0f, 1.6f, 0.0f}, "the State Limo", nullptr, "POS_LIMO", {}},
    {{0.0f, 1.8f, 0.0f}, "FENNICK_2", nullptr, "POS_FENNICK_2", {}},
    {{0.0f, 1.2f, 0.0f}, "ROOF_SHOOTER", nullptr, "POS_ROOFTOP", {}},
};

const ReplayView kViews[REPLAY_VIEW_COUNT] = {
    {5, 0, 8.0f, 0.0f, 2},  {7, 0, 15.0f, 0.0f, 2}, {11, 0, 15.0f, 0.0f, 2},
    {8, 0, 15.0f, 0.0f, 2}, {9, 0, 0.0f, 0.0f, 2},  {12, 0, 25.0f, 0.0f, 2},
    {6, 0, 40.0f, 0.0f, 2}, {3, 0, 0.0f, 0.0f, 2},  {1, 0, 0.0f, 0.0f, 2},
    {10, 4, 0.0f, 0.0f, 2}, {4, 0, 0.0f, 0.0f, 0},  {-1, -1, 0.0f, 0.0f, 2},
};

// Image names by view index; cell (row r, column c) shows kPopupImages[r + 4c].
const char *const kPopupImages[REPLAY_VIEW_COUNT] = {
    "Sequence1", "Sequence2", "Sequence3", "Sequence4",  "Sequence5",  "Sequence6",
    "Sequence7", "Sequence8", "Sequence9", "Sequence10", "Sequence11", "Sequence12",
};
constexpr int32_t kPopupColumns = 3;
constexpr int32_t kPopupRows = 4;

ReplayViewsState &S()
{
    return gReplayViews;
}
} // namespace

ReplayViewsState gReplayViews = []
{
    ReplayViewsState s{};
    s.cameraTarget = s.watchedTarget = -1;
    s.popupColumn = s.popupRow = -1;
    return s;
}();

void ReplayViews_ResetModule()
{
    ReplayViewsState &s = S();
    s = ReplayViewsState{};
    for (int32_t i = 0; i < REPLAY_TARGET_COUNT; ++i)
        s.targets[i] = kTargets[i];
    for (int32_t i = 0; i < REPLAY_VIEW_COUNT; ++i)
        s.views[i] = kViews[i];
    ViewPopup &p = s.popupRecord;
    p.columns = kPopupColumns;
    p.rows = kPopupRows;
    // Every cell starts with view and targets at -1. Only those inside the 4 by 3 grid get view r
    // + 4c and an image name (row 2, column 1 gives view 6 and "Sequence7"). Loops skip nameless
    // cells, and the cells' targets stay -1.
    for (int32_t r = 0; r < VIEW_POPUP_CELLS; ++r)
        for (int32_t c = 0; c < VIEW_POPUP_CELLS; ++c)
        {
            ViewPopupCell &cell = p.cells[r][c];
            cell.view = -1;
            cell.cameraTarget = -1;
            cell.watchedTarget = -1;
            if (r < kPopupRows && c < kPopupColumns)
            {
                cell.view = r + kPopupRows * c;
                cell.imageName = kPopupImages[cell.view];
            }
        }
    s.cameraTarget = -1;
    s.watchedTarget = -1;
    s.popupColumn = -1;
    s.popupRow = -1;
}

const ReplayTarget *Replay_GetTarget(int32_t index)
{
    // An index of -1 (no target) or any out-of-range index gives null.
    return index >= 0 && index < REPLAY_TARGET_COUNT ? &S().targets[index] : nullptr;
}

float Replay_ViewFieldOfView(const ReplayView &view)
{
    return view.fieldOfView != 0.0f ? view.fieldOfView : REPLAY_DEFAULT_FIELD_OF_VIEW;
}

void Replay_ShowOrHideShooter()
{
    // Called after every view change, so the shooter is hidden exactly while the camera stands at
    // the shooter target.
    gReplayControl.hooks.hideShooter(S().cameraTarget == kShooterTarget);
}

void Replay_Zoom(float amount, float frameTime)
{
    ReplayViewsState &s = S();
    // In free mode zoom pans the camera instead, by 1000 in the sign of the amount.
    if (s.viewMode == REPLAY_VIEW_FREE)
    {
        gReplayControl.hooks.cameraPan(amount >= 0.0f ? kPanAmount : -kPanAmount, frameTime);
        return;
    }
    if (s.currentView < 0 || s.currentView >= REPLAY_VIEW_COUNT)
        return;
    ReplayView &view = s.views[s.currentView];
    if (view.fieldOfView == 0.0f)
        view.fieldOfView = REPLAY_DEFAULT_FIELD_OF_VIEW;
    // Example: 8 degrees, amount -10 and frame time 0.5 give 3. The negated test also sends a NaN
    // to 3.
    float fov = view.fieldOfView + amount * frameTime;
    if (!(fov >= kMinFieldOfView))
        fov = kMinFieldOfView;
    if (fov > kMaxFieldOfView)
        fov = kMaxFieldOfView;
    view.fieldOfView = fov;
    gReplayControl.hooks.cameraSetFieldOfView(fov);
}

// Views.

void Replay_SelectView(int32_t view, int32_t cameraTarget, int32_t watchedTarget)
{
    ReplayViewsState &s = S();
    const ReplayControlHooks &h = gReplayControl.hooks;
    if (view < 0 || view >= REPLAY_VIEW_COUNT)
        return;
    const ReplayView &v = s.views[view];
    // A view with no watched target, or with camera target 0, is handled as free. The caller's
    // targets are used (a pop-up cell passes -1 for both, giving no anchor or look-at), and the
    // mode is raised to free.
    if (v.watchedTarget < 0 || v.cameraTarget == 0)
    {
        // The free view takes the settings' field of view with the mode, not a view's own: its
        // zoom pans the camera instead.
        if (view != 0)
            h.cameraSetView(v.cameraMode, 0.0f);
        if (s.viewMode < REPLAY_VIEW_FREE)
            s.viewMode = REPLAY_VIEW_FREE;
        s.currentView = view;
        s.cameraTarget = cameraTarget;
        s.watchedTarget = watchedTarget;
        h.cameraSetTargets(cameraTarget >= 0 ? Replay_GetTarget(cameraTarget) : nullptr,
                           watchedTarget >= 0 ? Replay_GetTarget(watchedTarget) : nullptr);
        s.targetChanged = 1;
    }
    else if (view != s.currentView)
    {
        if (s.viewMode == REPLAY_VIEW_FREE)
            s.viewMode = REPLAY_VIEW_TOUCHED;
        s.cameraTarget = v.cameraTarget;
        s.watchedTarget = v.watchedTarget;
        s.currentView = view;
        h.cameraSetTargets(Replay_GetTarget(v.cameraTarget), Replay_GetTarget(v.watchedTarget));
        s.targetChanged = 1;
        h.cameraSetView(v.cameraMode, Replay_ViewFieldOfView(v));
    }
    Replay_ShowOrHideShooter();
}

void Replay_GetViewCaption(char *out, int32_t size)
{
    ReplayViewsState &s = S();
    const ReplayControlHooks &h = gReplayControl.hooks;
    if (!out || size <= 0)
        return;
    const ReplayTarget *camera = Replay_GetTarget(s.cameraTarget);
    const ReplayTarget *watched = Replay_GetTarget(s.watchedTarget);
    if (camera && watched)
    {
        // Example: a watched target and a camera target give "<text 12> <watched caption> <text
        // 13> <camera caption>". The shooter camera gives text 84, and a missing target gives text
        // 14.
        if (s.cameraTarget != kShooterTarget)
            std::snprintf(out, static_cast<size_t>(size), "%s %s %s %s", h.hudText(kTextWatching),
                          watched->caption, h.hudText(kTextFrom), camera->caption);
        else
            Replay_CopyText(out, size, h.hudText(kTextBulletCam));
    }
    else
        Replay_CopyText(out, size, h.hudText(kTextCustom));
}

void Replay_GetCurrentView(int32_t *view, int32_t *cameraTarget, int32_t *watchedTarget)
{
    if (view)
        *view = S().currentView;
    if (cameraTarget)
        *cameraTarget = S().cameraTarget;
    if (watchedTarget)
        *watchedTarget = S().watchedTarget;
}

int32_t Replay_GetViewMode()
{
    return S().viewMode;
}

// Raises the mode only, never lowers it, and always reports 1.
int32_t Replay_RaiseViewMode(int32_t mode)
{
    if (S().viewMode < mode)
        S().viewMode = mode;
    return 1;
}

void Replay_FreeView()
{
    Replay_RaiseViewMode(REPLAY_VIEW_FREE);
    S().cameraTarget = -1;
    S().watchedTarget = -1;
}

int32_t Replay_IsFilmCameraView()
{
    const ReplayViewsState &s = S();
    // Only with no watched target, or watched target 0, and camera target 5, 8 or 1000.
    if (s.watchedTarget >= 0 && s.watchedTarget != 0)
        return 0;
    return s.cameraTarget == 5 || s.cameraTarget == 8 || s.cameraTarget == 1000;
}

int32_t Replay_IsTargetCarHidden()
{
    const ReplayViewsState &s = S();
    const ReplayControlHooks &h = gReplayControl.hooks;
    // Only during playback, with watched target 0 and no bullet view. The car counts as hidden
    // when all three points along its box are blocked; testing stops at the first point that is
    // not.
    if (!h.isPlayingBack() || s.watchedTarget != 0 || Sound_IsBulletViewOn())
        return 0;
    return h.targetCarBlocked(0.0f, 1.0f, -1.0f) && h.targetCarBlocked(0.0f, 1.0f, 0.0f) &&
           h.targetCarBlocked(0.0f, 1.0f, 1.0f);
}

int32_t Replay_IsUserCameraOn()
{
    return S().viewMode == REPLAY_VIEW_FREE ? 1 : 0;
}

int32_t Replay_TakeTargetChanged()
{
    // Read and clear, so each change is seen by a single caller once.
    const int32_t changed = S().targetChanged;
    S().targetChanged = 0;
    return changed;
}

// The view pop-up.

int32_t ViewPopup_IsOpen()
{
    return S().popup != nullptr;
}

void ViewPopup_Close(float now)
{
    S().popup = nullptr;
    // The close time is recorded with the close.
    S().popupClosedTime = now;
}

int32_t ViewPopup_Toggle(float now)
{
    ReplayViewsState &s = S();
    // Returns 1 when it closed and 0 when it opened. The remembered cell is forgotten first, so
    // the opening picks it afresh.
    if (ViewPopup_IsOpen())
    {
        TapePanel_UnlightButton(TAPE_SEQUENCE);
        ViewPopup_Close(now);
        return 1;
    }
    s.popupColumn = -1;
    s.popupRow = -1;
    ViewPopup_Open(&s.popupRecord, s.cameraTarget, s.watchedTarget, s.currentView);
    return 0;
}

void ViewPopup_Open(ViewPopup *popup, int32_t cameraTarget, int32_t watchedTarget, int32_t view)
{
    ReplayViewsState &s = S();
    if (!popup || popup->rows <= 0 || popup->columns <= 0 || popup->rows > VIEW_POPUP_CELLS ||
        popup->columns > VIEW_POPUP_CELLS)
        return;
    // The cell of the current view is remembered; only when there is none, the cell of the two
    // targets. The last match of each kind wins.
    int32_t byView[2] = {-1, -1};
    int32_t byTargets[2] = {-1, -1};
    for (int32_t r = 0; r < popup->rows; ++r)
        for (int32_t c = 0; c < popup->columns; ++c)
        {
            ViewPopupCell &cell = popup->cells[r][c];
            // Every lit flag is cleared on opening. Images load on first need, and a null result
            // is retried on the next opening.
            cell.flags = 0;
            if (!cell.imageName)
                continue;
            if (!cell.image)
                cell.image = gReplayControl.hooks.loadImage(cell.imageName);
            // A cell showing the current view counts only as a view match, even when its targets
            // match too. With the row-major scan, the last match of each kind is kept.
            int32_t *match =
                cell.view == view ? byView
                : cell.cameraTarget == cameraTarget && cell.watchedTarget == watchedTarget
                    ? byTargets
                    : nullptr;
            if (match)
            {
                match[0] = r;
                match[1] = c;
            }
        }
    // With no match of either kind the remembered cell stays at -1.
    const int32_t *remembered = byView[0] >= 0 ? byView : byTargets;
    if (remembered[0] >= 0)
    {
        s.popupRow = remembered[0];
        s.popupColumn = remembered[1];
    }
    // With 4 rows and 3 columns the steps are 240/4 = 60 and 220/3 = 73, in integer pixels.
    popup->stepAcross = kPopupAcross / popup->rows;
    popup->stepDown = kPopupDown / popup->columns;
    // Where the drawing puts the cells (it sets them again with the images' sizes).
    for (int32_t r = 0; r < popup->rows; ++r)
        for (int32_t c = 0; c < popup->columns; ++c)
        {
            popup->cells[r][c].centreX = kPopupLeft + r * popup->stepAcross;
            popup->cells[r][c].centreY = kPopupTop + c * popup->stepDown;
        }
    s.popup = popup;
}

void ViewPopup_Pick(int32_t column, int32_t row)
{
    ReplayViewsState &s = S();
    ViewPopup *p = s.popup;
    // Picks outside the pop-up's rows and columns, or with no pop-up open, are ignored.
    if (!p || row < 0 || column < 0 || row >= p->rows || column >= p->columns)
        return;
    ViewPopupCell &cell = p->cells[row][column];
    cell.flags |= 1;
    Replay_SelectView(cell.view, cell.cameraTarget, cell.watchedTarget);
}

void ViewPopup_Hover()
{
    ReplayViewsState &s = S();
    ViewPopup *p = s.popup;
    if (!p)
        return;
    bool found = false;
    for (int32_t r = 0; r < p->rows; ++r)
        for (int32_t c = 0; c < p->columns; ++c)
        {
            ViewPopupCell &cell = p->cells[r][c];
            if (!cell.imageName)
                continue;
            // A cell is under the pointer when the pointer lies within half a step of its centre
            // on both axes.
            const bool under =
                std::abs(gTapeTransport.mouseX - cell.centreX) <= p->stepAcross / 2 &&
                std::abs(gTapeTransport.mouseY - cell.centreY) <= p->stepDown / 2;
            if (under && !found)
            {
                found = true;
                // The hovered cell becomes the remembered one, so that a pointer moved off the
                // cells (or a click anywhere) keeps the view hovered last, not the view the
                // pop-up opened with; the click's test of the remembered cell then leaves the
                // view mode as it was.
                s.popupRow = r;
                s.popupColumn = c;
                ViewPopup_Pick(c, r);
            }
            else
                cell.flags &= ~1;
        }
    // With no cell under the pointer, the remembered cell is picked again, which lights it once
    // more.
    if (!found && s.popupRow >= 0 && s.popupColumn >= 0)
        ViewPopup_Pick(s.popupColumn, s.popupRow);
}

// Drawing.

void ViewPopup_Draw()
{
    ViewPopup *p = gReplayViews.popup;
    if (!p)
        return;
    TapePanel_DrawPanelImage(kImagePopupPanel, 600.0f, 1.0f);
    for (int32_t r = 0; r < p->rows; ++r)
        for (int32_t c = 0; c < p->columns; ++c)
        {
            ViewPopupCell &cell = p->cells[r][c];
            if (!cell.imageName)
                continue;
            bz_IMGMAP *image = static_cast<bz_IMGMAP *>(cell.image);
            // The centre is the cell's grid corner plus half the image's size; a cell without an
            // image stays at its corner.
            cell.centreX = kPopupLeft + r * p->stepAcross + (image ? image->width / 2 : 0);
            cell.centreY = kPopupTop + c * p->stepDown + (image ? image->height / 2 : 0);
            const bool lit = (cell.flags & 1) != 0;
            // A lit cell is drawn at 1.0, the others at 0.5.
            Hud_DrawImageAt(image, static_cast<float>(cell.centreX),
                            static_cast<float>(cell.centreY), lit ? 1.0f : 0.5f);
            // The caption describes the current view, which the pick has already made this cell's.
            if (lit && cell.view >= 0)
            {
                char caption[TEXT_LINE_SIZE];
                Replay_GetViewCaption(caption, sizeof caption);
                Hud_DrawBox(10.0f, 15.0f, 1004.0f, 30.0f, kCaptionBoxColour);
                if (bzFont *font = Hud_GetFont())
                    TextFit_Print(font, caption, kPrintCentred, 512.0f, 15.0f, 1000.0f, 30.0f);
            }
        }
}
