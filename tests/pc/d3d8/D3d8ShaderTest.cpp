// The vs.1.1 assembler, disassembler and interpreter of the device's vertex shaders: each
// instruction, macro, swizzle, mask and address form against results worked out by hand; bad
// text refused with the line named; declarations; a bounded fuzz of the assembler.
#include "pc/d3d8/D3d8.h"
#include "pc/d3d8/D3d8Shader.h"

#include "D3d8ShaderCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{

// The registers a case sets: constants and inputs by number.
struct Registers
{
    // Constants run c0 to c95, matching the assembler's refusal of c96. The inputs number
    // PD3D_VS_INPUTS.
    float c[96][4] = {};
    float v[PD3D_VS_INPUTS][4] = {};
};

// Assembles text, checks that it decodes, and runs it on one vertex.
bool RunText(const std::string &text, const Registers &regs, PD3DShaderOutput *out,
             std::string *error = nullptr)
{
    uint32_t tokens[PD3D_VS_MAX_TOKENS];
    uint32_t count = 0;
    char message[256];
    if (!PD3DAssembleShader(text.data(), uint32_t(text.size()), tokens, &count, message,
                            sizeof message))
    {
        if (error)
            *error = message;
        return false;
    }
    // The program is static to keep a large struct off the stack, so RunText is not reentrant.
    static PD3DShaderProgram program;
    uint32_t used = 0;
    // Requiring used == count shows the decoder read every token up to and including the end, with
    // nothing left over.
    if (!PD3DDecodeShader(tokens, count, &program, &used) || used != count)
        return false;
    PD3DRunShader(program, regs.c, regs.v, out);
    return true;
}

void ExpectVec(const float *got, const Vec &want, const std::string &what)
{
    for (int i = 0; i < 4; ++i)
    {
        // An infinite lane is compared exactly, because EXPECT_NEAR would take inf - inf, which is
        // NaN, and fail.
        if (std::isinf(want.v[i]))
            EXPECT_EQ(got[i], want.v[i]) << what << " lane " << i;
        else
            EXPECT_NEAR(got[i], want.v[i], 1e-5f) << what << " lane " << i;
    }
}

TEST(D3d8ShaderTest, EachInstructionGivesTheHandWorkedResult)
{
    Registers regs;
    const float v0[4] = {1, 2, 3, 4}, v1[4] = {0.5f, -1, 2, 0.25f};
    std::memcpy(regs.v[0], v0, 16);
    std::memcpy(regs.v[1], v1, 16);
    FillCaseConstants(regs.c);

    for (const InstructionCase &c : kInstructionCases)
    {
        PD3DShaderOutput out;
        std::string error;
        // Each case is prefixed with a write to oPos, because text that never writes oPos is
        // refused.
        const std::string text = std::string("vs.1.1\nmov oPos, v0\n") + c.lines + "\n";
        ASSERT_TRUE(RunText(text, regs, &out, &error)) << c.lines << ": " << error;
        // The expected result is read from texture output 0, so each case's lines must end by
        // writing oT0.
        ExpectVec(out.tex[0], c.expected, c.lines);
    }
}

// Every line form the back end's shader generator writes (its templates with registers
// filled in: r6 the transformed source, r7 the normal, r9 a numbered temporary, v1 an input,
// c22 a constant, oT1 a texture output), blanks as the templates have them.
TEST(D3d8ShaderTest, EveryGeneratedLineFormAssembles)
{
    for (const char *line : kGeneratedLines)
    {
        const std::string text = std::string("vs.1.1\nmov oPos, v0\n") + line + "\n";
        uint32_t tokens[PD3D_VS_MAX_TOKENS];
        uint32_t count = 0;
        char error[256];
        EXPECT_TRUE(PD3DAssembleShader(text.data(), uint32_t(text.size()), tokens, &count, error,
                                       sizeof error))
            << line << ": " << error;
    }
}

