/*
 * Reads typed values, names and quoted text from a bzTextReader's buffer, passes asset names to
 * loader callbacks installed at run time, writes formatted lines to files, and edits the buffered
 * text in place. Every number reader goes through ReadValues: it takes one line from
 * bz_Text_ReadLine, splits it with strtok_r and converts each token with Convert. String readers
 * split lines with StringTokens instead, and its separators depend on the tab mode. Each editing
 * call finds its place from the reader's position and sectionStart. It changes bytes only through
 * Splice, which sets the changed flag that bz_Text_Save checks before it writes anything. gLoaders
 * is shared by all asset readers and stays empty until bz_Text_SetAssetLoaders fills it.
 */
#include "text/TextValues.h"

#include "core/Error.h"
#include "files/File.h"
#include "core/Memory.h"
#include "core/Strings.h"
#include "pc/PcDebug.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Number tokens are split on commas, spaces or tabs. strtok_r treats a run of them as one break,
// so "1, ,2" yields two tokens, not three.
const char kNumberSeparators[] = ", \t";

// This has static storage, so it starts zeroed. Every loader counts as missing until
// bz_Text_SetAssetLoaders installs it.
bzTextAssetLoaders gLoaders;

// These are bit flags, so they combine with |. A line refused by ValueLine counts as a failed
// read, and the line is still consumed.
enum Refuse : uint32_t
{
    kRefuseNone = 0,
    kRefuseKey = 1,     // a line beginning with "<"
    kRefuseSection = 2, // a line beginning with "["
};

// This selects how Convert parses a token and how wide the store through its void pointer is. The
// caller's output must have the matching type.
enum class Conversion
{
    Float, // "%f"
    Int,   // "%i": decimal, 0x hexadecimal, leading-zero octal
    UInt,  // "%u"
    Hex,   // "0x%x"
    Short, // "%d" into 16 bits
    Byte,  // "%d" into 8 bits
    Bool,  // "%i", stored as 1 when nonzero, else 0
};

// When tab mode is on, only tabs split names, so commas stay inside a name. Spaces never split a
// string token, so "Big Tree,Oak" gives "Big Tree" and "Oak" outside tab mode.
const char *StringSeparators()
{
    return bz_Text_GetTabMode() ? "\t" : ",\t";
}

// Reads the next value line, refusing it as asked; the line is consumed either way.
char *ValueLine(bzTextReader *reader, uint32_t refuse)
{
    char *line = bz_Text_ReadLine(reader);
    if (!line)
        return nullptr;
    if (((refuse & kRefuseKey) && line[0] == '<') || ((refuse & kRefuseSection) && line[0] == '['))
        return nullptr;
    return line;
}

// Converts a token as its format would; a token that does not convert leaves out unchanged.
void Convert(const char *token, Conversion conversion, void *out)
{
    char *end = nullptr;
    switch (conversion)
    {
    case Conversion::Float:
    {
        // The check on end tells a real number from a token with no digits. strtof returns 0 in
        // both cases.
        float value = strtof(token, &end);
        if (end != token)
            *static_cast<float *>(out) = value;
        return;
    }
    case Conversion::Int:
    {
        // Base 0 lets strtoll accept the prefixes. "0x1F" gives 31, "010" gives 8 and "12abc"
        // gives 12, because conversion stops at the first byte that does not fit.
        long long value = strtoll(token, &end, 0);
        if (end != token)
            *static_cast<int32_t *>(out) =
                static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(value)));
        return;
    }
    case Conversion::Bool:
    {
        // Only a token that converts sets the switch; any other leaves it as it was, as for
        // every other value.
        const long long value = strtoll(token, &end, 0);
        if (end != token)
            *static_cast<int32_t *>(out) = value != 0;
        return;
    }
    case Conversion::UInt:
    {
        unsigned long long value = strtoull(token, &end, 10);
        if (end != token)
            *static_cast<uint32_t *>(out) = static_cast<uint32_t>(value);
        return;
    }
    case Conversion::Hex:
    {
        // Only a lowercase "0x" prefix is accepted. Anything else, including "1F" without a
        // prefix, leaves the output as it was.
        if (token[0] != '0' || token[1] != 'x')
            return;
        unsigned long long value = strtoull(token + 2, &end, 16);
        if (end != token + 2)
            *static_cast<uint32_t *>(out) = static_cast<uint32_t>(value);
        return;
    }
    case Conversion::Short:
    case Conversion::Byte:
    {
        // Both narrow forms parse as decimal and keep only the low bits. "70000" as a Short stores
        // 4464 (70000 - 65536), and "200" as a Byte stores -56.
        long value = strtol(token, &end, 10);
        if (end == token)
            return;
        if (conversion == Conversion::Short)
            *static_cast<int16_t *>(out) =
                static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned long>(value)));
        else
            *static_cast<int8_t *>(out) =
                static_cast<int8_t>(static_cast<uint8_t>(static_cast<unsigned long>(value)));
        return;
    }
    }
}

