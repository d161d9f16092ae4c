// A renderer table that records what the 2-D drawing asked of it: every rectangle, every text
// run (laid out through the run's own fill routine) and the pixels written to one watched image
// map. Install() clears the record and puts the recorder's slots in an empty table.
#pragma once

#include "device/RenderTable.h"
#include "models/ImgMap.h"
#include "render/Font.h"

#include <cstdint>
#include <string>
#include <vector>

namespace renderrecorder
{
struct Rect
{
    float x, y, w, h;
    uint32_t colour;
    const bz_IMGMAP *image;
};

struct Recorder
{
    static inline std::vector<Rect> rects;
    static inline std::vector<std::string> text;
    // The image map whose pixels are kept (none when null), asked at each lock and write.
    static inline bz_IMGMAP *(*watched)() = nullptr;
    // The watched image map's pixels as last written: each written pixel's colour, -1 unwritten.
    static inline std::vector<int64_t> pixels;
    static inline int32_t locks;

    static bool Watching(const bz_IMGMAP *image) { return watched && image == watched(); }
    static int32_t DrawRect(float x, float y, float w, float h, uint32_t colour, int32_t,
                            bz_IMGMAP *image, const float *)
    {
        rects.push_back({x, y, w, h, colour, image});
        return 0;
    }
    static void Print(bzTextRun *run)
    {
        text.emplace_back(run->start, run->end);
        std::vector<bzTextVertex> vertices(static_cast<size_t>(run->vertexCount));
        run->fill(run, vertices.data());
    }
    static int32_t Lock(bz_IMGMAP *image, int32_t)
    {
        if (!Watching(image))
            return 0;
        ++locks;
        pixels.assign(static_cast<size_t>(image->width) * image->height, -1);
        return 0;
    }
    static int32_t Unlock(bz_IMGMAP *) { return 0; }
    static int32_t Put(bz_IMGMAP *image, int32_t x, int32_t y, int32_t a, int32_t r, int32_t g,
                       int32_t b)
    {
        if (Watching(image))
            pixels[static_cast<size_t>(y) * image->width + x] =
                int64_t{a} << 24 | r << 16 | g << 8 | b;
        return 0;
    }
    // The recorded text runs, each followed by a bar.
    static std::string All()
    {
        std::string all;
        for (const std::string &t : text)
            all += t + "|";
        return all;
    }
    static void Clear()
    {
        rects.clear();
        text.clear();
        pixels.clear();
        locks = 0;
    }
    static void Install(bz_IMGMAP *(*watch)() = nullptr)
    {
        Clear();
        watched = watch;
        bzgRenderTable = {};
        bzgRenderTable.PDDraw2DRect = DrawRect;
        bzgRenderTable.PDAdd2DVertexList = Print;
        bzgRenderTable.PDLockImgMap = Lock;
        bzgRenderTable.PDUnlockImgMap = Unlock;
        bzgRenderTable.PDPutImgMapPixel = Put;
    }
};
} // namespace renderrecorder
