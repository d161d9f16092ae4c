/*
 * Reads a level script file into a LevelScript. The file's lines are read into memory first, then
 * each "[...]" heading picks a reader that consumes value lines up to the next heading. The Reader
 * holds the line cursor and the script being built, and every section reader shares it. Actors,
 * actions, positions and default reactions are each put first in their list, so each list runs
 * newest first. Names are resolved as they are read, so a reaction, binding or followed actor
 * finds only actors and actions from sections read before it. Bad entries are reported and
 * skipped; freeing walks every list and the paths the actions loaded.
 */
#include "game/script/Scripting.h"

#include "core/Error.h"
#include "core/Strings.h"
#include "game/view/Camera.h"
#include "game/common/DataPaths.h"
#include "game/script/ScriptActors.h"
#include "game/script/ScriptPaths.h"
#include "game/common/TextLines.h"
#include "text/Text.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{
// Metres per second in one mile an hour: a "<CONSTANT_SPEED>" of 30 is stored as 30 × 0.44704 =
// 13.41 m/s.
constexpr float kMilesPerHour = 0.44704f;

// Indexed by trigger code, so each name's position is its code: "SHOT" sits at 5, matching
// SCRIPT_TRIGGER_SHOT. Entry 0 is null and is never compared, as the lookup starts at 1.
const char *const kTriggerNames[SCRIPT_TRIGGER_COUNT] = {
    nullptr,
    "NO_SHOTS_FIRED",
    "FIRST_SHOT",
    "SECOND_SHOT",
    "THIRD_SHOT",
    "SHOT",
    "CASUALTY",
    "FATAL_SHOT",
    "IMPACT",
    "VEHICLE_IMPACT",
    "VEHICLE_FRONT_IMPACT",
    "VEHICLE_REAR_IMPACT",
    "WORLD_IMPACT",
    "CHARACTER_IMPACT",
    "KILLED",
    "INJURED",
    "SOMEBODY_ELSE_KILLED",
    "SOMEBODY_ELSE_INJURED",
    "DRIVER_DEAD_OR_INJURED",
    "RIDE_DESTROYED",
    "RIDE_STOPPED",
    "PLANE",
    "BOX",
    "CHAIN_REACTION",
    "DRIVER_DEATH_THROWS",
    "FOLLOWED_VEHICLE_STOPPED",
};

// Lookup gives position plus one, so these line up with the SCRIPT_ACTOR_* and SCRIPT_SUB_*
// values: "BIKE" gives 2. A word not listed gives 0, which the filters read as any.
const char *const kTypeNames[] = {"VEHICLE", "PERSON"};
const char *const kSubTypeNames[] = {"CAR", "BIKE", "GENERIC", "COP"};

// Case-blind search that returns index plus one, or 0 when no name matches.
template <int32_t N> int32_t Lookup(const char *const (&names)[N], const char *word)
{
    for (int32_t i = 0; i < N; ++i)
        if (bz_StrCompareNoCase(names[i], word) == 0)
            return i + 1;
    return 0;
}

