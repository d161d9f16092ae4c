// Checks every back end's renderer table must pass: install fills all 106 slots but slot 81,
// which keeps what it held, and the two slots its back end does not have, which it clears;
// slots 22 and 23 hold the one empty function every back end shares, slot 24 the one shared
// empty function of its own type.
#pragma once

#include "console/Console.h"
#include "device/RenderTable.h"
#include "models/ModelLoad.h"
#include "render/RenderCommands.h"

#include <gtest/gtest.h>

#include <cstdarg>

#include <cstring>
#include <type_traits>

// The slots with arguments that a back end fills with an empty function: the slot's type is that
// of the front end's call, (viewport, lump) for slot 24 and (viewport) for slot 44, and slot 74
// takes none; an installer's function of another type does not compile.
static_assert(std::is_same_v<decltype(PDRenderFunctionTable::PDEndItemDraw),
                             void (*)(bzViewport *, bzLump *)>);
static_assert(
    std::is_same_v<decltype(PDRenderFunctionTable::PDViewportCreated), void (*)(bzViewport *)>);
static_assert(std::is_same_v<decltype(PDRenderFunctionTable::PDDisableLights), void (*)()>);

// The slots the poly-line drawing and the particle models call with arguments, and the glow
// parameters, have the types of those calls, so a back end's function of another type (an empty
// one without arguments) does not compile in them. Slot 80 calls its pass function with
// (argument, pass): the line slots and slot 94 are reached through a function of that type.
static_assert(std::is_same_v<decltype(PDRenderFunctionTable::PDFreeLineVertices), void (*)()>);
static_assert(
    std::is_same_v<decltype(PDRenderFunctionTable::PDUnlockLineVertices), void (*)(uint32_t)>);
static_assert(std::is_same_v<decltype(PDRenderFunctionTable::PDLockLineVertices),
                             void *(*)(uint32_t, int32_t)>);
static_assert(
    std::is_same_v<decltype(PDRenderFunctionTable::PDDrawLineStrip), void (*)(const bzLineDraw *)>);
static_assert(
    std::is_same_v<decltype(PDRenderFunctionTable::PDDrawLineList), void (*)(const bzLineDraw *)>);
static_assert(std::is_same_v<decltype(PDRenderFunctionTable::PDGetEffectParams),
                             void (*)(float *, uint32_t *, float *, float *)>);
static_assert(std::is_same_v<decltype(PDRenderFunctionTable::PDSetEffectParams),
                             void (*)(int32_t, uint32_t, float, float)>);
static_assert(
    std::is_same_v<decltype(PDRenderFunctionTable::PDSetObjectLighting), void (*)(const bzM34 *)>);
static_assert(
    std::is_same_v<decltype(PDRenderFunctionTable::PDDrawMesh),
                   void (*)(bzMaterial *, const bzM34 *, void (*)(void *, int32_t), void *)>);

inline const char *RenderTableMarker()
{
    return "marker";
}

inline void ExpectTableFilledButThree(void (*install)(PDRenderFunctionTable *), int nullA,
                                      int nullB)
{
    constexpr int kSlots = 106;
    constexpr int kKept = 81;
    PDRenderFunctionTable table = {};
    install(&table);
    void *slots[kSlots];
    static_assert(sizeof slots == sizeof table);
    std::memcpy(slots, &table, sizeof slots);
    for (int i = 0; i < kSlots; ++i)
    {
        SCOPED_TRACE(i);
        if (i == kKept || i == nullA || i == nullB)
            EXPECT_EQ(slots[i], nullptr);
        else
            EXPECT_NE(slots[i], nullptr);
    }
    const auto shared = reinterpret_cast<void *>(&PDSharedEmptySlot);
    EXPECT_EQ(slots[22], shared);
    EXPECT_EQ(slots[23], shared);
    EXPECT_EQ(slots[24], reinterpret_cast<void *>(&PDSharedEmptyItemSlot));

    // Installed over a table full of another back end's slots: slot 81 keeps what it held, the
    // two slots this back end does not have are cleared, every other slot is its own.
    void *marked[kSlots];
    auto marker = reinterpret_cast<void *>(&RenderTableMarker);
    for (void *&slot : marked)
        slot = marker;
    PDRenderFunctionTable held;
    std::memcpy(&held, marked, sizeof held);
    install(&held);
    std::memcpy(marked, &held, sizeof marked);
    for (int i = 0; i < kSlots; ++i)
    {
        SCOPED_TRACE(i);
        if (i == kKept)
            EXPECT_EQ(marked[i], marker);
        else
            EXPECT_EQ(marked[i], slots[i]);
    }
}

// Installing a table writes nothing of the display's: the console's video report keeps the
// source it had and the model loader its ".mdx" reader (a back end names both when it sets up a
// display). Whatever else an installer writes is its own test's to say.
inline int gRenderTableVideoAsks = 0;
inline bzModel *RenderTableMdxMarker(const char *, uint32_t)
{
    return nullptr;
}
inline void ExpectInstallLeavesTheDisplaysSources(void (*install)(PDRenderFunctionTable *))
{
    gRenderTableVideoAsks = 0;
    bz_Render_SetVideoInfoSource([](bzVideoInfo *) { ++gRenderTableVideoAsks; });
    const auto savedLoader = bzgModel_mdxLoader;
    bzgModel_mdxLoader = RenderTableMdxMarker;
    PDRenderFunctionTable table = {};
    install(&table);
    EXPECT_EQ(bzgModel_mdxLoader, &RenderTableMdxMarker);
    bzgModel_mdxLoader = savedLoader;
    bz_Console_SetPrintHook([](const char *, va_list) {});
    ConsoleCmd_Video(0, nullptr);
    bz_Console_SetPrintHook(nullptr);
    bz_Render_SetVideoInfoSource(nullptr);
    EXPECT_EQ(gRenderTableVideoAsks, 1);
}
