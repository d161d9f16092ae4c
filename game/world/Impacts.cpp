#include "game/world/Impacts.h"

#include "core/Strings.h"
#include "game/world/WorldSeam.h"
#include "core/Error.h"
#include "game/common/DataPaths.h"
#include "game/common/GameState.h"
#include "game/common/GameContext.h"
#include "game/common/Settings.h"
#include "game/world/ShotWorld.h"
#include "game/world/Smash.h"
#include "game/common/TextLines.h"
#include "game/view/ViewPorts.h"
#include "models/Model.h"
#include "models/ModelAccess.h"
#include "models/SkinInstance.h"
#include "physics/Physics.h"
#include "replay/Replay.h"
#include "replay/ReplayUndoModes.h"
#include "replay/ReplayPlayback.h"
#include "scene/Container.h"
#include "scene/Lump.h"
#include "scene/LumpClone.h"
#include "scene/ParticleSystem.h"
#include "text/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

ImpactState gImpacts;

namespace
{
constexpr const char *kSessionName = "Bullet Puff";
constexpr int32_t kPlayingState = GAME_STATE_PLAY;
constexpr int32_t kReplayState = GAME_STATE_REPLAY;
// A solve of the mark's place on its face needs edges this large on both axes of a pair.
constexpr float kEdgeSize = 0.0001f;

bzV3 Sub(const bzV3 &a, const bzV3 &b)
{
    return {{{a.x - b.x, a.y - b.y, a.z - b.z}}};
}
bzV3 Cross(const bzV3 &a, const bzV3 &b)
{
    return {{{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}}};
}
float Length(const bzV3 &a)
{
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}
bool Unit(bzV3 *a)
{
    const float l = Length(*a);
    if (!(l > 1e-12f) || !std::isfinite(l))
        return false;
    a->x /= l, a->y /= l, a->z /= l;
    return true;
}

bzLump *Root()
{
    return gImpacts.root ? gImpacts.root : gGameViewPorts.world;
}

bool EffectsOff()
{
    return gGameSettings.reg.particlesOff != 0;
}

void FreeTree(bzLump *&lump)
{
    if (!lump)
        return;
    bz_Lump_Detach(lump);
    bz_Lump_DestroyTree(lump);
    lump = nullptr;
}

// A copy of a puff or decal with particle systems of its own.
bzLump *Copy(const bzLump *source)
{
    return bz_ParticleSystem_Instance(nullptr, source);
}

// Puffs wait held: their emitters make nothing until placed.
void Hold(bzLump *lump)
{
    bz_Lump_Walk(lump, bz_ParticleEmitter_KillCallback, nullptr);
}

intptr_t StartEmitter(bzLump *lump, void *)
{
    if (lump->type == BZ_LUMP_TYPE_PARTICLE_EMITTER && lump->object)
    {
        auto *s = static_cast<bzParticleSystem *>(lump->object);
        s->flags &= ~(BZ_PS_KILLED | BZ_PS_STOPPING | BZ_PS_DISABLE_AT_END);
        s->flags |= BZ_PS_BURST;
        s->accumulator = 0.0f;
        lump->flags |= BZ_LUMP_ACTIVE;
        bz_ParticleSystem_List(s);
    }
    return 0;
}

void FreeDefinition(ImpactDef &d)
{
    for (auto &set : d.sets)
        for (ImpactPuff &p : set)
            FreeTree(p.lump);
    d = {};
}

void FreeDecal(DecalDef &d)
{
    for (DecalMark &m : d.marks)
        FreeTree(m.lump);
    d = {};
}

const char *ValueLine(const GameTextLines &lines, int32_t key)
{
    const int32_t at = key + 1;
    if (at >= lines.count || TextLines_IsHeading(lines.line[at]))
        return nullptr;
    return lines.line[at];
}

// The name inside "[...]" into out; 0 when the line is no section heading.
int32_t SectionName(const char *line, char *out, int32_t size)
{
    const size_t n = std::strlen(line);
    if (n < 2 || line[0] != '[' || line[n - 1] != ']')
        return 0;
    const int32_t length = std::min(static_cast<int32_t>(n) - 2, size - 1);
    std::memcpy(out, line + 1, static_cast<size_t>(length));
    out[length] = '\0';
    return 1;
}

// Fills a set from the loaded puff lump: the lump itself and clones, each held. They stay out
// of the scene until a hit places them: a held emitter would show nothing there, and a puff
// that is a plain model would stand in view at the world's origin.
void FillSet(ImpactPuff *set, bzLump *puff, int32_t count)
{
    if (!puff)
        return;
    if (count <= 0)
    {
        bz_Lump_DestroyTree(puff);
        return;
    }
    set[0].lump = puff;
    for (int32_t i = 1; i < count; ++i)
        set[i].lump = Copy(puff);
    for (int32_t i = 0; i < count; ++i)
        if (set[i].lump)
            Hold(set[i].lump);
}

void ReadSection(const GameTextLines &lines, int32_t heading, int32_t end, const char *name)
{
    if (gImpacts.definitionCount >= IMPACT_DEFINITIONS)
    {
        bz_SetErrorOrigin("Impacts.c", 0, __LINE__);
        bz_ReportError("Too many impact definitions", "Name = %s", name);
        return;
    }
    ImpactDef &d = gImpacts.definitions[gImpacts.definitionCount++];
    d = {};
    // An unknown name selects substance 0: the default.
    d.substance = bz_Substance_FindByName(name);
    d.maxInstances = 1;
    d.lifetime = IMPACT_DEFAULT_LIFETIME;
    bzLump *puffs[2] = {nullptr, nullptr};
    for (int32_t i = heading + 1; i < end; ++i)
    {
        const char *key = lines.line[i];
        const char *value = ValueLine(lines, i);
        if (TextLines_Is(key, '<', "MAX_INSTANCES"))
        {
            int32_t n = 0;
            d.maxInstances = value && TextLines_Ints(value, &n, 1) == 1 ? n : 0;
            d.maxInstances = std::clamp(d.maxInstances, 0, IMPACT_SET_SIZE);
        }
        else if (TextLines_Is(key, '<', "LIFETIME"))
        {
            float t = 0.0f;
            d.lifetime =
                value && TextLines_Floats(value, &t, 1) == 1 && std::isfinite(t) ? t : 0.0f;
        }
        else if (TextLines_Is(key, '<', "LUMP") || TextLines_Is(key, '<', "ALTERNATIVE_LUMP"))
        {
            const int32_t set = TextLines_Is(key, '<', "LUMP") ? 0 : 1;
            if (value && !puffs[set])
                puffs[set] = Impacts_LoadPuffLump(value);
        }
        else if (TextLines_Is(key, '<', "MARK"))
        {
            if (value)
                d.mark = Decal_FindOrLoad(value);
        }
    }
    for (int32_t set = 0; set < 2; ++set)
        FillSet(d.sets[set], puffs[set], d.maxInstances);
}

// The three face vertices in the owner's current pose (its own frame); 0 when the owner has no
// model or an index is out of its range.
int32_t FaceVertices(bzLump *owner, const uint32_t *face, bzV3 *out)
{
    bzModel *model = owner ? bz_Lump_GetModel(owner) : nullptr;
    if (!model)
        return 0;
    const bool skinned = bz_Skeleton_IsPosable(owner) != 0;
    if (skinned)
        bz_Skeleton_Update(owner, model);
    for (int32_t k = 0; k < 3; ++k)
    {
        const int32_t index = static_cast<int32_t>(face[k]);
        if (face[k] > 0x7FFFFFFFu)
            return 0;
        if (skinned)
        {
            if (bz_Skeleton_SkinVertex(owner, model, index, &out[k]) != 0)
                return 0;
            continue;
        }
        out[k] = {{{NAN, NAN, NAN}}};
        bz_GetModelVertexPosition(model, index, &out[k]);
        if (!std::isfinite(out[k].x))
            return 0;
    }
    return 1;
}

// u and v of the point in the triangle, solved on the first pair of axes whose edge components
// are both large enough (the pair with the largest determinant when none is).
void Barycentric(const bzV3 *p, const bzV3 &point, float *u, float *v)
{
    const bzV3 e1 = Sub(p[1], p[0]), e2 = Sub(p[2], p[0]), d = Sub(point, p[0]);
    constexpr int32_t kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    int32_t best = -1;
    float bestDet = 0.0f;
    for (int32_t i = 0; i < 3; ++i)
    {
        const int32_t a = kPairs[i][0], b = kPairs[i][1];
        const float det = e1.v[a] * e2.v[b] - e1.v[b] * e2.v[a];
        const bool large = std::fabs(e1.v[a]) > kEdgeSize && std::fabs(e2.v[b]) > kEdgeSize;
        if (large && std::fabs(det) > 1e-12f)
        {
            best = i;
            break;
        }
        if (std::fabs(det) > std::fabs(bestDet))
            best = i, bestDet = det;
    }
    *u = *v = 0.0f;
    if (best < 0)
        return;
    const int32_t a = kPairs[best][0], b = kPairs[best][1];
    const float det = e1.v[a] * e2.v[b] - e1.v[b] * e2.v[a];
    if (det == 0.0f)
        return;
    *u = (d.v[a] * e2.v[b] - d.v[b] * e2.v[a]) / det;
    *v = (e1.v[a] * d.v[b] - e1.v[b] * d.v[a]) / det;
}

bool FaceGiven(const uint32_t *face)
{
    return face && !(face[0] == 0 && face[1] == 0);
}

// Lays the mark without the playback and effects tests (a replayed impact lays it too).
void LayMark(bzLump *owner, const uint32_t *face, const bzV3 *point, bzV3 *normal, float time,
             DecalMark *mark)
{
    mark->time = time;
    mark->owner = owner;
    mark->point = *point;
    mark->flags &= ~IMPACT_MARK_FOLLOWS;
    bzV3 p[3];
    if (FaceGiven(face) && FaceVertices(owner, face, p))
    {
        mark->flags |= IMPACT_MARK_FOLLOWS;
        std::memcpy(mark->face, face, sizeof mark->face);
        bzV3 n = Cross(Sub(p[1], p[0]), Sub(p[2], p[0]));
        if (Unit(&n))
            *normal = n;
        Barycentric(p, *point, &mark->u, &mark->v);
    }
    mark->normal = *normal;
    if (!mark->lump)
        return;
    Impact_OrientFrame(&mark->lump->matrix, point, normal, IMPACT_MARK_LIFT);
    bz_Lump_Attach(owner ? owner : Root(), mark->lump);
}

DecalMark *TakeMark(DecalDef *decal)
{
    DecalMark *oldest = nullptr;
    for (int32_t i = 0; i < decal->count; ++i)
    {
        DecalMark &m = decal->marks[i];
        if (m.time == 0.0f)
            return &m;
        if (!oldest || m.time < oldest->time)
            oldest = &m;
    }
    return oldest;
}

void PlacePuffNow(ImpactPuff *puff, bzLump *lump, const bzV3 *point, const bzV3 *normal, float time)
{
    if (!puff->lump)
        return;
    puff->startTime = time;
    Impact_OrientFrame(&puff->lump->matrix, point, normal, 0.0f);
    bz_Lump_Attach(lump ? lump : Root(), puff->lump);
    Impacts_StartEmitters(puff->lump);
}

void ReplayImpact(bzReplaySession *, const void *data, void *, uintptr_t, float)
{
    ImpactEvent e;
    std::memcpy(&e, data, sizeof e);
    Impact_Replay(&e);
}

void RemoveImpact(bzReplaySession *, const void *data, const void *, const void *, uintptr_t, float)
{
    ImpactEvent e;
    std::memcpy(&e, data, sizeof e);
    Impact_Remove(&e);
}

// A spent puff is also taken out of the scene: a puff that is a plain model rather than an
// emitter would otherwise stay in view after its lifetime. Its child lumps are not cleared: they
// are the puff's own parts (a container's root with its emitters below it), which the next hit
// that takes this instance places and starts again; taken out whole, none of them stays in view.
void StopPuff(ImpactPuff &p)
{
    p.startTime = 0.0f;
    if (!p.lump)
        return;
    bz_Lump_Walk(p.lump, bz_ParticleEmitter_StopCallback, nullptr);
    bz_Lump_Detach(p.lump);
}
} // namespace

