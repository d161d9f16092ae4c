/*
 * Builds Direct3D 8 vertex shaders from an engine vertex-format word and the current shader key in
 * bzgDX8State, caches them, and binds them. SelectVertexShader looks for a cached record through
 * the caller's hint and then the list, and on a miss runs BuildVertexShaderText.
 * BuildShaderDeclaration lays one SKIP placeholder per vertex item, and the Emit helpers write
 * assembly lines through AppendShaderLine; each TakeInput turns a placeholder into the next v
 * register, so the order of TakeInput calls fixes the register numbers. AssembleVertexShader
 * assembles the text and creates the device shader. All of this shares the bzgDX8ShaderGen state,
 * whose serial makes hints to an older record list stale; InitVertexShaderState must run before
 * any record can be made.
 */
#include "backends/d3d8/D3d8VertexShader.h"

#include "backends/d3d8/D3d8Display.h"
#include "backends/d3d8/D3d8Effects.h"
#include "core/Error.h"
#include "core/Memory.h"

#include <cstdarg>
#include <cstring>

// Shared by every function here: the text and declaration being built, the item placeholders, the
// record list, its pool and the serial.
bzDX8ShaderGen bzgDX8ShaderGen;

namespace
{
// Shader records are allocated from the pool 16 per block.
constexpr uint32_t kRecordsPerBlock = 16;
// A key's light count is clamped to 0..8 before lights are emitted.
constexpr int32_t kMaxLights = 8;

bzDX8ShaderGen &G()
{
    return bzgDX8ShaderGen;
}

IDirect3DDevice8 *Device()
{
    return bzgDX8State.device;
}

// The name buffers need at least 8 bytes; a longer value is cut to 7 characters.
void SetName(char *name, const char *value)
{
    std::strncpy(name, value, 7);
    name[7] = '\0';
}

// Names an input register by its last decimal digit, for example input 3 gives "v3".
void SetNameV(char *name, uint32_t input)
{
    name[0] = 'v';
    name[1] = char('0' + input % 10);
    name[2] = '\0';
}

// Turns a placeholder into the next free input register of a type; a missing placeholder
// makes the text unusable. Returns the register number.
uint32_t TakeInput(int32_t token, uint32_t type)
{
    bzDX8ShaderGen &g = G();
    // A placeholder already taken (two stages reading one coordinate set) keeps its register:
    // a second register would leave the first one undeclared.
    if (token >= 0 && (g.declaration[token] & 0xF0000000u) == 0x40000000u)
        return g.declaration[token] & 0xFFFFu;
    // The register is used up even when the call fails, so later inputs keep their numbers; the
    // first call of a build gets v0.
    const uint32_t reg = g.nextInput++;
    // A negative token means the format has no such item; vs.1.1 has only the input registers v0
    // to v15.
    if (token < 0 || reg > 15)
    {
        g.failed = 1;
        return reg;
    }
    // The placeholder is overwritten in place, so the declared input keeps the item's offset in
    // the stream while the items around it stay skipped.
    g.declaration[token] = D3DVSD_REG(reg, type);
    return reg;
}

void AddToken(uint32_t token)
{
    bzDX8ShaderGen &g = G();
    // Tokens beyond BZ_DX8_DECLARATION_SIZE are dropped.
    if (g.declarationLength < BZ_DX8_DECLARATION_SIZE)
        g.declaration[g.declarationLength++] = token;
}

int32_t AddSkip(uint32_t dwords)
{
    // The index is kept as the item's placeholder, for TakeInput to replace later.
    const int32_t at = int32_t(G().declarationLength);
    AddToken(D3DVSD_SKIP(dwords));
    return at;
}

// Lines "d = r0.www x r2.xyz + d", "d = -r0.yzx x r2.zxy + d", "d = r0.zxy x r2.yzx + d".
void EmitRotationTail(const char *d)
{
    AppendShaderLine("mad %s.xyz,r0.www,r2.xyz,%s.xyz", d, d);
    AppendShaderLine("mad %s.xyz,-r0.yzx,r2.zxy,%s.xyz", d, d);
    AppendShaderLine("mad %s.xyz,r0.zxy,r2.yzx,%s.xyz", d, d);
}

// Transforms the position v0 by the bone selected by a0.x: four components of c[a0.x+34] go into
// r2, and the .xyz of c[a0.x+35] is added. r2 is left holding the bone for EmitBoneNormal.
void EmitBoneTransform(const char *d)
{
    AppendShaderLine("mov r2,c[a0.x + %d]", 34);
    AppendShaderLine("mul r0.xyz,r2.www,v0.xyz");
    AppendShaderLine("mad r0.xyz,r2.yzx,v0.zxy,r0.xyz");
    AppendShaderLine("mad r0.xyz,-r2.zxy,v0.yzx,r0.xyz");
    AppendShaderLine("dp3 r0.w,r2.xyz,v0.xyz");
    AppendShaderLine("mad %s.xyz,r0.xyz,r2.www,c[a0.x + %d].xyz", d, 35);
    EmitRotationTail(d);
}

void EmitBoneNormal()
{
    // Must follow an EmitBoneTransform directly: it reuses that bone's r2 and adds no translation.
    // The turned normal lands in r7, which becomes the normal's name.
    bzDX8ShaderGen &g = G();
    const char *n = g.normal;
    AppendShaderLine("mul r0.xyz,r2.www,%s.xyz", n);
    AppendShaderLine("mad r0.xyz,r2.yzx,%s.zxy,r0.xyz", n);
    AppendShaderLine("mad r0.xyz,-r2.zxy,%s.yzx,r0.xyz", n);
    AppendShaderLine("dp3 r0.w,r2.xyz,%s.xyz", n);
    AppendShaderLine("mul r%d.xyz,r0.xyz,r2.www", 7);
    EmitRotationTail("r7");
    SetName(g.normal, "r7");
}

// The bones of kinds 1-4 (index colour i, weights colour w).
void EmitSkinning(uint32_t kind, uint32_t i, uint32_t w, bool boneNormal)
{
    const char *src = G().source;
    // One bone. Index and w both come from colour i: src.x = 255.0001 × the z component, so a
    // colour byte of 12 (read as 12/255) yields about 12, and src.w takes the x component
    // unscaled.
    if (kind == 1)
    {
        AppendShaderLine("mul %s.xw,c%d.xy,v%d.zx", src, 2, int(i));
        AppendShaderLine("mov a0.x,%s.x", src);
        EmitBoneTransform(src);
        if (boneNormal)
            EmitBoneNormal();
        return;
    }
    if (kind == 2)
    {
        // Two bones: indices from colour i's x and w (scaled to byte values), weights from its z
        // and y. src starts at c1.yyyz = (0,0,0,1) and the weighted bone results are added into
        // it.
        AppendShaderLine("mul r3.xy,v%d.xw,c%d.xx", int(i), 2);
        AppendShaderLine("mov %s.xyzw,c%d.yyyz", src, 1);
        AppendShaderLine("mov a0.x,r3.x");
        EmitBoneTransform("r1");
        AppendShaderLine("mad %s.xyz,r1.xyz,v%d.zzz,%s.xyz", src, int(i), src);
        // The normal is turned only by the first bone, while r2 still holds that bone.
        if (boneNormal)
            EmitBoneNormal();
        AppendShaderLine("mov a0.x,r3.y");
        EmitBoneTransform("r1");
        AppendShaderLine("mad %s.xyz,r1.xyz,v%d.yyy,%s.xyz", src, int(i), src);
        return;
    }
    static const char *const kIndex[] = {"mov a0.x,r3.z", "mov a0.x,r3.y", "mov a0.x,r3.x",
                                         "mov a0.x,r3.w"};
    static const char *const kWeight[] = {
        "mad %s.xyz,r1.xyz,v%d.zzz,%s.xyz", "mad %s.xyz,r1.xyz,v%d.yyy,%s.xyz",
        "mad %s.xyz,r1.xyz,v%d.xxx,%s.xyz", "mad %s.xyz,r1.xyz,v%d.www,%s.xyz"};
    // Three or four bones: the index components are read in the order z, y, x, w from colour i,
    // and the weight of each bone is the same component of colour w; kind 3 uses the first three.
    AppendShaderLine("mul r3.xyzw,v%d.xyzw,c%d.xxxx", int(i), 2);
    AppendShaderLine("mov %s.xyzw,c%d.yyyz", src, 1);
    const uint32_t bones = kind == 3 ? 3 : 4;
    for (uint32_t b = 0; b < bones; ++b)
    {
        AppendShaderLine("%s", kIndex[b]);
        EmitBoneTransform("r1");
        AppendShaderLine(kWeight[b], src, int(w), src);
        if (b == 0 && boneNormal)
            EmitBoneNormal();
    }
}

void EmitDirectionalLight(int b)
{
    // Adds c[b] × r9 × max(0, N · −c[b+1]) into the diffuse sum r11; c0.x is 0, giving the clamp.
    const char *nrm = G().normal;
    AppendShaderLine("dp3 r0,c%d,-%s", b + 1, nrm);
    AppendShaderLine("max r0.x,r0.x,c%d.x", 0);
    AppendShaderLine("mul r1,c%d,r%d", b, 9);
    AppendShaderLine("mad r%d,r1,r0.xxxx,r%d", 11, 11);
}

void EmitDirectionalLightSpecular(int b)
{
    // The lit instruction takes N · −c[b+1] as its diffuse term and N · −c[b+2] as its specular
    // term, with the power r8.w. The diffuse part goes into r11, the specular part c[b] × r8 into
    // r10.
    const char *nrm = G().normal;
    AppendShaderLine("dp3 r0.x,c%d,-%s", b + 1, nrm);
    AppendShaderLine("dp3 r0.y,c%d,-%s", b + 2, nrm);
    AppendShaderLine("mov r0.w,r%d.w", 8);
    AppendShaderLine("lit r1,r0");
    AppendShaderLine("mul r0,c%d,r%d", b, 9);
    AppendShaderLine("mad r%d,r0,r1.yyyy,r%d", 11, 11);
    AppendShaderLine("mul r0.xyz,c%d.xyz,r%d.xyz", b, 8);
    // c1.x is 0.7: r10.w falls to 0 once any light's specular term reaches 0.7 and stays 0 (0.8
    // gives slt 0).
    AppendShaderLine("slt r2,r1.zzzz,c%d.xxxx", 1);
    AppendShaderLine("mul r%d.w,r%d.w,r2.w", 10, 10);
    AppendShaderLine("mad r%d.xyz,r0.xyz,r1.zzz,r%d.xyz", 10, 10);
}

void EmitPointLight(int b)
{
    const char *src = G().source;
    const char *nrm = G().normal;
    // Diffuse from light position c[b+1]. With distance d, dst forms (1, d, d², 1/d), so the
    // attenuation is 1 / (c[b+2].xyz · (1, d, d²)); for example (1, 0.5, 0) at d = 2 gives 0.5.
    // From this, d × c[b].w × c[b+2].w is subtracted and the result is floored at 0.
    AppendShaderLine("add r0,c%d,-%s", b + 1, src);
    AppendShaderLine("dp3 r1,r0,r0");
    AppendShaderLine("rsq r2,r1");
    AppendShaderLine("mul r0,r0,r2");
    AppendShaderLine("dp3 r0,r0,%s", nrm);
    AppendShaderLine("dst r1,r1,r2");
    AppendShaderLine("mul r2.x,r1.y,c%d.w", b);
    AppendShaderLine("dp3 r1,r1,c%d", b + 2);
    AppendShaderLine("rcp r1,r1");
    AppendShaderLine("mad r1.x,r2.x,-c%d.w,r1.x", b + 2);
    AppendShaderLine("max r1.x,c%d.x,r1.x", 0);
    AppendShaderLine("mul r0.x,r0.x,r1.x");
    AppendShaderLine("max r0.x,c%d.x,r0.x", 0);
    AppendShaderLine("mul r1,c%d,r%d", b, 9);
    AppendShaderLine("mad r%d,r1,r0.xxxx,r%d", 11, 11);
}

void EmitPointLightSpecular(int b)
{
    const char *src = G().source;
    const char *nrm = G().normal;
    // Like the point light, but the second lit term uses a half vector: the normalised direction
    // to c12 plus the direction to the light, normalised again. r4.x holds the attenuation, which
    // scales the lit result before the floor at 0.
    AppendShaderLine("add r0,c%d,-%s", b + 1, src);
    AppendShaderLine("dp3 r1,r0,r0");
    AppendShaderLine("rsq r2,r1");
    AppendShaderLine("mul r0,r0,r2");
    AppendShaderLine("dst r2,r1,r2");
    AppendShaderLine("mul r1.x,r2.y,c%d.w", b);
    AppendShaderLine("dp3 r2,r2,c%d", b + 2);
    AppendShaderLine("rcp r2,r2");
    AppendShaderLine("mad r4.x,r1.x,-c%d.w,r2.x", b + 2);
    AppendShaderLine("add r1,c%d,-%s", 12, src);
    AppendShaderLine("dp3 r2,r1,r1");
    AppendShaderLine("rsq r3,r2");
    AppendShaderLine("mad r1,r1,r3,r0");
    AppendShaderLine("dp3 r2,r1,r1");
    AppendShaderLine("rsq r2,r2");
    AppendShaderLine("mul r1,r1,r2");
    AppendShaderLine("dp3 r0.x,r0,%s", nrm);
    AppendShaderLine("dp3 r0.y,r1,%s", nrm);
    AppendShaderLine("mov r0.w,r%d", 8);
    AppendShaderLine("lit r0,r0");
    AppendShaderLine("mul r0,r0,r4.xxxx");
    AppendShaderLine("max r0,c%d.xxxx,r0", 0);
    AppendShaderLine("mul r1,c%d,r%d", b, 9);
    AppendShaderLine("mad r%d,r1,r0.yyyy,r%d", 11, 11);
    AppendShaderLine("mul r1.xyz,c%d,r%d", b, 8);
    AppendShaderLine("slt r2,r0.zzzz,c%d.xxxx", 1);
    AppendShaderLine("mul r%d.w,r%d.w,r2.w", 10, 10);
    AppendShaderLine("mad r%d.xyz,r1.xyz,r0.zzz,r%d.xyz", 10, 10);
}

void EmitAmbientLight(int b)
{
    const char *src = G().source;
    // No normal term: a falloff computed from the distance to c[b+1] and the constant c[b+2]
    // scales c[b] × r9 into r11.xyz.
    AppendShaderLine("sub r0,c%d,%s", b + 1, src);
    AppendShaderLine("dp3 r1,r0,r0");
    AppendShaderLine("rsq r2,r1");
    AppendShaderLine("dst r0,r2,r1");
    AppendShaderLine("rcp r0,r0");
    AppendShaderLine("dp3 r0,r0,c%d", b + 2);
    AppendShaderLine("mul r1,c%d,r%d", b, 9);
    AppendShaderLine("mad r%d.xyz,r1,r0,r%d.xyz", 11, 11);
}

// The alpha cut-off against the half-space of c17; the alpha itself from a register.
void EmitAlphaCut(const char *alpha)
{
    const char *src = G().source;
    // src · c17.xyz ≥ c17.w keeps the alpha, anything else gives 0; for example c17 = (0,1,0,2)
    // and src.y = 3 keeps it.
    AppendShaderLine("dp3 r0.w,%s,c%d", src, 17);
    AppendShaderLine("sge r0.w,r0.w,c%d.w", 17);
    AppendShaderLine("mul oD0.w,r0.w,%s.w", alpha);
}

void EmitParticleMode1()
{
    bzDX8ShaderGen &g = G();
    // No position is taken, so colour 0 is v0 and colour 1 is v1, which is what the lines below
    // read.
    TakeInput(g.colourCount > 0 ? g.colours[0] : -1, D3DVSDT_D3DCOLOR);
    TakeInput(g.colourCount > 1 ? g.colours[1] : -1, D3DVSDT_D3DCOLOR);
    SetName(g.source, "r6");
    const char *src = g.source;
    // c0 = (0, 0.5, 2, 1): v0 × 2 − 1 maps a colour component from 0..1 to −1..1.
    AppendShaderLine("mad r0,v%d,c%d.zzzz,-c%d.wwww", 0, 0, 0);
    AppendShaderLine("mad r2,r0,c%d.wwww,c%d", 67, 67);
    AppendShaderLine("mul r3,v%d.wwww,c%d.xxxx", 0, 72);
    AppendShaderLine("mul r3,r3,r2");
    AppendShaderLine("mad %s,r3,c%d.wwwx,c%d.xzxy", src, 68, 68);
    AppendShaderLine("mad %s.xyz,r0,c%d.www,%s.xyz", src, 71, src);
    AppendShaderLine("mad r2,c%d.y,v%d.z,c%d.z", 71, 1, 71);
    AppendShaderLine("mul r0,c%d,r2.xxxx", 69);
    AppendShaderLine("mul r1,c%d,r2.xxxx", 70);
    AppendShaderLine("sub r2.x,%s.w,c%d.w", src, 66);
    AppendShaderLine("mul r0,r0,r2.xxxx");
    AppendShaderLine("mad oD0,r1,c%d.wwww,r0", 66);
    // The point size is (v1.y × c72.y + c72.z) / (c71.x × (source · c7)), so it shrinks with the
    // depth that c7 gives.
    AppendShaderLine("dp4 r0.x,%s,c%d", src, 7);
    AppendShaderLine("mul r0.x,r0.x,c%d.x", 71);
    AppendShaderLine("mad r1.x,v%d.y,c%d.y,c%d.z", 1, 72, 72);
    AppendShaderLine("rcp r0.x,r0.x");
    AppendShaderLine("mul oPts.x,r0.x,r1.x");
}

void EmitParticleMode2()
{
    bzDX8ShaderGen &g = G();
    // Particle data of one dword is two shorts, of two dwords four.
    const uint32_t dwords =
        g.particle >= 0 ? (g.declaration[g.particle] >> 16) & 0xF : 0; // SKIP's count
    // The particle data is the only input, so it is v0. r6 (VECTOR_SOURCE) also serves as scratch
    // while the position is built.
    TakeInput(g.particle, dwords == 1 ? D3DVSDT_SHORT2 : D3DVSDT_SHORT4);
    SetName(g.source, "r6");
    // r5 = v0 × c72.z + c72.xyyy unpacks the shorts. Colour and position are then rebuilt from
    // c66..c71, and the size is c70-based r2.x divided by the depth along c7.
    AppendShaderLine("mad r5.xyzw,v%d.xyzw,c%d.zzzz,c%d.xyyy", 0, 72, 72);
    AppendShaderLine("slt r1,c%d.wwww,r5.xxxx", 0);
    AppendShaderLine("sub VECTOR_SOURCE,r5.xxxx,r1");
    AppendShaderLine("mad r2,VECTOR_SOURCE.xxxx,c%d.yyyy,c%d.xxxx", 70, 70);
    AppendShaderLine("mad r1,r5.wwww,c%d.xxxx,c%d.yyyy", 71, 71);
    AppendShaderLine("mul r1,VECTOR_SOURCE.xxxx,r1");
    AppendShaderLine("mul r1,r1,c%d", 69);
    AppendShaderLine("mul r1.w,VECTOR_SOURCE.x,c%d.w", 69);
    AppendShaderLine("add oD0,r1,c%d", 68);
    AppendShaderLine("mul VECTOR_SOURCE.xy,VECTOR_SOURCE.xy,VECTOR_SOURCE.xy");
    AppendShaderLine("mul VECTOR_SOURCE.x,VECTOR_SOURCE.x,VECTOR_SOURCE.z");
    AppendShaderLine("mov VECTOR_SOURCE.w,c%d.w", 0);
    AppendShaderLine("dp4 r1.x,VECTOR_SOURCE,c%d", 66);
    AppendShaderLine("dp4 VECTOR_SOURCE.z,VECTOR_SOURCE,c%d", 67);
    AppendShaderLine("mov r5.x,c%d.x", 0);
    AppendShaderLine("dp3 VECTOR_SOURCE.x,r5.yzx,r5.yzx");
    AppendShaderLine("sub VECTOR_SOURCE.x,VECTOR_SOURCE.x,c%d.w", 0);
    AppendShaderLine("mad VECTOR_SOURCE.x,VECTOR_SOURCE.x,-c%d.y,c%d.w", 0, 0);
    AppendShaderLine("mul VECTOR_SOURCE.xy,VECTOR_SOURCE.xx,r5.yz");
    AppendShaderLine("mul VECTOR_SOURCE.xy,VECTOR_SOURCE.xy,r1.xx");
    AppendShaderLine("dp4 r0,VECTOR_SOURCE,c%d", 7);
    AppendShaderLine("rcp r0.x,r0.x");
    AppendShaderLine("mul oPts.x,r0.x,r2.x");
}

// Takes the normal placeholder as the next input; a packed normal is unpacked into r7. The
// unpacking line reads the normal's own input: v1 without bones, v2 or v3 behind the bone
// inputs (a fixed v1 would read the bone indices of a skinned vertex).
void TakeNormal(bool packed)
{
    bzDX8ShaderGen &g = G();
    const int32_t token = g.normals[0];
    if (packed)
    {
        const uint32_t n = TakeInput(token, D3DVSDT_D3DCOLOR);
        SetName(g.normal, "r7");
        // c0.z = 2 and c0.w = 1: a packed component of 0.75 unpacks to 0.5.
        AppendShaderLine("mad r%d,v%d,c%d.zzzz,-c%d.wwww", 7, int(n), 0, 0);
    }
    else
        SetNameV(g.normal, TakeInput(token, D3DVSDT_FLOAT3));
}

void EmitExtrusion(uint32_t kind)
{
    bzDX8ShaderGen &g = G();
    const char *src = g.source;
    // Kind 1: c17.xyz is a point, and the direction runs from it to the vertex. Any other kind:
    // c17.xyz is a direction.
    if (kind == 1)
    {
        AppendShaderLine("sub r0,%s,c%d", src, 17);
        AppendShaderLine("dp3 r1,r0,r0");
        AppendShaderLine("rsq r1,r1");
        AppendShaderLine("mul r3,r0,r1");
        AppendShaderLine("dp3 r0,r3,%s", g.normal);
        // r1 is 1 when the normal's dot product with the direction is ≥ 0 (0.4 moves the vertex,
        // −0.2 leaves it). A moved vertex goes c17.w along the direction.
        AppendShaderLine("sge r1,r0,c%d.xxxx", 0);
        AppendShaderLine("mul r0,r3,c%d.wwww", 17);
    }
    else
    {
        AppendShaderLine("dp3 r0,c%d,%s", 17, g.normal);
        AppendShaderLine("sge r1,r0,c%d.xxxx", 0);
        AppendShaderLine("mul r0,c%d,c%d.wwww", 17, 17);
    }
    // Zeroing the offset's w keeps the source's homogeneous w.
    AppendShaderLine("sub r0.w,r0.w,r0.w");
    AppendShaderLine("mad r%d,r0,r1,%s", 6, src);
    SetName(g.source, "r6");
}

// The colour output of a lit vertex; returns 1 when the first colour item was taken.
int32_t EmitLitColour(const bzDX8VertexShaderKey &k)
{
    bzDX8ShaderGen &g = G();
    // Bits 5–6 of flags[0] give the colour use: 0 means none, 1 the vertex colour as is, any other
    // value the vertex colour times c13. Bits 2–3 give the specular mode.
    const uint32_t colourUse = (k.flags[0] >> 5) & 3;
    const uint32_t specular = (k.flags[0] >> 2) & 3;
    int32_t took = 0;
    if (g.colourCount > 0 && colourUse != 0)
    {
        const int n = int(TakeInput(g.colours[0], D3DVSDT_D3DCOLOR));
        took = 1;
        if (colourUse == 1)
            AppendShaderLine("mov r%d,v%d", 9, n);
        else
            AppendShaderLine("mul r%d,v%d,c%d", 9, n, 13);
    }
    else
        AppendShaderLine("mov r%d,c%d", 9, 13);
    AppendShaderLine("mov r%d,c%d", 11, 15);
    if (specular != 0)
    {
        // r8 holds the specular colour and its power in w; r10, the specular sum, starts at
        // c0.xxxw = (0,0,0,1).
        AppendShaderLine("mov r%d,c%d", 8, 14);
        AppendShaderLine("mov r%d,c%d.xxxw", 10, 0);
    }
    const int32_t lights = k.lightCount < 0            ? 0
                           : k.lightCount > kMaxLights ? kMaxLights
                                                       : k.lightCount;
    for (int32_t i = 0; i < lights; ++i)
    {
        // Each light uses three constants from c22 onward, so light 7 uses c43..c45.
        const int b = 22 + 3 * i;
        const uint32_t kind = k.lightKind[i] & 7;
        // Kind bit 3 asks for specular, honoured only in specular modes 1 and 2; kind 2 and kinds
        // above 3 emit nothing.
        const bool withSpecular = (k.lightKind[i] & 8) != 0 && (specular == 1 || specular == 2);
        if (kind == 0)
            withSpecular ? EmitDirectionalLightSpecular(b) : EmitDirectionalLight(b);
        else if (kind == 1)
            withSpecular ? EmitPointLightSpecular(b) : EmitPointLight(b);
        else if (kind == 3)
            EmitAmbientLight(b);
    }
    const bool cut = (k.flags[2] & 1) != 0;
    // Mode 2: the colour output is the specular sum r10 alone, and the diffuse sum is not written.
    if (specular == 2)
    {
        AppendShaderLine("mov oD0,r%d.xyz", 10);
        if (cut)
            EmitAlphaCut("r9");
        else
            AppendShaderLine("mov oD0.w,r%d.w", 9);
        return took;
    }
    // The colour is c11 × r9 plus the diffuse sum r11.
    AppendShaderLine("mad oD0.xyz,c%d,r%d,r%d", 11, 9, 11);
    if (cut)
        EmitAlphaCut("r9");
    else if (k.flags[2] & 8)
        AppendShaderLine("mov oD0.w,c%d.x", 0);
    else if (specular != 0)
    {
        // The alpha is r9.w while c15.w < r10.w, otherwise 0. Since r10.w drops to 0 after a
        // specular term of 0.7, a c15.w of 0.5 keeps the alpha only below that.
        AppendShaderLine("slt r0.w,c%d.w,r%d.w", 15, 10);
        AppendShaderLine("mul oD0.w,r0.w,r%d.w", 9);
    }
    else
        AppendShaderLine("mov oD0.w,r%d.w", 9);
    // Mode 1 writes the specular sum to the second colour output.
    if (specular == 1)
        AppendShaderLine("mov oD1.xyz,r%d", 10);
    return took;
}

int32_t EmitUnlitColour(const bzDX8VertexShaderKey &k)
{
    bzDX8ShaderGen &g = G();
    const uint32_t colourUse = (k.flags[0] >> 5) & 3;
    const bool cut = (k.flags[2] & 1) != 0;
    const bool zeroAlpha = (k.flags[2] & 8) != 0;
    // Without a vertex colour the output is c13, and the return of 0 leaves colour 0 to the
    // texture stages.
    if (g.colourCount == 0 || colourUse == 0)
    {
        AppendShaderLine("mov oD0,c%d", 13);
        if (cut)
            EmitAlphaCut("c13");
        else if (zeroAlpha)
            AppendShaderLine("mov oD0.w,c%d.x", 0);
        return 0;
    }
    const int n = int(TakeInput(g.colours[0], D3DVSDT_D3DCOLOR));
    if (colourUse == 1)
        AppendShaderLine("mov oD0,v%d", n);
    else
        AppendShaderLine("mul oD0,v%d,c%d", n, 13);
    // Bit 7 of flags[0] takes the alpha from the vertex colour; without it the alpha comes from
    // c13.w, or 0 when bit 3 of flags[2] is set.
    const bool vertexAlpha = (k.flags[0] & 0x80) != 0;
    char alpha[8] = "c13";
    if (vertexAlpha)
        SetNameV(alpha, uint32_t(n));
    if (cut)
        EmitAlphaCut(alpha);
    else if (!vertexAlpha)
    {
        if (zeroAlpha)
            AppendShaderLine("mov oD0.w,c%d.x", 0);
        else
            AppendShaderLine("mov oD0.w,c%d.w", 13);
    }
    return 1;
}

// Coordinates generated from the position and normal (sources 4-7).
void EmitGeneratedCoordinates(int s, uint32_t source)
{
    bzDX8ShaderGen &g = G();
    const char *src = g.source;
    const char *nrm = g.normal;
    // Sources 4 and 5 use the position transformed by c8..c10 and normalised; source 4 reflects it
    // about the transformed normal as 2(E·N)N − E. The .xy are mapped by × 0.5 + 0.5, so −1
    // becomes 0.
    if (source == 4 || source == 5)
    {
        AppendShaderLine("m4x3 r0,%s,c%d", src, 8);
        AppendShaderLine("dp3 r2,r0,r0");
        AppendShaderLine("rsq r2,r2");
        AppendShaderLine("mul r0.xyz,r0.xyz,r2.xxx");
        if (source == 4)
        {
            AppendShaderLine("m3x3 r1,%s,c%d", nrm, 8);
            AppendShaderLine("dp3 r2,r0.xyz,r1.xyz");
            AppendShaderLine("add r2.x,r2.x,r2.x");
            AppendShaderLine("mad r0.xyz,r2.xxx,r1.xyz, -r0.xyz");
        }
        AppendShaderLine("mad oT%d.xy,r0.xy,c%d.yy,c%d.yy", s, 0, 0);
    }
    else if (source == 7)
    {
        // Source 7: the normal dotted with c8 and c9, mapped by × −0.5 + 0.5.
        AppendShaderLine("dp3 r0.x,%s,c%d    ", nrm, 8);
        AppendShaderLine("dp3 r0.y,%s,c%d   ", nrm, 9);
        AppendShaderLine("mad oT%d.xy,r0.xy,-c%d.yy,c%d.yy", s, 0, 0);
    }
    else
    {
        // Source 6: the products of the normal's and the position's dp4 with the stage's c[18+2s]
        // and c[19+2s].
        AppendShaderLine("dp4 r0.x,%s,c%d    ", nrm, 18 + 2 * s);
        AppendShaderLine("dp4 r0.y,%s,c%d   ", nrm, 19 + 2 * s);
        AppendShaderLine("dp4 r1.x,%s,c%d    ", src, 18 + 2 * s);
        AppendShaderLine("dp4 r1.y,%s,c%d   ", src, 19 + 2 * s);
        AppendShaderLine("mul oT%d.xy,r0.xy,r1.xy", s);
    }
}

void EmitTextureCoordinates(uint32_t format, const bzDX8VertexShaderKey &k, uint32_t colourPos,
                            bool normals)
{
    bzDX8ShaderGen &g = G();
    // Short coordinates are scaled by c2.z = 16/32767, so 32767 becomes 16.0.
    const bool shorts = (format & BZ_VF_SHORT_TEXTURE) != 0;
    const uint32_t setType = shorts ? D3DVSDT_SHORT2 : D3DVSDT_FLOAT2;
    // Bones own c34 onwards: with skinning the texture matrices are left out.
    const bool matrices = (k.flags[1] & 2) == 0;
    // Bits 0–1 of flags[0] give the stage count; in each stage byte bits 0–2 give the set or the
    // generated source.
    const int stages = k.flags[0] & 3;
    for (int s = 0; s < stages; ++s)
    {
        const uint32_t b = k.stage[s];
        const uint32_t c = b & 7;
        if (c > 3)
        {
            // Generated coordinates need the normal, except source 5, which reads only the
            // position.
            if (normals || c == 5)
                EmitGeneratedCoordinates(s, c);
            continue;
        }
        const int atlas = 18 + s;
        if ((b & 0x30) == 0x30)
        {
            // Both bits 4 and 5 take an atlas frame from the alpha of colour colourPos, without
            // advancing colourPos. The frame is the byte value; with c[18+s].xy = 0.25, frame 5
            // gives the offset (0.25, 0.25), and the colour's xy, scaled by c[18+s].xy, are added.
            const int n = int(
                TakeInput(colourPos < g.colourCount ? g.colours[colourPos] : -1, D3DVSDT_D3DCOLOR));
            AppendShaderLine("mul r2.w,v%d.w,c%d.x", n, 2);
            AppendShaderLine("mul r0.zw,r2.ww,c%d.xy", atlas);
            AppendShaderLine("frc r1.xy,r0.zw");
            AppendShaderLine("add r1.y,r0.w,-r1.x");
            AppendShaderLine("mul r1.y,r1.y,c%d.y", atlas);
            AppendShaderLine("mad oT%d.xy,v%d.xy,c%d.xy,r1.xy", s, n, atlas);
            continue;
        }
        if (b & 0x10)
        {
            // Bit 4 alone: the same offset, with c[18+s].z holding the frame times c[18+s].x that
            // the colour gives above.
            const int n = int(TakeInput(c < g.textureCount && c < 4 ? g.textures[c] : -1, setType));
            AppendShaderLine("frc r1.xy,c%d.zw", atlas);
            AppendShaderLine("add r1.y,c%d.z,-r1.x", atlas);
            AppendShaderLine("mul r1.y,r1.y,c%d.y", atlas);
            if (shorts)
            {
                AppendShaderLine("mul r0.xy,v%d.xy,c%d.zz", n, 2);
                AppendShaderLine("mad oT%d.xy,r0.xy,c%d.xy,r1.xy", s, atlas);
            }
            else
                AppendShaderLine("mad oT%d.xy,v%d.xy,c%d.xy,r1.xy", s, n, atlas);
            continue;
        }
        const bool fromColour = (b & 0x80) != 0;
        // A set the format lacks gives the stage no coordinates.
        if (!fromColour && c >= g.textureCount)
            continue;
        int n;
        bool shortInput = shorts;
        if (fromColour)
        {
            n = int(
                TakeInput(colourPos < g.colourCount ? g.colours[colourPos] : -1, D3DVSDT_D3DCOLOR));
            // Each colour read as coordinates uses up one colour in order.
            ++colourPos;
            shortInput = false;
        }
        else
            n = int(TakeInput(g.textures[c], setType));
        // Bit 3 with no skinning transforms the coordinates by c[34+4s] and c[35+4s]; the w of an
        // input read as .xyw is 1, so it carries the translation.
        if ((b & 8) && matrices)
        {
            if (shortInput)
            {
                AppendShaderLine("mul r0,v%d,c%d.zzyy", n, 2);
                AppendShaderLine("dp3 oT%d.x,r0.xyw,c%d.xyz", s, 34 + 4 * s);
                AppendShaderLine("dp3 oT%d.y,r0.xyw,c%d.xyz", s, 35 + 4 * s);
            }
            else
            {
                AppendShaderLine("dp3 oT%d.x,v%d.xyw,c%d.xyz", s, n, 34 + 4 * s);
                AppendShaderLine("dp3 oT%d.y,v%d.xyw,c%d.xyz", s, n, 35 + 4 * s);
            }
        }
        else if (b & 0x40)
        {
            // Bit 6 adds the fractional parts of c[18+s].x and c[18+s].y as a scroll offset.
            AppendShaderLine("frc r0.xy,c%d.x", atlas);
            AppendShaderLine("frc r0.y,c%d.y", atlas);
            if (shortInput)
                AppendShaderLine("mad oT%d.xy,c%d.zz,v%d.xy,r0.xy", s, 2, n);
            else
                AppendShaderLine("add oT%d.xy,r0.xy,v%d.xy", s, n);
        }
        else if (shortInput)
            AppendShaderLine("mul oT%d.xy,v%d.xy,c%d.zz", s, n, 2);
        else
            AppendShaderLine("mov oT%d.xy,v%d.xy", s, n);
    }
}

bool SameKey(const bzDX8VertexShaderRecord &r, uint32_t format, const bzDX8VertexShaderKey &k)
{
    // The record is found by the format, the light count, the 4 stage bytes, the 4 flag bytes and
    // the first 8 bytes of the light kinds.
    return r.format == format && r.lightCount == k.lightCount &&
           std::memcmp(r.stage, k.stage, 4) == 0 && std::memcmp(r.flags, k.flags, 4) == 0 &&
           std::memcmp(r.lightKind, k.lightKind, 8) == 0;
}

void ReleaseBuffer(ID3DXBuffer *buffer)
{
    auto *object = reinterpret_cast<PDComObject *>(buffer);
    object->methods->release(object);
}

void BindShader(uint32_t handle)
{
    // Repeated binds of the same handle do not reach the device; the mirror is updated even when
    // there is no device.
    if (bzgDX8State.currentShader == handle)
        return;
    bzgDX8State.currentShader = handle;
    if (IDirect3DDevice8 *d = Device())
        d->methods->SetVertexShader(d, handle);
}
} // namespace

