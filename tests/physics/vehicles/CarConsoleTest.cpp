// The vehicle-handling console on a test car: bounds and words of the handling commands, the
// drive type, mass, torque and gear commands, the save run back through EXEC, the "<Console>"
// block reader against typed lines, the material under the wheels, and a fuzz of the reader.
#include "physics/vehicles/CarConsole.h"

#include "ConsoleCapture.h"
#include "LoadedMaterial.h"
#include "TextTestSupport.h"
#include "VehicleTestSupport.h"
#include "device/MaterialRecord.h"
#include "physics/body/Body.h"
#include "physics/vehicles/CarSurface.h"
#include "physics/body/PhysServices.h"
#include "physics/body/Substance.h"
#include "physics/vehicles/Vehicle.h"
#include "support/TestRandom.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace cartest;

namespace
{
// Each test starts on a reset console whose printing goes into gConsoleCaptured. Teardown resets
// the services, clears the car source and the player object, resets the console again, and removes
// both spellings of the save file.
class CarConsoleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetConsole();
        bz_Console_SetPrintHook(CaptureConsolePrint);
        gConsoleCaptured.clear();
    }
    void TearDown() override
    {
        // Gravity installs the world's gravity.
        bz_Phys_ResetServices();
        bz_CarConsole_SetCarSource(nullptr);
        bz_CarConsole_SetPlayerObject(nullptr);
        ResetConsole();
        std::remove("handsave.cfg");
        std::remove("HANDSAVE.CFG");
    }
    // Run returns the text that one console line printed, so a test can compare it with the exact
    // expected output.
    static std::string Run(const std::string &line) { return RunConsoleLine(line.c_str()); }
    static bzHandlingValue *Values(TestVehicle &t) { return t.car->handling->values; }
    // A text value holds at most four characters and need not end in a terminator, so strnlen
    // stops at 4. This keeps a value such as "on " with its trailing space.
    static std::string Text(const bzHandlingValue &v) { return std::string(v.s, strnlen(v.s, 4)); }
    // The handling and drive values a save should carry, as bytes.
    static std::vector<uint8_t> Snapshot(const bzDynVehicle *car)
    {
        std::vector<uint8_t> out(sizeof(bzDynVehicleHandling::values) + sizeof(float) * 20);
        std::memcpy(out.data(), car->handling->values, sizeof(bzDynVehicleHandling::values));
        std::memcpy(out.data() + sizeof(bzDynVehicleHandling::values), car->drive->torqueCurve,
                    sizeof(float) * 10);
        std::memcpy(out.data() + sizeof(bzDynVehicleHandling::values) + sizeof(float) * 10,
                    car->drive->ratioTable, sizeof(float) * 10);
        return out;
    }
    // Both the handling table and the drive are reset, so a later exec has to restore both halves
    // of a snapshot.
    static void Defaults(bzDynVehicle *car)
    {
        bz_DynVehicle_DefaultHandling(car->handling);
        bz_DynVehicle_SetDriveDefaults(car);
    }
};

TEST_F(CarConsoleTest, NumbersKeepToTheirRowsBounds)
{
    TestVehicle t;
    ASSERT_NE(t.car, nullptr);
    bz_Console_ExecLine("carhandling on");
    const float cm = Values(t)[BZ_H_CMposZ].f;
    struct Case
    {
        const char *line;
        int32_t index;
        bool accepted;
        float value; // when accepted
    } cases[] = {
        {"MaxSteeringAngle 80", BZ_H_MaxSteeringAngle, true, 80.0f},
        {"MaxSteeringAngle 80.5", BZ_H_MaxSteeringAngle, false, 0},
        {"MaxSteeringAngle -1", BZ_H_MaxSteeringAngle, false, 0},
        {"CMposZ 1", BZ_H_CMposZ, false, 0},
        {"CMposZ -0.999", BZ_H_CMposZ, true, -0.999f},
        {"CMposZ 0.9995", BZ_H_CMposZ, false, 0},
        {"CMposZ zero", BZ_H_CMposZ, true, 0.0f},        // a word reads as 0, within bounds
        {"WheelMass heavy", BZ_H_WheelMass, true, 0.0f}, // the same at the lower bound
        {"WheelMass 1e39", BZ_H_WheelMass, false, 0},    // past the largest float
        {"WheelMass nan", BZ_H_WheelMass, false, 0},
        {"TorqueSplit 100", BZ_H_TorqueSplit, true, 100.0f},
        {"TorqueSplit 100.1", BZ_H_TorqueSplit, false, 0},
        {"NumGears 10", BZ_H_NumGears, true, 10.0f},
        {"NumGears 11", BZ_H_NumGears, false, 0},
        {"FrontDownForce -250", BZ_H_FrontDownForce, true, -250.0f}, // free
        {"FrontDownForce inf", BZ_H_FrontDownForce, false, 0},       // but finite
        {"LSDThresholdM nothing", BZ_H_LSDThresholdM, true, 0.0f},
        {"SteerGyroscope 0.5 0.7", BZ_H_SteerGyroscope, false, 0}, // extra argument
    };
    (void)cm;
    // Each case clears changed first, so the flag afterwards shows whether this one line was
    // accepted. A word such as "zero" or "heavy" reads as 0 and is kept only when 0 lies within
    // the row's bounds.
    for (const Case &c : cases)
    {
        t.car->handling->changed = 0;
        const float before = Values(t)[c.index].f;
        const std::string printed = Run(c.line);
        if (c.accepted)
        {
            // An accepted line prints nothing, stores the value and sets changed to 1. A refused
            // line prints "Incorrect parameters" and leaves both the value and the flag as they
            // were.
            EXPECT_EQ(printed, "") << c.line;
            EXPECT_EQ(Values(t)[c.index].f, c.value) << c.line;
            EXPECT_EQ(t.car->handling->changed, 1u) << c.line;
        }
        else
        {
            EXPECT_EQ(printed, "Incorrect parameters\n") << c.line;
            EXPECT_EQ(Values(t)[c.index].f, before) << c.line;
            EXPECT_EQ(t.car->handling->changed, 0u) << c.line;
        }
    }
    // With no argument a command prints its value: MaxSteeringAngle with two decimals, TorqueSplit
    // with one decimal and a percent sign. CMposZ shows 0.00 because "zero" set it last.
    EXPECT_EQ(Run("MaxSteeringAngle"), "MaxSteeringAngle 80.00\n");
    EXPECT_EQ(Run("TorqueSplit"), "TorqueSplit 100.0%\n");
    EXPECT_EQ(Run("CMposZ"), "CMposZ 0.00\n");
}

