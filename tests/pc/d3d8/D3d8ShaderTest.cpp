// The vs.1.1 assembler, disassembler and interpreter of the device's vertex shaders: each
// instruction, macro, swizzle, mask and address form against results worked out by hand; bad
// text refused with the line named; declarations; a bounded fuzz of the assembler.
#include "pc/d3d8/D3d8.h"
#include "pc/d3d8/D3d8Shader.h"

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
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Vec
{
    float v[4];
};

// The registers a case sets: constants and inputs by number.
struct Registers
{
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
    static PD3DShaderProgram program;
    uint32_t used = 0;
    if (!PD3DDecodeShader(tokens, count, &program, &used) || used != count)
        return false;
    PD3DRunShader(program, regs.c, regs.v, out);
    return true;
}

void ExpectVec(const float *got, const Vec &want, const std::string &what)
{
    for (int i = 0; i < 4; ++i)
    {
        if (std::isinf(want.v[i]))
            EXPECT_EQ(got[i], want.v[i]) << what << " lane " << i;
        else
            EXPECT_NEAR(got[i], want.v[i], 1e-5f) << what << " lane " << i;
    }
}

struct InstructionCase
{
    const char *lines; // written into oT0 (raw) after "vs.1.1" and "mov oPos, v0"
    Vec expected;
};

