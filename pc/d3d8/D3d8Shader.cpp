// The vs.1.1 assembler, token decoder, disassembler, declarations and interpreter of the
// device's vertex shaders.
#include "pc/d3d8/D3d8Shader.h"

#include "pc/d3d8/D3d8.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

namespace
{
// Token encoding. Instruction: opcode in bits 0-15, its parameter-token count in bits 24-27.
// Parameter: bit 31 set, register file in bits 28-30, index in bits 0-10, relative addressing
// bit 13; a destination's write mask in bits 16-19; a source's swizzle in bits 16-23 (two bits
// a lane, lane 0 lowest) and negation in bit 24.
constexpr uint32_t kVersion = 0xFFFE0101u;
constexpr uint32_t kParam = 0x80000000u;
constexpr uint32_t kRelative = 1u << 13;
constexpr uint32_t kNegate = 1u << 24;

// slots is what an instruction costs against PD3D_VS_SLOTS: 1 for most, 3 for frc, m4x3 and m3x3,
// and 4 for m4x4. sources excludes the destination.
struct OpInfo
{
    const char *name;
    uint32_t opcode;
    uint32_t sources;
    uint32_t slots;
    uint32_t rows; // macros: the rows of the matrix (its constant registers)
};
const OpInfo kOps[] = {
    {"mov", PD3DSIO_MOV, 1, 1, 0},   {"add", PD3DSIO_ADD, 2, 1, 0},
    {"sub", PD3DSIO_SUB, 2, 1, 0},   {"mad", PD3DSIO_MAD, 3, 1, 0},
    {"mul", PD3DSIO_MUL, 2, 1, 0},   {"rcp", PD3DSIO_RCP, 1, 1, 0},
    {"rsq", PD3DSIO_RSQ, 1, 1, 0},   {"dp3", PD3DSIO_DP3, 2, 1, 0},
    {"dp4", PD3DSIO_DP4, 2, 1, 0},   {"max", PD3DSIO_MAX, 2, 1, 0},
    {"slt", PD3DSIO_SLT, 2, 1, 0},   {"sge", PD3DSIO_SGE, 2, 1, 0},
    {"lit", PD3DSIO_LIT, 1, 1, 0},   {"dst", PD3DSIO_DST, 2, 1, 0},
    {"frc", PD3DSIO_FRC, 1, 3, 0},   {"m4x4", PD3DSIO_M4x4, 2, 4, 4},
    {"m4x3", PD3DSIO_M4x3, 2, 3, 3}, {"m3x3", PD3DSIO_M3x3, 2, 3, 3},
};

// Null for an opcode not in kOps, which the decoder takes as a bad program.
const OpInfo *FindOp(uint32_t opcode)
{
    for (const OpInfo &op : kOps)
        if (op.opcode == opcode)
            return &op;
    return nullptr;
}

struct OutputName
{
    const char *name;
    uint32_t file;
    uint32_t index;
};
// Matched in lower case, since Squeeze lower-cases operands. The disassembler writes them as oPos,
// oD0 and so on, which assemble back the same.
const OutputName kOutputs[] = {
    {"opos", PD3DSPR_RASTOUT, 0}, {"ofog", PD3DSPR_RASTOUT, 1}, {"opts", PD3DSPR_RASTOUT, 2},
    {"od0", PD3DSPR_ATTROUT, 0},  {"od1", PD3DSPR_ATTROUT, 1},  {"ot0", PD3DSPR_TEXOUT, 0},
    {"ot1", PD3DSPR_TEXOUT, 1},   {"ot2", PD3DSPR_TEXOUT, 2},   {"ot3", PD3DSPR_TEXOUT, 3},
};

// The number of registers of a file a shader may name.
uint32_t FileSize(uint32_t file)
{
    switch (file)
    {
    case PD3DSPR_TEMP: return PD3D_VS_TEMPS;
    case PD3DSPR_INPUT: return PD3D_VS_INPUTS;
    case PD3DSPR_CONST: return PD3D_VS_CONSTANTS;
    case PD3DSPR_ADDR: return 1;
    case PD3DSPR_RASTOUT: return 3;
    case PD3DSPR_ATTROUT: return 2;
    case PD3DSPR_TEXOUT: return PD3D_VS_TEXCOORDS;
    default: return 0;
    }
}

// Every file numbered from RASTOUT up counts as writable; a file that FileSize does not know still
// fails CheckInstruction, as its size is 0.
bool Writable(uint32_t file)
{
    return file == PD3DSPR_TEMP || file == PD3DSPR_ADDR || file >= PD3DSPR_RASTOUT;
}
bool Readable(uint32_t file)
{
    return file == PD3DSPR_TEMP || file == PD3DSPR_INPUT || file == PD3DSPR_CONST;
}

// The rules every instruction keeps, for the assembler and the decoder alike; null when it
// keeps them, else what is wrong.
const char *CheckInstruction(const PD3DShaderInstruction &in, const OpInfo &op)
{
    const PD3DShaderOperand &d = in.dest;
    // The mask must name at least one of the four lanes and nothing beyond them.
    if (!Writable(d.file) || d.index >= FileSize(d.file) || d.mask == 0 || d.mask > 15)
        return "bad destination register";
    if (d.file == PD3DSPR_ADDR && (in.opcode != PD3DSIO_MOV || d.mask != 1))
        return "a0 is written only by 'mov a0.x'";
    // Mask bits 4 and 8 are z and w.
    if (in.opcode == PD3DSIO_FRC && (d.mask & 12))
        return "frc writes only .x and .y";
    // One constant register per instruction. The key tells c5 (5) from c[a0.x + 5] (0x105), so
    // 'add r0, c5, c5' passes while 'add r0, c5, c6' and 'add r0, c5, c[a0.x + 5]' fail.
    int32_t constant = -1;
    for (uint32_t i = 0; i < in.sources; ++i)
    {
        const PD3DShaderOperand &s = in.src[i];
        if (!Readable(s.file) || s.index >= FileSize(s.file))
            return "bad source register";
        if (s.relative && s.file != PD3DSPR_CONST)
            return "only constants are read relative to a0.x";
        for (uint8_t lane : s.swizzle)
            if (lane > 3)
                return "bad swizzle";
        if (s.file == PD3DSPR_CONST)
        {
            const int32_t key = int32_t(s.index) | (s.relative ? 0x100 : 0);
            if (constant >= 0 && constant != key)
                return "more than one constant register read";
            constant = key;
        }
    }
    // A macro's matrix starts at an absolute, unnegated, unswizzled constant, and its rows must
    // fit below c96: m4x4 at c92 uses c92-c95 and passes, while at c93 it fails. Because the
    // matrix already reads constants, the vector operand may not be a constant as well.
    if (op.rows)
    {
        const PD3DShaderOperand &m = in.src[1];
        if (m.file != PD3DSPR_CONST || m.relative || m.negate || m.index + op.rows > 96 ||
            m.swizzle[0] != 0 || m.swizzle[1] != 1 || m.swizzle[2] != 2 || m.swizzle[3] != 3)
            return "a macro's matrix is whole constant registers c0-c95";
        if (in.src[0].file == PD3DSPR_CONST)
            return "more than one constant register read";
    }
    return nullptr;
}

// Neither encoder masks its fields, so both rely on the operand having passed CheckInstruction.
// Lane n of a swizzle goes to bits 2n and 2n+1 of the swizzle field: .yzwx is 1 | 2 << 2 | 3 << 4
// | 0 << 6 = 0x39, and the identity xyzw is 0xE4.
uint32_t EncodeDest(const PD3DShaderOperand &d)
{
    return kParam | (d.file << 28) | (d.mask << 16) | d.index;
}
uint32_t EncodeSource(const PD3DShaderOperand &s)
{
    uint32_t swizzle = 0;
    for (uint32_t i = 0; i < 4; ++i)
        swizzle |= uint32_t(s.swizzle[i]) << (2 * i);
    return kParam | (s.file << 28) | (swizzle << 16) | (s.negate ? kNegate : 0) |
           (s.relative ? kRelative : 0) | s.index;
}

// ---- Assembler --------------------------------------------------------------------------

struct Assembler
{
    // line counts every text line, blank and comment lines included, so a message points at the
    // right line of the text. failed keeps only the first error.
    char *error;
    uint32_t errorSize;
    uint32_t line;
    bool failed;

