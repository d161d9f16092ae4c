// The translation of a checked vs.1.1 shader into an OpenGL vertex shader with the meanings of
// the interpreter (D3d8Shader.h), and with the device's viewport conventions applied to oPos.
#include "pc/d3d8/D3d8Shader.h"

#include <cstdarg>
#include <cstdio>

namespace
{
// The GLSL preamble shared by every translation, with helpers that keep the interpreter's edge
// cases. C gives zeros for a relative index outside 0..95. Rcp and Rsq give uInf for zero and
// exactly 1.0 for 1.0. Lit caps the power at ±128 and leaves y and z at 0 unless s.x (and, for z,
// s.y) is positive.
const char kHead[] = R"(#version 130
uniform vec4 c[96];
uniform vec4 uView;
uniform vec2 uDepth;
uniform float uInf;
out vec4 vDiffuse;
out vec4 vSpecular;
out vec2 vT0;
out vec2 vT1;
out vec2 vT2;
out vec2 vT3;
out float vFog;
vec4 C(int i)
{
    return i >= 0 && i < 96 ? c[i] : vec4(0.0);
}
float Rcp(float x)
{
    return x == 0.0 ? uInf : (x == 1.0 ? 1.0 : 1.0 / x);
}
float Rsq(float x)
{
    x = abs(x);
    return x == 0.0 ? uInf : (x == 1.0 ? 1.0 : 1.0 / sqrt(x));
}
vec4 Lit(vec4 s)
{
    vec4 r = vec4(1.0, 0.0, 0.0, 1.0);
    float p = clamp(s.w, -128.0, 128.0);
    if (s.x > 0.0)
    {
        r.y = s.x;
        if (s.y > 0.0)
            r.z = pow(s.y, p);
    }
    return r;
}
)";

// Opens main with the twelve temporaries zeroed and each output at its starting value: diffuse 1,
// fog and point size 1 in x, texture coordinates with w 1. A shader that never writes an output
// still hands a defined value to the closing conversion.
const char kStart[] = R"(void main()
{
    vec4 r0 = vec4(0.0), r1 = vec4(0.0), r2 = vec4(0.0), r3 = vec4(0.0), r4 = vec4(0.0),
         r5 = vec4(0.0), r6 = vec4(0.0), r7 = vec4(0.0), r8 = vec4(0.0), r9 = vec4(0.0),
         r10 = vec4(0.0), r11 = vec4(0.0);
    vec4 oPos = vec4(0.0), oD0 = vec4(1.0), oD1 = vec4(0.0), oFog = vec4(1.0, 0.0, 0.0, 0.0),
         oPts = vec4(1.0, 0.0, 0.0, 0.0);
    vec4 oT0 = vec4(0.0, 0.0, 0.0, 1.0), oT1 = oT0, oT2 = oT0, oT3 = oT0;
    int a0 = 0;
    vec4 t;
    float f;
)";

// Clip space to OpenGL's, as the pre-transformed path places a viewport pixel: x / w + 1 / W,
// -y / w + 1 / H (row 0 is OpenGL's bottom), depth MinZ..MaxZ.
const char kEnd[] = R"(    gl_Position = vec4(oPos.x + oPos.w / uView.z, -oPos.y + oPos.w / uView.w,
                       (2.0 * uDepth.x - 1.0) * oPos.w + 2.0 * (uDepth.y - uDepth.x) * oPos.z,
                       oPos.w);
    vDiffuse = clamp(oD0, 0.0, 1.0);
    vSpecular = clamp(oD1, 0.0, 1.0);
    vT0 = oT0.xy;
    vT1 = oT1.xy;
    vT2 = oT2.xy;
    vT3 = oT3.xy;
    vFog = clamp(oFog.x, 0.0, 1.0);
    gl_PointSize = clamp(oPts.x, 0.0, 256.0);
)";

// Indexed by a swizzle entry or mask lane, 0..3.
const char kLanes[] = "xyzw";

