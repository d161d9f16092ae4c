// The replay's views: the twelve predefined camera views with their thirteen targets (the
// actors and POS_* positions the cameras stand at or watch), the view chosen and how far the
// player has taken the camera from it, the zoom of each view, and the pop-up of the views on
// the tape panel. Main thread only; the module state is one record. What it asks of the game
// goes through the replay control's hook table (ReplayControl.h).
#pragma once

#include "maths/Types.h"

#include <cstdint>

constexpr int32_t REPLAY_TARGET_COUNT = 13;
constexpr int32_t REPLAY_VIEW_COUNT = 12;
constexpr int32_t VIEW_POPUP_CELLS = 5;
// A view's field of view until it is zoomed (degrees).
constexpr float REPLAY_DEFAULT_FIELD_OF_VIEW = 90.0f;

// A place the camera stands at or looks at: an actor and an offset, or (no actor) a position.
struct ReplayTarget
{
    bzV3 offset;
    const char *actorName;
    void *actor;
    const char *captionKey;
    char caption[64];
};

struct ReplayView
{
    int32_t cameraTarget;  // -1 none
    int32_t watchedTarget; // -1 none
    float defaultFieldOfView;
    float fieldOfView; // 0 until first used
    int32_t cameraMode;
};

struct ViewPopupCell
{
    const char *imageName; // null: an empty cell
    void *image;
    int32_t view;
    int32_t cameraTarget;
    int32_t watchedTarget;
    int32_t flags; // bit 0 highlighted
    int32_t centreX;
    int32_t centreY;
};

struct ViewPopup
{
    int32_t columns;
    int32_t rows;
    int32_t stepAcross;
    int32_t stepDown;
    ViewPopupCell cells[VIEW_POPUP_CELLS][VIEW_POPUP_CELLS]; // [row][column]
};

enum ReplayViewMode : int32_t
{
    REPLAY_VIEW_UNTOUCHED = 0,
    REPLAY_VIEW_TOUCHED = 1,
    REPLAY_VIEW_FREE = 2,
};

struct ReplayViewsState
{
    ReplayTarget targets[REPLAY_TARGET_COUNT];
    ReplayView views[REPLAY_VIEW_COUNT];
    ViewPopup popupRecord;
    int32_t currentView;
    int32_t cameraTarget;
    int32_t watchedTarget;
    int32_t viewMode;
    ViewPopup *popup; // the open pop-up, else null
    int32_t popupColumn;
    int32_t popupRow;
    float popupClosedTime;
    int32_t targetChanged; // the camera's targets changed since the camera last asked
};

extern ReplayViewsState gReplayViews;

// Puts the targets, the views and the pop-up back to their first state.
void ReplayViews_ResetModule();

void Replay_SelectView(int32_t view, int32_t cameraTarget, int32_t watchedTarget);
// Zooms the current view (pans the free camera) by amount degrees a second for frameTime.
void Replay_Zoom(float amount, float frameTime);
// The caption into out (size bytes).
void Replay_GetViewCaption(char *out, int32_t size);
void Replay_GetCurrentView(int32_t *view, int32_t *cameraTarget, int32_t *watchedTarget);
int32_t Replay_GetViewMode();
int32_t Replay_RaiseViewMode(int32_t mode);
void Replay_FreeView();
int32_t Replay_IsFilmCameraView();
// 1 while playing back, watching target 0 and following no bullet, when all three top points
// of the target car's box (rear, middle, front) are hidden from the camera. It is meant for the
// game camera's update, but that update has no step that asks it, so nothing calls it.
int32_t Replay_IsTargetCarHidden();
// The game camera's question: 1 once after the replay changed its targets.
int32_t Replay_TakeTargetChanged();
// The game camera's other question: 1 while the player steers the free view (view mode 2), when
// the tracking camera's user orbit keys, its least distance and its ground check apply.
int32_t Replay_IsUserCameraOn();
// The target of that index, or null.
const ReplayTarget *Replay_GetTarget(int32_t index);
// The view's field of view, the default while it has none.
float Replay_ViewFieldOfView(const ReplayView &view);
// The shooter hidden while the camera stands at his window, shown otherwise.
void Replay_ShowOrHideShooter();

int32_t ViewPopup_Toggle(float now);
void ViewPopup_Open(ViewPopup *popup, int32_t cameraTarget, int32_t watchedTarget, int32_t view);
void ViewPopup_Hover();
void ViewPopup_Pick(int32_t column, int32_t row);
int32_t ViewPopup_IsOpen();
void ViewPopup_Close(float now);
void ViewPopup_Draw();