    // Always returns false, so callers can write 'return as.Fail(...)'. The message is 'line N: '
    // plus the formatted text, cut to errorSize. If even the prefix does not fit, the buffer keeps
    // whatever snprintf left.
    bool Fail(const char *format, ...) __attribute__((format(printf, 2, 3)))
    {
        if (failed)
            return false;
        failed = true;
        if (!error || errorSize == 0)
            return false;
        int n = std::snprintf(error, errorSize, "line %u: ", line);
        if (n < 0 || uint32_t(n) >= errorSize)
            return false;
        va_list args;
        va_start(args, format);
        std::vsnprintf(error + n, errorSize - uint32_t(n), format, args);
        va_end(args);
        return false;
    }
};

// Lower-case copy of text without blanks; false when it does not fit.
bool Squeeze(const char *begin, const char *end, char *out, uint32_t size)
{
    // size counts the terminator, so a 16-byte buffer holds 15 characters. An empty range gives an
    // empty string.
    uint32_t n = 0;
    for (const char *p = begin; p < end; ++p)
    {
        if (*p == ' ' || *p == '\t')
            continue;
        if (n + 1 >= size)
            return false;
        out[n++] = char(std::tolower(static_cast<unsigned char>(*p)));
    }
    out[n] = 0;
    return true;
}

// A decimal number of at most three digits at *p; advances p.
bool Number(const char *&p, uint32_t *out)
{
    // Leading zeros count as digits, so '005' reads 5 while '0005' is refused. The largest value
    // is 999.
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return false;
    uint32_t v = 0, digits = 0;
    while (std::isdigit(static_cast<unsigned char>(*p)))
    {
        if (++digits > 3)
            return false;
        v = v * 10 + uint32_t(*p++ - '0');
    }
    *out = v;
    return true;
}

// A register name at *p (lower case, no blanks); advances p.
bool Register(Assembler &as, const char *&p, PD3DShaderOperand *out, const char *whole)
{
    // Output names are tried first. A digit right after a name, as in 'ot10', stops the match so
    // the name is not read short, and the letter check below then refuses it.
    for (const OutputName &o : kOutputs)
    {
        const size_t n = std::strlen(o.name);
        if (std::strncmp(p, o.name, n) == 0 && !std::isdigit(static_cast<unsigned char>(p[n])))
        {
            out->file = o.file;
            out->index = o.index;
            p += n;
            return true;
        }
    }
    // 'a0.x' stops after 'a0', leaving '.x' for Destination to read as the write mask.
    if (p[0] == 'a' && p[1] == '0')
    {
        out->file = PD3DSPR_ADDR;
        out->index = 0;
        p += 2;
        return true;
    }
    if (p[0] == 'c' && p[1] == '[')
    {
        // c[a0.x + n], c[n + a0.x], c[a0.x] or c[n].
        p += 2;
        out->file = PD3DSPR_CONST;
        out->index = 0;
        bool any = false, number = false;
        while (*p && *p != ']')
        {
            // After the first term, each further term must be preceded by '+'.
            if (any && *p++ != '+')
                return as.Fail("bad relative address in '%s'", whole);
            // a0.x may appear once and the number once, so c[a0.x + a0.x] and c[1 + 2] are
            // refused. relative starts false because both callers zero the operand first.
            if (std::strncmp(p, "a0.x", 4) == 0 && !out->relative)
            {
                out->relative = true;
                p += 4;
            }
            else if (number || !Number(p, &out->index))
                return as.Fail("bad relative address in '%s'", whole);
            else
                number = true;
            any = true;
        }
        if (*p != ']' || !any)
            return as.Fail("bad relative address in '%s'", whole);
        ++p;
        // The offset alone must name a constant register, relative or not.
        if (out->index >= PD3D_VS_CONSTANTS)
            return as.Fail("constant offset out of range in '%s'", whole);
        return true;
    }
    const char letter = p[0];
    if (letter != 'r' && letter != 'v' && letter != 'c')
        return as.Fail("unknown register '%s'", whole);
    ++p;
    out->file = letter == 'r' ? PD3DSPR_TEMP : letter == 'v' ? PD3DSPR_INPUT : PD3DSPR_CONST;
    if (!Number(p, &out->index) || out->index >= FileSize(out->file))
        return as.Fail("unknown register '%s'", whole);
    return true;
}

int Lane(char c)
{
    switch (c)
    {
    case 'x': return 0;
    case 'y': return 1;
    case 'z': return 2;
    case 'w': return 3;
    default: return -1;
    }
}

bool Destination(Assembler &as, const char *text, PD3DShaderOperand *out)
{
    const char *p = text;
    *out = PD3DShaderOperand{};
    if (!Register(as, p, out, text))
        return false;
    if (out->relative)
        return as.Fail("a destination is not addressed relative to a0.x: '%s'", text);
    out->mask = 15;
    if (*p == '.')
    {
        ++p;
        out->mask = 0;
        // Lanes must come in strictly rising order: .xz passes while .zx and .xx fail. Any other
        // letter gives -1, which is never above last.
        int last = -1;
        while (*p)
        {
            const int lane = Lane(*p++);
            if (lane <= last)
                return as.Fail("bad write mask in '%s'", text);
            out->mask |= 1u << lane;
            last = lane;
        }
        if (!out->mask)
            return as.Fail("bad write mask in '%s'", text);
    }
    else if (*p)
        return as.Fail("unknown register '%s'", text);
    if (!Writable(out->file))
        return as.Fail("'%s' cannot be written", text);
    return true;
}

bool Source(Assembler &as, const char *text, PD3DShaderOperand *out)
{
    const char *p = text;
    *out = PD3DShaderOperand{};
    // Negation is a single leading '-'; when run, it applies after the swizzle.
    if (*p == '-')
    {
        out->negate = true;
        ++p;
    }
    if (!Register(as, p, out, text))
        return false;
    // The swizzle is the identity unless one is written. v0.xy becomes x, y, y, y, and c3.w
    // becomes w, w, w, w.
    for (uint8_t i = 0; i < 4; ++i)
        out->swizzle[i] = i;
    if (*p == '.')
    {
        ++p;
        uint32_t n = 0;
        while (*p)
        {
            const int lane = Lane(*p++);
            if (lane < 0 || n == 4)
                return as.Fail("bad swizzle in '%s'", text);
            out->swizzle[n++] = uint8_t(lane);
        }
        if (n == 0)
            return as.Fail("bad swizzle in '%s'", text);
        for (; n < 4; ++n) // a short swizzle repeats its last letter
            out->swizzle[n] = out->swizzle[n - 1];
    }
    else if (*p)
        return as.Fail("unknown register '%s'", text);
    if (!Readable(out->file))
        return as.Fail("'%s' cannot be read", text);
    return true;
}

// Assembles one instruction line (comment removed, not blank).
bool Instruction(Assembler &as, const char *begin, const char *end, PD3DShaderInstruction *out,
                 const OpInfo **info)
{
    while (begin < end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    const char *nameEnd = begin;
    while (nameEnd < end && *nameEnd != ' ' && *nameEnd != '\t')
        ++nameEnd;
    // Opcode names are under 16 characters, so a longer first word is simply unknown.
    char name[16];
    if (!Squeeze(begin, nameEnd, name, sizeof name))
        return as.Fail("unknown instruction");
    const OpInfo *op = nullptr;
    for (const OpInfo &o : kOps)
        if (std::strcmp(o.name, name) == 0)
            op = &o;
    if (!op)
        return as.Fail("unknown instruction '%s'", name);
    *info = op;
    *out = PD3DShaderInstruction{};
    out->opcode = op->opcode;
    out->sources = op->sources;
    // At most four operands, one destination and three sources, each squeezed into its own buffer
    // one line long.
    char operands[4][PD3D_VS_MAX_LINE];
    uint32_t count = 0;
    const char *p = nameEnd;
    // Splits at commas. The loop runs while p <= end, so the part after the last comma is taken.
    // An empty part is accepted as "no operands" only when it is the first part and nothing
    // follows the name, which then fails the count. An empty part anywhere else, as after a
    // trailing comma, is a missing operand. 'mad r0, v0, c1, r1' gives four parts.
    while (p <= end)
    {
        const char *comma = p;
        while (comma < end && *comma != ',')
            ++comma;
        // A fifth part is refused before it is copied.
        if (count == 4)
            return as.Fail("'%s' takes %u operands", name, op->sources + 1);
        if (!Squeeze(p, comma, operands[count], sizeof operands[count]))
            return as.Fail("operand too long");
        if (!operands[count][0])
        {
            if (count == 0 && comma == end)
                break;
            return as.Fail("missing operand");
        }
        ++count;
        p = comma + 1;
    }
    if (count != op->sources + 1)
        return as.Fail("'%s' takes %u operands, not %u", name, op->sources + 1, count);
    if (!Destination(as, operands[0], &out->dest))
        return false;
    for (uint32_t i = 0; i < op->sources; ++i)
        if (!Source(as, operands[i + 1], &out->src[i]))
            return false;
    if (const char *wrong = CheckInstruction(*out, *op))
        return as.Fail("%s", wrong);
    return true;
}
} // namespace

// Assembles vs.1.1 text into tokens: the version token, each instruction's opcode and parameter
// tokens, then the end token. It stops at the first error, which is written to error when a buffer
// is given.
bool PD3DAssembleShader(const char *text, uint32_t length, uint32_t *tokens, uint32_t *count,
                        char *error, uint32_t errorSize)
{
    // The error buffer is emptied first, so a caller sees no stale message after a success.
    Assembler as{error, errorSize, 0, false};
    if (error && errorSize)
        error[0] = 0;
    if (!text || !tokens || !count)
        return as.Fail("no text");
    if (length > PD3D_VS_MAX_TEXT)
        return as.Fail("the text is longer than %u characters", PD3D_VS_MAX_TEXT);
    const char *p = text;
    const char *const end = text + length;
    bool version = false, wroteOpos = false;
    uint32_t n = 0, slots = 0, instructions = 0;
    while (p < end)
    {
        ++as.line;
        const char *lineEnd = p;
        // A line ends at '\n' or a zero; a '\r' before the '\n' is blank space and is trimmed
        // below.
        while (lineEnd < end && *lineEnd != '\n' && *lineEnd != 0)
            ++lineEnd;
        const char *next = lineEnd < end ? lineEnd + 1 : end;
        if (lineEnd < end && *lineEnd == 0)
            next = end; // the text ends at a terminator
        // The length is checked on the raw line, comments included.
        if (lineEnd - p > int64_t(PD3D_VS_MAX_LINE))
            return as.Fail("line longer than %u characters", PD3D_VS_MAX_LINE);
        // Comments run from ';' or "//" to the end of the line.
        const char *codeEnd = p;
        while (codeEnd < lineEnd && *codeEnd != ';' &&
               !(*codeEnd == '/' && codeEnd + 1 < lineEnd && codeEnd[1] == '/'))
            ++codeEnd;
        while (codeEnd > p && std::isspace(static_cast<unsigned char>(codeEnd[-1])))
            --codeEnd;
        const char *start = p;
        while (start < codeEnd && std::isspace(static_cast<unsigned char>(*start)))
            ++start;
        p = next;
        if (start == codeEnd)
            continue;
        // The first line with code must be the version, in either spelling. Blanks are allowed
        // anywhere in it since it is squeezed, and it becomes the version token.
        if (!version)
        {
            char head[16];
            if (!Squeeze(start, codeEnd, head, sizeof head) ||
                (std::strcmp(head, "vs.1.1") != 0 && std::strcmp(head, "vs_1_1") != 0))
                return as.Fail("the text must begin with 'vs.1.1'");
            version = true;
            tokens[n++] = kVersion;
            continue;
        }
        PD3DShaderInstruction in;
        const OpInfo *op = nullptr;
        if (!Instruction(as, start, codeEnd, &in, &op))
            return false;
        // Both the number of instructions and the sum of their slots are limited: eight m4x4 cost
        // 32 slots, not 8.
        slots += op->slots;
        if (++instructions > PD3D_VS_MAX_INSTRUCTIONS || slots > PD3D_VS_SLOTS)
            return as.Fail("more than %u instruction slots", PD3D_VS_SLOTS);
        wroteOpos |= in.dest.file == PD3DSPR_RASTOUT && in.dest.index == 0;
        // Example: 'mad r0, v0, c1, r1' becomes the mad opcode with 4 in bits 24-27, then the
        // destination and three source tokens, five tokens in all.
        tokens[n++] = in.opcode | ((in.sources + 1) << 24);
        tokens[n++] = EncodeDest(in.dest);
        for (uint32_t i = 0; i < in.sources; ++i)
            tokens[n++] = EncodeSource(in.src[i]);
    }
    if (!version)
        return as.Fail("the text must begin with 'vs.1.1'");
    if (!wroteOpos)
        return as.Fail("oPos is never written");
    // The count includes the version and end tokens: 'vs.1.1' plus 'mov oPos, v0' gives 1 + 3 + 1
    // = 5 tokens.
    tokens[n++] = PD3DSIO_END;
    *count = n;
    return true;
}

// Reverses the assembler: it checks each instruction token by token under the same rules and fills
// out. It returns true only for a well-formed program that ends in the end token and writes oPos.
bool PD3DDecodeShader(const uint32_t *tokens, uint32_t maxTokens, PD3DShaderProgram *out,
                      uint32_t *tokensUsed)
{
    // Needs the version token and room for at least one more token.
    if (!tokens || !out || maxTokens < 2 || tokens[0] != kVersion)
        return false;
    // The program is filled from the start; after a false return it may be partly filled.
    out->count = out->slots = out->inputsRead = 0;
    bool wroteOpos = false;
    uint32_t i = 1;
    while (i < maxTokens)
    {
        const uint32_t token = tokens[i++];
        // tokensUsed counts up to and including the end token. It is set even when the program
        // never wrote oPos and false is returned.
        if (token == PD3DSIO_END)
        {
            if (tokensUsed)
                *tokensUsed = i;
            return wroteOpos;
        }
        const OpInfo *op = FindOp(token & 0xFFFF);
        // An instruction token must have zero bits 16-23 and 28-31 and a parameter count matching
        // its opcode. There must also be room in the program, and all its parameter tokens must
        // lie within maxTokens.
        if (!op || (token & 0xF0FF0000u) != 0 || ((token >> 24) & 15) != op->sources + 1 ||
            out->count == PD3D_VS_MAX_INSTRUCTIONS || i + op->sources + 1 > maxTokens)
            return false;
        out->slots += op->slots;
        if (out->slots > PD3D_VS_SLOTS)
            return false;
        PD3DShaderInstruction &in = out->code[out->count++];
        in = PD3DShaderInstruction{};
        in.opcode = op->opcode;
        in.sources = op->sources;
        const uint32_t d = tokens[i++];
        // A destination may set only the parameter bit, file, mask and index. Bits 11-15 (the
        // relative bit among them) and 20-27 (swizzle and negate) must be zero.
        if (!(d & kParam) || (d & 0x0FF0F800u))
            return false;
        in.dest.file = (d >> 28) & 7;
        in.dest.index = d & 0x7FF;
        in.dest.mask = (d >> 16) & 15;
        for (uint32_t k = 0; k < op->sources; ++k)
        {
            const uint32_t s = tokens[i++];
            // A source may set the parameter bit, file, index, relative bit 13, swizzle and
            // negate. Bits 11, 12, 14, 15 and 25-27 must be zero.
            if (!(s & kParam) || (s & 0x0E00D800u))
                return false;
            PD3DShaderOperand &src = in.src[k];
            src.file = (s >> 28) & 7;
            src.index = s & 0x7FF;
            src.negate = (s & kNegate) != 0;
            src.relative = (s & kRelative) != 0;
            for (uint32_t lane = 0; lane < 4; ++lane)
                src.swizzle[lane] = uint8_t((s >> (16 + 2 * lane)) & 3);
            // inputsRead gets one bit per input register read. The bound is tested here because
            // CheckInstruction runs only after all operands are read.
            if (src.file == PD3DSPR_INPUT && src.index < PD3D_VS_INPUTS)
                out->inputsRead |= 1u << src.index;
        }
        // These are the assembler's own rules, so a decoded program keeps every register within
        // its file.
        if (CheckInstruction(in, *op))
            return false;
        wroteOpos |= in.dest.file == PD3DSPR_RASTOUT && in.dest.index == 0;
    }
    // Running out of tokens before the end token fails.
    return false;
}

namespace
{
void RegisterName(PD3DTextOut &t, uint32_t file, uint32_t index, bool relative)
{
    switch (file)
    {
    case PD3DSPR_TEMP: t.Add("r%u", index); break;
    case PD3DSPR_INPUT: t.Add("v%u", index); break;
    case PD3DSPR_CONST:
        if (relative)
            t.Add("c[a0.x + %u]", index);
        else
            t.Add("c%u", index);
        break;
    case PD3DSPR_ADDR: t.Add("a0"); break;
    case PD3DSPR_RASTOUT: t.Add("%s", index == 0 ? "oPos" : index == 1 ? "oFog" : "oPts"); break;
    case PD3DSPR_ATTROUT: t.Add("oD%u", index); break;
    default: t.Add("oT%u", index); break;
    }
}
} // namespace

// Writes the program as vs.1.1 text, one instruction per line. A full mask and an identity swizzle
// are left out, the assembler's defaults, and a relative constant is written as c[a0.x + n], which
// the assembler reads back. The text therefore assembles to the same instructions.
bool PD3DDisassembleShader(const PD3DShaderProgram &program, char *text, uint32_t size)
{
    if (!text || size == 0)
        return false;
    PD3DTextOut t{text, size, 0, true};
    t.Add("vs.1.1\n");
    static const char kLanes[] = "xyzw";
    for (uint32_t i = 0; i < program.count; ++i)
    {
        const PD3DShaderInstruction &in = program.code[i];
        t.Add("%s ", FindOp(in.opcode)->name);
        RegisterName(t, in.dest.file, in.dest.index, false);
        if (in.dest.mask != 15)
        {
            t.Add(".");
            for (uint32_t lane = 0; lane < 4; ++lane)
                if (in.dest.mask & (1u << lane))
                    t.Add("%c", kLanes[lane]);
        }
        for (uint32_t k = 0; k < in.sources; ++k)
        {
            const PD3DShaderOperand &s = in.src[k];
            t.Add(", %s", s.negate ? "-" : "");
            RegisterName(t, s.file, s.index, s.relative);
            if (s.swizzle[0] != 0 || s.swizzle[1] != 1 || s.swizzle[2] != 2 || s.swizzle[3] != 3)
                t.Add(".%c%c%c%c", kLanes[s.swizzle[0]], kLanes[s.swizzle[1]], kLanes[s.swizzle[2]],
                      kLanes[s.swizzle[3]]);
        }
        t.Add("\n");
    }
    // When the text writer fails, the text is left empty rather than cut short.
    if (!t.ok)
        text[0] = 0;
    return t.ok;
}

// ---- Declarations ----------------------------------------------------------------------

namespace
{
// Bytes per element of the types a declaration may bind; 0 refuses any other type.
uint32_t TypeSize(uint32_t type)
{
    switch (type)
    {
    case D3DVSDT_FLOAT2: return 8;
    case D3DVSDT_FLOAT3: return 12;
    case D3DVSDT_D3DCOLOR: return 4;
    case D3DVSDT_SHORT2: return 4;
    case D3DVSDT_SHORT4: return 8;
    default: return 0;
    }
}
} // namespace

// Reads a stream-0 vertex declaration into an offset and a type for each input register, plus the
// stride and the number of tokens used.
bool PD3DParseDeclaration(const uint32_t *tokens, uint32_t maxTokens, PD3DDeclaration *out)
{
    // Only stream 0 is accepted, and its token must come first.
    if (!tokens || !out || maxTokens == 0 || tokens[0] != D3DVSD_STREAM(0))
        return false;
    // Unbound registers are marked by offset -1.
    for (uint32_t r = 0; r < PD3D_VS_INPUTS; ++r)
    {
        out->offset[r] = -1;
        out->type[r] = 0;
    }
    uint32_t offset = 0;
    // The end token must come within maxTokens and within PD3D_VS_MAX_DECLARATION, or the
    // declaration fails.
    for (uint32_t i = 1; i < maxTokens && i < PD3D_VS_MAX_DECLARATION; ++i)
    {
        const uint32_t t = tokens[i];
        if (t == D3DVSD_END())
        {
            // The stride is the summed size and must be nonzero. Example: stream 0, a FLOAT3 into
            // v0, a D3DCOLOR into v3, a two-dword skip and the end put v0 at 0 and v3 at 12,
            // giving stride 12 + 4 + 8 = 24 and 5 tokens.
            out->stride = offset;
            out->tokens = i + 1;
            return offset > 0;
        }
        // Skip tokens step over 1 to 64 dwords of the vertex without binding a register.
        if ((t & 0xF0000000u) == 0x50000000u && (t & 0xFFFF) == 0)
        {
            const uint32_t dwords = (t >> 16) & 0xFFF;
            if (dwords == 0 || dwords > 64)
                return false;
            offset += 4 * dwords;
        }
        else if ((t & 0xF000FFF0u) == 0x40000000u)
        {
            // Register tokens name the register in bits 0-3 and the type in bits 16-27. A register
            // bound twice or a type without a size fails.
            const uint32_t reg = t & 0xF, type = (t >> 16) & 0xFFF;
            if (!TypeSize(type) || out->offset[reg] >= 0)
                return false;
            out->offset[reg] = int32_t(offset);
            out->type[reg] = type;
            offset += TypeSize(type);
        }
        else
            return false;
        // A vertex may not exceed 1024 bytes.
        if (offset > 1024)
            return false;
    }
    return false;
}

// Fills every input register for one vertex from its bytes at the declaration's offsets.
void PD3DReadInputs(const PD3DDeclaration &decl, const uint8_t *vertex,
                    float inputs[PD3D_VS_INPUTS][4])
{
    for (uint32_t r = 0; r < PD3D_VS_INPUTS; ++r)
    {
        // Unbound registers and missing lanes read as 0, with w as 1: a FLOAT2 gives (x, y, 0, 1).
        float *v = inputs[r];
        v[0] = v[1] = v[2] = 0.0f;
        v[3] = 1.0f;
        if (decl.offset[r] < 0)
            continue;
        const uint8_t *p = vertex + decl.offset[r];
        switch (decl.type[r])
        {
        case D3DVSDT_FLOAT2: std::memcpy(v, p, 8); break;
        case D3DVSDT_FLOAT3: std::memcpy(v, p, 12); break;
        // Bytes 2, 1 and 0 go to red, green and blue. A byte of 255 reads as 1.0 and 51 as 0.2.
        case D3DVSDT_D3DCOLOR: // bytes B, G, R, A
            v[0] = float(p[2]) / 255.0f;
            v[1] = float(p[1]) / 255.0f;
            v[2] = float(p[0]) / 255.0f;
            v[3] = float(p[3]) / 255.0f;
            break;
        // Shorts are not normalised: -3 reads as -3.0.
        default: // SHORT2, SHORT4
        {
            const uint32_t n = decl.type[r] == D3DVSDT_SHORT4 ? 4 : 2;
            for (uint32_t k = 0; k < n; ++k)
            {
                int16_t s;
                std::memcpy(&s, p + 2 * k, 2);
                v[k] = float(s);
            }
        }
        }
    }
}

// ---- Interpreter -----------------------------------------------------------------------

namespace
{
struct Machine
{
    // constants and inputs are borrowed from PD3DRunShader's caller; temps, outs and a0 start over
    // on each run.
    const float (*constants)[4];
    const float (*inputs)[4];
    float temps[PD3D_VS_TEMPS][4];
    float outs[3 + 2 + PD3D_VS_TEXCOORDS][4]; // oPos oFog oPts, oD0 oD1, oT0-oT3
    int32_t a0;
};

void Fetch(const Machine &m, const PD3DShaderOperand &s, float out[4])
{
    static const float kZero[4] = {0, 0, 0, 0};
    const float *r = kZero;
    switch (s.file)
    {
    case PD3DSPR_TEMP: r = m.temps[s.index]; break;
    case PD3DSPR_INPUT: r = m.inputs[s.index]; break;
    default:
    {
        // A relative read adds a0 and reads zeros outside the constant file: c[a0.x + 5] with a0 =
        // -10 reads (0, 0, 0, 0).
        const int64_t index = int64_t(s.index) + (s.relative ? m.a0 : 0);
        if (index >= 0 && index < int64_t(PD3D_VS_CONSTANTS))
            r = m.constants[index];
    }
    }
    // The swizzle is applied first, then the negation.
    for (uint32_t i = 0; i < 4; ++i)
        out[i] = s.negate ? -r[s.swizzle[i]] : r[s.swizzle[i]];
}

// a0 never gets here, because a mov to a0 returns from Step early.
float *Target(Machine &m, const PD3DShaderOperand &d)
{
    switch (d.file)
    {
    case PD3DSPR_TEMP: return m.temps[d.index];
    case PD3DSPR_RASTOUT: return m.outs[d.index];
    case PD3DSPR_ATTROUT: return m.outs[3 + d.index];
    default: return m.outs[5 + d.index];
    }
}

float Dot(const float *a, const float *b, uint32_t n)
{
    float sum = 0;
    for (uint32_t i = 0; i < n; ++i)
        sum += a[i] * b[i];
    return sum;
}

void Step(Machine &m, const PD3DShaderInstruction &in)
{
    float a[4] = {}, b[4] = {}, c[4] = {}, r[4] = {};
    if (in.sources > 0)
        Fetch(m, in.src[0], a);
    // The macros skip the second fetch: their second operand is the matrix, read row by row from
    // the constants below.
    if (in.sources > 1 && in.opcode < PD3DSIO_M4x4)
        Fetch(m, in.src[1], b);
    if (in.sources > 2)
        Fetch(m, in.src[2], c);
    constexpr float kInf = std::numeric_limits<float>::infinity();
    switch (in.opcode)
    {
    case PD3DSIO_MOV:
        if (in.dest.file == PD3DSPR_ADDR)
        {
            // a0 takes the floor: 1.7 gives 1 and -0.5 gives -1.
            const float f = std::floor(a[0]);
            // Far off (or not a number): every relative read gives 0.
            m.a0 = f >= -1024.0f && f <= 1024.0f ? int32_t(f) : -65536;
            return;
        }
        for (int i = 0; i < 4; ++i)
            r[i] = a[i];
        break;
    case PD3DSIO_ADD:
        for (int i = 0; i < 4; ++i)
            r[i] = a[i] + b[i];
        break;
    case PD3DSIO_SUB:
        for (int i = 0; i < 4; ++i)
            r[i] = a[i] - b[i];
        break;
    case PD3DSIO_MUL:
        for (int i = 0; i < 4; ++i)
            r[i] = a[i] * b[i];
        break;
    case PD3DSIO_MAD:
        for (int i = 0; i < 4; ++i)
            r[i] = a[i] * b[i] + c[i];
        break;
    case PD3DSIO_MAX:
        // With a NaN in a, the comparison fails and b is taken.
        for (int i = 0; i < 4; ++i)
            r[i] = a[i] >= b[i] ? a[i] : b[i];
        break;
    case PD3DSIO_SLT:
        for (int i = 0; i < 4; ++i)
            r[i] = a[i] < b[i] ? 1.0f : 0.0f;
        break;
    case PD3DSIO_SGE:
        for (int i = 0; i < 4; ++i)
            r[i] = a[i] >= b[i] ? 1.0f : 0.0f;
        break;
    case PD3DSIO_RCP:
    {
        // rcp reads the source's w lane, so 'rcp r0, v0.x' works because the swizzle copies x into
        // w. 0 and -0 give +infinity, and 1 gives exactly 1.
        const float x = a[3];
        const float v = x == 0.0f ? kInf : x == 1.0f ? 1.0f : 1.0f / x;
        r[0] = r[1] = r[2] = r[3] = v;
        break;
    }
    case PD3DSIO_RSQ:
    {
        // rsq takes the absolute value first: -4 gives 0.5 and 0 gives +infinity.
        const float x = std::fabs(a[3]);
        const float v = x == 0.0f ? kInf : x == 1.0f ? 1.0f : 1.0f / std::sqrt(x);
        r[0] = r[1] = r[2] = r[3] = v;
        break;
    }
    case PD3DSIO_DP3: r[0] = r[1] = r[2] = r[3] = Dot(a, b, 3); break;
    case PD3DSIO_DP4: r[0] = r[1] = r[2] = r[3] = Dot(a, b, 4); break;
    case PD3DSIO_DST:
        r[0] = 1.0f;
        r[1] = a[1] * b[1];
        r[2] = a[2];
        r[3] = b[3];
        break;
    case PD3DSIO_LIT:
    {
        r[0] = 1.0f;
        r[1] = r[2] = 0.0f;
        r[3] = 1.0f;
        // The exponent is clamped to [-128, 128]. Example: a = (0.5, 0.25, 0, 2) gives (1, 0.5,
        // 0.0625, 1); with a.x <= 0 both middle lanes stay 0.
        const float power = std::fmax(-128.0f, std::fmin(128.0f, a[3]));
        if (a[0] > 0.0f)
        {
            r[1] = a[0];
            if (a[1] > 0.0f)
                r[2] = std::pow(a[1], power);
        }
        break;
    }
    case PD3DSIO_FRC:
        // frc(-1.25) is 0.75. All four lanes are computed, though only x and y may be written.
        for (int i = 0; i < 4; ++i)
            r[i] = a[i] - std::floor(a[i]);
        break;
    default: // the macros: rows of dot products with consecutive constant registers
    {
        // m4x4 r0, v0, c4 sets r0.x to v0 · c4 and so on through r0.w to v0 · c7; m3x3 uses only
        // x, y and z of both.
        const uint32_t rows = in.opcode == PD3DSIO_M4x4 ? 4 : 3;
        const uint32_t width = in.opcode == PD3DSIO_M3x3 ? 3 : 4;
        for (uint32_t row = 0; row < rows; ++row)
            r[row] = Dot(a, m.constants[in.src[1].index + row], width);
        // A three-row macro leaves w as it was.
        float *t = Target(m, in.dest);
        for (uint32_t i = 0; i < rows; ++i)
            if (in.dest.mask & (1u << i))
                t[i] = r[i];
        return;
    }
    }
    float *t = Target(m, in.dest);
    for (uint32_t i = 0; i < 4; ++i)
        if (in.dest.mask & (1u << i))
            t[i] = r[i];
}

float Clamp01(float v)
{
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; // NaN gives 0
}
} // namespace

// Runs each instruction once, in order, over one vertex; the program has no branches.
void PD3DRunShader(const PD3DShaderProgram &program, const float constants[][4],
                   const float inputs[PD3D_VS_INPUTS][4], PD3DShaderOutput *out)
{
    Machine m;
    m.constants = constants;
    m.inputs = inputs;
    // Defaults for outputs a shader may leave unwritten: position and specular 0, fog and point
    // size 1, diffuse (1, 1, 1, 1) and each texture coordinate (0, 0, 0, 1).
    std::memset(m.temps, 0, sizeof m.temps);
    std::memset(m.outs, 0, sizeof m.outs);
    m.outs[1][0] = 1.0f; // oFog
    m.outs[2][0] = 1.0f; // oPts
    for (int i = 0; i < 4; ++i)
        m.outs[3][i] = 1.0f; // oD0
    for (uint32_t t = 0; t < PD3D_VS_TEXCOORDS; ++t)
        m.outs[5 + t][3] = 1.0f;
    m.a0 = 0;
    for (uint32_t i = 0; i < program.count; ++i)
        Step(m, program.code[i]);
    // Colours are clamped to [0, 1]; position and texture coordinates pass through as computed.
    for (int i = 0; i < 4; ++i)
    {
        out->position[i] = m.outs[0][i];
        out->diffuse[i] = Clamp01(m.outs[3][i]);
        out->specular[i] = Clamp01(m.outs[4][i]);
        for (uint32_t t = 0; t < PD3D_VS_TEXCOORDS; ++t)
            out->tex[t][i] = m.outs[5 + t][i];
    }
    // Fog 1.7 becomes 1. Point size 300 becomes 256, and -2 becomes 0.
    out->fog = Clamp01(m.outs[1][0]);
    const float size = m.outs[2][0];
    out->pointSize = size > 0.0f ? (size < 256.0f ? size : 256.0f) : 0.0f; // NaN gives 0
}
