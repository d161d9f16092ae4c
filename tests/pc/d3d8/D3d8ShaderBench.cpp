// Drawing through a vertex shader: the OpenGL translation against the interpreter (the plain
// reference) on the same device, a grid of 20,000 triangles under a shader of the generator's
// kind (transform, one directional light, fog).
#include "pc/PcWindow.h"
#include "pc/d3d8/D3d8.h"
#include "pc/d3d8/D3d8Shader.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kGrid = 100; // squares a side: 2 x 100 x 100 triangles

// The layout is six floats and a colour, 28 bytes with no padding. It matches the declaration's
// FLOAT3, FLOAT3 and D3DCOLOR for v0, v1 and v2.
struct Vertex
{
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
};

// The shader transforms by c4 to c7 and scales the vertex colour by c13. It lights that colour
// with N·L against c23, clamped at c0.x, then adds c11 times the colour as ambient. Fog is worked
// out from dp4 with c7 and the c16 terms. With the constants below, N·L = 1 and the diffuse output
// is 0.2·colour + 0.8·colour = colour. Fog is -(1 - 0.5)·1 + 1 = 0.5.
const char kText[] = "vs.1.1\n"
                     "m4x4 oPos, v0, c4\n"
                     "mul r9, v2, c13\n"
                     "mov r11, c15\n"
                     "dp3 r0, c23, -v1\n"
                     "max r0.x, r0.x, c0.x\n"
                     "mul r1, c22, r9\n"
                     "mad r11, r1, r0.xxxx, r11\n"
                     "mad oD0.xyz, c11, r9, r11\n"
                     "mov oD0.w, r9.w\n"
                     "dp4 r0, v0, c7\n"
                     "add r0, r0, -c16.x\n"
                     "mad oFog.x, -r0.x, c16.z, c16.w\n";

// The device on a window of its own, with a grid buffer and the shader, made once.
struct Scene
{
    IDirect3D8 *d3d = nullptr;
    IDirect3DDevice8 *dev = nullptr;
    IDirect3DVertexBuffer8 *vb = nullptr;
    uint32_t shader = 0;
    // Set true only when the device, the buffer, the shader and the states all exist. DrawFrames
    // skips the run otherwise.
    bool ready = false;
};

