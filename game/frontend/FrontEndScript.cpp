#include "game/frontend/FrontEndScript.h"

#include "core/Error.h"
#include "core/Memory.h"
#include "core/Strings.h"
#include "game/common/DataPaths.h"
#include "game/common/TextTable.h"
#include "device/MaterialRecord.h"
#include "models/ImgMap.h"
#include "models/Material.h"
#include "text/Text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

FrontEndScripts gFrontEndScripts = {};

namespace
{
constexpr const char *kScreenNames[FRONTEND_SCREEN_SLOTS] = {
    "SPLASH_PUB",    "SPLASH_DEV", "SPLASH_PROD", "MAINMENUFULL", nullptr,
    "MAINMENUPAUSE", nullptr,      "OPTIONS",     "SCORES",       "SCHEMATIC",
    nullptr,         "FIRSTRUN",   nullptr,       nullptr,        "FORENSIC_WARNING",
    "ANNOUNCE",      "POLLING",    "HELP",        nullptr};
constexpr int32_t kLineSize = 256;
constexpr int32_t kIncludeLimit = 8;

void Report(int32_t line, const char *caption, const char *format, const char *value)
{
    bzgErrorFile = "FrontEnd";
    bzgErrorLine = line;
    bz_ReportError(caption, format, value);
}

// The file that a text data name stands for ("DATA\FRONTEND\XGRID.TXT"), for the messages
// that name it.
void DataFileName(char *out, size_t size, const char *name, const char *folder)
{
    char path[GAME_PATH_SIZE];
    if (!Path_MakeDataPath(path, name, folder))
        std::snprintf(path, sizeof path, "%s", name);
    std::snprintf(out, size, "%s%s", path, std::strchr(name, '.') ? "" : ".TXT");
}

// A number a position (or a colour) can hold: finite and within the range of a pixel
// coordinate, so that it converts to a whole number.
bool FitsInt32(float v)
{
    return std::isfinite(v) && v >= -2147483648.0f && v < 2147483648.0f;
}

// A script's lines, read one at a time; blank lines and "//" comments are skipped.
struct LineReader
{
    const char *text;
    int32_t size;
    int32_t position;
    char line[kLineSize];
    const char *name = nullptr;   // the data name of the file, for the messages
    const char *folder = nullptr; // and its folder
    int32_t lineStart = 0;        // where the line last taken starts in the text

    // The number of the line last taken, counted from 1 (a CR LF pair or a lone CR or LF
    // ends a line).
    int32_t LineNumber() const
    {
        int32_t n = 1;
        for (int32_t i = 0; i < lineStart && i < size; ++i)
            if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= size || text[i + 1] != '\n')))
                ++n;
        return n;
    }
    // A number of the line last taken that is out of range: reported with the file's name and
    // the line's number.
    void ReportOutOfRange(const char *number) const
    {
        char file[GAME_PATH_SIZE + 8];
        DataFileName(file, sizeof file, name ? name : "", folder);
        bzgErrorFile = "FrontEnd";
        bzgErrorLine = __LINE__;
        bz_ReportError("Number out of range in front-end script",
                       "File = %s, Line = %d, Number = %s", file, LineNumber(), number);
    }

    // The next line without taking it; null at the end.
    const char *Peek()
    {
        int32_t p = position;
        return Next(&p);
    }
    const char *Take() { return Next(&position, &lineStart); }
    const char *Next(int32_t *p, int32_t *startOut = nullptr)
    {
        while (*p < size)
        {
            int32_t start = *p;
            int32_t end = start;
            while (end < size && text[end] != '\n' && text[end] != '\r')
                ++end;
            *p = end;
            while (*p < size && (text[*p] == '\n' || text[*p] == '\r'))
                ++*p;
            if (startOut)
                *startOut = start;
            while (start < end && (text[start] == ' ' || text[start] == '\t'))
                ++start;
            while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t'))
                --end;
            if (end == start || (end - start >= 2 && text[start] == '/' && text[start + 1] == '/'))
                continue;
            const int32_t n = end - start < kLineSize - 1 ? end - start : kLineSize - 1;
            std::memcpy(line, text + start, static_cast<size_t>(n));
            line[n] = 0;
            return line;
        }
        return nullptr;
    }
    // A value line, taken; null at the end, and for a keyword line in its place (the field
    // then keeps its content). A line in brackets is a value to a name, a text key or a word;
    // for a number it holds no digits and leaves the field as it was.
    const char *Value()
    {
        const char *l = Take();
        if (!l || l[0] == '<')
            return nullptr;
        return l;
    }
    // A value line for a float: a section line in its place is no value either.
    const char *FloatValue()
    {
        const char *l = Value();
        return l && l[0] == '[' ? nullptr : l;
    }
    // The first token of the value line: split at the first comma, blank or tab.
    bool Word(char *out)
    {
        const char *l = Value();
        if (!l)
            return false;
        size_t n = std::strcspn(l, ", \t");
        n = n < kLineSize - 1 ? n : kLineSize - 1;
        std::memcpy(out, l, n);
        out[n] = 0;
        return true;
    }
    // A whole number in any of the forms "%i" reads: decimal, hex after "0x", octal after a
    // leading "0"; a line that holds no number leaves the field as it was (true when stored).
    bool Int(int32_t *out)
    {
        const char *l = Value();
        if (!l)
            return false;
        char *end = nullptr;
        const long v = std::strtol(l, &end, 0);
        if (end == l)
            return false;
        *out = static_cast<int32_t>(v);
        return true;
    }
    void Float(float *out)
    {
        if (const char *l = FloatValue())
            *out = std::strtof(l, nullptr);
    }
    // Reports number n (from 0) of the line last taken as out of range.
    void RefuseLastNumber(int32_t n = 0) const
    {
        const char *at = line;
        for (int32_t i = 0; i < n && *at; ++i)
        {
            at += std::strcspn(at, ", \t");
            at += std::strspn(at, ", \t");
        }
        char number[kLineSize];
        std::snprintf(number, sizeof number, "%.*s", static_cast<int>(std::strcspn(at, ", \t")),
                      at);
        ReportOutOfRange(number);
    }
    // Up to n numbers of one line that each fit a whole number; the count read, -1 (reported)
    // when one does not fit.
    int32_t WholeFloats(float *out, int32_t n)
    {
        const int32_t count = Floats(out, n);
        for (int32_t i = 0; i < count; ++i)
            if (!FitsInt32(out[i]))
            {
                RefuseLastNumber(i);
                return -1;
            }
        return count;
    }
    // A float that a position holds: a number beyond a pixel coordinate's range (an infinity,
    // a NaN, 3e9) is reported and refused (false), and the field keeps its content.
    bool PositionFloat(float *out)
    {
        const char *l = FloatValue();
        if (!l)
            return true;
        const float v = std::strtof(l, nullptr);
        if (!FitsInt32(v))
        {
            RefuseLastNumber();
            return false;
        }
        *out = v;
        return true;
    }
    // Up to n numbers of one line; the count read.
    int32_t Floats(float *out, int32_t n)
    {
        const char *l = FloatValue();
        int32_t count = 0;
        while (l && count < n)
        {
            char *end = nullptr;
            const float v = std::strtof(l, &end);
            if (end == l)
                break;
            out[count++] = v;
            l = end;
            while (*l == ',' || *l == ' ' || *l == '\t')
                ++l;
        }
        return count;
    }
};

