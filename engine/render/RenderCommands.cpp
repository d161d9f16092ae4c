/*
 * Renderer console commands and their registration. Each handler takes the argument count and
 * words, prints its result or its usage through the console, and always returns 0. The viewport
 * commands evaluate their arguments as expressions. The on/off switches write fields of
 * bzgRenderDebug, and the model, ambient and fog commands write straight into the viewports or
 * into their scene lumps. kCommands lists the handlers, and bz_Render_RegisterCommands installs
 * the replay panel hooks before handing that table to the console.
 */
#include "render/RenderCommands.h"

#include "console/Console.h"
#include "console/ConsoleCommands.h"
#include "console/Expr.h"
#include "core/Ascii.h"
#include "core/Clock.h"
#include "device/RenderTable.h"
#include "models/ImgMap.h"
#include "models/Material.h"
#include "render/FrameDriver.h"
#include "render/FrameStats.h"
#include "render/ReplayPanel.h"
#include "render/Viewport.h"
#include "scene/Lump.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace
{
// The colour comes from the console configuration and fills the @C(%i) prefix of the error and
// usage messages.
int32_t MessageColour()
{
    return bz_Console_GetState()->config.messageColour;
}

// The viewport commands take (value) for every viewport in use or (viewport, value); both are
// expressions, so a line such as bz_SetFOV 0 90/2 works.
enum class ViewportSetting
{
    Fov,
    Yon,
    Hither,
};

// Yon and Hither each change one clip distance and pass the viewport's current other distance back
// unchanged.
void ApplyViewportSetting(bzViewport *v, ViewportSetting setting, float value)
{
    switch (setting)
    {
    case ViewportSetting::Fov: bz_Viewport_SetFieldOfView(v, value); break;
    case ViewportSetting::Yon: bz_Viewport_SetClipPlanes(v, v->nearClip, value); break;
    case ViewportSetting::Hither: bz_Viewport_SetClipPlanes(v, value, v->farClip); break;
    }
}

// Both arguments are evaluated before anything is applied, so an expression error in either one
// leaves every viewport untouched. The last argument is always the value. For example, bz_SetYON 1
// 20000 sets viewport 1's far clip to 10000 after the clamp below.
int32_t ViewportCommand(int32_t argc, char **argv, ViewportSetting setting)
{
    if (argc != 1 && argc != 2)
        return 0;
    double values[2] = {};
    for (int32_t i = 0; i < argc; ++i)
    {
        int32_t code = 0;
        values[i] = bz_Expr_EvaluateWithStatus(argv[i], &code);
        if (code != 0)
        {
            bz_Console_PrintExprError(code);
            return 0;
        }
    }
    // With one argument this is values[0], and with two it is values[1], since values[0] is then
    // the viewport index.
    double value = values[argc - 1];
    // The far clip is capped at 10000 and the near clip is floored at 0.01 before either form
    // applies it.
    if (setting == ViewportSetting::Yon && value > 10000.0)
        value = 10000.0;
    if (setting == ViewportSetting::Hither && value < 0.01)
        value = 0.01;
    if (argc == 2)
    {
        // A negative index, or one too large for int32_t, becomes -1 instead of being converted,
        // because converting a double outside the int range is undefined.
        const int32_t index =
            values[0] >= 0.0 && values[0] < 2147483647.0 ? static_cast<int32_t>(values[0]) : -1;
        bzViewport *v = bz_Viewport_GetByIndex(index);
        if (!v)
        {
            bz_Console_Printf("@C(%i)viewport Too Big\n", MessageColour());
            return 0;
        }
        ApplyViewportSetting(v, setting, static_cast<float>(value));
        switch (setting)
        {
        case ViewportSetting::Fov:
            bz_Console_Printf("Setting viewport %i fov to:%3.3f\n", index, value);
            break;
        case ViewportSetting::Yon:
            bz_Console_Printf("Setting viewport %i YON to:%3.3f\n", index, value);
            break;
        case ViewportSetting::Hither:
            bz_Console_Printf("Setting viewport %i HITHER to:%3.3f\n", index, value);
            break;
        }
        return 0;
    }
    // The one-argument form changes only enabled viewports, even though its message says all.
    for (bzViewport *v = bz_Viewport_GetFirst(); v; v = v->next)
        if (v->enabled)
            ApplyViewportSetting(v, setting, static_cast<float>(value));
    switch (setting)
    {
    case ViewportSetting::Fov:
        bz_Console_Printf("Setting all viewport fov's to:%3.3f\n", value);
        break;
    case ViewportSetting::Yon:
        bz_Console_Printf("Setting all viewport YON's to:%3.3f\n", value);
        break;
    case ViewportSetting::Hither:
        bz_Console_Printf("Setting all viewport HITHER's to:%3.3f\n", value);
        break;
    }
    return 0;
}

// One on / off argument into a switch; else the usage message.
int32_t OnOffCommand(int32_t argc, char **argv, int32_t *target, const char *usage)
{
    // The match ignores case. Any other word, or a count other than one, leaves the switch
    // unchanged and prints the usage, which takes the message colour as its one %i.
    if (argc == 1 && bz_AsciiEqualNoCase(argv[0], "ON"))
        *target = 1;
    else if (argc == 1 && bz_AsciiEqualNoCase(argv[0], "OFF"))
        *target = 0;
    else
        bz_Console_Printf(usage, MessageColour());
    return 0;
}

// A whole number of the argument; 0 for text that does not begin with one.
int32_t IntArgument(const char *text)
{
    // Parsing is base 10 and stops at the first non-digit, so "12abc" gives 12.
    return static_cast<int32_t>(std::strtol(text, nullptr, 10));
}

uint32_t ColourByte(const char *text)
{
    // Out-of-range values are clamped rather than refused: "300" gives 255 and "-5" gives 0.
    return static_cast<uint32_t>(std::clamp(IntArgument(text), 0, 255));
}

void PrintAmbientUsage()
{
    bz_Console_Printf("USAGE1: bz_SetAmbient <ViewPort> <X> where X is brightness (0 to 255, R=X, "
                      "G=X, B=X)\n");
    bz_Console_Printf("USAGE2: bz_SetAmbient <ViewPort> <R> <G> <B>  (0 to 255)\n");
    bz_Console_Printf("USAGE3: bz_SetAmbient <ViewPort> (Display current settings for viewport)\n");
}

// The walk callback replaces the lump's whole debug word with the uint16_t that user points at.
intptr_t SetDebugWord(bzLump *lump, void *user)
{
    lump->debugDraw = *static_cast<const uint16_t *>(user);
    return 0;
}

// Stays null until bz_Render_SetVideoInfoSource is called, and while null, bz_Video prints
// "unknown" for the adapter, driver and format.
bzVideoInfoSource gVideoSource = nullptr;
} // namespace

