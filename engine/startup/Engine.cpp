#include "startup/Engine.h"

#include "collision/HullFromModel.h"
#include "core/Clock.h"
#include "console/Console.h"
#include "core/Debug.h"
#include "core/Error.h"
#include "core/Random.h"
#include "device/RenderTable.h"
#include "dynamics/Dynamics.h"
#include "effects/Dent.h"
#include "files/DebugOutput.h"
#include "files/File.h"
#include "formview/SkeletonShapes.h"
#include "input/Keyboard.h"
#include "input/Pad.h"
#include "input/WindowInput.h"
#include "models/Material.h"
#include "models/SceneLink.h"
#include "pc/PcSystem.h"
#include "physics/Physics.h"
#include "replay/Replay.h"
#include "scene/Lump.h"
#include "scene/NavMesh.h"
#include "render/ConsoleView.h"
#include "render/DrawQueue.h"
#include "render/FrameDriver.h"
#include "render/Gui.h"
#include "render/RenderCommands.h"
#include "render/SceneRender.h"
#include "sound/Sound.h"
#include "startup/PortalFaces.h"
#include "startup/ServiceTables.h"
#include "text/Salad.h"

#include <cstdio>

namespace
{
// Hands the console the rows of its built-in table that the renderer and the salads hold (the
// console sits below both and cannot reach them itself).
void InstallConsoleSources()
{
    bzConsoleBuiltInSources sources{};
    sources.setupRenderer = bz_Render_SetupCommandHooks;
    sources.rendererRows = bz_Render_CommandRows();
    sources.rendererRowCount = bz_Render_CommandCount();
    sources.saladRow = bz_Salad_CommandRow();
    bz_Console_SetBuiltInSources(&sources);
}

bzEngineStartBlock gStartBlock;
} // namespace

const bzEngineStartBlock *bz_Engine_GetStartBlock()
{
    return &gStartBlock;
}

void bz_Engine_ReleaseStartBlock()
{
    for (int32_t *pool : {&gStartBlock.wordPool, &gStartBlock.recordPool})
        if (*pool)
            bz_Pool_Destroy(*pool);
    gStartBlock = {};
}

int32_t bz_InitEngine(const bzInitRecord *record)
{
    bz_Error_AttachPlatform(bz_GetMicroseconds);
    bz_Input_AttachWindow();
    bz_Input_SetConsoleQuery(bz_Console_IsOpen);
    bz_DebugOutput_Attach();
    PDInitSystem();
    // The start block is cleared before the memory manager starts rather than after it: the
    // pools of an earlier start that no shut-down released go with it while the manager still
    // counts their blocks (its start counts afresh), where a plain clear would lose them.
    bz_Engine_ReleaseStartBlock();
    bz_Mem_Init(record ? &record->memory : nullptr);
    // The start block's pool of 64 four-byte elements.
    gStartBlock.wordPool = bz_Pool_Create(4, 64, 1, 0);
    bz_Lump_ClearTypeCounters();
    bz_ClearDebugMessages();
    // The action replay's words; a replay still started is kept whole (bz_Replay_ClearState).
    bz_Replay_ClearState();
    bz_FileIO_InitDefaults();
    // The console's built-in commands, with the renderer's and the salads' rows handed over first
    // (the console cannot reach them itself).
    InstallConsoleSources();
    bz_Console_RegisterBuiltIns();
    bz_CarConsole_Register(0);
    PDSetApplicationHook(record ? record->applicationHook : nullptr);
    if (record && record->windowTitle)
        std::snprintf(bzgWindowTitle, sizeof bzgWindowTitle, "%s", record->windowTitle);
    // The renderer's first calls: its start-up, then the application window; a window that
    // cannot be made ends the start-up with its code.
    const PDRenderFunctionTable &renderer = bzgRenderTable;
    if (renderer.PDPreStartup)
        renderer.PDPreStartup(record);
    if (renderer.PDInitWindow)
        if (const int32_t code = renderer.PDInitWindow(record))
            return code;
    // Engine errors end the program from here on.
    bzgNoFatalExit = 0;
    bz_DrawQueue_Init();
    // The texture path buffer (the image folder) is cleared by the image library's opening,
    // right before the renderer's PDInitImageResources.
    // The batch pass starts each run with an empty count and the first capacity, whatever an
    // earlier run in the process grew it to.
    bz_Scene_ResetBatches();
    bz_Engine_InitImageResources();
    // The material library opens once the renderer's table is in place: the renderer hears of
    // it first, then the "Default" material is made, kept until shut-down.
    bz_OpenMaterialLibrary();
    // The clock, with the frame rate of the start record.
    bz_InitClock();
    bz_Timer_Init(record ? record->frameCapMode : 0, record ? record->frameRate : 0.0f);
    GUI_Reset();
    bz_ConsoleView_Attach();
    bz_Models_InstallSceneServices();
    bz_Phys_InstallServices();
    bz_DynVehicle_InstallServices();
    bz_Form_InstallModelBuilders();
    bz_FormView_InstallSkeletonShapes();
    bz_Startup_InstallPortalFaces();
    bzEngineFrameHooks hooks{};
    hooks.replayFrame = bz_Replay_FrameHook;
    hooks.inputUpdate = bz_Input_Update;
    hooks.soundUpdate = bz_Sound_Update;
    hooks.renderPoint = bz_Behaviour_RenderPoint;
    bz_Engine_SetFrameHooks(&hooks);
    // The dents' replay session, the start block's pool of 512 sixteen-byte elements and the
    // navigation mesh's pools; the dynamics controller and the link pools come with the
    // dynamics' own start, in its order.
    Dent_RegisterSession();
    gStartBlock.recordPool = bz_Pool_Create(16, 512, 1, 0);
    bz_NavMesh_InitPools();
    // A dynamics that cannot start (a pool it needs cannot be had) fails the start with its own
    // code, which the caller reports, rather than leaving bodies to be made on missing pools;
    // the steps after it still run, so that the report and the shut-down find them in place.
    const int32_t dynamics = bz_Dynamics_Init();
    // The renderer's last start-up call: its display interface (the display itself comes with
    // the first display mode). The result is not needed here: the display mode reports it.
    if (renderer.PDCreateDisplayInterface)
        renderer.PDCreateDisplayInterface(record);
    bz_Startup_InstallServiceTables();
    PDInitKeyCharMap();
    // The random numbers are not seeded here but by the game's start right after this returns
    // (Startup_SeedRandom), which also sizes its heap step from the first draw: seeded here, a
    // program started on the engine could no longer give its own start value or calendar before
    // the first draw, and the first draw starts them from the calendar in any case.
    if (dynamics != 0)
        return dynamics;
    return bz_Mem_GetStatus() == BZ_MEM_OK ? 0 : BZ_ERROR_NO_MEMORY;
}