TEST(D3d8ShaderTest, OutputsAreClampedAndDefaulted)
{
    Registers regs;
    const float c0[4] = {1.5f, -0.5f, 0.25f, 2}, c1[4] = {0.3f, 0, 0, 0};
    std::memcpy(regs.c[0], c0, 16);
    std::memcpy(regs.c[1], c1, 16);
    PD3DShaderOutput out;
    // Only oPos is written here, so every other output shows its default: diffuse 1, specular 0,
    // texture (0, 0, 0, 1), fog 1, point size 1.
    ASSERT_TRUE(RunText("vs.1.1\nmov oPos, c0\n", regs, &out));
    ExpectVec(out.position, {{1.5f, -0.5f, 0.25f, 2}}, "position is not clamped");
    ExpectVec(out.diffuse, {{1, 1, 1, 1}}, "unwritten diffuse");
    ExpectVec(out.specular, {{0, 0, 0, 0}}, "unwritten specular");
    ExpectVec(out.tex[3], {{0, 0, 0, 1}}, "unwritten texture set");
    EXPECT_EQ(out.fog, 1.0f);
    EXPECT_EQ(out.pointSize, 1.0f);
    // c0 = (1.5, -0.5, 0.25, 2) written to oD0 clamps to (1, 0, 0.25, 1). oD1.xyz gets 0.25, and
    // its unwritten w stays 0. The point size keeps 2, so it is not clamped to 1.
    ASSERT_TRUE(RunText("vs.1.1\nmov oPos, c0\nmov oD0, c0\nmov oD1.xyz, c0.zzz\nmov oFog.x, "
                        "c1.x\nmov oPts.x, c0.w\n",
                        regs, &out));
    ExpectVec(out.diffuse, {{1, 0, 0.25f, 1}}, "diffuse clamped");
    ExpectVec(out.specular, {{0.25f, 0.25f, 0.25f, 0}}, "specular");
    EXPECT_NEAR(out.fog, 0.3f, 1e-6f);
    EXPECT_EQ(out.pointSize, 2.0f);
    // Fog of -1.5 clamps to 0. On the next run, 1.5 clamps to 1 and a point size of -2 clamps to
    // 0.
    ASSERT_TRUE(RunText("vs.1.1\nmov oPos, c0\nmov oFog.x, -c0.x\n", regs, &out));
    EXPECT_EQ(out.fog, 0.0f);
    ASSERT_TRUE(RunText("vs.1.1\nmov oPos, c0\nmov oFog, c0.x\nmov oPts.x, -c0.w\n", regs, &out));
    EXPECT_EQ(out.fog, 1.0f);
    EXPECT_EQ(out.pointSize, 0.0f);
    // The reciprocal of c1.y = 0 is infinite, and the point size clamps it to 256.
    ASSERT_TRUE(RunText("vs.1.1\nmov oPos, c0\nrcp oPts.x, c1.y\n", regs, &out));
    EXPECT_EQ(out.pointSize, 256.0f);
}

