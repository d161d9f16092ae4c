// A surface material as a level has one: written to a material file and loaded back from it
// by the material library (in a temporary folder that goes once it is loaded), carrying the
// substance slot it was given through bz_Substance_SetSlotOf before it was written. Released
// when it goes.
#pragma once

#include "device/MaterialRecord.h"
#include "models/Material.h"
#include "models/MaterialFile.h"
#include "physics/body/Substance.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

class LoadedMaterial
{
public:
    explicit LoadedMaterial(uint32_t slot, const char *name = "Ground")
    {
        const ScopedTempDir dir;
        bzMaterial *made = bz_CreateMaterial(name, 1);
        if (!made)
        {
            ADD_FAILURE() << "no material could be made";
            return;
        }
        EXPECT_EQ(bz_Substance_SetSlotOf(slot, made), 0);
        EXPECT_EQ(bz_SaveMaterial((std::string(name) + ".MTL").c_str(), made), 0);
        bz_ReleaseMaterial(made);
        material_ = bz_LoadMaterial(name);
        EXPECT_NE(material_, nullptr) << "the material file did not load";
    }
    ~LoadedMaterial() { bz_ReleaseMaterial(material_); }
    LoadedMaterial(const LoadedMaterial &) = delete;
    LoadedMaterial &operator=(const LoadedMaterial &) = delete;

    bzMaterial *get() const { return material_; }

private:
    bzMaterial *material_ = nullptr;
};