// One value line, count tokens converted into the outputs in turn.
int32_t ReadValues(bzTextReader *reader, uint32_t refuse, Conversion conversion, int32_t count,
                   void *const *outs)
{
    // Both a missing line and a refused line give 0 before any output is touched.
    char *line = ValueLine(reader, refuse);
    if (!line)
        return 0;
    char *rest = nullptr;
    char *token = strtok_r(line, kNumberSeparators, &rest);
    // Outputs are filled in order. If the line runs out of tokens part way, the earlier outputs
    // already hold their new values and the call still returns 0. Tokens beyond count are ignored.
    for (int32_t k = 0; k < count; k++)
    {
        if (!token)
            return 0;
        Convert(token, conversion, outs[k]);
        token = strtok_r(nullptr, kNumberSeparators, &rest);
    }
    return 1;
}

// Takes the first count string tokens of the next line into the tokens array.
bool StringTokens(bzTextReader *reader, int32_t count, char **tokens)
{
    // Unlike ValueLine, this refuses nothing, so a "<key>" or "[section]" line can be taken as a
    // name. strtok_r writes terminators into the line, so the tokens point into that line.
    char *line = bz_Text_ReadLine(reader);
    if (!line)
        return false;
    const char *separators = StringSeparators();
    char *rest = nullptr;
    for (int32_t k = 0; k < count; k++)
    {
        tokens[k] = strtok_r(k ? nullptr : line, separators, &rest);
        if (!tokens[k])
            return false;
    }
    return true;
}

// Copies a token into a buffer of size bytes; false (and an empty buffer) when it does not fit.
bool CopyName(char *buffer, int32_t size, const char *token)
{
    // The terminator must fit as well, so a buffer of size 32 holds at most 31 characters. The
    // last error is set so that callers returning plain 0 still report why.
    size_t length = strlen(token);
    if (length >= static_cast<size_t>(size))
    {
        buffer[0] = 0;
        bzgLastError = BZ_ERROR_PARAMETER_OUT_OF_RANGE;
        return false;
    }
    memcpy(buffer, token, length + 1);
    return true;
}

// On success the caller owns the copy. A failed copy leaves BZ_ERROR_NO_MEMORY as the last error.
char *DupToken(const char *token, bool upper)
{
    char *copy = upper ? bz_StrDupUpper(token) : bz_StrDup(token);
    if (!copy)
        bzgLastError = BZ_ERROR_NO_MEMORY;
    return copy;
}

// Reads an asset name for a loader; false when there is none to load. A name that does not
// fit a name buffer is reported on the debug output.
bool ReadAssetName(bzTextReader *reader, char *name, const char *kind)
{
    // The name line is consumed here, before any loader is checked, so a missing loader still
    // moves the reader past the name.
    char *token = nullptr;
    if (!StringTokens(reader, 1, &token))
        return false;
    if (CopyName(name, BZ_TEXT_NAME_SIZE, token))
        return true;
    // Only the first 40 characters of the token go into the message, and the full length is given
    // separately.
    PDDebugOutput(__FILE__, __LINE__, "%s name too long (%d characters) in %s: %.40s...", kind,
                  static_cast<int>(strlen(token)), reader->name ? reader->name : "", token);
    bzgLastError = BZ_ERROR_PARAMETER_OUT_OF_RANGE;
    return false;
}

// This reports a loader that is not installed and sets BZ_ERROR_UNSUPPORTED. Its result is true
// when the caller must give up.
bool LoaderMissing(const void *loader, const char *kind)
{
    if (loader)
        return false;
    PDDebugOutput(__FILE__, __LINE__, "No %s loader installed", kind);
    bzgLastError = BZ_ERROR_UNSUPPORTED;
    return true;
}

bool IsLineEnd(uint8_t c)
{
    return c == '\r' || c == '\n';
}

// Replaces the bytes [from, to) of the reader's data with count plain bytes of text and keeps
// the position words inside the data. False (and nothing changed) when memory runs out.
bool Splice(bzTextReader *reader, int32_t from, int32_t to, const char *text, int32_t count)
{
    // If the replace fails, the position words and the changed flag are left untouched.
    if (!bz_Text_Replace(reader, from, to, text, count))
        return false;
    const int32_t newSize = reader->size;
    // Only positions that now lie past the end are pulled back. This keeps position, sectionStart
    // and lineStart valid after data shrinks.
    if (reader->position > newSize)
        reader->position = newSize;
    if (reader->sectionStart > newSize)
        reader->sectionStart = newSize;
    if (reader->lineStart > newSize)
        reader->lineStart = newSize;
    reader->changed = 1;
    return true;
}

// Moves line by line from the position (white space and comments skipped) to the first line
// that begins with one of the stop bytes; gives its index, or the size when none follows.
int32_t FindLineStartingWith(bzTextReader *reader, const char *stops)
{
    for (;;)
    {
        // The skip moves past blank lines and comments first, so a header written after
        // indentation or after a comment line is still found.
        bz_Text_SkipSpace(reader, 1);
        if (reader->position >= reader->size)
            return reader->size;
        uint8_t c = bz_Text_GetChar(reader, 0);
        // The test on c stops a 0 byte from matching, because strchr would find the terminator of
        // stops.
        if (c && strchr(stops, c))
            return reader->position;
        bz_Text_NextLine(reader, 0);
    }
}

int32_t ByteAt(const bzTextReader *reader, int32_t index)
{
    // bz_Text_GetChar takes an offset from the current position, so the absolute index is
    // converted to that offset here.
    return bz_Text_GetChar(reader, index - reader->position);
}