bzRenderDebug bzgRenderDebug = {0, 0, 0, 0, 0, 3};

void bz_Render_SetVideoInfoSource(bzVideoInfoSource source)
{
    gVideoSource = source;
}

// -1 selects the v-sync mode, and 0 removes the clamp. Any other value, negative ones included, is
// passed as the rate. Text that does not begin with a number reads as 0 and so removes the clamp.
int32_t ConsoleCmd_ClampFPS(int32_t argc, char **argv)
{
    if (argc < 1)
        return 0;
    const int32_t v = IntArgument(argv[0]);
    if (v == -1)
    {
        bz_SetFrameRate(3, 0.0f);
        bz_Console_Printf("FPS Clamped to v-sync\n");
    }
    else if (v == 0)
    {
        bz_SetFrameRate(1, 0.0f);
        bz_Console_Printf("FPS Clamp removed\n");
    }
    else
    {
        bz_SetFrameRate(2, static_cast<float>(v));
        bz_Console_Printf("FPS Clamped to %i\n", v);
    }
    return 0;
}

int32_t ConsoleCmd_Video(int32_t, char **)
{
    // Every line comes from the display's own data, the driver's name with the rest: the
    // renderer table's driver name (slot 51) is a fixed word of the back end ("DX8.1",
    // "OpenGL"), not the driver the display runs on, so it is not asked here.
    bzVideoInfo info = {"unknown", "unknown", "unknown", 0, 0};
    bz_Display_GetSize(&info.width, &info.height);
    // The source is called after the display size is read, so it can overwrite any field, the size
    // included.
    if (gVideoSource)
        gVideoSource(&info);
    bz_Console_Printf("============VIDEO============\n");
    bz_Console_Printf("VIDEO HARDWARE:\n\t%s\n", info.adapter);
    bz_Console_Printf("DRIVER:\n\t%s\n", info.driver);
    bz_Console_Printf("\n");
    bz_Console_Printf("Window Size:%ix%ix\n", info.width, info.height);
    bz_Console_Printf("Window format:%s\n", info.format);
    bz_Console_Printf("\n");
    bz_Console_Printf("============================\n");
    return 0;
}