// RASTOUT index 0 is oPos, 1 is oFog and any other index is oPts. Every file not matched by a case
// is written as oT with the index.
void Register(PD3DTextOut &w, uint32_t file, uint32_t index)
{
    switch (file)
    {
    case PD3DSPR_TEMP: w.Add("r%u", index); break;
    case PD3DSPR_INPUT: w.Add("v%u", index); break;
    case PD3DSPR_CONST: w.Add("c[%u]", index); break;
    case PD3DSPR_RASTOUT: w.Add("%s", index == 0 ? "oPos" : index == 1 ? "oFog" : "oPts"); break;
    case PD3DSPR_ATTROUT: w.Add("oD%u", index); break;
    default: w.Add("oT%u", index); break;
    }
}

// Writes an operand as a parenthesised, swizzled vec4 such as (-r1.xxyz). The parentheses let
// callers append a lane such as .w, or an operator, without precedence trouble. A relative operand
// reads C(a0 + index), so an index out of range reads zeros.
void Source(PD3DTextOut &w, const PD3DShaderOperand &s)
{
    w.Add("(%s", s.negate ? "-" : "");
    if (s.relative)
        w.Add("C(a0 + %u)", s.index);
    else
        Register(w, s.file, s.index);
    w.Add(".%c%c%c%c)", kLanes[s.swizzle[0]], kLanes[s.swizzle[1]], kLanes[s.swizzle[2]],
          kLanes[s.swizzle[3]]);
}

void Instruction(PD3DTextOut &w, const PD3DShaderInstruction &in)
{
    // A write to the address register takes the floor of the source's x lane; the mask plays no
    // part. A value beyond ±1024 becomes -65536, so every relative read through it falls outside
    // 0..95 and gives zeros. Example: 2.7 gives a0 = 2; 5000.0 gives -65536.
    if (in.dest.file == PD3DSPR_ADDR)
    {
        w.Add("    f = floor(");
        Source(w, in.src[0]);
        w.Add(".x);\n    a0 = f >= -1024.0 && f <= 1024.0 ? int(f) : -65536;\n");
        return;
    }
    // The instruction's full four-lane result goes into t before only the masked lanes are copied
    // out. A destination that is also a source is therefore read before it is written.
    w.Add("    t = ");
    const char *binary = nullptr;
    switch (in.opcode)
    {
    case PD3DSIO_ADD: binary = " + "; break;
    case PD3DSIO_SUB: binary = " - "; break;
    case PD3DSIO_MUL: binary = " * "; break;
    default: break;
    }
    uint32_t mask = in.dest.mask;
    if (binary)
    {
        Source(w, in.src[0]);
        w.Add("%s", binary);
        Source(w, in.src[1]);
    }
    else
        switch (in.opcode)
        {
        case PD3DSIO_MOV: Source(w, in.src[0]); break;
        case PD3DSIO_MAD:
            Source(w, in.src[0]);
            w.Add(" * ");
            Source(w, in.src[1]);
            w.Add(" + ");
            Source(w, in.src[2]);
            break;
        case PD3DSIO_DP3:
        case PD3DSIO_DP4:
        {
            // DP3 appends .xyz to both operands. The scalar dot product fills all four lanes, and
            // the mask then picks from them.
            const char *part = in.opcode == PD3DSIO_DP3 ? ".xyz" : "";
            w.Add("vec4(dot(");
            Source(w, in.src[0]);
            w.Add("%s, ", part);
            Source(w, in.src[1]);
            w.Add("%s))", part);
            break;
        }
        case PD3DSIO_RCP:
        case PD3DSIO_RSQ:
            // Both read only the w lane of the source and spread the scalar result to four lanes.
            w.Add("vec4(%s(", in.opcode == PD3DSIO_RCP ? "Rcp" : "Rsq");
            Source(w, in.src[0]);
            w.Add(".w))");
            break;
        case PD3DSIO_MAX:
        case PD3DSIO_SLT:
        case PD3DSIO_SGE:
        {
            // SLT and SGE compare lane by lane, and the vec4 constructor turns each boolean into
            // 1.0 or 0.0. The extra parenthesis written after the arguments closes that
            // constructor.
            const char *f = in.opcode == PD3DSIO_MAX   ? "max"
                            : in.opcode == PD3DSIO_SLT ? "vec4(lessThan"
                                                       : "vec4(greaterThanEqual";
            w.Add("%s(", f);
            Source(w, in.src[0]);
            w.Add(", ");
            Source(w, in.src[1]);
            w.Add(")%s", in.opcode == PD3DSIO_MAX ? "" : ")");
            break;
        }
        // DST gives (1, src0.y * src1.y, src0.z, src1.w).
        case PD3DSIO_DST:
            w.Add("vec4(1.0, ");
            Source(w, in.src[0]);
            w.Add(".y * ");
            Source(w, in.src[1]);
            w.Add(".y, ");
            Source(w, in.src[0]);
            w.Add(".z, ");
            Source(w, in.src[1]);
            w.Add(".w)");
            break;
        case PD3DSIO_LIT:
            w.Add("Lit(");
            Source(w, in.src[0]);
            w.Add(")");
            break;
        case PD3DSIO_FRC:
            w.Add("fract(");
            Source(w, in.src[0]);
            w.Add(")");
            break;
        // Any other opcode is taken as a matrix macro. Row n dots the source with constant
        // src1.index + n; M4x4 has four rows and every other macro three, with the missing lane
        // written as 0.0. M3x3 dots only .xyz. Example: M4x4 with c4 dots against c[4] to c[7].
        default: // the macros
        {
            const uint32_t rows = in.opcode == PD3DSIO_M4x4 ? 4 : 3;
            const char *part = in.opcode == PD3DSIO_M3x3 ? ".xyz" : "";
            w.Add("vec4(");
            for (uint32_t row = 0; row < 4; ++row)
            {
                if (row >= rows)
                {
                    w.Add(", 0.0");
                    continue;
                }
                w.Add("%sdot(", row ? ", " : "");
                Source(w, in.src[0]);
                w.Add("%s, c[%u]%s)", part, in.src[1].index + row, part);
            }
            w.Add(")");
            // With three rows the w lane is only padding, so it is dropped from the mask.
            if (rows == 3)
                mask &= 7;
        }
        }
    // Then the masked copy: a mask of 0b0101 on r2 writes "r2.xz = t.xz;".
    w.Add(";\n    ");
    Register(w, in.dest.file, in.dest.index);
    w.Add(".");
    for (uint32_t lane = 0; lane < 4; ++lane)
        if (mask & (1u << lane))
            w.Add("%c", kLanes[lane]);
    w.Add(" = t.");
    for (uint32_t lane = 0; lane < 4; ++lane)
        if (mask & (1u << lane))
            w.Add("%c", kLanes[lane]);
    w.Add(";\n");
}
} // namespace

