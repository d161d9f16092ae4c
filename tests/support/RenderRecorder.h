// A recording renderer for the game's render driver and HUD: the 2-D slots (rectangles, images,
// text runs, each with the 2-D coordinate scale of its call), the 2-D target, the display, clear,
// show, begin and end of scene are kept in one log in call order; the display is set up as the
// back ends do it, in a mode of its own list; everything else is the memory back end's. Also a
// fixture that puts the recorder and a plain font (slot 0 of the game's fonts) in place and the
// game's render state back afterwards.
#pragma once

#include "console/ConsoleServices.h"
#include "device/ImageRecord.h"
#include "device/RenderTable.h"
#include "game/shell/GameFlow.h"
#include "game/view/Hud.h"
#include "game/common/Settings.h"
#include "game/common/TextTable.h"
#include "game/view/ViewPorts.h"
#include "memdevice/MemDevice.h"
#include "render/Font.h"
#include "render/FrameDriver.h"
#include "support/GameScreenSetUp.h"
#include "support/TestSupport.h"
#include "support/TextRecorder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

struct RenderCall
{
    std::string what; // "rect", "image", "imageAlpha", "text", "note", "mode", "clear", ...
    float x = 0, y = 0, w = 0, h = 0;
    uint32_t colour = 0;
    bz_IMGMAP *image = nullptr;
    std::string text;
    float scaleX = 1, scaleY = 1; // the 2-D layer's coordinate scale at the call
    int32_t blend = 0;            // the blend mode of image and rectangle calls
    bzViewport *target = nullptr; // the 2-D target at the call
    float angle = 0, alpha = 1;   // the turn in degrees and the alpha of rotated-image calls
    int32_t slot = 0;             // of "image" calls: 33 the plain image, 34 the faded one
};

inline std::vector<RenderCall> &RenderLog()
{
    static std::vector<RenderCall> log;
    return log;
}

inline int32_t gRecordedModeResult = 0;

namespace render_recorder
{
inline void Log(const char *what, float x = 0, float y = 0, float w = 0, float h = 0,
                uint32_t colour = 0, bz_IMGMAP *image = nullptr, const std::string &text = {})
{
    RenderCall call;
    call.what = what;
    call.x = x;
    call.y = y;
    call.w = w;
    call.h = h;
    call.colour = colour;
    call.image = image;
    call.text = text;
    call.scaleX = bzg2DScaleX;
    call.scaleY = bzg2DScaleY;
    call.target = bzg2DDrawMode;
    RenderLog().push_back(call);
}
inline int32_t Rect(float x, float y, float w, float h, uint32_t colour, int32_t, bz_IMGMAP *image,
                    const float *)
{
    Log("rect", x, y, w, h, colour, image, {});
    return 0;
}
inline int32_t RectColours(float x, float y, float w, float h, const uint32_t *colours,
                           int32_t blend, bz_IMGMAP *image, const float *)
{
    Log("imageAlpha", x, y, w, h, colours[0], image, {});
    RenderLog().back().blend = blend;
    return 0;
}
inline int32_t Image(float x, float y, float w, float h, int32_t blend, const float *, uint32_t,
                     bz_IMGMAP *image, float angle, float alpha)
{
    Log("image", x, y, w, h, 0, image, {});
    RenderLog().back().blend = blend;
    RenderLog().back().angle = angle;
    RenderLog().back().alpha = alpha;
    RenderLog().back().slot = 34;
    return 0;
}
// The plain image slot draws white and reads no alpha: logged at alpha 1.
inline int32_t PlainImage(float x, float y, float w, float h, int32_t blend, const float *uv,
                          uint32_t flags, bz_IMGMAP *image, float angle, float)
{
    Image(x, y, w, h, blend, uv, flags, image, angle, 1.0f);
    RenderLog().back().slot = 33;
    return 0;
}
inline void Text(bzTextRun *run)
{
    RecordTextRun(run);
    const RecordedRun &r = RecordedRuns().back();
    Log("text", r.penX, r.penY, r.endX, r.endY, r.vertices.empty() ? 0 : r.vertices[0].colour,
        nullptr, r.text);
}
inline void Note(bzViewport *)
{
    Log("note");
}
// The modes the recorder's display lists, as an adapter lists them.
constexpr int32_t kModes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}};
// Logs the size asked for, then sets the mode up as the real back ends do: a size below 10 asks
// for 640 x 480; the mode is the listed one of that size, else the nearest (walking the list
// from its end, each mode whose width and height are both no further off than the best so far
// is taken); a set-up that succeeds leaves the mode's size in the display size and the console's
// screen size. A forced failure leaves them.
inline int32_t Mode(int32_t, int32_t width, int32_t height, int32_t, int32_t, float, uint32_t flags,
                    int32_t refresh)
{
    Log("mode", float(width), float(height), float(refresh), 0, flags);
    if (gRecordedModeResult != 0)
        return gRecordedModeResult;
    const int32_t askedWidth = width < 10 ? 640 : width;
    const int32_t askedHeight = height < 10 ? 480 : height;
    int32_t bestWidth = 0xFFFFFF, bestHeight = 0xFFFFFF;
    for (int32_t i = int32_t(std::size(kModes)) - 1; i >= 0; --i)
    {
        const int32_t dw = std::abs(kModes[i][0] - askedWidth);
        const int32_t dh = std::abs(kModes[i][1] - askedHeight);
        if (dw == 0 && dh == 0)
        {
            width = kModes[i][0];
            height = kModes[i][1];
            break;
        }
        if (dw <= bestWidth && dh <= bestHeight)
        {
            bestWidth = dw;
            bestHeight = dh;
            width = kModes[i][0];
            height = kModes[i][1];
        }
    }
    bz_Display_SetSize(width, height);
    bzgScreenSize = {width, height, width / 2};
    return 0;
}
inline void Clear(int32_t, int32_t)
{
    Log("clear");
}
inline void Show()
{
    Log("show");
}
inline void Begin()
{
    Log("begin");
}
inline void End()
{
    Log("end");
}
} // namespace render_recorder

class RenderRecorderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved_ = bzgRenderTable;
        bz_Display_GetSize(&savedWidth_, &savedHeight_);
        savedScreen_ = bzgScreenSize;
        savedFlow_ = gGameFlow;
        savedViews_ = gGameViewPorts;
        bzgRenderTable = {};
        bz_MemDevice_Install(&bzgRenderTable);
        bz_MemDevice_Reset();
        using namespace render_recorder;
        bzgRenderTable.PDDraw2DRect = Rect;
        bzgRenderTable.PDDraw2DRectColours = RectColours;
        bzgRenderTable.PDDraw2DImage = PlainImage;
        bzgRenderTable.PDDraw2DImageRotated = Image;
        bzgRenderTable.PDAdd2DVertexList = Text;
        bzgRenderTable.PDNote2DViewport = Note;
        bzgRenderTable.PDSetDisplayMode = Mode;
        bzgRenderTable.PDClearScreen = Clear;
        bzgRenderTable.PDShowFrame = Show;
        bzgRenderTable.PDBeginScene = Begin;
        bzgRenderTable.PDEndScene = End;
        gRecordedModeResult = 0;
        RenderLog().clear();
        RecordedRuns().clear();
        bz_RenderState_ResetDefaults();
        bz_RenderState_InitDefaults();
        bz_Engine_ClearFade(); // a screen entered by an earlier test may have left one running
        // The text and 2-D scales start as the engine starts them, whatever screen an earlier
        // test left them for.
        bzTextScaleX = bzTextScaleY = 1.0f;
        bz_Engine_Set2DScale(1.0f, 1.0f);
        Text_SetFont(0, &font_.font);
        gHud = {};
        SetUpGameScreen();
    }
    void TearDown() override
    {
        Hud_ClearAll();
        Hud_Free();
        gHud = {};
        Text_FreeFonts();
        Text_FreeTable();
        ViewPorts_Shutdown();
        std::memset(bzFontTable, 0, sizeof bzFontTable);
        bzTextScaleX = bzTextScaleY = 1.0f;
        bz_Engine_Set2DScale(1.0f, 1.0f);
        RenderLog().clear();
        RecordedRuns().clear();
        gGameViewPorts = savedViews_;
        gGameFlow = savedFlow_;
        bzgRenderTable = saved_;
        bz_Display_SetSize(savedWidth_, savedHeight_);
        bzgScreenSize = savedScreen_;
    }
    // The calls of one kind, in order.
    static std::vector<RenderCall> Calls(const std::string &what)
    {
        std::vector<RenderCall> out;
        for (const RenderCall &c : RenderLog())
            if (c.what == what)
                out.push_back(c);
        return out;
    }
    static std::string Order()
    {
        std::string out;
        for (const RenderCall &c : RenderLog())
            out += (out.empty() ? "" : " ") + c.what;
        return out;
    }

    UniformFont font_{8.0f, 16.0f};
    PDRenderFunctionTable saved_{};
    int32_t savedWidth_ = 0, savedHeight_ = 0;
    bzScreenSize savedScreen_{};
    GameFlow savedFlow_{};
    GameViewPorts savedViews_{};
};
