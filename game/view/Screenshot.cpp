#include "game/view/Screenshot.h"

#include "core/Memory.h"
#include "device/RenderTable.h"
#include "render/FrameDriver.h"

#include <cstdio>
#include <cstring>

#include <png.h>

namespace
{
constexpr size_t kNameSize = 1024;

struct ScreenshotState
{
    char file[kNameSize];
    void (*realShow)();
    int32_t state;
};
ScreenshotState gShot;

void CaptureAndShow()
{
    void (*show)() = gShot.realShow;
    bzgRenderTable.PDShowFrame = show;
    // The whole display that was set up last, read back by its own back end.
    int32_t w = 0, h = 0;
    bz_Display_GetSize(&w, &h);
    const uint32_t bytes = static_cast<uint32_t>(w) * static_cast<uint32_t>(h) * 4;
    auto *rgba = w > 0 && h > 0 ? static_cast<uint8_t *>(bz_MemAlloc(bytes, 0)) : nullptr;
    gShot.state =
        rgba && bz_Display_ReadFrame(rgba, w, h) == 0 && Game_WritePng(gShot.file, w, h, rgba) ? 1
                                                                                               : -1;
    if (gShot.state < 0)
        std::fprintf(stderr, "tolvane: cannot write the picture %s\n", gShot.file);
    bz_MemFree(rgba);
    if (show)
        show();
}
} // namespace

int32_t Game_WritePng(const char *file, int32_t width, int32_t height, const uint8_t *rgba)
{
    FILE *out = std::fopen(file, "wb");
    if (!out)
        return 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info && setjmp(png_jmpbuf(png)) == 0;
    if (ok)
    {
        png_init_io(png, out);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                     8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int32_t y = 0; y < height; ++y)
            png_write_row(png, const_cast<png_bytep>(rgba + static_cast<size_t>(y) * width * 4));
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    ok = std::fclose(out) == 0 && ok;
    return ok ? 1 : 0;
}

int32_t Game_ArmScreenshot(const char *file)
{
    std::snprintf(gShot.file, sizeof gShot.file, "%s", file ? file : "");
    gShot.state = 0;
    // The one slot written after start-up, and only for one show. The picture has to be read
    // after the frame's last 2-D flush and before the present (a presented back buffer keeps
    // nothing), and a frame reaches the present by more than one way (the frame driver's present
    // and the still frame's own show), each through this slot: wrapping it catches all of them.
    // It is armed between frames on the main thread; the wrapper puts the back end's own show
    // back first and then calls it, so the installed back end is never switched and no other
    // caller sees anything but a slot that reads the frame and shows it.
    if (bzgRenderTable.PDShowFrame != CaptureAndShow)
    {
        gShot.realShow = bzgRenderTable.PDShowFrame;
        bzgRenderTable.PDShowFrame = CaptureAndShow;
    }
    return 0;
}

int32_t Game_ScreenshotState()
{
    return gShot.state;
}