TEST(D3d8ShaderTest, EachInstructionGivesTheHandWorkedResult)
{
    Registers regs;
    // v0 = (1, 2, 3, 4), v1 = (0.5, -1, 2, 0.25); c1 = (2, 4, 8, -0.5); c2 = (1.25, -0.25, 3, 5)
    const float v0[4] = {1, 2, 3, 4}, v1[4] = {0.5f, -1, 2, 0.25f};
    const float c1[4] = {2, 4, 8, -0.5f}, c2[4] = {1.25f, -0.25f, 3, 5};
    std::memcpy(regs.v[0], v0, 16);
    std::memcpy(regs.v[1], v1, 16);
    std::memcpy(regs.c[1], c1, 16);
    std::memcpy(regs.c[2], c2, 16);
    // c4-c7: rows of a matrix; c10 zero; c20 = (0.5, 0.5, 0.5, 128).
    const float rows[4][4] = {{1, 0, 0, 1}, {0, 2, 0, 0}, {0, 0, 1, -1}, {1, 1, 1, 1}};
    std::memcpy(regs.c[4], rows, sizeof rows);
    const float lit[4] = {0.5f, 0.5f, 0, 2};
    std::memcpy(regs.c[20], lit, 16);
    const float c21[4] = {-0.5f, 0.5f, 0, 2}, c22[4] = {0.5f, -0.5f, 0, 2};
    const float c23[4] = {0.5f, 0.9f, 0, 300}, c24[4] = {0, 0, 0, -4};
    std::memcpy(regs.c[21], c21, 16);
    std::memcpy(regs.c[22], c22, 16);
    std::memcpy(regs.c[23], c23, 16);
    std::memcpy(regs.c[24], c24, 16);
    for (int i = 0; i < 4; ++i)
        regs.c[40][i] = float(40 + i), regs.c[37][i] = float(370 + i), regs.c[95][i] = 95;
    const float a27[4] = {2.7f, -1.5f, 94.0f, 1e30f};
    std::memcpy(regs.c[30], a27, 16);

    const InstructionCase cases[] = {
        {"mov oT0, c1", {{2, 4, 8, -0.5f}}},
        {"add oT0, v0, v1", {{1.5f, 1, 5, 4.25f}}},
        {"add r0, r0, -c1.x\nmov oT0, r0", {{-2, -2, -2, -2}}},
        {"sub oT0, v0, c1", {{-1, -2, -5, 4.5f}}},
        {"mul oT0, v0, v1", {{0.5f, -2, 6, 1}}},
        {"mad oT0, v0, c1, v1", {{2.5f, 7, 26, -1.75f}}},
        {"dp3 oT0, v0, c1", {{34, 34, 34, 34}}},
        {"dp4 oT0, v0, c1", {{32, 32, 32, 32}}},
        // rcp and rsq read .w without a swizzle, the named lane with one.
        {"rcp oT0, c1", {{-2, -2, -2, -2}}},
        {"rcp oT0, c1.y", {{0.25f, 0.25f, 0.25f, 0.25f}}},
        {"rcp oT0, c10", {{kInf, kInf, kInf, kInf}}},
        {"rsq oT0, c1.y", {{0.5f, 0.5f, 0.5f, 0.5f}}},
        {"rsq oT0, -c1.y", {{0.5f, 0.5f, 0.5f, 0.5f}}},
        {"rsq oT0, c10.x", {{kInf, kInf, kInf, kInf}}},
        {"slt oT0, v0, c1", {{1, 1, 1, 0}}},
        {"sge oT0, v0, c1", {{0, 0, 0, 1}}},
        {"sge oT0, c1, c1", {{1, 1, 1, 1}}},
        {"max oT0, v1, c2", {{1.25f, -0.25f, 3, 5}}},
        {"frc oT0.xy, c2", {{0.25f, 0.75f, 0, 1}}},
        {"mov r1, c2\ndst oT0, c1, r1", {{1, -1, 8, 5}}},
        // lit: x = N.L, y = N.H, w = power (clamped to 128).
        {"lit oT0, c20", {{1, 0.5f, 0.25f, 1}}},
        {"lit oT0, c21", {{1, 0, 0, 1}}},
        {"lit oT0, c22", {{1, 0.5f, 0, 1}}},
        {"lit oT0, c23", {{1, 0.5f, std::pow(0.9f, 128.0f), 1}}},
        {"lit oT0, c24", {{1, 0, 0, 1}}},
        // Swizzles: a short one repeats its last letter; negation after the swizzle.
        {"mov oT0, v0.xw", {{1, 4, 4, 4}}},
        {"mov oT0, v0.wwwx", {{4, 4, 4, 1}}},
        {"mov oT0, -v0.zx", {{-3, -1, -1, -1}}},
        {"mov oT0, v0.yzx", {{2, 3, 1, 1}}},
        {"mov oT0, c1.xzxy", {{2, 8, 2, 4}}},
        {"mov oT0, c1.yyyz", {{4, 4, 4, 8}}},
        // Write masks leave the other lanes as they were (oT starts at 0, 0, 0, 1).
        {"mov oT0.xw, v0", {{1, 0, 0, 4}}},
        {"mov oT0.zw, v0", {{0, 0, 3, 4}}},
        {"mov oT0.y, v0", {{0, 2, 0, 1}}},
        {"mov oT0.xyz, v0", {{1, 2, 3, 1}}},
        // Macros: rows of dot products with consecutive constants.
        {"m4x4 oT0, v0, c4", {{5, 4, -1, 10}}},
        {"m4x3 oT0.xyz, v0, c4", {{5, 4, -1, 1}}},
        {"m3x3 oT0.xyz, v0, c4", {{1, 4, 3, 1}}},
        {"mov r0, v1\nm4x3 r0, v0, c4\nmov oT0, r0", {{5, 4, -1, 0.25f}}},
        {"mov r0, v1\nm3x3 r0, v0, c4\nmov oT0, r0", {{1, 4, 3, 0.25f}}},
        // a0.x floors; relative reads outside c0-c95 give 0.
        {"mov a0.x, c30.x\nmov oT0, c[a0.x + 38]", {{40, 41, 42, 43}}},
        {"mov a0.x, c30.x\nmov oT0, c[ a0.x + 35 ].zx", {{372, 370, 370, 370}}},
        {"mov a0.x, c30.y\nmov oT0, c[a0.x + 1]", {{0, 0, 0, 0}}},
        {"mov a0.x, c30.z\nmov oT0, c[a0.x + 1]", {{95, 95, 95, 95}}},
        {"mov a0.x, c30.z\nmov oT0, c[a0.x + 2]", {{0, 0, 0, 0}}},
        {"mov a0.x, c30.w\nmov oT0, c[a0.x + 2]", {{0, 0, 0, 0}}},
        {"mov oT0, c[a0.x + 40]", {{40, 41, 42, 43}}},
        // Stray blanks and upper case.
        {"  MAD   oT0 ,v0 , c1,  v1   ", {{2.5f, 7, 26, -1.75f}}},
    };
    for (const InstructionCase &c : cases)
    {
        PD3DShaderOutput out;
        std::string error;
        const std::string text = std::string("vs.1.1\nmov oPos, v0\n") + c.lines + "\n";
        ASSERT_TRUE(RunText(text, regs, &out, &error)) << c.lines << ": " << error;
        ExpectVec(out.tex[0], c.expected, c.lines);
    }
}