// The "[" of the header of a section that starts at start. Between the header and the section
// start stand only white space and comments, so the lines are walked back from the start and
// the first "[" of a line that stands before any comment is the header's; a "[" inside a
// comment is none. -1 when there is no header.
int32_t HeaderBefore(const bzTextReader *reader, int32_t start)
{
    if (start > 0 && ByteAt(reader, start - 1) == '[')
        return start - 1; // reached by bz_Text_NextSection
    int32_t lineEnd = start;
    // Each pass examines one line, then jumps back over the line-end bytes before it to the end of
    // the line above.
    while (lineEnd > 0)
    {
        int32_t lineStart = lineEnd;
        while (lineStart > 0 && !IsLineEnd(static_cast<uint8_t>(ByteAt(reader, lineStart - 1))))
            lineStart--;
        bool leading = true; // only white space so far on this line
        for (int32_t p = lineStart; p < lineEnd; p++)
        {
            int32_t c = ByteAt(reader, p);
            // A '/' that is the first visible byte of a line, or any "//", starts a comment. The
            // rest of the line is ignored, so "  // see [x]" has no header.
            if (c == '/' && (leading || ByteAt(reader, p + 1) == '/'))
                break;
            if (c == '[')
                return p;
            // Only bytes above space end the leading white space. Tabs and other control bytes
            // keep a later '/' counted as a comment start.
            if (c > 0x20)
                leading = false;
        }
        lineEnd = lineStart;
        while (lineEnd > 0 && IsLineEnd(static_cast<uint8_t>(ByteAt(reader, lineEnd - 1))))
            lineEnd--;
    }
    return -1;
}

// The attribute lets the compiler check each writer's format string against its arguments.
int32_t FilePrintf(bzFileHandle *file, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
int32_t FilePrintf(bzFileHandle *file, const char *format, ...)
{
    // A null handle writes nothing, so writers can be given a failed bz_Text_CreateFile result
    // without checking it.
    if (!file)
        return 0;
    va_list args;
    va_start(args, format);
    int32_t result = bz_FileVPrintf(file, format, args);
    va_end(args);
    return result;
}
} // namespace

// ---- Number readers ----

int32_t bz_Text_ReadFloat8(bzTextReader *reader, float *a, float *b, float *c, float *d, float *e,
                           float *f, float *g, float *h)
{
    // All eight values must stand on one line. The result is 1 only when every output got a token.
    void *const outs[] = {a, b, c, d, e, f, g, h};
    return ReadValues(reader, kRefuseKey, Conversion::Float, 8, outs);
}

int32_t bz_Text_ReadFloat7(bzTextReader *reader, float *a, float *b, float *c, float *d, float *e,
                           float *f, float *g)
{
    void *const outs[] = {a, b, c, d, e, f, g};
    return ReadValues(reader, kRefuseKey, Conversion::Float, 7, outs);
}

int32_t bz_Text_ReadFloat6(bzTextReader *reader, float *a, float *b, float *c, float *d, float *e,
                           float *f)
{
    void *const outs[] = {a, b, c, d, e, f};
    return ReadValues(reader, kRefuseKey, Conversion::Float, 6, outs);
}

int32_t bz_Text_ReadFloat5(bzTextReader *reader, float *a, float *b, float *c, float *d, float *e)
{
    void *const outs[] = {a, b, c, d, e};
    return ReadValues(reader, kRefuseKey, Conversion::Float, 5, outs);
}

int32_t bz_Text_ReadFloat4(bzTextReader *reader, float *a, float *b, float *c, float *d)
{
    void *const outs[] = {a, b, c, d};
    return ReadValues(reader, kRefuseKey, Conversion::Float, 4, outs);
}

int32_t bz_Text_ReadFloat3(bzTextReader *reader, float *a, float *b, float *c)
{
    void *const outs[] = {a, b, c};
    return ReadValues(reader, kRefuseKey, Conversion::Float, 3, outs);
}

int32_t bz_Text_ReadFloat2(bzTextReader *reader, float *a, float *b)
{
    void *const outs[] = {a, b};
    return ReadValues(reader, kRefuseKey, Conversion::Float, 2, outs);
}

int32_t bz_Text_ReadFloat(bzTextReader *reader, float *a)
{
    void *const outs[] = {a};
    // Only the single-value float reader also refuses a "[" line, so a read past the end of a
    // section fails instead of converting the header.
    return ReadValues(reader, kRefuseKey | kRefuseSection, Conversion::Float, 1, outs);
}

int32_t bz_Text_ReadInt8(bzTextReader *reader, int32_t *a, int32_t *b, int32_t *c, int32_t *d,
                         int32_t *e, int32_t *f, int32_t *g, int32_t *h)
{
    void *const outs[] = {a, b, c, d, e, f, g, h};
    return ReadValues(reader, kRefuseKey, Conversion::Int, 8, outs);
}

int32_t bz_Text_ReadInt7(bzTextReader *reader, int32_t *a, int32_t *b, int32_t *c, int32_t *d,
                         int32_t *e, int32_t *f, int32_t *g)
{
    void *const outs[] = {a, b, c, d, e, f, g};
    return ReadValues(reader, kRefuseKey, Conversion::Int, 7, outs);
}