int32_t ConsoleCmd_SetFOV(int32_t argc, char **argv)
{
    return ViewportCommand(argc, argv, ViewportSetting::Fov);
}

int32_t ConsoleCmd_SetYON(int32_t argc, char **argv)
{
    return ViewportCommand(argc, argv, ViewportSetting::Yon);
}

int32_t ConsoleCmd_SetHither(int32_t argc, char **argv)
{
    return ViewportCommand(argc, argv, ViewportSetting::Hither);
}

int32_t ConsoleCmd_ShowFPS(int32_t, char **)
{
    bz_FrameStats_Enable();
    bz_Console_Printf("FPS Monitor Activated\n");
    return 0;
}

int32_t ConsoleCmd_HideFPS(int32_t, char **)
{
    bz_FrameStats_Disable();
    bz_Console_Printf("FPS Monitor Deactivated\n");
    return 0;
}

int32_t ConsoleCmd_Wireframe(int32_t argc, char **argv)
{
    return OnOffCommand(argc, argv, &bzgRenderDebug.wireframe,
                        "@C(%i)Invalid usage, WIREFRAME < on / off >\n");
}

int32_t ConsoleCmd_DrawPoint(int32_t argc, char **argv)
{
    return OnOffCommand(argc, argv, &bzgRenderDebug.drawPoint,
                        "@C(%i)Invalid usage, DRAWPOINT < on / off >\n");
}

int32_t ConsoleCmd_NoTriStrip(int32_t argc, char **argv)
{
    return OnOffCommand(argc, argv, &bzgRenderDebug.noTriStrip,
                        "@C(%i)Invalid usage,NOTRISTRIP < on / off >\nIf on tri strips in models "
                        "are not rendered.");
}

int32_t ConsoleCmd_NoTriList(int32_t argc, char **argv)
{
    return OnOffCommand(
        argc, argv, &bzgRenderDebug.noTriList,
        "@C(%i)Invalid usage,NOTRILIST < on / off >\nIf on tri lists in models are not rendered.");
}

int32_t ConsoleCmd_NoAlpha(int32_t argc, char **argv)
{
    return OnOffCommand(argc, argv, &bzgRenderDebug.noAlpha,
                        "@C(%i)Invalid usage,DRAWNOALPHA < on / off >\n");
}

