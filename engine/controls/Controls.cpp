// Named controls: the keys-file reader, the pad assignment and the queries.
#include "controls/Controls.h"

#include "core/Error.h"
#include "core/Memory.h"
#include "core/Strings.h"
#include "files/File.h"
#include "input/Keyboard.h"
#include "input/Pad.h"
#include "text/Text.h"

#include <cmath>
#include <cstdio>
#include <cstring>

static_assert(sizeof bzControlWrapper{}.remap[0] / sizeof(int32_t) == BZ_INPUT_BUTTONS);

bzControlWrapper bzgControls;

namespace
{
constexpr const char *kSourceName = "bz_ControlWrapper";
// A combination's key names, joined by commas, are read and written in a buffer this long.
constexpr int32_t kLineSize = 256;
// Readings that differ by no more than this are the same (float bits 0x3BFFB80A).
constexpr float kAnalogStep = 0.0078039216f;

enum QueryKind
{
    kTakePress,
    kPressed,
    kRepeat,
    kHeld,
};

void Report(const char *caption, const char *format, const char *detail)
{
    bzgErrorFile = kSourceName;
    bzgErrorLine = 0;
    bz_ReportError(caption, format, detail);
}

bool Separate(const PadState *pad)
{
    return pad && (pad < &bzgPads[0] || pad >= &bzgPads[BZ_INPUT_PADS]);
}

// Gives each connected record to a player: the keyboard and the mouse to player 0 (in split
// mode, each keyboard to the next player and each mouse to the last keyboard's player), each
// joystick to the next player. Keyboard and mouse records kept apart from a full array come
// after the array's records, under slot values of their own: given out from the array alone,
// four joysticks plugged in would leave the keyboard and the mouse serving nobody, so every
// keyboard and mouse binding of the keys file would go dead for the player at the machine.
void AssignPads()
{
    for (auto &player : bzgControls.padSlots)
        for (int32_t &slot : player)
            slot = -1;
    int32_t nextJoystickPlayer = 0;
    int32_t nextKeyboardPlayer = 0;
    int32_t keyboardPlayer = -1;
    auto assign = [&](int32_t index, const PadState *pad)
    {
        if (pad->type == BZ_PAD_TYPE_KEYBOARD)
        {
            if (!bzgControls.split)
            {
                bzgControls.padSlots[0][BZ_CONTROL_DEVICE_KEYBOARD] = index;
                return;
            }
            if (nextKeyboardPlayer < BZ_CONTROL_PLAYERS)
            {
                keyboardPlayer = nextKeyboardPlayer++;
                bzgControls.padSlots[keyboardPlayer][BZ_CONTROL_DEVICE_KEYBOARD] = index;
            }
        }
        else if (pad->type == BZ_PAD_TYPE_MOUSE)
        {
            if (!bzgControls.split)
                bzgControls.padSlots[0][BZ_CONTROL_DEVICE_MOUSE] = index;
            else if (keyboardPlayer >= 0)
                bzgControls.padSlots[keyboardPlayer][BZ_CONTROL_DEVICE_MOUSE] = index;
        }
        else if (nextJoystickPlayer < BZ_CONTROL_PLAYERS)
            bzgControls.padSlots[nextJoystickPlayer++][BZ_CONTROL_DEVICE_PAD] = index;
    };
    for (int32_t i = 0; i < BZ_INPUT_PADS; ++i)
        if (bzgPads[i].flags & BZ_PAD_FLAG_CONNECTED)
            assign(i, &bzgPads[i]);
    if (Separate(bzgKeyboardDevice) && (bzgKeyboardDevice->flags & BZ_PAD_FLAG_CONNECTED))
        assign(BZ_CONTROL_SEPARATE_KEYBOARD, bzgKeyboardDevice);
    if (Separate(bzgMouseDevice) && (bzgMouseDevice->flags & BZ_PAD_FLAG_CONNECTED))
        assign(BZ_CONTROL_SEPARATE_MOUSE, bzgMouseDevice);
}

bool ValidControl(int32_t control)
{
    return bzgControls.controls && control >= 0 && control < bzgControls.nameCount;
}

bool ValidPlayer(int32_t player)
{
    return player >= 0 && player < BZ_CONTROL_PLAYERS;
}

// The keyboard pad's slot of a key code, entering the code when it is new; NO_BUTTON when the
// keyboard pad is full.
int32_t MapKey(int32_t code)
{
    for (int32_t i = 0; i < bzgControls.mappedKeyCount; ++i)
        if (bzgControls.mappedKeys[i] == code)
            return i;
    if (bzgControls.mappedKeyCount >= BZ_CONTROL_MAX_MAPPED_KEYS)
    {
        Report("Too many different keys mapped", "Name = %s", PDGetKeyName(code));
        return BZ_CONTROL_NO_BUTTON;
    }
    const int32_t slot = bzgControls.mappedKeyCount++;
    bzgControls.mappedKeys[slot] = code;
    bz_Input_SetKeySlot(slot, code);
    return slot;
}

// The logical bit of a binding's pad button for a player; 0 for a code that is no button.
uint32_t ButtonBit(const bzControlBinding *binding, int32_t player)
{
    if (binding->button < 0 || binding->button >= BZ_INPUT_BUTTONS)
        return 0;
    const int32_t bit = bzgControls.remap[player][binding->button];
    if (bit < 0 || bit >= BZ_INPUT_BUTTONS)
        return 0;
    return 1u << bit;
}

bool AnyKeyPress()
{
    if (!PDAnyKeyDown())
    {
        bzgControls.anyKeyLatch = 0;
        return false;
    }
    if (bzgControls.anyKeyLatch)
        return false;
    bzgControls.anyKeyLatch = 1;
    return !bz_Input_ConsoleOpen();
}

bool BindingPasses(const bzControlBinding *binding, int32_t player, QueryKind kind)
{
    PadState *pad = bz_Controls_PadRecord(bz_Control_GetPadForBinding(binding, player));
    if (!pad)
        return false;
    if (binding->button == BZ_CONTROL_ANY_KEY)
    {
        if (kind == kTakePress || kind == kPressed)
            return AnyKeyPress();
        return PDAnyKeyDown() != 0;
    }
    const uint32_t bit = ButtonBit(binding, player);
    if (!bit)
        return false;
    switch (kind)
    {
    case kTakePress:
        if (!(pad->pressed & bit))
            return false;
        pad->pressed &= ~bit;
        return !bz_Input_ConsoleOpen();
    case kPressed: return (pad->pressed & bit) && !bz_Input_ConsoleOpen();
    case kRepeat: return (pad->repeat & bit) != 0;
    case kHeld: return (pad->down & bit) && !bz_Input_ConsoleOpen();
    }
    return false;
}

// The index of the player's first combination whose bindings all pass, or -1. Noting the
// match stores the combination of each binding that passes as the player's matched one.
int32_t MatchPlayer(bzControl *control, int32_t player, QueryKind kind, bool noteMatch)
{
    const bzControlCombination *combinations = control->combinations[player];
    for (int32_t c = 0; combinations && c < control->combinationCount[player]; ++c)
    {
        const bzControlCombination &combination = combinations[c];
        int32_t k = 0;
        for (; k < combination.keyCount; ++k)
        {
            if (!BindingPasses(&combination.bindings[k], player, kind))
                break;
            if (noteMatch)
                control->matched[player] = c;
        }
        // A combination with no keys never matches: it would pass with nothing to test, and the
        // control would read as held (and pressed) on every frame until it is given keys.
        if (combination.keyCount > 0 && k == combination.keyCount)
            return c;
    }
    return -1;
}

int32_t Query(int32_t index, int32_t player, QueryKind kind)
{
    if (!ValidControl(index))
        return 0;
    if (player == BZ_CONTROL_CURRENT_PLAYER)
        player = bzgControls.currentPlayer;
    if (player < BZ_CONTROL_ANY_PLAYER || player >= BZ_CONTROL_PLAYERS)
        return 0;
    bzControl *control = &bzgControls.controls[index];
    if (player != BZ_CONTROL_ANY_PLAYER)
        return MatchPlayer(control, player, kind, true) >= 0 ? player + 1 : 0;
    for (int32_t p = 0; p < bzgControls.playerCount && p < BZ_CONTROL_PLAYERS; ++p)
    {
        if (MatchPlayer(control, p, kind, false) >= 0)
        {
            if (bzgControls.currentPlayer == BZ_CONTROL_ANY_PLAYER)
                bzgControls.currentPlayer = p;
            return p + 1;
        }
    }
    return 0;
}

bool StartsWithNoCase(const bzTextReader *reader, const char *prefix)
{
    for (int32_t i = 0; prefix[i]; ++i)
    {
        uint8_t c = bz_Text_GetChar(reader, i);
        if (c >= 'a' && c <= 'z')
            c = static_cast<uint8_t>(c - 'a' + 'A');
        if (c != static_cast<uint8_t>(prefix[i]))
            return false;
    }
    return true;
}

// The combinations of one control as read from its section, before they go to the players.
struct SectionWork
{
    int32_t count;
    int32_t keyCounts[BZ_CONTROL_MAX_COMBINATIONS];
    bzControlBinding bindings[BZ_CONTROL_MAX_COMBINATIONS][BZ_CONTROL_MAX_KEYS];
};

// Splits a line at its commas into at most BZ_CONTROL_MAX_KEYS names (reporting the excess)
// and resolves them. The number of names, or -1 after the report of a name not understood.
int32_t ParseLine(char *line, const char *controlName, bzControlBinding *bindings)
{
    const char *names[BZ_CONTROL_MAX_KEYS];
    int32_t count = 0;
    char *name = line;
    for (;;)
    {
        char *comma = strchr(name, ',');
        if (comma)
            *comma = 0;
        if (count < BZ_CONTROL_MAX_KEYS)
            names[count] = name;
        else if (count == BZ_CONTROL_MAX_KEYS)
            Report("Too many keys in a combination", "Control = %s", controlName);
        ++count;
        if (!comma)
            break;
        name = comma + 1;
    }
    if (count > BZ_CONTROL_MAX_KEYS)
        count = BZ_CONTROL_MAX_KEYS;
    return bz_Controls_ParseKeyName(bindings, count, names) ? count : -1;
}

// Reads the control's section into work: false after the report of a key name not
// understood.
bool ReadSection(bzTextReader *reader, const char *controlName, SectionWork *work)
{
    work->count = 0;
    char line[kLineSize];
    bool reportedExcess = false;
    for (;;)
    {
        bz_Text_SkipSpace(reader, 0);
        if (bz_Text_GetPos(reader) >= reader->size || bz_Text_GetChar(reader, 0) == '[')
            return true;
        const int32_t start = bz_Text_GetPos(reader);
        const int32_t length = bz_Text_LineLength(reader);
        if (length == 0)
        {
            // Only a separator the reader stops at (a tab in tab mode): step over it.
            bz_Text_SetPos(reader, start + 1);
            continue;
        }
        if (StartsWithNoCase(reader, "GC_") || StartsWithNoCase(reader, "XBOX_") ||
            StartsWithNoCase(reader, "PS2_"))
        {
            bz_Text_SetPos(reader, start + length);
            continue;
        }
        // No combination of BZ_CONTROL_MAX_KEYS names is as long as the line buffer.
        const bool tooLong = length >= kLineSize;
        bz_Text_ReadChars(reader, line, tooLong ? kLineSize - 1 : length);
        line[tooLong ? kLineSize - 1 : length] = 0;
        bz_Text_SetPos(reader, start + length);
        if (tooLong)
        {
            Report("Couldn't understand key name", "Name = %s", line);
            return false;
        }
        // Blanks behind the last name are dropped: the reader ends a line at a comment, so
        // "PC_A // note" reads as "PC_A ", as does a line with a blank left at its end, and
        // either would stop the game's start with an unknown key name whose fault cannot be
        // seen in the report. No key name holds a blank.
        int32_t end = length;
        while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t'))
            line[--end] = 0;
        if (work->count == BZ_CONTROL_MAX_COMBINATIONS)
        {
            if (!reportedExcess)
                Report("Too many key combinations", "Control = %s", controlName);
            reportedExcess = true;
            continue;
        }
        const int32_t keys = ParseLine(line, controlName, work->bindings[work->count]);
        if (keys < 0)
            return false;
        work->keyCounts[work->count++] = keys;
    }
}

// Gives each of the eight players the section's combinations: false when memory runs out.
bool GiveToPlayers(int32_t index, const SectionWork &work)
{
    bzControl *control = &bzgControls.controls[index];
    for (int32_t player = 0; player < BZ_CONTROL_PLAYERS; ++player)
    {
        control->combinationCount[player] = work.count;
        control->matched[player] = 0;
        control->analogKind[player] = BZ_CONTROL_ANALOG_NONE;
        // The array is sized by the count, so the count goes in first; a failed allocation takes
        // it back to 0, or the queries, the analog readings and the keys writer would walk a
        // count of combinations through a null array.
        if (!bz_Controls_AllocCombinations(index, player))
        {
            control->combinationCount[player] = 0;
            return false;
        }
        for (int32_t c = 0; c < work.count; ++c)
        {
            bzControlCombination &combination = control->combinations[player][c];
            if (!bz_Controls_AllocBindings(work.keyCounts[c], &combination.bindings))
                return false;
            combination.keyCount = work.keyCounts[c];
            memcpy(combination.bindings, work.bindings[c],
                   sizeof(bzControlBinding) * static_cast<size_t>(work.keyCounts[c]));
        }
    }
    return true;
}

int32_t Load(const char *const *names, const char *path, int32_t count)
{
    bz_Controls_Free();
    if (count < 0 || (count > 0 && !names))
    {
        bzgLastError = BZ_ERROR_INVALID_PARAMETER;
        return -1;
    }
    bzTextReader *reader = bz_Script_Load(path);
    if (!reader)
        return -1;
    bzgControls.controls = static_cast<bzControl *>(
        bz_MemAlloc(static_cast<uint32_t>(sizeof(bzControl) * (count ? count : 1)), BZ_MEM_CLEAR));
    if (!bzgControls.controls)
    {
        bz_Text_Close(reader);
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return -1;
    }
    bzgControls.names = names;
    bzgControls.nameCount = count;
    for (auto &player : bzgControls.remap)
        for (int32_t i = 0; i < BZ_INPUT_BUTTONS; ++i)
            player[i] = i;
    AssignPads();
    SectionWork work;
    for (int32_t i = 0; i < count; ++i)
    {
        if (!names[i] || !bz_Text_FindSection(reader, names[i], 0))
            continue;
        if (!ReadSection(reader, names[i], &work))
        {
            bz_Text_Close(reader);
            return 0;
        }
        if (work.count && !GiveToPlayers(i, work))
        {
            bz_Text_Close(reader);
            bzgLastError = BZ_ERROR_NO_MEMORY;
            return -1;
        }
    }
    bz_Text_Close(reader);
    bzgControls.playerCount = BZ_CONTROL_LOADED_PLAYERS;
    return BZ_CONTROL_LOADED_PLAYERS;
}

bool SameAnalog(float a, float b)
{
    return std::fabs(a - b) <= kAnalogStep;
}
} // namespace

