// The generated vertex shaders on the recording device: texts and declarations of chosen keys
// against texts written here from the line templates, the key list (one shader per key, failures
// kept), the frame constants, and a sweep of the keys the back end makes over its vertex
// formats against the limits of vs.1.1.
#include "D3d8BackendTestSupport.h"
#include "backends/d3d8/D3d8VertexShader.h"
#include "backends/d3d8/D3d8Viewport.h"
#include "pc/d3d8/D3d8Shader.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace
{
using D3d8VertexShaderTest = D3d8BackendTest;

// Vertex-format items.
constexpr uint32_t kPos = 1u << 2;
constexpr uint32_t kNormal = 1u << 7;
constexpr uint32_t kPacked = 0x200;
constexpr uint32_t kColour = 1u << 10;
constexpr uint32_t kTex1 = 1u << 12;
constexpr uint32_t kShortTex = 0x8000;
constexpr uint32_t Bones(uint32_t kind)
{
    return kind << 4;
}

const char *const kFog = "dp4 r0,%s,c7\nadd r0, r0, -c16.x\nmad oFog.x, -r0.x, c16.z, c16.w\n";

std::string Fog(const char *source)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, kFog, source);
    return buf;
}

struct Key
{
    uint8_t stage[4];
    uint8_t flags[4];
    int32_t lightCount;
    uint8_t lightKind[8];
};

void SetKey(const Key &k)
{
    bzDX8VertexShaderKey &key = bzgDX8State.key;
    std::memcpy(key.stage, k.stage, 4);
    std::memcpy(key.flags, k.flags, 4);
    key.lightCount = k.lightCount;
    std::memcpy(key.lightKind, k.lightKind, 8);
}

std::vector<uint32_t> Declaration()
{
    const bzDX8ShaderGen &g = bzgDX8ShaderGen;
    return {g.declaration, g.declaration + g.declarationLength};
}

constexpr uint32_t S = D3DVSD_STREAM(0);
constexpr uint32_t E = D3DVSD_END();
uint32_t R(uint32_t reg, uint32_t type)
{
    return D3DVSD_REG(reg, type);
}

const std::string kBoneR1 = "mov r2,c[a0.x + 34]\n"
                            "mul r0.xyz,r2.www,v0.xyz\n"
                            "mad r0.xyz,r2.yzx,v0.zxy,r0.xyz\n"
                            "mad r0.xyz,-r2.zxy,v0.yzx,r0.xyz\n"
                            "dp3 r0.w,r2.xyz,v0.xyz\n"
                            "mad r1.xyz,r0.xyz,r2.www,c[a0.x + 35].xyz\n"
                            "mad r1.xyz,r0.www,r2.xyz,r1.xyz\n"
                            "mad r1.xyz,-r0.yzx,r2.zxy,r1.xyz\n"
                            "mad r1.xyz,r0.zxy,r2.yzx,r1.xyz\n";

struct Golden
{
    const char *name;
    uint32_t format;
    Key key;
    std::string text;
    std::vector<uint32_t> declaration;
};