void AppendShaderLine(const char *templ, ...)
{
    bzDX8ShaderGen &g = G();
    // After a failure every later line is dropped, so the build reports failure.
    if (g.failed)
        return;
    // The template with the source register in place of every "VECTOR_SOURCE".
    static constexpr char kToken[] = "VECTOR_SOURCE";
    char line[BZ_DX8_SHADER_LINE_SIZE];
    uint32_t n = 0;
    // First pass: VECTOR_SOURCE is replaced by the source register's name, so the second pass sees
    // only %d and %s. No other conversion is understood.
    for (const char *p = templ; *p;)
    {
        const char *piece = p;
        size_t len = 1;
        if (std::strncmp(p, kToken, sizeof kToken - 1) == 0)
        {
            piece = g.source;
            len = std::strlen(g.source);
            p += sizeof kToken - 1;
        }
        else
            ++p;
        if (n + len >= sizeof line)
        {
            g.failed = 1;
            return;
        }
        std::memcpy(line + n, piece, len);
        n += uint32_t(len);
    }
    line[n] = '\0';

    // %d and %s at the write pointer; the line feed and the NUL must fit too.
    char *out = g.text + g.length;
    const uint32_t room = BZ_DX8_SHADER_TEXT_SIZE - g.length;
    uint32_t w = 0;
    bool fits = true;
    auto put = [&](char ch)
    {
        // Two bytes are kept for the line feed and the NUL: a room of 10 takes 8 characters.
        if (w + 2 < room)
            out[w++] = ch;
        else
            fits = false;
    };
    va_list args;
    va_start(args, templ);
    for (const char *p = line; *p && fits; ++p)
    {
        if (p[0] == '%' && p[1] == 'd')
        {
            char digits[12];
            int v = va_arg(args, int);
            // Negating through unsigned keeps the lowest int representable: −2147483648 becomes
            // 2147483648.
            uint32_t m = v < 0 ? uint32_t(0) - uint32_t(v) : uint32_t(v);
            int k = 0;
            do
                digits[k++] = char('0' + m % 10);
            while ((m /= 10) != 0);
            if (v < 0)
                put('-');
            while (k > 0)
                put(digits[--k]);
            ++p;
        }
        else if (p[0] == '%' && p[1] == 's')
        {
            for (const char *s = va_arg(args, const char *); *s; ++s)
                put(*s);
            ++p;
        }
        else
            put(*p);
    }
    va_end(args);
    if (!fits)
    {
        g.failed = 1;
        // A line that does not fit is cut back to the end of the previous line.
        g.text[g.length] = '\0';
        return;
    }
    out[w++] = '\n';
    out[w] = '\0';
    g.length += w;
    ++g.lines;
}