TEST(D3d8ShaderTest, DeclaredInputsAreReadAsTheirTypes)
{
    const uint32_t decl[] = {D3DVSD_STREAM(0),
                             D3DVSD_REG(0, D3DVSDT_FLOAT3),
                             D3DVSD_SKIP(2),
                             D3DVSD_REG(3, D3DVSDT_D3DCOLOR),
                             D3DVSD_REG(1, D3DVSDT_SHORT2),
                             D3DVSD_REG(2, D3DVSDT_SHORT4),
                             D3DVSD_REG(5, D3DVSDT_FLOAT2),
                             D3DVSD_END()};
    PD3DDeclaration d;
    // The count of 256 is only an upper bound: parsing stops at the end token, which is the
    // eighth.
    ASSERT_TRUE(PD3DParseDeclaration(decl, 256, &d));
    // The stride is the FLOAT3 (12), the two skipped dwords (8), the colour (4), SHORT2 (4),
    // SHORT4 (8) and FLOAT2 (8), which is 44 bytes. The offsets follow in declaration order, and
    // the skip holds bytes 12 to 19.
    EXPECT_EQ(d.stride, 12u + 8 + 4 + 4 + 8 + 8);
    EXPECT_EQ(d.tokens, 8u);
    EXPECT_EQ(d.offset[0], 0);
    EXPECT_EQ(d.offset[3], 20);
    EXPECT_EQ(d.offset[1], 24);
    EXPECT_EQ(d.offset[2], 28);
    EXPECT_EQ(d.offset[5], 36);
    EXPECT_EQ(d.offset[4], -1);
    uint8_t vertex[44] = {};
    const float position[3] = {1.5f, -2, 3};
    std::memcpy(vertex, position, 12);
    // The colour is read as R, G, B, A from the ARGB dword: 0xFF becomes 1, 0x40 becomes 64/255,
    // 0x00 becomes 0, and 0x80 becomes 128/255.
    const uint32_t colour = 0x80FF4000; // A 0x80, R 0xFF, G 0x40, B 0x00
    std::memcpy(vertex + 20, &colour, 4);
    // The first two shorts fill v1, and the missing lanes become 0 and 1. The other four fill v2
    // as plain, unscaled integers.
    const int16_t shorts[6] = {-3, 32767, 1, -2, 300, -32768};
    std::memcpy(vertex + 24, shorts, 12);
    const float uv[2] = {0.25f, 0.75f};
    std::memcpy(vertex + 36, uv, 8);
    float in[PD3D_VS_INPUTS][4];
    PD3DReadInputs(d, vertex, in);
    ExpectVec(in[0], {{1.5f, -2, 3, 1}}, "FLOAT3");
    ExpectVec(in[3], {{1, 64 / 255.0f, 0, 128 / 255.0f}}, "D3DCOLOR");
    ExpectVec(in[1], {{-3, 32767, 0, 1}}, "SHORT2");
    ExpectVec(in[2], {{1, -2, 300, -32768}}, "SHORT4");
    ExpectVec(in[5], {{0.25f, 0.75f, 0, 1}}, "FLOAT2");
    ExpectVec(in[4], {{0, 0, 0, 1}}, "undeclared");
}

TEST(D3d8ShaderTest, BadDeclarationsAreRefused)
{
    // Five skips of 64 dwords are 1280 bytes, which is past the 1024-byte limit on a vertex.
    const std::vector<std::vector<uint32_t>> bad = {
        {D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()},                    // no stream
        {D3DVSD_STREAM(1), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()},  // stream 1
        {D3DVSD_STREAM(0), D3DVSD_REG(0, 3), D3DVSD_END()},               // FLOAT4: not taken
        {D3DVSD_STREAM(0), D3DVSD_REG(0, 5), D3DVSD_END()},               // UBYTE4
        {D3DVSD_STREAM(0), D3DVSD_REG(0, 99), D3DVSD_END()},              // unknown type
        {D3DVSD_STREAM(0), D3DVSD_REG(16, D3DVSDT_FLOAT3), D3DVSD_END()}, // register 16
        {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(0, D3DVSDT_FLOAT2),
         D3DVSD_END()},                                   // v0 twice
        {D3DVSD_STREAM(0), D3DVSD_SKIP(0), D3DVSD_END()}, // empty skip
        {D3DVSD_STREAM(0), D3DVSD_END()},                 // no data
        {D3DVSD_STREAM(0), 0x12345678, D3DVSD_END()},     // unknown token
        {D3DVSD_STREAM(0), D3DVSD_SKIP(64), D3DVSD_SKIP(64), D3DVSD_SKIP(64), D3DVSD_SKIP(64),
         D3DVSD_SKIP(64), D3DVSD_END()}, // over 1024 bytes
    };
    for (size_t i = 0; i < bad.size(); ++i)
    {
        PD3DDeclaration d;
        EXPECT_FALSE(PD3DParseDeclaration(bad[i].data(), uint32_t(bad[i].size()), &d)) << i;
    }
    // A declaration without its end is not read past the tokens given.
    const uint32_t unended[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3)};
    PD3DDeclaration d;
    EXPECT_FALSE(PD3DParseDeclaration(unended, 2, &d));
}