std::vector<Golden> Goldens()
{
    return {
        {"unlit coloured",
         kPos | kColour,
         {{}, {0x20, 0, 0, 0}, 0, {}},
         "vs.1.1\nm4x4 oPos,v0,c4\nmov oD0,v1\nmov oD0.w,c13.w\n" + Fog("v0"),
         {S, R(0, D3DVSDT_FLOAT3), R(1, D3DVSDT_D3DCOLOR), E}},
        {"directional light",
         kPos | kNormal | kTex1,
         {{0}, {0x11, 0, 0, 0}, 1, {0}},
         "vs.1.1\nm4x4 oPos,v0,c4\nmov r9,c13\nmov r11,c15\n"
         "dp3 r0,c23,-v1\nmax r0.x,r0.x,c0.x\nmul r1,c22,r9\nmad r11,r1,r0.xxxx,r11\n"
         "mad oD0.xyz,c11,r9,r11\nmov oD0.w,r9.w\nmov oT0.xy,v2.xy\n" +
             Fog("v0"),
         {S, R(0, D3DVSDT_FLOAT3), R(1, D3DVSDT_FLOAT3), R(2, D3DVSDT_FLOAT2), E}},
        {"point light, specular to the second colour",
         kPos | kNormal,
         {{}, {0x14, 0, 0, 0}, 1, {9}},
         "vs.1.1\nm4x4 oPos,v0,c4\nmov r9,c13\nmov r11,c15\nmov r8,c14\nmov r10,c0.xxxw\n"
         "add r0,c23,-v0\ndp3 r1,r0,r0\nrsq r2,r1\nmul r0,r0,r2\ndst r2,r1,r2\n"
         "mul r1.x,r2.y,c22.w\ndp3 r2,r2,c24\nrcp r2,r2\nmad r4.x,r1.x,-c24.w,r2.x\n"
         "add r1,c12,-v0\ndp3 r2,r1,r1\nrsq r3,r2\nmad r1,r1,r3,r0\ndp3 r2,r1,r1\nrsq r2,r2\n"
         "mul r1,r1,r2\ndp3 r0.x,r0,v1\ndp3 r0.y,r1,v1\nmov r0.w,r8\nlit r0,r0\n"
         "mul r0,r0,r4.xxxx\nmax r0,c0.xxxx,r0\nmul r1,c22,r9\nmad r11,r1,r0.yyyy,r11\n"
         "mul r1.xyz,c22,r8\nslt r2,r0.zzzz,c1.xxxx\nmul r10.w,r10.w,r2.w\n"
         "mad r10.xyz,r1.xyz,r0.zzz,r10.xyz\n"
         "mad oD0.xyz,c11,r9,r11\nslt r0.w,c15.w,r10.w\nmul oD0.w,r0.w,r9.w\n"
         "mov oD1.xyz,r10\n" +
             Fog("v0"),
         {S, R(0, D3DVSDT_FLOAT3), R(1, D3DVSDT_FLOAT3), E}},
        // A spot light before it: no lines, but the ambient light's registers start at c25.
        {"ambient light after a spot light",
         kPos | kNormal,
         {{}, {0x10, 0, 0, 0}, 2, {2, 3}},
         "vs.1.1\nm4x4 oPos,v0,c4\nmov r9,c13\nmov r11,c15\n"
         "sub r0,c26,v0\ndp3 r1,r0,r0\nrsq r2,r1\ndst r0,r2,r1\nrcp r0,r0\ndp3 r0,r0,c27\n"
         "mul r1,c25,r9\nmad r11.xyz,r1,r0,r11.xyz\n"
         "mad oD0.xyz,c11,r9,r11\nmov oD0.w,r9.w\n" +
             Fog("v0"),
         {S, R(0, D3DVSDT_FLOAT3), R(1, D3DVSDT_FLOAT3), E}},
        {"two-bone skinning with normals",
         kPos | Bones(2) | kNormal,
         {{}, {0x10, 0x02, 0, 0}, 1, {0}},
         "vs.1.1\nmul r3.xy,v1.xw,c2.xx\nmov r6.xyzw,c1.yyyz\nmov a0.x,r3.x\n" + kBoneR1 +
             "mad r6.xyz,r1.xyz,v1.zzz,r6.xyz\n"
             "mul r0.xyz,r2.www,v2.xyz\nmad r0.xyz,r2.yzx,v2.zxy,r0.xyz\n"
             "mad r0.xyz,-r2.zxy,v2.yzx,r0.xyz\ndp3 r0.w,r2.xyz,v2.xyz\n"
             "mul r7.xyz,r0.xyz,r2.www\nmad r7.xyz,r0.www,r2.xyz,r7.xyz\n"
             "mad r7.xyz,-r0.yzx,r2.zxy,r7.xyz\nmad r7.xyz,r0.zxy,r2.yzx,r7.xyz\n"
             "mov a0.x,r3.y\n" +
             kBoneR1 +
             "mad r6.xyz,r1.xyz,v1.yyy,r6.xyz\n"
             "m4x4 oPos,r6,c4\nmov r9,c13\nmov r11,c15\n"
             "dp3 r0,c23,-r7\nmax r0.x,r0.x,c0.x\nmul r1,c22,r9\nmad r11,r1,r0.xxxx,r11\n"
             "mad oD0.xyz,c11,r9,r11\nmov oD0.w,r9.w\n" +
             Fog("r6"),
         {S, R(0, D3DVSDT_FLOAT3), R(1, D3DVSDT_D3DCOLOR), R(2, D3DVSDT_FLOAT3), E}},
        {"directional extrusion",
         kPos | kNormal,
         {{}, {0, 0x20, 0, 0}, 0, {}},
         "vs.1.1\ndp3 r0,c17,v1\nsge r1,r0,c0.xxxx\nmul r0,c17,c17.wwww\n"
         "sub r0.w,r0.w,r0.w\nmad r6,r0,r1,v0\nm4x4 oPos,r6,c4\nmov oD0,c13\n" +
             Fog("r6"),
         {S, R(0, D3DVSDT_FLOAT3), R(1, D3DVSDT_FLOAT3), E}},
        {"particle mode 2",
         3u << 16,
         {{}, {0, 0, 0x04, 0}, 0, {}},
         "vs.1.1\nmad r5.xyzw,v0.xyzw,c72.zzzz,c72.xyyy\nslt r1,c0.wwww,r5.xxxx\n"
         "sub r6,r5.xxxx,r1\nmad r2,r6.xxxx,c70.yyyy,c70.xxxx\n"
         "mad r1,r5.wwww,c71.xxxx,c71.yyyy\nmul r1,r6.xxxx,r1\nmul r1,r1,c69\n"
         "mul r1.w,r6.x,c69.w\nadd oD0,r1,c68\nmul r6.xy,r6.xy,r6.xy\nmul r6.x,r6.x,r6.z\n"
         "mov r6.w,c0.w\ndp4 r1.x,r6,c66\ndp4 r6.z,r6,c67\nmov r5.x,c0.x\n"
         "dp3 r6.x,r5.yzx,r5.yzx\nsub r6.x,r6.x,c0.w\nmad r6.x,r6.x,-c0.y,c0.w\n"
         "mul r6.xy,r6.xx,r5.yz\nmul r6.xy,r6.xy,r1.xx\ndp4 r0,r6,c7\nrcp r0.x,r0.x\n"
         "mul oPts.x,r0.x,r2.x\nm4x4 oPos,r6,c4\n" +
             Fog("r6"),
         {S, R(0, D3DVSDT_SHORT4), E}},
        {"particle mode 1",
         2u << 10,
         {{}, {0, 0, 0x02, 0}, 0, {}},
         "vs.1.1\nmad r0,v0,c0.zzzz,-c0.wwww\nmad r2,r0,c67.wwww,c67\nmul r3,v0.wwww,c72.xxxx\n"
         "mul r3,r3,r2\nmad r6,r3,c68.wwwx,c68.xzxy\nmad r6.xyz,r0,c71.www,r6.xyz\n"
         "mad r2,c71.y,v1.z,c71.z\nmul r0,c69,r2.xxxx\nmul r1,c70,r2.xxxx\nsub r2.x,r6.w,c66.w\n"
         "mul r0,r0,r2.xxxx\nmad oD0,r1,c66.wwww,r0\ndp4 r0.x,r6,c7\nmul r0.x,r0.x,c71.x\n"
         "mad r1.x,v1.y,c72.y,c72.z\nrcp r0.x,r0.x\nmul oPts.x,r0.x,r1.x\nm4x4 oPos,r6,c4\n" +
             Fog("r6"),
         {S, R(0, D3DVSDT_D3DCOLOR), R(1, D3DVSDT_D3DCOLOR), E}},
        {"texture matrix",
         kPos | kTex1,
         {{0x08}, {0x01, 0, 0, 0}, 0, {}},
         "vs.1.1\nm4x4 oPos,v0,c4\nmov oD0,c13\n"
         "dp3 oT0.x,v1.xyw,c34.xyz\ndp3 oT0.y,v1.xyw,c35.xyz\n" +
             Fog("v0"),
         {S, R(0, D3DVSDT_FLOAT3), R(1, D3DVSDT_FLOAT2), E}},
        // The texture set is not read: it stays skipped.
        {"atlas frame from a colour",
         kPos | kColour | kTex1,
         {{0x30}, {0x01, 0, 0, 0}, 0, {}},
         "vs.1.1\nm4x4 oPos,v0,c4\nmov oD0,c13\n"
         "mul r2.w,v1.w,c2.x\nmul r0.zw,r2.ww,c18.xy\nfrc r1.xy,r0.zw\nadd r1.y,r0.w,-r1.x\n"
         "mul r1.y,r1.y,c18.y\nmad oT0.xy,v1.xy,c18.xy,r1.xy\n" +
             Fog("v0"),
         {S, R(0, D3DVSDT_FLOAT3), R(1, D3DVSDT_D3DCOLOR), D3DVSD_SKIP(2), E}},
        {"scroll of short coordinates",
         kPos | kTex1 | kShortTex,
         {{0x40}, {0x01, 0, 0, 0}, 0, {}},
         "vs.1.1\nm4x4 oPos,v0,c4\nmov oD0,c13\n"
         "frc r0.xy,c18.x\nfrc r0.y,c18.y\nmad oT0.xy,c2.zz,v1.xy,r0.xy\n" +
             Fog("v0"),
         {S, R(0, D3DVSDT_FLOAT3), R(1, D3DVSDT_SHORT2), E}},
    };
}