bool Is(const char *a, const char *b)
{
    return bz_StrCompareNoCase(a, b) == 0;
}

int32_t FindScreen(const char *name)
{
    for (int32_t i = 0; i < FRONTEND_SCREEN_SLOTS; ++i)
        if (kScreenNames[i] && Is(kScreenNames[i], name))
            return i;
    Report(__LINE__, "Couldn't find front-end screen to hyper-link to", "Screen = %s", name);
    return -1;
}

// A screen name line read and looked up: the screen's index, -1 (reported) when unknown.
int32_t FrontEnd_FindScreen(LineReader &r)
{
    char word[kLineSize];
    return r.Word(word) ? FindScreen(word) : -1;
}

uint32_t Pack(const float *c, int32_t n)
{
    auto byte = [](float v) { return static_cast<uint32_t>(static_cast<int32_t>(v)) & 0xFFu; };
    const uint32_t a = n >= 4 ? byte(c[3]) : 0xFFu;
    return a << 24 | byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]);
}

void ReadAction(LineReader &r, FrontEndAction *action)
{
    char word[kLineSize];
    if (!r.Word(word))
        return;
    static const struct
    {
        const char *name;
        int32_t kind;
    } kinds[] = {{"INACTIVE", 0},
                 {"JUMP", 1},
                 {"ONE_WAY_JUMP", 2},
                 {"BACK", 3},
                 {"EXIT", 4},
                 {"PROCEED", 5},
                 {"ABORT", 6},
                 {"CALLBACK", 7},
                 {"SELECT", 8},
                 {"SELECT_MAIN", 9},
                 {"SELECT_SECONDARY", 10},
                 {"TRIGGERED", 14}};
    for (const auto &k : kinds)
        if (Is(word, k.name))
        {
            action->kind = k.kind;
            if (k.kind == FRONTEND_JUMP || k.kind == FRONTEND_ONE_WAY_JUMP ||
                k.kind == FRONTEND_TRIGGERED)
                action->target = FrontEnd_FindScreen(r);
            else if (k.kind == FRONTEND_CALLBACK && r.Word(word))
                action->callback = FrontEnd_FindActionCallback(word);
            return;
        }
    Report(__LINE__, "Couldn't understand action in front-end script", "Action = %s", word);
}

bz_IMGMAP *LoadImage(const char *folder, const char *name)
{
    char path[GAME_PATH_SIZE];
    if (!Path_MakeDataPath(path, name, folder))
        return nullptr;
    return bz_GetImgMap(path);
}

} // namespace

void FrontEnd_SizeFromContent(FrontEndElement *e)
{
    const bz_IMGMAP *image = FrontEnd_MaterialImage(e->image);
    if (e->text || !image)
        e->width = e->height = 0;
    else
    {
        e->width = image->width;
        e->height = image->height;
    }
}