void Report(int32_t line, const char *caption, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
// Formats the message into a local buffer, cutting longer text to fit. It then reports it under
// the caption with origin "Scripting" and the line the caller passes.
void Report(int32_t line, const char *caption, const char *format, ...)
{
    char text[2 * GAME_LINE_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    bz_SetErrorOrigin("Scripting", 0, line);
    bz_ReportError(caption, "%s", text);
}

const char *Named(const char *name)
{
    // Reports show "(Unnamed)" for an actor or action whose "<NAME>" is empty or has not been read
    // yet.
    return name[0] ? name : "(Unnamed)";
}

// Reads the script's lines one after another.
struct Reader
{
    const GameTextLines &lines;
    // Index of the next line to consume. The lines belong to the loader and are freed only after
    // every section is read.
    int32_t at;
    LevelScript *script;
    const char *level; // the folder of the script and its path files
    const char *file;  // the script file, "TRACKS\LEVELS\<level>\<script>", for the reports

    bool AtEnd() const { return at >= lines.count; }
    const char *Peek() const { return AtEnd() ? nullptr : lines.line[at]; }
    bool AtSection() const { return !AtEnd() && lines.line[at][0] == '['; }
    // The next value line, or null (not consumed) when a heading comes first.
    const char *Value()
    {
        const char *line = Peek();
        if (!line || TextLines_IsHeading(line))
            return nullptr;
        ++at;
        return line;
    }
    // A missing value (a heading or the end comes first) reads as 0 and consumes nothing. Only the
    // first number of the line is used.
    float Float()
    {
        float v = 0.0f;
        if (const char *line = Value())
            TextLines_Floats(line, &v, 1);
        return v;
    }
    int32_t Int()
    {
        int32_t v = 0;
        if (const char *line = Value())
            TextLines_Ints(line, &v, 1);
        return v;
    }
    bzV3 Vector()
    {
        float p[3] = {};
        if (const char *line = Value())
            TextLines_Floats(line, p, 3);
        return {p[0], p[1], p[2]};
    }
    // An empty name is stored when a heading or the end comes first; callers skip lookups of empty
    // names.
    void Copy(char *out)
    {
        const char *line = Value();
        TextLines_Copy(out, line ? line : "", SCRIPT_NAME_SIZE);
    }
};

// Case-blind, first match in list order. The list is newest first, so a duplicated name finds the
// actor read last.
ScriptActor *FindActor(const LevelScript *script, const char *name)
{
    for (ScriptActor *a = script->firstActor; a; a = a->next)
        if (bz_StrCompareNoCase(a->name, name) == 0)
            return a;
    return nullptr;
}

ScriptAction *FindAction(const LevelScript *script, const char *name)
{
    for (ScriptAction *a = script->actions; a; a = a->next)
        if (bz_StrCompareNoCase(a->name, name) == 0)
            return a;
    return nullptr;
}

// A reaction: the action line, the trigger line, the trigger's arguments.
ScriptReaction *ReadReaction(Reader &r, float delay)
{
    ScriptReaction *reaction = new ScriptReaction{};
    reaction->delay = delay;
    char name[SCRIPT_NAME_SIZE];
    r.Copy(name);
    reaction->action = FindAction(r.script, name);
    // The reaction is still listed with a null action.
    if (!reaction->action)
        Report(__LINE__, "Can't find action in reaction", "Action = '%s'", name);

    char trigger[SCRIPT_NAME_SIZE];
    r.Copy(trigger);
    reaction->trigger = Scripting_TriggerCode(trigger);
    if (!reaction->trigger)
    {
        // A trigger line that names no trigger may name an action instead; the reaction then fires
        // when that action is taken (code 23). Otherwise trigger stays 0 and no argument lines are
        // read for it.
        reaction->chainedAction = trigger[0] ? FindAction(r.script, trigger) : nullptr;
        if (reaction->chainedAction)
            reaction->trigger = SCRIPT_TRIGGER_CHAIN_REACTION;
        else
            Report(__LINE__, "Can't find trigger type/action in reaction", "Trigger/Action = '%s'",
                   trigger);
    }
    const int32_t code = reaction->trigger;
    // Argument lines depend on the code: impacts 8 to 13 read one threshold; 16, 17 and 24 read an
    // actor name and an integer; 21 reads four plane numbers; 22 reads two corners. threshold and
    // otherActor share storage, so only one of them is set.
    if (code >= SCRIPT_TRIGGER_IMPACT && code <= SCRIPT_TRIGGER_CHARACTER_IMPACT)
        reaction->threshold = r.Float();
    else if (code == SCRIPT_TRIGGER_SOMEBODY_ELSE_KILLED ||
             code == SCRIPT_TRIGGER_SOMEBODY_ELSE_INJURED ||
             code == SCRIPT_TRIGGER_DRIVER_DEATH_THROWS)
    {
        char other[SCRIPT_NAME_SIZE];
        r.Copy(other);
        reaction->otherActor = FindActor(r.script, other);
        reaction->test = r.Int();
    }
    else if (code == SCRIPT_TRIGGER_PLANE)
    {
        if (const char *line = r.Value())
            TextLines_Floats(line, reaction->plane, 4);
        // A line "0 1 0 5" is kept as {0, 1, 0, -5}; a missing line leaves all four at 0.
        reaction->plane[3] = -reaction->plane[3];
    }
    else if (code == SCRIPT_TRIGGER_BOX)
    {
        reaction->boxMin = r.Vector();
        reaction->boxMax = r.Vector();
    }
    return reaction;
}

// The offset line and the heading line of "<DRIVING>" and "<BIND_CHARACTER>".
ScriptActor *ReadBinding(Reader &r, ScriptActor *actor)
{
    char name[SCRIPT_NAME_SIZE];
    r.Copy(name);
    // An empty or unknown name gives null. The offset and heading lines are read either way, so
    // the following keys stay in step.
    ScriptActor *other = name[0] ? FindActor(r.script, name) : nullptr;
    actor->seatOffset = r.Vector();
    actor->seatHeading = r.Float();
    return other;
}

// Each key line is consumed, then its own value lines. After an unknown key is reported, its value
// lines are taken as keys in turn.
void ReadActor(Reader &r)
{
    ScriptActor *actor = new ScriptActor{};
    actor->tag = SCRIPT_ACTOR_TAG;
    while (!r.AtEnd() && !r.AtSection())
    {
        const char *key = r.lines.line[r.at++];
        if (TextLines_Is(key, '<', "NAME"))
            r.Copy(actor->name);
        else if (TextLines_Is(key, '<', "TYPE"))
        {
            char word[SCRIPT_NAME_SIZE];
            r.Copy(word);
            actor->type = Lookup(kTypeNames, word);
        }
        else if (TextLines_Is(key, '<', "SUB_TYPE"))
        {
            char word[SCRIPT_NAME_SIZE];
            r.Copy(word);
            actor->subType = Lookup(kSubTypeNames, word);
        }
        else if (TextLines_Is(key, '<', "OBJECT_NAME"))
            r.Copy(actor->objectName);
        else if (TextLines_Is(key, '<', "REACTION") || TextLines_Is(key, '<', "DELAYED_REACTION"))
        {
            // The delay line comes before the reaction's action line.
            const float delay = TextLines_Is(key, '<', "DELAYED_REACTION") ? r.Float() : 0.0f;
            ScriptReaction *reaction = ReadReaction(r, delay);
            // Prepended, so an actor's reactions run newest first.
            reaction->next = actor->reactions;
            actor->reactions = reaction;
        }
        else if (TextLines_Is(key, '<', "DRIVING"))
        {
            // The driver and his vehicle are bound both ways: he sits in the car he drives.
            if (ScriptActor *vehicle = ReadBinding(r, actor))
            {
                vehicle->boundActor = actor;
                actor->boundActor = vehicle;
            }
            // These flags are set even when the vehicle name finds no actor.
            actor->flags |= SCRIPT_ACTOR_DRIVING | SCRIPT_ACTOR_SEATED;
        }
        else if (TextLines_Is(key, '<', "BIND_CHARACTER"))
            actor->boundActor = ReadBinding(r, actor);
        else if (TextLines_Is(key, '<', "PLACEMENT"))
        {
            actor->placement = r.Vector();
            actor->placementHeading = r.Float();
        }
        else if (TextLines_Is(key, '<', "RENDER_LEVEL"))
            actor->renderLevel = r.Int();
        else if (TextLines_Is(key, '<', "MATERIAL_SWAP"))
        {
            r.Copy(actor->materialFrom);
            r.Copy(actor->materialTo);
        }
        else
            Report(__LINE__, "Bad entry in actor script", "Actor = %s; Entry = %s",
                   Named(actor->name), key);
    }
    // Prepended: firstActor is the actor read last and lastActor the one read first. previous
    // points to the next newer actor.
    actor->next = r.script->firstActor;
    if (r.script->firstActor)
        r.script->firstActor->previous = actor;
    else
        r.script->lastActor = actor;
    r.script->firstActor = actor;
    // The start action is the action of the actor's first own reaction to trigger 1, as the
    // reaction match finds it: an own reaction carries no chaos level ("<CHAOS_LEVEL>" is read
    // for default reactions only), so the match's chaos test passes for every one of them, and
    // trigger 1 has no test of its own.
    for (ScriptReaction *reaction = actor->reactions; reaction; reaction = reaction->next)
        if (reaction->trigger == SCRIPT_TRIGGER_NO_SHOTS_FIRED)
        {
            // The list is newest first, so this takes the last "<REACTION>" to trigger 1 in the
            // section. startAction stays null when there is none, or when that reaction's action
            // was not found.
            actor->startAction = reaction->action;
            break;
        }
}

// Reads the lines that follow a kind key; kinds 9, 10 and 11 take none. count shares storage with
// offset, so a count read here replaces an offset read earlier.
void ReadKindArguments(Reader &r, ScriptAction *action)
{
    switch (action->kind)
    {
    case SCRIPT_ACTION_CONSTANT_SPEED: action->value = r.Float() * kMilesPerHour; break;
    // Reads the leader line, then the gap d in metres. The follower starts behind the leader's
    // start by the along-path distance that, with the offset o read before this key, gives a
    // straight gap d: leader at 100 m, d 10 and o 6 give 100 - 8 = 92 m. When o is at least d the
    // root is 0 and both start level. Without a leader, or a leader with a start action,
    // initialPosition keeps its value.
    case SCRIPT_ACTION_CONSTANT_FOLLOW:
    {
        char leader[SCRIPT_NAME_SIZE];
        r.Copy(leader);
        action->value = r.Float();
        action->followed = leader[0] ? FindActor(r.script, leader) : nullptr;
        if (action->followed && action->followed->startAction)
        {
            const float d = action->value;
            const float o = action->offset;
            action->initialPosition = action->followed->startAction->initialPosition -
                                      std::sqrt(std::fmax(0.0f, d * d - o * o));
        }
        break;
    }
    case SCRIPT_ACTION_DIE:
        action->count = r.Int();
        action->value = r.Float();
        break;
    case SCRIPT_ACTION_END_GAME:
        action->value = r.Float();
        // A 0, or a missing line, means 5 seconds.
        if (action->value == 0.0f)
            action->value = 5.0f;
        break;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 12:
        action->value = r.Float();
        action->count = r.Int();
        break;
    default: break;
    }
}

// The path of "<PATH>" (offset 0) or "<OFFSET_PATH>" (the action's offset), looked up or loaded
// as its key is read; a name that finds none is reported and leaves the action without one.
void FindActionPath(Reader &r, ScriptAction *action, bool offsetPath)
{
    // The lookup may load the path file from the level's folder on first use. An empty name skips
    // the lookup and is reported like a name that finds no path.
    action->path = action->pathName[0] ? Scripting_FindPath(r.script, action->pathName, r.level,
                                                            offsetPath ? action->offset : 0.0f)
                                       : nullptr;
    if (action->path)
        return;
    if (offsetPath)
        Report(__LINE__, "Can't find path", "Action = %s; Path = %s", Named(action->name),
               action->pathName);
    else
        Report(__LINE__, "Can't find path", "Action = %s; Path = %s in script file %s",
               Named(action->name), action->pathName, r.file);
}

// The action is listed before its keys are read, so reactions in any later section can name it.
void ReadAction(Reader &r)
{
    static const char *const kKinds[] = {
        "CONSTANT_SPEED", "CONSTANT_FOLLOW", "DIE",      "INJURED", "ALARMED",
        "ALERTED",        "CONCERNED",       "PANICKED", "HALT",    "ThrowOccupantsAbout",
        "DismountAndRun", "MARLOS_RUN",      "END_GAME"};
    ScriptAction *action = new ScriptAction{};
    action->next = r.script->actions;
    r.script->actions = action;
    while (!r.AtEnd() && !r.AtSection())
    {
        const char *key = r.lines.line[r.at++];
        int32_t kind = 0;
        // A kind key maps to its position plus one, matching SCRIPT_ACTION_*: "HALT" gives 9. A
        // later kind key in the same section replaces the kind.
        for (int32_t i = 0; i < 13 && !kind; ++i)
            if (TextLines_Is(key, '<', kKinds[i]))
                kind = i + 1;
        if (kind)
        {
            action->kind = kind;
            ReadKindArguments(r, action);
        }
        else if (TextLines_Is(key, '<', "NAME"))
            r.Copy(action->name);
        else if (TextLines_Is(key, '<', "INITIAL_POSITION"))
            action->initialPosition = r.Float();
        else if (TextLines_Is(key, '<', "PERCENTAGE_CHANCE"))
            action->percentageChance = r.Float();
        else if (TextLines_Is(key, '<', "PATH"))
        {
            r.Copy(action->pathName);
            FindActionPath(r, action, false);
        }
        else if (TextLines_Is(key, '<', "OFFSET_PATH"))
        {
            // The offset line comes before the path name. A "<CONSTANT_FOLLOW>" later in the
            // section uses this offset.
            action->offset = r.Float();
            r.Copy(action->pathName);
            FindActionPath(r, action, true);
        }
        else if (TextLines_Is(key, '<', "RAGDOLL"))
            action->ragdoll = 1;
        else
            Report(__LINE__, "Bad entry in action script", "Action = %s; Entry = %s",
                   Named(action->name), key);
    }
}

// A default reaction's action, trigger and argument lines come straight after the heading, before
// its filter keys.
void ReadDefaultReaction(Reader &r)
{
    ScriptReaction *reaction = ReadReaction(r, 0.0f);
    reaction->next = r.script->defaultReactions;
    r.script->defaultReactions = reaction;
    while (!r.AtEnd() && !r.AtSection())
    {
        const char *key = r.lines.line[r.at++];
        char word[SCRIPT_NAME_SIZE];
        if (TextLines_Is(key, '<', "TYPE_FILTER"))
        {
            r.Copy(word);
            reaction->typeFilter = Lookup(kTypeNames, word);
        }
        else if (TextLines_Is(key, '<', "SUB_TYPE_FILTER"))
        {
            r.Copy(word);
            reaction->subTypeFilter = Lookup(kSubTypeNames, word);
        }
        else if (TextLines_Is(key, '<', "CHAOS_LEVEL"))
            reaction->chaosLevel = r.Int();
        else
            Report(__LINE__, "Bad entry in default reaction script", "Entry = %s", key);
    }
}

// Drops the remaining lines of a section whose extra lines carry nothing.
void SkipToSection(Reader &r)
{
    while (!r.AtEnd() && !r.AtSection())
        ++r.at;
}
} // namespace

// A null or empty name gives 0 at once. The two aliases are checked before the table.
int32_t Scripting_TriggerCode(const char *name)
{
    if (!name || !name[0])
        return 0;
    if (bz_StrCompareNoCase(name, "DISABLED") == 0)
        return SCRIPT_TRIGGER_KILLED;
    if (bz_StrCompareNoCase(name, "DAMAGED") == 0)
        return SCRIPT_TRIGGER_INJURED;
    for (int32_t code = 1; code < SCRIPT_TRIGGER_COUNT; ++code)
        if (bz_StrCompareNoCase(kTriggerNames[code], name) == 0)
            return code;
    return 0;
}

// For example, 50 gives 1, 95 gives 2 and -3 gives 0.
int32_t Scripting_ChaosClass(int32_t percent)
{
    return percent <= 0 ? 0 : percent < 95 ? 1 : 2;
}

LevelScript *Scripting_LoadLevelScript(const char *level, const char *script, GameLevel *)
{
    LevelScript *result = new LevelScript{};
    // The script file is opened in the level's folder under "TRACKS\LEVELS" (".TXT" added
    // when its name has none); a name too long for a path opens nothing.
    char folder[GAME_PATH_SIZE];
    char file[GAME_PATH_SIZE];
    const int folderLength =
        std::snprintf(folder, sizeof folder, "%s\\%s", "TRACKS\\LEVELS", level ? level : "");
    // When the folder path is cut short nothing is opened. The file path is used only in reports
    // and is blanked when cut.
    const bool fits = folderLength >= 0 && folderLength < static_cast<int>(sizeof folder);
    const int fileLength = std::snprintf(file, sizeof file, "%s\\%s", folder, script ? script : "");
    if (fileLength < 0 || fileLength >= static_cast<int>(sizeof file))
        file[0] = 0;
    bzTextReader *reader = fits && script ? Path_OpenDataTextFile(script, folder) : nullptr;
    GameTextLines lines = TextLines_Read(reader);
    // The lines are held in memory, so the file is closed before parsing.
    if (reader)
        bz_Text_Close(reader);
    Reader r{lines, 0, result, level, file};
    // Each pass consumes one heading. The section readers stop at the next line starting with '['
    // and leave it for this loop.
    while (!r.AtEnd())
    {
        const char *heading = r.lines.line[r.at++];
        if (TextLines_Is(heading, '[', "ACTOR"))
            ReadActor(r);
        else if (TextLines_Is(heading, '[', "ACTION"))
            ReadAction(r);
        else if (TextLines_Is(heading, '[', "POSITION"))
        {
            // A position takes its first two value lines, the name and the point; the rest of the
            // section is skipped.
            ScriptPosition *position = new ScriptPosition{};
            r.Copy(position->name);
            position->position = r.Vector();
            position->next = result->positions;
            result->positions = position;
            SkipToSection(r);
        }
        else if (TextLines_Is(heading, '[', "CAMERA_BOUNDS"))
        {
            result->cameraMin = r.Vector();
            result->cameraMax = r.Vector();
            SkipToSection(r);
        }
        else if (TextLines_Is(heading, '[', "DEFAULT_REACTION"))
            ReadDefaultReaction(r);
        else
        {
            // An unknown heading, or a value line before any heading, is reported once and its
            // section skipped.
            Report(__LINE__, "Bad entry in script", "Entry = %s", heading);
            SkipToSection(r);
        }
    }
    // The lines are freed here, so every name the records keep is copied into them.
    TextLines_Free(&lines);
    return result;
}

void Scripting_FreeLevelScript(LevelScript *script)
{
    if (!script)
        return;
    // The running actors' state is cleared first when it belongs to this script, so it holds no
    // pointers to the actors freed below.
    if (gScriptActors.script == script)
    {
        gScriptActors = ScriptActors{};
        gGameCamera.limousine = nullptr; // its lump goes with the vehicles
    }
    auto freeReactions = [](ScriptReaction *reaction)
    {
        while (reaction)
        {
            ScriptReaction *next = reaction->next;
            delete reaction;
            reaction = next;
        }
    };
    // Each actor owns its own reactions. Actions, positions and paths belong to the script, and
    // the default reactions are freed last.
    for (ScriptActor *a = script->firstActor; a;)
    {
        ScriptActor *next = a->next;
        freeReactions(a->reactions);
        delete a;
        a = next;
    }
    for (ScriptAction *a = script->actions; a;)
    {
        ScriptAction *next = a->next;
        delete a;
        a = next;
    }
    for (ScriptPosition *p = script->positions; p;)
    {
        ScriptPosition *next = p->next;
        delete p;
        p = next;
    }
    for (ScriptPath *p = script->paths; p;)
    {
        ScriptPath *next = p->next;
        Scripting_FreePath(p);
        p = next;
    }
    freeReactions(script->defaultReactions);
    delete script;
}
