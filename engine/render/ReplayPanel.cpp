#include "render/ReplayPanel.h"

#include "core/Clock.h"
#include "device/ImageRecord.h"
#include "device/RenderTable.h"
#include "device/ViewportRecord.h"
#include "models/ImgFill.h"
#include "models/ImgMap.h"
#include "render/Draw2D.h"
#include "render/Font.h"
#include "render/FrameDriver.h"
#include "replay/ReplayDiagnostics.h"
#include "replay/ReplayPlayback.h"

#include <cstdio>

namespace
{
// The panel's lines start this far below its top and stand this far apart; the text keeps
// this margin from its left edge.
constexpr float kTop = 2.0f;
constexpr float kLineStep = 10.0f;
constexpr float kMargin = 2.0f;
// The gap between the panel and the viewport's right edge.
constexpr int32_t kRightGap = 2;

struct PanelState
{
    bz_IMGMAP *image;
    float (*renderLag)();
};
PanelState gPanel;

// One line of the panel: a label and its value in seconds.
struct Line
{
    const char *label;
    float value;
};

const char *const kLabels[BZ_TIMING_PANEL_LINES] = {
    "Estmtd next Render Time",  "Estmtd Last Render Time",  "Actual Last Render Time",
    "Estmtd next Frame Period", "Estmtd Last Frame Period", "Actual Last Frame Period",
    "Mechanics overrun",
};

// The seven lines: engine clock values outside playback, the playback clock's during it.
void PanelLines(Line out[BZ_TIMING_PANEL_LINES])
{
    float values[BZ_TIMING_PANEL_LINES];
    if (bz_Replay_IsPlayingBack())
    {
        values[0] = bz_Replay_GetNextRenderTime();
        values[1] = bz_Replay_GetLastRenderTime();
        values[2] = bz_Replay_GetActualLastRenderTime();
        values[3] = bz_Replay_GetNextFramePeriod();
        values[4] = bz_Replay_GetLastFramePeriod();
        values[5] = bz_Replay_GetActualLastFramePeriod();
    }
    else
    {
        values[0] = static_cast<float>(bz_GetTimeMs()) * 0.001f;
        values[1] = static_cast<float>(bz_GetPrevTimeMs()) * 0.001f;
        values[2] = static_cast<float>(bz_GetRawTimeMs()) * 0.001f;
        values[3] = static_cast<float>(bz_GetFrameMs()) * 0.001f;
        values[4] = static_cast<float>(bz_GetPrevFrameMs()) * 0.001f;
        values[5] = static_cast<float>(bz_GetRawFrameMs()) * 0.001f;
    }
    values[6] = gPanel.renderLag ? gPanel.renderLag() : 0.0f;
    for (int32_t i = 0; i < BZ_TIMING_PANEL_LINES; ++i)
        out[i] = {kLabels[i], values[i]};
}
} // namespace

int32_t bz_Replay_CreateTimingPanel()
{
    if (gPanel.image)
        return 0;
    // The game's start makes the image map of this name for the panel before anyone turns the
    // panel on: it is taken, not made a second time, so that one image map bears the name and a
    // lookup by it finds the panel's.
    gPanel.image = bz_FindImgMap(BZ_TIMING_PANEL_NAME);
    // The panel is a 2-D picture of the display, in the format of the engine's other 2-D
    // images.
    if (!gPanel.image)
        gPanel.image = bz_CreateImgMap(BZ_TIMING_PANEL_NAME, BZ_TIMING_PANEL_FORMAT,
                                       BZ_TIMING_PANEL_WIDTH, BZ_TIMING_PANEL_HEIGHT, 0);
    return gPanel.image ? 0 : 10;
}

void bz_Replay_ForgetTimingPanel()
{
    gPanel.image = nullptr;
}

bz_IMGMAP *bz_Replay_GetTimingPanel()
{
    return gPanel.image;
}

void bz_Replay_SetPanelLagSource(float (*renderLag)())
{
    gPanel.renderLag = renderLag;
}

float (*bz_Replay_GetPanelLagSource())()
{
    return gPanel.renderLag;
}

void bz_Replay_DrawTimingPanel()
{
    if (!gPanel.image)
        return;
    // The panel stands beside the current 2-D viewport, drawn with the whole screen as the
    // target so that the viewport's origin is not added twice.
    int32_t vx = 0;
    int32_t vy = 0;
    int32_t vw = 0;
    int32_t vh = 0;
    if (const bzViewport *v = bzg2DDrawMode)
    {
        vx = v->x;
        vy = v->y;
        vw = v->width;
        vh = v->height;
    }
    else
        bz_Display_GetSize(&vw, &vh);
    const float x = static_cast<float>(vx + vw - BZ_TIMING_PANEL_WIDTH - kRightGap);
    const float y = static_cast<float>(vy + vh / 2);

    bzViewport *saved = bz_Begin2DFullScreen();
    if (bzgRenderTable.PDDraw2DRect)
        bzgRenderTable.PDDraw2DRect(x, y, static_cast<float>(BZ_TIMING_PANEL_WIDTH),
                                    static_cast<float>(BZ_TIMING_PANEL_HEIGHT),
                                    BZ_TIMING_PANEL_COLOUR, 1, nullptr, nullptr);
    bz_FillImgMap(gPanel.image, 0);
    Line lines[BZ_TIMING_PANEL_LINES];
    PanelLines(lines);
    for (int32_t i = 0; i < BZ_TIMING_PANEL_LINES; ++i)
    {
        char text[64];
        std::snprintf(text, sizeof text, "%s %.3f", lines[i].label,
                      static_cast<double>(lines[i].value));
        bz_Font_PrintString(nullptr, text, 1, x + kMargin, y + kTop + kLineStep * i, 0.0f);
    }
    bz_End2DFullScreen(saved);
}