// BumpSteer takes only on or off, in any case, and stores them in lower case. OldWheelModel stores
// "off" for any word but "on". GearBox keeps one upper-case letter, from a single a or m.
TEST_F(CarConsoleTest, WordsOfTheTextValues)
{
    TestVehicle t;
    ASSERT_NE(t.car, nullptr);
    bz_Console_ExecLine("carhandling");
    bzHandlingValue *v = Values(t);
    EXPECT_EQ(Run("BumpSteer on"), "");
    EXPECT_EQ(Text(v[BZ_H_BumpSteer]), "on");
    EXPECT_EQ(Run("BumpSteer yes"), "Incorrect parameters\n");
    EXPECT_EQ(Text(v[BZ_H_BumpSteer]), "on");
    EXPECT_EQ(Run("BumpSteer OFF"), "");
    EXPECT_EQ(Text(v[BZ_H_BumpSteer]), "off");
    EXPECT_EQ(Run("OldWheelModel on"), "");
    EXPECT_EQ(Text(v[BZ_H_OldWheelModel]), "on");
    EXPECT_EQ(Run("OldWheelModel yes"), "");
    EXPECT_EQ(Text(v[BZ_H_OldWheelModel]), "off");
    EXPECT_EQ(Run("GearBox a"), "");
    EXPECT_EQ(Text(v[BZ_H_GearBox]), "A");
    EXPECT_EQ(Run("GearBox m"), "");
    EXPECT_EQ(Text(v[BZ_H_GearBox]), "M");
    EXPECT_EQ(Run("GearBox auto"), "Incorrect parameters\n");
    EXPECT_EQ(Run("GearBox x"), "Incorrect parameters\n");
    EXPECT_EQ(Text(v[BZ_H_GearBox]), "M");
    EXPECT_EQ(Run("GearBox"), "GearBox M\n");
    // The rev limiter's "on" is kept as the car physics reads it, and takes effect.
    EXPECT_EQ(Run("LimitRevs on"), "");
    // LimitRevs stores "on " with a trailing space in its four characters, and after applying the
    // handling the drive's limitRevs reads 1.
    EXPECT_EQ(Text(v[BZ_H_LimitRevs]), "on ");
    EXPECT_EQ(Run("LimitRevs maybe"), "Incorrect parameters\n");
    bz_DynVehicle_ApplyHandling(t.car);
    EXPECT_EQ(t.car->drive->limitRevs, 1u);
    EXPECT_EQ(Run("Engine off"), "");
    EXPECT_EQ(Text(v[BZ_H_Engine]), "off");
    EXPECT_EQ(Run("Engine on off"), "Incorrect parameters\n");
    // The bare Engine command prints more than its own line: the text starts with the engine line
    // and DriveMI, and it also holds the torque section and the gear-ratio section.
    const std::string engine = Run("Engine");
    EXPECT_EQ(engine.rfind("\nEngine off\nDriveMI ", 0), 0u) << engine;
    EXPECT_NE(engine.find("\nTorque\n"), std::string::npos);
    EXPECT_NE(engine.find("\nGearRatios\nFinalDrive 1.00\nNumGears 5\n"), std::string::npos);
}

