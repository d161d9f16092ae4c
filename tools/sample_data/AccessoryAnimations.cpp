// The sample square's animated accessories, on the west pavement south of the shooter's building
// (out of the way of his shots): a weather vane whose arrow swings in the wind by its type's
// key-frame animation, played all the time, and a banner on a pole that turns with the wind: the
// pole's animation says where the wind sets it, and the banner's body, hinged to the world about
// the pole through its middle, follows that animation through its dynamics callback. The
// level's start and a gust every ten seconds wake the banner's body.
#include "SampleKit.h"

#include "models/Material.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>

namespace sample
{
namespace
{
constexpr const char *kFolder = "DATA\\TRACKS\\ACCESSORIES\\";

// Where they stand: the middle of the west pavement, beside the road's south end.
constexpr float kPavementX = -7.3f;
constexpr float kVaneZ = -44.0f;
constexpr float kPoleZ = -50.0f;
constexpr float kVaneHeight = 3.0f;   // the arrow's pivot on its post
constexpr float kBannerHeight = 2.4f; // the banner's lower edge on its pole

void PutF32(std::string &out, float v)
{
    PutU32(out, std::bit_cast<uint32_t>(v));
}

// A key-frame animation turning its tracks' lumps together about y (version 0x0300, a rotation
// channel of row 3 on each track): each key (time, degrees) is its own control point and not
// eased, so that the lumps turn evenly from key to key.
std::string TurnAnimation(std::initializer_list<const char *> tracks, float length,
                          std::initializer_list<std::pair<float, float>> keys)
{
    std::string f;
    PutU16(f, 0x0300);
    PutU16(f, 0);
    PutF32(f, length);
    PutU32(f, static_cast<uint32_t>(tracks.size()));
    for (size_t track = 0; track < tracks.size(); ++track)
    {
        PutU16(f, 2); // a rotation channel of row 3
        PutU16(f, 3);
        PutU16(f, static_cast<uint32_t>(keys.size()));
        for (const auto &[t, degrees] : keys)
        {
            const float half = degrees * kPi / 360.0f;
            PutF32(f, t);
            PutU32(f, 0);                   // the word stored first
            for (int32_t q = 0; q < 3; ++q) // the key, its outgoing and its incoming control
                for (const float v : {0.0f, std::sin(half), 0.0f, std::cos(half)})
                    PutF32(f, v);
            PutF32(f, 0.0f); // no easing in or out
            PutF32(f, 0.0f);
        }
        PutU16(f, 0); // the track's end
    }
    PutU32(f, static_cast<uint32_t>(tracks.size())); // names
    for (const char *track : tracks)
    {
        std::string name = track;
        name.resize(32, '\0'); // the name's 16 characters and the 16 bytes after them
        f += name;
    }
    return f;
}

std::string Entry(const char *type, const char *name, bzV3 at, const std::string &children = "")
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "[ACCESSORY]\n<NAME>\n%s\n<INSTANCE_NAME>\n%s\n<POSITION>\n1 0 0\n0 1 0\n"
                  "0 0 1\n%.2f %.2f %.2f\n",
                  type, name, at.x, at.y, at.z);
    return text + (children.empty() ? "" : "<CHILDREN>\n{\n" + children + "}\n");
}

