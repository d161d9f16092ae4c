#include "game/common/TextTable.h"

#include "game/common/CommonSeam.h"
#include "core/Clock.h"
#include "core/Memory.h"
#include "core/NameHash.h"
#include "core/Strings.h"
#include "game/common/DataPaths.h"
#include "render/Font.h"
#include "render/FrameDriver.h"
#include "pc/PcDebug.h"
#include "text/Text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

TextTable gTextTable;

namespace
{
constexpr uint32_t kHeapJitter = 2047;
constexpr const char *kFontNames[TEXT_FONTS_LOADED] = {"iso_37",       "iso_37", "iso_44",
                                                       "BigWhiteFont", "ISO_30", "BigWhiteFont"};
constexpr uint32_t kPresetColours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};

// A key ends at its "]" or at a control character.
bool KeyEnd(char c)
{
    return c == ']' || static_cast<unsigned char>(c) < 32;
}

// Keys compare as signed bytes up to the end of either; both ending together are equal. Only
// the first TEXT_KEY_LIMIT characters count.
int CompareKeys(const char *a, const char *b)
{
    for (int32_t i = 1; i <= TEXT_KEY_LIMIT; ++i)
    {
        const bool endA = KeyEnd(a[i]);
        const bool endB = KeyEnd(b[i]);
        if (endA && endB)
            return 0;
        if (endA)
            return -1;
        if (endB)
            return 1;
        const signed char ca = static_cast<signed char>(a[i]);
        const signed char cb = static_cast<signed char>(b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return 0;
}

int CompareEntries(const void *a, const void *b)
{
    return CompareKeys(static_cast<const TextEntry *>(a)->key,
                       static_cast<const TextEntry *>(b)->key);
}

bool StartsWith(const char *text, const char *prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// A key stored from a "[PC_" heading: its "[" stands where the "_" stood.
bool IsPcHeading(const char *key)
{
    const char *base = reinterpret_cast<const char *>(gTextTable.file->text);
    return key - base >= 3 && StartsWith(base + (key - base - 3), "[PC[");
}

// The end of a text: the first control character, "//" or "<".
const char *TextEnd(const char *text)
{
    const char *p = text;
    while (static_cast<unsigned char>(*p) >= 32 && *p != '<' && !(p[0] == '/' && p[1] == '/'))
        ++p;
    return p;
}

// Appends up to n characters to out (size bytes in all, kept terminated).
void Append(char *out, int32_t size, int32_t *used, const char *text, int32_t n)
{
    const int32_t room = size - 1 - *used;
    if (n > room)
        n = room;
    if (n <= 0)
        return;
    std::memcpy(out + *used, text, static_cast<size_t>(n));
    *used += n;
    out[*used] = 0;
}

// The text of an entry with the first "%a" and the first "%b" (any case) replaced.
void CopyText(char *out, int32_t size, int32_t *used, const char *text)
{
    const char *end = TextEnd(text);
    bool doneA = false;
    bool doneB = false;
    const char *p = text;
    while (p < end)
    {
        if (p[0] == '%' && p + 1 < end)
        {
            const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(p[1])));
            if ((c == 'a' && !doneA) || (c == 'b' && !doneB))
            {
                char number[16];
                const int n = std::snprintf(number, sizeof number, "%d",
                                            c == 'a' ? gTextTable.pollA : gTextTable.pollB);
                Append(out, size, used, number, n);
                (c == 'a' ? doneA : doneB) = true;
                p += 2;
                continue;
            }
        }
        Append(out, size, used, p, 1);
        ++p;
    }
}

// One warning on the debug output the first time a loaded table is asked for a key it lacks.
void WarnMissing(const char *key)
{
    TextTable &t = gTextTable;
    if (!t.loaded)
        return;
    char upper[TEXT_KEY_LIMIT + 1];
    int32_t n = 0;
    for (const char *p = key; *p && n < TEXT_KEY_LIMIT; ++p)
        upper[n++] = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    upper[n] = 0;
    const uint32_t hash = bz_HashString(upper);
    for (int32_t i = 0; i < t.warnedCount; ++i)
        if (t.warned[i] == hash)
            return;
    if (t.warnedCount >= TEXT_WARNED_MAX)
        return;
    t.warned[t.warnedCount++] = hash;
    PDDebugOutput(__FILE__, __LINE__, "No text for the key \"%s\" in the text table%s%s", upper,
                  t.note[0] ? ": " : "", t.note);
}

// Notes the first fault of the file: empty, control bytes, or a heading without its "]".
void NoteDamage(const bzTextReader *file)
{
    TextTable &t = gTextTable;
    const char *name = file->name ? file->name : "the text file";
    const char *text = file->text ? reinterpret_cast<const char *>(file->text) : "";
    const int32_t size = file->text ? file->size : 0;
    if (size <= 0)
    {
        std::snprintf(t.note, sizeof t.note, "%s is empty", name);
        return;
    }
    for (int32_t i = 0; i < size; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 32 && c != '\t' && c != '\n' && c != '\r')
        {
            std::snprintf(t.note, sizeof t.note, "%s is damaged: byte %d is 0x%02X", name, i, c);
            return;
        }
        if (c != '[')
            continue;
        int32_t j = i + 1;
        while (j < size && text[j] != ']' && static_cast<unsigned char>(text[j]) >= 32)
            ++j;
        if (j < size && text[j] == ']')
        {
            i = j;
            continue;
        }
        std::snprintf(t.note, sizeof t.note, "%s %s: the heading \"%.*s\" has no \"]\"", name,
                      j >= size ? "is cut short" : "is damaged", std::min(j - i, 40), text + i);
        return;
    }
}

