// The mechanics frame's overhead, and the action replay's cost on it: a pile of 40 boxes falling on
// real ground for 25 steps, stepped by bz_Mech_Frame (one 40 ms step a frame: possession of every
// body's dynamics matrix and velocities, the stepped bodies' frame update, the pre-physics hook
// that weighs them, the physics step, the release that publishes the changes, the frame events and
// the contact pairs) beside the same bodies stepped by hand with bz_Phys_Step in the same order. A
// pile's path depends on the order of its bodies' addresses, which differ from pile to pile, so the
// two runs are checked alike rather than against each other: every box ends finite and above the
// floor. The same pile's display frames with and without recording, and ten seconds of it
// played back frame by frame both ways. Built as bench_dynamics; not run by the tests.
#include "collision/Form.h"
#include "collision/Shape.h"
#include "core/Clock.h"
#include "dynamics/objects/BodySetup.h"
#include "dynamics/mechanics/CollisionParams.h"
#include "dynamics/controller/DynRecord.h"
#include "dynamics/DynServices.h"
#include "dynamics/mechanics/MechFrame.h"
#include "dynamics/mechanics/Mechanics.h"
#include "physics/Physics.h"
#include "replay/Replay.h"
#include "replay/ReplayDiagnostics.h"
#include "replay/ReplayPlayback.h"
#include "scene/Lump.h"
#include "TestVectors.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr int kBodies = 40;
constexpr int kSteps = 25;
constexpr float kG = 10.0f;

std::vector<bzLump *> gWeighed;

void Weigh(BZDObject *b)
{
    bzPhysContactLink *&weight = b->specialContacts[0];
    if (!weight && !b->asleep)
    {
        const bzV3 w = V(0.0f, -kG, 0.0f);
        weight = bz_Body_AddContactAtPoint(b, &w, nullptr, 0.0f, 0);
    }
}

void WeighAll()
{
    for (bzLump *l : gWeighed)
        Weigh(bz_Mech_Body(l));
}

// Forty boxes of edge 0.5 m in four columns over a floor of two faces.
struct Pile
{
    std::vector<bzDynFaceHit> faces;
    bzDynFaceList list{};
    std::vector<bzLump *> lumps;
    std::vector<bzForm *> forms;

    Pile()
    {
        bz_Phys_ResetSettings();
        bzgPhysSettings.timeStep = 0.04f;
        bzgPhysSettings.contactSpeedTolerance = 0.025f;
        bzgPhysSettings.contactDistance = 0.001f;
        bzgPhysSettings.restFactor = 10.0f;
        bzgPhysSettings.frictionPassLimit = 3;
        bz_Phys_InstallServices();
        bz_PhysWorld_SetLevel(0.0f, 0);
        bz_Dyn_InstallServices();
        bzgPhysWorld.gravity = [](const BZDObject *, bzV3 *out) { *out = V(0.0f, -kG, 0.0f); };
        const float s = 100.0f;
        faces.resize(2);
        const bzV3 corners[2][3] = {{V(-s, 0, -s), V(-s, 0, s), V(s, 0, -s)},
                                    {V(s, 0, s), V(s, 0, -s), V(-s, 0, s)}};
        for (int f = 0; f < 2; ++f)
        {
            bzDynFaceHit &h = faces[f];
            h = bzDynFaceHit{};
            h.faceIndex = -1;
            for (int k = 0; k < 3; ++k)
                h.vertices[k] = corners[f][k];
            h.plane = {V(0, 1, 0), 0.0f};
        }
        list.capacity = list.count = 2;
        list.entries = faces.data();
        gWeighed.clear();
        for (int i = 0; i < kBodies; ++i)
        {
            bzLump *l = bz_Lump_Create(0, "box");
            bz_M34_SetIdentity(&l->matrix);
            bzForm *form = bz_Form_Alloc(nullptr, BZ_SHAPE_ALIGNED_CUBOID);
            static_cast<bzBoundedShape *>(form->firstShape)->bounds =
                bzBox{V(-0.25f, -0.25f, -0.25f), V(0.25f, 0.25f, 0.25f)};
            bz_Form_CalcBounds(form, 1);
            forms.push_back(form);
            const bzV3 at = V(0.55f * float(i % 4) + 0.05f * float((i / 4) % 2),
                              0.5f + 0.6f * float(i / 4), 0.1f * float((i / 2) % 3));
            bz_Dyn_CreateObjectInWorld(l, 0, 1.0f, 0.5f, form, &at,
                                       BZ_MECH_SIMULATED | BZ_MECH_STEPPED);
            bzCollisionCache *cache = bz_DynCollision_CreateCache(l);
            cache->faces.gatherList = &list;
            cache->faces.valid = 1;
            bz_M34_SetIdentity(&cache->faces.gatherMatrix);
            bz_M34_SetIdentity(&cache->faces.gatherInverse);
            cache->faces.gatherBox = {V(-1e4f, -1e4f, -1e4f), V(1e4f, 1e4f, 1e4f)};
            bz_Mech_Body(l)->inertiaScale = 1.0f;
            lumps.push_back(l);
            gWeighed.push_back(l);
        }
    }
    ~Pile()
    {
        for (bzLump *l : lumps)
        {
            bz_Mech_DestroyElement(l, 1);
            bz_Lump_Destroy(l);
        }
        for (bzForm *f : forms)
            bz_Form_Free(f);
        gWeighed.clear();
    }
    void Poses(std::vector<bzV3> *out) const
    {
        out->clear();
        for (bzLump *l : lumps)
            out->push_back(bz_Mech_Body(l)->startTransform.row[3]);
    }
};

