// How the panel reads its list of entries: cells, rows, columns, groups, headers and control kinds.
#include "EditorHelpers.h"

#include <optional>
#include <vector>

namespace
{
// The sort of control an entry turned into, read back from the child components it ended up with.
enum class Kind
{
    Knob,
    Fader,
    Switch,
    Combo,
    Button,
    Nothing
};

Kind kindOf (const tv::Editor::Control& c)
{
    // The slider is tested first because a knob with a bypass owns a button too and would
    // otherwise count as a switch.
    if (c.slider != nullptr)
        return c.slider->getSliderStyle() == juce::Slider::LinearVertical ? Kind::Fader : Kind::Knob;
    if (c.combo != nullptr)
        return Kind::Combo;
    // An action button such as "*Reset:gain, hpf" belongs to no single parameter, so its empty id
    // tells it from a switch.
    if (c.button != nullptr)
        return c.paramId.isEmpty() ? Kind::Button : Kind::Switch;
    // An entry with an unknown id, such as "nosuch", still gets a control and a cell, but no
    // slider, combo or button.
    return Kind::Nothing;
}

// The expected place of one control. Positions count from the grid's origin and not from the
// editor's corner, so the first cell is at 0, 0.
struct Cell
{
    const char* id;
    int x, y, height;
    Kind kind;
    bool grouped = false;
};

// One list of entries and the panel it should give. Groups and sections default to empty, so a
// case without them also checks that none appear.
struct SpecCase
{
    const char* name;
    std::vector<const char*> spec;
    int columns, width, height;
    std::vector<Cell> cells;
    // Each pair holds the first and last index of a group in the control list, both included.
    std::vector<std::pair<int, int>> groups = {};
    std::vector<std::pair<const char*, int>> sections = {};
};

class SpecLanguage : public testing::TestWithParam<SpecCase>
{
};

TEST_P (SpecLanguage, BuildsTheGridTheListDescribes)
{
    const auto& want = GetParam();
    tv::test::PanelHarness h;
    juce::StringArray spec;
    for (auto* e : want.spec)
        spec.add (e);
    h.build (spec);
    auto& ed = *h.editor;

    // The columns are the entries that take a cell, at least 1 and at most 8. In
    // "HeadersAndBypassTakeNoCell" the "!" and "#" entries do not count, which leaves 3.
    EXPECT_EQ (ed.columns, want.columns);
    // The expected widths are 260 plus 104 for each column: 364 for one, 572 for three, 1092 for
    // eight.
    EXPECT_EQ (ed.getWidth(), want.width);
    // The height is the bottom of the last row plus 60, but at least 220. Two knob rows end at 126
    // + 122 = 248 and give 308, while a single row would need only 182 and gets 220.
    EXPECT_EQ (ed.getHeight(), want.height);
    // The count must agree before the loop pairs the two lists by index. It can be lower than the
    // number of entries: "_" leaves an empty cell without a control, so "ControlKinds" has eight
    // entries and seven controls.
    ASSERT_EQ (ed.controls.size(), int (want.cells.size()));
    for (size_t i = 0; i < want.cells.size(); ++i)
    {
        const auto& c = *ed.controls[int (i)];
        const auto& w = want.cells[i];
        EXPECT_EQ (c.paramId, juce::String (w.id)) << "control " << i;
        // An empty cell still moves the next one on: "?gain" is at 416, "_" takes 520, and the
        // button after it is at 624.
        EXPECT_EQ (c.x, w.x) << w.id;
        // A row is followed by a gap of 4, so the tallest cell sets the step. A fader of 206 puts
        // the next row at 210, where a row of knobs would put it at 126.
        EXPECT_EQ (c.y, w.y) << w.id;
        // The height belongs to the control and not to its row: knobs beside a fader keep their
        // 122.
        EXPECT_EQ (c.height, w.height) << w.id;
        // The prefix can override the kind a parameter gets by itself: "enhs" becomes a combo,
        // "~enhs" a switch and "=amx" a combo.
        EXPECT_EQ (kindOf (c), w.kind) << w.id;
        EXPECT_EQ (c.grouped, w.grouped) << w.id;
    }
    // Brackets open and close a group on the entries themselves. "[gain", "hpf", "out]" gives 0 to
    // 2, and "[nr]" opens and closes on one entry, giving 3 to 3.
    EXPECT_EQ (ed.groups, want.groups);
    ASSERT_EQ (ed.sections.size(), want.sections.size());
    for (size_t i = 0; i < want.sections.size(); ++i)
    {
        EXPECT_EQ (ed.sections[i].title, juce::String (want.sections[i].first));
        // A header takes 30 pixels above its cells and, after a row, a further gap of 10. The
        // first row under "Tone" starts at 30 and the next would start at 156, so "Dynamics" is at
        // 166 and its cells at 196. After a full row the step must not be added twice: "More" is
        // at 126 + 10 = 136.
        EXPECT_EQ (ed.sections[i].y, want.sections[i].second) << want.sections[i].first;
    }
}

constexpr auto K = Kind::Knob;

// The case name becomes part of the test name, so it has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P (
    Editor,
    SpecLanguage,
    testing::Values (SpecCase { "Empty", {}, 1, 364, 220, {} },
                     SpecCase { "ColumnsCappedAtEight",
                                { "gain", "hpf", "body", "nr", "chest", "pres", "air", "thr", "enh", "out" },
                                8,
                                1092,
                                308,
                                { { "gain", 0, 0, 122, K },
                                  { "hpf", 104, 0, 122, K },
                                  { "body", 208, 0, 122, K },
                                  { "nr", 312, 0, 122, K },
                                  { "chest", 416, 0, 122, K },
                                  { "pres", 520, 0, 122, K },
                                  { "air", 624, 0, 122, K },
                                  { "thr", 728, 0, 122, K },
                                  { "enh", 0, 126, 122, K },
                                  { "out", 104, 126, 122, K } } },
                     SpecCase { "HeadersAndBypassTakeNoCell",
                                { "!bypass", "#Tone", "gain", "hpf", "#Dynamics", "thr" },
                                3,
                                572,
                                378,
                                { { "gain", 0, 30, 122, K }, { "hpf", 104, 30, 122, K }, { "thr", 0, 196, 122, K } },
                                {},
                                { { "Tone", 0 }, { "Dynamics", 166 } } },
                     SpecCase { "HeaderAfterFullRowAddsNoRowStep",
                                { "gain", "hpf", "body", "nr", "chest", "pres", "air", "thr", "#More", "out" },
                                8,
                                1092,
                                348,
                                { { "gain", 0, 0, 122, K },
                                  { "hpf", 104, 0, 122, K },
                                  { "body", 208, 0, 122, K },
                                  { "nr", 312, 0, 122, K },
                                  { "chest", 416, 0, 122, K },
                                  { "pres", 520, 0, 122, K },
                                  { "air", 624, 0, 122, K },
                                  { "thr", 728, 0, 122, K },
                                  { "out", 0, 166, 122, K } },
                                {},
                                { { "More", 136 } } },
                     SpecCase { "FaderMakesItsRowTaller",
                                { "gain", "|hpf", "out", "enh", "thr", "air", "pres", "chest", "nr" },
                                8,
                                1092,
                                392,
                                { { "gain", 0, 0, 122, K },
                                  { "hpf", 104, 0, 206, Kind::Fader },
                                  { "out", 208, 0, 122, K },
                                  { "enh", 312, 0, 122, K },
                                  { "thr", 416, 0, 122, K },
                                  { "air", 520, 0, 122, K },
                                  { "pres", 624, 0, 122, K },
                                  { "chest", 728, 0, 122, K },
                                  { "nr", 0, 210, 122, K } } },
                     SpecCase { "Groups",
                                { "[gain", "hpf", "out]", "[nr]", "thr" },
                                5,
                                780,
                                220,
                                { { "gain", 0, 0, 122, K, true },
                                  { "hpf", 104, 0, 122, K, true },
                                  { "out", 208, 0, 122, K, true },
                                  { "nr", 312, 0, 122, K, true },
                                  { "thr", 416, 0, 122, K, false } },
                                { { 0, 2 }, { 3, 3 } } },
                     SpecCase { "ControlKinds",
                                { "bodyv", "=amx", "enhs", "~enhs", "?gain", "_", "*Reset:gain, hpf", "nosuch" },
                                8,
                                1092,
                                220,
                                { { "bodyv", 0, 0, 122, Kind::Switch },
                                  { "amx", 104, 0, 122, Kind::Combo },
                                  { "enhs", 208, 0, 122, Kind::Combo },
                                  { "enhs", 312, 0, 122, Kind::Switch },
                                  { "gain", 416, 0, 122, K },
                                  { "", 624, 0, 122, Kind::Button },
                                  { "nosuch", 728, 0, 122, Kind::Nothing } } }),
    [] (const testing::TestParamInfo<SpecCase>& p) { return std::string (p.param.name); });