TEST_F(D3d8VertexShaderTest, TextsAndDeclarationsOfChosenKeysFollowTheLineTemplates)
{
    ASSERT_EQ(Open(), 0);
    for (const Golden &g : Goldens())
    {
        SCOPED_TRACE(g.name);
        SetKey(g.key);
        EXPECT_EQ(BuildVertexShaderText(g.format), 1);
        EXPECT_EQ(std::string(bzgDX8ShaderGen.text), g.text);
        EXPECT_EQ(Declaration(), g.declaration);
        // Each text assembles and makes a device shader with its declaration.
        EXPECT_NE(AssembleVertexShader(bzgDX8ShaderGen.text, bzgDX8ShaderGen.length,
                                       bzgDX8ShaderGen.declaration),
                  0u);
    }
}

// Lines of a text, for the edge cases.
bool HasLine(const std::string &text, const std::string &pattern)
{
    return std::regex_search(text, std::regex(pattern));
}

TEST_F(D3d8VertexShaderTest, EdgeCasesOfTheGenerator)
{
    ASSERT_EQ(Open(), 0);
    struct Case
    {
        const char *name;
        uint32_t format;
        Key key;
        const char *present;               // a pattern the text must hold ("" for none)
        const char *absent;                // a pattern it must not hold ("" for none)
        std::vector<uint32_t> declaration; // empty: not checked
    };
    const Case cases[] = {
        // Colour items with colour use 0 stay skipped; the declaration covers the vertex.
        {"colour use 0",
         kPos | (2u << 10),
         {{}, {0, 0, 0, 0}, 0, {}},
         "mov oD0,c13",
         "v1",
         {S, R(0, D3DVSDT_FLOAT3), D3DVSD_SKIP(1), D3DVSD_SKIP(1), E}},
        // Specular mode 0: no specular registers or fragments, even with the light's bit.
        {"specular mode 0",
         kPos | kNormal,
         {{}, {0x10, 0, 0, 0}, 1, {8}},
         "dp3 r0,c23,-v1",
         "r8|r10|lit",
         {}},
        // A packed normal without skinning is unpacked from v1.
        {"packed normal",
         kPos | kNormal | kPacked,
         {{}, {0x10, 0, 0, 0}, 1, {0}},
         "\nmad r7,v1,c0.zzzz,-c0.wwww\n(.*\n)*dp3 r0,c23,-r7\n",
         "",
         {S, R(0, D3DVSDT_FLOAT3), R(1, D3DVSDT_D3DCOLOR), E}},
        // With skinning the packed normal comes from its own input, before the bones.
        {"packed normal with one bone",
         kPos | Bones(1) | kNormal | kPacked,
         {{}, {0x10, 0x02, 0, 0}, 1, {0}},
         "vs.1.1\nmad r7,v2,c0.zzzz,-c0.wwww\nmul r6.xw,c2.xy,v1.zx\n(.*\n)*"
         "mul r0.xyz,r2.www,r7.xyz\n",
         "v1,c0.zzzz",
         {S, R(0, D3DVSDT_FLOAT3), R(1, D3DVSDT_D3DCOLOR), R(2, D3DVSDT_D3DCOLOR), E}},
        // With skinning the bones own c34 on: no texture matrix.
        {"texture matrix with skinning",
         kPos | Bones(1) | kTex1,
         {{0x08}, {0x01, 0x02, 0, 0}, 0, {}},
         "mov oT0.xy,v2.xy",
         "c34.xyz|c35.xyz",
         {}},
        // Every shader ends with the fog lines; the point size after them.
        {"point size",
         kPos,
         {{}, {0, 0x01, 0, 0}, 0, {}},
         "mad oFog.x, -r0.x, c16.z, c16.w\nmov oPts.x,c2.w\n$",
         "",
         {}},
        {"alpha cut-off, vertex alpha",
         kPos | kColour,
         {{}, {0xA0, 0, 0x01, 0}, 0, {}},
         "mov oD0,v1\ndp3 r0.w,v0,c17\nsge r0.w,r0.w,c17.w\nmul oD0.w,r0.w,v1.w\n",
         "",
         {}},
        {"alpha forced to zero",
         kPos,
         {{}, {0, 0, 0x08, 0}, 0, {}},
         "mov oD0,c13\nmov oD0.w,c0.x\n",
         "",
         {}},
        {"reflection sphere map",
         kPos | kNormal,
         {{4}, {0x01, 0, 0, 0}, 0, {}},
         "m4x3 r0,v0,c8\n(.*\n){3}m3x3 r1,v1,c8\n(.*\n){3}mad oT0.xy,r0.xy,c0.yy,c0.yy\n",
         "",
         {}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        SetKey(c.key);
        EXPECT_EQ(BuildVertexShaderText(c.format), 1);
        const std::string text = bzgDX8ShaderGen.text;
        if (*c.present)
        {
            EXPECT_TRUE(HasLine(text, c.present)) << text;
        }
        if (*c.absent)
        {
            EXPECT_FALSE(HasLine(text, c.absent)) << text;
        }
        EXPECT_TRUE(HasLine(text, "\n" + Fog(text.find("r6") != std::string::npos ? "r6" : "v0")))
            << text;
        if (!c.declaration.empty())
        {
            EXPECT_EQ(Declaration(), c.declaration);
        }
    }
}

TEST_F(D3d8VertexShaderTest, EachKeyBuildsOneShaderAndPreTransformedFormatsNone)
{
    ASSERT_EQ(Open(), 0);
    ClearLog();
    EXPECT_EQ(SelectVertexShader(0x1401, nullptr), nullptr);
    EXPECT_TRUE(Calls("CreateVertexShader").empty());

    SetKey({{}, {0x10, 0, 0, 0}, 1, {0}});
    bzDX8ShaderHint hintOne{};
    bzDX8VertexShaderRecord *one = SelectVertexShader(kPos | kNormal, &hintOne);
    ASSERT_NE(one, nullptr);
    EXPECT_NE(one->handle, 0u);
    EXPECT_EQ(hintOne.record, one);
    // Two keys that differ only in the light count: two shaders; the hint of the other key is
    // passed over and then holds the new record.
    bzgDX8State.key.lightCount = 2;
    bzDX8ShaderHint hint = hintOne;
    bzDX8VertexShaderRecord *two = SelectVertexShader(kPos | kNormal, &hint);
    ASSERT_NE(two, nullptr);
    EXPECT_NE(two, one);
    EXPECT_NE(two->handle, one->handle);
    EXPECT_EQ(hint.record, two);
    // Met again: found, not built again; a hint of the key is taken without a search.
    bzgDX8State.key.lightCount = 1;
    EXPECT_EQ(SelectVertexShader(kPos | kNormal, nullptr), one);
    const uint32_t searches = bzgDX8ShaderGen.searches;
    EXPECT_EQ(SelectVertexShader(kPos | kNormal, &hintOne), one);
    EXPECT_EQ(bzgDX8ShaderGen.searches, searches);
    EXPECT_EQ(Calls("CreateVertexShader").size(), 2u);
    // The device hears of a shader only on a change.
    EXPECT_EQ(Calls("SetVertexShader").size(), 4u); // the FVF code, one, two, one
}

// A hint kept over a new device (its shader list released) is not read: the selection searches
// the new list and the hint then holds the record found there.
TEST_F(D3d8VertexShaderTest, AHintOfAnEarlierShaderListIsNotTaken)
{
    ASSERT_EQ(Open(), 0);
    SetKey({{}, {0x10, 0, 0, 0}, 1, {0}});
    bzDX8ShaderHint hint{};
    ASSERT_NE(SelectVertexShader(kPos | kNormal, &hint), nullptr);
    DX8_ShutdownDisplay();
    ASSERT_EQ(Open(), 0);
    SetKey({{}, {0x10, 0, 0, 0}, 1, {0}});
    const uint32_t searches = bzgDX8ShaderGen.searches;
    bzDX8VertexShaderRecord *again = SelectVertexShader(kPos | kNormal, &hint);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(bzgDX8ShaderGen.searches, searches + 1);
    EXPECT_EQ(hint.record, again);
}

TEST_F(D3d8VertexShaderTest, BadKeysGiveHandleZeroOnceAndNothingCrashes)
{
    ASSERT_EQ(Open(), 0);
    struct Case
    {
        const char *name;
        uint32_t format;
        Key key;
    };
    const Case cases[] = {
        {"skinning without bones", kPos | kNormal, {{}, {0x10, 0x02, 0, 0}, 1, {0}}},
        {"particle mode 1 without colours", kPos, {{}, {0, 0, 0x02, 0}, 0, {}}},
        {"no position", kColour, {{}, {0x20, 0, 0, 0}, 0, {}}},
        {"atlas from a colour without one", kPos | kTex1, {{0x30}, {0x01, 0, 0, 0}, 0, {}}},
        // Eight specular point lights need more than 128 instruction slots.
        {"eight specular point lights",
         kPos | kNormal,
         {{}, {0x14, 0, 0, 0}, 8, {9, 9, 9, 9, 9, 9, 9, 9}}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        SetKey(c.key);
        ClearLog();
        bzDX8VertexShaderRecord *r = SelectVertexShader(c.format, nullptr);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->handle, 0u);
        // Kept in the list: not retried.
        EXPECT_EQ(SelectVertexShader(c.format, nullptr), r);
        EXPECT_TRUE(Calls("CreateVertexShader").empty());
    }
    // A light count beyond the eight kinds reads no further than they go.
    SetKey({{}, {0x10, 0, 0, 0}, 1000, {0}});
    EXPECT_EQ(BuildVertexShaderText(kPos | kNormal), 1);
    EXPECT_FALSE(HasLine(bzgDX8ShaderGen.text, "c4[6-9]|c5[0-9]")) << bzgDX8ShaderGen.text;
    SetKey({{}, {0x10, 0, 0, 0}, -5, {0}});
    EXPECT_EQ(BuildVertexShaderText(kPos | kNormal), 1);
    EXPECT_FALSE(HasLine(bzgDX8ShaderGen.text, "c22"));
}

TEST_F(D3d8VertexShaderTest, OverlongLinesAndTextFailInsteadOfOverrunning)
{
    ASSERT_EQ(Open(), 0);
    bzgDX8ShaderGen.failed = 0;
    bzgDX8ShaderGen.length = 0;
    const std::string longName(70, 'x');
    AppendShaderLine("mov %s,c0", longName.c_str()); // the formatted line is long: fine
    EXPECT_EQ(bzgDX8ShaderGen.failed, 0);
    AppendShaderLine("mov r0,c0 ; a template longer than the sixty-four bytes of the line buffer");
    EXPECT_EQ(bzgDX8ShaderGen.failed, 1);
    // The text buffer: filled to the end, the last line that does not fit fails it.
    bzgDX8ShaderGen.failed = 0;
    bzgDX8ShaderGen.length = 0;
    for (int i = 0; i < 5000 && !bzgDX8ShaderGen.failed; ++i)
        AppendShaderLine("mad r%d,r%d,c%d,r%d", 10, 10, 95, 10);
    EXPECT_EQ(bzgDX8ShaderGen.failed, 1);
    EXPECT_LT(bzgDX8ShaderGen.length, BZ_DX8_SHADER_TEXT_SIZE);
    EXPECT_EQ(std::strlen(bzgDX8ShaderGen.text), bzgDX8ShaderGen.length);
}

TEST_F(D3d8VertexShaderTest, FrameConstantsLoadInRegisterOrder)
{
    ASSERT_EQ(Open(BZ_DISPLAY_32BIT, 640, 480), 0);
    ClearLog();
    DX8_SetFrameShaderConstants();
    EXPECT_EQ(Log(), "SetVertexShaderConstant 0 1\nSetVertexShaderConstant 1 1\n"
                     "SetVertexShaderConstant 2 1\nSetVertexShaderConstant 3 1\n");
    const float expect[4][4] = {{0.0f, 0.5f, 2.0f, 1.0f},
                                {0.7f, 0.0f, 1.0f, 1.0f / 32767.0f},
                                {255.0001f, 1.0f, 16.0f / 32767.0f, 5.0f},
                                {1.0f / 640.0f, 1.0f / 480.0f, -0.5f, 1.0f}};
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < 4; ++i)
        {
            float v;
            std::memcpy(&v, &bzgDX8State.constants[r][i], sizeof v);
            EXPECT_EQ(v, expect[r][i]) << r << " " << i;
        }
    ClearLog();
    DX8_SetFrameShaderConstants();
    EXPECT_EQ(Log(), "");
}
} // namespace

