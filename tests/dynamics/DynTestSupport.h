// Helpers of the dynamics tests: a fixture that brings the controller and the link pools up
// for each test and takes them down after it, a test object with an owner slot and fields of
// each kind (one behind a pointer), a log of the callbacks the controller makes, and the
// offsets of the object's fields from its slot.
#pragma once

#include "dynamics/controller/DynController.h"
#include "dynamics/controller/DynDependency.h"
#include "dynamics/controller/DynLink.h"
#include "dynamics/controller/DynPool.h"
#include "dynamics/Dynamics.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DynInner
{
    float values[4];
    DynInner *deeper;
};

struct DynObject
{
    bzDynSlot slot = nullptr; // the first word, as lumps and materials hold theirs
    float f[8] = {};
    int32_t i32 = 0;
    int16_t i16 = 0;
    int8_t i8 = 0;
    DynInner *inner = nullptr;
    uint8_t block[48] = {};

    // An object takes its element down with it, as lumps and materials do.
    DynObject() = default;
    ~DynObject()
    {
        if (slot && bz_DynCtl_IsUp())
            bz_DynCtl_DestroyElement(&slot);
    }
    DynObject(const DynObject &) = delete;
    DynObject &operator=(const DynObject &) = delete;
};

inline uint32_t OffsetOf(size_t offset)
{
    return static_cast<uint32_t>(offset);
}
#define DYN_OFFSET(field) OffsetOf(offsetof(DynObject, field))

inline std::vector<std::string> &DynLog()
{
    static std::vector<std::string> log;
    return log;
}

inline std::vector<std::string> TakeDynLog()
{
    std::vector<std::string> out;
    out.swap(DynLog());
    return out;
}

class DynTest : public ::testing::Test
{
protected:
    // A bare controller: the dynamics layer the start-up made (the mechanics and the others
    // hold classes and dependencies of the controller's) goes first, and is made again after.
    void SetUp() override
    {
        DynLog().clear();
        bz_Dynamics_Shutdown();
        bz_DynCtl_Shutdown();
        bz_Dyn_DestroyLinkPools();
        ASSERT_EQ(bz_DynCtl_Init(), 0);
        ASSERT_EQ(bz_Dyn_InitLinkPools(), 0);
    }
    void TearDown() override
    {
        bz_DynCtl_Shutdown();
        bz_Dyn_DestroyLinkPools();
        DynLog().clear();
        EXPECT_EQ(bz_Dynamics_Init(), 0);
    }

    // A base class of a new kind with float attributes on f[0..count-1] (indices 0..count-1).
    bzDynElementClass *FloatClass(int32_t count, const bzDynClassCallbacks *callbacks = nullptr)
    {
        bzDynElementClass *cls = bz_DynCtl_CreateBaseClass(bz_DynCtl_DefaultKind(0), callbacks);
        for (int32_t i = 0; i < count; ++i)
            EXPECT_EQ(bz_DynCtl_AddFloatAttribute(cls, DYN_OFFSET(f) + 4 * i), i);
        return cls;
    }
    static bzDynElement *ElementOf(const DynObject &o)
    {
        return static_cast<bzDynElement *>(o.slot);
    }
};

// A subscriber that logs "sub <name> <updated> <requested>" (hex masks).
inline void LogSubscriber(bzDynSlot *, bzDynSubscriber *, uint32_t updated, uint32_t requested,
                          bzDynDependency *)
{
    char text[64];
    std::snprintf(text, sizeof text, "sub %x %x", updated, requested);
    DynLog().push_back(text);
}
