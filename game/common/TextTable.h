// The text table and the game's fonts. Every text the player reads is looked up by key in one
// table loaded at start-up from the data file "Text": an entry is a heading (a key in square
// brackets) and, after the rest of the heading line and any white space, its text, which runs
// to the first control character, the first "//" or the first "<". The file serves several
// platforms: a "[PC_" heading is stored as the plain key (and found in place of a plain
// heading of the same key), "[PS2_" and "[XBOX_" headings are dropped. Also the six fonts of
// the game and the colour helpers used when text is drawn.
#pragma once

#include <cstdint>

struct bzFont;
struct bzTextReader;

// Keys are looked up through a buffer of this many characters; longer keys are cut.
constexpr int32_t TEXT_KEY_LIMIT = 80;
// Texts are copied into buffers of this size unless a caller says otherwise.
constexpr int32_t TEXT_LINE_SIZE = 320;
constexpr int32_t TEXT_FONT_SLOTS = 10;
constexpr int32_t TEXT_FONTS_LOADED = 6;
// The text colour row that the colour helpers set, and the rows of the three preset colours
// (red, green, blue).
constexpr int32_t TEXT_COLOUR_ROW = 0;
constexpr int32_t TEXT_PRESET_ROW = 10;

struct TextEntry
{
    const char *key;  // at its "[", upper case
    const char *text; // the text's first character
};

// Missing keys warned of, at most this many (by hash); later ones are looked up in silence.
constexpr int32_t TEXT_WARNED_MAX = 128;
constexpr int32_t TEXT_NOTE_SIZE = 192;

struct TextTable
{
    bzTextReader *file; // its bytes hold every key and text
    TextEntry *entries; // sorted by key
    int32_t count;
    int32_t loaded;
    int32_t pollA; // the numbers behind "%a" and "%b"
    int32_t pollB;
    // What is wrong with the file the table came from ("" when it read whole): named in the
    // warning of a missing key.
    char note[TEXT_NOTE_SIZE];
    // The keys already warned of (hashes of their upper-case form).
    uint32_t warned[TEXT_WARNED_MAX];
    int32_t warnedCount;
    // The font slots, and 1 where the slot's font is ours to release.
    bzFont *fonts[TEXT_FONT_SLOTS];
    int32_t ownedFonts[TEXT_FONT_SLOTS];
};

extern TextTable gTextTable;

// Loads "Text" from DATA; a missing file gives an empty table.
void Text_LoadTable();
// The table from text already in a reader, which the table then owns. A file that is empty,
// holds control bytes other than tab and line ends, or has a heading without its "]" (a file
// cut short) is noted, and the note goes with every missing key's warning.
void Text_BuildTable(bzTextReader *file);
void Text_FreeTable();
// The entry of a key (letter case ignored, cut to TEXT_KEY_LIMIT), or null.
const TextEntry *Text_Find(const char *key);
// Copies the key's text into out (size bytes, terminated), placeholders replaced; a null or
// empty key gives "", an unknown key "*** '[KEY]' NOT FOUND ***". Once a table was loaded, the
// first lookup of each unknown key writes one warning naming it (and what is wrong with the
// file, if anything) to the debug output.
void Text_Lookup(char *out, const char *key, int32_t size = TEXT_LINE_SIZE);
void Text_LookupAppend(char *out, const char *key, int32_t size = TEXT_LINE_SIZE);
// A new copy (bz_StrDup) of the looked-up text stored through target.
void Text_Format(const char *key, char **target);
// Copies the entry's successive lines into new strings until a line starts with "[" or "<",
// the file ends or max lines are taken; the count taken.
int32_t Text_LookupLines(const char *key, char **lines, int32_t max);
void Text_SetPollValues(int32_t a, int32_t b);
int32_t Text_GetPollValueA();
int32_t Text_GetPollValueB();
// From a byte position in a buffer of length bytes: the line there (up to CR or LF) and the
// position past its line ends. 0 at the buffer's end.
int32_t Text_ReadBufferLine(int32_t *position, const char *buffer, int32_t length,
                            const char **outText, int32_t *outLength);

// The fonts: slots 0-1 "iso_37", 2 "iso_44", 3 and 5 "BigWhiteFont", 4 "ISO_30", read from
// DATA\Fonts; a font that cannot be loaded is the engine's default font.
void Text_LoadFonts();
void Text_ReloadFonts();
// Loads one font into an empty slot; the font in the slot.
bzFont *Text_LoadFont(int32_t slot, const char *name);
bzFont *Text_GetFont(int32_t slot);
// Puts a font made elsewhere into a slot; the slot does not own it.
void Text_SetFont(int32_t slot, bzFont *font);
// Gives the fonts back (shut-down).
void Text_FreeFonts();

// The text colour: the colour's red, green and blue with alpha x 255 (truncated).
void Text_SetColourAlpha(uint32_t colour, float alpha);
// The text's four corner colours (top-left, top-right, bottom-left, bottom-right), each corner's
// alpha times alpha (held to 0 to 1).
void Text_SetCornerColours(const uint32_t *colours, float alpha);
void Text_SetColourOpaque(uint32_t colour);
void Text_SetWhiteAlpha(float alpha);
void Text_SetWhite();