int32_t bz_Text_ReadInt6(bzTextReader *reader, int32_t *a, int32_t *b, int32_t *c, int32_t *d,
                         int32_t *e, int32_t *f)
{
    void *const outs[] = {a, b, c, d, e, f};
    return ReadValues(reader, kRefuseKey, Conversion::Int, 6, outs);
}

int32_t bz_Text_ReadInt5(bzTextReader *reader, int32_t *a, int32_t *b, int32_t *c, int32_t *d,
                         int32_t *e)
{
    void *const outs[] = {a, b, c, d, e};
    return ReadValues(reader, kRefuseKey, Conversion::Int, 5, outs);
}

int32_t bz_Text_ReadInt4(bzTextReader *reader, int32_t *a, int32_t *b, int32_t *c, int32_t *d)
{
    void *const outs[] = {a, b, c, d};
    return ReadValues(reader, kRefuseKey, Conversion::Int, 4, outs);
}

int32_t bz_Text_ReadInt3(bzTextReader *reader, int32_t *a, int32_t *b, int32_t *c)
{
    void *const outs[] = {a, b, c};
    return ReadValues(reader, kRefuseKey, Conversion::Int, 3, outs);
}

int32_t bz_Text_ReadInt2(bzTextReader *reader, int32_t *a, int32_t *b)
{
    void *const outs[] = {a, b};
    return ReadValues(reader, kRefuseKey, Conversion::Int, 2, outs);
}

int32_t bz_Text_ReadInt(bzTextReader *reader, int32_t *a)
{
    void *const outs[] = {a};
    return ReadValues(reader, kRefuseKey, Conversion::Int, 1, outs);
}

// Any convertible token counts: "0" gives 0, while "5" or "-1" gives 1.
int32_t bz_Text_ReadBool(bzTextReader *reader, int32_t *a)
{
    void *const outs[] = {a};
    return ReadValues(reader, kRefuseKey, Conversion::Bool, 1, outs);
}

float bz_Text_GetFloat(bzTextReader *reader)
{
    // The 0 default is returned when the line is missing, refused or not numeric, so a real 0
    // cannot be told apart from a failed read.
    float value = 0.0f;
    bz_Text_ReadFloat(reader, &value);
    return value;
}

int32_t bz_Text_GetInt(bzTextReader *reader)
{
    // BZ_TEXT_NO_INT comes back unchanged when nothing converts, which lets a caller detect a
    // failed read.
    int32_t value = BZ_TEXT_NO_INT;
    bz_Text_ReadInt(reader, &value);
    return value;
}

int32_t bz_Text_ReadUInt(bzTextReader *reader, uint32_t *a)
{
    void *const outs[] = {a};
    // The unsigned, hex, short and byte readers refuse no lines, so a "<key>" line is passed to
    // Convert and leaves the output unchanged. The result is still 1.
    return ReadValues(reader, kRefuseNone, Conversion::UInt, 1, outs);
}

int32_t bz_Text_ReadHex(bzTextReader *reader, uint32_t *a)
{
    void *const outs[] = {a};
    return ReadValues(reader, kRefuseNone, Conversion::Hex, 1, outs);
}

int32_t bz_Text_ReadShort(bzTextReader *reader, int16_t *a)
{
    void *const outs[] = {a};
    return ReadValues(reader, kRefuseNone, Conversion::Short, 1, outs);
}

int32_t bz_Text_ReadByte2(bzTextReader *reader, int8_t *a, int8_t *b)
{
    void *const outs[] = {a, b};
    return ReadValues(reader, kRefuseNone, Conversion::Byte, 2, outs);
}

int32_t bz_Text_ReadByte4(bzTextReader *reader, int8_t *a, int8_t *b, int8_t *c, int8_t *d)
{
    void *const outs[] = {a, b, c, d};
    return ReadValues(reader, kRefuseNone, Conversion::Byte, 4, outs);
}

// ---- Composite readers ----

int32_t bz_Text_ReadVector(bzTextReader *reader, float *vector)
{
    // The vector is three consecutive floats read from a single line.
    return bz_Text_ReadFloat3(reader, &vector[0], &vector[1], &vector[2]);
}

int32_t bz_Text_ReadFloat2Rec(bzTextReader *reader, float *record)
{
    return bz_Text_ReadFloat2(reader, &record[0], &record[1]);
}

int32_t bz_Text_ReadFloat4Rec(bzTextReader *reader, float *record)
{
    return bz_Text_ReadFloat4(reader, &record[0], &record[1], &record[2], &record[3]);
}

int32_t bz_Text_ReadVectorPair(bzTextReader *reader, float *record)
{
    // This reads two lines of three floats into record[0..5]. If the first line fails, the second
    // is not read.
    if (!bz_Text_ReadFloat3(reader, &record[0], &record[1], &record[2]))
        return 0;
    return bz_Text_ReadFloat3(reader, &record[3], &record[4], &record[5]);
}

int32_t bz_Text_ReadMatrix(bzTextReader *reader, float *matrix)
{
    // The matrix is four rows of three floats, 12 in total, one line per row. A failed row stops
    // the read and leaves the earlier rows filled.
    for (int32_t row = 0; row < 4; row++)
    {
        float *r = matrix + 3 * row;
        if (!bz_Text_ReadFloat3(reader, &r[0], &r[1], &r[2]))
            return 0;
    }
    return 1;
}

