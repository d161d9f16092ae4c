// The texts the font layer tells its drawn-text hook of, with their boxes in screen pixels, for
// the tests of what is drawn where; and a fixture that makes the built-in font anew for each
// test and checks that it leaves no image map behind.
#pragma once

#include "models/ImgMap.h"
#include "render/Draw2D.h"
#include "render/Font.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct DrawnTextBox
{
    std::string text;
    float box[4]; // left, top, right, bottom
};

inline std::vector<DrawnTextBox> &DrawnTextBoxes()
{
    static std::vector<DrawnTextBox> texts;
    return texts;
}

// A drawn-text hook that keeps every text in DrawnTextBoxes().
inline void KeepDrawnTextBox(const bzFont *, const char *text, const float *box)
{
    DrawnTextBoxes().push_back({text, {box[0], box[1], box[2], box[3]}});
}

class DefaultFontTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bz_Font_ReleaseDefault();
        images_ = bzgImage_count;
        bz_RenderState_ResetDefaults();
        bz_RenderState_InitDefaults();
        bzTextScaleX = bzTextScaleY = 1.0f;
        bzg2DOrigin = {};
        DrawnTextBoxes().clear();
    }
    void TearDown() override
    {
        bzgTextDrawnHook = nullptr;
        bzTextScaleX = bzTextScaleY = 1.0f;
        bz_Font_ReleaseDefault();
        EXPECT_EQ(bzgImage_count, images_) << "an image map was not released";
    }

private:
    int32_t images_ = 0;
};