// Every line form the back end's shader generator writes (its templates with registers
// filled in: r6 the transformed source, r7 the normal, r9 a numbered temporary, v1 an input,
// c22 a constant, oT1 a texture output), blanks as the templates have them.
TEST(D3d8ShaderTest, EveryGeneratedLineFormAssembles)
{
    const char *const lines[] = {
        "add oD0,r1,c22",
        "add oT1.xy,r0.xy,v1.xy",
        "add r0, r0, -c22.x",
        "add r0,c22,-r7",
        "add r1,c22,-r7",
        "add r1.y,c22.z,-r1.x",
        "add r1.y,r0.w,-r1.x",
        "add r2.x,r2.x,r2.x",
        "dp3 r6.x,r5.yzx,r5.yzx",
        "dp3 oT1.x,r0.xyw,c22.xyz",
        "dp3 oT1.x,v1.xyw,c22.xyz",
        "dp3 oT1.y,r0.xyw,c22.xyz",
        "dp3 oT1.y,v1.xyw,c22.xyz",
        "dp3 r0,c22,r7",
        "dp3 r0,c22,-r7",
        "dp3 r0,r0,r7",
        "dp3 r0,r0,c22",
        "dp3 r0,r3,r7",
        "dp3 r0.w,r7,c22",
        "dp3 r0.w,r2.xyz,r7.xyz",
        "dp3 r0.w,r2.xyz,v0.xyz",
        "dp3 r0.x,r7,c22    ",
        "dp3 r0.x,c22,-r7",
        "dp3 r0.x,r0,r7",
        "dp3 r0.y,r7,c22   ",
        "dp3 r0.y,c22,-r7",
        "dp3 r0.y,r1,r7",
        "dp3 r1,r0,r0",
        "dp3 r1,r1,c22",
        "dp3 r2,r0,r0",
        "dp3 r2,r0.xyz,r1.xyz",
        "dp3 r2,r1,r1",
        "dp3 r2,r2,c22",
        "dp4 r6.z,r6,c22",
        "dp4 r0,r7,c22",
        "dp4 r0,r6,c22",
        "dp4 r0.x,r7,c22    ",
        "dp4 r0.x,r7,c22",
        "dp4 r0.y,r7,c22   ",
        "dp4 r1.x,r7,c22    ",
        "dp4 r1.x,r6,c22",
        "dp4 r1.y,r7,c22   ",
        "dst r0,r2,r1",
        "dst r1,r1,r2",
        "dst r2,r1,r2",
        "frc r0.xy,c22.x",
        "frc r0.y,c22.y",
        "frc r1.xy,c22.zw",
        "frc r1.xy,r0.zw",
        "lit r0,r0",
        "lit r1,r0",
        "m3x3 r1,r7,c22",
        "m4x3 r0,r7,c22",
        "m4x4 oPos,r6,c22",
        "mad r7,r3,c22.wwwx,c22.xzxy",
        "mad r7.xyz,r0,c22.www,r7.xyz",
        "mad r7.xyz,r0.xyz,r2.www,c[a0.x + 22].xyz",
        "mad r7.xyz,r1.xyz,v1.www,r7.xyz",
        "mad r7.xyz,r1.xyz,v1.yyy,r7.xyz",
        "mad r7.xyz,r1.xyz,v1.zzz,r7.xyz",
        "mad r6.x,r6.x,-c22.y,c22.w",
        "mad oD0,r1,c22.wwww,r0",
        "mad oD0.xyz,c22,r9,r9",
        "mad oFog.x, -r0.x, c22.z, c22.w",
        "mad oT1.xy,c22.zz,v1.xy,r0.xy",
        "mad oT1.xy,r0.xy,-c22.yy,c22.yy",
        "mad oT1.xy,r0.xy,c22.xy,r1.xy",
        "mad oT1.xy,r0.xy,c22.yy,c22.yy",
        "mad oT1.xy,v1.xy,c22.xy,r1.xy",
        "mad r9,r0,r1,r7",
        "mad r9,r0,r1.yyyy,r9",
        "mad r9,r1,r0.xxxx,r9",
        "mad r9,r1,r0.yyyy,r9",
        "mad r9,v1,c22.zzzz,-c22.wwww",
        "mad r9.xyz,r0.xyz,r1.zzz,r9.xyz",
        "mad r9.xyz,r1,r0,r9.xyz",
        "mad r9.xyz,r1.xyz,r0.zzz,r9.xyz",
        "mad r0,v1,c22.zzzz,-c22.wwww",
        "mad r0.xyz,-r2.zxy,r7.yzx,r0.xyz",
        "mad r0.xyz,-r2.zxy,v0.yzx,r0.xyz",
        "mad r0.xyz,r2.xxx,r1.xyz, -r0.xyz",
        "mad r0.xyz,r2.yzx,r7.zxy,r0.xyz",
        "mad r0.xyz,r2.yzx,v0.zxy,r0.xyz",
        "mad r1,r1,r3,r0",
        "mad r1,r5.wwww,c22.xxxx,c22.yyyy",
        "mad r1.x,r2.x,-c22.w,r1.x",
        "mad r1.x,v1.y,c22.y,c22.z",
        "mad r2,r6.xxxx,c22.yyyy,c22.xxxx",
        "mad r2,c22.y,v1.z,c22.z",
        "mad r2,r0,c22.wwww,c22",
        "mad r4.x,r1.x,-c22.w,r2.x",
        "mad r5.xyzw,v1.xyzw,c22.zzzz,c22.xyyy",
        "max r0,c22.xxxx,r0",
        "max r0.x,c22.x,r0.x",
        "max r0.x,r0.x,c22.x",
        "max r1.x,c22.x,r1.x",
        "mov r7.xyzw,c22.yyyz",
        "mov r6.w,c22.w",
        "mov a0.x,r7.x",
        "mov a0.x,r3.w",
        "mov a0.x,r3.x",
        "mov a0.x,r3.y",
        "mov a0.x,r3.z",
        "mov oD0,c22",
        "mov oD0,r9.xyz",
        "mov oD0,v1",
        "mov oD0.w,c22.w",
        "mov oD0.w,c22.x",
        "mov oD0.w,r9.w",
        "mov oD1.xyz,r9",
        "mov oPts.x,c22.w",
        "mov oT1.xy,v1.xy",
        "mov r9,c22",
        "mov r9,c22.xxxw",
        "mov r9,v1",
        "mov r0.w,r9",
        "mov r0.w,r9.w",
        "mov r2,c[a0.x + 22]",
        "mov r5.x,c22.x",
        "mul r7.xw,c22.xy,v1.zx",
        "mul r6.x,r6.x,r6.z",
        "mul r6.xy,r6.xx,r5.yz",
        "mul r6.xy,r6.xy,r6.xy",
        "mul r6.xy,r6.xy,r1.xx",
        "mul oD0,v1,c22",
        "mul oD0.w,r0.w,c22.w",
        "mul oD0.w,r0.w,r9.w",
        "mul oD0.w,r0.w,v1.w",
        "mul oPts.x,r0.x,r1.x",
        "mul oPts.x,r0.x,r2.x",
        "mul oT1.xy,r0.xy,r1.xy",
        "mul oT1.xy,v1.xy,c22.zz",
        "mul r9,v1,c22",
        "mul r9.w,r9.w,r2.w",
        "mul r9.xyz,r0.xyz,r2.www",
        "mul r0,c22,c22.wwww",
        "mul r0,c22,r9",
        "mul r0,c22,r2.xxxx",
        "mul r0,r0,r2",
        "mul r0,r0,r2.xxxx",
        "mul r0,r0,r4.xxxx",
        "mul r0,r3,c22.wwww",
        "mul r0,v1,c22.zzyy",
        "mul r0.x,r0.x,c22.x",
        "mul r0.x,r0.x,r1.x",
        "mul r0.xy,v1.xy,c22.zz",
        "mul r0.xyz,c22.xyz,r9.xyz",
        "mul r0.xyz,r0.xyz,r2.xxx",
        "mul r0.xyz,r2.www,r7.xyz",
        "mul r0.xyz,r2.www,v0.xyz",
        "mul r0.zw,r2.ww,c22.xy",
        "mul r1,r6.xxxx,r1",
        "mul r1,c22,r9",
        "mul r1,c22,r2.xxxx",
        "mul r1,r1,c22",
        "mul r1,r1,r2",
        "mul r1.w,r6.x,c22.w",
        "mul r1.x,r2.y,c22.w",
        "mul r1.xyz,c22,r9",
        "mul r1.y,r1.y,c22.y",
        "mul r2.w,v1.w,c22.x",
        "mul r2.x,r1.y,c22.w",
        "mul r3,r0,r1",
        "mul r3,r3,r2",
        "mul r3,v1.wwww,c22.xxxx",
        "mul r3.xy,v1.xw,c22.xx",
        "mul r3.xyzw,v1.xyzw,c22.xxxx",
        "rcp r0,r0",
        "rcp r0.x,r0.x",
        "rcp r1,r1",
        "rcp r2,r2",
        "rsq r1,r1",
        "rsq r2,r1",
        "rsq r2,r2",
        "rsq r3,r2",
        "sge r0.w,r0.w,c22.w",
        "sge r1,r0,c22.xxxx",
        "slt r0.w,c22.w,r9.w",
        "slt r1,c22.wwww,r5.xxxx",
        "slt r2,r0.zzzz,c22.xxxx",
        "slt r2,r1.zzzz,c22.xxxx",
        "sub r6,r5.xxxx,r1",
        "sub r6.x,r6.x,c22.w",
        "sub r0,r7,c22",
        "sub r0,c22,r7",
        "sub r0.w,r0.w,r0.w",
        "sub r2.x,r7.w,c22.w",
    };
    for (const char *line : lines)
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
    ASSERT_TRUE(RunText("vs.1.1\nmov oPos, c0\n", regs, &out));
    ExpectVec(out.position, {{1.5f, -0.5f, 0.25f, 2}}, "position is not clamped");
    ExpectVec(out.diffuse, {{1, 1, 1, 1}}, "unwritten diffuse");
    ExpectVec(out.specular, {{0, 0, 0, 0}}, "unwritten specular");
    ExpectVec(out.tex[3], {{0, 0, 0, 1}}, "unwritten texture set");
    EXPECT_EQ(out.fog, 1.0f);
    EXPECT_EQ(out.pointSize, 1.0f);
    ASSERT_TRUE(RunText("vs.1.1\nmov oPos, c0\nmov oD0, c0\nmov oD1.xyz, c0.zzz\nmov oFog.x, "
                        "c1.x\nmov oPts.x, c0.w\n",
                        regs, &out));
    ExpectVec(out.diffuse, {{1, 0, 0.25f, 1}}, "diffuse clamped");
    ExpectVec(out.specular, {{0.25f, 0.25f, 0.25f, 0}}, "specular");
    EXPECT_NEAR(out.fog, 0.3f, 1e-6f);
    EXPECT_EQ(out.pointSize, 2.0f);
    ASSERT_TRUE(RunText("vs.1.1\nmov oPos, c0\nmov oFog.x, -c0.x\n", regs, &out));
    EXPECT_EQ(out.fog, 0.0f);
    ASSERT_TRUE(RunText("vs.1.1\nmov oPos, c0\nmov oFog, c0.x\nmov oPts.x, -c0.w\n", regs, &out));
    EXPECT_EQ(out.fog, 1.0f);
    EXPECT_EQ(out.pointSize, 0.0f);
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
    ASSERT_TRUE(PD3DParseDeclaration(decl, 256, &d));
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
    const uint32_t colour = 0x80FF4000; // A 0x80, R 0xFF, G 0x40, B 0x00
    std::memcpy(vertex + 20, &colour, 4);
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
    EXPECT_EQ(compiled->methods->com.release(reinterpret_cast<PDComObject *>(compiled)), 0u);

    const std::string bad = "vs.1.1\nm4x4 oPos, v0, c4\nmov oD0, r12\n";
    ASSERT_EQ(D3DXAssembleShader(bad.data(), uint32_t(bad.size()), 0, nullptr, &compiled, &errors),
              D3DXERR_INVALIDDATA);
    EXPECT_EQ(compiled, nullptr);
    ASSERT_NE(errors, nullptr);
    EXPECT_STREQ(static_cast<const char *>(errors->methods->GetBufferPointer(errors)),
                 "line 3: unknown register 'r12'");
    EXPECT_EQ(errors->methods->com.release(reinterpret_cast<PDComObject *>(errors)), 0u);
    EXPECT_EQ(
        D3DXAssembleShader(good.data(), uint32_t(good.size()), 1, nullptr, &compiled, nullptr),
        D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXAssembleShader(nullptr, 4, 0, nullptr, &compiled, nullptr), D3DERR_INVALIDCALL);
    // Only the given length is read.
    EXPECT_EQ(D3DXAssembleShader(good.data(), 25, 0, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(D3DXAssembleShader(good.data(), 12, 0, nullptr, nullptr, nullptr),
              D3DXERR_INVALIDDATA);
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
    const uint32_t sizes[] = {12, 16, 96, 1, 3, 2, 4};
    in.dest.index = pick(sizes[in.dest.file]);
    in.dest.mask = 1 + pick(15);
    if (in.opcode == PD3DSIO_FRC)
        in.dest.mask = 1 + pick(3);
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
        uint32_t file = PD3DSPR_TEMP + pick(3);
        if (macroMatrix)
            file = PD3DSPR_CONST;
        else if (in.opcode >= PD3DSIO_M4x4 && file == PD3DSPR_CONST)
            file = PD3DSPR_INPUT;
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
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(3))
    {
        ++programs;
        program.count = 1 + rng() % 30;
        uint32_t slots = 0;
        for (uint32_t i = 0; i < program.count; ++i)
        {
            program.code[i] = RandomInstruction(rng);
            slots += program.code[i].opcode == PD3DSIO_M4x4  ? 4
                     : program.code[i].opcode >= PD3DSIO_FRC ? 3
                                                             : 1;
        }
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
        const uint32_t lines = uint32_t(std::count(damaged.begin(), damaged.end(), '\n'));
        static const char kAlphabet[] = "vrcoaPTDx.yzw-+[],0123456789 \n;mdl";
        for (uint32_t n = 1 + rng() % 3; n > 0 && !damaged.empty(); --n)
        {
            const size_t at = rng() % damaged.size();
            switch (rng() % 3)
            {
            case 0: damaged[at] = kAlphabet[rng() % (sizeof kAlphabet - 1)]; break;
            case 1: damaged.erase(at, 1); break;
            default: damaged.insert(at, 1, damaged[at]); break;
            }
        }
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
    EXPECT_GT(programs, 100u);
    EXPECT_GT(refused, 10u);
    EXPECT_GT(accepted, 10u);
}
} // namespace