void WriteTypes(Made &made)
{
    bzMaterial *iron = PlainMaterial(made, "VaneIron", {30, 30, 34}, 191u);
    bzMaterial *gilt = PlainMaterial(made, "VaneGilt", {212, 168, 60}, 192u);
    bzMaterial *white = PlainMaterial(made, "PoleWhite", {226, 226, 220}, 193u);
    bzMaterial *cloth = PlainMaterial(made, "BannerCloth", {40, 70, 160}, 194u);
    const float h = kVaneHeight;
    // The vane: its post, and the arrow with its tail fin about the post's line, pointing
    // along x when the animation stands at its start.
    ExportBoxes("WeatherVane",
                {{"VanePost", {-0.04f, 0.0f, -0.04f}, {0.04f, h + 0.1f, 0.04f}, iron},
                 {"VaneArrow", {-0.5f, h, -0.02f}, {0.55f, h + 0.06f, 0.02f}, gilt},
                 {"VaneFin", {-0.75f, h - 0.12f, -0.01f}, {-0.45f, h + 0.22f, 0.01f}, gilt}},
                std::string(kFolder) + "WeatherVane");
    // The wind swings the arrow and its fin over eight seconds, round again and again.
    WriteBytes(
        std::string(kFolder) + "Wind.rba",
        TurnAnimation({"VaneArrow", "VaneFin"}, 8.0f,
                      {{0.0f, 0.0f}, {2.0f, 70.0f}, {4.0f, 20.0f}, {6.0f, -40.0f}, {8.0f, 0.0f}}));
    WriteText(std::string(kFolder) + "WeatherVane.TXT",
              "// A weather vane: its arrow swings in the wind.\n"
              "[APP_DATA]\n<key_frame_animation>\nWind\n<play_animation>\n<animation_speed>\n1\n");
    // The pole, and the wind's turn of its banner ("Banner1") over six seconds.
    ExportBoxes(
        "FlagPole",
        {{"PoleShaft", {-0.05f, 0.0f, -0.05f}, {0.05f, kBannerHeight + 1.2f, 0.05f}, white}},
        std::string(kFolder) + "FlagPole");
    WriteBytes(
        std::string(kFolder) + "Gusts.rba",
        TurnAnimation({"Banner1"}, 6.0f,
                      {{0.0f, 0.0f}, {1.5f, 50.0f}, {3.0f, 0.0f}, {4.5f, -50.0f}, {6.0f, 0.0f}}));
    WriteText(std::string(kFolder) + "FlagPole.TXT", "// A pole whose banner turns with the wind.\n"
                                                     "[APP_DATA]\n<key_frame_animation>\nGusts\n");
    // The banner: a cloth 1.2 m wide and 0.8 m high through the pole, a body of its own hinged
    // to the world about the pole (y), following the pole's animation.
    constexpr bzV3 lo = {-0.6f, 0.0f, -0.02f}, hi = {0.6f, 0.8f, 0.02f};
    ExportBoxes("Banner", {{"BannerCloth", lo, hi, cloth}}, std::string(kFolder) + "Banner");
    WriteText(std::string(kFolder) + "Banner.TXT",
              "// A banner turning on its pole with the wind.\n"
              "[DYNAMICS]\n<mass>\n3.0\n<shape>\nTextileTaut\n1\nAlignedCuboid\n"
              "-0.600,0.000,-0.020\n0.600,0.800,0.020\n"
              "<world_joint>\njoint\n515\n0.000000\n"
              "0.000,0.000,0.000\n0.000,0.000,0.000\n0.000,0.000,0.000\n0.000,0.000,0.000\n"
              "1.000,0.000,0.000\n0.000,0.000,1.000\n0.000,1.000,0.000\n0.000,1.000,0.000\n"
              "0\n(no_weakness)\n"
              "[APP_DATA]\n<dynamics_call_back>\nRotateToFollowAnimation\n");
}

void AppendEntries()
{
    const std::string path = std::string(kEnvironmentFolder) + "Environment.TXT";
    std::ifstream in(HostPath(path), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    text += "// The weather vane and the banner pole on the west pavement.\n";
    text += Entry("WeatherVane", "WeatherVane1", {kPavementX, kKerbHeight, kVaneZ});
    text += Entry("FlagPole", "FlagPole1", {kPavementX, kKerbHeight, kPoleZ},
                  Entry("Banner", "Banner1", {0.0f, kBannerHeight, 0.0f}));
    // The level's start wakes the banner's body, and a gust every ten seconds wakes it again
    // should it have come to rest.
    text += "[ACTIVE_ITEM]\nBannerWind\n0\n0\n"
            "<TRIGGER>\n0\n0\n4294967295\n1\nSTART_LEVEL\n"
            "<TIMER>\n1\n0\n10.0\n4294967295\n1\n"
            "<TIMER>\n1\n1\n0.2\n4294967294\n0\n"
            "<EFFECT>\n1\n1\nBanner1\nRELEASE\n";
    WriteText(path, text);
}
} // namespace

void WriteAccessoryAnimations()
{
    Made made;
    WriteTypes(made);
    ReleaseMade(made);
    AppendEntries();
}
} // namespace sample