void BuildShaderDeclaration(uint32_t format)
{
    bzDX8ShaderGen &g = G();
    // Every item gets a SKIP of its size, in stream order, so an unused item stays skipped and
    // every later offset holds. One position, one packed normal, one colour and one float set give
    // STREAM(0), SKIP(3), SKIP(1), SKIP(1), SKIP(2), END.
    g.declarationLength = 0;
    for (int32_t i = 0; i < 4; ++i)
        g.pretransformed[i] = g.positions[i] = g.normals[i] = g.colours[i] = g.textures[i] = -1;
    g.particle = g.weights = g.indices = -1;
    AddToken(D3DVSD_STREAM(0));
    // Bits 0–1: pretransformed positions of 4 dwords; bits 2–3: positions of 3 dwords.
    for (uint32_t i = 0; i < (format & 3); ++i)
        g.pretransformed[i] = AddSkip(4);
    for (uint32_t i = 0; i < ((format >> 2) & 3); ++i)
        g.positions[i] = AddSkip(3);
    const uint32_t particle = (format >> BZ_VF_PARTICLE_SHIFT) & 7;
    if (particle != 0)
        g.particle = AddSkip(particle <= 2 ? 1 : 2);
    const uint32_t bones = (format >> BZ_VF_BONE_SHIFT) & 7;
    if (bones == 3 || bones == 4)
        g.weights = AddSkip(1);
    if (bones >= 1 && bones <= 4)
        g.indices = AddSkip(1);
    const uint32_t normalCount = (format >> BZ_VF_NORMAL_SHIFT) & 3;
    for (uint32_t i = 0; i < normalCount; ++i)
        g.normals[i] = AddSkip(format & BZ_VF_PACKED_NORMALS ? 1 : 3);
    g.colourCount = (format >> BZ_VF_COLOUR_SHIFT) & 3;
    for (uint32_t i = 0; i < g.colourCount; ++i)
        g.colours[i] = AddSkip(1);
    g.textureCount = (format >> BZ_VF_TEXTURE_SHIFT) & 7;
    for (uint32_t i = 0; i < g.textureCount; ++i)
    {
        const int32_t at = AddSkip(format & BZ_VF_SHORT_TEXTURE ? 1 : 2);
        // Only the first four sets can become inputs; any further sets stay skipped.
        if (i < 4)
            g.textures[i] = at;
    }
    AddToken(D3DVSD_END());
}

