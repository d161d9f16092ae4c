// The sample square's accessories with bodies of their own: a shop sign hanging from a bracket
// on the front of "Records", hinged to the world along its top edge so that a shot or a car
// sets it swinging, and a row of steel bollards on the east pavement, free bodies that stand
// until something knocks them. Each type's text carries a "[DYNAMICS]" description of its body
// (the sign's with its hinge to the world, pivot and axis in the type's own frame); the entries
// go into the town's environment description after the other accessories.
#include "SampleKit.h"

#include "models/Material.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace sample
{
namespace
{
constexpr const char *kFolder = "DATA\\TRACKS\\ACCESSORIES\\";

// The hanging sign: a board 1.0 m wide and 0.7 m high below its pivot, facing the street (its
// faces along x), swinging about the bracket's line (z).
constexpr bzV3 kBoardLo = {-0.03f, -0.75f, -0.5f};
constexpr bzV3 kBoardHi = {0.03f, -0.05f, 0.5f};
// The bracket: an arm out of the wall along -x at the pivot's height, and the hooks.
constexpr bzV3 kArmLo = {-1.2f, -0.04f, -0.55f};
constexpr bzV3 kArmHi = {0.0f, 0.04f, 0.55f};
// Where it hangs: the pivot 1.0 m out from the west wall of "Records" (x = 18), 3.6 m up.
constexpr float kSignX = 17.0f, kSignY = 3.6f, kSignZ = -34.0f;

// A bollard: a steel post 0.9 m high on the pavement.
constexpr bzV3 kBollardLo = {-0.12f, 0.0f, -0.12f};
constexpr bzV3 kBollardHi = {0.12f, 0.9f, 0.12f};
constexpr float kBollardX = 6.0f, kPavementTop = kKerbHeight;
constexpr float kBollardZ[] = {-27.0f, -25.0f, -23.0f};

std::string Vector(bzV3 v)
{
    char text[96];
    std::snprintf(text, sizeof text, "%.3f,%.3f,%.3f\n", v.x, v.y, v.z);
    return text;
}

// A body of one box of the substance and mass.
std::string Body(float mass, const char *substance, bzV3 lo, bzV3 hi)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", mass);
    return std::string("[DYNAMICS]\n<mass>\n") + text + "\n<shape>\n" + substance +
           "\n1\nAlignedCuboid\n" + Vector(lo) + Vector(hi);
}

// A hinge to the world about the z axis through the type's origin: the two pivots pinned
// together (linear mode 3), the body turning about one axis (angular mode 2), that axis the
// world's z (the body's own z), the two locked axes x and -y across it. No limits, no weakness.
std::string HingeAboutZ()
{
    std::string s = "<world_joint>\njoint\n515\n0.000000\n";
    s += Vector({0, 0, 0}) + Vector({0, 0, 0});  // pivot in the body, pivot in the world
    s += Vector({0, 0, 0}) + Vector({0, 0, 0});  // no constrained directions of their own
    s += Vector({1, 0, 0}) + Vector({0, -1, 0}); // the locked axes
    s += Vector({0, 0, 1}) + Vector({0, 0, 1});  // the hinge in the world and in the body
    s += "0\n(no_weakness)\n";
    return s;
}

std::string Entry(const char *type, const char *name, float x, float y, float z)
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "[ACCESSORY]\n<NAME>\n%s\n<INSTANCE_NAME>\n%s\n<POSITION>\n1 0 0\n0 1 0\n"
                  "0 0 1\n%.2f %.2f %.2f\n",
                  type, name, x, y, z);
    return text;
}

void WriteTypes(Made &made)
{
    bzMaterial *iron = PlainMaterial(made, "BracketIron", {36, 36, 40}, 186u);
    bzMaterial *board = PlainMaterial(made, "ShopSignBoard", {150, 40, 36}, 187u);
    bzMaterial *steel = PlainMaterial(made, "BollardSteel", {92, 96, 104}, 188u);
    ExportBoxes("SignBracket", {{"BracketArm", kArmLo, kArmHi, iron}},
                std::string(kFolder) + "SignBracket");
    ExportBoxes("HangingSign", {{"HangingBoard", kBoardLo, kBoardHi, board}},
                std::string(kFolder) + "HangingSign");
    WriteText(std::string(kFolder) + "HangingSign.TXT",
              "// A shop sign hanging from its bracket: it swings about the bracket's line.\n" +
                  Body(6.0f, "PaintedSoftWood", kBoardLo, kBoardHi) + HingeAboutZ());
    ExportBoxes("Bollard", {{"BollardPost", kBollardLo, kBollardHi, steel}},
                std::string(kFolder) + "Bollard");
    WriteText(std::string(kFolder) + "Bollard.TXT",
              "// A steel bollard, free to be knocked over.\n" +
                  Body(40.0f, "Steel", kBollardLo, kBollardHi) + "[APP_DATA]\n<FORCE_FACTOR>\n2\n");
}

void AppendEntries()
{
    const std::string path = std::string(kEnvironmentFolder) + "Environment.TXT";
    std::ifstream in(HostPath(path), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    text += "// The hanging shop sign of Records and the bollards on the east pavement.\n";
    text += Entry("SignBracket", "SignBracket1", kSignX + 1.0f, kSignY, kSignZ);
    text += Entry("HangingSign", "HangingSign1", kSignX, kSignY, kSignZ);
    int32_t n = 0;
    for (const float z : kBollardZ)
        text +=
            Entry("Bollard", ("Bollard" + std::to_string(++n)).c_str(), kBollardX, kPavementTop, z);
    WriteText(path, text);
}
} // namespace

void WriteAccessoryBodies()
{
    Made made;
    WriteTypes(made);
    ReleaseMade(made);
    AppendEntries();
}
} // namespace sample