TEST_F(CarConsoleTest, DriveTypeMassAndNoCar)
{
    {
        TestVehicle t;
        ASSERT_NE(t.car, nullptr);
        bz_Console_ExecLine("carhandling");
        bzHandlingValue *v = Values(t);
        // Both LSD thresholds start at 3, so each DriveType line below shows which threshold it
        // raised.
        v[BZ_H_LSDThresholdF].f = v[BZ_H_LSDThresholdR].f = 3.0f;
        // "f" sets TorqueSplit to 0 and LSDThresholdF to 10 but leaves the rear at 3. "r" sets the
        // split to 100 and the rear threshold to 10. "4" sets the split to 50.
        EXPECT_EQ(Run("DriveType f"), "DriveType f\n");
        EXPECT_EQ(v[BZ_H_TorqueSplit].f, 0.0f);
        EXPECT_EQ(v[BZ_H_LSDThresholdF].f, 10.0f);
        EXPECT_EQ(v[BZ_H_LSDThresholdR].f, 3.0f);
        EXPECT_EQ(Run("DriveType r"), "DriveType r\n");
        EXPECT_EQ(v[BZ_H_TorqueSplit].f, 100.0f);
        EXPECT_EQ(v[BZ_H_LSDThresholdR].f, 10.0f);
        EXPECT_EQ(Run("DriveType 4"), "DriveType 4\n");
        EXPECT_EQ(v[BZ_H_TorqueSplit].f, 50.0f);
        EXPECT_EQ(Run("DriveType x"), "Incorrect parameters\n");
        // After the refused "x" the bare command still reports 4, so a refused type changes
        // nothing.
        EXPECT_EQ(Run("DriveType"), "DriveType 4\n");

        // A mass of 0.5, a word and two numbers are each refused, leaving the body's mass at 1250.
        // The bare command prints the mass with six decimals.
        EXPECT_EQ(Run("VehicleMass 0.5"), "Incorrect parameters\n");
        EXPECT_EQ(Run("VehicleMass much"), "Incorrect parameters\n");
        EXPECT_EQ(Run("VehicleMass 1 2"), "Incorrect parameters\n");
        EXPECT_EQ(t.body.mass, 1250.0f);
        EXPECT_EQ(Run("VehicleMass 2000"), "");
        EXPECT_EQ(t.body.mass, 2000.0f);
        EXPECT_EQ(Run("VehicleMass"), "Mass = 2000.000000\n");
    }
    // Without a car.
    EXPECT_EQ(Run("MaxSteeringAngle 10"), "No vehicle\n");
    EXPECT_EQ(Run("DriveType f"), "No vehicle\n");
    EXPECT_EQ(Run("VehicleMass 10"), "No Vehicle\n");
    EXPECT_EQ(Run("GearRatios"), "No physics car");
    EXPECT_EQ(Run("WhatMaterialAmIOn"), "No physics car");
    EXPECT_EQ(Run("carhandling save x"), "\n\nIncorrect parameters\n");
}

// Setting the gravity marks every car's handling changed, so that each car's next update
// applies it again: the springs (mass / give x g x weight share) then carry the car under the
// new gravity, half as stiff under 5 as under 10 m/s^2. Asking for the gravity, or a bad
// argument, changes nothing.
TEST_F(CarConsoleTest, SettingTheGravityHasEveryCarApplyItsHandlingAgain)
{
    // Both cars are stepped once first, so their changed flags start at 0 before the Gravity
    // commands.
    TestVehicle first, second;
    ASSERT_NE(first.car, nullptr);
    ASSERT_NE(second.car, nullptr);
    first.Step();
    second.Step();
    ASSERT_EQ(first.car->handling->changed, 0u);
    ASSERT_EQ(second.car->handling->changed, 0u);
    const float spring = first.car->springRate[0];
    ASSERT_GT(spring, 0.0f);
    // Asking for the gravity prints it with one decimal and no newline, and it changes neither
    // flag.
    EXPECT_EQ(Run("Gravity"), "Gravity 10.0");
    EXPECT_EQ(Run("Gravity 1 2"), "Incorrect parameters\n");
    EXPECT_EQ(first.car->handling->changed, 0u);
    EXPECT_EQ(second.car->handling->changed, 0u);
    EXPECT_EQ(Run("Gravity 5"), "Gravity 5.0");
    EXPECT_EQ(first.car->handling->changed, 1u);
    EXPECT_EQ(second.car->handling->changed, 1u);
    first.Step();
    EXPECT_EQ(first.car->handling->changed, 0u);
    EXPECT_NEAR(first.car->springRate[0], 0.5f * spring, 1e-3f * spring);
}

// gChosen and Chosen act as the application's car source: Chosen returns whatever gChosen holds,
// so the test changes the application's answer by assigning to gChosen.
bzDynVehicle *gChosen = nullptr;
bzDynVehicle *Chosen()
{
    return gChosen;
}

TEST_F(CarConsoleTest, TheCurrentCarIsThePlayersThenTheApplicationsThenTheFirst)
{
    TestVehicle t;
    ASSERT_NE(t.car, nullptr);
    bzLump other{};
    // The second car, allocated later, heads the car list, so without a player or an application
    // answer it is the current car.
    bzDynVehicle *second = bz_DynVehicle_Alloc(&other); // now first of the list
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(bz_CarConsole_CurrentCar(), second);
    gChosen = t.car;
    bz_CarConsole_SetCarSource(Chosen);
    EXPECT_EQ(bz_CarConsole_CurrentCar(), t.car);
    gChosen = nullptr; // the application has none: the first car
    EXPECT_EQ(bz_CarConsole_CurrentCar(), second);
    // The player object's car wins over both the application's answer and the list. The FrontGrip
    // line then changes only that car.
    bz_CarConsole_SetPlayerObject(&t.lump);
    EXPECT_EQ(bz_CarConsole_CurrentCar(), t.car);
    bz_Console_ExecLine("carhandling on");
    Run("FrontGrip 2.5");
    EXPECT_EQ(t.car->handling->values[BZ_H_FrontGrip].f, 2.5f);
    EXPECT_NE(second->handling->values[BZ_H_FrontGrip].f, 2.5f);
    // Pointing the player object at the second car's lump makes that car the current one.
    bz_CarConsole_SetPlayerObject(&other);
    EXPECT_EQ(bz_CarConsole_CurrentCar(), second);
    // The test allocated this car itself, so it destroys it here. The TestVehicle's car goes with
    // t.
    bz_DynVehicle_Destroy(second);
}