namespace
{
// What a text asks of vs.1.1, counted here from the text alone.
struct TextUse
{
    uint32_t slots = 0;         // macros at their expanded size
    int32_t highestTemp = -1;   // r0-r11 allowed
    uint32_t mostConstants = 0; // constant registers read by one instruction
    std::set<int32_t> inputs;
    std::string lastLines;
};

// Register names are read by hand rather than with std::regex: the sweep measures over a
// thousand texts, and the regular expressions took most of its time under the sanitizers.
bool IsWordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool IsDigit(const std::string &s, size_t i)
{
    return i < s.size() && s[i] >= '0' && s[i] <= '9';
}

// The end of the run of digits from i.
size_t DigitsEnd(const std::string &s, size_t i)
{
    while (IsDigit(s, i))
        ++i;
    return i;
}

// The numbers of the registers named by a letter and digits at the start of a word ("r3",
// "-r10"; not the "r1" of "dr1"), left to right.
std::vector<int> RegisterNumbers(const std::string &line, char letter)
{
    std::vector<int> numbers;
    for (size_t i = 0; i < line.size(); ++i)
        if (line[i] == letter && (i == 0 || !IsWordChar(line[i - 1])) && IsDigit(line, i + 1))
        {
            const size_t end = DigitsEnd(line, i + 1);
            numbers.push_back(std::stoi(line.substr(i + 1, end - i - 1)));
            i = end - 1;
        }
    return numbers;
}

// The constant registers a text reads, as written: "c12" at the start of a word, or a relative
// one, "c[a0.x + 34]".
std::set<std::string> ConstantsRead(const std::string &sources)
{
    static const std::string relative = "c[a0.x + ";
    std::set<std::string> read;
    for (size_t i = 0; i < sources.size(); ++i)
    {
        if (sources[i] != 'c')
            continue;
        if ((i == 0 || !IsWordChar(sources[i - 1])) && IsDigit(sources, i + 1))
        {
            const size_t end = DigitsEnd(sources, i + 1);
            read.insert(sources.substr(i, end - i));
            i = end - 1;
        }
        else if (sources.compare(i, relative.size(), relative) == 0 &&
                 IsDigit(sources, i + relative.size()))
        {
            const size_t end = DigitsEnd(sources, i + relative.size());
            if (end < sources.size() && sources[end] == ']')
            {
                read.insert(sources.substr(i, end + 1 - i));
                i = end;
            }
        }
    }
    return read;
}

TextUse MeasureText(const std::string &text)
{
    TextUse use;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line); // the header
    while (std::getline(lines, line))
    {
        const std::string op = line.substr(0, line.find(' '));
        // m4x4 is four instructions, m4x3 and m3x3 three, and frc a macro of three.
        use.slots += op == "m4x4" ? 4 : op == "m4x3" || op == "m3x3" || op == "frc" ? 3 : 1;
        for (int temp : RegisterNumbers(line, 'r'))
            use.highestTemp = std::max(use.highestTemp, temp);
        for (int input : RegisterNumbers(line, 'v'))
            use.inputs.insert(input);
        // The sources: everything after the destination.
        const size_t comma = line.find(',');
        const std::string sources = comma == std::string::npos ? "" : line.substr(comma);
        use.mostConstants = std::max(use.mostConstants, uint32_t(ConstantsRead(sources).size()));
    }
    const size_t fog = text.rfind("dp4 r0,");
    use.lastLines = fog == std::string::npos ? "" : text.substr(fog);
    return use;
}

