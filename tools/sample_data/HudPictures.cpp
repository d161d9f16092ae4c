// The HUD's pictures: shapes in picture pixels, sampled 4 x 4 a pixel so that their edges are
// smooth, laid over button faces and panels.
#include "HudPictures.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace sample
{
namespace
{
// ---------------------------------------------------------------------------------------------
// Shapes: a test of a point in picture pixels

using Shape = std::function<bool(float x, float y)>;

// The part of the pixel (x, y) the shape covers, 0 to 1.
float Coverage(const Shape &shape, int32_t x, int32_t y)
{
    int32_t in = 0;
    for (int32_t j = 0; j < 4; ++j)
        for (int32_t i = 0; i < 4; ++i)
            in += shape(static_cast<float>(x) + (static_cast<float>(i) + 0.5f) * 0.25f,
                        static_cast<float>(y) + (static_cast<float>(j) + 0.5f) * 0.25f)
                      ? 1
                      : 0;
    return static_cast<float>(in) / 16.0f;
}

Rgba Mix(Rgba under, Rgba over, float amount)
{
    return {under.r + (over.r - under.r) * amount, under.g + (over.g - under.g) * amount,
            under.b + (over.b - under.b) * amount, under.a + (over.a - under.a) * amount};
}

Shape Bar(float x0, float y0, float x1, float y1)
{
    return [=](float x, float y) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
}

// A triangle with its base upright at xBase and its point at xPoint, centred on cy.
Shape Arrowhead(float xBase, float xPoint, float cy, float half)
{
    return [=](float x, float y)
    {
        const float t = (x - xBase) / (xPoint - xBase);
        return t >= 0.0f && t <= 1.0f && std::fabs(y - cy) <= half * (1.0f - t);
    };
}

float SegmentDistance(float x, float y, float x0, float y0, float x1, float y1)
{
    const float dx = x1 - x0, dy = y1 - y0;
    float t = ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy);
    t = std::clamp(t, 0.0f, 1.0f);
    const float ex = x0 + t * dx - x, ey = y0 + t * dy - y;
    return std::sqrt(ex * ex + ey * ey);
}

// A stroke through the points, thickness wide.
Shape Stroke(std::vector<std::pair<float, float>> points, float thickness)
{
    return [points, thickness](float x, float y)
    {
        for (size_t i = 0; i + 1 < points.size(); ++i)
            if (SegmentDistance(x, y, points[i].first, points[i].second, points[i + 1].first,
                                points[i + 1].second) <= thickness * 0.5f)
                return true;
        return false;
    };
}

Shape Ring(float cx, float cy, float inner, float outer)
{
    return [=](float x, float y)
    {
        const float r = std::hypot(x - cx, y - cy);
        return r >= inner && r <= outer;
    };
}

Shape Disc(float cx, float cy, float radius)
{
    return Ring(cx, cy, -1.0f, radius);
}

// A polygon by the even-odd rule.
Shape Polygon(std::vector<std::pair<float, float>> points)
{
    return [points](float x, float y)
    {
        bool inside = false;
        for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++)
        {
            const auto [xi, yi] = points[i];
            const auto [xj, yj] = points[j];
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
                inside = !inside;
        }
        return inside;
    };
}

Shape Union(std::vector<Shape> shapes)
{
    return [shapes](float x, float y)
    {
        for (const Shape &s : shapes)
            if (s(x, y))
                return true;
        return false;
    };
}

// Text in the built-in font as a shape.
Shape Lettering(const Label &label)
{
    return [label](float x, float y) {
        return label.Covers(static_cast<int32_t>(std::floor(x)),
                            static_cast<int32_t>(std::floor(y)));
    };
}

// ---------------------------------------------------------------------------------------------
// Faces and panels

enum class State
{
    Out,
    Over,
    In,
    InOver,
};

struct Look
{
    Rgba face;
    Rgba light; // the bevel's top and left
    Rgba dark;  // its bottom and right
    Rgba ink;   // the symbol
};