// Writes the whole vertex shader into text in order: preamble, one input per bit set in
// inputsRead, the instructions, and the closing conversion. With capture it adds x outputs that
// keep oPos, the clamped colours, full texture coordinates, and fog with point size.
bool PD3DTranslateShader(const PD3DShaderProgram &program, bool capture, char *text, uint32_t size)
{
    if (!text || size == 0)
        return false;
    PD3DTextOut w{text, size, 0, true};
    w.Add("%s", kHead);
    for (uint32_t r = 0; r < PD3D_VS_INPUTS; ++r)
        if (program.inputsRead >> r & 1)
            w.Add("in vec4 v%u;\n", r);
    if (capture)
        w.Add("out vec4 xPos;\nout vec4 xD0;\nout vec4 xD1;\nout vec4 xT0;\nout vec4 xT1;\n"
              "out vec4 xT2;\nout vec4 xT3;\nout vec4 xMisc;\n");
    w.Add("%s", kStart);
    for (uint32_t i = 0; i < program.count; ++i)
        Instruction(w, program.code[i]);
    w.Add("%s", kEnd);
    if (capture)
        w.Add("    xPos = oPos;\n    xD0 = vDiffuse;\n    xD1 = vSpecular;\n    xT0 = oT0;\n"
              "    xT1 = oT1;\n    xT2 = oT2;\n    xT3 = oT3;\n"
              "    xMisc = vec4(vFog, gl_PointSize, 0.0, 0.0);\n");
    w.Add("}\n");
    // When the writer reports failure, the text is emptied so that no cut-off shader is left to
    // compile, and false is returned.
    if (!w.ok)
        text[0] = 0;
    return w.ok;
}