int32_t bz_Text_ReadColour(bzTextReader *reader, uint32_t *out)
{
    int32_t red = 0, green = 0, blue = 0;
    // The colour comes out with full alpha. For example 255,128,0 gives 0xFFFF8000.
    if (!bz_Text_ReadInt3(reader, &red, &green, &blue))
        return 0;
    *out = 0xFF000000u | static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8 |
           static_cast<uint32_t>(blue);
    return 1;
}

int32_t bz_Text_ReadColourRGBA(bzTextReader *reader, uint32_t *out)
{
    int32_t red = 0, green = 0, blue = 0, alpha = 0;
    // The four values are read in red, green, blue, alpha order and packed as alpha in the top
    // byte. For example 0,0,255,128 gives 0x800000FF.
    if (!bz_Text_ReadInt4(reader, &red, &green, &blue, &alpha))
        return 0;
    *out = static_cast<uint32_t>(alpha) << 24 | static_cast<uint32_t>(red) << 16 |
           static_cast<uint32_t>(green) << 8 | static_cast<uint32_t>(blue);
    return 1;
}

// ---- String readers ----

int32_t bz_Text_ReadName(bzTextReader *reader, char *buffer)
{
    char *token = nullptr;
    if (!StringTokens(reader, 1, &token))
        return 0;
    // A name too long for BZ_TEXT_NAME_SIZE fails with an empty buffer and does not truncate.
    return CopyName(buffer, BZ_TEXT_NAME_SIZE, token);
}

int32_t bz_Text_ReadNameInto(bzTextReader *reader, char *buffer, int32_t size)
{
    char *token = nullptr;
    if (!StringTokens(reader, 1, &token))
        return 0;
    // When size is zero or negative, the line size is assumed for the buffer.
    if (size <= 0)
        size = BZ_TEXT_LINE_SIZE; // any token fits
    size_t length = strlen(token);
    // Unlike bz_Text_ReadName, an overlong token is cut to size - 1 characters, and the call still
    // returns 1.
    if (length > static_cast<size_t>(size) - 1)
        length = static_cast<size_t>(size) - 1;
    memcpy(buffer, token, length);
    buffer[length] = 0;
    return 1;
}

int32_t bz_Text_ReadNames2(bzTextReader *reader, char *a, char *b)
{
    char *tokens[2];
    if (!StringTokens(reader, 2, tokens))
        return 0;
    // Both names must stand on one line. If the first copy fails, the second buffer is not
    // written.
    return CopyName(a, BZ_TEXT_NAME_SIZE, tokens[0]) && CopyName(b, BZ_TEXT_NAME_SIZE, tokens[1]);
}

int32_t bz_Text_ReadNames3(bzTextReader *reader, char *a, char *b, char *c)
{
    char *tokens[3];
    if (!StringTokens(reader, 3, tokens))
        return 0;
    return CopyName(a, BZ_TEXT_NAME_SIZE, tokens[0]) && CopyName(b, BZ_TEXT_NAME_SIZE, tokens[1]) &&
           CopyName(c, BZ_TEXT_NAME_SIZE, tokens[2]);
}

int32_t bz_Text_ReadNameDup(bzTextReader *reader, char **out)
{
    char *token = nullptr;
    if (!StringTokens(reader, 1, &token))
        return 0;
    char *copy = DupToken(token, false);
    if (!copy)
        return 0;
    *out = copy;
    return 1;
}

int32_t bz_Text_ReadNameUpper(bzTextReader *reader, char **out)
{
    char *token = nullptr;
    if (!StringTokens(reader, 1, &token))
        return 0;
    char *copy = DupToken(token, true);
    if (!copy)
        return 0;
    *out = copy;
    return 1;
}

int32_t bz_Text_ReadQuoted(bzTextReader *reader, char *buffer, int32_t size)
{
    int32_t k = 0;
    bool open = false;
    // The scan runs byte by byte from the current position, ignoring line structure. The bound
    // leaves room to read two bytes at a time.
    while (reader->position + 1 < reader->size)
    {
        bool pair = bz_Text_GetChar(reader, 0) == '"' && bz_Text_GetChar(reader, 1) == '"';
        // Two double quotes in a row both open and close the text. For example ""Hello"" yields
        // Hello, and a single quote inside is kept as text.
        if (pair)
        {
            reader->position += 2;
            if (open)
            {
                if (buffer && size > 0)
                    buffer[k] = 0;
                return 1;
            }
            open = true;
            continue;
        }
        // Bytes beyond size - 1 are skipped rather than stored, so the text is cut short but the
        // scan still reaches the closing pair.
        if (open && buffer && k < size - 1)
            buffer[k++] = static_cast<char>(bz_Text_GetChar(reader, 0));
        reader->position++;
    }
    // With no closing pair, the reader ends at the end of the data. Whatever was collected is
    // still terminated, and the result is 0.
    reader->position = reader->size;
    if (buffer && size > 0)
        buffer[k] = 0;
    return 0;
}