void LookupInto(char *out, int32_t size, int32_t used, const char *key)
{
    if (!out || size <= 0 || used >= size)
        return;
    out[used] = 0;
    if (!key || !key[0])
        return;
    const TextEntry *e = Text_Find(key);
    if (e)
    {
        CopyText(out, size, &used, e->text);
        return;
    }
    WarnMissing(key);
    char missing[TEXT_KEY_LIMIT + 32];
    const int n =
        std::snprintf(missing, sizeof missing, "*** '[%.*s]' NOT FOUND ***", TEXT_KEY_LIMIT, key);
    Append(out, size, &used, missing, n < static_cast<int>(sizeof missing) ? n : 0);
}

void ReleaseSlot(int32_t slot)
{
    if (gTextTable.fonts[slot] && gTextTable.ownedFonts[slot])
        bz_Font_Release(gTextTable.fonts[slot]);
    gTextTable.fonts[slot] = nullptr;
    gTextTable.ownedFonts[slot] = 0;
}

void SetCorners(int32_t row, uint32_t colour)
{
    for (uint32_t &k : bzgTextColours[row].corners)
        k = colour;
}
} // namespace

void Text_BuildTable(bzTextReader *file)
{
    Text_FreeTable();
    TextTable &t = gTextTable;
    t.file = file;
    t.loaded = 1;
    if (!file)
    {
        std::snprintf(t.note, sizeof t.note, "the text file could not be read");
        return;
    }
    NoteDamage(file);
    if (!file->text || file->size <= 0)
        return;
    char *text = reinterpret_cast<char *>(file->text);
    const int32_t size = file->size;
    int32_t bound = 0;
    for (int32_t i = 0; i < size; ++i)
        bound += text[i] == '[';
    if (bound == 0)
        return;
    const uint32_t jitter = PDGetMilliseconds() & kHeapJitter;
    t.entries = static_cast<TextEntry *>(
        bz_MemAlloc(static_cast<uint32_t>(bound) * sizeof(TextEntry) + jitter, 0));
    if (!t.entries)
        return;
    int32_t i = 0;
    while (i < size)
    {
        if (text[i] != '[')
        {
            ++i;
            continue;
        }
        char *key = text + i;
        int32_t j = i + 1;
        for (; j < size && !KeyEnd(text[j]); ++j)
            text[j] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[j])));
        // The rest of the heading, then white space.
        while (j<size &&static_cast<unsigned char>(text[j])> 32)
            ++j;
        while (j < size && static_cast<unsigned char>(text[j]) < 33)
            ++j;
        i = j;
        if (StartsWith(key, "[PS2_") || StartsWith(key, "[XBOX_"))
            continue;
        if (StartsWith(key, "[PC_"))
        {
            key += 3;
            key[0] = '[';
        }
        t.entries[t.count++] = {key, text + j};
    }
    std::qsort(t.entries, static_cast<size_t>(t.count), sizeof(TextEntry), CompareEntries);
}