std::string DescribeKey(uint32_t format, const bzDX8VertexShaderKey &k)
{
    char buf[160];
    std::snprintf(buf, sizeof buf,
                  "format 0x%05x stages %02x %02x %02x %02x flags %02x %02x %02x lights %d: %02x "
                  "%02x %02x %02x %02x %02x %02x %02x",
                  format, k.stage[0], k.stage[1], k.stage[2], k.stage[3], k.flags[0], k.flags[1],
                  k.flags[2], k.lightCount, k.lightKind[0], k.lightKind[1], k.lightKind[2],
                  k.lightKind[3], k.lightKind[4], k.lightKind[5], k.lightKind[6], k.lightKind[7]);
    return buf;
}
} // namespace

TEST_F(D3d8VertexShaderTest, EveryKeyOfTheSweepAssemblesOrIsBeyondTheInstructionSlots)
{
    ASSERT_EQ(Open(), 0);
    const uint32_t formats[] = {
        kPos,
        kPos | kColour,
        kPos | kTex1,
        kPos | kColour | kTex1,
        kPos | (2u << 10) | (2u << 12),
        kPos | kTex1 | kShortTex,
        kPos | kNormal,
        kPos | kNormal | kTex1,
        kPos | kNormal | (2u << 12),
        kPos | kNormal | kColour | kTex1,
        kPos | kNormal | kPacked | kTex1 | kShortTex,
        kPos | Bones(1) | kNormal | kTex1,
        kPos | Bones(2) | kNormal | kTex1,
        kPos | Bones(2) | kNormal | kPacked | kTex1 | kShortTex,
        kPos | Bones(3) | kNormal | kTex1,
        kPos | Bones(4) | kNormal | kTex1,
    };
    // Light sets with the specular mode they are drawn with.
    struct Lights
    {
        int32_t count;
        uint8_t kind[8];
        uint8_t specular;
    };
    const Lights lights[] = {
        {0, {}, 0},
        {1, {0}, 0},
        {1, {8}, 1},
        {2, {1, 3}, 0},
        {2, {9, 0}, 2},
        {4, {8, 9, 2, 3}, 1},
        {8, {8, 1, 1, 1, 1, 1, 1, 3}, 1},
    };
    const uint8_t stageSets[][4] = {{0},    {0},         {0x08}, {0x04, 0x40}, {0x00, 0x07, 0x10},
                                    {0x30}, {0x05, 0x06}};
    const uint8_t stageCounts[] = {0, 1, 1, 2, 3, 1, 2};
    const uint8_t colourFlags[] = {0x00, 0x40 | 0x80};
    // Nothing more; extrusion towards a directional light with the alpha cut-off; extrusion
    // from a point light with alpha forced to zero and the point size.
    const uint8_t extras[][3] = {{0, 0, 0}, {0, 0x20, 0x01}, {0, 0x61, 0x08}};

    // Processor time, so that a loaded machine does not make the sweep look slow.
    const std::clock_t start = std::clock();
    uint32_t built = 0, assembled = 0;
    std::vector<std::string> beyond;
    for (uint32_t format : formats)
        for (const Lights &l : lights)
            for (size_t st = 0; st < std::size(stageCounts); ++st)
                for (uint8_t colour : colourFlags)
                    for (const auto &extra : extras)
                    {
                        const uint8_t specular = l.specular;
                        // Lights without normals make no new text: keep the table short.
                        if (!(format & kNormal) && (l.count != 0 || specular != 0))
                            continue;
                        bzDX8VertexShaderKey &k = bzgDX8State.key;
                        k = {};
                        std::memcpy(k.stage, stageSets[st], 4);
                        k.flags[0] = uint8_t(stageCounts[st] | specular << 2 |
                                             (l.count ? 0x10 : 0) | colour);
                        k.flags[1] = uint8_t(extra[1] | ((format & 0x70) ? 0x02 : 0));
                        k.flags[2] = extra[2];
                        k.lightCount = l.count;
                        std::memcpy(k.lightKind, l.kind, 8);
                        const std::string name = DescribeKey(format, k);
                        SCOPED_TRACE(name);
                        // An atlas frame from a colour needs a colour item the colour
                        // output has not taken; one from the constant needs texture set 0.
                        const uint32_t colours = (format >> 10) & 3;
                        const uint32_t taken = colours != 0 && colour != 0 ? 1 : 0;
                        const bool lacking =
                            (st == 5 && colours <= taken) || (st == 4 && !(format & (7u << 12)));
                        const int32_t ok = BuildVertexShaderText(format);
                        if (lacking)
                        {
                            EXPECT_EQ(ok, 0);
                            continue;
                        }
                        ASSERT_EQ(ok, 1);
                        ++built;
                        const std::string text = bzgDX8ShaderGen.text;
                        const TextUse use = MeasureText(text);
                        EXPECT_LE(use.highestTemp, 11) << text;
                        EXPECT_LE(use.mostConstants, 1u) << text;
                        const bool pointSize = (k.flags[1] & 1) != 0;
                        EXPECT_EQ(use.lastLines, Fog(bzgDX8ShaderGen.source) +
                                                     (pointSize ? "mov oPts.x,c2.w\n" : ""));
                        ID3DXBuffer *errors = nullptr;
                        const int32_t r = D3DXAssembleShader(text.data(), uint32_t(text.size()), 0,
                                                             nullptr, nullptr, &errors);
                        std::string why;
                        if (errors)
                        {
                            why.assign(static_cast<const char *>(
                                           errors->methods->GetBufferPointer(errors)),
                                       errors->methods->GetBufferSize(errors));
                            reinterpret_cast<PDComObject *>(errors)->methods->release(
                                reinterpret_cast<PDComObject *>(errors));
                        }
                        // Refused exactly when the slots run out.
                        EXPECT_EQ(r == D3D_OK, use.slots <= 128) << why << "\n" << text;
                        if (r == D3D_OK)
                            ++assembled;
                        else
                            beyond.push_back(name + " (" + std::to_string(use.slots) + " slots)");
                    }
    const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
    EXPECT_GE(built, 300u);
    EXPECT_LT(seconds, 60.0);
    std::printf("%u keys built, %u assembled, %zu beyond 128 instruction slots\n", built, assembled,
                beyond.size());
    std::set<std::string> lightSets;
    for (const std::string &b : beyond)
        std::printf("  beyond: %s\n", b.c_str());
}