namespace
{

void ReadPosition(LineReader &r, FrontEndPosition *p)
{
    char word[kLineSize];
    static const struct
    {
        const char *name;
        int32_t value;
    } verbs[] = {{"LEFT", 0},   {"TOP", 0},   {"LOWER", 0}, {"CENTRE", 1},  {"RIGHT", 2},
                 {"BOTTOM", 2}, {"UPPER", 2}, {"GRID", 3},  {"RELATIVE", 4}};
    auto verb = [&](int32_t limit) -> int32_t
    {
        if (!r.Word(word))
            return -1;
        for (int32_t i = 0; i < limit; ++i)
            if (Is(word, verbs[i].name))
                return verbs[i].value;
        Report(__LINE__, "Couldn't understand positioning verb", "Verb = %s", word);
        return -1;
    };
    // The rule is read whole into a copy: with a number out of range the position keeps all
    // it held before, not a part of the new rule.
    FrontEndPosition q = *p;
    bool numbers = true;
    const int32_t anchor = verb(9);
    if (anchor >= 0)
        q.anchor = anchor;
    if (anchor == 3)
        numbers = r.PositionFloat(&q.grid) && numbers;
    else if (anchor == 4)
        r.Int(&q.tag);
    numbers = r.PositionFloat(&q.offset) && numbers;
    const int32_t align = verb(7);
    if (align >= 0)
        q.align = align;
    numbers = r.PositionFloat(&q.sizeFraction) && numbers;
    if (numbers)
        *p = q;
}

void ReadColour(LineReader &r, FrontEndElement *e)
{
    char word[kLineSize];
    if (!r.Word(word))
        return;
    const FrontEndScripts &g = gFrontEndScripts;
    // Each reader sets the corner and says whether it did: a palette index outside the palette
    // or a colour line that does not read leaves the corner at its previous colour.
    auto index = [&](uint32_t *corner)
    {
        int32_t i = -1;
        r.Int(&i);
        if (i < 0 || i >= g.paletteCount)
            return false;
        *corner = g.palette[i];
        return true;
    };
    auto rgb = [&](uint32_t *corner, int32_t n)
    {
        float c[4] = {0, 0, 0, 255};
        if (r.WholeFloats(c, n) != n)
            return false;
        *corner = Pack(c, n);
        return true;
    };
    if (Is(word, "SINGLEINDEX") || Is(word, "SINGLERGB") || Is(word, "SINGLERGBA"))
    {
        uint32_t c = 0;
        const bool read =
            Is(word, "SINGLEINDEX") ? index(&c) : rgb(&c, Is(word, "SINGLERGB") ? 3 : 4);
        if (read)
            for (uint32_t &corner : e->colours)
                corner = c;
    }
    else if (Is(word, "MULTIPLEINDEX"))
        for (uint32_t &corner : e->colours)
            index(&corner);
    else if (Is(word, "MULTIPLERGB") || Is(word, "MULTIPLERGBA"))
        for (uint32_t &corner : e->colours)
            rgb(&corner, Is(word, "MULTIPLERGB") ? 3 : 4);
    else
        Report(__LINE__, "Couldn't understand colour", "Colour = %s", word);
}

void ReadScale(LineReader &r, FrontEndElement *e)
{
    char word[kLineSize];
    if (!r.Word(word))
        return;
    const float w = static_cast<float>(e->width), h = static_cast<float>(e->height);
    const float aspect = FRONTEND_VIEW_WIDTH / FRONTEND_VIEW_HEIGHT;
    if (Is(word, "CROP") || Is(word, "FLUSH") || Is(word, "FILL"))
    {
        // An element without a size (no picture, or a text, which is 0 x 0) has nothing to fit
        // to the view: dividing by its size would give infinite scales and positions, so its
        // scales stay as they were.
        if (w <= 0.0f || h <= 0.0f)
            return;
        if (Is(word, "CROP"))
            e->scaleX = e->scaleY =
                w / h > aspect ? FRONTEND_VIEW_HEIGHT / h : FRONTEND_VIEW_WIDTH / w;
        else if (Is(word, "FLUSH"))
            e->scaleX = e->scaleY = w / h >= aspect ? 1024.0f / w : 768.0f / h;
        else
        {
            e->scaleX = 1024.0f / w;
            e->scaleY = 768.0f / h;
        }
    }
    else if (Is(word, "NONE"))
        e->scaleX = e->scaleY = 1.0f;
    else if (Is(word, "EXPLICIT") || Is(word, "RELATIVE"))
    {
        float s[2] = {e->scaleX, e->scaleY};
        if (r.Floats(s, 2) == 2)
        {
            e->scaleX = s[0];
            e->scaleY = s[1];
        }
    }
    else
        Report(__LINE__, "Couldn't understand scaling verb", "Verb = %s", word);
}

// A splash picture made for the display's size ("name_width_height") when there is one, else
// the plain one. Both are looked for as any picture is (texture or image file, in the texture
// folder or the front end's), so a sized splash kept as a texture file is found too.
bzMaterial *MakeSplashMaterial(const char *name)
{
    char sized[kLineSize + 32];
    std::snprintf(sized, sizeof sized, "%s_%d_%d", name,
                  static_cast<int32_t>(FrontEnd_DisplayWidth()),
                  static_cast<int32_t>(FrontEnd_DisplayHeight()));
    if (bzMaterial *material = FrontEnd_MakeImageMaterial(sized, "Splash", "FrontEnd", 1.0f))
        return material;
    return FrontEnd_MakeImageMaterial(name, "Splash", "FrontEnd", 1.0f);
}

void ReadTiming(LineReader &r, FrontEndElement *e)
{
    char word[kLineSize];
    if (!r.Word(word))
        return;
    if (Is(word, "SUSTAIN"))
    {
        e->timing = 1;
        r.Float(&e->sustain);
    }
    else if (Is(word, "WAIT"))
        e->timing = 3;
    else if (Is(word, "ADSR"))
    {
        e->timing = 2;
        r.Float(&e->startDelay);
        float t[4] = {e->attack, e->decay, e->sustain, e->release};
        if (r.Floats(t, 4) == 4)
        {
            e->attack = t[0];
            e->decay = t[1];
            e->sustain = t[2];
            e->release = t[3];
        }
        r.Floats(e->levels, 3);
    }
    else
        Report(__LINE__, "Couldn't understand timind mode", "Mode = %s", word);
}

void SetDefaults(FrontEndElement *e)
{
    *e = {};
    for (uint32_t &c : e->colours)
        c = 0xFFFFFFFFu;
    e->alpha = 1.0f;
    e->scaleX = e->scaleY = 1.0f;
    e->x.anchor = e->x.align = e->y.anchor = e->y.align = 1;
    for (int32_t &m : e->customMoves)
        m = -1;
}

// The keywords of one element; stops before the next section.
void FrontEnd_ParseElement(LineReader &r, FrontEndScreen *screen, FrontEndElement *e, int32_t index)
{
    SetDefaults(e);
    char word[kLineSize];
    while (const char *peek = r.Peek())
    {
        if (peek[0] == '[')
            break;
        char key[kLineSize];
        std::snprintf(key, sizeof key, "%s", r.Take());
        if (Is(key, "<TAGTEXT>") || Is(key, "<METATAGTEXT>"))
        {
            if (const char *l = r.Value())
            {
                bz_MemFree(e->text);
                e->text = nullptr;
                if (Is(key, "<TAGTEXT>"))
                    Text_Format(l, &e->text);
                else
                    e->text = bz_StrDup(l);
            }
            e->kind = Is(key, "<TAGTEXT>") ? FRONTEND_KIND_TEXT : FRONTEND_KIND_META_TEXT;
            FrontEnd_SizeFromContent(e);
            FrontEnd_ResolveElement(e);
        }
        else if (Is(key, "<DISPLAYITEM>"))
        {
            if (r.Word(word))
                e->draw = FrontEnd_FindDrawCallback(word);
            e->kind = FRONTEND_KIND_ITEM;
            FrontEnd_SizeFromContent(e);
            FrontEnd_ResolveElement(e);
        }
        else if (Is(key, "<MOVE>"))
        {
            r.Float(&e->moveDelay);
            r.Float(&e->moveDuration);
        }
        else if (Is(key, "<BUTTON>") || Is(key, "<RADIO_BUTTON>"))
        {
            // A size that is not given leaves that half-extent as it was.
            int32_t w = 0, h = 0;
            if (r.Int(&w))
                e->hitHalfWidth = w / 2;
            if (r.Int(&h))
                e->hitHalfHeight = h / 2;
            e->flags |=
                FRONTEND_FLAG_BUTTON | (Is(key, "<RADIO_BUTTON>") ? FRONTEND_FLAG_RADIO : 0u);
        }
        else if (Is(key, "<TINT>"))
        {
            // A component that is not given keeps the tint's previous value.
            int32_t c[3] = {static_cast<int32_t>(e->tint >> 16 & 0xFFu),
                            static_cast<int32_t>(e->tint >> 8 & 0xFFu),
                            static_cast<int32_t>(e->tint & 0xFFu)};
            for (int32_t &v : c)
                r.Int(&v);
            e->tint = 0xFF000000u | (c[0] & 0xFFu) << 16 | (c[1] & 0xFFu) << 8 | (c[2] & 0xFFu);
            e->flags |= FRONTEND_FLAG_TINTED;
        }
        else if (Is(key, "<IMAGEMAP>") || Is(key, "<SPLASHIMAGEMAP>"))
        {
            if (r.Word(word))
            {
                bz_ReleaseMaterial(e->image);
                bz_ReleaseMaterial(e->mask);
                const bool splash = Is(key, "<SPLASHIMAGEMAP>");
                e->image = splash ? MakeSplashMaterial(word)
                                  : FrontEnd_MakeImageMaterial(word, "Splash", "FrontEnd", 1.0f);
                e->mask = nullptr;
                if (splash && e->image)
                {
                    FrontEnd_ReleaseSplash();
                    gFrontEndScripts.splash = bz_AddRefMaterial(e->image);
                }
                if (!splash)
                {
                    // The mask is looked for as the picture is; a missing one is no error.
                    char mask[kLineSize + 2];
                    std::snprintf(mask, sizeof mask, "%ss", word);
                    e->mask = FrontEnd_MakeImageMaterial(mask, "Splash", "FrontEnd", 1.0f);
                }
                // A splash picture that is not there is no error: the element is left without
                // a picture and the front end keeps the splash it had.
                if (!e->image && !splash)
                    Report(__LINE__, "Couldn't open imagemap", "Name = %s", word);
            }
            // Only a plain picture makes the element an image: a splash picture leaves the
            // display kind as it was (a text or a drawn item keeps showing as such).
            if (!Is(key, "<SPLASHIMAGEMAP>"))
                e->kind = FRONTEND_KIND_IMAGE;
            // A splash picture gives the element its size even when the element has a text; a
            // plain picture leaves a text's element at the text's size.
            if (const bz_IMGMAP *image = FrontEnd_MaterialImage(e->image);
                image && (!e->text || Is(key, "<SPLASHIMAGEMAP>")))
            {
                e->width = image->width;
                e->height = image->height;
            }
        }
        else if (Is(key, "<ALPHA>"))
            r.Float(&e->alpha);
        else if (Is(key, "<BLEND_MODE>"))
        {
            static const char *const modes[] = {"NORMAL",      "ADDITIVE",  "MODULATE",
                                                "SUBTRACTIVE", "SHADOWMAP", "SPECULARMAP"};
            if (r.Word(word))
                for (int32_t i = 0; i < 6; ++i)
                    if (Is(word, modes[i]))
                        e->blendMode = i;
        }
        else if (Is(key, "<TIMING>"))
            ReadTiming(r, e);
        else if (Is(key, "<SFX>"))
        {
            if (r.Word(word) && !Is(word, "NONE"))
                Report(__LINE__, "Couldn't understand special effects", "SFX = %s", word);
            e->sfx = 0;
        }
        else if (Is(key, "<FONT>"))
        {
            r.Int(&e->font);
            FrontEnd_SizeFromContent(e);
            FrontEnd_ResolveElement(e);
        }
        else if (Is(key, "<FLAGS>"))
        {
            int32_t f = static_cast<int32_t>(e->flags);
            r.Int(&f);
            e->flags = static_cast<uint32_t>(f);
        }
        else if (Is(key, "<COLOUR>"))
            ReadColour(r, e);
        else if (Is(key, "<SCALE>"))
            ReadScale(r, e);
        else if (Is(key, "<X_POSITION>"))
            ReadPosition(r, &e->x);
        else if (Is(key, "<Y_POSITION>"))
            ReadPosition(r, &e->y);
        else if (Is(key, "<ALT_X_POSITION>"))
            ReadPosition(r, &e->altX);
        else if (Is(key, "<ALT_Y_POSITION>"))
            ReadPosition(r, &e->altY);
        else if (Is(key, "<ROTATION>"))
            r.Float(&e->rotation);
        else if (Is(key, "<ACTION>"))
            ReadAction(r, &e->action);
        else if (Is(key, "<TAG>"))
        {
            int32_t tag = -1;
            r.Int(&tag);
            if (tag >= 0 && tag < FRONTEND_TAGS)
                gFrontEndScripts.tags[tag] = index;
        }
        else if (Is(key, "<USERDATA>"))
            r.Int(&e->userData);
        else if (Is(key, "<CUSTOMMOVE>"))
        {
            static const char *const directions[] = {"LEFT", "RIGHT", "UP", "DOWN"};
            int32_t d = -1;
            if (r.Word(word))
            {
                for (int32_t i = 0; i < 4; ++i)
                    if (Is(word, directions[i]))
                        d = i;
                if (d < 0)
                    Report(__LINE__, "Couldn't understand custom move direction", "Direction = %s",
                           word);
            }
            // A missing element number leaves that direction's move as it was.
            int32_t target = -1;
            if (r.Int(&target) && d >= 0)
                e->customMoves[d] = target;
        }
        else if (Is(key, "<INITIAL_SELECTION>"))
            screen->initialSelection = index;
        else if (Is(key, "<HIDDEN>"))
            e->flags2 |= FRONTEND_FLAG2_HIDDEN;
        else if (Is(key, "<CONTROL_ACTION>"))
        {
            static const char *const controls[] = {"CONTROL_LEFT",   "CONTROL_RIGHT",
                                                   "CONTROL_UP",     "CONTROL_DOWN",
                                                   "CONTROL_ACCEPT", "CONTROL_BACK"};
            int32_t c = -1;
            if (r.Word(word))
                for (int32_t i = 0; i < 6; ++i)
                    if (Is(word, controls[i]))
                        c = i;
            if (r.Word(word) && c >= 0)
                e->controls[c] = FrontEnd_FindActionCallback(word);
        }
        else if (Is(key, "<TILE>"))
            r.Int(&e->tiles);
        else if (Is(key, "<FULLSCREEN_VIEWPORT>"))
            e->flags2 |= FRONTEND_FLAG2_FULL_SCREEN;
        else if (Is(key, "<WIDTH>"))
        {
            r.Int(&e->width);
            e->flags |= FRONTEND_FLAG_WIDTH;
        }
        else
        {
            Report(__LINE__, "Couldn't understand element in front-end sub-script", "Name = %s",
                   key);
            // The element ends here: its remaining keyword lines are passed over.
            while (const char *l = r.Peek())
            {
                if (l[0] == '[')
                    break;
                r.Take();
            }
            break;
        }
    }
    // A picture drawn against the whole display is stretched over it, on top of its own scale.
    if (e->flags2 & FRONTEND_FLAG2_FULL_SCREEN)
        if (const bz_IMGMAP *image = FrontEnd_MaterialImage(e->image);
            image && image->width > 0 && image->height > 0)
        {
            e->scaleX *= FrontEnd_DisplayWidth() / static_cast<float>(image->width);
            e->scaleY *= FrontEnd_DisplayHeight() / static_cast<float>(image->height);
        }
    FrontEnd_ResolveElement(e);
}

void ReadBackground(LineReader &r, FrontEndScreen *screen)
{
    char word[kLineSize];
    screen->skyFadeIn = 0.5f;
    while (const char *peek = r.Peek())
    {
        if (peek[0] == '[')
            break;
        char key[kLineSize];
        std::snprintf(key, sizeof key, "%s", r.Take());
        if (Is(key, "<TEXTURE_1>") || Is(key, "<TEXTURE_2>"))
        {
            if (!r.Word(word))
                continue;
            bz_IMGMAP *&slot = Is(key, "<TEXTURE_1>") ? screen->sky1 : screen->sky2;
            if (slot)
                bz_ReleaseImgMap(slot);
            slot = LoadImage("FrontEnd\\sky", word);
        }
        else if (Is(key, "<FADE_IN>"))
            r.Float(&screen->skyFadeIn);
        else if (Is(key, "<KILL>"))
            screen->skyMode = 0;
        else if (Is(key, "<SUPPRESS>"))
            screen->skyMode = 1;
    }
}

// Loads one grid or the palette; reading stops at the first line that does not fit.
void LoadGrid(int32_t which, const char *name)
{
    FrontEndScripts &g = gFrontEndScripts;
    g.gridCounts[which] = 0;
    bzTextReader *reader = Path_OpenDataTextFile(name, "FRONTEND");
    if (!reader)
    {
        // The file's name beside its index, so that a data folder without it says what is
        // missing.
        char file[GAME_PATH_SIZE + 8];
        DataFileName(file, sizeof file, name, "FRONTEND");
        bzgErrorFile = "FrontEnd";
        bzgErrorLine = __LINE__;
        bz_ReportError("Couldn't open grid file", "Index = %d, File = %s", which, file);
        return;
    }
    LineReader r{
        reinterpret_cast<const char *>(reader->text), reader->size, 0, {}, name, "FRONTEND"};
    while (g.gridCounts[which] < FRONTEND_GRID_SIZE)
    {
        float v = 0.0f;
        if (r.WholeFloats(&v, 1) != 1)
            break;
        g.grids[which][g.gridCounts[which]++] = v;
    }
    bz_Text_Close(reader);
}

void LoadPalette()
{
    FrontEndScripts &g = gFrontEndScripts;
    bz_MemFree(g.palette);
    g.palette = nullptr;
    g.paletteCount = 0;
    bzTextReader *reader = Path_OpenDataTextFile("COLOURS", nullptr);
    if (!reader)
    {
        char file[GAME_PATH_SIZE + 8];
        DataFileName(file, sizeof file, "COLOURS", nullptr);
        Report(__LINE__, "Couldn't open colour file", "Name = %s", file);
        return;
    }
    LineReader r{
        reinterpret_cast<const char *>(reader->text), reader->size, 0, {}, "COLOURS", nullptr};
    uint32_t colours[FRONTEND_MAX_COLOURS];
    int32_t count = 0;
    float c[4];
    while (count < FRONTEND_MAX_COLOURS && r.WholeFloats(c, 4) == 4)
        colours[count++] = Pack(c, 4);
    bz_Text_Close(reader);
    if (count == 0)
        return;
    g.palette = static_cast<uint32_t *>(bz_MemAlloc(static_cast<uint32_t>(count) * 4u, 0));
    if (!g.palette)
        return;
    std::memcpy(g.palette, colours, static_cast<size_t>(count) * 4u);
    g.paletteCount = count;
}
} // namespace