void Text_LoadTable()
{
    Text_BuildTable(Path_OpenDataTextFile("Text", nullptr));
    char path[GAME_PATH_SIZE];
    if (!gTextTable.file && Path_MakeDataPath(path, "Text", nullptr))
        std::snprintf(gTextTable.note, sizeof gTextTable.note, "%.160s.TXT could not be read",
                      path);
}

void Text_FreeTable()
{
    TextTable &t = gTextTable;
    if (t.entries)
        bz_MemFree(t.entries);
    if (t.file)
        bz_Text_Close(t.file);
    // The fonts are not the table's: the display's start loads them and the shut-down gives
    // them back after the table is gone (the exit frees the table first), so their slots and
    // what each owns outlive the table.
    const int32_t a = t.pollA;
    const int32_t b = t.pollB;
    bzFont *fonts[TEXT_FONT_SLOTS];
    int32_t owned[TEXT_FONT_SLOTS];
    std::memcpy(fonts, t.fonts, sizeof fonts);
    std::memcpy(owned, t.ownedFonts, sizeof owned);
    t = {};
    t.pollA = a;
    t.pollB = b;
    std::memcpy(t.fonts, fonts, sizeof fonts);
    std::memcpy(t.ownedFonts, owned, sizeof owned);
}

const TextEntry *Text_Find(const char *key)
{
    const TextTable &t = gTextTable;
    if (!key || !t.entries)
        return nullptr;
    char wanted[TEXT_KEY_LIMIT + 3];
    int32_t n = 0;
    wanted[n++] = '[';
    for (const char *p = key; *p && n <= TEXT_KEY_LIMIT; ++p)
        wanted[n++] = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    wanted[n++] = ']';
    wanted[n] = 0;
    int32_t low = 0;
    int32_t high = t.count - 1;
    while (low <= high)
    {
        const int32_t mid = low + (high - low) / 2;
        const int c = CompareKeys(wanted, t.entries[mid].key);
        if (c == 0)
        {
            // Of equal keys the one stored from a "[PC_" heading.
            int32_t first = mid;
            while (first > 0 && CompareKeys(wanted, t.entries[first - 1].key) == 0)
                --first;
            for (int32_t k = first; k < t.count && CompareKeys(wanted, t.entries[k].key) == 0; ++k)
                if (IsPcHeading(t.entries[k].key))
                    return &t.entries[k];
            return &t.entries[mid];
        }
        if (c < 0)
            high = mid - 1;
        else
            low = mid + 1;
    }
    return nullptr;
}

void Text_Lookup(char *out, const char *key, int32_t size)
{
    LookupInto(out, size, 0, key);
}

void Text_LookupAppend(char *out, const char *key, int32_t size)
{
    if (!out || size <= 0)
        return;
    const int32_t used = static_cast<int32_t>(strnlen(out, static_cast<size_t>(size - 1)));
    LookupInto(out, size, used, key);
}

void Text_Format(const char *key, char **target)
{
    char buffer[TEXT_LINE_SIZE];
    Text_Lookup(buffer, key, sizeof buffer);
    if (target)
        *target = bz_StrDup(buffer);
}

int32_t Text_LookupLines(const char *key, char **lines, int32_t max)
{
    const TextEntry *e = Text_Find(key);
    if (!e || !lines)
        return 0;
    const TextTable &t = gTextTable;
    const char *base = reinterpret_cast<const char *>(t.file->text);
    int32_t position = static_cast<int32_t>(e->text - base);
    int32_t count = 0;
    const char *line = nullptr;
    int32_t length = 0;
    while (count < max && Text_ReadBufferLine(&position, base, t.file->size, &line, &length))
    {
        if (length > 0 && (line[0] == '[' || line[0] == '<'))
            break;
        char *copy = static_cast<char *>(bz_MemAlloc(static_cast<uint32_t>(length) + 1, 0));
        if (!copy)
            break;
        std::memcpy(copy, line, static_cast<size_t>(length));
        copy[length] = 0;
        lines[count++] = copy;
    }
    return count;
}

void Text_SetPollValues(int32_t a, int32_t b)
{
    gTextTable.pollA = a;
    gTextTable.pollB = b;
}

int32_t Text_GetPollValueA()
{
    return gTextTable.pollA;
}