int32_t bz_Controls_FindKeyName(const char *name)
{
    if (!name)
        return -1;
    for (int32_t i = 0; i < BZ_CONTROL_KEY_NAME_COUNT; ++i)
        if (bz_StrCompareNoCase(name, bzgControlKeyNames[i].name) == 0)
            return i;
    return -1;
}

int32_t bz_Controls_LoadKeys(const char *const *names, const char *path, int32_t count)
{
    // The plain load gives the plain pad layout even after a split load: nothing else (not
    // bz_Controls_Free) clears the flag, so a flag left standing would keep every later load in
    // the split layout for good, with no way back to one keyboard and mouse for player 0.
    bzgControls.split = 0;
    return Load(names, path, count);
}

int32_t bz_Controls_LoadKeysSplit(const char *const *names, const char *path, int32_t count)
{
    bzgControls.split = 1;
    return Load(names, path, count);
}

int32_t bz_Controls_ParseKeyName(bzControlBinding *bindings, int32_t count,
                                 const char *const *names)
{
    for (int32_t i = 0; i < count; ++i)
    {
        bzControlBinding &binding = bindings[i];
        binding = {};
        binding.button = BZ_CONTROL_NO_BUTTON;
        const int32_t row = bz_Controls_FindKeyName(names[i]);
        if (row < 0)
        {
            Report("Couldn't understand key name", "Name = %s", names[i] ? names[i] : "");
            return 0;
        }
        const bzControlKeyName &key = bzgControlKeyNames[row];
        binding.keyName = row;
        binding.deviceSlot = key.device;
        switch (key.device)
        {
        case BZ_CONTROL_DEVICE_PAD:
        case BZ_CONTROL_DEVICE_MOUSE: binding.button = key.code; break;
        case BZ_CONTROL_DEVICE_KEYBOARD:
            // Without a keyboard pad no key gets a place, and no pad serves the binding.
            if (bzgKeyboardDevice)
                binding.button = key.code < 0 ? BZ_CONTROL_ANY_KEY : MapKey(key.code);
            break;
        default: Report("Whoops!", "%s", "Didnt expect to get here"); break;
        }
    }
    return 1;
}