// Arguments are applied left to right, and "none" clears whatever the earlier words set, so "boxes
// none ticks" gives 0x800. "all" sets every listed bit, giving 0x81F. Any other word adds nothing.
// The result replaces the debug word of the lumps walked from each enabled viewport's scene root.
int32_t ConsoleCmd_ModelDebug(int32_t argc, char **argv)
{
    if (argc < 1)
    {
        bz_Console_Printf(
            "@C(%i)Invalid usage, "
            "modeldebug [fnorms][vnorms][centres][boxes][ticks][all][none][shadshape]",
            MessageColour());
        return 0;
    }
    uint16_t word = 0;
    for (int32_t i = 0; i < argc; ++i)
    {
        const char *a = argv[i];
        const bool all = bz_AsciiEqualNoCase(a, "all");
        if (bz_AsciiEqualNoCase(a, "none"))
            word = 0;
        if (all || bz_AsciiEqualNoCase(a, "ticks"))
            word |= 0x800;
        if (all || bz_AsciiEqualNoCase(a, "fnorms"))
            word |= 0x8;
        if (all || bz_AsciiEqualNoCase(a, "vnorms"))
            word |= 0x10;
        if (all || bz_AsciiEqualNoCase(a, "centres") || bz_AsciiEqualNoCase(a, "centers"))
            word |= 0x1;
        if (all || bz_AsciiEqualNoCase(a, "boxes"))
            word |= 0x6;
    }
    for (bzViewport *v = bz_Viewport_GetFirst(); v; v = v->next)
        if (v->enabled && v->sceneRoot)
            bz_Lump_Walk(v->sceneRoot, SetDebugWord, &word);
    return 0;
}

int32_t ConsoleCmd_SetAmbient(int32_t argc, char **argv)
{
    // The viewport is looked up once from the first argument and shared by every form below.
    bzViewport *v = argc >= 1 ? bz_Viewport_GetByIndex(IntArgument(argv[0])) : nullptr;
    // Given only a viewport, this prints its ambient red, green and blue, followed by the usage.
    if (argc == 1 && v)
    {
        const bzColour c = v->ambient;
        bz_Console_Printf("ambient for viewport %i : %d, %d, %d\n", IntArgument(argv[0]),
                          static_cast<int>(c >> 16 & 0xFF), static_cast<int>(c >> 8 & 0xFF),
                          static_cast<int>(c & 0xFF));
        PrintAmbientUsage();
    }
    else if (argc == 2)
    {
        // Two arguments set a grey with full alpha: for example, 128 gives 0xFF808080. When the
        // viewport does not exist, nothing is printed.
        if (v)
        {
            const uint32_t x = ColourByte(argv[1]);
            bz_Viewport_SetAmbientColour(v, 0xFF000000u | x << 16 | x << 8 | x);
        }
    }
    else if (argc == 4 && v)
        bz_Viewport_SetAmbientColour(v, 0xFF000000u | ColourByte(argv[1]) << 16 |
                                            ColourByte(argv[2]) << 8 | ColourByte(argv[3]));
    else
        PrintAmbientUsage();
    return 0;
}

int32_t ConsoleCmd_FogColour(int32_t argc, char **argv)
{
    bzViewport *first = bz_Viewport_GetFirst();
    // The current colour is read from the first viewport only, and it is 0 when there is none.
    const bzColour old = first ? first->fogColour : 0;
    bzColour colour;
    if (argc == 0)
    {
        bz_Console_Printf("alpha %d\nred %d\ngreen %d\nblue %d\n", static_cast<int>(old >> 24),
                          static_cast<int>(old >> 16 & 0xFF), static_cast<int>(old >> 8 & 0xFF),
                          static_cast<int>(old & 0xFF));
        return 0;
    }
    // Four arguments are red, green, blue and alpha, with alpha put into the top byte. Three
    // arguments keep the current alpha.
    if (argc == 4)
        colour = ColourByte(argv[3]) << 24 | ColourByte(argv[0]) << 16 | ColourByte(argv[1]) << 8 |
                 ColourByte(argv[2]);
    else if (argc == 3)
        colour = (old & 0xFF000000u) | ColourByte(argv[0]) << 16 | ColourByte(argv[1]) << 8 |
                 ColourByte(argv[2]);
    else
    {
        // One hex word, all of it: a word that is no hex number, or has more after it, is
        // refused with the count's message and the fog keeps its colour.
        unsigned value = 0;
        char extra = 0;
        // sscanf returns 1 only when nothing follows the hex digits. "FF808080" gives 0xFF808080,
        // while "12g" returns 2 and is refused. Two arguments also end here.
        if (argc != 1 || std::sscanf(argv[0], "%x%c", &value, &extra) != 1)
        {
            bz_Console_Printf("Incorrect parameters\n");
            return 0;
        }
        colour = value;
    }
    // The colour is written to every viewport, enabled or not.
    for (bzViewport *v = bz_Viewport_GetFirst(); v; v = v->next)
        v->fogColour = colour;
    return 0;
}

