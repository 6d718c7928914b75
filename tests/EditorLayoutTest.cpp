// Where the panel puts everything, checked on the live components.
#include "EditorHelpers.h"

namespace
{
using R = juce::Rectangle<int>;

// The kind tells the grid test which child components a control has, so a row marked Switch or
// GroupSwitch is checked without touching a slider.
enum class Cell
{
    Knob,       // caption, knob with value box
    Bypass,     // caption, knob, bypass button on the cell's bottom edge
    Switch,     // caption just above a centred switch
    GroupSwitch // the same, narrower, inside a group frame
};

TEST (EditorLayout, SystemPanelCellsLieWhereTheGridPutsThem)
{
    tv::test::PanelHarness h;
    h.open();

    // The rows stand in the order of the editor's own control list, because the loop uses one
    // index for both.
    const std::pair<const char*, Cell> cells[] {
        { "gain", Cell::Knob },         { "hpf", Cell::Knob },     { "body", Cell::Bypass },
        { "bodyv", Cell::Switch },      { "chest", Cell::Bypass }, { "pres", Cell::Bypass },
        { "air", Cell::Bypass },        { "nr", Cell::Bypass },    { "thr", Cell::Bypass },
        { "amx", Cell::Switch },        { "enh", Cell::Bypass },   { "enhs", Cell::GroupSwitch },
        { "enhad", Cell::GroupSwitch }, { "harsh", Cell::Bypass }, { "out", Cell::Knob },
        { "link", Cell::Switch },
    };

    for (int i = 0; i < 16; ++i)
    {
        const auto& [id, kind] = cells[i];
        const auto& c = *h.editor->controls[i];
        // A wrong id ends the test here, before the kind from the table makes the switch
        // dereference a slider or button that this control may not have.
        ASSERT_EQ (c.paramId, juce::String (id));
        // For "enh", index 10, the column is 2 and the row is 1, so cx is 190 + 208 = 398 and cy
        // is 48 + 126 = 174.
        const int cx = 190 + 104 * (i % 8), cy = 48 + 126 * (i / 8);
        switch (kind)
        {
            case Cell::Knob:
                EXPECT_EQ (c.label.getBounds(), R (cx, cy, 104, 18)) << id;
                EXPECT_EQ (c.slider->getBounds(), R (cx, cy + 18, 104, 104)) << id;
                break;
            case Cell::Bypass:
                EXPECT_EQ (c.label.getBounds(), R (cx, cy, 104, 18)) << id;
                // The knob gives up 20 pixels to the button: 18 + 84 ends at 102, where the button
                // starts, and the button ends at 122, the same bottom edge as a plain knob's 18 +
                // 104.
                EXPECT_EQ (c.slider->getBounds(), R (cx, cy + 18, 104, 84)) << id;
                EXPECT_EQ (c.button->getBounds(), R (cx + 14, cy + 102, 76, 20)) << id;
                break;
            case Cell::Switch:
                EXPECT_EQ (c.label.getBounds(), R (cx, cy + 34, 104, 18)) << id;
                // The switch is centred on the area a knob would fill: 56 plus half of 28 is 70,
                // the middle of 18 to 122.
                EXPECT_EQ (c.button->getBounds(), R (cx + 6, cy + 56, 92, 28)) << id;
                break;
            case Cell::GroupSwitch:
                EXPECT_EQ (c.label.getBounds(), R (cx, cy + 34, 104, 18)) << id;
                EXPECT_EQ (c.button->getBounds(), R (cx + 10, cy + 56, 84, 28)) << id;
                break;
        }
    }

    EXPECT_EQ (h.editor->bypassButton->getBounds(), R (916, 11, 98, 24));
    EXPECT_EQ (h.editor->meterBounds, R (1046, 66, 22, 223));
}

// The factory's mini switches sit just right of their caption's text, never left of the caption's
// right end minus their width plus 4: "HIGH" on "Tame" in row 2, "VOICE" on "Noise" in row 1.
TEST (EditorLayout, MiniSwitchesSitRightOfTheirCaptions)
{
    tv::test::PanelHarness h;
    h.open();
    struct Case
    {
        size_t index;
        const char *knob, *caption;
        // The leftmost x is the caption's right end less the width plus 4. For "harsh" in column 5
        // that is 710 + 104 - 32 + 4 = 786.
        int y, width, leftmost;
    };
    for (const auto& c : { Case { 0, "harsh", "Tame", 176, 32, 786 }, Case { 1, "nr", "Noise", 50, 40, 986 } })
    {
        const auto& caption = h.control (c.knob).label;
        ASSERT_EQ (caption.getText(), c.caption);
        const auto mini = h.editor->minis[c.index].button->getBounds();
        // The text is centred in the caption, so it ends half its measured width right of the
        // centre. That width depends on the font, which is why x is held to lower bounds and not
        // to an exact number.
        const int textRight = caption.getBounds().getCentreX() + caption.getFont().getStringWidth (c.caption) / 2;

        EXPECT_EQ (mini.getY(), c.y) << c.caption;
        EXPECT_EQ (mini.getHeight(), 14) << c.caption;
        EXPECT_EQ (mini.getWidth(), c.width) << c.caption;
        EXPECT_GE (mini.getX(), c.leftmost) << c.caption;
        EXPECT_GE (mini.getX(), textRight + 4) << c.caption;
        EXPECT_TRUE (h.editor->minis[c.index].button->isVisible()) << c.caption;
    }
}

TEST (EditorLayout, FurtherMiniSwitchGoesLeftOfTheCaptionAndWidensWithItsText)
{
    tv::test::PanelHarness h;
    h.build ({ "gain", "out" });
    // Minis are kept in the order of these calls: 0 and 1 share the "gain" caption, 2 belongs to
    // "out".
    h.editor->addMiniToggle ("gain", "harshhi", "HI");
    h.editor->addMiniToggle ("gain", "link", "LINKS");
    h.editor->addMiniToggle ("out", "amx", "A");
    ASSERT_EQ (h.editor->minis.size(), 3u);

    const auto& caption = h.control ("gain").label;
    const auto right = h.editor->minis[0].button->getBounds();
    const auto left = h.editor->minis[1].button->getBounds();
    // The width goes in steps with the length of the text: 18 for "A", 32 for "HI" as for "HIGH",
    // 40 for "LINKS" as for "VOICE".
    EXPECT_EQ (right.getWidth(), 32);
    EXPECT_EQ (left.getWidth(), 40);
    EXPECT_EQ (h.editor->minis[2].button->getWidth(), 18);
    EXPECT_GT (right.getX(), caption.getBounds().getCentreX());
    // The left mini starts no further right than 4 pixels before the caption's left edge. With the
    // caption at 190 it must end by 226, short of the centre at 242.
    EXPECT_LE (left.getRight(), caption.getX() - 4 + 40);
    EXPECT_LT (left.getRight(), caption.getBounds().getCentreX());
    EXPECT_EQ (left.getY(), caption.getY() + 2);
}

TEST (EditorLayout, CombosCentreInTheirCellWithTheCaptionAbove)
{
    tv::test::PanelHarness h;
    h.build ({ "gain", "=bodyv" });
    const auto& c = h.control ("bodyv");
    // The second entry lies in column 1, so the box starts at 300, 105. Its middle is 18 + 39 + 13
    // = 70 below the cell's top, the same as a switch's.
    EXPECT_EQ (c.combo->getBounds(), R (190 + 104 + 6, 48 + 18 + 39, 92, 26));
    EXPECT_EQ (c.label.getBounds(), R (190 + 104, 48 + 18 + 52 - 36, 104, 18));
}

struct SizeCase
{
    int width, height;
    R meter;
    juce::Point<int> caption; // where the first control's caption starts
};

class EditorSizes : public testing::TestWithParam<SizeCase>
{
};

// The grid origin and the meter column follow whatever size the editor is given.
TEST_P (EditorSizes, GridOriginAndMeterFitTheEditor)
{
    const auto& want = GetParam();
    tv::test::PanelHarness h;
    h.build ({ "gain" });
    // The panel has already been laid out at its own size by now, so this checks that a later
    // resize moves the parts again.
    h.editor->setSize (want.width, want.height);
    EXPECT_EQ (h.editor->meterBounds, want.meter) << want.width << "x" << want.height;
    EXPECT_EQ (h.control ("gain").label.getPosition(), want.caption) << want.width << "x" << want.height;
}

// The meter ends 24 pixels before the right edge and 26 above the bottom, but starts no further
// left than 24 past the grid origin. At 250 wide it runs from 214 to 226, so 12 remain; at 230 the
// end would be 206, so the width stops at 0. At 120 x 40 the origin itself is held to the editor's
// size, which puts the meter at 120 + 24, 40 + 18.
INSTANTIATE_TEST_SUITE_P (Editor,
                          EditorSizes,
                          testing::Values (SizeCase { 364, 220, R (318, 66, 22, 128), { 190, 48 } },
                                           SizeCase { 250, 220, R (214, 66, 12, 128), { 190, 48 } },
                                           SizeCase { 230, 220, R (214, 66, 0, 128), { 190, 48 } },
                                           SizeCase { 120, 40, R (144, 58, 0, 0), { 120, 40 } }),
                          [] (const testing::TestParamInfo<SizeCase>& p)
                          { return std::to_string (p.param.width) + "x" + std::to_string (p.param.height); });
} // namespace