Scene &TheScene()
{
    // The function-local static is built once, on first use, and the GLSL and interpreter
    // benchmarks share it. Each failing step returns the scene as it stands, with ready false.
    static Scene s = []
    {
        Scene scene;
        // SDL reads this variable to choose its video driver. It is set before any window is made.
        setenv("SDL_VIDEODRIVER", "x11", 1);
        PDSetKeepActive(1);
        PDSetMessageWaitLimit(20);
        scene.d3d = Direct3DCreate8(D3D_SDK_VERSION);
        bzgWindowed = 1;
        if (!scene.d3d || PDCreateWindow(kWidth, kHeight) != 0)
            return scene;
        D3DPRESENT_PARAMETERS p = {};
        p.BackBufferWidth = kWidth;
        p.BackBufferHeight = kHeight;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.Windowed = 1;
        p.EnableAutoDepthStencil = 1;
        p.AutoDepthStencilFormat = D3DFMT_D24S8;
        if (scene.d3d->methods->CreateDevice(scene.d3d, 0, D3DDEVTYPE_HAL, bzgWindow, 0x40, &p,
                                             &scene.dev) != D3D_OK)
            return scene;
        std::vector<Vertex> v;
        // Each of the 100 x 100 squares becomes two triangles of six vertices, laid out in clip
        // space from -1 to 1. For x = 0, x0 = -1 and x1 = -0.98. The buffer holds 60,000 vertices,
        // which is 1,680,000 bytes.
        for (int y = 0; y < kGrid; ++y)
            for (int x = 0; x < kGrid; ++x)
            {
                const float x0 = -1 + 2.0f * x / kGrid, x1 = -1 + 2.0f * (x + 1) / kGrid;
                const float y0 = -1 + 2.0f * y / kGrid, y1 = -1 + 2.0f * (y + 1) / kGrid;
                // The normal (0, 0, -1) negated is the light direction c23 = (0, 0, 1), so every
                // vertex gets full light.
                const Vertex q[6] = {
                    {x0, y1, 0.5f, 0, 0, -1, 0xFFC08040}, {x1, y1, 0.5f, 0, 0, -1, 0xFFC08040},
                    {x1, y0, 0.5f, 0, 0, -1, 0xFFC08040}, {x0, y1, 0.5f, 0, 0, -1, 0xFFC08040},
                    {x1, y0, 0.5f, 0, 0, -1, 0xFFC08040}, {x0, y0, 0.5f, 0, 0, -1, 0xFFC08040}};
                v.insert(v.end(), q, q + 6);
            }
        const uint32_t bytes = uint32_t(v.size() * sizeof(Vertex));
        uint8_t *data = nullptr;
        // A lock offset and size of 0 lock the whole buffer.
        if (scene.dev->methods->CreateVertexBuffer(scene.dev, bytes, D3DUSAGE_WRITEONLY, 0,
                                                   D3DPOOL_MANAGED, &scene.vb) != D3D_OK ||
            scene.vb->methods->Lock(scene.vb, 0, 0, &data, 0) != D3D_OK)
            return scene;
        std::memcpy(data, v.data(), bytes);
        scene.vb->methods->Unlock(scene.vb);
        ID3DXBuffer *compiled = nullptr;
        const uint32_t declaration[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3),
                                        D3DVSD_REG(1, D3DVSDT_FLOAT3),
                                        D3DVSD_REG(2, D3DVSDT_D3DCOLOR), D3DVSD_END()};
        // The length leaves out the string's terminating NUL.
        if (D3DXAssembleShader(kText, sizeof kText - 1, 0, nullptr, &compiled, nullptr) != D3D_OK ||
            scene.dev->methods->CreateVertexShader(
                scene.dev, declaration,
                static_cast<const uint32_t *>(compiled->methods->GetBufferPointer(compiled)),
                &scene.shader, 0) != D3D_OK)
            return scene;
        compiled->methods->com.release(reinterpret_cast<PDComObject *>(compiled));
        // Unset constants stay zero. c0.x = 0 is the floor for N·L, and c15 = 0 means the lighting
        // sum starts from nothing.
        float c[24][4] = {};
        // c4 to c7 are identity rows, so the m4x4 passes the grid's clip-space positions through
        // unchanged, and c7 = (0, 0, 0, 1) makes the fog's dp4 give w = 1.
        c[4][0] = c[5][1] = c[6][2] = c[7][3] = 1; // identity transform
        c[11][0] = c[11][1] = c[11][2] = 0.2f;     // ambient factor
        c[13][0] = c[13][1] = c[13][2] = c[13][3] = 1;
        c[16][0] = 0.5f, c[16][2] = 1, c[16][3] = 1; // fog
        c[22][0] = c[22][1] = c[22][2] = 0.8f;       // light colour
        c[23][2] = 1;                                // light direction
        scene.dev->methods->SetVertexShaderConstant(scene.dev, 0, c, 24);
        // With depth testing off, every triangle is drawn in full each frame, so the loop needs no
        // depth clear.
        scene.dev->methods->SetRenderState(scene.dev, D3DRS_ZENABLE, 0);
        // The stage outputs the shader's diffuse colour unchanged, so the cost measured is vertex
        // work and not texturing.
        scene.dev->methods->SetTextureStageState(scene.dev, 0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        scene.dev->methods->SetTextureStageState(scene.dev, 0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        scene.dev->methods->SetStreamSource(scene.dev, 0, scene.vb, sizeof(Vertex));
        scene.dev->methods->SetVertexShader(scene.dev, scene.shader);
        scene.ready = true;
        return scene;
    }();
    return s;
}

void DrawFrames(benchmark::State &state, int32_t interpreter)
{
    Scene &s = TheScene();
    if (!s.ready)
    {
        state.SkipWithError("no display or device");
        return;
    }
    // The chosen path is set per run and put back to 0 afterwards, so that a later benchmark
    // starts on the GLSL path.
    PD3DUseShaderInterpreter(interpreter);
    for (auto _ : state)
    {
        s.dev->methods->BeginScene(s.dev);
        // The primitive count is triangles: 2 × 100 × 100 = 20,000, which uses all 60,000 vertices
        // in the buffer.
        s.dev->methods->DrawPrimitive(s.dev, D3DPT_TRIANGLELIST, 0, 2 * kGrid * kGrid);
        s.dev->methods->EndScene(s.dev);
        // Reading a pixel back waits for the drawing to finish.
        IDirect3DSurface8 *back = nullptr;
        // The back buffer comes back with a reference that is released below, whether or not the
        // lock succeeded.
        s.dev->methods->GetBackBuffer(s.dev, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        D3DLOCKED_RECT locked;
        if (back && back->methods->LockRect(back, &locked, nullptr, D3DLOCK_READONLY) == D3D_OK)
        {
            benchmark::DoNotOptimize(*static_cast<uint32_t *>(locked.pBits));
            back->methods->UnlockRect(back);
        }
        if (back)
            back->methods->com.release(reinterpret_cast<PDComObject *>(back));
    }
    PD3DUseShaderInterpreter(0);
    // Items are counted as vertices, 60,000 a frame, so the report gives vertices per second.
    state.SetItemsProcessed(state.iterations() * 6 * kGrid * kGrid);
}

void BM_ShadedGridGlsl(benchmark::State &state)
{
    DrawFrames(state, 0);
}
void BM_ShadedGridInterpreter(benchmark::State &state)
{
    DrawFrames(state, 1);
}
// Real time is used because the drawing finishes on the GPU, outside the process's CPU time.
BENCHMARK(BM_ShadedGridGlsl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShadedGridInterpreter)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