int32_t BuildVertexShaderText(uint32_t format)
{
    bzDX8ShaderGen &g = G();
    const bzDX8VertexShaderKey &k = bzgDX8State.key;
    g.normal[0] = '\0';
    g.length = 0;
    g.text[0] = '\0';
    g.failed = 0;
    g.nextInput = 0;
    BuildShaderDeclaration(format);

    const bool lighting = (k.flags[0] & 0x10) != 0;
    const bool extrusion = (k.flags[1] & 0x20) != 0;
    const bool skinning = (k.flags[1] & 2) != 0;
    const bool packed = (format & BZ_VF_PACKED_NORMALS) != 0;
    const uint32_t particleMode = (k.flags[2] >> 1) & 3;
    const bool hasNormals = ((format >> BZ_VF_NORMAL_SHIFT) & 3) != 0;
    // The normal is read when lighting, extrusion or a generated stage needs it.
    bool normals = hasNormals && (lighting || extrusion);
    for (uint32_t s = 0; s < (k.flags[0] & 3u); ++s)
        normals = normals || (hasNormals && (k.stage[s] & 7) > 3);

    g.lines = 0;
    AppendShaderLine("vs.1.1");
    if (particleMode == 1)
        EmitParticleMode1();
    else if (particleMode == 2)
        EmitParticleMode2();
    else
    {
        // The position is taken first, so it is v0.
        TakeInput(g.positions[0], D3DVSDT_FLOAT3);
        if (!skinning)
            SetName(g.source, "v0");
        else
        {
            SetName(g.source, "r6");
            const uint32_t bones = (format >> BZ_VF_BONE_SHIFT) & 7;
            uint32_t index = 0, weight = 0;
            if (bones == 1 || bones == 2)
                index = TakeInput(g.indices, D3DVSDT_D3DCOLOR);
            else if (bones == 3 || bones == 4)
            {
                weight = TakeInput(g.weights, D3DVSDT_D3DCOLOR);
                index = TakeInput(g.indices, D3DVSDT_D3DCOLOR);
            }
            else
                g.failed = 1; // skinning asked of a format without bones
            // The normal is read (and unpacked) from its own input before the bones turn it.
            if (normals)
                TakeNormal(packed);
            EmitSkinning(bones, index, weight, hasNormals && (lighting || extrusion));
        }
    }
    // Without skinning the normal is taken after the position, at v1 or later.
    if (normals && g.normal[0] == '\0')
        TakeNormal(packed);
    if (extrusion && hasNormals)
        EmitExtrusion(k.flags[1] >> 6);
    // VECTOR_SOURCE stands for the final source, after skinning and extrusion.
    AppendShaderLine("m4x4 oPos,VECTOR_SOURCE,c%d", 4);
    int32_t tookColour = 0;
    if (hasNormals && lighting)
        tookColour = EmitLitColour(k);
    else if (particleMode == 0)
        tookColour = EmitUnlitColour(k);
    // When the colour output used colour 0, colour-read coordinates start at colour 1.
    EmitTextureCoordinates(format, k, tookColour ? 1 : 0, normals);
    // Fog is c16.w − c16.z × (depth along c7 − c16.x): with c16 = (10, –, 0.01, 1) and a depth of
    // 60 it is 0.5.
    AppendShaderLine("dp4 r0,%s,c%d", g.source, 7);
    AppendShaderLine("add r0, r0, -c%d.x", 16);
    AppendShaderLine("mad oFog.x, -r0.x, c%d.z, c%d.w", 16, 16);
    if (particleMode == 0 && (k.flags[1] & 1))
        AppendShaderLine("mov oPts.x,c%d.w", 2);
    return g.failed ? 0 : 1;
}

