#include "physics/vehicles/CarConsole.h"

#include "collision/FaceList.h"
#include "console/Console.h"
#include "core/Strings.h"
#include "files/File.h"
#include "models/Material.h"
#include "physics/body/Body.h"
#include "physics/vehicles/CarPhysics.h"
#include "physics/vehicles/CarSurface.h"
#include "physics/body/PhysServices.h"
#include "physics/vehicles/Vehicle.h"
#include "text/Text.h"

#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <array>
#include <utility>

namespace
{
// Values a command sets "as given" are still refused when not finite or past the float range
// (NaN, inf, 1e39): the car step divides by masses, ratios and torques, and one such value
// would turn the whole car's state to NaN. Each command refuses them with "Incorrect
// parameters", as it does a missing value.
constexpr float kMax = FLT_MAX;
constexpr int32_t kLastListed = BZ_H_Engine; // CarHandling lists the values up to Engine
constexpr int32_t kNameLimit = 200;          // longest save name

#define ROW(kind, min, max, format, help)                                                          \
    {                                                                                              \
        kind, min, max, format, help                                                               \
    }
const bzHandlingRow kRows[BZ_HANDLING_COUNT] = {
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %2.2f\n", "WheelMass\nMass of each wheel in kilograms"),
    ROW(BZ_HKIND_FREE, 0, 0, " %4.1f\n",
        "FrontDownForce\nDown force on the front axle in Newtons per 1000 kg"),
    ROW(BZ_HKIND_FREE, 0, 0, " %4.1f\n",
        "RearDownForce\nDown force on the rear axle in Newtons per 1000 kg"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %4.1f\n", "DragCoefficient\nAir drag of the body"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %2.2f\n",
        "MomentOfInertiaMultiplier\nScales the body's moment of inertia about the vertical"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %2.2f\n",
        "SteerSpeed1\nHow fast the steering turns at rest, in rad/s"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %2.2f\n",
        "SteerSpeed2\nControls how fast the steering is at SteerSpeedVel.  Actual steerspeed is "
        "interpolated between\nthis and the steerspeed value, depending on the cars velocity."),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %3.2f\n",
        "SteerSpeedVel\nThe speed at which SteerSpeed2 applies"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %1.2f\n", "SteerLimit1\nSteering limit at rest"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %1.2f\n", "SteerLimit2\nSteering limit at SteerLimitSpeed"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %3.1f\n",
        "SteerLimitSpeed\nThe speed at which SteerLimit2 applies"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %2.2f\n",
        "SteerCentreMultiplier\nControls how fast the steering returns to centre. 0.0 is a special "
        "case which\nmeans centre immediately key is pressed"),
    ROW(BZ_HKIND_BOUNDED, 0, 1, " %2.2f\n", "CastorSpeed1\nCastor return of the steering at rest"),
    ROW(BZ_HKIND_BOUNDED, 0, 1, " %2.2f\n",
        "CastorSpeed2\nCastor return of the steering at CastorSpeedVel"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %3.2f\n",
        "CastorSpeedVel\nThe speed at which CastorSpeed2 applies"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %3.2f\n",
        "CastorSlipRatioLimit\nThe slip ratio above which the castor stops acting"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %3.2f\n",
        "AnalogStabilise\nDamping of an analog steering input"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %3.2f\n",
        "AnalogMaxTurnRate\nFastest turn of an analog steering input in rad/s"),
    ROW(BZ_HKIND_BOUNDED, 0, 2, " %3.2f\n",
        "AnalogQuadratic\nHow much of an analog steering input is squared"),
    ROW(BZ_HKIND_BOUNDED, 0, 80, " %3.2f\n",
        "MaxSteeringAngle\nFull lock of the front wheels in degrees"),
    ROW(BZ_HKIND_BOUNDED, 0, 1, " %1.2f\n",
        "SteerGyroscope\nHow much the steering follows the car's turning"),
    ROW(BZ_HKIND_BOUNDED, 0, 100, " %3.1f\n",
        "BrakeBalance\nPercentage of the brake force on the front wheels"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %3.1f\n", "BrakeForce\nBrake force in Newtons"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %1.2f\n", "BrakeAttack\nSeconds until the brakes bite fully"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %2.2f\n", "FrontGrip\nGrip of the front tyres"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %2.2f\n", "RearGrip\nGrip of the rear tyres"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %6.0f\n", "HandBrakeStrength\nHand brake force in Newtons"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %1.1f\n",
        "HandBrakeAttack\nSeconds until the hand brake bites fully"),
    ROW(BZ_HKIND_BOUNDED, 0, 1, " %1.2f\n", "FrontRoll\nRoll stiffness taken by the front axle"),
    ROW(BZ_HKIND_BOUNDED, 0, 1, " %1.2f\n", "RearRoll\nRoll stiffness taken by the rear axle"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %2.2f\n",
        "SteerFeedBack\nHow much the tyres' side force turns the steering"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %2.2f\n",
        "SteerIntoSkidModifier\nHow much steering into a skid is helped"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %2.2f\n",
        "SlideSpinRecovery\nHow fast a sliding car stops spinning"),
    ROW(BZ_HKIND_BOUNDED, -0.999f, 0.999f, " %1.2f\n",
        "CMposZ\nForwards/Backwards position of centre of mass of car.  0.0 half way between "
        "wheels, 1.0 is over front axle, -1.0\nis over rear axel.  Suspension is adjusted to keep "
        "car level"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %2.2f\n", "CMposY\nHeight of the centre of mass in metres"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %1.6f\n",
        "FrontCriticalAngle\nSlip angle of the front tyres' peak grip in degrees"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %1.6f\n",
        "RearCriticalAngle\nSlip angle of the rear tyres' peak grip in degrees"),
    ROW(BZ_HKIND_ON_OFF, 0, 0, nullptr,
        "BumpSteer\nCauses car to steer parallel to banks.  On or off\n"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %1.2f\n",
        "SteerDownSlope\nHow much the car steers down a slope"),
    ROW(BZ_HKIND_BOUNDED, 0, 100, " %3.1f%%\n",
        "TorqueSplit\nPercentage of the drive on the rear wheels"),
    ROW(BZ_HKIND_FREE, 0, 0, " %2.1f\n",
        "LSDThresholdF\nSlip in rad/s at which the front differential locks"),
    ROW(BZ_HKIND_FREE, 0, 0, " %2.1f\n",
        "LSDThresholdR\nSlip in rad/s at which the rear differential locks"),
    ROW(BZ_HKIND_FREE, 0, 0, " %2.1f\n",
        "LSDThresholdM\nSlip in rad/s at which the centre differential locks"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %4.1f\n",
        "RollingResistance\nRolling resistance of the tyres"),
    ROW(BZ_HKIND_ON_ELSE_OFF, 0, 0, nullptr,
        "OldWheelModel\nThe simple wheel and engine model, on or off"),
    ROW(BZ_HKIND_GEAR_BOX, 0, 0, nullptr, "GearBox\nM = manual, A = automatic"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %2.2f\n",
        "CameraSlip\nHow far the chase camera lags in a slide"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %2.2f\n",
        "CameraHeight\nHeight of the chase camera in metres"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %2.2f\n",
        "CameraDistance\nDistance of the chase camera in metres"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %2.2f\n",
        "CameraOffset\nHeight the chase camera looks at in metres"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %2.2f\n",
        "FrontSuspGive\nTravel of the front suspension in metres"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %2.2f\n",
        "RearSuspGive\nTravel of the rear suspension in metres"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %2.2f\n", "SuspDamping\nScales the suspension's damping"),
    ROW(BZ_HKIND_FREE, 0, 0, " %2.2f\n",
        "StabilityGripChange\nGrip change of the stability control"),
    ROW(BZ_HKIND_FREE, 0, 0, " %2.2f\n",
        "StabilityThreshold\nSlip at which the stability control acts (-1 = never)"),
    ROW(BZ_HKIND_FREE, 0, 0, " %2.2f\n",
        "ReversePowerMulitplier\nScales the engine's power in reverse"),
    ROW(BZ_HKIND_OWN, 0, 0, nullptr,
        "Engine\nThe full engine simulation, on or off (off uses a very simple engine model)"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %1.5f\n",
        "DriveMI\nMoment of inertia of the drive train in kg m^2"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %1.5f\n",
        "EngineMI\nMoment of inertia of the engine in kg m^2"),
    ROW(BZ_HKIND_OWN, 0, 0, "\n",
        "Torque\nTorque <rpm> <Nm>: the torque curve, one value each 1000 rpm"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %2.2f\n", "PowerMultiplier\nScales the engine's torque"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %5.0f\n", "RedLine\nEngine speed of the gear change in rpm"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %5.0f\n", "MaxRevs\nHighest engine speed in rpm"),
    ROW(BZ_HKIND_ON_OFF, 0, 0, nullptr,
        "LimitRevs\nPrevents engine over reving.  Can be on or off. (will reduce wheelspin when "
        "on)"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %2.2f\n",
        "ConstantEngineFriction\nConstant friction of the engine"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %1.4f\n",
        "LinearEngineFriction\nFriction of the engine per rad/s"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %1.5f\n",
        "QuadraticEngineFriction\nFriction of the engine per (rad/s)^2"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %2.2f\n",
        "ConstantDriveFriction\nConstant friction of the drive train"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %1.4f\n",
        "LinearDriveFriction\nFriction of the drive train per rad/s"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %1.5f\n",
        "QuadraticDriveFriction\nFriction of the drive train per (rad/s)^2"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %1.3f\n",
        "EngineBrakeDelay\nSeconds before the engine brakes"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %1.3f\n",
        "EngineBrakeAttack\nSeconds until the engine brake bites fully"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %1.3f\n",
        "TractionControlTime\nSeconds the traction control holds"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %1.3f\n",
        "TractionControlFade\nSeconds the traction control takes to fade"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %1.3f\n",
        "ClutchDelay\nSeconds the clutch is down in a gear change"),
    ROW(BZ_HKIND_OWN, 0, 0, "\n",
        "GearRatios\nGearRatios <gear> <ratio>: engine revolutions per wheel revolution"),
    ROW(BZ_HKIND_BOUNDED, 0, kMax, " %1.2f\n", "FinalDrive\nRatio of the final drive"),
    ROW(BZ_HKIND_BOUNDED, 0, 10, " %1.0f\n", "NumGears\nNumber of forward gears"),
};
#undef ROW

struct CarConsoleState
{
    int32_t variablesOn;    // the 78 commands are registered
    int32_t extrasOn;       // DriveType and VehicleMass are registered
    bzDynVehicle *override; // the car of the block reader
    bzCarConsoleCarSource source;
    bzLump *player;       // the current player object
    bzMaterial *material; // the last material WhatMaterialAmIOn showed
};
CarConsoleState gCarConsole = {0, 0, nullptr, nullptr, nullptr, nullptr};

// The surface last shown is kept without a reference, as the wheels' face hits keep it: a
// reference of the console's would keep a level's material, with its images and its substance
// slot, alive past the level that owns it, and the next level would take it up again by name.
// The material library tells the console instead when a material is freed, and the console
// forgets it, so that SetMaterial answers as before any surface was shown rather than reading
// and writing the freed record.
void ForgetFreedMaterial(bzMaterial *material)
{
    if (material == gCarConsole.material)
        gCarConsole.material = nullptr;
}

void Incorrect()
{
    bz_Console_Printf("Incorrect parameters\n");
}

const char *Name(int32_t index)
{
    return bz_DynVehicle_HandlingName(index);
}

// A text value's characters (at most 4, not always terminated in the slot).
void SlotText(const bzHandlingValue &v, char out[5])
{
    std::memcpy(out, v.s, 4);
    out[4] = 0;
}

// The text an empty text slot takes when the handling is applied, and the built-in defaults.
const char *NormalisedText(int32_t index)
{
    switch (index)
    {
    case BZ_H_GearBox: return "A";
    case BZ_H_Engine: return "on";
    default: return "off";
    }
}

bool IsText(int32_t index)
{
    return kRows[index].format == nullptr;
}

bool IsDefault(const bzDynVehicleHandling &defaults, int32_t index, const bzHandlingValue &v)
{
    if (IsText(index))
    {
        char have[5], base[5];
        SlotText(v, have);
        SlotText(defaults.values[index], base);
        if (!base[0])
            std::snprintf(base, sizeof base, "%s", NormalisedText(index));
        return std::strcmp(have[0] ? have : NormalisedText(index), base) == 0;
    }
    return v.f == defaults.values[index].f;
}

// A number argument: the float of the word (a word that is not a number reads as 0).
double NumberOf(const char *word)
{
    return std::strtod(word, nullptr);
}

// The gears listed and saved: NumGears may be set up to 10, but the ratio table holds
// BZ_DRIVE_MAX_GEARS forward gears, so there are no ratios past the eighth to list or save.
int32_t ForwardGears(const bzDynVehicle *car)
{
    const float n = car->handling->values[BZ_H_NumGears].f;
    if (!(n >= 0.0f))
        return 0;
    return n > static_cast<float>(BZ_DRIVE_MAX_GEARS) ? BZ_DRIVE_MAX_GEARS
                                                      : static_cast<int32_t>(n);
}

// The torque curve's points up to the maximum revolutions (at least the point at 0 rpm).
int32_t CurvePoints(const bzDynVehicle *car)
{
    const float revs = car->handling->values[BZ_H_MaxRevs].f;
    if (!(revs >= 0.0f))
        return 1;
    const float points = std::floor(revs / 1000.0f) + 1.0f;
    return points > static_cast<float>(BZ_DRIVE_CURVE_POINTS) ? BZ_DRIVE_CURVE_POINTS
                                                              : static_cast<int32_t>(points);
}

void PrintValue(const bzDynVehicle *car, int32_t index)
{
    const bzHandlingValue &v = car->handling->values[index];
    bz_Console_Printf("%s", Name(index));
    if (IsText(index))
    {
        char text[5];
        SlotText(v, text);
        bz_Console_Printf(" %s\n", text);
    }
    else
        bz_Console_Printf(kRows[index].format, static_cast<double>(v.f));
}

// Where a listing goes: a file or a text buffer.
struct Sink
{
    bzFileHandle *file;
    char *out;
    int32_t size;
    int32_t length;
};

void Put(Sink &sink, const char *format, ...) __attribute__((format(printf, 2, 3)));
void Put(Sink &sink, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    if (sink.file)
        bz_FileVPrintf(sink.file, format, args);
    else
    {
        const int32_t room = sink.length < sink.size ? sink.size - sink.length : 0;
        const int n = std::vsnprintf(room > 0 ? sink.out + sink.length : nullptr,
                                     static_cast<size_t>(room), format, args);
        if (n > 0)
            sink.length += n;
    }
    va_end(args);
}

// The values that differ from the defaults, the gear ratios and the torque curve. The file form
// writes the numbers with "%f", the text form with "%g".
void WriteHandling(Sink &sink, const bzDynVehicle *car, bool file)
{
    bzDynVehicleHandling defaults;
    bz_DynVehicle_DefaultHandling(&defaults);
    for (int32_t i = 0; i < BZ_HANDLING_COUNT; ++i)
    {
        if (i == BZ_H_Torque || i == BZ_H_GearRatios)
            continue;
        const bzHandlingValue &v = car->handling->values[i];
        if (IsDefault(defaults, i, v))
            continue;
        if (IsText(i))
        {
            char text[5];
            SlotText(v, text);
            Put(sink, "%s %s\n", Name(i), text);
        }
        else
        {
            Put(sink, "%s", Name(i));
            char value[64];
            std::snprintf(value, sizeof value, kRows[i].format, static_cast<double>(v.f));
            Put(sink, "%s", value);
        }
    }
    const bzDynVehicleDrive *d = car->drive;
    const float *ratios = d->ratioTable + 1;
    for (int32_t g = 1; g <= ForwardGears(car); ++g)
        Put(sink, file ? "GearRatios %d %f\n" : "GearRatios %d %g\n", g,
            static_cast<double>(ratios[g]));
    Put(sink, file ? "GearRatios R %f\n\n" : "GearRatios R %g\n\n",
        static_cast<double>(ratios[-1]));
    for (int32_t k = 0; k < CurvePoints(car); ++k)
        Put(sink, file ? "Torque %d %f\n" : "Torque %d %g\n", k * 1000,
            static_cast<double>(d->torqueCurve[k]));
}

bzDynVehicle *CarOrSay(const char *message)
{
    bzDynVehicle *car = bz_CarConsole_CurrentCar();
    if (!car || !car->handling || !car->drive)
    {
        bz_Console_Printf("%s", message);
        return nullptr;
    }
    return car;
}

int32_t TorqueCommand(bzDynVehicle *car, int32_t argc, char **argv)
{
    float *curve = car->drive->torqueCurve;
    const int32_t points = CurvePoints(car);
    if (argc == 0)
    {
        float top = 0.0f;
        for (int32_t k = 0; k < points; ++k)
            if (curve[k] > top)
                top = curve[k];
        // The graph stops at 10,000 Nm: beyond that a row a 20 Nm would run for ever.
        top = std::ceil((top < 10000.0f ? top : 10000.0f) / 20.0f) * 20.0f;
        bz_Console_Printf("\nTorque Nm\n");
        for (float row = top; row >= 0.0f; row -= 20.0f)
        {
            bz_Console_Printf("\n@M%3.0f", static_cast<double>(row));
            for (int32_t k = 0; k < points; ++k)
                bz_Console_Printf(curve[k] > row - 10.0f && curve[k] <= row + 10.0f ? "@M  +"
                                                                                    : "@M   ");
        }
        bz_Console_Printf("\n\n@M     0  1  2  3  4  5  6  7  8  9 10   x1000 rpm\n");
        bz_Console_Printf("\n1.36Nm = 1lbft\n\n");
        return 0;
    }
    if (argc > 2)
    {
        Incorrect();
        return 0;
    }
    const long rpm = std::strtol(argv[0], nullptr, 10);
    const float revs = car->handling->values[BZ_H_MaxRevs].f;
    const long index = rpm / 1000;
    // The torque curve holds BZ_DRIVE_CURVE_POINTS points, 0 to 9000 rpm in steps of 1000: a
    // speed past its last point has no value to set or print, whatever MaxRevs allows.
    const bool onCurve = rpm >= 0 && rpm % 1000 == 0 && index < BZ_DRIVE_CURVE_POINTS;
    if (argc == 1)
    {
        if (!onCurve || static_cast<float>(rpm) > revs)
            Incorrect();
        else
            bz_Console_Printf("Torque at %drpm = %3.1f ", static_cast<int>(rpm),
                              static_cast<double>(curve[index]));
        return 0;
    }
    const double torque = NumberOf(argv[1]);
    // Not finite or past the float range: refused (see kMax).
    if (!onCurve || (revs != 0.0f && static_cast<float>(rpm) > revs) || !std::isfinite(torque) ||
        std::fabs(torque) > kMax)
    {
        Incorrect();
        return 0;
    }
    curve[index] = static_cast<float>(torque);
    car->handling->changed = 1;
    return 0;
}

int32_t EngineCommand(bzDynVehicle *car, int32_t argc, char **argv)
{
    if (argc == 0)
    {
        bz_Console_Printf("\n");
        for (int32_t i = BZ_H_Engine; i < BZ_HANDLING_COUNT; ++i)
            PrintValue(car, i);
        return 0;
    }
    if (argc > 1)
    {
        Incorrect();
        return 0;
    }
    // The switch is kept and handed to the drive (engineOn), as the vehicle record keeps it;
    // this engine's car step has one engine model and reads no switch, so "off" does not
    // change how the car drives. The row's help text is the console's own, kept as it stands.
    car->handling->changed = 1;
    if (bz_StrCompareNoCase(argv[0], "on") == 0)
        bz_DynVehicle_SetSwitch(&car->handling->values[BZ_H_Engine], "on");
    else if (bz_StrCompareNoCase(argv[0], "off") == 0)
        bz_DynVehicle_SetSwitch(&car->handling->values[BZ_H_Engine], "off");
    return 0;
}

int32_t GearRatiosCommand(int32_t argc, char **argv)
{
    bzDynVehicle *car = CarOrSay("No physics car");
    if (!car)
        return 0;
    float *ratios = car->drive->ratioTable + 1;
    if (argc == 0)
    {
        bz_Console_Printf("Gear Ratios\n\n");
        for (int32_t g = 1; g <= ForwardGears(car); ++g)
            bz_Console_Printf("%d: %2.3f\n", g, static_cast<double>(ratios[g]));
        bz_Console_Printf("Reverse %f\n\n", static_cast<double>(ratios[-1]));
        return 0;
    }
    if (argc != 2)
    {
        Incorrect();
        return 0;
    }
    if (std::strlen(argv[0]) != 1)
        return 0; // a longer gear word is ignored
    const char g = argv[0][0];
    int32_t gear;
    if (g == 'R' || g == 'r')
        gear = -1;
    else if (g >= '1' && g <= '0' + BZ_DRIVE_MAX_GEARS)
        gear = g - '0';
    else
    {
        Incorrect(); // another character, or a gear the ratio table has no room for
        return 0;
    }
    const double ratio = NumberOf(argv[1]);
    if (!std::isfinite(ratio) || std::fabs(ratio) > kMax) // see kMax
    {
        Incorrect();
        return 0;
    }
    ratios[gear] = static_cast<float>(ratio);
    car->handling->changed = 1;
    return 0;
}

template <int32_t I> int32_t VariableCommand(int32_t argc, char **argv)
{
    return CarConsole_RunVariable(I, argc, argv);
}

template <size_t... I> constexpr auto MakeHandlers(std::index_sequence<I...>)
{
    return std::array<bzConsoleHandler, sizeof...(I)>{VariableCommand<static_cast<int32_t>(I)>...};
}
const auto kHandlers = MakeHandlers(std::make_index_sequence<BZ_HANDLING_COUNT>{});
} // namespace

const bzHandlingRow *bz_CarConsole_Row(int32_t index)
{
    return index >= 0 && index < BZ_HANDLING_COUNT ? &kRows[index] : nullptr;
}

void bz_CarConsole_SetCarSource(bzCarConsoleCarSource source)
{
    gCarConsole.source = source;
}

// Nothing in the engine or the game fills this slot: the game's player drives no car (he aims a
// rifle), and the only players the engine keeps are those of the network session, which the
// game never starts (its player queries answer 127, invalid run-level, with no player to give).
// So in the game the console edits the application's choice, else the first car of the list; a
// host that puts its player in a car names that car's lump here.
void bz_CarConsole_SetPlayerObject(bzLump *object)
{
    gCarConsole.player = object;
}

bzDynVehicle *bz_CarConsole_CurrentCar()
{
    if (gCarConsole.override)
        return gCarConsole.override;
    if (gCarConsole.player)
        if (bzDynVehicle *car = bz_DynVehicle_Find(gCarConsole.player))
            return car;
    if (gCarConsole.source)
        if (bzDynVehicle *car = gCarConsole.source())
            return car;
    return bz_DynVehicle_First();
}

int32_t CarConsole_RunVariable(int32_t index, int32_t argc, char **argv)
{
    if (index < 0 || index >= BZ_HANDLING_COUNT)
        return 0;
    if (index == BZ_H_GearRatios)
        return GearRatiosCommand(argc, argv);
    bzDynVehicle *car = CarOrSay("No vehicle\n");
    if (!car)
        return 0;
    if (index == BZ_H_Torque)
        return TorqueCommand(car, argc, argv);
    if (index == BZ_H_Engine)
        return EngineCommand(car, argc, argv);
    if (argc == 0)
    {
        PrintValue(car, index);
        return 0;
    }
    if (argc > 1)
    {
        Incorrect();
        return 0;
    }
    bzHandlingValue &slot = car->handling->values[index];
    const bzHandlingRow &row = kRows[index];
    const char *word = argv[0];
    switch (row.kind)
    {
    case BZ_HKIND_BOUNDED:
    case BZ_HKIND_FREE:
    {
        const double v = NumberOf(word);
        // Every value stays finite: a free value too, for the car physics divides by some.
        const bool inside = row.kind == BZ_HKIND_BOUNDED ? v >= static_cast<double>(row.min) &&
                                                               v <= static_cast<double>(row.max)
                                                         : std::isfinite(v) && std::fabs(v) <= kMax;
        if (!inside)
        {
            Incorrect();
            return 0;
        }
        slot.f = static_cast<float>(v);
        break;
    }
    case BZ_HKIND_ON_OFF:
        if (bz_StrCompareNoCase(word, "on") == 0)
            // The rev limiter's "on" is kept with a blank, as the car physics reads it.
            bz_DynVehicle_SetSwitch(&slot, index == BZ_H_LimitRevs ? "on " : "on");
        else if (bz_StrCompareNoCase(word, "off") == 0)
            bz_DynVehicle_SetSwitch(&slot, "off");
        else
        {
            Incorrect();
            return 0;
        }
        break;
    case BZ_HKIND_ON_ELSE_OFF:
        bz_DynVehicle_SetSwitch(&slot, bz_StrCompareNoCase(word, "on") == 0 ? "on" : "off");
        break;
    case BZ_HKIND_GEAR_BOX:
        if (std::strlen(word) != 1 || !std::strchr("MmAa", word[0]))
        {
            Incorrect();
            return 0;
        }
        bz_DynVehicle_SetSwitch(&slot, word[0] == 'M' || word[0] == 'm' ? "M" : "A");
        break;
    case BZ_HKIND_OWN: return 0;
    }
    car->handling->changed = 1;
    return 0;
}

int32_t CarConsole_CarHandling(int32_t argc, char **argv)
{
    if (!gCarConsole.variablesOn)
    {
        // Registered once: a row a use would fill the registry with copies.
        if (!gCarConsole.extrasOn)
        {
            bz_Console_RegisterCommand("DriveType",
                                       "DriveType f/r/4\nMake car front, rear, or 4 wheel drive",
                                       BZ_CONSOLE_KIND_PLAIN, CarConsole_DriveType);
            bz_Console_RegisterCommand("VehicleMass", "Set the mass of the vehicle in Kg\n",
                                       BZ_CONSOLE_KIND_PLAIN, CarConsole_VehicleMass);
            gCarConsole.extrasOn = 1;
        }
        if (argc > 1 || (argc == 1 && bz_StrCompareNoCase(argv[0], "on") != 0))
        {
            Incorrect();
            return 0;
        }
        for (int32_t i = 0; i < BZ_HANDLING_COUNT; ++i)
            bz_Console_RegisterCommand(Name(i), kRows[i].help, BZ_CONSOLE_KIND_PLAIN,
                                       kHandlers[static_cast<size_t>(i)]);
        gCarConsole.variablesOn = 1;
    }
    bz_Console_Printf("\n");
    bzDynVehicle *car = bz_CarConsole_CurrentCar();
    if (car && car->handling)
        for (int32_t i = 0; i <= kLastListed; ++i)
            PrintValue(car, i);
    bz_Console_Printf("\n");
    if (argc == 2 && bz_StrCompareNoCase(argv[0], "save") == 0)
        bz_CarConsole_Save(argv[1]);
    else if (!(argc == 0 || (argc == 1 && bz_StrCompareNoCase(argv[0], "on") == 0)))
        Incorrect();
    return 0;
}

int32_t bz_CarConsole_Save(const char *name)
{
    bzDynVehicle *car = bz_CarConsole_CurrentCar();
    if (!name || std::strlen(name) > kNameLimit || !car || !car->handling || !car->drive)
    {
        Incorrect();
        return 0;
    }
    char file[kNameLimit + 8];
    std::snprintf(file, sizeof file, "%s.cfg", name);
    Sink sink{bz_FileOpen(file, "wt"), nullptr, 0, 0};
    if (!sink.file)
    {
        bz_Console_Printf("Error Writting File\n");
        return 0;
    }
    Put(sink, "// Car handling data \n\ncarhandling on\n");
    WriteHandling(sink, car, true);
    bz_FileClose(sink.file);
    return 1;
}

int32_t bz_CarConsole_HandlingText(const bzDynVehicle *car, char *out, int32_t size)
{
    Sink sink{nullptr, out, out ? size : 0, 0};
    if (sink.size > 0)
        out[0] = 0;
    if (!car || !car->handling || !car->drive)
        return 0;
    WriteHandling(sink, car, false);
    return sink.length;
}

int32_t CarConsole_DriveType(int32_t argc, char **argv)
{
    bzDynVehicle *car = CarOrSay("No vehicle\n");
    if (!car)
        return 0;
    bzHandlingValue *v = car->handling->values;
    // Any other word, or more than one, is refused with "Incorrect parameters\n" and changes
    // nothing, as every handling command refuses bad input: printing the drive type after it
    // would read as if the word had been taken. The letters are taken in either case, as the
    // command names and GearBox's letters are.
    if (argc > 1 || (argc == 1 && (std::strlen(argv[0]) != 1 || !std::strchr("fFrR4", argv[0][0]))))
    {
        Incorrect();
        return 0;
    }
    if (argc == 1)
    {
        const char c = argv[0][0];
        if (c == 'f' || c == 'F')
        {
            v[BZ_H_LSDThresholdF].f = 10.0f;
            v[BZ_H_TorqueSplit].f = 0.0f;
        }
        else if (c == 'r' || c == 'R')
        {
            v[BZ_H_LSDThresholdR].f = 10.0f;
            v[BZ_H_TorqueSplit].f = 100.0f;
        }
        else
            v[BZ_H_TorqueSplit].f = 50.0f;
        car->handling->changed = 1;
    }
    const float split = v[BZ_H_TorqueSplit].f;
    bz_Console_Printf("%s %c\n", "DriveType", split == 100.0f ? 'r' : split == 0.0f ? 'f' : '4');
    return 0;
}

int32_t CarConsole_VehicleMass(int32_t argc, char **argv)
{
    bzDynVehicle *car = bz_CarConsole_CurrentCar();
    BZDObject *body = car ? bz_PhysCar_Body(car) : nullptr;
    if (!body || !car->handling)
    {
        bz_Console_Printf("No Vehicle\n");
        return 0;
    }
    if (argc == 0)
    {
        bz_Console_Printf("Mass = %f\n", static_cast<double>(body->mass));
        return 0;
    }
    const double mass = argc == 1 ? NumberOf(argv[0]) : 0.0;
    if (argc != 1 || !(mass >= 1.0) || mass > kMax) // a mass under 1 kg, NaN or inf: see kMax
    {
        Incorrect();
        return 0;
    }
    bz_DynVehicle_SetMass(car, static_cast<float>(mass));
    return 0;
}

int32_t CarConsole_WhatMaterialAmIOn(int32_t, char **)
{
    bzDynVehicle *car = bz_CarConsole_CurrentCar();
    if (!car)
    {
        bz_Console_Printf("No physics car");
        return 0;
    }
    const bzDynFaceHit *face = nullptr;
    for (const bzDynFaceHit *hit : car->hitFace)
        if (hit)
        {
            face = hit;
            break;
        }
    if (!face)
    {
        bz_Console_Printf("Wheels not on ground");
        return 0;
    }
    if (!face->material)
    {
        bz_Console_Printf("Face has no material");
        return 0;
    }
    gCarConsole.material = face->material;
    const bzCarSurface *s = bz_PhysCar_GetOwnerSurface(face->material);
    bz_Console_Printf("\nSlip\t                %1.2f\n", static_cast<double>(s->slip));
    bz_Console_Printf("Friction Multiplier   %1.2f\n", static_cast<double>(s->friction));
    bz_Console_Printf("bumpiness magnitude   %1.2f\n", static_cast<double>(s->bmagnitude));
    bz_Console_Printf("bumpiness wavelength  %1.2f\n", static_cast<double>(s->bwavelength));
    bz_Console_Printf("rolling resistance  %1.2f\n", static_cast<double>(s->rollingresistance));
    return 0;
}

// Edits one of the five values of the surface last shown under the car. An unknown key, and
// the command before any surface was shown, answer "Incorrect parameters": passing the five
// values on unchanged would look like an edit that took, and would give a surface without a
// substance of its own a new one for nothing. The keys are matched without regard to case,
// as the other words this console reads ("on", "off", "save") are.
int32_t CarConsole_SetMaterial(int32_t argc, char **argv)
{
    const double value = argc == 2 ? NumberOf(argv[1]) : 0.0;
    // A value not finite or past the float range is refused too (see kMax).
    if (argc != 2 || !gCarConsole.material || !std::isfinite(value) || std::fabs(value) > kMax)
    {
        Incorrect();
        return 0;
    }
    bzCarSurface s = *bz_PhysCar_GetOwnerSurface(gCarConsole.material);
    float *field = nullptr;
    if (bz_StrCompareNoCase(argv[0], "slip") == 0)
        field = &s.slip;
    else if (bz_StrCompareNoCase(argv[0], "friction") == 0)
        field = &s.friction;
    else if (bz_StrCompareNoCase(argv[0], "bmagnitude") == 0)
        field = &s.bmagnitude;
    else if (bz_StrCompareNoCase(argv[0], "bwavelength") == 0)
        field = &s.bwavelength;
    else if (bz_StrCompareNoCase(argv[0], "rollingresistance") == 0)
        field = &s.rollingresistance;
    if (!field)
    {
        Incorrect();
        return 0;
    }
    *field = static_cast<float>(value);
    if (bz_PhysCar_SetSurface(gCarConsole.material, s.slip, s.friction, s.bmagnitude, s.bwavelength,
                              s.rollingresistance) != 0)
        Incorrect();
    return 0;
}

int32_t CarConsole_Gravity(int32_t argc, char **argv)
{
    if (argc > 1)
    {
        Incorrect();
        return 0;
    }
    if (argc == 1)
    {
        const double g = NumberOf(argv[0]);
        // Any gravity is taken; only a number the physics' single-precision float cannot hold
        // (it would become infinite there) is refused.
        if (!std::isfinite(g) || std::fabs(g) > static_cast<double>(FLT_MAX))
        {
            Incorrect();
            return 0;
        }
        // The world's one gravity: the weight of every body, the cars' springs and the rest
        // test all read it, and a later change of the world's gravity reaches them all too.
        bz_Phys_SetWorldGravity(static_cast<float>(g));
        // Every car's springs carry its weight under the old gravity: each applies its handling
        // again at its next update.
        bz_DynVehicle_InvalidateAll();
    }
    bzV3 down;
    bz_Phys_WorldGravity(nullptr, &down);
    bz_Console_Printf("Gravity %2.1f", static_cast<double>(-down.y));
    return 0;
}

void bz_CarConsole_Register(int32_t handlingOn)
{
    gCarConsole.variablesOn = 0;
    gCarConsole.extrasOn = 0;
    gCarConsole.material = nullptr;
    bzgMaterial_freedHook = ForgetFreedMaterial;
    bz_Console_RegisterCommand(
        "CarHandling",
        "CarHandling\nAllows the user to edit the handling of the car.\nTo save "
        "car handling to a text .cfg file, type\ncarhandling save <filename>",
        BZ_CONSOLE_KIND_PLAIN, CarConsole_CarHandling);
    bz_Console_RegisterCommand(
        "WhatMaterialAmIOn", "WhatMaterialAmIOn\nReturns the name of the material the car is on\n",
        BZ_CONSOLE_KIND_PLAIN, CarConsole_WhatMaterialAmIOn);
    bz_Console_RegisterCommand(
        "SetMaterial",
        "SetMaterial slip/friction/bmagnitude/bwavelength/rollingresistance "
        "value\nSets the material parameters for the last material displayed "
        "by WhatMaterialAmIOn\n",
        BZ_CONSOLE_KIND_PLAIN, CarConsole_SetMaterial);
    bz_Console_RegisterCommand("Gravity", "Gravity\nSet the gravity in m/s^2\n",
                               BZ_CONSOLE_KIND_PLAIN, CarConsole_Gravity);
    if (handlingOn)
    {
        // Quietly: the listing that a typed CarHandling prints is not wanted at start.
        bzConsolePrintHook hook = bz_Console_GetState()->printHook;
        bz_Console_SetPrintHook([](const char *, va_list) {});
        CarConsole_CarHandling(0, nullptr);
        bz_Console_SetPrintHook(hook);
    }
}

int32_t CarConsole_ParseArgs(bzTextReader *reader, bzDynVehicle *car)
{
    if (!reader || !car || !car->handling)
        return 0;
    bzDynVehicle *outer = gCarConsole.override;
    gCarConsole.override = car;
    int32_t named = 0;
    while (char *line = bz_Text_ReadLine(reader))
    {
        // The block is the "<Console>" key's lines, and it ends where the text format ends a
        // key's lines (bz_Script_AtBlockEnd): at the next key ("<"), the section's close ("}")
        // or the next section ("["), found after the line's leading blanks as the format skips
        // them; and at an opening "{", which no handling line begins with. Read on past them, the
        // lines of the keys that follow would be run as handling commands.
        while (*line == ' ' || *line == '\t')
            ++line;
        if (*line == '<' || *line == '[' || *line == '{' || *line == '}')
        {
            reader->position = reader->lineStart; // the caller reads on from there
            break;
        }
        char *words[BZ_CONSOLE_MAX_ARGS + 1];
        int32_t count = 0;
        char *save = nullptr;
        for (char *w = strtok_r(line, " \t\r\n", &save); w && count <= BZ_CONSOLE_MAX_ARGS;
             w = strtok_r(nullptr, " \t\r\n", &save))
            words[count++] = w;
        if (count == 0)
            continue;
        const int32_t index = bz_DynVehicle_HandlingIndex(words[0]);
        if (index < 0)
            continue;
        CarConsole_RunVariable(index, count - 1, words + 1);
        ++named;
    }
    gCarConsole.override = outer;
    return named;
}