namespace
{
// Runs the text just generated on one vertex with the interpreter of the device layer.
PD3DShaderOutput RunGenerated(const float constants[][4], const float inputs[PD3D_VS_INPUTS][4])
{
    PD3DShaderOutput out{};
    std::vector<uint32_t> tokens(PD3D_VS_MAX_TOKENS);
    uint32_t count = 0;
    char error[160] = {};
    const bzDX8ShaderGen &g = bzgDX8ShaderGen;
    EXPECT_TRUE(PD3DAssembleShader(g.text, g.length, tokens.data(), &count, error, sizeof error))
        << error;
    static PD3DShaderProgram program;
    uint32_t used = 0;
    EXPECT_TRUE(PD3DDecodeShader(tokens.data(), count, &program, &used));
    PD3DRunShader(program, constants, inputs, &out);
    return out;
}

void Set(float (*c)[4], int reg, float x, float y, float z, float w)
{
    c[reg][0] = x;
    c[reg][1] = y;
    c[reg][2] = z;
    c[reg][3] = w;
}

// The directional-light text run on vertices facing the light, at an angle and away from it:
// the diffuse colour is ambient x material + emissive + light x material x max(0, N . -L), and
// the fog factor falls along the depth row c7 from the fog set-up's c16.
TEST_F(D3d8VertexShaderTest, AGeneratedDirectionalLightAndFogComputeWhatTheLightingSays)
{
    ASSERT_EQ(Open(), 0);
    SetKey({{0}, {0x11, 0, 0, 0}, 1, {0}});
    ASSERT_EQ(BuildVertexShaderText(kPos | kNormal | kTex1), 1);

    float c[PD3D_VS_CONSTANTS][4] = {};
    Set(c, 0, 0.0f, 0.5f, 2.0f, 1.0f);
    for (int r = 0; r < 4; ++r)
        c[4 + r][r] = 1.0f; // clip space = object space; c7 gives w = 1
    // Depth row for fog: the object's z.
    Set(c, 7, 0.0f, 0.0f, 1.0f, 0.0f);
    const float ambient[3] = {0.2f, 0.1f, 0.05f};
    const float material[4] = {0.8f, 0.6f, 0.4f, 0.7f};
    const float emissive[3] = {0.05f, 0.0f, 0.1f};
    const float light[3] = {0.9f, 0.8f, 0.7f};
    Set(c, 11, ambient[0], ambient[1], ambient[2], 0.0f);
    Set(c, 13, material[0], material[1], material[2], material[3]);
    Set(c, 15, emissive[0], emissive[1], emissive[2], 0.0f);
    Set(c, 22, light[0], light[1], light[2], 1.0f);
    Set(c, 23, 0.0f, 0.0f, -1.0f, 0.0f); // shining along -z
    // Fog from 10 to 50 with the colour's full alpha: c16 = (10, 50, 1 / 50, 1).
    const bzDX8Fog fog = {10.0f, 50.0f, 0xFF808080u};
    DX8_SetFog(&fog);
    std::memcpy(c[16], bzgDX8State.constants[16], sizeof c[16]);
    EXPECT_FLOAT_EQ(c[16][0], 10.0f);
    EXPECT_FLOAT_EQ(c[16][1], 50.0f);
    EXPECT_FLOAT_EQ(c[16][2], 1.0f / 50.0f);
    EXPECT_FLOAT_EQ(c[16][3], 1.0f);

    const struct
    {
        float normal[3];
        float z;
    } cases[] = {
        {{0.0f, 0.0f, 1.0f}, 5.0f},      // facing the light, before the fog starts
        {{0.0f, 0.6f, 0.8f}, 10.0f},     // at an angle, where the fog starts
        {{0.0f, 0.0f, -1.0f}, 35.0f},    // facing away
        {{1.0f, 0.0f, 0.0f}, 100000.0f}, // edge on, far beyond the fog
        {{0.0f, -0.8f, 0.6f}, -20.0f},   // behind the eye
    };
    for (const auto &v : cases)
    {
        SCOPED_TRACE(v.z);
        float in[PD3D_VS_INPUTS][4] = {};
        in[0][0] = 1.0f;
        in[0][1] = 2.0f;
        in[0][2] = v.z;
        in[0][3] = 1.0f;
        std::memcpy(in[1], v.normal, sizeof v.normal);
        in[1][3] = 1.0f;
        in[2][0] = 0.25f;
        in[2][1] = 0.75f;
        const PD3DShaderOutput out = RunGenerated(c, in);
        const float facing = std::max(0.0f, v.normal[2]); // N . -L with L = (0, 0, -1)
        for (int i = 0; i < 3; ++i)
        {
            const float want =
                std::min(1.0f, std::max(0.0f, ambient[i] * material[i] + emissive[i] +
                                                  light[i] * material[i] * facing));
            EXPECT_NEAR(out.diffuse[i], want, 1e-5f) << "channel " << i;
        }
        EXPECT_NEAR(out.diffuse[3], material[3], 1e-6f);
        EXPECT_FLOAT_EQ(out.position[2], v.z);
        EXPECT_FLOAT_EQ(out.tex[0][0], 0.25f);
        EXPECT_FLOAT_EQ(out.tex[0][1], 0.75f);
        // f = 1 - (z - start) / E, kept to 0..1.
        const float f = std::min(1.0f, std::max(0.0f, 1.0f - (v.z - 10.0f) / 50.0f));
        EXPECT_NEAR(out.fog, f, 1e-5f);
    }
}

// A point light and an ambient light from their three registers each (colour with 1 / range;
// position in object space; attenuation factors with 1 / (constant + linear x range + quadratic x
// range squared)), run on vertices near and far:
// - the point light adds light x material x max(0, N . toward the light) x the attenuation
//   1 / (a0 + a1 d + a2 d^2) - (d / range) / (a0 + a1 range + a2 range^2), kept at 0 or above
//   (it reaches 0 at the range);
// - the ambient light adds light x material x (a0 + a1 + a2) / d^2, whatever the normal.
TEST_F(D3d8VertexShaderTest, GeneratedPointAndAmbientLightsFallOffWithDistance)
{
    ASSERT_EQ(Open(), 0);
    float c[PD3D_VS_CONSTANTS][4] = {};
    Set(c, 0, 0.0f, 0.5f, 2.0f, 1.0f);
    for (int r = 0; r < 4; ++r)
        c[4 + r][r] = 1.0f;
    const float ambient[3] = {0.1f, 0.1f, 0.1f};
    const float material[4] = {0.8f, 0.5f, 0.25f, 1.0f};
    Set(c, 11, ambient[0], ambient[1], ambient[2], 0.0f);
    Set(c, 13, material[0], material[1], material[2], material[3]);
    const float light[3] = {1.0f, 0.9f, 0.6f};
    const float range = 10.0f, a0 = 0.5f, a1 = 0.2f, a2 = 0.05f;
    const float atRange = 1.0f / (a0 + a1 * range + a2 * range * range);
    const float lightAt[3] = {0.0f, 0.0f, -2.0f};
    Set(c, 22, light[0], light[1], light[2], 1.0f / range);
    Set(c, 23, lightAt[0], lightAt[1], lightAt[2], 1.0f);
    Set(c, 24, a0, a1, a2, atRange);

    struct Vertex
    {
        float position[3];
        float normal[3];
    } const vertices[] = {
        {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}},   // 2 from the light, facing it
        {{3.0f, 0.0f, 2.0f}, {0.0f, 0.0f, -1.0f}},   // 5 from it, at an angle
        {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},    // facing away
        {{0.0f, 9.0f, -2.0f}, {0.0f, -1.0f, 0.0f}},  // 9 from it, almost at the range
        {{0.0f, 12.0f, -2.0f}, {0.0f, -1.0f, 0.0f}}, // beyond the range
    };
    for (const uint8_t kind : {uint8_t(1), uint8_t(3)})
    {
        SCOPED_TRACE(kind == 1 ? "point" : "ambient");
        SetKey({{0}, {0x10, 0, 0, 0}, 1, {kind}});
        ASSERT_EQ(BuildVertexShaderText(kPos | kNormal), 1);
        for (const Vertex &v : vertices)
        {
            SCOPED_TRACE(v.position[1]);
            float in[PD3D_VS_INPUTS][4] = {};
            std::memcpy(in[0], v.position, sizeof v.position);
            in[0][3] = 1.0f;
            std::memcpy(in[1], v.normal, sizeof v.normal);
            const PD3DShaderOutput out = RunGenerated(c, in);
            float toward[3], d2 = 0.0f;
            for (int i = 0; i < 3; ++i)
            {
                toward[i] = lightAt[i] - v.position[i];
                d2 += toward[i] * toward[i];
            }
            const float d = std::sqrt(d2);
            float facing = 0.0f;
            for (int i = 0; i < 3; ++i)
                facing += toward[i] / d * v.normal[i];
            float amount = 0.0f;
            if (kind == 1)
            {
                const float attenuation =
                    std::max(0.0f, 1.0f / (a0 + a1 * d + a2 * d2) - d / range * atRange);
                amount = std::max(0.0f, facing * attenuation);
            }
            else
                amount = (a0 + a1 + a2) / d2;
            for (int i = 0; i < 3; ++i)
            {
                const float want =
                    std::min(1.0f, ambient[i] * material[i] + light[i] * material[i] * amount);
                EXPECT_NEAR(out.diffuse[i], want, 1e-5f) << "channel " << i;
            }
        }
    }
}

// The extrusion text moves the vertices whose normal points along the light (away from it, the
// back faces) by c17.xyz x c17.w, and leaves the others where they are.
TEST_F(D3d8VertexShaderTest, AGeneratedExtrusionMovesBackFacingVerticesByTheLength)
{
    ASSERT_EQ(Open(), 0);
    SetKey({{}, {0, 0x20, 0, 0}, 0, {}});
    ASSERT_EQ(BuildVertexShaderText(kPos | kNormal), 1);
    float c[PD3D_VS_CONSTANTS][4] = {};
    Set(c, 0, 0.0f, 0.5f, 2.0f, 1.0f);
    for (int r = 0; r < 4; ++r)
        c[4 + r][r] = 1.0f;
    Set(c, 17, 0.0f, -1.0f, 0.0f, 20.0f); // the light shines down, volumes 20 long
    const struct
    {
        float normal[3];
        bool moved;
    } cases[] = {{{0.0f, -1.0f, 0.0f}, true},
                 {{0.0f, 1.0f, 0.0f}, false},
                 {{0.6f, -0.8f, 0.0f}, true},
                 {{0.6f, 0.8f, 0.0f}, false},
                 {{1.0f, 0.0f, 0.0f}, true}}; // edge on counts as facing away
    for (const auto &v : cases)
    {
        SCOPED_TRACE(v.normal[1]);
        float in[PD3D_VS_INPUTS][4] = {{3.0f, 4.0f, 5.0f, 1.0f}};
        std::memcpy(in[1], v.normal, sizeof v.normal);
        const PD3DShaderOutput out = RunGenerated(c, in);
        EXPECT_FLOAT_EQ(out.position[0], 3.0f);
        EXPECT_FLOAT_EQ(out.position[1], v.moved ? 4.0f - 20.0f : 4.0f);
        EXPECT_FLOAT_EQ(out.position[2], 5.0f);
        EXPECT_FLOAT_EQ(out.position[3], 1.0f);
    }
}