struct BadText
{
    std::string text;
    const char *message; // the start of the error text
};

TEST(D3d8ShaderTest, BadTextIsRefusedNamingTheLine)
{
    std::string tooMany = "vs.1.1\nmov oPos, v0\n";
    for (int i = 0; i < 127; ++i)
        tooMany += "mov r0, v0\n";
    // The copy is taken before the extra line is added, so okMany is the largest text that still
    // fits.
    std::string okMany = tooMany;
    tooMany += "mov r1, v0\n"; // instruction 129 on line 130
    std::string macros = "vs.1.1\n";
    for (int i = 0; i < 32; ++i)
        macros += "m4x4 oPos, v0, c4\n"; // 128 slots
    std::string tooManyMacros = macros + "frc r0.x, v0\n";
    const BadText cases[] = {
        {"mov oPos, v0\n", "line 1: the text must begin with 'vs.1.1'"},
        {"", "line 0: the text must begin with 'vs.1.1'"},
        {"vs.1.1\nmvo oPos, v0\n", "line 2: unknown instruction 'mvo'"},
        {"vs.1.1\n; comment\n\nexp oPos, v0\n", "line 4: unknown instruction 'exp'"},
        {"vs.1.1\nmov oPos, r12\n", "line 2: unknown register 'r12'"},
        {"vs.1.1\nmov oPos, c96\n", "line 2: unknown register 'c96'"},
        {"vs.1.1\nmov oT4, v0\n", "line 2: unknown register 'ot4'"},
        {"vs.1.1\nmov oPos, v16\n", "line 2: unknown register 'v16'"},
        {"vs.1.1\nmov oPos\n", "line 2: 'mov' takes 2 operands, not 1"},
        {"vs.1.1\nmov oPos,\n", "line 2: missing operand"},
        {"vs.1.1\nmad oPos, v0, v1\n", "line 2: 'mad' takes 4 operands, not 3"},
        {"vs.1.1\nadd oPos, c0, c1\n", "line 2: more than one constant register read"},
        {"vs.1.1\nmov a0.x, c0.x\nadd oPos, c[a0.x + 1], c1\n",
         "line 3: more than one constant register read"},
        {"vs.1.1\nm4x4 oPos, c0, c4\n", "line 2: more than one constant register read"},
        {"vs.1.1\nmov v0, c0\n", "line 2: 'v0' cannot be written"},
        {"vs.1.1\nmov r0, oPos\n", "line 2: 'opos' cannot be read"},
        {"vs.1.1\nmov oPos, a0\n", "line 2: 'a0' cannot be read"},
        {"vs.1.1\nfrc r0, c0\n", "line 2: frc writes only .x and .y"},
        {"vs.1.1\nmov a0.y, c0\n", "line 2: a0 is written only by 'mov a0.x'"},
        {"vs.1.1\nadd a0.x, c0, v0\n", "line 2: a0 is written only by 'mov a0.x'"},
        {"vs.1.1\nmov r0.yx, c0\n", "line 2: bad write mask in 'r0.yx'"},
        {"vs.1.1\nmov r0.xx, c0\n", "line 2: bad write mask in 'r0.xx'"},
        {"vs.1.1\nmov r0., c0\n", "line 2: bad write mask in 'r0.'"},
        {"vs.1.1\nmov r0, c0.xyzwx\n", "line 2: bad swizzle in 'c0.xyzwx'"},
        {"vs.1.1\nmov r0, c0.q\n", "line 2: bad swizzle in 'c0.q'"},
        {"vs.1.1\nmov r0, c[a0.x + 96]\n", "line 2: constant offset out of range"},
        {"vs.1.1\nmov r0, c[a0.x - 1]\n", "line 2: bad relative address"},
        {"vs.1.1\nmov r0, c[3 + 4]\n", "line 2: bad relative address"},
        {"vs.1.1\nmov r0, v[a0.x + 1]\n", "line 2: unknown register"},
        {"vs.1.1\nmov r[a0.x], v0\n", "line 2: unknown register"},
        {"vs.1.1\nm4x4 oPos, v0, c93\n", "line 2: a macro's matrix is whole constant registers"},
        {"vs.1.1\nm4x4 oPos, v0, c4.x\n", "line 2: a macro's matrix is whole constant registers"},
        {"vs.1.1\nmov r0, c0\n", "line 2: oPos is never written"},
        {"vs.1.1\nmov oPos, v0 extra\n", "line 2: unknown register"},
        {"vs.1.1\nmov oPos, v0, v1\n", "line 2: 'mov' takes 2 operands, not 3"},
        {tooMany, "line 130: more than 128 instruction slots"},
        {tooManyMacros, "line 34: more than 128 instruction slots"},
        {"vs.1.1\nmov oPos, v0 ; " + std::string(300, 'x') + "\n",
         "line 2: line longer than 256 characters"},
        {"vs.1.1\n" + std::string(70000, ' '), "line 0: the text is longer than 65536"},
        {"vs.2.0\nmov oPos, v0\n", "line 1: the text must begin with 'vs.1.1'"},
    };
    for (const BadText &c : cases)
    {
        uint32_t tokens[PD3D_VS_MAX_TOKENS];
        uint32_t count = 0;
        char error[256];
        EXPECT_FALSE(PD3DAssembleShader(c.text.data(), uint32_t(c.text.size()), tokens, &count,
                                        error, sizeof error))
            << c.message;
        // rfind with position 0 matches only at the start, so this checks that the error begins
        // with the expected text, whatever follows.
        EXPECT_EQ(std::string(error).rfind(c.message, 0), 0u)
            << "got '" << error << "', wanted '" << c.message << "'";
    }
    // The largest texts that fit are taken.
    for (const std::string &fits : {okMany, macros})
    {
        uint32_t tokens[PD3D_VS_MAX_TOKENS];
        uint32_t count = 0;
        char error[256];
        EXPECT_TRUE(PD3DAssembleShader(fits.data(), uint32_t(fits.size()), tokens, &count, error,
                                       sizeof error))
            << error;
    }
}