int32_t bz_Controls_AllocBindings(int32_t count, bzControlBinding **out)
{
    *out = nullptr;
    if (!bzgControls.controls || count < 0)
        return 0;
    *out = static_cast<bzControlBinding *>(
        bz_MemAlloc(static_cast<uint32_t>(sizeof(bzControlBinding) * (count ? count : 1)),
                    BZ_MEM_CLEAR | BZ_MEM_PARENT, bzgControls.controls));
    return *out != nullptr;
}

int32_t bz_Controls_AllocCombinations(int32_t control, int32_t player)
{
    if (!ValidControl(control) || !ValidPlayer(player))
        return 0;
    bzControl &record = bzgControls.controls[control];
    const int32_t count = record.combinationCount[player];
    if (count < 0)
        return 0;
    record.combinations[player] = static_cast<bzControlCombination *>(
        bz_MemAlloc(static_cast<uint32_t>(sizeof(bzControlCombination) * (count ? count : 1)),
                    BZ_MEM_CLEAR | BZ_MEM_PARENT, bzgControls.controls));
    return record.combinations[player] != nullptr;
}

int32_t bz_Controls_SetCombination(int32_t control, int32_t player, int32_t combination,
                                   int32_t count, const char *const *names)
{
    if (!ValidControl(control) || !ValidPlayer(player) || count < 0)
        return 0;
    bzControl &record = bzgControls.controls[control];
    if (!record.combinations[player] || combination < 0 ||
        combination >= record.combinationCount[player])
        return 0;
    bzControlCombination &target = record.combinations[player][combination];
    // The new array is made aside: when memory runs out the combination keeps its old bindings
    // with their count, rather than a count of keys behind a null array that the next query
    // would read.
    bzControlBinding *bindings = nullptr;
    if (!bz_Controls_AllocBindings(count, &bindings))
        return 0;
    record.matched[player] = 0;
    record.analogKind[player] = BZ_CONTROL_ANALOG_NONE;
    target.bindings = bindings;
    target.keyCount = count;
    return bz_Controls_ParseKeyName(target.bindings, count, names);
}

