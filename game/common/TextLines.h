// The lines of a game text file as the game's loaders read them: every line of a text reader
// with its "//" comment cut off and its blanks trimmed, empty lines dropped. Loaders walk the
// lines by index and match section headings "[NAME]" and keys "<NAME>" without regard to case.
#pragma once

#include <cstdint>

struct bzTextReader;

// The longest line kept; a longer line is cut to this many characters.
constexpr int32_t GAME_LINE_SIZE = 512;

struct GameTextLines
{
    char (*line)[GAME_LINE_SIZE];
    int32_t count;
};

// Reads every line of the reader (null gives no lines). Free with TextLines_Free.
GameTextLines TextLines_Read(bzTextReader *reader);
void TextLines_Free(GameTextLines *lines);
// Moves the reader on past the line of that index among the lines TextLines_Read would give
// from where it stands, so that it reads next what follows that line in the file (its blank
// and comment lines included); 0 when it holds no line of that index.
int32_t TextLines_SkipPast(bzTextReader *reader, int32_t index);
// The index of the line "[name]" (case-blind), or -1.
int32_t TextLines_FindSection(const GameTextLines *lines, const char *name);
// 1 when the line is a section heading "[...]" or a key "<...>" (or a block end "}").
int32_t TextLines_IsHeading(const char *line);
// 1 when the line is the heading text in the brackets (case-blind): "[name]" or "<name>".
int32_t TextLines_Is(const char *line, char open, const char *name);
// Up to count numbers from the line's tokens (separated by commas, blanks or tabs); how many
// were read. A token that is no number ends the reading.
int32_t TextLines_Floats(const char *line, float *out, int32_t count);
int32_t TextLines_Ints(const char *line, int32_t *out, int32_t count);
// Copies text into a buffer of size bytes, cut to fit.
void TextLines_Copy(char *out, const char *text, int32_t size);