TEST_F(CarConsoleTest, CarHandlingTurnsOnOnceAndListsTheValues)
{
    TestVehicle t;
    ASSERT_NE(t.car, nullptr);
    // Counts how many registered commands have the given name. 0 means the name is not registered,
    // and a count above 1 would mean it was registered twice.
    auto rows = [](const char *name)
    {
        int32_t n = 0;
        const bzConsoleState *c = bz_Console_GetState();
        for (int32_t i = 0; i < c->commandCount; ++i)
            n += std::strcmp(c->commands[i].name, name) == 0;
        return n;
    };
    // Before the values are on, a typed name is no command.
    EXPECT_EQ(rows("MaxSteeringAngle"), 0);
    // Only "on" is taken, so "off" and two arguments are refused, and the value commands stay
    // unregistered. DriveType is registered before the values are on.
    EXPECT_EQ(Run("carhandling off"), "Incorrect parameters\n");
    EXPECT_EQ(Run("carhandling a b"), "Incorrect parameters\n");
    EXPECT_EQ(rows("MaxSteeringAngle"), 0);
    EXPECT_EQ(rows("DriveType"), 1);
    const std::string listing = Run("CarHandling on");
    EXPECT_EQ(rows("DriveType"), 1);
    EXPECT_EQ(rows("VehicleMass"), 1);
    EXPECT_EQ(rows("MaxSteeringAngle"), 1);
    EXPECT_EQ(rows("NumGears"), 1);
    // The listing opens with WheelMass and FrontDownForce and stops at Engine, so unlike the bare
    // Engine command it carries no DriveMI or drive sections.
    EXPECT_EQ(listing.rfind("\nWheelMass 10.00\nFrontDownForce 20.0\n", 0), 0u) << listing;
    EXPECT_NE(listing.find("\nTorqueSplit 65.0%\n"), std::string::npos);
    EXPECT_NE(listing.find("\nReversePowerMulitplier 1.00\nEngine on\n\n"), std::string::npos);
    EXPECT_EQ(listing.find("DriveMI"), std::string::npos); // the list ends at Engine
    // A second "on" prints a listing of the same length and registers nothing twice.
    EXPECT_EQ(Run("carhandling on").size(), listing.size());
    EXPECT_EQ(rows("MaxSteeringAngle"), 1);
    // Every carhandling line prints the listing first, so the error is read from after the
    // listing's length. A save name of 201 characters is refused, and a path into a missing folder
    // fails with the message as the console spells it.
    EXPECT_EQ(Run("carhandling bogus").substr(listing.size()), "Incorrect parameters\n");
    EXPECT_EQ(Run("carhandling save " + std::string(201, 'n')).substr(listing.size()),
              "Incorrect parameters\n");
    EXPECT_EQ(Run("carhandling save no_such_folder/x").substr(listing.size()),
              "Error Writting File\n");
    // Help finds a command whatever the case of its name.
    EXPECT_EQ(Run("help maxsteeringangle"),
              "============================\n@C(2)MaxSteeringAngle\nFull lock of the front "
              "wheels in degrees\n============================\n");
}