Look LookOf(State state)
{
    switch (state)
    {
    case State::Over:
        return {{74, 92, 138, 235}, {190, 200, 230, 255}, {24, 28, 40, 255}, {255, 214, 96, 255}};
    case State::In:
        return {{28, 32, 44, 235}, {16, 18, 26, 255}, {130, 140, 165, 255}, {110, 232, 120, 255}};
    case State::InOver:
        return {{40, 52, 76, 235}, {16, 18, 26, 255}, {160, 172, 200, 255}, {170, 255, 170, 255}};
    case State::Out: break;
    }
    return {{50, 58, 78, 235}, {150, 160, 188, 255}, {18, 22, 30, 255}, {226, 230, 240, 255}};
}

// A bevelled face, rounded at the corners; pressed faces light from below.
PixelFunction Face(int32_t w, int32_t h, State state, Shape symbol)
{
    const Look look = LookOf(state);
    return [=](int32_t x, int32_t y)
    {
        const float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
        const float fw = static_cast<float>(w), fh = static_cast<float>(h);
        // Corners cut round, 3 pixels.
        const float cx = std::clamp(fx, 3.0f, fw - 3.0f), cy = std::clamp(fy, 3.0f, fh - 3.0f);
        if (std::hypot(fx - cx, fy - cy) > 3.0f)
            return Rgba{0, 0, 0, 0};
        Rgba c = Shade(look.face, 18.0f * (0.5f - fy / fh));
        if (x < 2 || y < 2)
            c = look.light;
        else if (x >= w - 2 || y >= h - 2)
            c = look.dark;
        if (symbol)
            c = Mix(c, look.ink, Coverage(symbol, x, y));
        return c;
    };
}

// A panel: a dark glass plate with a light rim, rounded at its top corners.
PixelFunction Panel(int32_t w, int32_t h, Shape marks = {})
{
    return [=](int32_t x, int32_t y)
    {
        const float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
        const float fw = static_cast<float>(w);
        const float cx = std::clamp(fx, 10.0f, fw - 10.0f), cy = std::max(fy, 10.0f);
        const float d = std::hypot(fx - cx, fy - cy);
        if (d > 10.0f)
            return Rgba{0, 0, 0, 0};
        const float t = static_cast<float>(y) / static_cast<float>(h);
        Rgba c{24.0f + 14.0f * (1.0f - t), 28.0f + 16.0f * (1.0f - t), 40.0f + 22.0f * (1.0f - t),
               210.0f};
        const bool rim = d > 8.0f || x < 2 || x >= w - 2;
        if (rim)
            c = Rgba{120, 132, 164, 255};
        if (marks)
            c = Mix(c, Rgba{10, 12, 18, 255}, Coverage(marks, x, y));
        return c;
    };
}

// ---------------------------------------------------------------------------------------------
// The transport symbols in a 32 x 32 button

Shape TransportSymbol(const std::string &button)
{
    constexpr float kTop = 9.0f, kBottom = 23.0f, kMid = 16.0f, kHalf = 7.0f;
    auto bar = [&](float x0, float x1) { return Bar(x0, kTop, x1, kBottom); };
    auto left = [&](float base, float point) { return Arrowhead(base, point, kMid, kHalf); };
    if (button == "BackToStart")
        return Union({bar(8.0f, 11.0f), left(24.0f, 11.0f)});
    if (button == "Rewind")
        return Union({left(16.0f, 5.0f), left(27.0f, 16.0f)});
    if (button == "Reverse")
        return left(22.0f, 9.0f);
    if (button == "FrameRetreat")
        return Union({left(20.0f, 8.0f), bar(21.0f, 24.0f)});
    if (button == "Pause")
        return Union({bar(10.0f, 14.0f), bar(18.0f, 22.0f)});
    if (button == "FrameAdvance")
        return Union({bar(8.0f, 11.0f), left(12.0f, 24.0f)});
    if (button == "Play")
        return left(10.0f, 23.0f);
    if (button == "FFWD")
        return Union({left(5.0f, 16.0f), left(16.0f, 27.0f)});
    if (button == "GoToEnd")
        return Union({left(8.0f, 21.0f), bar(21.0f, 24.0f)});
    if (button == "ZoomIn" || button == "ZoomOut")
    {
        // A magnifying glass with a plus or a minus in its lens.
        std::vector<Shape> parts = {Ring(13.5f, 13.5f, 5.8f, 8.0f),
                                    Stroke({{19.5f, 19.5f}, {25.5f, 25.5f}}, 3.2f),
                                    Bar(10.0f, 12.6f, 17.0f, 14.4f)};
        if (button == "ZoomIn")
            parts.push_back(Bar(12.6f, 10.0f, 14.4f, 17.0f));
        return Union(parts);
    }
    if (button == "Sequence")
    {
        // A film camera: its body, two reels and the lens.
        return Union({Bar(6.0f, 14.0f, 20.0f, 23.0f), Disc(9.5f, 10.5f, 3.2f),
                      Disc(16.5f, 10.5f, 3.2f), Arrowhead(20.0f, 27.0f, 18.5f, 4.5f)});
    }
    if (button == "OK")
    {
        Label ok{"OK", 7, 9, 1, {}};
        return Lettering(ok);
    }
    return {};
}

