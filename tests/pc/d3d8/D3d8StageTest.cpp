// Texture stages: each operation with the arguments and modifiers the back end uses, drawn on
// a 2 x 2 texture into a 2 x 2 target and compared with the operations' definitions worked on
// the processor.
#include "D3d8TestSupport.h"

#include "pc/d3d8/D3d8Device.h"

#include <algorithm>
#include <array>

namespace
{
using Colour = std::array<double, 4>; // red, green, blue, alpha in 0..1

// Converts a packed ARGB word to 0..1 doubles in red, green, blue, alpha order, taking from
// Channel the byte at shifts 16, 8, 0 and 24. For example, 0xC0608040 becomes about (0.376, 0.502,
// 0.251, 0.753).
Colour Unpack(uint32_t argb)
{
    return {Channel(argb, 16) / 255.0, Channel(argb, 8) / 255.0, Channel(argb, 0) / 255.0,
            Channel(argb, 24) / 255.0};
}

// The per-pixel sources a stage argument can name, other than CURRENT and TEMP. The texture is the
// one texel under the pixel, because the quad maps each pixel onto one texel.
struct Inputs
{
    Colour diffuse, specular, factor, texture;
};

// An argument: its source, then complement (1 - x), then alpha replicated to every channel.
Colour Argument(uint32_t a, const Inputs &in, const Colour &current, const Colour &temp)
{
    Colour v;
    // Masking with D3DTA_SELECTMASK keeps the COMPLEMENT and ALPHAREPLICATE flags from changing
    // which source is chosen. TEMP, and any other selector, falls to the default.
    switch (a & D3DTA_SELECTMASK)
    {
    case D3DTA_DIFFUSE: v = in.diffuse; break;
    case D3DTA_CURRENT: v = current; break;
    case D3DTA_TEXTURE: v = in.texture; break;
    case D3DTA_TFACTOR: v = in.factor; break;
    case D3DTA_SPECULAR: v = in.specular; break;
    default: v = temp;
    }
    // Complement comes before replicate, so "T | COMP | AREP" would give 1 - alpha in every
    // channel. Swapping the two steps would change such an argument.
    if (a & D3DTA_COMPLEMENT)
        for (double &c : v)
            c = 1 - c;
    if (a & D3DTA_ALPHAREPLICATE)
        v = {v[3], v[3], v[3], v[3]};
    return v;
}

// One channel of an operation.
double Operation(uint32_t op, int c, const Colour &a0, const Colour &a1, const Colour &a2,
                 const Inputs &in)
{
    // a0 is read only by MULTIPLYADD. ADD, SUBTRACT and MODULATE2X can leave 0..1, and Reference
    // clamps their results after each stage.
    switch (op)
    {
    case D3DTOP_SELECTARG1: return a1[c];
    case D3DTOP_SELECTARG2: return a2[c];
    case D3DTOP_MODULATE: return a1[c] * a2[c];
    case D3DTOP_MODULATE2X: return 2 * a1[c] * a2[c];
    case D3DTOP_ADD: return a1[c] + a2[c];
    case D3DTOP_SUBTRACT: return a1[c] - a2[c];
    // The two blend operations weight by the texel's or the factor's own alpha, not by either
    // argument's alpha.
    case D3DTOP_BLENDTEXTUREALPHA: return a1[c] * in.texture[3] + a2[c] * (1 - in.texture[3]);
    case D3DTOP_BLENDFACTORALPHA: return a1[c] * in.factor[3] + a2[c] * (1 - in.factor[3]);
    // The alpha channel passes arg1's alpha. Colour is arg1 + arg1.alpha * arg2. For texel 0 (red
    // 1.0, alpha about 0.502) over diffuse red 0.376, this gives 1.189, which Reference clamps to
    // 1.
    case D3DTOP_MODULATEALPHA_ADDCOLOR: return c == 3 ? a1[3] : a1[c] + a1[3] * a2[c];
    case D3DTOP_MULTIPLYADD: return a0[c] + a1[c] * a2[c];
    default: return 0;
    }
}

// One stage's texture-stage states, in the order the case table lists them. There is no alpha
// arg0. result holds the RESULTARG value, and only TEMP is told apart from the rest.
struct Stage
{
    uint32_t colourOp, colourArg0, colourArg1, colourArg2;
    uint32_t alphaOp, alphaArg1, alphaArg2;
    uint32_t result;
};

// The stages worked on the processor: stage 0's CURRENT is the diffuse colour, TEMP starts at
// 0, every result is clamped, an alpha DISABLE passes the current alpha; specular is added
// after the stages when enabled.
Colour Reference(const std::vector<Stage> &stages, const Inputs &in, bool specular)
{
    // Stage 0's CURRENT starts as the vertex diffuse colour. TEMP starts at zero.
    Colour current = in.diffuse, temp = {0, 0, 0, 0};
    for (const Stage &s : stages)
    {
        // A disabled colour operation ends the chain, so later stages are ignored even if they
        // hold other operations.
        if (s.colourOp == D3DTOP_DISABLE)
            break;
        Colour r;
        // All three arguments read current and temp as they stood before this stage, because r is
        // written back only after the loop.
        for (int c = 0; c < 3; ++c)
            r[c] = Operation(s.colourOp, c, Argument(s.colourArg0, in, current, temp),
                             Argument(s.colourArg1, in, current, temp),
                             Argument(s.colourArg2, in, current, temp), in);
        // current is passed as a0 because Stage has no alpha arg0. Only MULTIPLYADD would read it.
        r[3] = s.alphaOp == D3DTOP_DISABLE
                   ? current[3]
                   : Operation(s.alphaOp, 3, current, Argument(s.alphaArg1, in, current, temp),
                               Argument(s.alphaArg2, in, current, temp), in);
        // Clamping happens per stage, so the next stage sees the clamped value. For example, an
        // ADD giving 1.2 becomes 1 before it is stored in TEMP or CURRENT.
        for (double &c : r)
            c = std::clamp(c, 0.0, 1.0);
        (s.result == D3DTA_TEMP ? temp : current) = r;
    }
    // Specular is added to red, green and blue only, after every stage, and is capped at 1. Alpha
    // is unchanged.
    if (specular)
        for (int c = 0; c < 3; ++c)
            current[c] = std::min(1.0, current[c] + in.specular[c]);
    return current;
}

// The field order follows kStageFvf: a pretransformed position with rhw, diffuse, specular, then
// one 2D texture coordinate set.
struct StageVertex
{
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
};
constexpr uint32_t kStageFvf =
    D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | (1 << D3DFVF_TEXCOUNT_SHIFT);

// name labels failure messages. stages holds at most three entries, because the test writes the
// states of stages 0 to 2.
struct Case
{
    const char *name;
    std::vector<Stage> stages;
    bool specular;
};

// Short names keep the case table on one line per stage. C and CUR are both CURRENT: C is used as
// an argument and CUR as a result target.
constexpr uint32_t T = D3DTA_TEXTURE, D = D3DTA_DIFFUSE, C = D3DTA_CURRENT, F = D3DTA_TFACTOR,
                   S = D3DTA_SPECULAR, X = D3DTA_TEMP, COMP = D3DTA_COMPLEMENT,
                   AREP = D3DTA_ALPHAREPLICATE;
constexpr uint32_t CUR = D3DTA_CURRENT;

TEST_F(D3d8Test, StageOperationsMatchTheirDefinitionsWithinOneLevel)
{
    // The texels' alphas 0x80, 0x40, 0xFF and 0x00 exercise the alpha-dependent operations at
    // half, quarter, full and zero weight.
    const uint32_t texels[4] = {0x80FF4020, 0x40204080, 0xFF10E070, 0x00A0A0A0};
    // Every vertex carries the same diffuse and specular, so each pixel's inputs differ only by
    // its texel.
    const uint32_t diffuse = 0xC0608040, specular = 0x00302010, factor = 0x60A03050;
    // Each stage row reads: colour op, arg0, arg1, arg2, alpha op, alpha arg1, alpha arg2, result.
    // In resultarg_temp, stage 0 stores the texel in TEMP and leaves CURRENT as the diffuse. Stage
    // 1's alpha for texel 0 is then 0.502 - 0.753, which clamps to 0.
    const Case cases[] = {
        {"selectarg1", {{D3DTOP_SELECTARG1, C, T, D, D3DTOP_SELECTARG1, T, D, CUR}}, false},
        {"selectarg2", {{D3DTOP_SELECTARG2, C, T, D, D3DTOP_SELECTARG2, T, D, CUR}}, false},
        {"modulate", {{D3DTOP_MODULATE, C, T, D, D3DTOP_MODULATE, T, D, CUR}}, false},
        {"modulate2x", {{D3DTOP_MODULATE2X, C, T, D, D3DTOP_MODULATE2X, T, D, CUR}}, false},
        {"add", {{D3DTOP_ADD, C, T, D, D3DTOP_ADD, T, D, CUR}}, false},
        {"subtract", {{D3DTOP_SUBTRACT, C, T, D, D3DTOP_SUBTRACT, T, D, CUR}}, false},
        {"blendtexturealpha",
         {{D3DTOP_BLENDTEXTUREALPHA, C, T, D, D3DTOP_SELECTARG2, T, D, CUR}},
         false},
        {"blendfactoralpha",
         {{D3DTOP_BLENDFACTORALPHA, C, T, D, D3DTOP_BLENDFACTORALPHA, T, D, CUR}},
         false},
        {"modulatealpha_addcolor",
         {{D3DTOP_MODULATEALPHA_ADDCOLOR, C, T, D, D3DTOP_SELECTARG1, T, D, CUR}},
         false},
        {"multiplyadd_colorarg0_tfactor",
         {{D3DTOP_MULTIPLYADD, F, T, D, D3DTOP_SELECTARG1, F, D, CUR}},
         false},
        {"complement",
         {{D3DTOP_MODULATE, C, T | COMP, D, D3DTOP_MODULATE, T | COMP, D, CUR}},
         false},
        {"alphareplicate",
         {{D3DTOP_MODULATE, C, T | AREP, D, D3DTOP_SELECTARG1, T, D, CUR}},
         false},
        {"specular_argument", {{D3DTOP_ADD, C, T, S, D3DTOP_SELECTARG1, T, D, CUR}}, false},
        {"specular_enable", {{D3DTOP_SELECTARG1, C, T, D, D3DTOP_SELECTARG1, T, D, CUR}}, true},
        {"alpha_disable_passes_current",
         {{D3DTOP_SELECTARG1, C, T, D, D3DTOP_DISABLE, T, D, CUR}},
         false},
        {"resultarg_temp",
         {{D3DTOP_SELECTARG1, C, T, D, D3DTOP_SELECTARG1, T, D, X},
          {D3DTOP_ADD, C, C, X, D3DTOP_SUBTRACT, X, C, CUR}},
         false},
        {"two_stages_current",
         {{D3DTOP_MODULATE, C, T, D, D3DTOP_SELECTARG1, T, D, CUR},
          {D3DTOP_MODULATE2X, C, C, F, D3DTOP_MODULATE, C, F, CUR}},
         false},
    };

    std::vector<uint32_t> texture(texels, texels + 4);
    IDirect3DTexture8 *tex = Texture(2, 2, texture);
    ASSERT_NE(tex, nullptr);
    IDirect3DTexture8 *rt = nullptr;
    // A 2 x 2 target, so each texel lands on exactly one pixel.
    ASSERT_EQ(dev_->methods->CreateTexture(dev_, 2, 2, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                           D3DPOOL_DEFAULT, &rt),
              D3D_OK);
    IDirect3DSurface8 *target = nullptr, *back = nullptr, *copy = nullptr;
    ASSERT_EQ(rt->methods->GetSurfaceLevel(rt, 0, &target), D3D_OK);
    ASSERT_EQ(dev_->methods->GetRenderTarget(dev_, &back), D3D_OK);
    // The target is copied into this lockable image surface with CopyRects, and the copy is the
    // surface that is read back.
    ASSERT_EQ(dev_->methods->CreateImageSurface(dev_, 2, 2, D3DFMT_A8R8G8B8, &copy), D3D_OK);
    IDirect3DVertexBuffer8 *vb = nullptr;
    ASSERT_EQ(dev_->methods->CreateVertexBuffer(dev_, 4 * sizeof(StageVertex), D3DUSAGE_WRITEONLY,
                                                kStageFvf, D3DPOOL_MANAGED, &vb),
              D3D_OK);
    // The corners at -0.5 and 1.5 put pixel centres at 0 and 1. Pixel 0 lies 0.5 of a width of 2
    // along, so u = 0.25, the centre of texel column 0. Each pixel therefore samples one texel
    // whatever the filter.
    const StageVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, diffuse, specular, 0, 0},
                                 {1.5f, -0.5f, 0.5f, 1, diffuse, specular, 1, 0},
                                 {1.5f, 1.5f, 0.5f, 1, diffuse, specular, 1, 1},
                                 {-0.5f, 1.5f, 0.5f, 1, diffuse, specular, 0, 1}};
    uint8_t *p = nullptr;
    // An offset and size of 0 lock the whole buffer.
    ASSERT_EQ(vb->methods->Lock(vb, 0, 0, &p, 0), D3D_OK);
    std::memcpy(p, quad, sizeof quad);
    ASSERT_EQ(vb->methods->Unlock(vb), D3D_OK);
    ASSERT_EQ(dev_->methods->SetStreamSource(dev_, 0, vb, sizeof(StageVertex)), D3D_OK);
    ASSERT_EQ(dev_->methods->SetVertexShader(dev_, kStageFvf), D3D_OK);
    ASSERT_EQ(dev_->methods->SetRenderTarget(dev_, target, nullptr), D3D_OK);
    ASSERT_EQ(SetRs(D3DRS_TEXTUREFACTOR, factor), D3D_OK);
    ASSERT_EQ(dev_->methods->SetTexture(dev_, 0, tex), D3D_OK);
    // Stage 1 gets the same texture, so a second stage naming TEXTURE reads the texel that
    // Reference uses for every stage.
    ASSERT_EQ(dev_->methods->SetTexture(dev_, 1, tex), D3D_OK);
    ASSERT_EQ(dev_->methods->BeginScene(dev_), D3D_OK);
    std::vector<uint32_t> picture;
    // Each case drawn by the program made for its stage states, then by the general program
    // that reads them as uniforms: both match the definitions.
    for (const int32_t variants : {1, 0})
        for (const Case &c : cases)
        {
            // Both passes run every case. The pass name is traced, so a failure shows which
            // program produced it.
            SCOPED_TRACE(variants ? "stage variant" : "general program");
            PD3DGLSetStageVariants(variants);
            // All three stages are written for every case. A longer earlier case therefore cannot
            // leave a live stage behind, and stages past the case get off, whose DISABLE ends the
            // chain.
            for (uint32_t stage = 0; stage < 3; ++stage)
            {
                const Stage off = {D3DTOP_DISABLE, C, T, C, D3DTOP_DISABLE, T, C, CUR};
                const Stage &s = stage < c.stages.size() ? c.stages[stage] : off;
                ASSERT_EQ(SetTss(stage, D3DTSS_COLOROP, s.colourOp), D3D_OK);
                ASSERT_EQ(SetTss(stage, D3DTSS_COLORARG0, s.colourArg0), D3D_OK);
                ASSERT_EQ(SetTss(stage, D3DTSS_COLORARG1, s.colourArg1), D3D_OK);
                ASSERT_EQ(SetTss(stage, D3DTSS_COLORARG2, s.colourArg2), D3D_OK);
                ASSERT_EQ(SetTss(stage, D3DTSS_ALPHAOP, s.alphaOp), D3D_OK);
                ASSERT_EQ(SetTss(stage, D3DTSS_ALPHAARG1, s.alphaArg1), D3D_OK);
                ASSERT_EQ(SetTss(stage, D3DTSS_ALPHAARG2, s.alphaArg2), D3D_OK);
                ASSERT_EQ(SetTss(stage, D3DTSS_RESULTARG, s.result), D3D_OK);
            }
            ASSERT_EQ(SetRs(D3DRS_SPECULARENABLE, c.specular ? 1 : 0), D3D_OK);
            uint32_t passes = 0;
            // Every case must validate as a single pass.
            EXPECT_EQ(dev_->methods->ValidateDevice(dev_, &passes), D3D_OK);
            EXPECT_EQ(passes, 1u);
            // Clearing to 0 makes any pixel left undrawn read as black.
            ASSERT_EQ(dev_->methods->Clear(dev_, 0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
            ASSERT_EQ(dev_->methods->DrawPrimitive(dev_, D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
            ASSERT_EQ(dev_->methods->CopyRects(dev_, target, nullptr, 0, copy, nullptr), D3D_OK);
            D3DLOCKED_RECT locked;
            ASSERT_EQ(copy->methods->LockRect(copy, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
            // Texel t sits at column t % 2 and row t / 2, matching its place in texels. Rows are
            // located through Pitch, which may exceed 8 bytes, and each pixel is 4 bytes.
            for (int t = 0; t < 4; ++t)
            {
                uint32_t got;
                std::memcpy(
                    &got,
                    static_cast<uint8_t *>(locked.pBits) + (t / 2) * locked.Pitch + (t % 2) * 4, 4);
                // picture gathers four pixels per case, with the stage-variant pass first.
                picture.push_back(got);
                const Inputs in = {Unpack(diffuse), Unpack(specular), Unpack(factor),
                                   Unpack(texels[t])};
                const Colour want = Reference(c.stages, in, c.specular);
                // The shifts line up Colour's red, green, blue, alpha order with the packed bytes,
                // as in Unpack.
                const int shifts[4] = {16, 8, 0, 24};
                for (int k = 0; k < 4; ++k)
                    EXPECT_NEAR(double(Channel(got, shifts[k])), want[k] * 255.0, 1.0)
                        << c.name << " texel " << t << " channel " << k;
            }
            ASSERT_EQ(copy->methods->UnlockRect(copy), D3D_OK);
        }
    // Stage variants are left on, as the first pass set them.
    PD3DGLSetStageVariants(1);
    ASSERT_EQ(dev_->methods->EndScene(dev_), D3D_OK);
    // The cases side by side, each 2 x 2, one row of texels per case pair of rows (the variants'
    // pictures; the general program's follow and are left out).
    picture.resize(picture.size() / 2);
    std::vector<uint32_t> sheet(picture.size());
    const size_t n = picture.size() / 4;
    for (size_t i = 0; i < n; ++i)
        for (int t = 0; t < 4; ++t)
            sheet[(t / 2) * (2 * n) + 2 * i + t % 2] = picture[4 * i + t];
    Save("stage_operations", sheet, int(2 * n), 2);
    // The back buffer is restored and textures and stream are unbound before the Release calls
    // below.
    ASSERT_EQ(dev_->methods->SetRenderTarget(dev_, back, nullptr), D3D_OK);
    ASSERT_EQ(dev_->methods->SetTexture(dev_, 0, nullptr), D3D_OK);
    ASSERT_EQ(dev_->methods->SetTexture(dev_, 1, nullptr), D3D_OK);
    ASSERT_EQ(dev_->methods->SetStreamSource(dev_, 0, nullptr, 0), D3D_OK);
    Release(vb);
    Release(copy);
    Release(target);
    Release(back);
    Release(rt);
    Release(tex);
}
} // namespace

namespace
{
// Four texture sets (vertex format 0x404, the four-tap quads): stage n samples with set n.
TEST_F(D3d8Test, EachStageSamplesWithItsOwnTextureSet)
{
    // A pretransformed position followed by four 2D coordinate sets, one per stage.
    struct FourSetVertex
    {
        float x, y, z, rhw;
        float uv[4][2];
    };
    constexpr uint32_t kFvf = D3DFVF_XYZRHW | (4 << D3DFVF_TEXCOUNT_SHIFT);
    // XYZRHW (0x004) with a texture count of 4 at shift 8 gives 0x404.
    ASSERT_EQ(kFvf, 0x404u);
    // A 4 x 1 row of texels: red, green, blue, black.
    IDirect3DTexture8 *t = Texture(4, 1, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF000000});
    ASSERT_NE(t, nullptr);
    // Set n points at texel n everywhere: red + green + blue + black.
    FourSetVertex v[4];
    // The corners cover the whole target, half a pixel outside the pixel centres.
    const float corners[4][2] = {{-0.5f, -0.5f},
                                 {kWidth - 0.5f, -0.5f},
                                 {kWidth - 0.5f, kHeight - 0.5f},
                                 {-0.5f, kHeight - 0.5f}};
    for (int i = 0; i < 4; ++i)
    {
        // The empty braces zero the coordinate sets before the loop fills them.
        v[i] = {corners[i][0], corners[i][1], 0.5f, 1, {}};
        for (int set = 0; set < 4; ++set)
        {
            // u = (set + 0.5) / 4 is the centre of texel set. Set 1 gives 0.375, the centre of
            // green. The value is the same at every vertex, so every pixel samples that texel.
            v[i].uv[set][0] = (set + 0.5f) / 4.0f;
            v[i].uv[set][1] = 0.5f;
        }
    }
    IDirect3DVertexBuffer8 *vb = nullptr;
    ASSERT_EQ(dev_->methods->CreateVertexBuffer(dev_, sizeof v, D3DUSAGE_WRITEONLY, kFvf,
                                                D3DPOOL_MANAGED, &vb),
              D3D_OK);
    uint8_t *p = nullptr;
    ASSERT_EQ(vb->methods->Lock(vb, 0, 0, &p, 0), D3D_OK);
    std::memcpy(p, v, sizeof v);
    ASSERT_EQ(vb->methods->Unlock(vb), D3D_OK);
    for (uint32_t stage = 0; stage < 4; ++stage)
    {
        ASSERT_EQ(dev_->methods->SetTexture(dev_, stage, t), D3D_OK);
        // Stage 0 selects its texel, and stages 1 to 3 each add theirs to CURRENT. Red + green +
        // blue + black saturates to white, but only if each stage reads its own coordinate set.
        ASSERT_EQ(SetTss(stage, D3DTSS_COLOROP, stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_ADD),
                  D3D_OK);
        ASSERT_EQ(SetTss(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE), D3D_OK);
        ASSERT_EQ(SetTss(stage, D3DTSS_COLORARG2, D3DTA_CURRENT), D3D_OK);
        ASSERT_EQ(SetTss(stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1), D3D_OK);
    }
    ASSERT_EQ(dev_->methods->SetStreamSource(dev_, 0, vb, sizeof(FourSetVertex)), D3D_OK);
    ASSERT_EQ(dev_->methods->SetVertexShader(dev_, kFvf), D3D_OK);
    ASSERT_EQ(dev_->methods->BeginScene(dev_), D3D_OK);
    ClearAll(0xFF000000);
    ASSERT_EQ(dev_->methods->DrawPrimitive(dev_, D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
    ASSERT_EQ(dev_->methods->EndScene(dev_), D3D_OK);
    // At the middle of the target, all four stages must have contributed.
    EXPECT_EQ(At(ReadBack(), 30, 20), 0xFFFFFFu);
    // Stage 2 disabled stops the chain there: red + green.
    ASSERT_EQ(SetTss(2, D3DTSS_COLOROP, D3DTOP_DISABLE), D3D_OK);
    ASSERT_EQ(dev_->methods->BeginScene(dev_), D3D_OK);
    ASSERT_EQ(dev_->methods->DrawPrimitive(dev_, D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
    ASSERT_EQ(dev_->methods->EndScene(dev_), D3D_OK);
    EXPECT_EQ(At(ReadBack(), 30, 20), 0xFFFF00u);
    // Every stage is unbound before the texture and buffer are released.
    for (uint32_t stage = 0; stage < 4; ++stage)
        ASSERT_EQ(dev_->methods->SetTexture(dev_, stage, nullptr), D3D_OK);
    ASSERT_EQ(dev_->methods->SetStreamSource(dev_, 0, nullptr, 0), D3D_OK);
    Release(vb);
    Release(t);
}
} // namespace