TEST_F(CarConsoleTest, ASaveRunThroughExecGivesTheSameValues)
{
    TestVehicle t;
    ASSERT_NE(t.car, nullptr);
    bz_Console_ExecLine("carhandling on");
    // A default car writes no value lines, only its gears and torque curve.
    ASSERT_EQ(bz_CarConsole_Save("handsave"), 1);
    std::string saved = ReadWholeFile("handsave.cfg");
    EXPECT_EQ(saved.rfind("// Car handling data \n\ncarhandling on\nGearRatios 1 ", 0), 0u)
        << saved;

    // Each line changes a handling value, a gear ratio or a torque point, and each must be
    // accepted without printing anything.
    for (const char *line :
         {"MaxSteeringAngle 33", "CMposZ -0.5", "BumpSteer on", "GearBox m", "LimitRevs on",
          "OldWheelModel on", "TorqueSplit 20", "NumGears 3", "GearRatios 2 1.75",
          "GearRatios R -3.25", "Torque 3000 412.5", "Engine off", "FrontDownForce -12.5"})
        EXPECT_EQ(Run(line), "") << line;
    // This snapshot is taken after the changes, and Defaults must then give a different one, so
    // that only the exec can bring it back.
    const auto changed = Snapshot(t.car);
    Run("carhandling save handsave");
    saved = ReadWholeFile("handsave.cfg");
    EXPECT_NE(saved.find("\nMaxSteeringAngle 33.00\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\nBumpSteer on\n"), std::string::npos);
    // A save writes only the values that differ from their defaults, so WheelMass, never set, is
    // absent.
    EXPECT_EQ(saved.find("WheelMass"), std::string::npos); // left at its default
    // With NumGears 3 the save writes ratios for gears 1 to 3 and none for gear 4. The torque
    // points are written every 1000 rpm from 0 up to 8000.
    EXPECT_NE(saved.find("GearRatios 3 "), std::string::npos);
    EXPECT_EQ(saved.find("GearRatios 4 "), std::string::npos);
    EXPECT_NE(saved.find("GearRatios R -3.250000\n\nTorque 0 "), std::string::npos);
    EXPECT_NE(saved.find("\nTorque 3000 412.500000\n"), std::string::npos);
    EXPECT_NE(saved.find("\nTorque 8000 "), std::string::npos);
    EXPECT_EQ(saved.find("\nTorque 9000 "), std::string::npos); // past MaxRevs

    Defaults(t.car);
    ASSERT_NE(Snapshot(t.car), changed);
    const std::string ran = Run("exec handsave");
    EXPECT_EQ(ran.find("Incorrect"), std::string::npos) << ran;
    // The handling values come back exactly; the curve and the ratios, written with "%f",
    // to six places.
    const auto again = Snapshot(t.car);
    ASSERT_EQ(again.size(), changed.size());
    // Words are compared four bytes at a time. Handling words must match bit for bit, while drive
    // floats need only agree within 5e-7, since they were written with six decimals.
    for (size_t i = 0; i < again.size(); i += 4)
        if (i < sizeof(bzDynVehicleHandling::values))
            EXPECT_EQ(std::memcmp(&again[i], &changed[i], 4), 0) << "value " << i / 4;
        else
        {
            float a, b;
            std::memcpy(&a, &again[i], 4);
            std::memcpy(&b, &changed[i], 4);
            EXPECT_NEAR(a, b, 5e-7f) << "drive word " << i / 4;
        }

    // The text form: the same values with "%g".
    char text[4096];
    // The text length is returned in full even when the buffer is short. With 16 bytes the call
    // writes 15 characters and a terminator and still returns n.
    const int32_t n = bz_CarConsole_HandlingText(t.car, text, sizeof text);
    EXPECT_EQ(n, static_cast<int32_t>(std::strlen(text)));
    EXPECT_NE(std::string(text).find("GearRatios R -3.25\n\nTorque 0 "), std::string::npos) << text;
    EXPECT_NE(std::string(text).find("Torque 3000 412.5\n"), std::string::npos);
    char small[16];
    EXPECT_EQ(bz_CarConsole_HandlingText(t.car, small, sizeof small), n);
    EXPECT_EQ(std::strlen(small), sizeof small - 1);

    // No forward gears: only the reverse line among the gear lines.
    Run("NumGears 0");
    Run("carhandling save handsave");
    saved = ReadWholeFile("handsave.cfg");
    EXPECT_EQ(saved.find("GearRatios 1"), std::string::npos);
    EXPECT_NE(saved.find("\nGearRatios R -3.250000\n\n"), std::string::npos);
}