int32_t Text_GetPollValueB()
{
    return gTextTable.pollB;
}

int32_t Text_ReadBufferLine(int32_t *position, const char *buffer, int32_t length,
                            const char **outText, int32_t *outLength)
{
    int32_t p = *position;
    if (p < 0 || p >= length)
        return 0;
    const int32_t start = p;
    while (p < length && buffer[p] != '\r' && buffer[p] != '\n')
        ++p;
    *outText = buffer + start;
    *outLength = p - start;
    while (p < length && (buffer[p] == '\r' || buffer[p] == '\n'))
        ++p;
    *position = p;
    return 1;
}

bzFont *Text_LoadFont(int32_t slot, const char *name)
{
    if (slot < 0 || slot >= TEXT_FONT_SLOTS)
        return nullptr;
    if (gTextTable.fonts[slot])
        return gTextTable.fonts[slot];
    char path[GAME_PATH_SIZE];
    const char *folder = gCommonSeam.fontFolder();
    bzFont *font = Path_MakeDataPath(path, name, folder) ? bz_Font_Create(path, slot) : nullptr;
    gTextTable.ownedFonts[slot] = font != nullptr;
    // A font that cannot be loaded leaves the engine's default font in its slot: the HUD takes
    // an empty font as the mark of a free message slot, so with slot 0 empty no HUD message
    // would ever show; the default still shows every text, only plainer.
    gTextTable.fonts[slot] = font ? font : bz_Font_GetDefault();
    return gTextTable.fonts[slot];
}

void Text_ReloadFonts()
{
    for (int32_t i = 0; i < TEXT_FONTS_LOADED; ++i)
        Text_LoadFont(i, kFontNames[i]);
}

void Text_LoadFonts()
{
    Text_FreeFonts();
    Text_ReloadFonts();
    // Each preset row: its colour in the four corners, then a zero flag word.
    for (int32_t i = 0; i < 3; ++i)
    {
        SetCorners(TEXT_PRESET_ROW + i, kPresetColours[i]);
        bzgTextColours[TEXT_PRESET_ROW + i].flags = 0;
    }
}

bzFont *Text_GetFont(int32_t slot)
{
    if (slot < 0 || slot >= TEXT_FONT_SLOTS)
        return nullptr;
    return gTextTable.fonts[slot];
}

void Text_SetFont(int32_t slot, bzFont *font)
{
    if (slot < 0 || slot >= TEXT_FONT_SLOTS)
        return;
    ReleaseSlot(slot);
    gTextTable.fonts[slot] = font;
}

void Text_FreeFonts()
{
    for (int32_t i = 0; i < TEXT_FONT_SLOTS; ++i)
        ReleaseSlot(i);
}

// No font is given and the engine keeps no changed mark on a font: the text code reads the
// colour row at each print, so the new colour holds from the next print on without one.
void Text_SetColourAlpha(uint32_t colour, float alpha)
{
    // The alpha is kept within 0 to 1 before it is scaled: a fade's alpha a little past either
    // end would otherwise turn into a wrapped byte (a negative number has no unsigned byte) and
    // spill into the colour's red bits.
    const float clamped = alpha > 0.0f ? (alpha < 1.0f ? alpha : 1.0f) : 0.0f;
    const uint32_t a = static_cast<uint32_t>(clamped * 255.0f);
    SetCorners(TEXT_COLOUR_ROW, (colour & 0xFFFFFF) | (a << 24));
}

void Text_SetCornerColours(const uint32_t *colours, float alpha)
{
    const float clamped = alpha > 0.0f ? (alpha < 1.0f ? alpha : 1.0f) : 0.0f;
    for (int32_t i = 0; i < 4; ++i)
    {
        const auto a = static_cast<uint32_t>(static_cast<float>(colours[i] >> 24) * clamped);
        bzgTextColours[TEXT_COLOUR_ROW].corners[i] = (colours[i] & 0xFFFFFFu) | (a << 24);
    }
}

void Text_SetColourOpaque(uint32_t colour)
{
    Text_SetColourAlpha(colour, 1.0f);
}

void Text_SetWhiteAlpha(float alpha)
{
    Text_SetColourAlpha(0xFFFFFF, alpha);
}

void Text_SetWhite()
{
    Text_SetColourAlpha(0xFFFFFF, 1.0f);
}