// "In", "Out", "Selected" and "InSelected" at the end of a tape picture's name, after the name
// of a button that has a symbol ("ZoomInSelected" is the zoom-in button, over) or the slider.
bool SplitState(const std::string &leaf, std::string *button, State *state)
{
    const std::pair<const char *, State> suffixes[] = {
        {"InSelected", State::InOver},
        {"Selected", State::Over},
        {"Out", State::Out},
        {"In", State::In},
    };
    for (const auto &[suffix, s] : suffixes)
    {
        const std::string end = suffix;
        if (leaf.size() <= end.size() ||
            leaf.compare(leaf.size() - end.size(), end.size(), end) != 0)
            continue;
        const std::string base = leaf.substr(0, leaf.size() - end.size());
        if (base == "Slider" || TransportSymbol(base))
        {
            *button = base;
            *state = s;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Pointers and sights

// The pointer: a white arrow outlined in black, its tip at the middle of a 64 x 64 picture (the
// HUD draws pictures centred on their place, so the tip points at the mouse); a badge at its
// lower right tells the replay's free camera states apart.
constexpr float kTip = 32.0f;

PixelFunction Pointer(Shape badge, Rgba badgeColour)
{
    std::vector<std::pair<float, float>> outline = {{1.0f, 1.0f},   {1.0f, 22.0f},  {6.5f, 17.0f},
                                                    {10.5f, 26.0f}, {14.0f, 24.5f}, {10.0f, 15.5f},
                                                    {17.0f, 15.5f}};
    for (auto &[x, y] : outline)
    {
        x += kTip - 1.0f;
        y += kTip - 1.0f;
    }
    const Shape inside = Polygon(outline);
    std::vector<std::pair<float, float>> closed = outline;
    closed.push_back(outline.front());
    const Shape edge = Stroke(closed, 1.8f);
    return [=](int32_t x, int32_t y)
    {
        Rgba c{0, 0, 0, 0};
        c = Mix(c, Rgba{255, 255, 255, 255}, Coverage(inside, x, y));
        c = Mix(c, Rgba{0, 0, 0, 255}, Coverage(edge, x, y));
        if (badge)
            c = Mix(c, badgeColour, Coverage(badge, x, y));
        return c;
    };
}

// The scope's sight: clear inside the ring, the ring dark, black outside it, heavy posts from
// the ring inward and fine cross hairs through the middle.
PixelFunction ScopeSight(float alpha)
{
    return [alpha](int32_t x, int32_t y)
    {
        const float dx = static_cast<float>(x) - 255.5f, dy = static_cast<float>(y) - 255.5f;
        const float r = std::sqrt(dx * dx + dy * dy);
        if (r > 250.0f)
            return Rgba{0, 0, 0, 255};
        if (r > 238.0f)
            return Rgba{22, 22, 24, 255};
        const float ax = std::fabs(dx), ay = std::fabs(dy);
        const bool post = (ax < 3.0f && ay > 120.0f) || (ay < 3.0f && ax > 120.0f);
        const bool hair = (ax < 0.75f || ay < 0.75f) && r > 6.0f;
        if (post || hair)
            return Rgba{8, 8, 8, alpha};
        return Rgba{0, 0, 0, 0};
    };
}

PixelFunction Crosshair(Rgba ink)
{
    return [ink](int32_t x, int32_t y)
    {
        const int32_t dx = std::abs(x - 32), dy = std::abs(y - 32);
        const bool line = (dx < 1 && dy > 4 && dy < 28) || (dy < 1 && dx > 4 && dx < 28);
        Rgba c = ink;
        c.a = line ? 255.0f : 0.0f;
        return c;
    };
}

// ---------------------------------------------------------------------------------------------
// The rest

// Value noise smoothed between the corners of cells of the size: -1 .. 1.
float SmoothNoise(int32_t x, int32_t y, int32_t cell, uint32_t salt)
{
    const int32_t cx = x / cell, cy = y / cell;
    const float fx = static_cast<float>(x % cell) / static_cast<float>(cell);
    const float fy = static_cast<float>(y % cell) / static_cast<float>(cell);
    const float sx = fx * fx * (3.0f - 2.0f * fx), sy = fy * fy * (3.0f - 2.0f * fy);
    const float top = Noise(cx, cy, salt) + (Noise(cx + 1, cy, salt) - Noise(cx, cy, salt)) * sx;
    const float bottom =
        Noise(cx, cy + 1, salt) + (Noise(cx + 1, cy + 1, salt) - Noise(cx, cy + 1, salt)) * sx;
    return top + (bottom - top) * sy;
}

// The "MEAT" screen: raw flesh, dark red, its grain marbled with paler fat and darker veins,
// round with a ragged edge (it is drawn turning on black).
PixelFunction Meat()
{
    return [](int32_t x, int32_t y)
    {
        const float dx = static_cast<float>(x) - 127.5f, dy = static_cast<float>(y) - 127.5f;
        const float r = std::sqrt(dx * dx + dy * dy);
        const float angle = std::atan2(dy, dx);
        const float ragged =
            116.0f + 7.0f * std::sin(angle * 5.0f) + 4.0f * std::sin(angle * 13.0f);
        if (r > ragged)
            return Rgba{0, 0, 0, 0};
        const float warp = 22.0f * SmoothNoise(x, y, 32, 72) + 8.0f * SmoothNoise(x, y, 11, 73);
        const float grain =
            std::sin((static_cast<float>(x) * 0.7f + static_cast<float>(y) * 0.4f + warp) * 0.16f);
        const float tone = SmoothNoise(x, y, 9, 74);
        Rgba c{118.0f + 30.0f * tone, 16.0f + 6.0f * tone, 22.0f + 6.0f * tone, 255.0f};
        if (grain > 0.78f)
            c = Mix(c, Rgba{222, 164, 150, 255}, (grain - 0.78f) / 0.22f); // fat
        else if (grain < -0.86f)
            c = Mix(c, Rgba{52, 4, 10, 255}, 0.75f); // a vein
        // A wet sheen over the middle, darker toward the cut edge.
        c = Shade(c, 18.0f * (1.0f - r / ragged) - 10.0f);
        const float edge = std::clamp((ragged - r) / 6.0f, 0.0f, 1.0f);
        return Mix(Rgba{40, 2, 4, 255}, c, edge);
    };
}

// The "REPLAY" caption: a red recording dot and the word, outlined so that it reads over any
// scene.
PixelFunction ReplayCaption(int32_t &width, int32_t &height)
{
    width = 224;
    height = 48;
    const Label word{"REPLAY", 46, 3, 3, {250, 244, 236, 255}};
    return [word](int32_t x, int32_t y)
    {
        const float dx = static_cast<float>(x) - 22.5f, dy = static_cast<float>(y) - 23.5f;
        const float r = std::sqrt(dx * dx + dy * dy);
        if (r < 12.0f)
            return Rgba{210, 72, 60, 255}; // a warm red, apart from the cross hair's
        if (r < 14.0f)
            return Rgba{20, 0, 0, 255};
        if (word.Covers(x, y))
            return word.colour;
        for (int32_t j = -2; j <= 2; ++j)
            for (int32_t i = -2; i <= 2; ++i)
                if (word.Covers(x + i, y + j))
                    return Rgba{20, 0, 0, 230};
        return Rgba{0, 0, 0, 0};
    };
}

PixelFunction Mark(bool tick)
{
    const Shape shape = tick ? Stroke({{2.5f, 8.5f}, {6.0f, 12.5f}, {13.5f, 3.0f}}, 2.6f)
                             : Union({Stroke({{3.0f, 3.0f}, {13.0f, 13.0f}}, 2.6f),
                                      Stroke({{13.0f, 3.0f}, {3.0f, 13.0f}}, 2.6f)});
    const Rgba ink = tick ? Rgba{70, 210, 90, 255} : Rgba{230, 56, 44, 255};
    return [=](int32_t x, int32_t y)
    {
        Rgba c = ink;
        c.a = 255.0f * Coverage(shape, x, y);
        return c;
    };
}

// A sequence button of the view pop-up: the view's number, large.
PixelFunction SequenceButton(int32_t number)
{
    const std::string digits = std::to_string(number);
    const Label label = CentredLabel(digits, 56, 56, {});
    const Shape shape = Lettering(label);
    return Face(56, 56, State::Out, shape);
}

// A front-end button frame: a face with a light border; selected frames are brighter, pressed
// darker. The button's text is drawn over it.
PixelFunction ButtonFrame(Rgba face, int32_t w, int32_t h)
{
    return [face, w, h](int32_t x, int32_t y)
    {
        if (x < 2 || y < 2 || x >= w - 2 || y >= h - 2)
            return Rgba{200, 204, 220, 255};
        Rgba c = Shade(face, 24.0f * (1.0f - static_cast<float>(y) / static_cast<float>(h)));
        c.a = 220.0f;
        return c;
    };
}

// The score sheet's scroll bar: arrows, track and thumb, 16 pixels wide.
PixelFunction ScrollPart(const std::string &leaf, int32_t &width, int32_t &height)
{
    width = 16;
    height = 16;
    State state = State::Out;
    std::string lower = leaf;
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("selected") != std::string::npos)
        state = State::Over;
    else if (lower.find("pressed") != std::string::npos || lower.ends_with("_in"))
        state = State::In;
    if (lower == "scrollbar_mid")
        return [](int32_t x, int32_t)
        {
            const bool edge = x < 2 || x >= 14;
            return edge ? Rgba{120, 124, 150, 230} : Rgba{40, 44, 60, 200};
        };
    if (lower.starts_with("scrollbar_top"))
        return Face(16, 16, state, Polygon({{8.0f, 4.0f}, {13.0f, 11.0f}, {3.0f, 11.0f}}));
    if (lower.starts_with("scrollbar_bot"))
        return Face(16, 16, state, Polygon({{3.0f, 5.0f}, {13.0f, 5.0f}, {8.0f, 12.0f}}));
    height = 24;
    return Face(16, 24, state,
                Union({Bar(4.0f, 8.0f, 12.0f, 9.0f), Bar(4.0f, 11.5f, 12.0f, 12.5f),
                       Bar(4.0f, 15.0f, 12.0f, 16.0f)}));
}
} // namespace

PixelFunction HudPicture(const std::string &name, int32_t &width, int32_t &height)
{
    const std::string leaf = name.substr(name.find_last_of('\\') + 1);
    // The front end's button frames carry no label: the button's text is drawn over them.
    if (leaf.rfind("BUTTON", 0) == 0 || leaf.rfind("RADIO_BUTTON", 0) == 0)
    {
        const bool radio = leaf[0] == 'R';
        width = radio ? 128 : 256;
        height = radio ? 32 : 64;
        Rgba face{40, 52, 78};
        if (leaf.find("SELECTED") != std::string::npos)
            face = {70, 98, 150};
        else if (leaf.find("PRESSED") != std::string::npos)
            face = radio ? Rgba{150, 110, 40} : Rgba{30, 38, 58};
        return ButtonFrame(face, width, height);
    }
    if (leaf == "CROSSHAIR" || leaf == "CROSSHAIR_DISABLED")
    {
        width = height = 64;
        return Crosshair(leaf == "CROSSHAIR" ? Rgba{255, 40, 30} : Rgba{140, 140, 140});
    }
    if (leaf == "CROSSHAIR_SCOPE" || leaf == "CROSSHAIR_SCOPE_DISABLED")
    {
        width = height = 512;
        return ScopeSight(leaf == "CROSSHAIR_SCOPE" ? 255.0f : 160.0f);
    }
    if (leaf == "MOUSE_POINTER")
    {
        width = height = 64;
        return Pointer({}, {});
    }
    if (name.find("MOUSE\\") != std::string::npos)
    {
        // The replay's free camera: a ring when it rides a moving mount, a dot on a fixed one,
        // a cross when it is on none.
        width = height = 64;
        const float b = kTip + 23.0f; // the badge's middle
        if (leaf == "MOVING_MOUNT")
            return Pointer(Ring(b, b, 3.5f, 6.5f), {80, 200, 255, 255});
        if (leaf == "STATIC_MOUNT")
            return Pointer(Disc(b, b, 5.0f), {255, 210, 80, 255});
        return Pointer(Union({Stroke({{b - 4.5f, b - 4.5f}, {b + 4.5f, b + 4.5f}}, 2.6f),
                              Stroke({{b + 4.5f, b - 4.5f}, {b - 4.5f, b + 4.5f}}, 2.6f)}),
                       {240, 60, 50, 255});
    }
    if (leaf == "RESULTS_TICK" || leaf == "RESULTS_CROSS")
    {
        width = height = 16;
        return Mark(leaf == "RESULTS_TICK");
    }
    if (leaf == "MEAT")
    {
        width = height = 256;
        return Meat();
    }
    if (leaf == "REPLAY")
        return ReplayCaption(width, height);
    if (leaf.rfind("Scroll", 0) == 0)
        return ScrollPart(leaf, width, height);
    // The panels of the tape transport, sized to hold their buttons (which stand 32 pixels
    // apart), and the front end's pop-up.
    if (leaf == "TTPanel")
    {
        // The slider's groove runs at x 32 to 309, 36 below the panel's top.
        width = 336;
        height = 115;
        return Panel(width, height, Bar(30.0f, 34.0f, 311.0f, 39.0f));
    }
    if (leaf == "ViewPanel")
    {
        width = 200;
        height = 115;
        return Panel(width, height);
    }
    if (leaf == "ExitPanel")
    {
        width = 100;
        height = 115;
        return Panel(width, height);
    }
    if (leaf == "PopupPanel")
    {
        width = 288;
        height = 352;
        return Panel(width, height);
    }
    if (leaf == "POPUP")
    {
        width = 256;
        height = 128;
        return Panel(width, height);
    }
    if (leaf == "TTTab")
    {
        // The tab that shows where the closed panel comes from: an upward chevron.
        width = 96;
        height = 24;
        return Panel(width, height, Stroke({{38.0f, 17.0f}, {48.0f, 8.0f}, {58.0f, 17.0f}}, 3.0f));
    }
    if (leaf.rfind("Sequence", 0) == 0 && leaf.size() > 8 &&
        std::isdigit(static_cast<unsigned char>(leaf[8])))
    {
        width = height = 56;
        return SequenceButton(std::stoi(leaf.substr(8)));
    }
    std::string button;
    State state = State::Out;
    if (SplitState(leaf, &button, &state))
    {
        if (button == "Slider")
        {
            width = 12;
            height = 28;
            return Face(width, height, state, Bar(4.0f, 6.0f, 8.0f, 22.0f));
        }
        const Shape symbol = TransportSymbol(button);
        if (symbol)
        {
            width = height = 32;
            return Face(width, height, state, symbol);
        }
    }
    Fail("no picture is drawn for the HUD image " + name);
}
} // namespace sample