int32_t bz_Controls_WriteKeys(const char *path, int32_t player)
{
    if (!bzgControls.controls || !ValidPlayer(player))
        return 0;
    bzFileHandle *file = bz_FileOpen(path, "wb");
    if (!file)
    {
        bzgLastError = BZ_ERROR_FILE_NOT_FOUND;
        return 0;
    }
    bool written = true;
    for (int32_t i = 0; i < bzgControls.nameCount; ++i)
    {
        const char *name = bzgControls.names[i] ? bzgControls.names[i] : "";
        written = written && bz_FilePrintf(file, "\n[%s]\n", name) >= 0;
        const bzControl &control = bzgControls.controls[i];
        for (int32_t c = 0; c < control.combinationCount[player]; ++c)
        {
            const bzControlCombination &combination = control.combinations[player][c];
            char line[kLineSize];
            int32_t used = 0;
            line[0] = 0;
            for (int32_t k = 0; k < combination.keyCount; ++k)
            {
                const int32_t row = combination.bindings[k].keyName;
                const char *keyName =
                    row >= 0 && row < BZ_CONTROL_KEY_NAME_COUNT ? bzgControlKeyNames[row].name : "";
                const int n = snprintf(line + used, sizeof line - static_cast<size_t>(used),
                                       k ? ",%s" : "%s", keyName);
                if (n < 0 || used + n >= kLineSize)
                    break;
                used += n;
            }
            written = written && bz_FilePrintf(file, "%s\n", line) >= 0;
        }
    }
    bz_FileClose(file);
    return written;
}