TEST(D3d8ShaderTest, TheExtensionLibraryGivesTokensOrTheErrorText)
{
    const std::string good = "vs.1.1\nm4x4 oPos, v0, c4\nmov oD0, v1\n";
    ID3DXBuffer *compiled = nullptr, *errors = nullptr;
    ASSERT_EQ(
        D3DXAssembleShader(good.data(), uint32_t(good.size()), 0, nullptr, &compiled, &errors),
        D3D_OK);
    ASSERT_NE(compiled, nullptr);
    EXPECT_EQ(errors, nullptr);
    // Version, two instructions of one and three parameters, end.
    ASSERT_EQ(compiled->methods->GetBufferSize(compiled), (1u + 4 + 3 + 1) * 4);
    const uint32_t *tokens =
        static_cast<const uint32_t *>(compiled->methods->GetBufferPointer(compiled));
    EXPECT_EQ(tokens[0], D3DVS_VERSION(1, 1));
    EXPECT_EQ(tokens[8], 0x0000FFFFu);
    // A release count of 0 shows that the caller held the only reference.
    EXPECT_EQ(compiled->methods->com.release(reinterpret_cast<PDComObject *>(compiled)), 0u);

    const std::string bad = "vs.1.1\nm4x4 oPos, v0, c4\nmov oD0, r12\n";
    ASSERT_EQ(D3DXAssembleShader(bad.data(), uint32_t(bad.size()), 0, nullptr, &compiled, &errors),
              D3DXERR_INVALIDDATA);
    // On failure no token buffer is returned, and the error buffer holds the message as a C
    // string.
    EXPECT_EQ(compiled, nullptr);
    ASSERT_NE(errors, nullptr);
    EXPECT_STREQ(static_cast<const char *>(errors->methods->GetBufferPointer(errors)),
                 "line 3: unknown register 'r12'");
    EXPECT_EQ(errors->methods->com.release(reinterpret_cast<PDComObject *>(errors)), 0u);
    // A nonzero flags value and a null text are both refused as bad calls, not as bad data.
    EXPECT_EQ(
        D3DXAssembleShader(good.data(), uint32_t(good.size()), 1, nullptr, &compiled, nullptr),
        D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXAssembleShader(nullptr, 4, 0, nullptr, &compiled, nullptr), D3DERR_INVALIDCALL);
    // Only the given length is read.
    EXPECT_EQ(D3DXAssembleShader(good.data(), 25, 0, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(D3DXAssembleShader(good.data(), 12, 0, nullptr, nullptr, nullptr),
              D3DXERR_INVALIDDATA);
    // Every buffer made above was released, so none are left alive.
    EXPECT_EQ(PD3DLiveObjectCount(), 0);
}

TEST(D3d8ShaderTest, HostileTokenListsAreRefused)
{
    const std::string text = "vs.1.1\nmov a0.x, v0.x\nmad oPos, v0, c[a0.x + 3].yx, -r1\n";
    uint32_t tokens[PD3D_VS_MAX_TOKENS];
    uint32_t count = 0;
    ASSERT_TRUE(PD3DAssembleShader(text.data(), uint32_t(text.size()), tokens, &count, nullptr, 0));
    static PD3DShaderProgram program;
    uint32_t used = 0;
    ASSERT_TRUE(PD3DDecodeShader(tokens, count, &program, &used));
    EXPECT_EQ(used, count);
    // Each token changed in each bit: the list is either refused or still a list the device
    // runs (decoded again to the same text it disassembles to).
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t bit = 0; bit < 32; ++bit)
        {
            std::vector<uint32_t> changed(tokens, tokens + count);
            changed[i] ^= 1u << bit;
            if (!PD3DDecodeShader(changed.data(), count, &program, &used))
                continue;
            char again[4096];
            ASSERT_TRUE(PD3DDisassembleShader(program, again, sizeof again));
            uint32_t retokens[PD3D_VS_MAX_TOKENS];
            uint32_t recount = 0;
            char error[256];
            ASSERT_TRUE(PD3DAssembleShader(again, uint32_t(std::strlen(again)), retokens, &recount,
                                           error, sizeof error))
                << again << error;
            ASSERT_EQ(recount, used);
            EXPECT_EQ(std::memcmp(retokens, changed.data(), used * 4), 0) << again;
        }
    // Cut short: no end token within the count.
    EXPECT_FALSE(PD3DDecodeShader(tokens, count - 1, &program, &used));
    EXPECT_FALSE(PD3DDecodeShader(tokens, 1, &program, &used));
}

// A random instruction that keeps the rules.
PD3DShaderInstruction RandomInstruction(std::mt19937 &rng)
{
    static const uint32_t ops[][2] = {
        {PD3DSIO_MOV, 1},  {PD3DSIO_ADD, 2},  {PD3DSIO_SUB, 2}, {PD3DSIO_MAD, 3}, {PD3DSIO_MUL, 2},
        {PD3DSIO_RCP, 1},  {PD3DSIO_RSQ, 1},  {PD3DSIO_DP3, 2}, {PD3DSIO_DP4, 2}, {PD3DSIO_MAX, 2},
        {PD3DSIO_SLT, 2},  {PD3DSIO_SGE, 2},  {PD3DSIO_LIT, 1}, {PD3DSIO_DST, 2}, {PD3DSIO_FRC, 1},
        {PD3DSIO_M4x4, 2}, {PD3DSIO_M4x3, 2}, {PD3DSIO_M3x3, 2}};
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    PD3DShaderInstruction in{};
    const auto &op = ops[pick(18)];
    in.opcode = op[0];
    in.sources = op[1];
    static const uint32_t destFiles[] = {PD3DSPR_TEMP, PD3DSPR_RASTOUT, PD3DSPR_ATTROUT,
                                         PD3DSPR_TEXOUT};
    in.dest.file = destFiles[pick(4)];
    // The sizes are indexed by register file number, so their order must follow the file
    // constants: 12 temporaries, 16 inputs, 96 constants, then the address, rasterizer, attribute
    // and texture outputs.
    const uint32_t sizes[] = {12, 16, 96, 1, 3, 2, 4};
    in.dest.index = pick(sizes[in.dest.file]);
    // The write mask is never empty: 1 to 15. frc may only write x and y, so its mask is 1 to 3.
    in.dest.mask = 1 + pick(15);
    if (in.opcode == PD3DSIO_FRC)
        in.dest.mask = 1 + pick(3);
    // About one mov in eight writes a0.x instead, which is the only write to a0 that is allowed.
    if (in.opcode == PD3DSIO_MOV && pick(8) == 0)
    {
        in.dest.file = PD3DSPR_ADDR;
        in.dest.index = 0;
        in.dest.mask = 1;
    }
    bool constantUsed = false;
    uint32_t constantIndex = 0;
    bool constantRelative = false;
    for (uint32_t k = 0; k < in.sources; ++k)
    {
        PD3DShaderOperand &s = in.src[k];
        const bool macroMatrix = in.opcode >= PD3DSIO_M4x4 && k == 1;
        // Sources are drawn from the temporary, input and constant files, counted on from
        // PD3DSPR_TEMP.
        uint32_t file = PD3DSPR_TEMP + pick(3);
        // A macro's second source is its matrix: a whole constant register with an identity
        // swizzle and no negation, starting below 93 so that m4x4's four rows end by c95. A
        // macro's other source avoids constants, so the matrix is the only constant it reads.
        if (macroMatrix)
            file = PD3DSPR_CONST;
        else if (in.opcode >= PD3DSIO_M4x4 && file == PD3DSPR_CONST)
            file = PD3DSPR_INPUT;
        // Once a constant has been read, later constant sources reuse the same index and
        // addressing, so the instruction reads only one constant register.
        if (file == PD3DSPR_CONST && constantUsed && !macroMatrix)
        {
            s.file = file;
            s.index = constantIndex;
            s.relative = constantRelative;
        }
        else
        {
            s.file = file;
            s.index = pick(sizes[file]);
            if (file == PD3DSPR_CONST && !macroMatrix && pick(4) == 0)
                s.relative = true;
            if (macroMatrix)
                s.index = pick(93);
            if (file == PD3DSPR_CONST && !macroMatrix)
            {
                constantUsed = true;
                constantIndex = s.index;
                constantRelative = s.relative;
            }
        }
        for (int lane = 0; lane < 4; ++lane)
            s.swizzle[lane] = macroMatrix ? uint8_t(lane) : uint8_t(pick(4));
        s.negate = !macroMatrix && pick(3) == 0;
    }
    return in;
}

bool SameOperand(const PD3DShaderOperand &a, const PD3DShaderOperand &b, bool dest)
{
    if (a.file != b.file || a.index != b.index)
        return false;
    if (dest)
        return a.mask == b.mask;
    return a.negate == b.negate && a.relative == b.relative &&
           std::memcmp(a.swizzle, b.swizzle, 4) == 0;
}

// Random programs written as text assemble back to themselves; random damage to the text is
// either refused naming a line of the text, or gives a program the device runs.
TEST(D3d8ShaderTest, FuzzedTextRoundTripsOrIsRefused)
{
    std::mt19937 rng(20261212);
    static PD3DShaderProgram program, decoded;
    const auto start = std::chrono::steady_clock::now();
    uint32_t programs = 0, refused = 0, accepted = 0;
    // At least 150 programs however loaded the machine is, more while time allows.
    while (programs < 150 || std::chrono::steady_clock::now() - start < std::chrono::seconds(3))
    {
        ++programs;
        program.count = 1 + rng() % 30;
        uint32_t slots = 0;
        for (uint32_t i = 0; i < program.count; ++i)
        {
            program.code[i] = RandomInstruction(rng);
            // The slot count is 4 for m4x4, 3 for the opcodes from frc on, and 1 otherwise. Thirty
            // instructions take at most 120 slots, within the limit of 128.
            slots += program.code[i].opcode == PD3DSIO_M4x4  ? 4
                     : program.code[i].opcode >= PD3DSIO_FRC ? 3
                                                             : 1;
        }
        // The last instruction becomes a full-mask mov to oPos, so every program writes oPos. Its
        // first source is kept as drawn.
        PD3DShaderInstruction &last = program.code[program.count - 1];
        last.opcode = PD3DSIO_MOV;
        last.sources = 1;
        last.dest = PD3DShaderOperand{PD3DSPR_RASTOUT, 0, 15, {}, false, false};
        ASSERT_LE(slots, 128u);
        char text[8192];
        ASSERT_TRUE(PD3DDisassembleShader(program, text, sizeof text));
        uint32_t tokens[PD3D_VS_MAX_TOKENS];
        uint32_t count = 0;
        char error[256];
        ASSERT_TRUE(PD3DAssembleShader(text, uint32_t(std::strlen(text)), tokens, &count, error,
                                       sizeof error))
            << text << error;
        uint32_t used = 0;
        ASSERT_TRUE(PD3DDecodeShader(tokens, count, &decoded, &used)) << text;
        ASSERT_EQ(decoded.count, program.count);
        for (uint32_t i = 0; i < program.count; ++i)
        {
            const PD3DShaderInstruction &a = program.code[i], &b = decoded.code[i];
            ASSERT_EQ(a.opcode, b.opcode) << text;
            ASSERT_TRUE(SameOperand(a.dest, b.dest, true)) << text << " instruction " << i;
            for (uint32_t k = 0; k < a.sources; ++k)
                ASSERT_TRUE(SameOperand(a.src[k], b.src[k], false)) << text << " instruction " << i;
        }
        // Damage: a few characters replaced, dropped or doubled.
        std::string damaged = text;
        // Lines are counted before the damage. Up to three edits can each add a newline, which is
        // why an error may name up to lines + 3.
        const uint32_t lines = uint32_t(std::count(damaged.begin(), damaged.end(), '\n'));
        static const char kAlphabet[] = "vrcoaPTDx.yzw-+[],0123456789 \n;mdl";
        for (uint32_t n = 1 + rng() % 3; n > 0 && !damaged.empty(); --n)
        {
            const size_t at = rng() % damaged.size();
            switch (rng() % 3)
            {
            // The size minus 1 leaves out the alphabet's terminating NUL, so the NUL is never
            // drawn.
            case 0: damaged[at] = kAlphabet[rng() % (sizeof kAlphabet - 1)]; break;
            case 1: damaged.erase(at, 1); break;
            default: damaged.insert(at, 1, damaged[at]); break;
            }
        }
        // Text that is accepted must decode fully and survive a disassemble-and-assemble round
        // trip to identical tokens.
        if (!PD3DAssembleShader(damaged.data(), uint32_t(damaged.size()), tokens, &count, error,
                                sizeof error))
        {
            ++refused;
            unsigned line = 0;
            ASSERT_EQ(std::sscanf(error, "line %u: ", &line), 1) << error;
            ASSERT_LE(line, lines + 3) << error;
            continue;
        }
        ++accepted;
        ASSERT_TRUE(PD3DDecodeShader(tokens, count, &decoded, &used)) << damaged;
        ASSERT_EQ(used, count);
        char again[8192];
        ASSERT_TRUE(PD3DDisassembleShader(decoded, again, sizeof again));
        uint32_t retokens[PD3D_VS_MAX_TOKENS];
        uint32_t recount = 0;
        ASSERT_TRUE(PD3DAssembleShader(again, uint32_t(std::strlen(again)), retokens, &recount,
                                       error, sizeof error));
        ASSERT_EQ(recount, count);
        ASSERT_EQ(std::memcmp(retokens, tokens, count * 4), 0) << damaged;
    }
    // These floors show that the loop ran and that both damage outcomes were reached.
    EXPECT_GT(programs, 100u);
    EXPECT_GT(refused, 10u);
    EXPECT_GT(accepted, 10u);
}
} // namespace