void bz_Render_SetMultitextureLevel(int32_t level)
{
    bzgRenderDebug.multitextureLevel = level;
    // The material list is circular, so the walk starts at the head and stops on returning to it
    // or on a null link. Each material gets a full update so that the new level takes effect.
    if (bzMaterial *m = bzgMaterial_list)
        do
        {
            bz_UpdateMaterial(m, BZ_MATUPDATE_ALL);
            m = m->next;
        } while (m && m != bzgMaterial_list);
}

int32_t ConsoleCmd_Multitexture(int32_t argc, char **argv)
{
    if (argc == 1)
    {
        const char *a = argv[0];
        int32_t level = 1;
        // "0" or "off" gives 0, "2" and "3" give themselves, and any other word, "on" and "1"
        // included, gives 1.
        if (std::strcmp(a, "0") == 0 || bz_AsciiEqualNoCase(a, "off"))
            level = 0;
        else if (std::strcmp(a, "3") == 0)
            level = 3;
        else if (std::strcmp(a, "2") == 0)
            level = 2;
        bz_Render_SetMultitextureLevel(level);
    }
    // The current level is printed for any argument count. With no argument, or more than one, it
    // is printed unchanged.
    if (bzgRenderDebug.multitextureLevel == 0)
        bz_Console_Printf("Single pass multitexture off\n");
    else
        bz_Console_Printf("Single pass multitexture Level %d\n",
                          static_cast<int>(bzgRenderDebug.multitextureLevel));
    return 0;
}

namespace
{
// The panel's image map is the panel's own: letting the panel go releases it, so that turning
// the diagnostics on and off again takes nothing more each time.
void HideReplayPanel()
{
    // The panel is forgotten before its image map is released, so the replay side no longer holds
    // the map once it is freed.
    if (bz_IMGMAP *image = bz_Replay_GetTimingPanel())
    {
        bz_Replay_ForgetTimingPanel();
        bz_ReleaseImgMap(image);
    }
}
} // namespace