int32_t bz_Text_LineOpensBlock(bzTextReader *reader)
{
    const char *line = bz_Text_ReadLine(reader);
    if (!line)
        return 0;
    // This counts braces on the next line. The result is 1 only when the line has exactly one more
    // '{' than '}': "a {" gives 1, while "{ }" and "{{" give 0.
    int32_t balance = 0;
    for (; *line; line++)
    {
        if (*line == '{')
            balance++;
        else if (*line == '}')
            balance--;
    }
    return balance == 1;
}

int32_t bz_Text_ReadUntilTag(bzTextReader *reader, char *buffer, int32_t size)
{
    int32_t start = reader->position;
    int32_t end = reader->size;
    int32_t p = start;
    // The text stops at the first '[', '}' or '<' found outside a comment and outside a braced
    // block.
    while (p < reader->size)
    {
        int32_t c = ByteAt(reader, p);
        if (c == '[' || c == '}' || c == '<')
        {
            end = p;
            break;
        }
        // A comment is stepped over up to its line end. It is still copied, because only end
        // limits the copy.
        if (c == '/' && ByteAt(reader, p + 1) == '/')
        {
            while (p < reader->size && !IsLineEnd(static_cast<uint8_t>(ByteAt(reader, p))))
                p++;
            continue;
        }
        // The whole block is skipped, nested braces included, so "a {x [y]} b [s]" stops at the
        // '[' of "[s]". An unclosed block runs to the end of the data.
        if (c == '{')
        {
            int32_t depth = 0;
            while (p < reader->size)
            {
                int32_t b = ByteAt(reader, p++);
                if (b == '{')
                    depth++;
                else if (b == '}' && --depth == 0)
                    break;
            }
            continue;
        }
        p++;
    }
    int32_t count = end - start;
    // With no usable buffer, nothing is copied and the result is 0. The reader still moves to end.
    if (!buffer || size <= 0)
        count = 0;
    else if (count > size - 1)
        count = size - 1;
    for (int32_t k = 0; k < count; k++)
        buffer[k] = static_cast<char>(ByteAt(reader, start + k));
    if (buffer && size > 0)
        buffer[count] = 0;
    reader->position = end;
    return count;
}

void bz_StrTrimRight(char *text)
{
    if (!text)
        return;
    size_t length = strlen(text);
    // Every trailing byte below '!' is removed, meaning spaces, tabs, line ends and control bytes.
    // The unsigned cast keeps bytes of 0x80 and above.
    while (length > 0 && static_cast<unsigned char>(text[length - 1]) < '!')
        text[--length] = 0;
}

// ---- Asset readers ----

void bz_Text_SetAssetLoaders(const bzTextAssetLoaders *loaders)
{
    // A null argument clears every loader.
    if (!loaders)
    {
        gLoaders = {};
        return;
    }
    // Only the entries that are set replace the current ones. A caller can therefore install one
    // loader without dropping the others, but cannot clear a single one.
    if (loaders->loadMaterial)
        gLoaders.loadMaterial = loaders->loadMaterial;
    if (loaders->loadModel)
        gLoaders.loadModel = loaders->loadModel;
    if (loaders->getImgMap)
        gLoaders.getImgMap = loaders->getImgMap;
    if (loaders->loadImgFile)
        gLoaders.loadImgFile = loaders->loadImgFile;
    if (loaders->loadLumpFile)
        gLoaders.loadLumpFile = loaders->loadLumpFile;
}

bzMaterial *bz_Text_ReadMaterial(bzTextReader *reader)
{
    char name[BZ_TEXT_NAME_SIZE];
    if (!ReadAssetName(reader, name, "Material") ||
        LoaderMissing(reinterpret_cast<const void *>(gLoaders.loadMaterial), "material"))
        return nullptr;
    return gLoaders.loadMaterial(name);
}

bzModel *bz_Text_ReadModel(bzTextReader *reader)
{
    char name[BZ_TEXT_NAME_SIZE];
    if (!ReadAssetName(reader, name, "Model") ||
        LoaderMissing(reinterpret_cast<const void *>(gLoaders.loadModel), "model"))
        return nullptr;
    return gLoaders.loadModel(name);
}

bz_IMGMAP *bz_Text_ReadImgMap(bzTextReader *reader, int32_t option)
{
    char name[BZ_TEXT_NAME_SIZE];
    if (!ReadAssetName(reader, name, "Image"))
        return nullptr;
    // A nonzero option goes to getImgMap together with the name. Zero loads the image file by name
    // alone.
    if (option)
    {
        if (LoaderMissing(reinterpret_cast<const void *>(gLoaders.getImgMap), "image map"))
            return nullptr;
        return gLoaders.getImgMap(option, name);
    }
    if (LoaderMissing(reinterpret_cast<const void *>(gLoaders.loadImgFile), "image file"))
        return nullptr;
    return gLoaders.loadImgFile(name);
}

bzLump *bz_Text_ReadLumpFile(bzTextReader *reader)
{
    char name[BZ_TEXT_NAME_SIZE];
    if (!ReadAssetName(reader, name, "Lump file") ||
        LoaderMissing(reinterpret_cast<const void *>(gLoaders.loadLumpFile), "lump file"))
        return nullptr;
    return gLoaders.loadLumpFile(name);
}

// ---- Writers ----

