#include "Vehicles.h"

#include <cstdio>
#include <vector>

namespace sample
{
namespace
{
// One car of the motorcade: its folder, paint, body (x half width, the body's top, z half
// length), the wheels' places, the largest speed (mph) and mass (kg).
struct CarLayout
{
    const char *folder;
    const char *paint;
    Rgba colour;
    float halfWidth;
    float bodyTop;
    float halfLength;
    float wheelX;
    float wheelZ;
    float maxSpeed;
    float mass;
    bool bike = false; // a motorcycle: a narrow body on a narrow track, no cabin
};

// The State Limo leads; the follow-up car and the escort car keep behind it, and an escort
// motorcycle rides last, behind the escort car.
const CarLayout kCars[] = {
    {"LIMO", nullptr, {20, 24, 34}, 1.0f, 1.0f, 3.0f, 0.85f, 2.0f, 25.0f, 2800.0f},
    {"FOLLOWUP", "FollowUpPaint", {30, 60, 40}, 0.95f, 1.0f, 2.6f, 0.8f, 1.7f, 30.0f, 2200.0f},
    {"ESCORT", "EscortPaint", {200, 200, 205}, 0.9f, 0.95f, 2.4f, 0.75f, 1.6f, 30.0f, 1800.0f},
    {"BIKE", "BikePaint", {150, 24, 20}, 0.25f, 0.8f, 1.0f, 0.2f, 0.7f, 40.0f, 320.0f, true},
};

constexpr float kWheelRadius = 0.35f;
constexpr float kWheelWidth = 0.25f;
constexpr float kRideHeight = 0.3f;

std::string Number(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(v));
    return text;
}

// The wheel lumps WHLFL, WHLFR, WHLRL and WHLRR (the body's frame: x right, z forward), each
// a tyre model centred on its lump, in a container of their own that the car hangs under its
// body.
void WriteWheels(Made &made, const CarLayout &car)
{
    bzMaterial *rubber =
        MakeTexturedMaterial(made, (std::string(car.folder) + "Tyre").c_str(), 16,
                             [](int32_t x, int32_t y) {
                                 return Shade({24, 24, 26}, 4.0f * Noise(x, y, 31));
                             });
    bzLump *root = MakeRoot("WHEELS");
    const struct
    {
        const char *name;
        float x, z;
    } wheels[] = {{"WHLFL", -1.0f, 1.0f},
                  {"WHLFR", 1.0f, 1.0f},
                  {"WHLRL", -1.0f, -1.0f},
                  {"WHLRR", 1.0f, -1.0f}};
    for (const auto &w : wheels)
    {
        std::vector<Quad> tyre;
        AddBox(tyre, {-0.5f * kWheelWidth, -kWheelRadius, -kWheelRadius},
               {0.5f * kWheelWidth, kWheelRadius, kWheelRadius}, rubber, rubber, 1.0f);
        bzLump *lump = AddModelLump(root, BuildModel(w.name, tyre));
        lump->matrix.row[3] = {w.x * car.wheelX, kWheelRadius, w.z * car.wheelZ};
    }
    ExportTree(root, std::string("DATA\\VEHICLES\\") + car.folder + "\\WHEELS");
}

// A body and a cabin (the limousine's body is the first-run car's, written with it).
void WriteBody(Made &made, const CarLayout &car)
{
    bzMaterial *paint = MakeTexturedMaterial(made, car.paint, 32,
                                             [colour = car.colour](int32_t x, int32_t y)
                                             { return Shade(colour, 6.0f * Noise(x, y, 17)); });
    bzLump *root = MakeRoot("CARBODY");
    std::vector<Quad> body;
    AddBox(body, {-car.halfWidth, 0.3f, -car.halfLength},
           {car.halfWidth, car.bodyTop, car.halfLength}, paint, paint, 2.0f);
    if (!car.bike)
        AddBox(body, {-0.9f * car.halfWidth, car.bodyTop, -0.4f * car.halfLength},
               {0.9f * car.halfWidth, car.bodyTop + kCabinHeight, 0.45f * car.halfLength}, paint,
               paint, 2.0f);
    AddModelLump(root, BuildModel((std::string(car.folder) + "Body").c_str(), body));
    ExportTree(root, std::string("DATA\\VEHICLES\\") + car.folder + "\\CARBODY");
}

// A closed box (its walls, top and bottom) of one material: a stencil shadow's volume is made
// from a closed shape.
std::vector<Quad> ClosedBox(bzV3 lo, bzV3 hi, bzMaterial *material)
{
    std::vector<Quad> mesh;
    AddBox(mesh, lo, hi, material, material, 1.0f);
    // The bottom: a floor at the box's foot, turned to face down.
    std::vector<Quad> bottom;
    AddFloor(bottom, lo.x, lo.z, hi.x, hi.z, lo.y, material, 1.0f);
    AddQuad(mesh, bottom[0], {0.0f, -1.0f, 0.0f});
    return mesh;
}

// A shadow model "shad" of the box, written as folder\shad\shad (its container, model and
// material beside it).
void WriteShadow(bzMaterial *material, const std::string &folder, bzV3 lo, bzV3 hi)
{
    bzLump *root = MakeRoot("shad");
    AddModelLump(root, BuildModel("shad", ClosedBox(lo, hi, material)));
    ExportTree(root, folder + "\\shad\\shad");
}

// The limousine's collision body, in its frame (x right, y up from the road, z forward): an open
// tub for the riders. A floor under the whole car whose top lies just below the riders' soles,
// the two sides up to the body's top, the bonnet ahead of the driver's feet and the boot behind
// the rear seat, and the cabin's top over the front and jump seats; nothing solid where the riders
// sit, so a rider who dies in his seat falls onto the floor between the sides, and one who rides on
// the back stands in the open rear.
struct TubBlock
{
    bzV3 lo, hi;
};
constexpr float kTubSide = 0.95f;  // the sides' outer faces (x)
constexpr float kTubInner = 0.8f;  // their inner faces
constexpr float kTubFloor = 0.25f; // the floor's top (y)
const TubBlock kLimoTub[] = {
    {{-kTubSide, 0.1f, -3.0f}, {kTubSide, kTubFloor, 3.0f}},                          // floor
    {{-kTubSide, kTubFloor, -3.0f}, {-kTubInner, 1.0f, 3.0f}},                        // left side
    {{kTubInner, kTubFloor, -3.0f}, {kTubSide, 1.0f, 3.0f}},                          // right side
    {{-kTubInner, kTubFloor, 1.4f}, {kTubInner, 1.0f, 3.0f}},                         // bonnet
    {{-kTubInner, kTubFloor, -3.0f}, {kTubInner, 1.0f, -2.5f}},                       // boot
    {{-0.9f, 1.0f + kCabinHeight - 0.05f, -0.4f}, {0.9f, 1.0f + kCabinHeight, 1.4f}}, // top
};

std::string Vector(const bzV3 &v)
{
    return Number(v.x) + ", " + Number(v.y) + ", " + Number(v.z) + "\n";
}

// The "<Shape>" key of a car file: the blocks as aligned cuboids of the default substance,
// taken whatever the models' check sum.
std::string TubShape()
{
    std::string text = "<Shape>\n0\n" + std::to_string(sizeof kLimoTub / sizeof kLimoTub[0]) + "\n";
    for (const TubBlock &b : kLimoTub)
        text += "AlignedCuboid\n" + Vector(b.lo) + Vector(b.hi);
    return text + "<OverrideShapeCheckSum>\n";
}

std::string CarFile(const CarLayout &car)
{
    return std::string("// ") + car.folder +
           ": the body, its wheels, the largest speed in mph and the handling.\n"
           "[LUMP]\nCARBODY\n[LUMP]\nWHEELS\n"
           "[MAX_SPEED]\n" +
           Number(car.maxSpeed) +
           "\n"
           "[DYNAMICS]\n"
           "<Mass>\n" +
           Number(car.mass) + "\n<RideHeight>\n" + Number(kRideHeight) + "\n" +
           (car.paint ? std::string() : TubShape()) +
           "<Console>\n"
           "TorqueSplit 100\n"
           "FrontGrip 1.6\n"
           "RearGrip 1.6\n";
}

// The route along the road, south to north a metre right of its middle: a "start" node and a
// slow "max" link at its far end, which stops 2 m short of the "Terminal" building across the
// road's end (its south wall at z 96): a car's nose reaches the wall before its middle reaches
// the last node, so the cars come to rest against the wall on the open road.
void WriteRoute()
{
    const float zs[] = {-110.0f, -80.0f, -50.0f, -20.0f, 10.0f, 40.0f, 70.0f, 82.0f, 94.0f};
    constexpr int32_t kNodes = sizeof zs / sizeof zs[0];
    std::string text = "// The motorcade's route along the road.\n";
    for (int32_t i = 0; i < kNodes; ++i)
    {
        text += "[AINODE]\n<index>\n" + std::to_string(i) + "\n<pos>\n1.00, 0.00, " +
                Number(zs[i]) + "\n";
        if (i == 0)
            text += "<value>\nstart\n";
    }
    for (int32_t i = 0; i + 1 < kNodes; ++i)
    {
        text += "[AILINK]\n<nodes>\n" + std::to_string(i) + "\n" + std::to_string(i + 1) + "\n";
        if (i + 2 == kNodes)
            text += "<type>\n2\n<value>\nmax Finish\n"; // the slow stretch at the far end
    }
    WriteText(std::string(kLevelFolder) + "Route.TXT", text);
}
} // namespace

