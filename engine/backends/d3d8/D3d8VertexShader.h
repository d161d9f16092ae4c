// The Direct3D 8 back end's generated vertex shaders. Every vertex that is not already in
// screen space goes through vs.1.1 text written here for the drawing key (bzgDX8State.key) and
// the vertex format of the buffer, assembled once per combination and kept in a list for the
// device's life. Beside it: the declaration that steps over a whole vertex of the format and
// declares only the inputs the text reads, and the frame constants c0-c3.
//
// Inputs the text reads but the format lacks, an over-long text and anything the device's
// assembler refuses (128 instruction slots, r0-r11, one constant register per instruction) give
// handle 0: the record keeps it, nothing draws with it and it is not retried.
#pragma once

#include "backends/d3d8/D3d8State.h"

#include <cstdint>

constexpr uint32_t BZ_DX8_SHADER_TEXT_SIZE = 20480;
constexpr uint32_t BZ_DX8_SHADER_LINE_SIZE = 64;
constexpr uint32_t BZ_DX8_DECLARATION_SIZE = 256;

struct bzDX8VertexShaderRecord
{
    bzDX8VertexShaderRecord *next;
    uint8_t stage[4];
    uint8_t flags[4];
    int32_t lightCount;
    uint8_t lightKind[8];
    uint32_t format;
    uint32_t handle; // 0 when assembly failed
};

// The generator's buffers and the shader list (one record, static storage).
struct bzDX8ShaderGen
{
    char text[BZ_DX8_SHADER_TEXT_SIZE];
    uint32_t length; // characters written, without the NUL
    uint32_t lines;
    int32_t failed; // 1 once a line did not fit or the text read an input the format lacks
    char source[8]; // register holding the position being transformed
    char normal[8]; // register holding the normal
    uint32_t declaration[BZ_DX8_DECLARATION_SIZE];
    uint32_t declarationLength; // tokens, the END token included
    // Token indices of the placeholders (-1: none).
    int32_t pretransformed[4], positions[4], normals[4], colours[4], textures[4];
    int32_t particle, weights, indices;
    uint32_t colourCount, textureCount;
    uint32_t nextInput;
    bzDX8VertexShaderRecord *list; // newest first
    int32_t pool;                  // record pool id, 0 when none
    uint32_t searches;             // walks of the list (a hint that matched costs none)
    uint32_t serial;               // the list's number, new with each list (hints check it)
};

extern bzDX8ShaderGen bzgDX8ShaderGen;

// Clears the key, marks every cached constant unknown and makes the record pool.
void InitVertexShaderState();
// Deletes every shader of the list and the record pool.
void ReleaseVertexShaders();
// c0-c3 in register order.
void DX8_SetFrameShaderConstants();
// Slot PDSetFrameShaderConstants, at frame start: c0-c3, then the frame switched to the screen
// texture when rendering to it.
void DX8_StartFrame();

// The declaration of a format: stream 0, one SKIP per vertex item, END.
void BuildShaderDeclaration(uint32_t format);
// The declaration and the text for the current key; 0 when the text is unusable (failed set).
int32_t BuildVertexShaderText(uint32_t format);
// Appends one line: "VECTOR_SOURCE" becomes the source register, then %d and %s take the
// arguments. A line or text that does not fit sets failed and writes nothing.
void AppendShaderLine(const char *line, ...) __attribute__((format(printf, 1, 2)));
// The device shader of the text and declaration, 0 on failure.
uint32_t AssembleVertexShader(const char *text, uint32_t length, const uint32_t *declaration);