void bz_Controls_Free()
{
    if (bzgControls.controls)
        bz_MemFree(bzgControls.controls);
    bzgControls.controls = nullptr;
    bzgControls.names = nullptr;
    bzgControls.nameCount = 0;
    bzgControls.playerCount = 0;
    bzgControls.mappedKeyCount = 0;
}

void bz_Controls_DisablePlayer(int32_t player)
{
    if (player == BZ_CONTROL_ANY_PLAYER)
    {
        for (int32_t &count : bzgControls.disabled)
            ++count;
    }
    else if (ValidPlayer(player))
        ++bzgControls.disabled[player];
}

void bz_Controls_EnablePlayer(int32_t player)
{
    if (player == BZ_CONTROL_ANY_PLAYER)
    {
        for (int32_t &count : bzgControls.disabled)
            --count;
    }
    else if (ValidPlayer(player))
        --bzgControls.disabled[player];
}

PadState *bz_Controls_PadRecord(int32_t index)
{
    if (index >= 0 && index < BZ_INPUT_PADS)
        return &bzgPads[index];
    if (index == BZ_CONTROL_SEPARATE_KEYBOARD)
        return bzgKeyboardDevice;
    if (index == BZ_CONTROL_SEPARATE_MOUSE)
        return bzgMouseDevice;
    return nullptr;
}