std::vector<bzV3> gOurs, gPeer;

bool OnTheFloor(const std::vector<bzV3> &poses)
{
    if (poses.size() != size_t(kBodies))
        return false;
    for (const bzV3 &p : poses)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || p.y < 0.2f)
            return false;
    return true;
}

// The contact pools and the hooks that weigh the pile.
bzMechHooks WeighingHooks()
{
    bz_Phys_CreateContactPools();
    bzMechHooks hooks{};
    hooks.prePhysics = WeighAll;
    return hooks;
}

void BM_MechFrame(benchmark::State &state)
{
    const bzMechHooks hooks = WeighingHooks();
    for (auto _ : state)
    {
        state.PauseTiming();
        {
            Pile pile;
            bz_Mech_SetHooks(&hooks);
            state.ResumeTiming();
            for (int s = 0; s < kSteps; ++s)
            {
                // One step due in each frame.
                bz_Mech_SetTime(static_cast<uint32_t>(bz_GetTimeMs() - 41));
                bz_Mech_Frame();
            }
            state.PauseTiming();
            pile.Poses(&gOurs);
            bz_Mech_SetHooks(nullptr);
        }
        state.ResumeTiming();
    }
    if (!OnTheFloor(gOurs))
        state.SkipWithError("a box of the mechanics' pile is not on the floor");
    state.counters["steps"] = kSteps;
}

// The same bodies, stepped in the mechanics' order without it.
void BM_PhysStep(benchmark::State &state)
{
    bz_Phys_CreateContactPools();
    for (auto _ : state)
    {
        state.PauseTiming();
        {
            Pile pile;
            state.ResumeTiming();
            bzMechWorld *world = bz_Mech_DefaultWorld();
            const float dt = 0.04f;
            for (int s = 0; s < kSteps; ++s)
            {
                bz_PhysMem_Reserve();
                for (bzLump *l : pile.lumps)
                {
                    bz_Body_SaveFrameStartState(bz_Mech_Body(l), dt, 0);
                    bz_Body_ApplyForceList(bz_Mech_Body(l), dt, 0);
                }
                WeighAll();
                bz_Phys_Step(&world->rootBodies, nullptr);
                bz_PhysMem_Release();
            }
            state.PauseTiming();
            pile.Poses(&gPeer);
        }
        state.ResumeTiming();
    }
    if (!OnTheFloor(gPeer))
        state.SkipWithError("a box of the bare physics' pile is not on the floor");
    state.counters["steps"] = kSteps;
}