void Impacts_Init()
{
    Smash_CreateSession();
    gImpacts.session = bz_Replay_FindSession(kSessionName, ReplayImpact);
    if (!gImpacts.session)
        gImpacts.session =
            bz_Replay_CreateSession(kSessionName, sizeof(ImpactEvent), nullptr, nullptr,
                                    ReplayImpact, 0, BZ_REPLAY_UNDO_CALL, RemoveImpact);
    Impacts_Load();
}

void Impacts_Free()
{
    for (int32_t i = 0; i < gImpacts.definitionCount; ++i)
        FreeDefinition(gImpacts.definitions[i]);
    for (int32_t i = 0; i < gImpacts.decalCount; ++i)
        FreeDecal(gImpacts.decals[i]);
    gImpacts.definitionCount = 0;
    gImpacts.decalCount = 0;
}

int32_t Impacts_Load()
{
    Impacts_Free();
    bzTextReader *reader = Path_OpenDataTextFile("IMPACTS", "SFX");
    if (!reader)
        return 0;
    GameTextLines lines = TextLines_Read(reader);
    bz_Text_Close(reader);
    char name[GAME_LINE_SIZE];
    for (int32_t i = 0; i < lines.count; ++i)
    {
        if (!SectionName(lines.line[i], name, GAME_LINE_SIZE))
            continue;
        int32_t end = i + 1;
        while (end < lines.count && lines.line[end][0] != '[')
            ++end;
        ReadSection(lines, i, end, name);
        i = end - 1;
    }
    TextLines_Free(&lines);
    return 1;
}

