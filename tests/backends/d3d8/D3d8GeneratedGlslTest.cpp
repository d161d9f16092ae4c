// The vertex shaders the back end generates, run on the device of the platform layer: each text
// is made into a device shader, run on one vertex through the device's OpenGL translation, and
// its outputs compared with the interpreter's for the same vertex and constants.
#include "D3d8PixelTestSupport.h"

#include "backends/d3d8/D3d8State.h"
#include "backends/d3d8/D3d8VertexShader.h"
#include "pc/d3d8/D3d8Device.h"
#include "pc/d3d8/D3d8Shader.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
using namespace d3d8pixels;

constexpr uint32_t kPos = 1u << 2;
constexpr uint32_t kNormal = 1u << 7;
constexpr uint32_t kPacked = 0x200;
constexpr uint32_t kColour = 1u << 10;
constexpr uint32_t kTex1 = 1u << 12;
constexpr uint32_t kTwoBones = 2u << 4;

class D3d8GeneratedGlslTest : public D3d8PixelTest
{
};

// One vertex laid out as the declaration says: every float input its own values, every colour
// input bytes of its own (a packed normal pointing mostly along -z, bone bytes naming bones 0
// and 1 with weights 0.25 and 0.75).
std::vector<uint8_t> VertexFor(const PD3DDeclaration &d)
{
    std::vector<uint8_t> bytes(d.stride, 0);
    for (int r = 0; r < int(PD3D_VS_INPUTS); ++r)
    {
        if (d.offset[r] < 0)
            continue;
        uint8_t *at = bytes.data() + d.offset[r];
        const uint32_t type = d.type[r];
        if (type == D3DVSDT_D3DCOLOR)
        {
            // Blue, green, red, alpha in memory.
            const uint8_t colour[4] = {uint8_t(40 + 60 * r), 191, 64, uint8_t(r == 1 ? 0 : 200)};
            std::memcpy(at, colour, 4);
            continue;
        }
        if (type != D3DVSDT_FLOAT2 && type != D3DVSDT_FLOAT3)
            continue; // the generator declares no other input
        const int n = type == D3DVSDT_FLOAT2 ? 2 : 3;
        const float values[4][4] = {{0.5f, -0.75f, 3.0f, 1.0f},
                                    {0.267f, 0.534f, -0.802f, 0.0f},
                                    {0.25f, 0.625f, 0.0f, 0.0f},
                                    {0.75f, 0.125f, 0.0f, 0.0f}};
        std::memcpy(at, values[std::min(r, 3)], size_t(n) * 4);
    }
    return bytes;
}

// Constants a lit frame would hold: the c0 and c1 helpers, a perspective transform, the fog and
// depth rows, material, ambient, emissive and specular colours, the eye, and one light of each
// kind's registers from c22, bones from c34.
void FillConstants(float (*c)[4])
{
    auto set = [c](int r, float x, float y, float z, float w)
    {
        c[r][0] = x;
        c[r][1] = y;
        c[r][2] = z;
        c[r][3] = w;
    };
    set(0, 0.0f, 0.5f, 2.0f, 1.0f);
    set(1, 0.0f, 1.0f, 0.0f, 1.0f);
    set(2, 3.0f, 0.0f, 1.0f / 4096.0f, 4.0f);
    set(4, 1.2f, 0.0f, 0.1f, 0.0f);
    set(5, 0.0f, 1.6f, -0.2f, 0.0f);
    set(6, 0.0f, 0.0f, 1.01f, -0.5f);
    set(7, 0.0f, 0.0f, 1.0f, 0.0f);
    set(11, 0.2f, 0.15f, 0.1f, 0.0f);
    set(12, 0.0f, 1.0f, -5.0f, 1.0f);
    set(13, 0.8f, 0.6f, 0.4f, 0.9f);
    set(14, 0.5f, 0.5f, 0.5f, 8.0f);
    set(15, 0.05f, 0.0f, 0.1f, 0.0f);
    set(16, 2.0f, 20.0f, 1.0f / 20.0f, 1.0f);
    set(17, 0.3f, -0.8f, 0.52f, 15.0f);
    for (int light = 0; light < 4; ++light)
    {
        const int b = 22 + 3 * light;
        set(b, 0.9f - 0.1f * float(light), 0.8f, 0.7f + 0.05f * float(light), 0.1f);
        set(b + 1, 0.3f * float(light) - 0.5f, 1.0f, -2.0f + float(light), 1.0f);
        set(b + 2, 0.5f, 0.2f, 0.05f, 1.0f / (0.5f + 2.0f + 5.0f));
    }
    // Two bones: a quarter turn about y and a move, and no turn with another move.
    set(34, 0.0f, 0.70710678f, 0.0f, 0.70710678f);
    set(35, 1.0f, 0.5f, -0.25f, 0.0f);
    set(36, 0.0f, 0.0f, 0.0f, 1.0f);
    set(37, -0.5f, 0.25f, 2.0f, 0.0f);
}

// Keys of every part of the generator: lighting of each kind (with specular), fog, vertex
// colours, packed normals, texture coordinates, extrusion and skinning.
TEST_F(D3d8GeneratedGlslTest, GeneratedShadersGiveTheSameOutputsThroughGlslAsInterpreted)
{
    struct Case
    {
        const char *name;
        uint32_t format;
        bzDX8VertexShaderKey key;
    } const cases[] = {
        {"unlit vertex colour", kPos | kColour | kTex1, {{0}, {0x20, 0, 0, 0}, 0, {}}},
        {"directional light", kPos | kNormal | kTex1, {{0}, {0x11, 0, 0, 0}, 1, {0}}},
        {"packed normal, two lights", kPos | kNormal | kPacked, {{}, {0x10, 0, 0, 0}, 2, {0, 1}}},
        {"point light with specular", kPos | kNormal, {{}, {0x14, 0, 0, 0}, 1, {9}}},
        {"directional specular", kPos | kNormal, {{}, {0x14, 0, 0, 0}, 1, {8}}},
        {"ambient light after a spot light", kPos | kNormal, {{}, {0x10, 0, 0, 0}, 2, {2, 3}}},
        {"directional extrusion", kPos | kNormal, {{}, {0, 0x20, 0, 0}, 0, {}}},
        {"point extrusion", kPos | kNormal, {{}, {0, 0x60, 0, 0}, 0, {}}},
        {"two-bone skinning, lit", kPos | kTwoBones | kNormal, {{}, {0x10, 0x02, 0, 0}, 1, {0}}},
    };
    float c[PD3D_VS_CONSTANTS][4] = {};
    FillConstants(c);
    IDirect3DDevice8 *d = bzgDX8Display.device;
    ASSERT_EQ(d->methods->SetVertexShaderConstant(d, 0, c, PD3D_VS_CONSTANTS), D3D_OK);
    static PD3DShaderProgram program;
    std::vector<uint32_t> tokens(PD3D_VS_MAX_TOKENS);
    auto same = [](float a, float b)
    { return a == b || std::fabs(a - b) <= 1e-4f * std::fmax(1.0f, std::fabs(a)); };
    int compared = 0;
    for (const Case &k : cases)
    {
        SCOPED_TRACE(k.name);
        bzgDX8State.key = k.key;
        ASSERT_EQ(BuildVertexShaderText(k.format), 1);
        const bzDX8ShaderGen &g = bzgDX8ShaderGen;
        SCOPED_TRACE(g.text);
        const uint32_t handle = AssembleVertexShader(g.text, g.length, g.declaration);
        ASSERT_NE(handle, 0u);
        PD3DDeclaration declaration;
        ASSERT_TRUE(PD3DParseDeclaration(g.declaration, g.declarationLength, &declaration));
        const std::vector<uint8_t> vertex = VertexFor(declaration);
        float inputs[PD3D_VS_INPUTS][4];
        PD3DReadInputs(declaration, vertex.data(), inputs);
        uint32_t count = 0;
        char error[160] = {};
        ASSERT_TRUE(
            PD3DAssembleShader(g.text, g.length, tokens.data(), &count, error, sizeof error))
            << error;
        ASSERT_TRUE(PD3DDecodeShader(tokens.data(), count, &program, nullptr));
        PD3DShaderOutput cpu{}, gpu{};
        PD3DRunShader(program, c, inputs, &cpu);
        ASSERT_TRUE(PD3DGLRunShaderOnce(d, handle, vertex.data(), &gpu));
        const float *a = &cpu.position[0], *b = &gpu.position[0];
        static_assert(sizeof(PD3DShaderOutput) == sizeof(float) * 30);
        for (int i = 0; i < 30; ++i)
            EXPECT_TRUE(same(a[i], b[i]))
                << "output float " << i << ": interpreter " << a[i] << ", GLSL " << b[i];
        // Every key gives the vertex a colour (no input left unread as black).
        EXPECT_GT(cpu.diffuse[0] + cpu.diffuse[1] + cpu.diffuse[2], 0.0f);
        d->methods->DeleteVertexShader(d, handle);
        ++compared;
    }
    EXPECT_EQ(compared, int(sizeof cases / sizeof cases[0]));
    EXPECT_FALSE(PD3DShaderInterpreterUsed()); // the device drew through its translation
}
} // namespace
