// The equaliser graph's own undo of the band parameters.
#include "GraphHelpers.h"

using tv::FreeEq;
using tv::test::GraphHarness;

namespace
{
// Counts the change gestures the host would see.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    int gestures = 0;
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { gestures += starting ? 1 : 0; }
};

const juce::Point<float> kEmpty { 500.0f, 40.0f }; // inside the plot, off the line and edges
} // namespace

TEST (ParamUndo, CoversSixFieldsOfEachBandAndNothingElse)
{
    GraphHarness h;
    const auto& ids = h.graph->undo.ids;
    ASSERT_EQ (ids.size(), 48);
    EXPECT_EQ (ids[0], "fq1on");
    EXPECT_EQ (ids[5], "fq1t");
    EXPECT_EQ (ids[47], "fq8t");
    EXPECT_FALSE (ids.contains ("fq1dyn"));
    EXPECT_FALSE (ids.contains ("fqbyp"));
}

TEST (ParamUndo, PressingOnEmptySpaceTwiceRecordsOneSnapshot)
{
    GraphHarness h;
    h.click (kEmpty);
    h.click (kEmpty);
    EXPECT_EQ (h.graph->undo.stack.size(), 1u);
}

TEST (ParamUndo, KeepsTheLatestFortySnapshots)
{
    GraphHarness h;
    auto& undo = h.graph->undo;
    for (int edit = 1; edit <= 45; ++edit)
    {
        undo.push (h.processor->state);
        h.set (0, "f", 100.0f + float (edit));
    }
    EXPECT_EQ (undo.stack.size(), 40u);
    int steps = 0;
    while (undo.undo (h.processor->state))
        ++steps;
    EXPECT_EQ (steps, 40);
    EXPECT_EQ (h.raw (0, "f"), 105.0f) << "the five oldest states are gone";
}

TEST (ParamUndo, UndoAfterAPressThatChangedNothingRestoresTheEditBefore)
{
    GraphHarness h;
    h.band (0, FreeEq::bell, 1000.0f, 0.0f);
    const auto c = h.graph->centre (0);
    h.down (c);
    h.drag (c + juce::Point<float> (0.0f, -31.0f)); // +6 dB
    h.up (c + juce::Point<float> (0.0f, -31.0f));
    ASSERT_NEAR (h.raw (0, "g"), 6.0f, 0.05f);
    h.click (kEmpty);

    h.graph->undoLast();
    EXPECT_EQ (h.raw (0, "g"), 0.0f);
    EXPECT_TRUE (h.graph->undo.stack.empty());
}

TEST (ParamUndo, LeavesParametersWithinTheToleranceAlone)
{
    GraphHarness h;
    auto& undo = h.graph->undo;
    auto* f = h.processor->state.getParameter ("fq1f");
    auto* g = h.processor->state.getParameter ("fq1g");
    undo.push (h.processor->state);
    auto& snapshot = undo.stack.back();
    snapshot[size_t (undo.ids.indexOf ("fq1f"))] += 0.5e-7f;
    snapshot[size_t (undo.ids.indexOf ("fq1g"))] = 0.75f;

    GestureCounter fCount, gCount;
    f->addListener (&fCount);
    g->addListener (&gCount);
    EXPECT_TRUE (undo.undo (h.processor->state));
    f->removeListener (&fCount);
    g->removeListener (&gCount);
    EXPECT_EQ (fCount.gestures, 0);
    EXPECT_EQ (gCount.gestures, 1);
    EXPECT_EQ (g->getValue(), 0.75f);
}

TEST (ParamUndo, IdsWithoutAParameterRecordZeroAndAreSkipped)
{
    GraphHarness h;
    tv::ParamUndo undo;
    undo.ids = { "fq1g", "nothing" };
    undo.push (h.processor->state);
    EXPECT_EQ (undo.stack.back()[1], 0.0f);
    h.set (0, "g", 5.0f);
    EXPECT_TRUE (undo.undo (h.processor->state));
    EXPECT_EQ (h.raw (0, "g"), 0.0f);
}

TEST (ParamUndo, ButtonIsDimmedUntilThereIsSomethingToUndo)
{
    GraphHarness h;
    h.graph->timerCallback();
    EXPECT_FALSE (h.graph->undoButton.isEnabled());
    EXPECT_FLOAT_EQ (h.graph->undoButton.getAlpha(), 0.4f);

    h.click (kEmpty); // one snapshot equal to the present
    h.graph->timerCallback();
    EXPECT_FALSE (h.graph->undoButton.isEnabled());

    h.set (0, "f", 500.0f);
    h.graph->timerCallback();
    EXPECT_TRUE (h.graph->undoButton.isEnabled());
    EXPECT_FLOAT_EQ (h.graph->undoButton.getAlpha(), 1.0f);

    h.graph->undoButton.onClick();
    EXPECT_EQ (h.raw (0, "f"), 1000.0f);
    h.graph->timerCallback();
    EXPECT_FALSE (h.graph->undoButton.isEnabled());
}

TEST (ParamUndo, RedoTakesBackUndoneStepsUntilAnythingElseChanges)
{
    GraphHarness h;
    auto& undo = h.graph->undo;
    auto& state = h.processor->state;
    for (const float f : { 200.0f, 300.0f, 400.0f })
    {
        undo.push (state);
        h.set (0, "f", f);
    }
    EXPECT_FALSE (undo.canRedo (state));
    ASSERT_TRUE (undo.undo (state));
    ASSERT_TRUE (undo.undo (state));
    EXPECT_EQ (h.raw (0, "f"), 200.0f);
    EXPECT_TRUE (undo.canRedo (state));
    EXPECT_TRUE (undo.redo (state));
    EXPECT_EQ (h.raw (0, "f"), 300.0f);
    ASSERT_TRUE (undo.undo (state)) << "the redone step can be undone again";
    EXPECT_EQ (h.raw (0, "f"), 200.0f);

    // Any change since, here from the host, drops what was undone; undo goes on as before.
    h.set (0, "g", 3.0f);
    EXPECT_FALSE (undo.canRedo (state));
    EXPECT_FALSE (undo.redo (state));
    EXPECT_EQ (h.raw (0, "f"), 200.0f);
    EXPECT_TRUE (undo.redoStack.empty());
    ASSERT_TRUE (undo.undo (state));
    EXPECT_EQ (h.raw (0, "g"), 0.0f) << "the host's change is undone first";
    EXPECT_EQ (h.raw (0, "f"), 1000.0f);
}

TEST (ParamUndo, ANewEditAfterAnUndoClearsTheRedoList)
{
    GraphHarness h;
    h.band (0, FreeEq::bell, 1000.0f, 0.0f);
    const auto c = h.graph->centre (0);
    h.down (c);
    h.drag (c + juce::Point<float> (0.0f, -40.0f));
    h.up (c);
    h.graph->undoLast();
    EXPECT_TRUE (h.graph->undo.canRedo (h.processor->state));

    h.click (kEmpty); // a press that changes nothing keeps it
    EXPECT_TRUE (h.graph->undo.canRedo (h.processor->state));
    h.wheel (c, 0.1f); // a change drops it
    EXPECT_FALSE (h.graph->undo.canRedo (h.processor->state));
    h.graph->redoLast();
    EXPECT_EQ (h.raw (0, "g"), 0.0f);
}