ImpactDef *Impacts_FindDefinition(uint32_t substance)
{
    ImpactDef *fallback = nullptr;
    for (int32_t i = 0; i < gImpacts.definitionCount; ++i)
    {
        ImpactDef &d = gImpacts.definitions[i];
        if (d.substance == substance)
            return &d;
        if (!fallback && d.substance == 0)
            fallback = &d;
    }
    return fallback;
}

void Impacts_StartEmitters(bzLump *lump)
{
    if (lump)
        bz_Lump_Walk(lump, StartEmitter, nullptr);
}

bzLump *Impacts_LoadPuffLump(const char *name)
{
    char path[GAME_PATH_SIZE];
    if (!name || !name[0] || !Path_MakeDataFilePath(path, "SFX\\IMPACTS", name, "puff"))
        return nullptr;
    return bz_Lump_LoadCNT(path);
}

DecalDef *Decal_FindOrLoad(const char *name)
{
    if (!name || !name[0])
        return nullptr;
    for (int32_t i = 0; i < gImpacts.decalCount; ++i)
        if (bz_StrCompareNoCase(gImpacts.decals[i].name, name) == 0)
            return gImpacts.decals[i].count > 0 ? &gImpacts.decals[i] : nullptr;
    if (gImpacts.decalCount >= IMPACT_DECAL_KINDS)
        return nullptr;
    DecalDef &d = gImpacts.decals[gImpacts.decalCount++];
    d = {};
    TextLines_Copy(d.name, name, IMPACT_NAME_SIZE);
    char path[GAME_PATH_SIZE];
    bzLump *decal =
        Path_MakeDataFilePath(path, "SFX\\DECALS", name, "decal") ? bz_Lump_LoadCNT(path) : nullptr;
    if (!decal)
        return nullptr; // remembered by name with no instances: no mark
    d.count = IMPACT_DECAL_MARKS;
    d.marks[0].lump = decal;
    for (int32_t i = 1; i < IMPACT_DECAL_MARKS; ++i)
        d.marks[i].lump = Copy(decal);
    return &d;
}

void Impact_OrientFrame(bzM34 *out, const bzV3 *point, const bzV3 *normal, float lift)
{
    bzV3 z = *normal;
    if (!Unit(&z))
        z = {{{0.0f, 1.0f, 0.0f}}};
    const bzV3 aux =
        std::fabs(z.x) <= 0.95f ? bzV3{{{1.0f, 0.0f, 0.0f}}} : bzV3{{{0.0f, 1.0f, 0.0f}}};
    bzV3 y = Cross(z, aux);
    Unit(&y);
    const bzV3 x = Cross(y, z);
    out->row[0] = x;
    out->row[1] = y;
    out->row[2] = z;
    out->row[3] = {{{point->x + z.x * lift, point->y + z.y * lift, point->z + z.z * lift}}};
}

void Impact_PlacePuff(ImpactPuff *puff, bzLump *lump, const bzV3 *point, const bzV3 *normal,
                      float time)
{
    if (!puff || EffectsOff() ||
        (*gGameShell.state != kPlayingState && *gGameShell.state != kReplayState))
        return;
    PlacePuffNow(puff, lump, point, normal, time);
}

void Decal_Place(bzLump *owner, const uint32_t *face, const bzV3 *point, bzV3 *normal, float time,
                 DecalMark *mark)
{
    if (!mark || bz_Replay_IsPlayingBack() || EffectsOff())
        return;
    LayMark(owner, face, point, normal, time, mark);
}

void Decal_FollowOwner(DecalMark *mark)
{
    if (!mark || !(mark->flags & IMPACT_MARK_FOLLOWS))
        return;
    bzV3 p[3];
    if (!FaceVertices(mark->owner, mark->face, p))
        return;
    const bzV3 e1 = Sub(p[1], p[0]), e2 = Sub(p[2], p[0]);
    mark->point = {
        {{p[0].x + mark->u * e1.x + mark->v * e2.x, p[0].y + mark->u * e1.y + mark->v * e2.y,
          p[0].z + mark->u * e1.z + mark->v * e2.z}}};
    bzV3 n = Cross(e1, e2);
    if (Unit(&n))
        mark->normal = n;
    if (mark->lump)
        Impact_OrientFrame(&mark->lump->matrix, &mark->point, &mark->normal, IMPACT_MARK_LIFT);
}

void Impact_Add(int32_t kind, bzLump *lump, const uint32_t *face, const bzV3 *point,
                const bzV3 *normal, int32_t set, float time)
{
    if (!point || bz_Replay_IsPlayingBack() || EffectsOff())
        return;
    if (lump)
        if (gWorldSeam.isPersonLump(lump) && !Game_GetBlood())
            return;
    ImpactDef *d = Impacts_FindDefinition(static_cast<uint32_t>(kind));
    if (!d)
        return;
    set = set == 1 ? 1 : 0;
    int32_t puff = -1;
    for (int32_t i = 0; i < d->maxInstances && puff < 0; ++i)
        if (d->sets[set][i].lump && d->sets[set][i].startTime == 0.0f)
            puff = i;
    if (puff < 0)
        return;
    bzV3 n = normal ? *normal : bzV3{{{0.0f, 1.0f, 0.0f}}};
    ImpactEvent e = {};
    e.definition = d;
    e.lump = lump;
    e.set = set;
    e.puff = puff;
    e.mark = -1;
    e.point = *point;
    if (FaceGiven(face))
        std::memcpy(e.face, face, sizeof e.face);
    if (DecalMark *mark = d->mark ? TakeMark(d->mark) : nullptr)
    {
        Decal_Place(lump, face, point, &n, time, mark);
        if (FaceGiven(face))
            Decal_FollowOwner(mark);
        e.decal = d->mark;
        e.mark = static_cast<int32_t>(mark - d->mark->marks);
    }
    e.normal = n;
    Impact_PlacePuff(&d->sets[set][puff], lump, point, &n, time);
    if (gImpacts.session)
        bz_Replay_RecordEvent(gImpacts.session, reinterpret_cast<uintptr_t>(lump), &e);
}