// The replay as the game starts it: three chunks and a ring of 5,000,000 bytes; with record,
// recording on and every box recorded.
void StartReplay(const Pile &pile, bool record)
{
    bz_Replay_Shutdown();
    bz_Replay_Start(3, BZ_REPLAY_DEFAULT_CHUNK, 5000000);
    if (!record)
        return;
    bz_Replay_RecordOn();
    for (bzLump *l : pile.lumps)
        bz_DynCtl_StartRecording(reinterpret_cast<bzDynSlot *>(&l->dynamicsElement));
}

// One display frame of the game: the mechanics' frame (a step when one is due) and the
// replay's.
void DisplayFrame(bool step)
{
    const int32_t now = bz_GetTimeMs();
    bz_Mech_SetTime(static_cast<uint32_t>(step ? now - 41 : now + 1));
    bz_Mech_Frame();
    bz_Replay_Frame();
}

// The cost of recording: display frames of the pile, each with a step, recorded (argument 1)
// or not (0); the difference per frame is the recording's cost.
void BM_RecordedFrame(benchmark::State &state)
{
    const bool record = state.range(0) != 0;
    const bzMechHooks hooks = WeighingHooks();
    for (auto _ : state)
    {
        state.PauseTiming();
        {
            Pile pile;
            StartReplay(pile, record);
            bz_Mech_SetHooks(&hooks);
            state.ResumeTiming();
            for (int s = 0; s < kSteps; ++s)
                DisplayFrame(true);
            state.PauseTiming();
            pile.Poses(&gOurs);
            bz_Mech_SetHooks(nullptr);
            bz_Replay_Shutdown();
        }
        state.ResumeTiming();
    }
    if (!OnTheFloor(gOurs))
        state.SkipWithError("a box of the recorded pile is not on the floor");
    state.counters["frames"] = kSteps;
}

// 10 s of 60 display frames a second of the pile, recorded: a step in the frames that cross a
// 40 ms boundary. (A minute is six times as long; the ring's use is given for a minute.)
constexpr int kDisplayFrames = 600;
struct Recording
{
    Pile pile;
    int64_t ringBytes = 0;
    Recording()
    {
        const bzMechHooks hooks = WeighingHooks();
        StartReplay(pile, true);
        bz_Mech_SetHooks(&hooks);
        for (int f = 0; f < kDisplayFrames; ++f)
            DisplayFrame((f * 1000 / 60) / 40 != ((f + 1) * 1000 / 60) / 40);
        bz_Mech_SetHooks(nullptr);
        const bzReplayRingView view = bz_Replay_GetRingView();
        ringBytes = view.oldest >= 0 ? view.write - view.oldest : 0;
        bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr);
    }
    ~Recording() { bz_Replay_Shutdown(); }
};

// Played back frame by frame from the newest end to the oldest (backwards) or from the oldest
// to the newest (forwards); the ring's use is the high-water counter.
void PlayRecording(benchmark::State &state, bool backwards)
{
    Recording recording;
    int frames = 0;
    // Each way is walked a bounded number of frames: a step at an end of the recording stays
    // there.
    const auto walk = [](bool back)
    {
        int moved = 0;
        for (int f = 0; f < kDisplayFrames + 2; ++f)
            if ((back ? bz_Replay_StepBack() : bz_Replay_StepFrame()) == BZ_REPLAY_OK)
                ++moved;
        return moved;
    };
    for (auto _ : state)
    {
        state.PauseTiming();
        if (backwards)
            walk(false);
        else
            bz_Replay_Rewind();
        state.ResumeTiming();
        frames = walk(backwards);
    }
    if (frames < kDisplayFrames - 1)
        state.SkipWithError("the playback did not cross the whole recording");
    state.counters["frames"] = frames;
    state.counters["ring_bytes_a_minute"] = static_cast<double>(recording.ringBytes) * 6.0;
}

void BM_PlayBackwards10s(benchmark::State &state)
{
    PlayRecording(state, true);
}

void BM_PlayForwards10s(benchmark::State &state)
{
    PlayRecording(state, false);
}

BENCHMARK(BM_MechFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhysStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordedFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayBackwards10s)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlayForwards10s)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace
