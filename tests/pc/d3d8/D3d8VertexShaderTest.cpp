// Declared vertex shaders on the device: creation, binding, deletion and the refusals of the
// recording device (its log shows the calls), and transformed drawing under the X display that
// must give the same pixels as the pre-transformed vertices worked out by hand.
#include "D3d8TestSupport.h"

#include "pc/d3d8/D3d8Device.h"
#include "pc/d3d8/D3d8Recorder.h"
#include "pc/d3d8/D3d8Shader.h"

#include "D3d8ShaderCases.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{
// A vertex of the shaders below: position, colour, one texture set (24 bytes).
struct ShaderVertex
{
    float x, y, z;
    uint32_t colour;
    float u, v;
};
const uint32_t kDeclaration[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3),
                                 D3DVSD_REG(1, D3DVSDT_D3DCOLOR), D3DVSD_REG(2, D3DVSDT_FLOAT2),
                                 D3DVSD_END()};
// A white quad past the screen's edges in clip space (w = 1), clockwise on the screen.
const ShaderVertex kScreenQuad[4] = {{-1.1f, 1.1f, 0.5f, 0xFFFFFFFF, 0, 0},
                                     {1.1f, 1.1f, 0.5f, 0xFFFFFFFF, 0, 0},
                                     {1.1f, -1.1f, 0.5f, 0xFFFFFFFF, 0, 0},
                                     {-1.1f, -1.1f, 0.5f, 0xFFFFFFFF, 0, 0}};
const char kTransform[] = "vs.1.1\n"
                          "m4x4 oPos, v0, c4\n"
                          "mov oD0, v1\n"
                          "mov oT0.xy, v2\n";

// Assembled tokens of a text (empty when it does not assemble).
std::vector<uint32_t> Assemble(const std::string &text)
{
    ID3DXBuffer *compiled = nullptr;
    if (D3DXAssembleShader(text.data(), uint32_t(text.size()), 0, nullptr, &compiled, nullptr) !=
        D3D_OK)
        return {};
    const uint32_t *p =
        static_cast<const uint32_t *>(compiled->methods->GetBufferPointer(compiled));
    std::vector<uint32_t> tokens(p, p + compiled->methods->GetBufferSize(compiled) / 4);
    compiled->methods->com.release(reinterpret_cast<PDComObject *>(compiled));
    return tokens;
}

class D3d8VertexShaderRecorderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PD3DRecorderConfig config;
        PD3DRecorderDefaults(&config);
        d3d_ = PD3DCreateRecorder(&config);
        ASSERT_NE(d3d_, nullptr);
        D3DPRESENT_PARAMETERS p = {};
        p.BackBufferWidth = 64;
        p.BackBufferHeight = 48;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.Windowed = 1;
        ASSERT_EQ(d3d_->methods->CreateDevice(d3d_, 0, D3DDEVTYPE_HAL, nullptr, 0x24, &p, &dev_),
                  D3D_OK);
        ASSERT_EQ(dev_->methods->CreateVertexBuffer(dev_, 3 * sizeof(ShaderVertex), 0, 0,
                                                    D3DPOOL_MANAGED, &vb_),
                  D3D_OK);
    }

    void TearDown() override
    {
        // The device goes first: it holds the buffer bound to its stream.
        for (PDComObject *o :
             {reinterpret_cast<PDComObject *>(dev_), reinterpret_cast<PDComObject *>(vb_),
              reinterpret_cast<PDComObject *>(d3d_)})
        {
            if (o)
            {
                EXPECT_EQ(o->methods->release(o), 0u);
            }
        }
        EXPECT_EQ(PD3DLiveObjectCount(), 0);
    }

    int32_t Create(const uint32_t *declaration, const std::vector<uint32_t> &tokens,
                   uint32_t *handle)
    {
        return dev_->methods->CreateVertexShader(dev_, declaration, tokens.data(), handle, 0);
    }

    IDirect3D8 *d3d_ = nullptr;
    IDirect3DDevice8 *dev_ = nullptr;
    IDirect3DVertexBuffer8 *vb_ = nullptr;
};

TEST_F(D3d8VertexShaderRecorderTest, ShadersAreMadeBoundAndDeletedByHandle)
{
    const std::vector<uint32_t> tokens = Assemble(kTransform);
    ASSERT_FALSE(tokens.empty());
    uint32_t a = 0, b = 0;
    PD3DRecorderClearLog(dev_);
    ASSERT_EQ(Create(kDeclaration, tokens, &a), D3D_OK);
    ASSERT_EQ(Create(kDeclaration, tokens, &b), D3D_OK);
    EXPECT_NE(a, b);
    // Handles are told from vertex-format codes by bit 0.
    EXPECT_EQ(a & 1, 1u);
    EXPECT_EQ(b & 1, 1u);
    ASSERT_EQ(dev_->methods->SetVertexShader(dev_, b), D3D_OK);
    ASSERT_EQ(dev_->methods->SetStreamSource(dev_, 0, vb_, sizeof(ShaderVertex)), D3D_OK);
    ASSERT_EQ(dev_->methods->BeginScene(dev_), D3D_OK);
    EXPECT_EQ(dev_->methods->DrawPrimitive(dev_, D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    // A stride other than the declaration's vertex is refused.
    ASSERT_EQ(dev_->methods->SetStreamSource(dev_, 0, vb_, sizeof(ShaderVertex) + 4), D3D_OK);
    EXPECT_EQ(dev_->methods->DrawPrimitive(dev_, D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    ASSERT_EQ(dev_->methods->SetStreamSource(dev_, 0, vb_, sizeof(ShaderVertex) - 4), D3D_OK);
    EXPECT_EQ(dev_->methods->DrawPrimitive(dev_, D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    ASSERT_EQ(dev_->methods->SetStreamSource(dev_, 0, vb_, sizeof(ShaderVertex)), D3D_OK);
    // Deleting the bound shader leaves nothing bound: draws are refused, not drawn.
    ASSERT_EQ(dev_->methods->DeleteVertexShader(dev_, b), D3D_OK);
    EXPECT_EQ(dev_->methods->DeleteVertexShader(dev_, b), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->methods->DrawPrimitive(dev_, D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->methods->SetVertexShader(dev_, b), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->methods->SetVertexShader(dev_, 0x12345), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->methods->DeleteVertexShader(dev_, 0x44), D3DERR_INVALIDCALL);
    // Handle 0 (a shader that failed to assemble) binds nothing.
    ASSERT_EQ(dev_->methods->SetVertexShader(dev_, a), D3D_OK);
    ASSERT_EQ(dev_->methods->SetVertexShader(dev_, 0), D3D_OK);
    EXPECT_EQ(dev_->methods->DrawPrimitive(dev_, D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    ASSERT_EQ(dev_->methods->EndScene(dev_), D3D_OK);
    // The freed slot is used again.
    uint32_t c = 0;
    ASSERT_EQ(Create(kDeclaration, tokens, &c), D3D_OK);
    EXPECT_EQ(c, b);
    char expected[512];
    std::snprintf(expected, sizeof expected,
                  "CreateVertexShader\nCreateVertexShader\nSetVertexShader 0x%x\n"
                  "SetStreamSource 0 %p 24\nBeginScene\nDrawPrimitive 4 0 1\n"
                  "SetStreamSource 0 %p 28\nSetStreamSource 0 %p 20\nSetStreamSource 0 %p 24\n"
                  "DeleteVertexShader 0x%x\nSetVertexShader 0x%x\nSetVertexShader 0x0\n"
                  "EndScene\nCreateVertexShader\n",
                  b, static_cast<void *>(vb_), static_cast<void *>(vb_), static_cast<void *>(vb_),
                  static_cast<void *>(vb_), b, a);
    EXPECT_EQ(std::string(PD3DRecorderLog(dev_)), expected);
    // Shaders still alive go with the device.
}

TEST_F(D3d8VertexShaderRecorderTest, BadDeclarationsAndTokensAreRefused)
{
    const std::vector<uint32_t> tokens = Assemble(kTransform);
    ASSERT_FALSE(tokens.empty());
    uint32_t handle = 0;
    // The shader reads v2, which this declaration does not give.
    const uint32_t noTexture[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3),
                                  D3DVSD_REG(1, D3DVSDT_D3DCOLOR), D3DVSD_SKIP(2), D3DVSD_END()};
    EXPECT_EQ(Create(noTexture, tokens, &handle), D3DERR_INVALIDCALL);
    const uint32_t twice[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3),
                              D3DVSD_REG(0, D3DVSDT_FLOAT2), D3DVSD_END()};
    EXPECT_EQ(Create(twice, tokens, &handle), D3DERR_INVALIDCALL);
    const uint32_t badType[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, 3), D3DVSD_REG(1, 4),
                                D3DVSD_REG(2, 1), D3DVSD_END()};
    EXPECT_EQ(Create(badType, tokens, &handle), D3DERR_INVALIDCALL);
    // Token lists the device cannot run: an unknown opcode, no end, a bad version.
    std::vector<uint32_t> bad = tokens;
    bad[1] = (bad[1] & 0xFFFF0000u) | 14; // an opcode outside the instruction set
    EXPECT_EQ(Create(kDeclaration, bad, &handle), D3DERR_INVALIDCALL);
    bad = tokens;
    bad[0] = D3DVS_VERSION(2, 0);
    EXPECT_EQ(Create(kDeclaration, bad, &handle), D3DERR_INVALIDCALL);
    bad = std::vector<uint32_t>(PD3D_VS_MAX_TOKENS + 8, tokens[1]);
    bad[0] = tokens[0];
    EXPECT_EQ(Create(kDeclaration, bad, &handle), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->methods->CreateVertexShader(dev_, kDeclaration, tokens.data(), &handle, 1),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->methods->CreateVertexShader(dev_, nullptr, tokens.data(), &handle, 0),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->methods->CreateVertexShader(dev_, kDeclaration, nullptr, &handle, 0),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->methods->CreateVertexShader(dev_, kDeclaration, tokens.data(), nullptr, 0),
              D3DERR_INVALIDCALL);
    // Constants beyond c95 are refused.
    const float four[8] = {};
    EXPECT_EQ(dev_->methods->SetVertexShaderConstant(dev_, 95, four, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->methods->SetVertexShaderConstant(dev_, 94, four, 2), D3D_OK);
    // A device with many shaders frees them all with itself.
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(Create(kDeclaration, tokens, &handle), D3D_OK);
}

// ---- Drawing ----------------------------------------------------------------------------

class ShaderDrawBase : public D3d8Test
{
protected:
    // A shader of text on kDeclaration, or 0.
    uint32_t Shader(const std::string &text)
    {
        const std::vector<uint32_t> tokens = Assemble(text);
        uint32_t handle = 0;
        EXPECT_FALSE(tokens.empty()) << text;
        if (tokens.empty())
            return 0;
        EXPECT_EQ(dev_->methods->CreateVertexShader(dev_, kDeclaration, tokens.data(), &handle, 0),
                  D3D_OK);
        return handle;
    }

    int32_t DrawShaded(uint32_t handle, uint32_t type, const ShaderVertex *vertices, uint32_t count,
                       uint32_t primitives)
    {
        return DrawVertices(type, vertices, count, sizeof(ShaderVertex), primitives, handle);
    }

    void SetConstants(uint32_t reg, const std::vector<float> &values)
    {
        ASSERT_EQ(dev_->methods->SetVertexShaderConstant(dev_, reg, values.data(),
                                                         uint32_t(values.size() / 4)),
                  D3D_OK);
    }

    // The viewport's mapping of a clip position, as the pre-transformed vertex it becomes:
    // x = (x/w + 1) W/2, y = (1 - y/w) H/2, z = z/w, rhw = 1/w.
    static TlVertex ToScreen(const float clip[4], uint32_t colour, float u, float v)
    {
        const float rhw = 1.0f / clip[3];
        return {(clip[0] * rhw + 1.0f) * 0.5f * float(kWidth),
                (1.0f - clip[1] * rhw) * 0.5f * float(kHeight),
                clip[2] * rhw,
                rhw,
                colour,
                u,
                v};
    }
};

// The drawing tests run twice: shaders translated to GLSL (0), and interpreted (1).
class D3d8VertexShaderDrawTest : public ShaderDrawBase, public ::testing::WithParamInterface<int>
{
protected:
    void SetUp() override
    {
        ShaderDrawBase::SetUp();
        PD3DUseShaderInterpreter(GetParam());
    }
    void TearDown() override
    {
        PD3DUseShaderInterpreter(0);
        ShaderDrawBase::TearDown();
    }

    // A picture named by the runner too.
    void SaveRun(const std::string &name, const std::vector<uint32_t> &pixels)
    {
        Save(std::string(GetParam() ? "interpreted" : "glsl") + "_shader_" + name, pixels);
    }
};

INSTANTIATE_TEST_SUITE_P(Runners, D3d8VertexShaderDrawTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &info)
                         { return info.param ? "Interpreter" : "Glsl"; });

class D3d8GlslShaderTest : public ShaderDrawBase
{
};

TEST_P(D3d8VertexShaderDrawTest, ATransformedTriangleMatchesItsPreTransformedTwin)
{
    const uint32_t shader = Shader(kTransform);
    ASSERT_NE(shader, 0u);
    // Rows of the transform: x/2, y/2, z/4, and w = z (a perspective divide).
    SetConstants(4, {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 1, 0});
    const ShaderVertex tri[3] = {{-1.5f, -1, 2, 0xFFFF0000, 0, 0},
                                 {3, -2, 4, 0xFF00FF00, 1, 0},
                                 {0, 1.5f, 3, 0xFF0000FF, 0.5f, 1}};
    // Worked by hand: clip positions (-0.75, -0.5, 0.5, 2), (1.5, -1, 1, 4), (0, 0.75, 0.75, 3)
    // land on the screen at (20, 30), (44, 30), (32, 18), all at depth 0.25.
    const float clip[3][4] = {{-0.75f, -0.5f, 0.5f, 2}, {1.5f, -1, 1, 4}, {0, 0.75f, 0.75f, 3}};
    TlVertex twin[3];
    for (int i = 0; i < 3; ++i)
        twin[i] = ToScreen(clip[i], tri[i].colour, tri[i].u, tri[i].v);
    EXPECT_FLOAT_EQ(twin[0].x, 20.0f);
    EXPECT_FLOAT_EQ(twin[1].x, 44.0f);
    EXPECT_FLOAT_EQ(twin[2].y, 18.0f);
    EXPECT_FLOAT_EQ(twin[2].z, 0.25f);
    IDirect3DTexture8 *texture = Texture(2, 2, {0xFFFFFFFF, 0xFF808080, 0xFFC0C0C0, 0xFFFFFF00});
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(dev_->methods->SetTexture(dev_, 0, texture), D3D_OK);
    ASSERT_EQ(SetTss(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE), D3D_OK);
    ASSERT_EQ(SetRs(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);

    ASSERT_EQ(dev_->methods->BeginScene(dev_), D3D_OK);
    ClearAll(0xFF000000);
    ASSERT_EQ(DrawShaded(shader, D3DPT_TRIANGLELIST, tri, 3, 1), D3D_OK);
    EXPECT_EQ(PD3DGLShaderProgramMade(dev_, shader), GetParam() == 0);
    const std::vector<uint32_t> shaded = ReadBack();
    // The same through the interpreter.
    ClearAll(0xFF000000);
    PD3DUseShaderInterpreter(1);
    const int32_t interpreted = DrawShaded(shader, D3DPT_TRIANGLELIST, tri, 3, 1);
    PD3DUseShaderInterpreter(GetParam());
    ASSERT_EQ(interpreted, D3D_OK);
    const std::vector<uint32_t> cpu = ReadBack();
    ClearAll(0xFF000000);
    ASSERT_EQ(Draw(D3DPT_TRIANGLELIST, twin, 3, 1), D3D_OK);
    const std::vector<uint32_t> pre = ReadBack();
    ASSERT_EQ(dev_->methods->EndScene(dev_), D3D_OK);
    EXPECT_EQ(cpu, pre);
    SaveRun("triangle", shaded);
    SaveRun("triangle_pretransformed", pre);
    int covered = 0, differing = 0;
    for (size_t i = 0; i < pre.size(); ++i)
    {
        covered += (pre[i] & 0xFFFFFF) != 0;
        differing += (pre[i] & 0xFFFFFF) != (shaded[i] & 0xFFFFFF);
    }
    EXPECT_EQ(differing, 0);
    // Half of 24 x 12 pixels.
    EXPECT_NEAR(covered, 144, 16);
    // Inside, near the red corner the red is there (texture texel (0, 0) is white).
    EXPECT_GT(Channel(At(shaded, 22, 29), 16), 150u);
    ASSERT_EQ(dev_->methods->SetTexture(dev_, 0, nullptr), D3D_OK);
    Release(texture);
}

// Every hand-worked instruction and every generated line form (after a prologue that gives
// each temporary a value of its own, with the temporaries it leaves shown in the outputs) gives
// the same outputs through the OpenGL translation as through the interpreter.
TEST_F(D3d8GlslShaderTest, GlslAndTheInterpreterAgree)
{
    float c[96][4] = {};
    for (int i = 0; i < 96; ++i)
    {
        c[i][0] = 0.37f * float(i) - 5.0f;
        c[i][1] = 1.5f - 0.11f * float(i);
        c[i][2] = 0.25f * float(i % 7);
        c[i][3] = 2.0f - 0.05f * float(i);
    }
    FillCaseConstants(c);
    c[10][0] = c[10][1] = c[10][2] = c[10][3] = 0;
    ASSERT_EQ(dev_->methods->SetVertexShaderConstant(dev_, 0, c, 96), D3D_OK);
    const ShaderVertex vertex = {1.5f, -2.25f, 3, 0x80FF4020, 0.25f, -0.75f};
    PD3DDeclaration declaration;
    ASSERT_TRUE(PD3DParseDeclaration(kDeclaration, 16, &declaration));
    float inputs[PD3D_VS_INPUTS][4];
    PD3DReadInputs(declaration, reinterpret_cast<const uint8_t *>(&vertex), inputs);
    std::string prologue = "vs.1.1\nmov a0.x, c30.x\n";
    static const char *const kPermutations[] = {"xyzw", "yzxw", "zxyw", "wzyx"};
    for (int r = 0; r < 12; ++r)
        prologue += "mad r" + std::to_string(r) + ", v" + std::to_string(r % 3) + "." +
                    kPermutations[r % 4] + ", c" + std::to_string(50 + r) + ", v1\n";
    const std::string epilogue = "mov oPos, r6\nmov oD0, r2\nmov oD1, r8\nmov oT1, r1\n"
                                 "mov oT2, r7\nmov oT3, r9\n";
    std::vector<std::string> bodies;
    for (const InstructionCase &k : kInstructionCases)
        bodies.push_back(std::string(k.lines) + "\n" + epilogue);
    // Runs of six lines before the epilogue (what they leave in the temporaries) and after
    // it (what they write to the outputs).
    const size_t count = sizeof kGeneratedLines / sizeof kGeneratedLines[0];
    for (size_t first = 0; first < count; first += 6)
    {
        std::string run;
        for (size_t i = first; i < first + 6 && i < count; ++i)
            run += std::string(kGeneratedLines[i]) + "\n";
        bodies.push_back(run + epilogue + "mov oT0, r0\n");
        bodies.push_back(epilogue + "mov oT0, r0\n" + run);
    }
    static PD3DShaderProgram program;
    auto same = [](float a, float b)
    { return a == b || std::fabs(a - b) <= 1e-5f * std::fmax(1.0f, std::fabs(a)); };
    for (const std::string &body : bodies)
    {
        const std::string text = prologue + body;
        const uint32_t handle = Shader(text);
        ASSERT_NE(handle, 0u) << text;
        const std::vector<uint32_t> tokens = Assemble(text);
        ASSERT_TRUE(PD3DDecodeShader(tokens.data(), uint32_t(tokens.size()), &program, nullptr));
        PD3DShaderOutput cpu, gpu;
        PD3DRunShader(program, c, inputs, &cpu);
        ASSERT_TRUE(
            PD3DGLRunShaderOnce(dev_, handle, reinterpret_cast<const uint8_t *>(&vertex), &gpu))
            << text;
        const float *a = &cpu.position[0], *b = &gpu.position[0];
        static_assert(sizeof(PD3DShaderOutput) == sizeof(float) * 30);
        for (int i = 0; i < 30; ++i)
            ASSERT_TRUE(same(a[i], b[i]))
                << body << "output float " << i << ": interpreter " << a[i] << ", GLSL " << b[i];
        ASSERT_EQ(dev_->methods->DeleteVertexShader(dev_, handle), D3D_OK);
    }
}

// Every input type reaches the OpenGL translation as the interpreter reads it.
TEST_F(D3d8GlslShaderTest, EveryInputTypeIsReadAlike)
{
    const uint32_t declaration[] = {D3DVSD_STREAM(0),
                                    D3DVSD_REG(0, D3DVSDT_FLOAT3),
                                    D3DVSD_SKIP(1),
                                    D3DVSD_REG(3, D3DVSDT_SHORT2),
                                    D3DVSD_REG(4, D3DVSDT_SHORT4),
                                    D3DVSD_REG(5, D3DVSDT_FLOAT2),
                                    D3DVSD_REG(7, D3DVSDT_D3DCOLOR),
                                    D3DVSD_END()};
    const std::vector<uint32_t> tokens =
        Assemble("vs.1.1\nmov oPos, v0\nmov oT0, v3\nmov oT1, v4\nmov oT2, v5\nmov oT3, v7\n");
    uint32_t handle = 0;
    ASSERT_EQ(dev_->methods->CreateVertexShader(dev_, declaration, tokens.data(), &handle, 0),
              D3D_OK);
    uint8_t vertex[44] = {};
    const float position[3] = {1.5f, -2, 3};
    std::memcpy(vertex, position, 12);
    const int16_t shorts[6] = {-3, 32767, 1, -2, 300, -32768};
    std::memcpy(vertex + 16, shorts, 12);
    const float uv[2] = {0.25f, -0.75f};
    std::memcpy(vertex + 28, uv, 8);
    const uint32_t colour = 0x80FF4020;
    std::memcpy(vertex + 36, &colour, 4);
    PD3DShaderOutput gpu;
    ASSERT_TRUE(PD3DGLRunShaderOnce(dev_, handle, vertex, &gpu));
    const float expected[4][4] = {{-3, 32767, 0, 1},
                                  {1, -2, 300, -32768},
                                  {0.25f, -0.75f, 0, 1},
                                  {1, 64 / 255.0f, 32 / 255.0f, 128 / 255.0f}};
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(gpu.tex[t][i], expected[t][i], 1e-6f) << t << " " << i;
    EXPECT_EQ(gpu.position[3], 1.0f);
}

TEST_P(D3d8VertexShaderDrawTest, FogFactorMixesTheFogColourIn)
{
    // The shader's fog lines: depth from c7, offset c16.x, scale c16.z, bias c16.w.
    const uint32_t shader = Shader("vs.1.1\n"
                                   "m4x4 oPos, v0, c4\n"
                                   "mov oD0, v1\n"
                                   "dp4 r0, v0, c7\n"
                                   "add r0, r0, -c16.x\n"
                                   "mad oFog.x, -r0.x, c16.z, c16.w\n");
    ASSERT_NE(shader, 0u);
    // Identity rows: clip = position, w = 1, so f = -(1 - 0.5) x 1.5 + 1 = 0.25. The quad
    // reaches past the screen on every side (clipped there).
    SetConstants(4, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    SetConstants(16, {0.5f, 0, 1.5f, 1});
    ASSERT_EQ(SetTss(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(SetTss(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE), D3D_OK);
    ASSERT_EQ(SetRs(D3DRS_FOGCOLOR, 0x000000FF), D3D_OK);
    ASSERT_EQ(dev_->methods->BeginScene(dev_), D3D_OK);
    ClearAll(0xFF000000);
    // Fog off: white.
    ASSERT_EQ(DrawShaded(shader, D3DPT_TRIANGLEFAN, kScreenQuad, 4, 2), D3D_OK);
    EXPECT_EQ(At(ReadBack(), 32, 24), 0xFFFFFFu);
    ASSERT_EQ(SetRs(D3DRS_FOGENABLE, 1), D3D_OK);
    ASSERT_EQ(DrawShaded(shader, D3DPT_TRIANGLEFAN, kScreenQuad, 4, 2), D3D_OK);
    const std::vector<uint32_t> fogged = ReadBack();
    ASSERT_EQ(dev_->methods->EndScene(dev_), D3D_OK);
    SaveRun("fog", fogged);
    // White x 0.25 + blue x 0.75 = (64, 64, 255), every pixel.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            const uint32_t p = At(fogged, x, y);
            ASSERT_NEAR(int(Channel(p, 16)), 64, 2) << x << "," << y;
            ASSERT_NEAR(int(Channel(p, 8)), 64, 2) << x << "," << y;
            ASSERT_EQ(Channel(p, 0), 255u) << x << "," << y;
        }
    // Pre-transformed vertices carry no fog factor: unchanged by fog.
    ASSERT_EQ(dev_->methods->BeginScene(dev_), D3D_OK);
    ASSERT_EQ(FullQuad(0xFFFFFFFF), D3D_OK);
    EXPECT_EQ(At(ReadBack(), 32, 24), 0xFFFFFFu);
    ASSERT_EQ(dev_->methods->EndScene(dev_), D3D_OK);
}

TEST_P(D3d8VertexShaderDrawTest, ConstantChangesReachEveryShader)
{
    const uint32_t a = Shader("vs.1.1\nmov oPos, v0\nmov oD0, c3\n");
    const uint32_t b = Shader("vs.1.1\nmov oPos, v0\nmov oD0, c3.zyxw\n");
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    ASSERT_EQ(SetTss(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(SetTss(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE), D3D_OK);
    ASSERT_EQ(SetRs(D3DRS_ZENABLE, 0), D3D_OK);
    ASSERT_EQ(dev_->methods->BeginScene(dev_), D3D_OK);
    auto colour = [&](uint32_t shader)
    {
        EXPECT_EQ(DrawShaded(shader, D3DPT_TRIANGLEFAN, kScreenQuad, 4, 2), D3D_OK);
        return At(ReadBack(), 32, 24);
    };
    SetConstants(3, {1, 0, 0, 1});
    EXPECT_EQ(colour(a), 0xFF0000u);
    EXPECT_EQ(colour(b), 0x0000FFu);
    SetConstants(3, {0, 1, 0.5f, 1});
    EXPECT_EQ(colour(a) & 0xFFFF00u, 0x00FF00u);
    EXPECT_EQ(colour(b) & 0x00FFFFu, 0x00FF00u);
    SetConstants(2, {0, 0, 0, 0}); // another register: c3 stays
    EXPECT_EQ(colour(a) & 0xFFFF00u, 0x00FF00u);
    ASSERT_EQ(dev_->methods->EndScene(dev_), D3D_OK);
}

TEST_P(D3d8VertexShaderDrawTest, ClipSpaceIsClippedAtWAndTheNearPlane)
{
    // Clip positions straight from the vertices, w from c2.
    const uint32_t shader = Shader("vs.1.1\n"
                                   "mov oPos.xyz, v0\n"
                                   "mov oPos.w, c2.w\n"
                                   "mov oD0, v1\n"
                                   "mov oD1.xyz, c3\n");
    ASSERT_NE(shader, 0u);
    ASSERT_EQ(SetTss(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(SetTss(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE), D3D_OK);
    ASSERT_EQ(SetRs(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    SetConstants(3, {0.25f, 0, 0, 0});
    // Behind the eye (w = -1): x/w and y/w fall on the screen, but nothing is drawn.
    const ShaderVertex behind[3] = {{0.5f, 0.5f, -0.5f, 0xFF00FF00, 0, 0},
                                    {-0.5f, 0.5f, -0.5f, 0xFF00FF00, 0, 0},
                                    {0, -0.5f, -0.5f, 0xFF00FF00, 0, 0}};
    // Through the near plane (w = 1): z falls from 0.5 at the bottom to -0.6 at the top, so
    // only the part below the row where z = 0 is drawn.
    const ShaderVertex through[3] = {{-1.1f, -1.1f, 0.5f, 0xFF00FF00, 0, 0},
                                     {1.1f, -1.1f, 0.5f, 0xFF00FF00, 0, 0},
                                     {0, 1.1f, -0.6f, 0xFF00FF00, 0, 0}};
    ASSERT_EQ(dev_->methods->BeginScene(dev_), D3D_OK);
    ClearAll(0xFF000000);
    SetConstants(2, {0, 0, 0, -1});
    ASSERT_EQ(DrawShaded(shader, D3DPT_TRIANGLELIST, behind, 3, 1), D3D_OK);
    const std::vector<uint32_t> none = ReadBack();
    SetConstants(2, {0, 0, 0, 1});
    ASSERT_EQ(DrawShaded(shader, D3DPT_TRIANGLELIST, through, 3, 1), D3D_OK);
    const std::vector<uint32_t> half = ReadBack();
    // The second colour is added with SPECULARENABLE.
    ClearAll(0xFF000000);
    ASSERT_EQ(SetRs(D3DRS_SPECULARENABLE, 1), D3D_OK);
    ASSERT_EQ(DrawShaded(shader, D3DPT_TRIANGLELIST, through, 3, 1), D3D_OK);
    const std::vector<uint32_t> specular = ReadBack();
    ASSERT_EQ(dev_->methods->EndScene(dev_), D3D_OK);
    SaveRun("near_plane", half);
    for (uint32_t p : none)
        ASSERT_EQ(p & 0xFFFFFF, 0u);
    // z(y) = 0.5 - (y + 1.1) / 2.2 x 1.1 is zero at clip y = -0.1, the screen row
    // (1 + 0.1) x 24 = 26.4: row 26 is cut away, row 27 drawn.
    for (int x = 20; x < 44; ++x)
    {
        EXPECT_EQ(At(half, x, 24), 0u) << x;
        EXPECT_EQ(At(half, x, 26), 0u) << x;
        EXPECT_EQ(At(half, x, 27), 0x00FF00u) << x;
        EXPECT_EQ(At(half, x, 40), 0x00FF00u) << x;
        EXPECT_NEAR(int(Channel(At(specular, x, 40), 16)), 64, 1) << x;
        EXPECT_EQ(Channel(At(specular, x, 40), 8), 255u) << x;
    }
}

TEST_P(D3d8VertexShaderDrawTest, PointsTakeTheirSizeAndSpriteCoordinates)
{
    const uint32_t shader = Shader("vs.1.1\n"
                                   "mov oPos, v0\n"
                                   "mov oD0, v1\n"
                                   "mov oT0.xy, v2\n"
                                   "mov oPts.x, c2.w\n");
    ASSERT_NE(shader, 0u);
    SetConstants(2, {0, 0, 0, 8});
    // Clip (-1/64, 1/48) is the screen point (31.5, 23.5): an 8-pixel point covers pixels
    // 28-35 across and 20-27 down.
    const ShaderVertex point = {-1.0f / 64, 1.0f / 48, 0.5f, 0xFFFFFFFF, 0.75f, 0.25f};
    IDirect3DTexture8 *texture = Texture(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(dev_->methods->SetTexture(dev_, 0, texture), D3D_OK);
    ASSERT_EQ(SetTss(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(dev_->methods->BeginScene(dev_), D3D_OK);
    ClearAll(0xFF000000);
    // Without sprites the point has its vertex's texture coordinate: texel (1, 0), green.
    ASSERT_EQ(DrawShaded(shader, D3DPT_POINTLIST, &point, 1, 1), D3D_OK);
    const std::vector<uint32_t> plain = ReadBack();
    ClearAll(0xFF000000);
    ASSERT_EQ(SetRs(D3DRS_POINTSPRITEENABLE, 1), D3D_OK);
    ASSERT_EQ(DrawShaded(shader, D3DPT_POINTLIST, &point, 1, 1), D3D_OK);
    const std::vector<uint32_t> sprite = ReadBack();
    ASSERT_EQ(dev_->methods->EndScene(dev_), D3D_OK);
    SaveRun("point", plain);
    SaveRun("point_sprite", sprite);
    for (int y = 18; y < 30; ++y)
        for (int x = 26; x < 38; ++x)
        {
            const bool inside = x >= 28 && x < 36 && y >= 20 && y < 28;
            EXPECT_EQ(At(plain, x, y), inside ? 0x00FF00u : 0u) << x << "," << y;
            // Sprites: the texture's four texels in the point's four quarters.
            const uint32_t quarter =
                y < 24 ? (x < 32 ? 0xFF0000u : 0x00FF00u) : (x < 32 ? 0x0000FFu : 0xFFFFFFu);
            EXPECT_EQ(At(sprite, x, y), inside ? quarter : 0u) << x << "," << y;
        }
    ASSERT_EQ(dev_->methods->SetTexture(dev_, 0, nullptr), D3D_OK);
    Release(texture);
}

TEST_P(D3d8VertexShaderDrawTest, IndexedDrawsPickConstantsRelativeToA0)
{
    // Each vertex's colour red byte selects an offset register: position + c[a0.x + 10].
    const uint32_t shader = Shader("vs.1.1\n"
                                   "mul r1.x, v1.x, c2.x\n"
                                   "mov a0.x, r1.x\n"
                                   "add r0, v0, c[a0.x + 10]\n"
                                   "m4x4 oPos, r0, c4\n"
                                   "mov oD0, v1.wwww\n");
    ASSERT_NE(shader, 0u);
    SetConstants(2, {255.0001f, 1, 0, 0});
    SetConstants(4, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    // c10: no offset; c12: to the right, so that -1.1 + c12.x is -1/64: the right edge lands
    // at x = 31.5 (the left, top and bottom edges are clipped).
    SetConstants(10, {0, 0, 0, 0, 0, 0, 0, 0, 1.1f - 1.0f / 64, 0, 0, 0});
    // A quad whose second pair of corners is shifted by c12: red byte 2.
    const ShaderVertex v[4] = {{-1.1f, 1.1f, 0.5f, 0xFF000000, 0, 0},
                               {-1.1f, 1.1f, 0.5f, 0xFF020000, 0, 0},
                               {-1.1f, -1.1f, 0.5f, 0xFF020000, 0, 0},
                               {-1.1f, -1.1f, 0.5f, 0xFF000000, 0, 0}};
    IDirect3DVertexBuffer8 *vb = nullptr;
    IDirect3DIndexBuffer8 *ib = nullptr;
    ASSERT_EQ(dev_->methods->CreateVertexBuffer(dev_, 5 * sizeof(ShaderVertex), 0, 0,
                                                D3DPOOL_MANAGED, &vb),
              D3D_OK);
    ASSERT_EQ(dev_->methods->CreateIndexBuffer(dev_, 12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib),
              D3D_OK);
    uint8_t *p = nullptr;
    ASSERT_EQ(vb->methods->Lock(vb, 0, 0, &p, 0), D3D_OK);
    std::memset(p, 0, sizeof(ShaderVertex));
    std::memcpy(p + sizeof(ShaderVertex), v, sizeof v); // one vertex before: base vertex 1
    ASSERT_EQ(vb->methods->Unlock(vb), D3D_OK);
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_EQ(ib->methods->Lock(ib, 0, 0, &p, 0), D3D_OK);
    std::memcpy(p, indices, sizeof indices);
    ASSERT_EQ(ib->methods->Unlock(ib), D3D_OK);
    ASSERT_EQ(SetTss(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(SetTss(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE), D3D_OK);
    ASSERT_EQ(SetRs(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    ASSERT_EQ(dev_->methods->SetStreamSource(dev_, 0, vb, sizeof(ShaderVertex)), D3D_OK);
    ASSERT_EQ(dev_->methods->SetIndices(dev_, ib, 1), D3D_OK);
    ASSERT_EQ(dev_->methods->SetVertexShader(dev_, shader), D3D_OK);
    ASSERT_EQ(dev_->methods->BeginScene(dev_), D3D_OK);
    ClearAll(0xFF000000);
    ASSERT_EQ(dev_->methods->DrawIndexedPrimitive(dev_, D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3D_OK);
    const std::vector<uint32_t> shaded = ReadBack();
    ClearAll(0xFF000000);
    // The same quad pre-transformed: the left half of the screen, white.
    ASSERT_EQ(Quad(-0.5f, -0.5f, kWidth / 2 - 0.5f, kHeight - 0.5f, 0xFFFFFFFF), D3D_OK);
    const std::vector<uint32_t> pre = ReadBack();
    ASSERT_EQ(dev_->methods->EndScene(dev_), D3D_OK);
    SaveRun("relative", shaded);
    EXPECT_EQ(At(shaded, 2, 2), 0xFFFFFFu);
    EXPECT_EQ(At(shaded, kWidth - 2, 2), 0x000000u);
    EXPECT_EQ(shaded, pre);
    Release(vb);
    Release(ib);
}
} // namespace