void Impact_Replay(const ImpactEvent *event)
{
    if (!event)
        return;
    const ImpactEvent &e = *event;
    const float time = *gGameShell.time;
    if (e.definition && e.puff >= 0 && e.puff < IMPACT_SET_SIZE && e.set >= 0 && e.set < 2)
        Impact_PlacePuff(&e.definition->sets[e.set][e.puff], e.lump, &e.point, &e.normal, time);
    if (e.decal && e.mark >= 0 && e.mark < e.decal->count)
    {
        bzV3 normal = e.normal;
        LayMark(e.lump, e.face, &e.point, &normal, time, &e.decal->marks[e.mark]);
    }
}

void Impact_Remove(const ImpactEvent *event)
{
    if (!event)
        return;
    const ImpactEvent &e = *event;
    if (e.definition && e.puff >= 0 && e.puff < IMPACT_SET_SIZE && e.set >= 0 && e.set < 2)
        if (bzLump *lump = e.definition->sets[e.set][e.puff].lump)
            bz_Lump_Detach(lump);
}

void Impacts_UpdatePuffs(float time)
{
    for (int32_t i = 0; i < gImpacts.definitionCount; ++i)
    {
        ImpactDef &d = gImpacts.definitions[i];
        for (auto &set : d.sets)
            for (ImpactPuff &p : set)
                if (p.startTime != 0.0f && time > p.startTime + d.lifetime)
                    StopPuff(p);
    }
}

void Impacts_ResetPuffs()
{
    for (int32_t i = 0; i < gImpacts.definitionCount; ++i)
        for (auto &set : gImpacts.definitions[i].sets)
            for (ImpactPuff &p : set)
                StopPuff(p);
}

void Impacts_ClearMarks()
{
    for (int32_t i = 0; i < gImpacts.decalCount; ++i)
        for (DecalMark &m : gImpacts.decals[i].marks)
        {
            m.time = 0.0f;
            m.owner = nullptr;
            m.flags = 0;
            if (m.lump)
                bz_Lump_Detach(m.lump);
        }
}

void Impacts_Reset()
{
    Impacts_ResetPuffs();
    Impacts_ClearMarks();
}

// A face-bound mark follows its owner also while the replay plays back: the recorded bodies
// move then as they did in the event, and a mark placed afresh only outside playback would hang
// where the body was when playback began. Following rebuilds the point from the mark's stored
// place on its face, so nothing new is placed or recorded.
void Decals_FollowOwners()
{
    for (int32_t i = 0; i < gImpacts.decalCount; ++i)
        for (DecalMark &m : gImpacts.decals[i].marks)
            if (m.time != 0.0f && (m.flags & IMPACT_MARK_FOLLOWS))
                Decal_FollowOwner(&m);
}

void Decals_ShowUpTo(float time)
{
    for (int32_t i = 0; i < gImpacts.decalCount; ++i)
        for (DecalMark &m : gImpacts.decals[i].marks)
        {
            if (!m.lump)
                continue;
            if (m.time == 0.0f || m.time > time)
            {
                bz_Lump_Detach(m.lump);
                continue;
            }
            if (m.flags & IMPACT_MARK_FOLLOWS)
                Decal_FollowOwner(&m);
            // No mark is ever detached for good (the marks carry no such flag: a mark leaves
            // the scene only by its time), so every mark made by then is attached again.
            bz_Lump_Attach(m.owner ? m.owner : Root(), m.lump);
        }
}

void Impacts_AddShotImpact(int32_t kind, bzLump *lump, const bzV3 *point, const bzV3 *exitNormal,
                           const ShotImpactHit *hit)
{
    if (!hit)
        return;
    // An exit mark (the wounds give its normal) is flagged as such: it takes its puff from the
    // second set, "<ALTERNATIVE_LUMP>", so that what leaves a body looks unlike what enters it.
    const int32_t set = exitNormal ? 1 : 0;
    Impact_Add(kind, lump, hit->face, point, exitNormal ? exitNormal : &hit->normal, set,
               hit->time);
}