uint32_t AssembleVertexShader(const char *text, uint32_t length, const uint32_t *declaration)
{
    IDirect3DDevice8 *d = Device();
    // Without a device no shader is made, and handle 0 is returned.
    if (!d)
        return 0;
    ID3DXBuffer *compiled = nullptr;
    // No error buffer is asked for: a failed assembly is reported to no one (the record keeps
    // handle 0), so the assembler's messages would have no reader and only a buffer to release.
    if (D3DXAssembleShader(text, length, 0, nullptr, &compiled, nullptr) != D3D_OK)
    {
        if (compiled)
            ReleaseBuffer(compiled);
        return 0;
    }
    uint32_t handle = 0;
    const auto *tokens =
        static_cast<const uint32_t *>(compiled->methods->GetBufferPointer(compiled));
    // The declaration must match the text's v registers, because both come from the same build.
    if (d->methods->CreateVertexShader(d, declaration, tokens, &handle, 0) != D3D_OK)
        handle = 0;
    ReleaseBuffer(compiled);
    return handle;
}

bzDX8VertexShaderRecord *SelectVertexShader(uint32_t format, bzDX8ShaderHint *hint)
{
    // A pretransformed format draws with its FVF code in place of a shader handle and has no
    // record.
    if (format & BZ_VF_PRETRANSFORMED_MASK)
    {
        BindShader(VertexFormatToFVF(format));
        return nullptr;
    }
    bzDX8ShaderGen &g = G();
    const bzDX8VertexShaderKey &k = bzgDX8State.key;
    bzDX8VertexShaderRecord *record = nullptr;
    if (hint && hint->record && hint->list == g.serial && SameKey(*hint->record, format, k))
        record = hint->record;
    if (!record)
        ++g.searches;
    for (bzDX8VertexShaderRecord *r = g.list; !record && r; r = r->next)
        if (SameKey(*r, format, k))
            record = r;
    if (!record)
    {
        // There is no pool before InitVertexShaderState or after ReleaseVertexShaders.
        if (g.pool == 0)
            return nullptr;
        record = static_cast<bzDX8VertexShaderRecord *>(bz_Pool_Alloc(g.pool, BZ_MEM_CLEAR));
        if (!record)
        {
            bzgLastError = BZ_ERROR_NO_MEMORY;
            return nullptr;
        }
        record->next = g.list;
        g.list = record;
        // A build or assembly that fails still leaves a record with handle 0, so that key is not
        // built again.
        record->handle = BuildVertexShaderText(format)
                             ? AssembleVertexShader(g.text, g.length, g.declaration)
                             : 0;
        record->format = format;
        std::memcpy(record->stage, k.stage, 4);
        std::memcpy(record->flags, k.flags, 4);
        record->lightCount = k.lightCount;
        std::memcpy(record->lightKind, k.lightKind, 8);
    }
    // The hint is filled with the record and the list's serial, for the caller's next draw.
    if (hint)
        *hint = {record, g.serial};
    BindShader(record->handle);
    return record;
}

