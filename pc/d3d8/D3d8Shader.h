// The vertex-shader half of the Direct3D 8 device: the vs.1.1 assembler (text to tokens, with
// errors that name the line), the token decoder that checks a token list before the device keeps
// it, the disassembler (tokens back to text), vertex declarations, and the interpreter that runs
// a decoded shader on one vertex. The device runs every declared shader on the CPU with this
// interpreter and draws the transformed vertices it gives.
//
// The meanings the device fixes, in one place (the interpreter):
// - a swizzle shorter than four letters repeats its last letter (".xw" is .xwww);
// - rcp and rsq read the w lane of their swizzled source (.w when no swizzle is written);
//   rcp of 0 and rsq of 0 give +infinity, rsq takes the magnitude;
// - `mov a0.x` floors its source; a relative read outside c0-c95 gives (0, 0, 0, 0);
// - frc writes only .x and .y; lit clamps its power to -128..128; m4x3 and m3x3 write only
//   .x, .y and .z (w stays as it was whatever the mask);
// - oFog.x is a fog factor, clamped to 0..1 (colour x f + fog colour x (1 - f));
//   oPts.x is the point size in pixels, clamped to 0..256; oD0 and oD1 are clamped to 0..1;
// - D3DCOLOR inputs give x = red, y = green, z = blue, w = alpha, each /255; SHORT inputs are
//   not normalised; FLOAT2 and FLOAT3 inputs are completed with 0 and 1.
// Unwritten outputs: oD0 (1, 1, 1, 1), oD1 (0, 0, 0, 0), oT (0, 0, 0, 1), oFog 1, oPts 1.
// The point size is in pixels (POINTSCALEENABLE is kept only); POINTSPRITEENABLE spreads the
// textures across each point.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

// Appends formatted text to a bounded buffer; ok turns false once something does not fit, and
// nothing more is added after that.
struct PD3DTextOut
{
    char *text;
    uint32_t size;
    uint32_t used;
    bool ok;
    void Add(const char *format, ...) __attribute__((format(printf, 2, 3)))
    {
        if (!ok)
            return;
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(text + used, size - used, format, args);
        va_end(args);
        if (n < 0 || uint32_t(n) >= size - used)
            ok = false;
        else
            used += uint32_t(n);
    }
};

constexpr uint32_t PD3D_VS_INPUTS = 16;
constexpr uint32_t PD3D_VS_TEMPS = 12;
constexpr uint32_t PD3D_VS_CONSTANTS = 96;
constexpr uint32_t PD3D_VS_TEXCOORDS = 4;
constexpr uint32_t PD3D_VS_SLOTS = 128; // instruction slots, a macro at its expanded size
constexpr uint32_t PD3D_VS_MAX_INSTRUCTIONS = 128;
constexpr uint32_t PD3D_VS_MAX_TOKENS = 2 + PD3D_VS_MAX_INSTRUCTIONS * 5;
constexpr uint32_t PD3D_VS_MAX_LINE = 256;        // characters of a text line
constexpr uint32_t PD3D_VS_MAX_TEXT = 64 * 1024;  // characters of a whole text
constexpr uint32_t PD3D_VS_MAX_DECLARATION = 256; // tokens of a declaration

// Opcodes of the instruction tokens.
enum : uint32_t
{
    PD3DSIO_MOV = 1,
    PD3DSIO_ADD = 2,
    PD3DSIO_SUB = 3,
    PD3DSIO_MAD = 4,
    PD3DSIO_MUL = 5,
    PD3DSIO_RCP = 6,
    PD3DSIO_RSQ = 7,
    PD3DSIO_DP3 = 8,
    PD3DSIO_DP4 = 9,
    PD3DSIO_MAX = 11,
    PD3DSIO_SLT = 12,
    PD3DSIO_SGE = 13,
    PD3DSIO_LIT = 16,
    PD3DSIO_DST = 17,
    PD3DSIO_FRC = 19,
    PD3DSIO_M4x4 = 20,
    PD3DSIO_M4x3 = 21,
    PD3DSIO_M3x3 = 23,
    PD3DSIO_END = 0xFFFF,
};

// Register files of the parameter tokens.
enum : uint32_t
{
    PD3DSPR_TEMP = 0,    // r0-r11
    PD3DSPR_INPUT = 1,   // v0-v15
    PD3DSPR_CONST = 2,   // c0-c95
    PD3DSPR_ADDR = 3,    // a0
    PD3DSPR_RASTOUT = 4, // 0 oPos, 1 oFog, 2 oPts
    PD3DSPR_ATTROUT = 5, // oD0, oD1
    PD3DSPR_TEXOUT = 6,  // oT0-oT3
};