namespace
{
// Each row holds the command's name, its console kind, its help text and its handler.
const bzConsoleRow kCommands[] = {
    {"bz_ClampFPS", BZ_CONSOLE_KIND_DEBUG_RUN,
     "bz_CLAMPFPS <val>\nClamp frame-rate to given value (0=Reset)", ConsoleCmd_ClampFPS},
    {"bz_Video", BZ_CONSOLE_KIND_DEBUG_RUN, "bz_VIDEO\nPrint info on current mode etc...",
     ConsoleCmd_Video},
    {"bz_SetFOV", BZ_CONSOLE_KIND_DEBUG_RUN,
     "bz_SETFOV <vp> <angle>\nSet the camera fov for a viewport", ConsoleCmd_SetFOV},
    {"bz_SetYON", BZ_CONSOLE_KIND_DEBUG_RUN,
     "bz_SETYON <vp> <dist>\nSet the Far-Clip for a viewport", ConsoleCmd_SetYON},
    {"bz_SetHither", BZ_CONSOLE_KIND_DEBUG_RUN,
     "bz_SETHITHER <vp> <dist>\nSet the Near-Clip for a viewport", ConsoleCmd_SetHither},
    {"bz_ShowFPS", BZ_CONSOLE_KIND_DEBUG_RUN, "bz_SHOWFPS\nTurns on the internal FPS monitor",
     ConsoleCmd_ShowFPS},
    {"bz_HideFPS", BZ_CONSOLE_KIND_DEBUG_RUN, "bz_HIDEFPS\nTurns off the internal FPS monitor",
     ConsoleCmd_HideFPS},
    {"bz_Wireframe", BZ_CONSOLE_KIND_DEBUG_RUN,
     "bz_WIREFRAME < on / off >\nRender everything wireframe or not.", ConsoleCmd_Wireframe},
    {"bz_DrawPoint", BZ_CONSOLE_KIND_DEBUG_RUN,
     "bz_DRAWPOINT < on / off >\nRender everything as points or not.", ConsoleCmd_DrawPoint},
    {"bz_NoTriStrip", BZ_CONSOLE_KIND_DEBUG_RUN,
     "bz_NOTRISTRIP < on / off >\nIf on, tri strips in models are not rendered.",
     ConsoleCmd_NoTriStrip},
    {"bz_NoTriList", BZ_CONSOLE_KIND_DEBUG_RUN,
     "bz_NOTRILIST < on / off >\nIf on tri lists in models are not rendered.",
     ConsoleCmd_NoTriList},
    {"bz_ModelDebug", BZ_CONSOLE_KIND_DEBUG_RUN,
     "bz_MODELDEBUG < one or more of "
     "[fnorms][vnorms][centres][boxes][ticks][all][none][shadshape] "
     ">\nSelect various visual aids for models.",
     ConsoleCmd_ModelDebug},
    {"bz_NoAlpha", BZ_CONSOLE_KIND_DEBUG_RUN, "bz_NOALPHA < on / off >\n", ConsoleCmd_NoAlpha},
    {"bz_SetAmbient", BZ_CONSOLE_KIND_DEBUG_RUN, "bz_SETAMBIENT <vp> <r> <g> <b>\n",
     ConsoleCmd_SetAmbient},
    {"bz_FogColour", BZ_CONSOLE_KIND_DEBUG_RUN,
     "bz_FogColour <r> <g> <b> {<a>}\nbz_FogColour <rgba as hex>\n", ConsoleCmd_FogColour},
    {"bz_FogColour", BZ_CONSOLE_KIND_DEBUG_RUN,
     "bz_FogColour <r> <g> <b> {<a>}\nbz_FogColour <rgba as hex>\n", ConsoleCmd_FogColour},
    {"bz_Multitexture", BZ_CONSOLE_KIND_DEBUG_RUN, "bz_Multitexture < on / off >\n",
     ConsoleCmd_Multitexture},
};
} // namespace

void bz_Render_SetupCommandHooks()
{
    // The console's replay panel hook gets the create and hide functions as a pair.
    bzgConsoleReplayPanel = {bz_Replay_CreateTimingPanel, HideReplayPanel};
}

int32_t bz_Render_CommandCount()
{
    return static_cast<int32_t>(std::size(kCommands));
}

const bzConsoleRow *bz_Render_CommandRows()
{
    return kCommands;
}

void bz_Render_RegisterCommands()
{
    // The hooks are installed before the rows are registered.
    bz_Render_SetupCommandHooks();
    bz_Console_RegisterRows(kCommands, bz_Render_CommandCount(), 0, bz_Render_CommandCount());
}

// The viewport's flags are its own word here (the record's second word is its enabled word),
// so the flags word is the one cleared.
void ConsoleCmd_ClearViewportFlags()
{
    // Only viewports whose userWord2 is non-zero have their flags cleared.
    for (bzViewport *v = bz_Viewport_GetFirst(); v; v = v->next)
        if (v->userWord2)
            v->flags = 0;
}