const char *FrontEnd_ScreenName(int32_t index)
{
    return index >= 0 && index < FRONTEND_SCREEN_SLOTS ? kScreenNames[index] : nullptr;
}

void FrontEnd_LoadLayoutFiles()
{
    LoadGrid(0, "XGRID");
    LoadGrid(1, "YGRID");
    LoadPalette();
}

int32_t FrontEnd_ToPixel(double v)
{
    if (!(v == v))
        return 0;
    if (v <= -2147483648.0)
        return INT32_MIN;
    if (v >= 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(v);
}

int32_t FrontEnd_ResolvePosition(const FrontEndPosition *p, int32_t axis, int32_t size, float frame)
{
    const FrontEndScripts &g = gFrontEndScripts;
    // The terms are added in double: within the range of a whole number each converts as the
    // float sums did.
    double base = 0.0;
    switch (p->anchor)
    {
    case 0: base = FrontEnd_ToPixel(p->offset); break;
    case 1: base = FrontEnd_ToPixel(static_cast<double>(p->offset + frame * 0.5f)); break;
    case 2: base = FrontEnd_ToPixel(static_cast<double>(p->offset + frame)); break;
    case 3:
    {
        const int32_t count = g.gridCounts[axis];
        if (count < 2)
            break;
        const float at = FitsInt32(p->grid) ? p->grid : 0.0f;
        int32_t i = static_cast<int32_t>(at);
        float f = at - static_cast<float>(i);
        // The pair read must lie in the grid: the coordinate is held to its last pair.
        if (i < 0)
        {
            i = 0;
            f = 0.0f;
        }
        else if (i > count - 2)
        {
            i = count - 2;
            f = 1.0f;
        }
        const float *grid = g.grids[axis];
        base = static_cast<double>(FrontEnd_ToPixel(
                   static_cast<double>((grid[i] * (1.0f - f) + grid[i + 1] * f) * frame))) +
               FrontEnd_ToPixel(p->offset);
        break;
    }
    case 4:
    {
        // The tagged element of the screen being loaded, as it stands now.
        const int32_t tag = p->tag;
        int32_t at = 0;
        if (gFrontEndScripts.loading && tag >= 0 && tag < FRONTEND_TAGS && g.tags[tag] >= 0 &&
            g.tags[tag] < FRONTEND_MAX_ELEMENTS)
        {
            const FrontEndElement &t = gFrontEndScripts.loading[g.tags[tag]];
            at = axis == 0 ? t.x.resolved : t.y.resolved;
        }
        base = FrontEnd_ToPixel(static_cast<double>(static_cast<float>(at) + p->offset));
        break;
    }
    default: break;
    }
    const int32_t self = p->align == 1 ? size / 2 : p->align == 2 ? size : 0;
    return FrontEnd_ToPixel(
        base - (static_cast<double>(self) +
                FrontEnd_ToPixel(static_cast<double>(static_cast<float>(size) * p->sizeFraction))));
}

void FrontEnd_ResolveElement(FrontEndElement *e)
{
    const bool full = (e->flags2 & FRONTEND_FLAG2_FULL_SCREEN) != 0;
    const float fw = full ? FrontEnd_DisplayWidth() : FRONTEND_VIEW_WIDTH;
    const float fh = full ? FrontEnd_DisplayHeight() : FRONTEND_VIEW_HEIGHT;
    const int32_t w =
        FrontEnd_ToPixel(static_cast<double>(static_cast<float>(e->width) * e->scaleX));
    const int32_t h =
        FrontEnd_ToPixel(static_cast<double>(static_cast<float>(e->height) * e->scaleY));
    e->x.resolved = FrontEnd_ResolvePosition(&e->x, 0, w, fw);
    e->y.resolved = FrontEnd_ResolvePosition(&e->y, 1, h, fh);
    e->altX.resolved = FrontEnd_ResolvePosition(&e->altX, 0, w, fw);
    e->altY.resolved = FrontEnd_ResolvePosition(&e->altY, 1, h, fh);
    e->left = static_cast<float>(e->x.resolved);
    e->top = static_cast<float>(e->y.resolved);
    e->right = static_cast<float>(static_cast<double>(e->x.resolved) + w);
    e->bottom = static_cast<float>(static_cast<double>(e->y.resolved) + h);
    e->centreX = static_cast<float>(static_cast<double>(e->x.resolved) + w / 2);
    e->centreY = static_cast<float>(static_cast<double>(e->y.resolved) + h / 2);
}

void FrontEnd_LoadScreen(FrontEndScreen *screen, const char *name, FrontEndElement *buffer)
{
    FrontEndScripts &g = gFrontEndScripts;
    // A script that is being read already is not read again inside itself.
    for (int32_t i = 0; i < g.includeDepth; ++i)
        if (Is(g.including[i], name))
        {
            Report(__LINE__, "Couldn't understand element in front-end script",
                   "Script = %s, Name = [INCLUDE]", name);
            return;
        }
    // Includes nest at most kIncludeLimit deep; a deeper one is reported and not read.
    if (g.includeDepth >= kIncludeLimit)
    {
        Report(__LINE__, "Couldn't understand element in front-end script",
               "Script = %s, Name = [INCLUDE]", name);
        return;
    }
    bzTextReader *reader = Path_OpenDataTextFile(name, "FRONTEND");
    if (!reader)
    {
        Report(__LINE__, "Couldn't open front-end script", "Name = %s", name);
        return;
    }
    std::snprintf(g.including[g.includeDepth++], sizeof g.including[0], "%s", name);
    FrontEndElement *const outer = gFrontEndScripts.loading;
    gFrontEndScripts.loading = buffer;
    LineReader r{
        reinterpret_cast<const char *>(reader->text), reader->size, 0, {}, name, "FRONTEND"};
    char word[kLineSize];
    while (screen->count < FRONTEND_MAX_ELEMENTS)
    {
        const char *l = r.Take();
        if (!l)
            break;
        // Only a section heading starts a section: a stray value or keyword line between
        // sections is passed over on the way to the next heading.
        if (l[0] != '[')
            continue;
        char heading[kLineSize];
        std::snprintf(heading, sizeof heading, "%s", l);
        if (Is(heading, "[VERSION]"))
        {
            int32_t v = 0;
            r.Int(&v);
        }
        else if (Is(heading, "[TIMED]"))
        {
            // A keyword line in place of the duration keeps the duration the screen has (0 on a
            // new screen).
            r.Float(&screen->timedDuration);
            ReadAction(r, &screen->timedAction);
        }
        else if (Is(heading, "[BACKGROUND]"))
            ReadBackground(r, screen);
        else if (Is(heading, "[BACK_LINK]"))
            screen->backLink = FrontEnd_FindScreen(r);
        else if (Is(heading, "[INITIAL_SELECTION]"))
            r.Int(&screen->initialSelection);
        else if (Is(heading, "[ELEMENT]"))
        {
            FrontEnd_ParseElement(r, screen, &buffer[screen->count], screen->count);
            ++screen->count;
        }
        else if (Is(heading, "[MOUSEPOINTER]"))
            screen->flags |= 1u;
        else if (Is(heading, "[ENTRY_ACTION]") || Is(heading, "[EXIT_ACTION]") ||
                 Is(heading, "[LOAD_ACTION]") || Is(heading, "[FREE_ACTION]"))
        {
            FrontEndActionFn fn = r.Word(word) ? FrontEnd_FindActionCallback(word) : nullptr;
            if (Is(heading, "[ENTRY_ACTION]"))
                screen->entry = fn;
            else if (Is(heading, "[EXIT_ACTION]"))
                screen->exit = fn;
            else if (Is(heading, "[FREE_ACTION]"))
                screen->free = fn;
            else
            {
                screen->load = fn;
                if (fn)
                    fn(screen, nullptr, 0);
            }
        }
        else if (Is(heading, "[INCLUDE]"))
        {
            if (r.Word(word))
                FrontEnd_LoadScreen(screen, word, buffer);
        }
        else if (Is(heading, "[LOAD_STRING]"))
        {
            int32_t slot = -1;
            r.Int(&slot);
            const char *key = r.Value();
            if (key && slot >= 0 && slot < FRONTEND_STRINGS)
            {
                bz_MemFree(screen->strings[slot]);
                screen->strings[slot] = nullptr;
                Text_Format(key, &screen->strings[slot]);
            }
        }
        else
        {
            bzgErrorFile = "FrontEnd";
            bzgErrorLine = __LINE__;
            bz_ReportError("Couldn't understand element in front-end script",
                           "Script = %s, Name = %s", name, heading);
            break;
        }
    }
    gFrontEndScripts.loading = outer;
    --g.includeDepth;
    bz_Text_Close(reader);
}

FrontEndScreen *FrontEnd_EnsureScreen(int32_t index)
{
    FrontEndScripts &g = gFrontEndScripts;
    if (index < 0 || index >= FRONTEND_SCREEN_SLOTS)
        return nullptr;
    if (g.slots[index])
        return g.slots[index];
    auto *screen = static_cast<FrontEndScreen *>(bz_MemAlloc(sizeof(FrontEndScreen), 0));
    if (!screen)
        return nullptr;
    *screen = {};
    screen->number = index;
    screen->selection = screen->initialSelection = screen->backLink = -1;
    screen->skyMode = 2;
    screen->skyFadeIn = 0.5f;
    if (kScreenNames[index])
        FrontEnd_LoadScreen(screen, kScreenNames[index], g.work);
    else
        Report(__LINE__, "Couldn't open front-end script", "Name = %s", "(none)");
    if (screen->count > 0)
    {
        const uint32_t n = static_cast<uint32_t>(screen->count);
        screen->elements =
            static_cast<FrontEndElement *>(bz_MemAlloc(n * sizeof(FrontEndElement), 0));
        screen->marks =
            static_cast<GameScreenElement *>(bz_MemAlloc(n * sizeof(GameScreenElement), 0));
        if (!screen->elements || !screen->marks)
        {
            // The parsed elements cannot be kept: their texts and pictures are given back here,
            // as the next load sets the work buffer to its defaults over them.
            for (int32_t i = 0; i < screen->count; ++i)
            {
                FrontEndElement &e = g.work[i];
                bz_ReleaseMaterial(e.image);
                bz_ReleaseMaterial(e.mask);
                bz_MemFree(e.text);
                e.image = e.mask = nullptr;
                e.text = nullptr;
            }
            bz_MemFree(screen->elements);
            bz_MemFree(screen->marks);
            screen->elements = nullptr;
            screen->marks = nullptr;
            screen->count = 0;
        }
        else
        {
            std::memcpy(screen->elements, g.work, n * sizeof(FrontEndElement));
            for (int32_t i = 0; i < screen->count; ++i)
                screen->marks[i] = {0, screen->elements[i].flags2,
                                    (screen->elements[i].flags & FRONTEND_FLAG_CHECKED) ? 1 : 0};
        }
    }
    g.slots[index] = screen;
    return screen;
}

void FrontEnd_ReleaseSplash()
{
    bz_ReleaseMaterial(gFrontEndScripts.splash);
    gFrontEndScripts.splash = nullptr;
}

void FrontEnd_DestroyScreen(int32_t index)
{
    FrontEndScripts &g = gFrontEndScripts;
    if (index < 0 || index >= FRONTEND_SCREEN_SLOTS || !g.slots[index])
        return;
    FrontEndScreen *screen = g.slots[index];
    if (screen->free)
        screen->free(nullptr, nullptr, -1);
    for (int32_t i = 0; i < screen->count; ++i)
    {
        FrontEndElement &e = screen->elements[i];
        bz_ReleaseMaterial(e.image);
        bz_ReleaseMaterial(e.mask);
        bz_MemFree(e.text);
    }
    if (screen->sky1)
        bz_ReleaseImgMap(screen->sky1);
    if (screen->sky2)
        bz_ReleaseImgMap(screen->sky2);
    for (char *s : screen->strings)
        bz_MemFree(s);
    bz_MemFree(screen->elements);
    bz_MemFree(screen->marks);
    bz_MemFree(screen);
    g.slots[index] = nullptr;
}

// This program registers no action callbacks: it has no table (null), which the lookup reads
// as a table without rows.
const FrontEndActionCallback *FrontEndActionCallbackTable = nullptr;

FrontEndActionFn FrontEnd_FindActionCallback(const char *name)
{
    for (const FrontEndActionCallback *row = FrontEndActionCallbackTable; row && row->name; ++row)
        if (Is(row->name, name))
            return row->action;
    bzgErrorFile = "FrontEndSpecifics";
    bzgErrorLine = __LINE__;
    bz_ReportError("Couldn't understand callback in front-end sub-script", "Name = %s", name);
    return nullptr;
}

bzMaterial *FrontEnd_MakeImageMaterial(const char *name, const char *materialName,
                                       const char *folder, float alpha)
{
    bz_IMGMAP *image = name ? LoadImage(folder, name) : nullptr;
    if (!image)
        return nullptr;
    bzMaterial *material = bz_CreateMaterial(materialName, 0);
    if (!material || material->layerCount < 1)
    {
        bz_ReleaseMaterial(material);
        bz_ReleaseImgMap(image);
        return nullptr;
    }
    material->red = material->green = material->blue = 1.0f;
    material->flags = 0xC24;
    bzMaterialLayer &layer = material->layers[0];
    bz_ReleaseImgMap(layer.image);
    layer.image = image; // the lookup's reference
    layer.blendKind = 0;
    layer.alpha = alpha < 1.0f ? alpha : 1.0f;
    bz_UpdateMaterial(material, BZ_MATUPDATE_ALL);
    return material;
}

bz_IMGMAP *FrontEnd_MaterialImage(const bzMaterial *material)
{
    return material && material->layerCount > 0 && material->layers ? material->layers[0].image
                                                                    : nullptr;
}