void bz_Controls_SetCurrentPlayer(int32_t player)
{
    bzgControls.currentPlayer = player;
}

int32_t bz_Controls_GetCurrentPlayer()
{
    return bzgControls.currentPlayer;
}

int32_t bz_Controls_GetPlayerCount()
{
    return bzgControls.playerCount;
}

int32_t bz_Control_TakePress(int32_t control, int32_t player)
{
    return Query(control, player, kTakePress);
}

int32_t bz_Control_Pressed(int32_t control, int32_t player)
{
    return Query(control, player, kPressed);
}

int32_t bz_Control_Repeat(int32_t control, int32_t player)
{
    return Query(control, player, kRepeat);
}

int32_t bz_Control_Held(int32_t control, int32_t player)
{
    return Query(control, player, kHeld);
}

int32_t bz_Control_GetPadForBinding(const bzControlBinding *binding, int32_t player)
{
    if (!binding || binding->deviceSlot < 0 || binding->deviceSlot >= BZ_CONTROL_DEVICES)
        return -1;
    if (player == BZ_CONTROL_ANY_PLAYER)
    {
        for (int32_t p = 0; p < bzgControls.playerCount && p < BZ_CONTROL_PLAYERS; ++p)
            if (!bzgControls.disabled[p] && bzgControls.padSlots[p][binding->deviceSlot] >= 0)
                return bzgControls.padSlots[p][binding->deviceSlot];
        return -1;
    }
    if (!ValidPlayer(player) || bzgControls.disabled[player])
        return -1;
    return bzgControls.padSlots[player][binding->deviceSlot];
}

