/*
 * Each kept line comes from NextKept, which cuts the comment, trims and drops empty lines.
 * TextLines_Read gathers the kept lines into growing vectors and then copies them into one
 * calloc'd block of fixed-size rows. TextLines_SkipPast walks the reader through the same
 * NextKept, so its index counts the same lines as TextLines_Read. The remaining helpers match
 * headings and read numbers from a single kept line.
 */
#include "game/common/TextLines.h"

#include "core/Strings.h"
#include "text/Text.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// Cuts at the first "//", then strips the tail, then shifts the rest left over the leading blanks,
// moving the terminator too; "  a // x" becomes "a".
void Trim(char *text)
{
    if (char *comment = std::strstr(text, "//"))
        *comment = 0;
    size_t n = std::strlen(text);
    while (n && std::isspace(static_cast<unsigned char>(text[n - 1])))
        text[--n] = 0;
    size_t start = 0;
    while (text[start] && std::isspace(static_cast<unsigned char>(text[start])))
        ++start;
    if (start)
        std::memmove(text, text + start, n - start + 1);
}

// The next token of the line at *cursor into token (cut to size); 0 at the line's end.
int32_t NextToken(const char **cursor, char *token, size_t size)
{
    const char *p = *cursor;
    // Runs of separators count as one, so "1,,2" gives the two tokens "1" and "2".
    while (*p == ',' || *p == ' ' || *p == '\t')
        ++p;
    if (!*p)
        return 0;
    size_t n = 0;
    while (*p && *p != ',' && *p != ' ' && *p != '\t')
    {
        // Characters past size - 1 are dropped but still consumed, so the cursor ends past the
        // whole token.
        if (n + 1 < size)
            token[n++] = *p;
        ++p;
    }
    token[n] = 0;
    *cursor = p;
    return 1;
}

// The next line of the reader that the lines keep (trimmed, not empty) into buffer; 0 when
// none is left.
int32_t NextKept(bzTextReader *reader, char (&buffer)[GAME_LINE_SIZE])
{
    for (;;)
    {
        // Cleared first so that a read that stores nothing is seen as an empty line.
        buffer[0] = 0;
        const int32_t more = bz_Text_ReadRestOfLine(reader, buffer, sizeof buffer);
        buffer[sizeof buffer - 1] = 0;
        Trim(buffer);
        // A non-empty line is answered before more is looked at, so the reader's last line is kept
        // too.
        if (buffer[0])
            return 1;
        if (!more)
            return 0;
    }
}
} // namespace

GameTextLines TextLines_Read(bzTextReader *reader)
{
    GameTextLines lines = {nullptr, 0};
    if (!reader)
        return lines;
    std::vector<int32_t> starts;
    std::vector<char> text;
    char buffer[GAME_LINE_SIZE];
    while (NextKept(reader, buffer))
    {
        // Offsets rather than pointers, because the vector's storage may move as it grows.
        starts.push_back(static_cast<int32_t>(text.size()));
        text.insert(text.end(), buffer, buffer + std::strlen(buffer) + 1);
    }
    if (starts.empty())
        return lines;
    // One block for all rows, so TextLines_Free needs a single std::free; if the allocation fails,
    // count stays 0.
    lines.line = static_cast<char(*)[GAME_LINE_SIZE]>(
        std::calloc(starts.size(), sizeof(char[GAME_LINE_SIZE])));
    if (!lines.line)
        return lines;
    lines.count = static_cast<int32_t>(starts.size());
    for (int32_t i = 0; i < lines.count; ++i)
        TextLines_Copy(lines.line[i], &text[static_cast<size_t>(starts[i])], GAME_LINE_SIZE);
    return lines;
}

int32_t TextLines_SkipPast(bzTextReader *reader, int32_t index)
{
    char buffer[GAME_LINE_SIZE];
    // Reads index + 1 kept lines, so index 0 passes the first one; a negative index reads nothing
    // and answers 0.
    for (int32_t i = 0; reader && i <= index; ++i)
        if (!NextKept(reader, buffer))
            return 0;
    return reader && index >= 0;
}

void TextLines_Free(GameTextLines *lines)
{
    std::free(lines->line);
    lines->line = nullptr;
    lines->count = 0;
}

int32_t TextLines_Is(const char *line, char open, const char *name)
{
    const char close = open == '[' ? ']' : '>';
    const size_t n = std::strlen(name);
    // Requiring the closing bracket right after the name keeps "[ab]" from matching the name "a".
    return line[0] == open && bz_StrCompareNoCase(line + 1, name, static_cast<int32_t>(n)) == 0 &&
           line[n + 1] == close;
}

int32_t TextLines_FindSection(const GameTextLines *lines, const char *name)
{
    for (int32_t i = 0; i < lines->count; ++i)
        if (TextLines_Is(lines->line[i], '[', name))
            return i;
    return -1;
}

int32_t TextLines_IsHeading(const char *line)
{
    return line[0] == '[' || line[0] == '<' || line[0] == '}';
}

int32_t TextLines_Floats(const char *line, float *out, int32_t count)
{
    char token[64];
    int32_t n = 0;
    while (n < count && NextToken(&line, token, sizeof token))
    {
        char *end = nullptr;
        const float value = std::strtof(token, &end);
        if (end == token)
            break;
        out[n++] = value;
    }
    return n;
}

int32_t TextLines_Ints(const char *line, int32_t *out, int32_t count)
{
    char token[64];
    int32_t n = 0;
    while (n < count && NextToken(&line, token, sizeof token))
    {
        char *end = nullptr;
        // Base 0 also takes "0x10" as 16 and "010" as 8.
        const long value = std::strtol(token, &end, 0);
        if (end == token)
            break;
        out[n++] = static_cast<int32_t>(value);
    }
    return n;
}

void TextLines_Copy(char *out, const char *text, int32_t size)
{
    // std::strncpy leaves no terminator when text is as long as the room or longer, hence the
    // explicit one; size must be at least 1.
    std::strncpy(out, text, static_cast<size_t>(size) - 1);
    out[size - 1] = 0;
}
