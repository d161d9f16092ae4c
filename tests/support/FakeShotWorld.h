// Stand-ins for what the shots and wounds read of the event around them (game/world/ShotWorld.h):
// script actors with a character type (vital bone, key bone, wound boxes, female flag), worn
// accessories, a target car with its zone box, and records of every cue, impact mark,
// reaction, accessory knock and shot mark the shot code sends. Installed for the fixture's
// lifetime; the previous table comes back at its end.
#pragma once

#include "game/script/Scripting.h"
#include "game/common/ShotRecord.h"
#include "game/world/ShotWorld.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

class FakeShotWorld
{
public:
    struct Accessory
    {
        ShotAccessoryInfo info;
        ScriptActor *actor;
        bzLump *lump; // the lump whose hit finds it
        int32_t knocks;
        int32_t releases;
    };
    struct Reaction
    {
        ScriptActor *actor;
        int32_t bone, wound, second;
        bzV3 point;
    };
    struct Impact
    {
        int32_t kind;
        bzLump *lump;
        bzV3 point;
        bool exit;
        bzV3 exitNormal; // zero unless exit
    };
    struct Cue
    {
        int32_t cue;
        int32_t value;
    };

    FakeShotWorld() : saved_(gShotWorld)
    {
        current = this;
        // Room enough that recording a flight takes nothing from the heap.
        reactions.reserve(64);
        impacts.reserve(64);
        cues.reserve(256);
        afterPasses.reserve(64);
        ShotWorld &w = gShotWorld;
        w.targetCar = [] { return current->car; };
        w.targetCarZone = []() -> const bzBox *
        { return current->zoneSet ? &current->zone : nullptr; };
        w.targetCarPart = [](int32_t) -> bzLump * { return nullptr; };
        w.actorLump = [](ScriptActor *a) -> bzLump *
        {
            auto it = current->lumps.find(a);
            return it == current->lumps.end() ? nullptr : it->second;
        };
        w.characterType = [](ScriptActor *a) -> const ShotCharacterType *
        {
            auto it = current->types.find(a);
            return it == current->types.end() ? nullptr : &it->second;
        };
        w.characterState = [](ScriptActor *, uint32_t *words)
        {
            for (int32_t i = 0; i < 4; ++i)
                words[i] = 0xC0DE0000u + static_cast<uint32_t>(i);
        };
        w.findWornAccessory = [](ScriptActor *a, bzLump *lump, ShotAccessoryInfo *info) -> void *
        {
            for (Accessory &x : current->accessories)
                if (x.actor == a && x.lump == lump)
                {
                    *info = x.info;
                    return &x;
                }
            return nullptr;
        };
        w.accessoryInfo = [](void *x, ShotAccessoryInfo *info)
        { *info = static_cast<Accessory *>(x)->info; };
        w.hitAccessory = [](ScriptActor *, void *x, const bzV3 *, float)
        { ++static_cast<Accessory *>(x)->knocks; };
        w.releaseAccessory = [](void *x)
        {
            auto *a = static_cast<Accessory *>(x);
            ++a->releases;
            a->info.entryFlags &= ~SHOT_ACCESSORY_HELD;
        };
        w.findBodyPart = [](ScriptActor *, int32_t, const bzV3 *) -> const char *
        { return current->bodyPart; };
        w.shotActor = [](ScriptActor *a, int32_t bone, int32_t wound, int32_t second,
                         const bzV3 *point, float) {
            current->reactions.push_back({a, bone, wound, second, *point});
        };
        w.afterShotPass = [](int32_t count, float) { current->afterPasses.push_back(count); };
        w.snapshotKeyCharacter = [](int32_t i, KeyCharacterSnapshot *s)
        { s->words[0] = 0x5A000000u + static_cast<uint32_t>(i); };
        w.playCueAt = [](int32_t cue, const bzV3 *, int32_t value) {
            current->cues.push_back({cue, value});
        };
        w.playCue = [](int32_t cue, float, int32_t) { current->cues.push_back({cue, 0}); };
        w.addImpact = [](int32_t kind, bzLump *lump, const bzV3 *point, const bzV3 *exit,
                         const ShotImpactHit *) {
            current->impacts.push_back(
                {kind, lump, *point, exit != nullptr, exit ? *exit : bzV3{}});
        };
        w.strikeAccessory = [](bzLump *, const bzV3 *, const bzV3 *)
        {
            ++current->strikes;
            return current->strikeTakes;
        };
        w.markShot = [](float) { ++current->shotMarks; };
    }
    ~FakeShotWorld()
    {
        gShotWorld = saved_;
        current = nullptr;
    }
    FakeShotWorld(const FakeShotWorld &) = delete;
    FakeShotWorld &operator=(const FakeShotWorld &) = delete;

    // A script actor of a kind (1 vehicle, 2 person); persons get the standard type.
    ScriptActor *Actor(const char *name, int32_t type, bzLump *lump = nullptr)
    {
        actors_.push_back(std::make_unique<ScriptActor>());
        ScriptActor *a = actors_.back().get();
        a->tag = SCRIPT_ACTOR_TAG;
        std::strncpy(a->name, name, SCRIPT_NAME_SIZE - 1);
        a->type = type;
        if (lump)
            lumps[a] = lump;
        if (type == SCRIPT_ACTOR_PERSON)
            types[a] = StandardType();
        return a;
    }
    // Vital bone 5, second key bone 3; both boxes the unit cube about the bone's origin.
    static ShotCharacterType StandardType()
    {
        ShotCharacterType t = {};
        t.vitalBone = 5;
        t.secondKeyBone = 3;
        t.firstWoundBox = {{{{-0.5f, -0.5f, -0.5f}}}, {{{0.5f, 0.5f, 0.5f}}}};
        t.firstWoundBoxSet = 1;
        t.secondWoundBox = t.firstWoundBox;
        return t;
    }
    Accessory *AddAccessory(ScriptActor *actor, bzLump *lump, uint32_t entryFlags,
                            uint32_t typeFlags, const char *typeName, int32_t bone)
    {
        accessories.push_back({{entryFlags, typeFlags, typeName, bone}, actor, lump, 0, 0});
        return &accessories.back();
    }
    std::vector<int32_t> CueNumbers() const
    {
        std::vector<int32_t> out;
        for (const Cue &c : cues)
            out.push_back(c.cue);
        return out;
    }

    inline static FakeShotWorld *current = nullptr;
    bzLump *car = nullptr;
    bzBox zone = {};
    bool zoneSet = false;
    const char *bodyPart = nullptr;
    int32_t strikeTakes = 0;
    std::map<ScriptActor *, bzLump *> lumps;
    std::map<ScriptActor *, ShotCharacterType> types;
    // Reserved so that the pointers handed out stay valid.
    std::vector<Accessory> accessories = []
    {
        std::vector<Accessory> v;
        v.reserve(16);
        return v;
    }();
    std::vector<Reaction> reactions;
    std::vector<Impact> impacts;
    std::vector<Cue> cues;
    std::vector<int32_t> afterPasses;
    int32_t strikes = 0;
    int32_t shotMarks = 0;

private:
    ShotWorld saved_;
    std::vector<std::unique_ptr<ScriptActor>> actors_;
};