// Two-bone skinning: the bone bytes (red and alpha of the colour input) pick c(34 + byte) as the
// bone's rotation quaternion and c(35 + byte) as its translation, blue and green weigh them, and
// the position is the weighted sum of the vertex rotated and moved by each bone.
TEST_F(D3d8VertexShaderTest, AGeneratedTwoBoneSkinBlendsTheBonesAsTheirPosesSay)
{
    ASSERT_EQ(Open(), 0);
    SetKey({{}, {0x10, 0x02, 0, 0}, 1, {0}});
    ASSERT_EQ(BuildVertexShaderText(kPos | Bones(2) | kNormal), 1);
    float c[PD3D_VS_CONSTANTS][4] = {};
    Set(c, 0, 0.0f, 0.5f, 2.0f, 1.0f);
    Set(c, 1, 0.7f, 0.0f, 1.0f, 1.0f / 32767.0f);
    Set(c, 2, 255.0001f, 1.0f, 16.0f / 32767.0f, 5.0f);
    for (int r = 0; r < 4; ++r)
        c[4 + r][r] = 1.0f;
    // Bone byte 0: no turn, moved 10 along x. Bone byte 2: a quarter turn about z, moved 5 up.
    const float s = std::sqrt(0.5f);
    Set(c, 34, 0.0f, 0.0f, 0.0f, 1.0f);
    Set(c, 35, 10.0f, 0.0f, 0.0f, 0.0f);
    Set(c, 36, 0.0f, 0.0f, s, s);
    Set(c, 37, 0.0f, 5.0f, 0.0f, 0.0f);
    const struct
    {
        uint8_t first, second; // weights in the blue and green bytes
    } weights[] = {{255, 0}, {0, 255}, {64, 191}, {128, 127}};
    for (const auto &w : weights)
    {
        SCOPED_TRACE(int(w.first));
        float in[PD3D_VS_INPUTS][4] = {{1.0f, 2.0f, 3.0f, 1.0f}};
        // Colour input as the device reads it: x red, y green, z blue, w alpha, each / 255.
        in[1][0] = 0.0f;
        in[1][1] = float(w.second) / 255.0f;
        in[1][2] = float(w.first) / 255.0f;
        in[1][3] = 2.0f / 255.0f;
        in[2][2] = 1.0f;
        const PD3DShaderOutput out = RunGenerated(c, in);
        // Bone 0 gives (1, 2, 3) + (10, 0, 0); the turned bone (-2, 1, 3) + (0, 5, 0).
        const float a = float(w.first) / 255.0f, b = float(w.second) / 255.0f;
        EXPECT_NEAR(out.position[0], a * 11.0f + b * -2.0f, 1e-4f);
        EXPECT_NEAR(out.position[1], a * 2.0f + b * 6.0f, 1e-4f);
        EXPECT_NEAR(out.position[2], a * 3.0f + b * 3.0f, 1e-4f);
        EXPECT_FLOAT_EQ(out.position[3], 1.0f);
    }
}
} // namespace