// The car drives with a held gear count and engine range (at least one gear, 1000 to 9000 rpm)
// while the handling keeps what was set: after the car's next update "NumGears 0" still saves
// no forward gear line, MaxRevs 0 still shows 0 and saves as 0, and Torque then sets any point.
TEST_F(CarConsoleTest, AnAppliedHandlingKeepsTheGearsAndRevsAsSet)
{
    TestVehicle t;
    ASSERT_NE(t.car, nullptr);
    bz_Console_ExecLine("carhandling on");
    EXPECT_EQ(Run("NumGears 0"), "");
    EXPECT_EQ(Run("MaxRevs 0"), "");
    EXPECT_EQ(Run("RedLine 0"), "");
    t.Step();
    ASSERT_EQ(t.car->handling->changed, 0u);
    // On its update the drive holds at least one gear and 1000 rpm for both MaxRevs and RedLine,
    // while the handling table still shows 0 for each. MaxRevs and RedLine print the 0
    // right-aligned in five places.
    EXPECT_EQ(t.car->drive->numGears, 1u);
    EXPECT_EQ(t.car->drive->maxRevs, 1000.0f);
    EXPECT_EQ(t.car->drive->redLine, 1000.0f);
    EXPECT_EQ(Run("NumGears"), "NumGears 0\n");
    EXPECT_EQ(Run("MaxRevs"), "MaxRevs     0\n");
    EXPECT_EQ(Run("RedLine"), "RedLine     0\n");
    // Torque 5000 is accepted even with MaxRevs at 0, and it writes curve slot 5, that is 5000 /
    // 1000.
    EXPECT_EQ(Run("Torque 5000 7"), "");
    EXPECT_EQ(t.car->drive->torqueCurve[5], 7.0f);
    Run("carhandling save handsave");
    const std::string saved = ReadWholeFile("handsave.cfg");
    EXPECT_EQ(saved.find("GearRatios 1"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\nGearRatios R "), std::string::npos);
    EXPECT_NE(saved.find("\nNumGears 0\n"), std::string::npos);
    EXPECT_NE(saved.find("\nMaxRevs     0\n"), std::string::npos);
    // With MaxRevs at 0 the save writes only the point at 0 rpm and nothing from 1000 on.
    EXPECT_NE(saved.find("\nTorque 0 "), std::string::npos);
    EXPECT_EQ(saved.find("\nTorque 1000 "), std::string::npos);
}

TEST_F(CarConsoleTest, TorqueGraphAndGearRatios)
{
    TestVehicle t;
    ASSERT_NE(t.car, nullptr);
    bz_Console_ExecLine("carhandling on");
    // With MaxRevs 5000, points are taken at whole thousands from 0 to 5000.
    Run("MaxRevs 5000");
    for (const char *line : {"Torque 0 0", "Torque 1000 40", "Torque 2000 60", "Torque 3000 55",
                             "Torque 4000 30", "Torque 5000 10"})
        EXPECT_EQ(Run(line), "") << line;
    // A row shows "+" where a point lies above row - 10 and at most row + 10.
    EXPECT_EQ(Run("Torque"), "\nTorque Nm\n"
                             "\n@M 60@M   @M   @M  +@M  +@M   @M   "
                             "\n@M 40@M   @M  +@M   @M   @M   @M   "
                             "\n@M 20@M   @M   @M   @M   @M  +@M   "
                             "\n@M  0@M  +@M   @M   @M   @M   @M  +"
                             "\n\n@M     0  1  2  3  4  5  6  7  8  9 10   x1000 rpm\n"
                             "\n1.36Nm = 1lbft\n\n");
    // A single whole-thousand argument reads that point back with one decimal.
    EXPECT_EQ(Run("Torque 3000"), "Torque at 3000rpm = 55.0 ");
    // Refused lines: a query at 3500 (not a whole thousand), 6000 (past MaxRevs) with or without a
    // value, a negative rpm, a nan value, and three arguments.
    for (const char *bad : {"Torque 3500", "Torque 6000", "Torque 6000 5", "Torque -1000 5",
                            "Torque 1000 nan", "Torque 1 2 3"})
        EXPECT_EQ(Run(bad), "Incorrect parameters\n") << bad;
    // A huge point draws a bounded graph.
    Run("Torque 1000 1e30");
    const std::string huge = Run("Torque");
    EXPECT_LT(huge.size(), 30000u);
    EXPECT_EQ(huge.rfind("\nTorque Nm\n\n@M10000", 0), 0u);

    Run("NumGears 2");
    Run("GearRatios 1 3.5");
    Run("GearRatios 2 2.25");
    Run("GearRatios r -3");
    // Forward ratios print with three decimals and reverse with six. The lower-case "r" set
    // reverse.
    EXPECT_EQ(Run("GearRatios"), "Gear Ratios\n\n1: 3.500\n2: 2.250\nReverse -3.000000\n\n");
    EXPECT_EQ(Run("GearRatios x 1"), "Incorrect parameters\n");
    EXPECT_EQ(Run("GearRatios 9 1"), "Incorrect parameters\n"); // no room for a ninth gear
    EXPECT_EQ(Run("GearRatios 1"), "Incorrect parameters\n");
    EXPECT_EQ(Run("GearRatios 12 1"), ""); // a longer gear word is ignored
    // NumGears 10 is accepted, yet the listing shows gears up to 8 and no ninth.
    EXPECT_EQ(Run("NumGears 10"), "");
    const std::string ten = Run("GearRatios");
    EXPECT_NE(ten.find("\n8: "), std::string::npos);
    EXPECT_EQ(ten.find("\n9: "), std::string::npos);
}

TEST_F(CarConsoleTest, ConsoleLinesOfACarFileMatchTypedCommands)
{
    // The lines include a lower-case name, an out-of-bounds TorqueSplit and an unknown command, so
    // the comparison covers refusals and unknown names as well as accepted values.
    const std::string lines = "MaxSteeringAngle 35\nfrontgrip 1.5\nBumpSteer on\nGearBox m\n"
                              "TorqueSplit 120\nUnknownThing 4\nTorque 2000 250\n"
                              "GearRatios 1 3.1\nCMposZ 0.25\nLimitRevs on\n";
    // The console block sits between <Mass> and <RideHeight>, so reading it must stop at the next
    // key.
    auto file = ReaderOver("[DYNAMICS]\n<Mass>\n1250\n<Console>\n" + lines + "<RideHeight>\n0.2\n",
                           false, "CCSAMPLE.TXT");
    std::vector<uint8_t> loaded;
    {
        TestVehicle t(10.0f, file);
        ASSERT_NE(t.car, nullptr);
        loaded = Snapshot(t.car);
        EXPECT_EQ(t.car->handling->values[BZ_H_MaxSteeringAngle].f, 35.0f);
        EXPECT_EQ(t.car->handling->values[BZ_H_TorqueSplit].f, 65.0f); // refused, out of bounds
    }
    bz_Text_Close(file);
    std::remove("CCSAMPLE.TXT");
    TestVehicle typed;
    ASSERT_NE(typed.car, nullptr);
    bz_Console_ExecLine("carhandling on");
    // Each line is split off at its newline. The text ends with one, so the last find still
    // succeeds and the loop stops when at reaches the size.
    size_t at = 0;
    while (at < lines.size())
    {
        const size_t end = lines.find('\n', at);
        bz_Console_ExecLine(lines.substr(at, end - at).c_str());
        at = end + 1;
    }
    EXPECT_EQ(Snapshot(typed.car), loaded);
}

// The ground's material is loaded from a material file without a substance; the edit gives it
// one of its own in its material word and leaves its bound-element pointer alone, so the
// material's release at the end destroys no element.
TEST_F(CarConsoleTest, WhatMaterialAmIOnReadsAndSetMaterialEditsTheGround)
{
    bz_Substance_RegisterBuiltIns();
    TestVehicle t;
    ASSERT_NE(t.car, nullptr);
    const LoadedMaterial loaded(0);
    bzMaterial *ground = loaded.get();
    ASSERT_NE(ground, nullptr);
    std::vector<bzDynFaceHit> faces;
    AddGround(faces, 0.0f, 5000.0f, 0.0f, ground);
    t.SetFaces(faces);
    // Before any step the wheels have no ground under them.
    EXPECT_EQ(Run("WhatMaterialAmIOn"), "Wheels not on ground");
    for (int i = 0; i < 25; ++i)
        t.Step();
    EXPECT_EQ(Run("SetMaterial friction 2"), "Incorrect parameters\n"); // none shown yet
    EXPECT_EQ(Run("WhatMaterialAmIOn"), "\nSlip\t                0.00\nFriction Multiplier   1.00\n"
                                        "bumpiness magnitude   0.00\nbumpiness wavelength  1.00\n"
                                        "rolling resistance  0.00\n");
    // Once a surface has been shown, SetMaterial takes friction with one number. An unknown field,
    // or friction with no number, is refused.
    EXPECT_EQ(Run("SetMaterial friction 0.75"), "");
    EXPECT_EQ(Run("SetMaterial grip 1"), "Incorrect parameters\n");
    EXPECT_EQ(Run("SetMaterial friction"), "Incorrect parameters\n");
    EXPECT_EQ(bz_PhysCar_GetOwnerSurface(ground)->friction, 0.75f);
    EXPECT_EQ(bzgDefaultCarSurface.friction, 1.0f); // the other surfaces keep theirs
    // The ground still has no bound element, but it has a material word of its own whose surface
    // carries the new friction.
    EXPECT_EQ(ground->boundElement, nullptr);
    EXPECT_NE(ground->materialWord, BZ_SUBSTANCE_DEFAULT);
    EXPECT_EQ(bz_PhysCar_GetSurface(ground->materialWord)->friction, 0.75f);
    EXPECT_EQ(Run("Gravity"), "Gravity 10.0");
    EXPECT_EQ(Run("Gravity 3.5"), "Gravity 3.5");
    EXPECT_EQ(Run("Gravity 1 2"), "Incorrect parameters\n");
    // A word reads as 0, as with the handling commands.
    EXPECT_EQ(Run("Gravity lots"), "Gravity 0.0");
    // The command sets any gravity asked for, however strong; only a number beyond a float's
    // range is refused.
    EXPECT_EQ(Run("Gravity 2500"), "Gravity 2500.0");
    EXPECT_EQ(Run("Gravity -1500"), "Gravity -1500.0");
    EXPECT_EQ(Run("Gravity 1e39"), "Incorrect parameters\n");
    // The ground's own substance slot is unregistered first, then all the rest.
    bz_Substance_Unregister(bz_Substance_SlotOf(ground));
    bz_Substance_UnregisterAll();
}

// The surface last shown stays remembered while it lives, whatever other material goes; once
// its last holder lets it go, SetMaterial answers as before any surface was shown and writes
// nothing into the freed record.
TEST_F(CarConsoleTest, SetMaterialForgetsTheShownSurfaceOnceItIsFreed)
{
    bz_Substance_RegisterBuiltIns();
    TestVehicle t;
    ASSERT_NE(t.car, nullptr);
    bzMaterial *ground = bz_CreateMaterialWithColour("Mud", 0xFF806040u);
    bzMaterial *other = bz_CreateMaterialWithColour("Gravel", 0xFF808080u);
    ASSERT_TRUE(ground && other);
    std::vector<bzDynFaceHit> faces;
    AddGround(faces, 0.0f, 5000.0f, 0.0f, ground);
    t.SetFaces(faces);
    for (int i = 0; i < 25; ++i)
        t.Step();
    EXPECT_EQ(Run("WhatMaterialAmIOn").rfind("\nSlip\t", 0), 0u);
    // Releasing a different material leaves the shown surface in place, so the next SetMaterial
    // still edits the ground.
    bz_ReleaseMaterial(other);
    EXPECT_EQ(Run("SetMaterial slip 0.5"), "");
    EXPECT_EQ(bz_PhysCar_GetOwnerSurface(ground)->slip, 0.5f);
    // A second holder's release leaves it alive and remembered.
    bz_AddRefMaterial(ground);
    bz_ReleaseMaterial(ground);
    EXPECT_EQ(Run("SetMaterial friction 0.5"), "");
    bz_ReleaseMaterial(ground);
    t.SetFaces({}); // the wheels' faces held it without a reference too
    EXPECT_EQ(Run("SetMaterial slip 0.25"), "Incorrect parameters\n");
    EXPECT_EQ(Run("SetMaterial rollingresistance 1"), "Incorrect parameters\n");
    bz_Substance_UnregisterAll();
}

// Random lines through the block reader: every value stays within its row's bounds.
TEST_F(CarConsoleTest, FuzzedBlocksKeepEveryValueInBounds)
{
    TestVehicle t;
    ASSERT_NE(t.car, nullptr);
    // The seed 87 fixes the random lines, so a failing round can be run again.
    TestRandom random(87);
    const char *words[] = {"on",    "off", "yes",  "M",      "a", "R",  "1e39",
                           "-1e39", "nan", "inf",  "-0.999", "0", "80", "80.5",
                           "100",   "-5",  "3000", "9",      "x", ""};
    FuzzRounds rounds(2000, 50, 300);
    for (int round = 0; rounds.Next(); ++round)
    {
        std::string text = "[DYNAMICS]\n<Console>\n";
        for (int l = 0; l < 20; ++l)
        {
            // The index runs to BZ_HANDLING_COUNT + 1, so 2 of every BZ_HANDLING_COUNT + 2 picks
            // become the unknown name "Nonsense".
            const int32_t index = static_cast<int32_t>(random.rng() % (BZ_HANDLING_COUNT + 2));
            text += index < BZ_HANDLING_COUNT ? bz_DynVehicle_HandlingName(index) : "Nonsense";
            // Each line gets 0 to 3 arguments, each either a listed word or a number from -1000.00
            // to 1000.00 in steps of 0.01.
            const int args = static_cast<int>(random.rng() % 4);
            for (int a = 0; a < args; ++a)
            {
                text += ' ';
                if (random.rng() % 2)
                    text += words[random.rng() % (sizeof words / sizeof *words)];
                else
                    text +=
                        std::to_string(static_cast<double>(random.rng() % 200001) / 100.0 - 1000.0);
            }
            text += '\n';
        }
        auto reader = ReaderOver(text, false, "CCFUZZ.TXT");
        // The section and the block's key name are read first, so CarConsole_ParseArgs starts at
        // the block's first line.
        ASSERT_TRUE(bz_Text_FindSection(reader, "DYNAMICS", 0));
        char key[256];
        ASSERT_TRUE(bz_Script_NextKeyName(reader, key));
        CarConsole_ParseArgs(reader, t.car);
        bz_Text_Close(reader);
        const bzHandlingValue *v = t.car->handling->values;
        for (int32_t i = 0; i < BZ_HANDLING_COUNT; ++i)
        {
            const bzHandlingRow *row = bz_CarConsole_Row(i);
            // Bounded rows must stay within min and max, and free rows must stay finite. Text rows
            // must be empty or one of their words. Rows of their own kind are not checked.
            switch (row->kind)
            {
            case BZ_HKIND_BOUNDED:
                EXPECT_GE(v[i].f, row->min) << bz_DynVehicle_HandlingName(i);
                EXPECT_LE(v[i].f, row->max) << bz_DynVehicle_HandlingName(i);
                break;
            case BZ_HKIND_FREE: EXPECT_TRUE(std::isfinite(v[i].f)) << i; break;
            case BZ_HKIND_ON_OFF:
            case BZ_HKIND_ON_ELSE_OFF:
            {
                const std::string s = Text(v[i]);
                EXPECT_TRUE(s.empty() || s == "on" || s == "on " || s == "off") << i << s;
                break;
            }
            case BZ_HKIND_GEAR_BOX:
                EXPECT_TRUE(Text(v[i]).empty() || Text(v[i]) == "A" || Text(v[i]) == "M");
                break;
            case BZ_HKIND_OWN: break;
            }
        }
        // The drive's torque curve and ratio table must stay finite too.
        for (float f : t.car->drive->torqueCurve)
            EXPECT_TRUE(std::isfinite(f));
        for (float f : t.car->drive->ratioTable)
            EXPECT_TRUE(std::isfinite(f));
    }
    std::remove("CCFUZZ.TXT");
}
} // namespace

namespace
{
// Every registered command, with a car and without, given no, one hostile and many hostile
// arguments: each answers and the console goes on working.
TEST_F(CarConsoleTest, EveryCommandTakesHostileArgumentsInItsStride)
{
    // The argument sets are none, a word, a number beyond the float range, a negative number, a
    // mixed hostile list, and twenty zeros.
    const char *argumentSets[] = {"",
                                  " zz",
                                  " 1e39",
                                  " -1",
                                  " nan 1e39 -7 zz ,,, 999999999999",
                                  " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"};
    // The first pass runs with a car and the second without one. The car is made with new so that
    // it can be absent and is deleted after the checks.
    for (int withCar = 1; withCar >= 0; --withCar)
    {
        TestVehicle *t = withCar ? new TestVehicle : nullptr;
        ResetConsole();
        bz_Console_SetPrintHook(CaptureConsolePrint);
        // The command list is read only after these two lines have run.
        bz_Console_ExecLine("debug");
        bz_Console_ExecLine("carhandling on");
        std::vector<std::string> names;
        const bzConsoleState *c = bz_Console_GetState();
        for (int32_t i = 0; i < c->commandCount; ++i)
            names.push_back(c->commands[i].name);
        // More than 110 names must be registered, so the sweep covers the full command set.
        ASSERT_GT(names.size(), 110u);
        for (const std::string &name : names)
        {
            // The renamer runs on a real folder and the window commands on the display; they
            // have tests of their own.
            if (name == "bz_MungeFiles" || name == "Close")
                continue;
            for (const char *args : argumentSets)
                RunConsoleLine((name + args).c_str());
        }
        bz_Console_ExecLine("pipe"); // a PIPE of the sweep is closed
        // The console still evaluates an expression after the whole sweep.
        EXPECT_EQ(RunConsoleLine("3*4"), "=12\n");
        if (t)
        {
            const bzHandlingValue *v = t->car->handling->values;
            // Whatever the sweep set, each bounded handling value of the car must still lie within
            // its row.
            for (int32_t i = 0; i < BZ_HANDLING_COUNT; ++i)
                if (bz_CarConsole_Row(i)->kind == BZ_HKIND_BOUNDED)
                {
                    EXPECT_GE(v[i].f, bz_CarConsole_Row(i)->min) << i;
                    EXPECT_LE(v[i].f, bz_CarConsole_Row(i)->max) << i;
                }
            delete t;
        }
    }
    // The sweep's save commands leave files named after their first argument, in upper case with
    // .CFG, so they are removed here.
    std::remove("ZZ.CFG");
    std::remove("1E39.CFG");
    std::remove("-1.CFG");
}
} // namespace