// The writers, the saves and the editing operations below have no caller in the game: its
// settings are kept in the registry and its general settings file and data files are only read,
// so no text file is changed or written back. They stay part of the text library's interface,
// each tested on its own, for code that does need to write or edit a text data file.

bzFileHandle *bz_Text_CreateFile(const char *name)
{
    if (!name)
        return nullptr;
    // The "wb" mode creates the file or truncates an existing one.
    return bz_FileOpen(name, "wb");
}

void bz_Text_CloseFile(bzFileHandle *file)
{
    if (file)
        bz_FileClose(file);
}

void bz_Text_WriteSection(bzFileHandle *file, const char *name)
{
    // A null name writes empty brackets. The leading line feed puts a blank line before each
    // header.
    FilePrintf(file, "\n[%s]\n", name ? name : "");
}

void bz_Text_WriteKey(bzFileHandle *file, const char *name)
{
    FilePrintf(file, "\n<%s>\n", name ? name : "");
}

void bz_Text_WriteInt(bzFileHandle *file, int32_t a)
{
    FilePrintf(file, "%d\n", a);
}

void bz_Text_WriteInt2(bzFileHandle *file, int32_t a, int32_t b)
{
    FilePrintf(file, "%d %d\n", a, b);
}

void bz_Text_WriteInt3(bzFileHandle *file, int32_t a, int32_t b, int32_t c)
{
    FilePrintf(file, "%d %d %d\n", a, b, c);
}

void bz_Text_WriteUInt(bzFileHandle *file, uint32_t a)
{
    FilePrintf(file, "%u\n", a);
}

void bz_Text_WriteShort(bzFileHandle *file, int16_t a)
{
    FilePrintf(file, "%d\n", static_cast<int>(a));
}

void bz_Text_WriteBytePair(bzFileHandle *file, int8_t a, int8_t b)
{
    // Byte pairs are joined by a comma with no space. Both forms are accepted by the number
    // readers, because comma is one of their separators.
    FilePrintf(file, "%d,%d\n", static_cast<int>(a), static_cast<int>(b));
}

void bz_Text_WriteString(bzFileHandle *file, const char *text)
{
    FilePrintf(file, "%s\n", text ? text : "");
}

void bz_Text_WriteFloat2(bzFileHandle *file, float a, float b)
{
    FilePrintf(file, "%f,%f\n", static_cast<double>(a), static_cast<double>(b));
}

void bz_Text_WriteFloat4(bzFileHandle *file, float a, float b, float c, float d)
{
    FilePrintf(file, "%f,%f,%f,%f\n", static_cast<double>(a), static_cast<double>(b),
               static_cast<double>(c), static_cast<double>(d));
}

void bz_Text_WriteFloat5(bzFileHandle *file, float a, float b, float c, float d, float e)
{
    FilePrintf(file, "%f,%f,%f,%f,%f\n", static_cast<double>(a), static_cast<double>(b),
               static_cast<double>(c), static_cast<double>(d), static_cast<double>(e));
}

// ---- Saving ----

int32_t bz_Text_WriteAll(bzTextReader *reader, const char *name)
{
    if (!reader || !name)
        return 0;
    // The data goes to a file beside the name that takes its place only when every byte is
    // written: a save that fails part way (a full disk) leaves the file as it was rather than
    // cut short.
    bzFileHandle *file = bz_FileOpenReplacement(name, "wb");
    if (!file)
        return 0;
    // An empty buffer writes nothing. written is then 0, which matches size 0, so the commit still
    // counts as a full write.
    size_t written =
        reader->size > 0 ? bz_FileWrite(file, reader->data, static_cast<size_t>(reader->size)) : 0;
    return bz_FileCommitReplacement(file, name, written == static_cast<size_t>(reader->size));
}

void bz_Text_Save(bzTextReader *reader, const char *name)
{
    // An unchanged reader is never written. Nothing here clears changed after a save.
    if (!reader || !reader->changed)
        return;
    if (!name)
    {
        bz_Text_WriteAll(reader, reader->name);
        return;
    }
    // A name that contains a dot is used as given. Any other name gets ".TXT" added, so "LEVEL1"
    // saves to "LEVEL1.TXT".
    if (strchr(name, '.'))
    {
        bz_Text_WriteAll(reader, name);
        return;
    }
    char path[512];
    // A path that would not fit in 512 bytes is not saved at all.
    if (snprintf(path, sizeof path, "%s.TXT", name) < static_cast<int>(sizeof path))
        bz_Text_WriteAll(reader, path);
}

// ---- Editing ----