TEST (Editor, SystemPanelIs1092By315WithEightColumns)
{
    tv::test::PanelHarness h;
    h.open();
    EXPECT_EQ (h.editor->getWidth(), 1092);
    EXPECT_EQ (h.editor->getHeight(), 315);
    EXPECT_EQ (h.editor->columns, 8);
    EXPECT_EQ (h.editor->controls.size(), 16);
    // The single group frame runs over the controls at 10, 11 and 12, which are "enh", "enhs" and
    // "enhad".
    EXPECT_EQ (h.editor->groups, (std::vector<std::pair<int, int>> { { 10, 12 } }));
    EXPECT_EQ (h.editor->title, "Orellin");
    EXPECT_EQ (h.editor->brand, "TV");
    EXPECT_EQ (h.editor->meterTickStep, 3.0f);
    // The timer has to be running as soon as the panel exists, even without a window around it.
    EXPECT_EQ (h.editor->getTimerInterval(), tv::Editor::kTimerMs);
    EXPECT_TRUE (h.editor->logo.isValid());
}

TEST (Editor, KnobsShowAValueBoxUnlessTheyCarryABypass)
{
    tv::test::PanelHarness h;
    h.open();
    EXPECT_EQ (h.control ("gain").slider->getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_FALSE (h.control ("gain").hasBypass);
    // The bypass button stands where the value box would be, so a knob that has one goes without
    // the box.
    EXPECT_EQ (h.control ("body").slider->getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_TRUE (h.control ("body").hasBypass);
    // Comparing addresses proves that the control holds the processor's own parameter object and
    // not just one with an equal value.
    EXPECT_EQ (h.control ("body").bypassParam, &h.param ("bodybyp"));
    EXPECT_EQ (h.control ("gain").label.getText(), "Input");
}

// The tint has to reach both the knob's arc and its caption, so each is read back from the live
// component.
TEST (Editor, FactoryTintsTheTracedStages)
{
    tv::test::PanelHarness h;
    h.open();
    const std::pair<const char*, juce::uint32> tints[] { { "body", 0xFFFF9F43 }, { "enh", 0xFFC77DFF } };
    for (const auto& [id, argb] : tints)
    {
        auto& c = h.control (id);
        EXPECT_EQ (c.slider->findColour (juce::Slider::rotarySliderFillColourId).getARGB(), argb) << id;
        EXPECT_EQ (c.label.findColour (juce::Label::textColourId).getARGB(), argb) << id;
    }
    // findColour() would fall back to the look's colour and prove nothing, so this asks whether
    // the slider has one of its own. Without one, its arc is drawn in the default cyan.
    EXPECT_FALSE (h.control ("gain").slider->isColourSpecified (juce::Slider::rotarySliderFillColourId));
}
} // namespace