// One operand of a decoded instruction.
struct PD3DShaderOperand
{
    uint32_t file;
    uint32_t index;
    uint32_t mask;      // destination: write mask, bit 0 x ... bit 3 w
    uint8_t swizzle[4]; // source: the lane read for each lane
    bool negate;        // source
    bool relative;      // source: c[a0.x + index]
};

struct PD3DShaderInstruction
{
    uint32_t opcode;
    uint32_t sources;
    PD3DShaderOperand dest;
    PD3DShaderOperand src[3];
};

// A checked shader: its instructions and which inputs it reads.
struct PD3DShaderProgram
{
    PD3DShaderInstruction code[PD3D_VS_MAX_INSTRUCTIONS];
    uint32_t count;
    uint32_t slots;
    uint32_t inputsRead; // bit n: v n
};

// Declaration token encoding: STREAM(n), REG(register, type), SKIP(dwords), END.
struct PD3DDeclaration
{
    uint32_t stride;                // bytes of one vertex
    int32_t offset[PD3D_VS_INPUTS]; // byte offset of each input register, -1 when absent
    uint32_t type[PD3D_VS_INPUTS];
    uint32_t tokens; // the declaration's length in tokens, END included
};

// Assembles vs.1.1 text (length characters, no terminator needed) into tokens (at most
// PD3D_VS_MAX_TOKENS). True on success with *count set; else a message naming the line
// ("line 3: unknown instruction 'mvo'") in error (errorSize bytes, always terminated).
bool PD3DAssembleShader(const char *text, uint32_t length, uint32_t *tokens, uint32_t *count,
                        char *error, uint32_t errorSize);
// Checks a token list (ending with the end token, at most maxTokens read) and decodes it; false
// for anything the interpreter cannot run. *tokensUsed is the list's length.
bool PD3DDecodeShader(const uint32_t *tokens, uint32_t maxTokens, PD3DShaderProgram *out,
                      uint32_t *tokensUsed);
// Writes a decoded shader as text, one instruction a line; false when size is too small.
bool PD3DDisassembleShader(const PD3DShaderProgram &program, char *text, uint32_t size);
// Checks a declaration (at most maxTokens read); false when it is not one the device takes.
bool PD3DParseDeclaration(const uint32_t *tokens, uint32_t maxTokens, PD3DDeclaration *out);
// Reads the declared inputs of one vertex.
void PD3DReadInputs(const PD3DDeclaration &declaration, const uint8_t *vertex,
                    float inputs[PD3D_VS_INPUTS][4]);

// What a shader gives for one vertex.
struct PD3DShaderOutput
{
    float position[4];
    float diffuse[4];
    float specular[4];
    float tex[PD3D_VS_TEXCOORDS][4];
    float fog;
    float pointSize;
};
// Runs a decoded shader on one vertex.
void PD3DRunShader(const PD3DShaderProgram &program, const float constants[][4],
                   const float inputs[PD3D_VS_INPUTS][4], PD3DShaderOutput *out);

// A shader of the device: its checked code and declaration, and what the device's back end
// keeps for it (its OpenGL program), or null.
struct PD3DVertexShader
{
    PD3DShaderProgram program;
    PD3DDeclaration declaration;
    void *backEnd;
};

// Writes an OpenGL vertex shader (GLSL 1.30) that runs the program with the interpreter's
// meanings. Uniforms: c[96] the constants, uView the viewport (x, y, width, height), uDepth its
// depth range, uInf +infinity; attribute vN for each input read. Outputs vDiffuse, vSpecular,
// vT0-vT3, vFog and the position placed as the pre-transformed path places a pixel. With
// capture, also xPos, xD0, xD1, xT0-xT3 and xMisc (fog, point size) as the interpreter gives
// them. False when size is too small.
bool PD3DTranslateShader(const PD3DShaderProgram &program, bool capture, char *text, uint32_t size);

// Makes every device run its shaders with the interpreter (1) or its own way (0, the default:
// the OpenGL device translates them to GLSL; the recording device interprets them anyway).
void PD3DUseShaderInterpreter(int32_t on);
bool PD3DShaderInterpreterUsed();
