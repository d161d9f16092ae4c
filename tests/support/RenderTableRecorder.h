// A recording wrapper of the renderer table: each wrapped slot of bzgRenderTable is replaced by a
// thunk that appends the slot's name to a log and calls the back end's own function, so that a
// test can read the order in which the engine calls the slots. Empty slots stay empty.
#pragma once

#include "device/RenderTable.h"

#include <string>
#include <vector>

inline std::vector<std::string> &RenderTableLog()
{
    static std::vector<std::string> log;
    return log;
}

template <auto Slot> struct RenderSlotThunk;
template <typename R, typename... A, R (*PDRenderFunctionTable::*Slot)(A...)>
struct RenderSlotThunk<Slot>
{
    static inline R (*own)(A...) = nullptr;
    static inline const char *name = nullptr;
    static R Call(A... a)
    {
        RenderTableLog().push_back(name);
        return own(a...);
    }
};

template <auto Slot> void RecordRenderSlot(const char *name)
{
    using Thunk = RenderSlotThunk<Slot>;
    auto &slot = bzgRenderTable.*Slot;
    if (!slot || slot == &Thunk::Call)
        return;
    Thunk::own = slot;
    Thunk::name = name;
    slot = &Thunk::Call;
}

#define BZ_RECORD_SLOT(field) RecordRenderSlot<&PDRenderFunctionTable::field>(#field)

// Wraps the slots the engine's start-up, display changes, frames and shut-down call.
inline void RecordRenderTable()
{
    RenderTableLog().clear();
    BZ_RECORD_SLOT(PDPreStartup);
    BZ_RECORD_SLOT(PDInitWindow);
    BZ_RECORD_SLOT(PDInitImageResources);
    BZ_RECORD_SLOT(PDReleaseImageResources);
    BZ_RECORD_SLOT(PDMaterialCreated);
    BZ_RECORD_SLOT(PDCreateDisplayInterface);
    BZ_RECORD_SLOT(PDSetDisplayMode);
    BZ_RECORD_SLOT(PDCreate2DBuffers);
    BZ_RECORD_SLOT(PDRelease2DBuffers);
    BZ_RECORD_SLOT(PDInitEmitterData);
    BZ_RECORD_SLOT(PDCreateDeviceBuffers);
    BZ_RECORD_SLOT(PDReleaseDeviceBuffers);
    BZ_RECORD_SLOT(PDClearScreen);
    BZ_RECORD_SLOT(PDNote2DViewport);
    BZ_RECORD_SLOT(PDSetFrameShaderConstants);
    BZ_RECORD_SLOT(PDBeginScene);
    BZ_RECORD_SLOT(PDEndScene);
    BZ_RECORD_SLOT(PDSetAmbientLight);
    BZ_RECORD_SLOT(PDSetProjection);
    BZ_RECORD_SLOT(PDSetViewport);
    BZ_RECORD_SLOT(PDClearViewport);
    BZ_RECORD_SLOT(PDDisableLights);
    BZ_RECORD_SLOT(PDSetLight);
    BZ_RECORD_SLOT(PDSetWorldMatrix);
    BZ_RECORD_SLOT(PDSetDepthTest);
    BZ_RECORD_SLOT(PDDrawMaterialGroup);
    BZ_RECORD_SLOT(PDDrawSprites);
    BZ_RECORD_SLOT(PDPrepareSprites);
    BZ_RECORD_SLOT(PDEndItemDraw);
    BZ_RECORD_SLOT(PDDrawShadowVolume);
    BZ_RECORD_SLOT(PDDrawShadowOverlay);
    BZ_RECORD_SLOT(PDSetupGlowTarget);
    BZ_RECORD_SLOT(PDDraw2DRect);
    BZ_RECORD_SLOT(PDAdd2DVertexList);
    BZ_RECORD_SLOT(PDFlush2D);
    BZ_RECORD_SLOT(PDShowFrame);
    BZ_RECORD_SLOT(PDRebuildModelLists);
    BZ_RECORD_SLOT(PDSwapColourBytes);
    BZ_RECORD_SLOT(PDShutdownDisplay);
    BZ_RECORD_SLOT(PDPreShutdownDisplay);
}
#undef BZ_RECORD_SLOT