void InitVertexShaderState()
{
    bzDX8ShaderGen &g = G();
    bzgDX8State.key = {};
    ResetShaderConstants(); // the largest finite float: the next set always reaches the device
    if (g.pool != 0)
        ReleaseVertexShaders();
    g.list = nullptr;
    ++g.serial; // a new list: no hint of an earlier one is taken
    g.pool = bz_Pool_Create(sizeof(bzDX8VertexShaderRecord), kRecordsPerBlock, 1, 0);
}

void ReleaseVertexShaders()
{
    bzDX8ShaderGen &g = G();
    IDirect3DDevice8 *d = Device();
    for (bzDX8VertexShaderRecord *r = g.list; r;)
    {
        bzDX8VertexShaderRecord *next = r->next;
        if (d && r->handle != 0)
            d->methods->DeleteVertexShader(d, r->handle);
        r->handle = 0;
        // The device's shaders are deleted only when a device exists; the records are freed either
        // way, and afterwards no record can be made until InitVertexShaderState.
        if (g.pool != 0)
            bz_Pool_FreeElement(g.pool, r);
        r = next;
    }
    g.list = nullptr;
    ++g.serial; // the records are gone: every hint to them is stale
    if (g.pool != 0)
        bz_Pool_Destroy(g.pool);
    g.pool = 0;
}

void DX8_StartFrame()
{
    // The frame constants are set before BeginRenderToTexture.
    DX8_SetFrameShaderConstants();
    BeginRenderToTexture();
}

void DX8_SetFrameShaderConstants()
{
    const bzDX8Display &s = bzgDX8Display;
    // c0 = (0, 0.5, 2, 1) serves as zero, half, and the ×2 − 1 unpack. c1.x = 0.7 is the specular
    // limit, and c1.yyyz gives (0,0,0,1). c2 = 255.0001 for bytes, 16/32767 for shorts, and 5 as
    // the point size.
    SetCachedShaderConstantF(0, 0.0f, 0.5f, 2.0f, 1.0f);
    SetCachedShaderConstantF(1, 0.7f, 0.0f, 1.0f, 1.0f / 32767.0f);
    SetCachedShaderConstantF(2, 255.0001f, 1.0f, 16.0f / 32767.0f, 5.0f);
    // One pixel of the back buffer in each axis: a width of 800 gives 0.00125.
    SetCachedShaderConstantF(3, 1.0f / float(s.params.BackBufferWidth),
                             1.0f / float(s.params.BackBufferHeight), -0.5f, 1.0f);
}
