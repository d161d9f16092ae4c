// What the sample event's people wear (CharacterAccessories.h). Each accessory is a container
// "ACCESSORY" of box models under a root named as the accessory, placed in the frame of the bone
// it is worn on (the figure's bones keep the model's axes: the head bone sits 1.6 m up, the
// forearm's at the elbow, the hand 0.3 m below it), and a description "CHARACCESSORY".
#include "CharacterAccessories.h"

#include "SampleKit.h"

#include "core/Bytes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sample
{
namespace
{
constexpr const char *kCommon = "DATA\\CHARACTERS\\COMMON\\";

void WriteAccessory(const char *name, const std::vector<NamedBox> &boxes, const std::string &text)
{
    ExportBoxes(name, boxes, std::string(kCommon) + name + "\\ACCESSORY");
    WriteText(std::string(kCommon) + name + "\\CHARACCESSORY.TXT", text);
}

bzMaterial *Plain(Made &made, const char *name, Rgba colour)
{
    return PlainMaterial(made, name, colour, 311u);
}

// Little-endian fields of a key-frame animation file.
struct AnimFile
{
    std::string bytes;
    void U16(uint32_t v)
    {
        uint8_t b[2];
        bz_PutU16LE(b, v);
        bytes.append(reinterpret_cast<const char *>(b), 2);
    }
    void U32(uint32_t v)
    {
        uint8_t b[4];
        bz_PutU32LE(b, v);
        bytes.append(reinterpret_cast<const char *>(b), 4);
    }
    void F32(float v)
    {
        uint8_t b[4];
        bz_PutF32LE(b, v);
        bytes.append(reinterpret_cast<const char *>(b), 4);
    }
    void V3(bzV3 v)
    {
        F32(v.x);
        F32(v.y);
        F32(v.z);
    }
};

// The head wound's animation: its blob runs 4 cm down the temple over its 20 s (one track of
// two position keys without tangents; version 0x0300).
std::string WoundAnimation()
{
    constexpr float kLength = 20.0f;
    AnimFile f;
    f.U16(0x0300);
    f.U16(0);
    f.F32(kLength);
    f.U32(1); // tracks
    f.U16(1); // a position channel of row 2, two keys
    f.U16(2);
    f.U16(2);
    const bzV3 none = {0, 0, 0};
    for (const auto &[t, at] : {std::pair{0.0f, bzV3{0, 0, 0}}, {kLength, bzV3{0, -0.04f, 0}}})
    {
        f.F32(t);
        f.V3(at);
        f.V3(none);
        f.V3(none);
    }
    f.U16(0); // the track's end
    f.U32(1); // names
    std::string name = "WoundBlob";
    name.resize(32, '\0'); // the name's 16 characters and the 16 bytes after them
    f.bytes += name;
    return f.bytes;
}
} // namespace

void WriteCharacterAccessories(Made &made)
{
    bzMaterial *felt = Plain(made, "HatFelt", {46, 44, 50});
    bzMaterial *band = Plain(made, "HatBand", {120, 24, 30});
    bzMaterial *steel = Plain(made, "GunSteel", {34, 36, 40});
    bzMaterial *stock = Plain(made, "RifleStock", {110, 70, 36});
    bzMaterial *flash = Plain(made, "MuzzleFlash", {255, 230, 140});
    bzMaterial *blood = Plain(made, "WoundBlood", {110, 8, 10});
    // A hat on the head bone: a brim and a crown with its band; a bullet knocks it off.
    WriteAccessory("Hat",
                   {{"HatBrim", {-0.15f, 0.19f, -0.16f}, {0.15f, 0.21f, 0.16f}, felt},
                    {"HatBand", {-0.105f, 0.21f, -0.115f}, {0.105f, 0.24f, 0.115f}, band},
                    {"HatCrown", {-0.1f, 0.24f, -0.11f}, {0.1f, 0.33f, 0.11f}, felt}},
                   "// A felt hat.\n[NAME]\nACCESSORY_HAT\n[MASS]\n0.3\n");
    // A handgun in the right hand, shown once the gun is drawn.
    WriteAccessory("Handgun",
                   {{"GunGrip", {-0.015f, -0.36f, -0.02f}, {0.015f, -0.28f, 0.02f}, steel},
                    {"GunSlide", {-0.015f, -0.3f, -0.02f}, {0.015f, -0.27f, 0.16f}, steel}},
                   "// An agent's handgun.\n[NAME]\nACCESSORY_HANDGUN\n[MASS]\n0.9\n[HANDGUN]\n");
    // The shooter's rifle along his aim from the right hand, its muzzle flash "Flash" at the
    // end of the barrel (the game shows it for a moment at each shot).
    WriteAccessory("Rifle",
                   {{"RifleStock", {-0.025f, -0.34f, -0.2f}, {0.025f, -0.26f, 0.25f}, stock},
                    {"RifleBarrel", {-0.012f, -0.3f, 0.25f}, {0.012f, -0.276f, 0.9f}, steel},
                    {"Flash", {-0.05f, -0.34f, 0.9f}, {0.05f, -0.24f, 1.0f}, flash}},
                   "// The shooter's rifle.\n[NAME]\nACCESSORY_RIFLE\n[MASS]\n3.5\n");
    // The target's head wound at the right temple, shown from his death when the blood setting
    // is on; its animation moves the blob.
    WriteAccessory("vessarwound",
                   {{"WoundBlob", {-0.106f, 0.06f, -0.03f}, {-0.09f, 0.1f, 0.01f}, blood}},
                   "// The target's head wound.\n[NAME]\nACCESSORY_WOUND\n[MASS]\n0.1\n");
    WriteBytes(std::string(kCommon) + "vessarwound\\Wound.RBA", WoundAnimation());
}

std::string CharacterAccessoriesSection(const std::string &type)
{
    const std::string hat = "<DETACHABLE>\nHat\nBip01 Head\n";
    std::string worn;
    if (type == "Bystander" || type == "Walker")
        worn = hat;
    else if (type == "Agent" || type == "Bodyguard")
        worn = hat + "<FIXED>\nHandgun\nBip01 R Forearm\n";
    else if (type == "Vessar")
        worn = "<HEAD_WOUND>\nvessarwound\nBip01 Head\nWound\nMist\n";
    else if (type == "Shooter")
        worn = "<FIXED>\nRifle\nBip01 R Forearm\n";
    return worn.empty() ? worn : "[ACCESSORIES]\n" + worn;
}
} // namespace sample
