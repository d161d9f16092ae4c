// Five characters shot at once falling together on flat ground as rag-dolls, each frame the
// mechanics step and the skeletons written back from the bodies. "RagDollLevel3" falls with
// the full rag-dolls (a torso, two thighs, two shins and two arms each); its peer
// "RagDollLevel0" with each character limp on its one body, the floor any rag-doll stands on.
// "per_frame_s" is the time of one frame; the counter "blocks" is the engine heap's block
// count over the timed frames: nothing is taken per frame once the rag-dolls are made, but
// when the five come to rest, clearing their bodies' contacts may grow the contact-record pool
// once (1). Built as bench_game; not run by the tests.
//
//     build/rel/tests/bench_game --benchmark_filter=RagDoll
#include "core/Memory.h"
#include "dynamics/Dynamics.h"
#include "game/characters/Character.h"
#include "game/characters/RagDoll.h"
#include "models/Animation.h"
#include "models/SceneLink.h"
#include "scene/Lump.h"

#include "CharacterFigure.h"
#include "GroundScenario.h"
#include "RagDollFigure.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int32_t kFallers = 5;

struct Fall
{
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tolvane_fall_" + std::to_string(::getpid()));
    GroundScenario ground;
    bzLump *world = nullptr;
    std::vector<Character *> people;
    bool ok = true;

    explicit Fall(int32_t level)
    {
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
        ok = bz_DynCtl_Init() == 0 && bz_Dyn_InitLinkPools() == 0 &&
             bz_Phys_CreateContactPools() == 0 && bz_Mech_Init() == 0 &&
             bz_Joint_InitPools() == 0 && ground.Start();
        bz_Models_InstallSceneServices();
        world = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "World");
        Character_RegisterDebugVariables(world);
        Ragdoll_RegisterDebugVariables();
        gRagdoll.level = level;
        ok = ok && Character_AddBodyForm("Figure", MakeRagDollFigureTree()) != nullptr;
        bzAnimation *a = bz_CreateAnimation(0, 4, int32_t(RagDollFigureBones().size()));
        ok = ok && a;
        if (a)
        {
            for (int32_t f = 0; f < 4; ++f)
                a->rootPositions[f] = {0, 1.0f, 0};
            std::filesystem::create_directories("DATA/CHARACTERS/ANIMATIONS");
            ok = ok && bz_SaveAnimation(a, "DATA/CHARACTERS/ANIMATIONS/Stand.ANM") == 0;
            bz_ReleaseAnimation(a, 0);
        }
        WriteCharType("Person", "[BODYFORM]\nFigure\n[ANIMATIONS]\n<AMBIENT>\nStand\n");
        for (int32_t i = 0; ok && i < kFallers; ++i)
        {
            Character *c = Character_Create("Person", 0.0f, nullptr, nullptr);
            ok = c != nullptr;
            if (!c)
                break;
            c->lump->matrix.row[3] = {1.5f * float(i), 0, 0};
            Character_Update(c, 0.04f);
            Ragdoll_SwitchToPhysics(c);
            RagdollLive *r = Ragdoll_LiveOf(c);
            ok = r && ground.OnGround(c->lump);
            for (int32_t k = 0; ok && k < r->pieceCount; ++k)
                ok = ground.OnGround(r->pieces[k].lump);
            people.push_back(c);
        }
    }
    ~Fall()
    {
        Character_DestroyAll();
        Ragdoll_Shutdown();
        CharType_Clear();
        bz_Lump_DestroyTree(world);
        bz_Models_RemoveSceneServices();
        bz_Mech_Shutdown();
        bz_Phys_FreeContactPools();
        bz_Dyn_DestroyLinkPools();
        bz_Joint_FreePools();
        bz_DynCtl_Shutdown();
        ground.Stop();
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(dir);
    }
    uint32_t ms = 1000;
    // One step of 0.04 s and the skeletons after it.
    bool Frame()
    {
        ms += 40;
        bz_Mech_Step(ms);
        Ragdoll_AfterMechanics();
        return true;
    }
};

void RunFall(benchmark::State &state, int32_t level)
{
    Fall fall(level);
    if (!fall.ok)
    {
        state.SkipWithError("the fall could not be set up");
        return;
    }
    fall.Frame(); // the first step's one-off work
    bzMemStats before{}, after{};
    bz_Mem_GetStats(&before);
    int64_t frames = 0;
    for (auto _ : state)
    {
        if (!fall.Frame())
        {
            state.SkipWithError("a frame failed");
            break;
        }
        ++frames;
    }
    bz_Mem_GetStats(&after);
    state.counters["blocks"] = double(int64_t(after.blockCount) - int64_t(before.blockCount));
    state.counters["per_frame_s"] = benchmark::Counter(
        double(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void RagDollLevel3(benchmark::State &state)
{
    RunFall(state, 3);
}
void RagDollLevel0(benchmark::State &state)
{
    RunFall(state, 0);
}
} // namespace

BENCHMARK(RagDollLevel3)->Iterations(75);
BENCHMARK(RagDollLevel0)->Iterations(75);