float bz_Control_BindingValue(const bzControlBinding *binding, int32_t player)
{
    const PadState *pad = bz_Controls_PadRecord(bz_Control_GetPadForBinding(binding, player));
    if (!pad || binding->button < 0 || binding->button >= BZ_INPUT_BUTTONS)
        return 0.0f;
    // The any-player search reads the remap of player 0.
    const int32_t remapPlayer = ValidPlayer(player) ? player : 0;
    const int32_t button = bzgControls.remap[remapPlayer][binding->button];
    if (button < 0 || button >= BZ_INPUT_BUTTONS)
        return 0.0f;
    const float value = pad->value[button];
    return pad->type == BZ_PAD_TYPE_MOUSE ? value * 0.5f : value;
}

void bz_Control_GetAnalog(int32_t index, int32_t player, float *value, int32_t *kind)
{
    *value = 0.0f;
    *kind = BZ_CONTROL_ANALOG_NONE;
    if (!ValidControl(index) || !ValidPlayer(player))
        return;
    bzControl &control = bzgControls.controls[index];
    for (int32_t c = 0; c < control.combinationCount[player]; ++c)
    {
        bzControlCombination &combination = control.combinations[player][c];
        if (combination.keyCount < 1)
            continue;
        bzControlBinding &binding = combination.bindings[0];
        // A binding without a pad reads as an analog axis at 0.0, so a pad that goes away (its
        // player disabled, its device released) reports the drop and leaves no stale value.
        const PadState *pad = bz_Controls_PadRecord(bz_Control_GetPadForBinding(&binding, player));
        const uint32_t bit = ButtonBit(&binding, player);
        const bool mouse = pad && pad->type == BZ_PAD_TYPE_MOUSE;
        if (!pad || mouse || (pad->analogCaps & bit))
        {
            const float reading = mouse ? 0.5f * bz_Control_BindingValue(&binding, player)
                                        : bz_Control_BindingValue(&binding, player);
            const bool same = SameAnalog(reading, binding.lastValue[player]);
            binding.lastValue[player] = reading;
            if (same)
                continue;
            *value = reading;
            *kind = mouse                                 ? BZ_CONTROL_ANALOG_MOUSE
                    : pad && (pad->secondCaps & bit) != 0 ? BZ_CONTROL_ANALOG_AXIS_SECOND
                                                          : BZ_CONTROL_ANALOG_AXIS;
        }
        else
        {
            if (!BindingPasses(&binding, player, kHeld))
                continue;
            *value = 1.0f;
            *kind = BZ_CONTROL_ANALOG_DIGITAL;
        }
        control.analogKind[player] = *kind;
        control.matched[player] = c;
        return;
    }
    const int32_t stored = control.analogKind[player];
    const int32_t matched = control.matched[player];
    if (stored == BZ_CONTROL_ANALOG_NONE || matched < 0 ||
        matched >= control.combinationCount[player] ||
        control.combinations[player][matched].keyCount < 1)
        return;
    const bzControlBinding &first = control.combinations[player][matched].bindings[0];
    *kind = stored;
    if (stored == BZ_CONTROL_ANALOG_DIGITAL)
        *value = BindingPasses(&first, player, kHeld) ? 1.0f : 0.0f;
    else
        *value = bz_Control_BindingValue(&first, player);
}

float bz_Control_GetStrongestValue(int32_t index, int32_t player)
{
    if (!ValidControl(index) || player < 0 || player >= BZ_CONTROL_LOADED_PLAYERS)
        return 0.0f;
    const bzControl &control = bzgControls.controls[index];
    float strongest = 0.0f;
    for (int32_t c = 0; c < control.combinationCount[player]; ++c)
    {
        const bzControlCombination &combination = control.combinations[player][c];
        if (combination.keyCount < 1)
            continue;
        const float value = bz_Control_BindingValue(&combination.bindings[0], player);
        if (std::fabs(value) > std::fabs(strongest))
            strongest = value;
    }
    return strongest;
}

void bz_ClearErrorCarryOn()
{
    bzgNoFatalExit = 0;
}