void WriteVehicles(Made &made)
{
    bzMaterial *shadow = PlainMaterial(made, "ShadowCaster", {0, 0, 0}, 41);
    for (const CarLayout &car : kCars)
    {
        if (car.paint)
            WriteBody(made, car);
        WriteWheels(made, car);
        WriteText(std::string("DATA\\VEHICLES\\") + car.folder + "\\car.TXT", CarFile(car));
        // The body's shadow: its lower box.
        WriteShadow(shadow, std::string("DATA\\VEHICLES\\") + car.folder,
                    {-car.halfWidth, 0.3f, -car.halfLength},
                    {car.halfWidth, car.bodyTop, car.halfLength});
    }
    // Every wheel's shadow: the tyre's box round the wheel's centre.
    WriteShadow(shadow, "DATA\\VEHICLES\\Wheel",
                {-0.5f * kWheelWidth, -kWheelRadius, -kWheelRadius},
                {0.5f * kWheelWidth, kWheelRadius, kWheelRadius});
    WriteText("DATA\\VEHICLES\\vehicle_general.TXT",
              "// Handling shared by every vehicle; each car file's own lines come after it.\n"
              "[DYNAMICS]\n<Console>\nBrakeBalance 60\nPowerMultiplier 2\n");
    WriteRoute();
}

