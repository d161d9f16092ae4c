// The mechanics tests' fixture: the controller, link pools, contact pools and the mechanics up
// for each test; lumps with unit-box bodies.
#pragma once

#include "collision/Form.h"
#include "collision/Shape.h"
#include "dynamics/mechanics/CollisionParams.h"
#include "dynamics/mechanics/DynSync.h"
#include "dynamics/controller/DynLink.h"
#include "dynamics/mechanics/MechContacts.h"
#include "dynamics/mechanics/MechFrame.h"
#include "dynamics/mechanics/MechState.h"
#include "dynamics/mechanics/Mechanics.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "physics/Physics.h"
#include "scene/Lump.h"

#include "TestVectors.h"

#include <gtest/gtest.h>

#include <vector>

// A network table that registers every message type the synchronisation's start gives it and
// has no session: what bz_DynSync_Init needs to make its message pool where nothing is sent.
inline const bzDynSyncNetwork *TypeTakingSyncNetwork()
{
    static const bzDynSyncNetwork table = {
        nullptr,
        nullptr,
        [](const char *, bzDynSyncHandler, int32_t, uint8_t, uint32_t) { return 0; },
        nullptr,
        nullptr,
        nullptr};
    return &table;
}

class MechTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(bz_DynCtl_Init(), 0);
        ASSERT_EQ(bz_Dyn_InitLinkPools(), 0);
        ASSERT_EQ(bz_Phys_CreateContactPools(), 0);
        ASSERT_EQ(bz_Mech_Init(), 0);
    }
    void TearDown() override
    {
        for (bzLump *l : lumps_)
        {
            if (bz_Mech_Body(l))
                bz_Mech_DestroyElement(l, 1);
            bz_Lump_Destroy(l);
        }
        for (bzForm *f : forms_)
            bz_Form_Free(f);
        bz_Mech_Shutdown();
        bz_Phys_FreeContactPools();
        bz_Dyn_DestroyLinkPools();
        bz_DynCtl_Shutdown();
    }
    // A box form over (lo)-(hi).
    bzForm *BoxForm(bzV3 lo, bzV3 hi)
    {
        bzForm *f = bz_Form_Alloc(nullptr, BZ_SHAPE_ALIGNED_CUBOID);
        static_cast<bzBoundedShape *>(f->firstShape)->bounds = bzBox{lo, hi};
        bz_Form_CalcBounds(f, 1);
        forms_.push_back(f);
        return f;
    }
    bzLump *Lump()
    {
        bzLump *l = bz_Lump_Create(0, "m");
        lumps_.push_back(l);
        return l;
    }
    // A lump with a body on a unit box (0,0,0)-(1,1,1).
    bzLump *BodyLump()
    {
        bzLump *l = Lump();
        EXPECT_EQ(bz_Mech_CreateBody(l, nullptr, BoxForm(V(0, 0, 0), V(1, 1, 1))), l);
        return l;
    }
    // Puts the body (and its lump, when it is a mechanics element) at the point, unrotated.
    static void MoveTo(bzLump *l, bzV3 at)
    {
        BZDObject *b = bz_Mech_Body(l);
        b->startTransform = *bz_M34_Identity();
        b->startTransform.row[3] = at;
        if (b->transform)
            *b->transform = b->startTransform;
    }
    static const bzV3 &WhereIs(bzLump *l)
    {
        const BZDObject *b = bz_Mech_Body(l);
        return (b->transform ? b->transform : &b->startTransform)->row[3];
    }
    std::vector<bzLump *> lumps_;
    std::vector<bzForm *> forms_;
};
