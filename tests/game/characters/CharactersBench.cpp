// The per-frame update of 60 characters of one type on the figure made in code: each frame
// every character is stepped (a tenth of them starting a blended change), walks on foot by its
// root motion over a ground block whose cached top face keeps it standing, looks toward a point
// and has its pose rebuilt; against the engine's bare stepping and pose of the same skins, the
// floor any character update stands on. "per_character_s" is the time of one character's
// update; the counter "blocks" is the engine heap's block count over the timed frames, which
// must stay 0 (nothing taken per frame). Built as bench_game; not run by the tests.
//
//     build/rel/tests/bench_game --benchmark_filter=Character
#include "core/Memory.h"
#include "game/characters/Character.h"
#include "game/script/Scripting.h"
#include "models/SceneLink.h"
#include "models/SkinInstance.h"
#include "models/AnimPlay.h"
#include "scene/Lump.h"

#include "CharacterFigure.h"
#include "CubeModel.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int32_t kCharacters = 60;
const std::vector<const char *> kBones = {"pelvis",       "spine",     "spine1", "spine2",
                                          "neck",         "head",      "L Toe",  "R Toe",
                                          "Bip01 Spine1", "Bip01 Head"};

// A fresh folder made current for the crowd's data, and removed afterwards.
struct DataFolder
{
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("tolvane_crowd_" + std::to_string(::getpid()));
    DataFolder()
    {
        std::filesystem::create_directories(path);
        std::filesystem::current_path(path);
    }
    ~DataFolder()
    {
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(path);
    }
};

struct Crowd
{
    DataFolder dir;
    bzLump *world = nullptr;
    bzLump *ground = nullptr; // its top at y = 0, two triangles 2 km across
    std::vector<ScriptActor> actors = std::vector<ScriptActor>(kCharacters);
    std::vector<Character *> people;
    bool ok = true;

    Crowd()
    {
        bz_Models_InstallSceneServices();
        world = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "World");
        Character_RegisterDebugVariables(world);
        ground = bz_Lump_CreateModel(MakeCubeModel("Ground", nullptr, -1000.0f, 0.0f));
        Character_SetGround(ground);
        ok = ground && Character_AddBodyForm("Man", MakeFigureTree(kBones)) != nullptr &&
             WriteCharAnim("Idle", 40, static_cast<int32_t>(kBones.size()), 0.02f) &&
             WriteCharAnim("Walk", 40, static_cast<int32_t>(kBones.size()), 0.05f);
        WriteCharType("Crowd", "[BODYFORM]\nMan\n[ANIMATIONS]\n<AMBIENT>\nIdle\nWalk\n");
        for (int32_t i = 0; i < kCharacters && ok; ++i)
        {
            std::snprintf(actors[i].name, sizeof actors[i].name, "Bystander%d", i);
            Character *c =
                Character_Create("Crowd", 6.0f * static_cast<float>(i), nullptr, &actors[i]);
            ok = c && c->current && c->current->animation;
            if (ok)
            {
                c->current->flags |= CHAR_ANIM_LOOPS;
                c->flags |= CHAR_ON_FOOT;
                people.push_back(c);
            }
        }
    }
    ~Crowd()
    {
        Character_DestroyAll();
        CharType_Clear();
        Character_SetGround(nullptr);
        bz_Lump_DestroyTree(ground);
        bz_Lump_DestroyTree(world);
        bz_Models_RemoveSceneServices();
    }
    static bzLump *Skin(Character *c)
    {
        for (bzLump *l = c->lump; l; l = bz_Lump_NextPreOrder(l, c->lump))
            if (l->type == BZ_LUMP_TYPE_SKINNED_MODEL)
                return l;
        return nullptr;
    }
};

uint32_t HeapBlocks()
{
    bzMemStats stats;
    bz_Mem_GetStats(&stats);
    return stats.blockCount;
}

void BM_CharacterFrame(benchmark::State &state)
{
    Crowd crowd;
    if (!crowd.ok)
    {
        state.SkipWithError("the crowd could not be made");
        return;
    }
    const bzV3 point = {0.4f, 0.1f, 1.0f};
    const float dt = 1.0f / 30.0f;
    const uint32_t blocks = HeapBlocks();
    int64_t frame = 0;
    for (auto _ : state)
    {
        for (int32_t i = 0; i < kCharacters; ++i)
        {
            Character *c = crowd.people[static_cast<size_t>(i)];
            if ((frame + i) % 10 == 0)
            {
                // A change to the set's other entry, blended over a quarter second.
                const CharAnimSet &set = c->type->sets[CHAR_AMBIENT][0];
                c->nextAnim = set.anims[c->current == set.anims[0] ? 1 : 0];
                c->flags |= CHAR_CHANGE_PENDING;
            }
            Character_Update(c, dt);
            Character_UpdateLookAt(c, 0.6f, dt, &point);
            bzLump *skin = Crowd::Skin(c);
            bz_Skeleton_Update(skin, static_cast<bzSkinInstance *>(skin->object)->model);
        }
        ++frame;
    }
    const int64_t taken = static_cast<int64_t>(HeapBlocks()) - blocks;
    state.counters["blocks"] = static_cast<double>(taken);
    state.counters["per_character_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kCharacters,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (taken != 0)
        state.SkipWithError("a frame took memory from the heap");
}

void BM_CharacterBareStepping(benchmark::State &state)
{
    Crowd crowd;
    if (!crowd.ok)
    {
        state.SkipWithError("the crowd could not be made");
        return;
    }
    std::vector<float> times(kCharacters, 0.0f);
    const float dt = 1.0f / 30.0f;
    for (auto _ : state)
        for (int32_t i = 0; i < kCharacters; ++i)
        {
            Character *c = crowd.people[static_cast<size_t>(i)];
            bzLump *skin = Crowd::Skin(c);
            times[static_cast<size_t>(i)] = bz_Skeleton_StepAnim(
                skin, c->current->animation, times[static_cast<size_t>(i)] + dt, 1);
            bz_Skeleton_Update(skin, static_cast<bzSkinInstance *>(skin->object)->model);
        }
    state.counters["per_character_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kCharacters,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK(BM_CharacterFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CharacterBareStepping)->Unit(benchmark::kMicrosecond);