std::string MotorcadeScript()
{
    return "// The motorcade: the limousine leads at a walking pace, the follow-up and escort "
           "cars\n"
           "// and the escort motorcycle keep their distance; a first shot makes the limousine "
           "speed away, a casualty halts\n"
           "// the others (the limousine speeds on) and the limousine's loss ends the run.\n"
           "[ACTION]\n<NAME>\nLimoCruise\n<CONSTANT_SPEED>\n6\n<PATH>\nRoute\n"
           "<INITIAL_POSITION>\n40\n"
           "[ACTION]\n<NAME>\nLimoSpeedUp\n<CONSTANT_SPEED>\n20\n<PATH>\nRoute\n"
           "[ACTION]\n<NAME>\nHalt\n<HALT>\n"
           "[ACTION]\n<NAME>\nComeToAHalt\n<HALT>\n"
           "[ACTION]\n<NAME>\nEndGame\n<END_GAME>\n6\n"
           "// Once their vehicle has halted and stands still, its rider and the escort car's\n"
           "// driver get off and make for cover, or draw.\n"
           "[ACTION]\n<NAME>\nGetOff\n<DismountAndRun>\n"
           "[ACTOR]\n<NAME>\nthe State "
           "Limo\n<TYPE>\nVEHICLE\n<SUB_TYPE>\nCAR\n<OBJECT_NAME>\nLIMO\n"
           "<REACTION>\nLimoCruise\nNO_SHOTS_FIRED\n"
           "<DELAYED_REACTION>\n1.5\nLimoSpeedUp\nFIRST_SHOT\n"
           "<REACTION>\nLimoSpeedUp\nCASUALTY\n"
           "<REACTION>\nEndGame\nKILLED\n"
           "[ACTION]\n<NAME>\nFollowLimo\n<CONSTANT_FOLLOW>\nthe State Limo\n12\n<PATH>\nRoute\n"
           "[ACTOR]\n<NAME>\nFollow-up "
           "Car\n<TYPE>\nVEHICLE\n<SUB_TYPE>\nCAR\n<OBJECT_NAME>\nFOLLOWUP\n"
           "<REACTION>\nFollowLimo\nNO_SHOTS_FIRED\n"
           "[ACTION]\n<NAME>\nFollowFollowUp\n<CONSTANT_FOLLOW>\nFollow-up Car\n12\n<PATH>\nRoute\n"
           "[ACTOR]\n<NAME>\nEscort\n<TYPE>\nVEHICLE\n<SUB_TYPE>\nCAR\n<OBJECT_NAME>\nESCORT\n"
           "<REACTION>\nFollowFollowUp\nNO_SHOTS_FIRED\n"
           "[ACTION]\n<NAME>\nFollowEscort\n<CONSTANT_FOLLOW>\nEscort\n12\n<PATH>\nRoute\n"
           "[ACTOR]\n<NAME>\nEscortBike\n<TYPE>\nVEHICLE\n<SUB_TYPE>\nBIKE\n<OBJECT_NAME>\nBIKE\n"
           "<REACTION>\nFollowEscort\nNO_SHOTS_FIRED\n"
           "[ACTOR]\n<NAME>\nthe Limo Driver\n<TYPE>\nPERSON\n<SUB_TYPE>\nGENERIC\n<OBJECT_NAME>"
           "\nDriver\n"
           "<DRIVING>\nthe State Limo\n-0.45, 0.3, 0.6\n0\n"
           "[ACTOR]\n<NAME>\nFollowUpDriver\n<TYPE>\nPERSON\n<SUB_TYPE>\nGENERIC\n"
           "<OBJECT_NAME>\nDriver\n<DRIVING>\nFollow-up Car\n-0.45, 0.3, 0.5\n0\n"
           "[ACTOR]\n<NAME>\nEscortDriver\n<TYPE>\nPERSON\n<SUB_TYPE>\nGENERIC\n"
           "<OBJECT_NAME>\nDriver\n<DRIVING>\nEscort\n-0.45, 0.3, 0.5\n0\n"
           "<REACTION>\nGetOff\nRIDE_STOPPED\n"
           "[ACTOR]\n<NAME>\nBikeRider\n<TYPE>\nPERSON\n<SUB_TYPE>\nGENERIC\n"
           "<OBJECT_NAME>\nRider\n<DRIVING>\nEscortBike\n0, 0.5, -0.3\n0\n"
           "<REACTION>\nGetOff\nRIDE_STOPPED\n"
           "[DEFAULT_REACTION]\nHalt\nCASUALTY\n<TYPE_FILTER>\nVEHICLE\n";
}
} // namespace sample
