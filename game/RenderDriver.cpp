#include "game/RenderDriver.h"

#include "render/FrameDriver.h"

// The render driver opens the video mode here.
int32_t Render_Init()
{
    return 0;
}

void Render_Frame(float, float, GameContext *)
{
    // The viewports, the HUD and the front-end overlays are drawn here by the render driver;
    // what follows closes the engine frame.
    bz_Engine_FrameUpdate();
    bz_Engine_PresentFrame();
    bz_Engine_EndFrame();
}

// The render driver measures the machine; until then the lowest detail level.
int32_t Render_Benchmark()
{
    return 0;
}

void ViewPorts_UseFrontEndView() {}
void ViewPorts_UseGameView() {}
void ViewPorts_ShowThird(int32_t) {}