void bz_Text_InsertLine(bzTextReader *reader, const char *section, const char *text)
{
    if (!reader || !text || !bz_Text_FindSection(reader, section, 0))
        return;
    // The search starts where bz_Text_FindSection left the position and stops at the next header,
    // or at the end of the data.
    int32_t at = FindLineStartingWith(reader, "[");
    size_t length = strlen(text);
    // The limit keeps the allocation below the allocator's largest block and keeps count within
    // int32_t.
    if (length > static_cast<size_t>(BZ_MEM_MAX_BLOCK / 2))
        return;
    // The line goes in front of the blank line before the next header, or in front of the
    // header line itself when no blank line stands there; at the end, a last line without a
    // line end gets one first so the new line stays a line of its own.
    bool lead = false;
    if (at < reader->size)
    {
        int32_t lineStart = at;
        // The search may stop past indentation, so this walks back to the true start of the
        // header's line.
        while (lineStart > 0 && !IsLineEnd(static_cast<uint8_t>(ByteAt(reader, lineStart - 1))))
            lineStart--;
        at = lineStart;
        int32_t end = at - 1; // the line feed that ends the line before
        if (end >= 0 && ByteAt(reader, end) == '\n')
        {
            int32_t pairStart = end >= 1 && ByteAt(reader, end - 1) == '\r' ? end - 1 : end;
            // A line feed directly before the previous line's own line end means that line is
            // blank. For "a\n\n[b]", at moves from 3 to 2, and inserting "x\n" gives
            // "a\nx\n\n[b]".
            if (pairStart >= 1 && ByteAt(reader, pairStart - 1) == '\n')
                at = pairStart;
        }
    }
    else
        lead =
            reader->size > 0 && !IsLineEnd(static_cast<uint8_t>(ByteAt(reader, reader->size - 1)));
    int32_t count = static_cast<int32_t>(length) + 1 + (lead ? 1 : 0);
    char *line = static_cast<char *>(bz_MemAlloc(static_cast<uint32_t>(count), 0));
    if (!line)
    {
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return;
    }
    if (lead)
        line[0] = '\n';
    memcpy(line + (lead ? 1 : 0), text, length);
    line[count - 1] = '\n';
    // A failed splice leaves the text as it was. The buffer is freed either way.
    Splice(reader, at, at, line, count);
    bz_MemFree(line);
}

int32_t bz_Text_DeleteKey(bzTextReader *reader, const char *section, const char *key)
{
    if (!reader || !key || !bz_Text_FindSection(reader, section, 0))
        return 0;
    char token[512];
    // A key that does not fit the "<key>" token in 512 bytes is treated as not found.
    if (snprintf(token, sizeof token, "<%s>", key) >= static_cast<int>(sizeof token))
        return 0;
    reader->position = reader->sectionStart;
    if (!bz_Text_FindToken(reader, token, "[}"))
        return 0;
    // from is taken as the token's length back from where the search leaves the position, which is
    // the '<' of the key.
    int32_t from = reader->position - static_cast<int32_t>(strlen(token));
    bz_Text_NextLine(reader, 0);
    // The key's value lines run until the next line that begins with '<' or '['. If none follows,
    // they run to the end of the data.
    int32_t next = FindLineStartingWith(reader, "[<");
    int32_t to = next;
    if (next < reader->size)
    {
        // Up to the byte before that line; its preceding line feed stays.
        int32_t lineStart = next;
        while (lineStart > from && ByteAt(reader, lineStart - 1) != '\n')
            lineStart--;
        // For "<a>\n1\n<b>", from is 0, next is 6 and to is 5, so "<a>\n1" is removed and "\n<b>"
        // remains.
        to = lineStart > from ? lineStart - 1 : next;
    }
    if (!Splice(reader, from, to, nullptr, 0))
        return 0;
    reader->position = from;
    return 1;
}

void bz_Text_AppendLine(bzTextReader *reader, const char *text)
{
    if (!reader || !text)
        return;
    size_t length = strlen(text);
    if (length > static_cast<size_t>(BZ_MEM_MAX_BLOCK / 2))
        return;
    char *line = static_cast<char *>(bz_MemAlloc(static_cast<uint32_t>(length) + 1, 0));
    if (!line)
    {
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return;
    }
    // The line feed goes before the text, so appending "b" to "a" gives "a\nb". The new line
    // itself gets no line end.
    line[0] = '\n';
    memcpy(line + 1, text, length);
    Splice(reader, reader->size, reader->size, line, static_cast<int32_t>(length) + 1);
    bz_MemFree(line);
}

int32_t bz_Text_DeleteCurrentSection(bzTextReader *reader)
{
    if (!reader)
        return 0;
    // sectionStart is clamped so that a stale value past the data cannot be handed to
    // HeaderBefore.
    int32_t start = reader->sectionStart < reader->size ? reader->sectionStart : reader->size;
    int32_t open = HeaderBefore(reader, start);
    if (open < 0)
        open = start; // no header before the section start: remove from there
    reader->position = start;
    // The removal ends at the next header or closing brace, or at the end of the data. Comments
    // and blank lines before that point go with the section.
    int32_t to = FindLineStartingWith(reader, "[}");
    if (to < open)
        to = open;
    if (!Splice(reader, open, to, nullptr, 0))
        return 0;
    // An empty buffer gets one 0 byte so that the reader still holds data.
    if (reader->size == 0)
        Splice(reader, 0, 0, "", 1); // nothing left: the data becomes one 0 byte
    // Both position and sectionStart are left where the section began, which is now the start of
    // whatever followed it.
    reader->position = open < reader->size ? open : reader->size;
    reader->sectionStart = reader->position;
    return 1;
}

int32_t bz_Text_DeleteSection(bzTextReader *reader, const char *section)
{
    // Nothing is removed unless bz_Text_FindSection reports the section.
    if (!reader || !bz_Text_FindSection(reader, section, 0))
        return 0;
    return bz_Text_DeleteCurrentSection(reader);
}
