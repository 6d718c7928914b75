/*
 * Runs a ViewerComponent on a table that the test itself fills, so one process plays both the
 * instances and the viewer. A test writes slots through Table and calls step(), which lets the
 * viewer read them and send what it has posted. It then checks the slots' request fields and the
 * graph. No instance answers a request here: a test does that itself by copying eqRequest to
 * eqPublished and raising eqGeneration. Equaliser blocks are flat arrays of six floats per band,
 * starting with on, frequency and gain.
 */
#include "viewer/ViewerComponent.h"
#include "HeadlessWindow.h"
#include "MessageLoop.h"
#include "SpectraFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace
{
using tv::SpectraSlot;
using tv::SpectraTable;

using Table = tv::test::FakeInstances;

// The table is held by reference and must outlive this. The viewer's callback captures this
// object's address, so a Viewer has to stay where it was built. The window is declared last and so
// goes before the component it shows.
struct Viewer
{
    Table& table;
    tv::ViewerComponent viewer { [this] { return table.table.get(); } };
    std::unique_ptr<tv::snapshot::HeadlessWindow> window;

    explicit Viewer (Table& t, bool onScreen = true) : table (t)
    {
        // With onScreen false the window stays null, so click() and direct mouse calls must not be
        // used.
        if (onScreen)
            window = std::make_unique<tv::snapshot::HeadlessWindow> (viewer);
    }

    // A tick of the viewer and what it posted (a request goes out once the message loop runs).
    void step()
    {
        // The heartbeat moves before the tick, so the tick already meets the new one. The messages
        // run last because the tick may have posted a request.
        table.beat();
        viewer.tick();
        tv::test::runMessages (5);
    }

    tv::FreeEqGraph& graph() { return viewer.getMirror().getGraph(); }

    // Adds the offsets of the mirror and of the graph inside it. With the mirror at (300, 40) and
    // the graph at (0, 30), graph point (10, 20) becomes (310, 90).
    juce::Point<float> inWindow (juce::Point<float> graphPoint)
    {
        return graphPoint + viewer.getMirror().getPosition().toFloat() + graph().getPosition().toFloat();
    }

    // Press and release at one point; empty modifiers mean that no button is held any more.
    void click (juce::Point<float> at)
    {
        window->mouse (at, juce::ModifierKeys::leftButtonModifier);
        window->mouse (at, {});
    }
};

enum class Showing
{
    offDesktop,
    shown,
    minimised,
    hidden
};

class ViewerStamp : public ::testing::TestWithParam<Showing>
{
};

TEST_P (ViewerStamp, StampsTheTableOnlyWhileItsWindowShows)
{
    Table table;
    table.start (0, 5, "Orellin 1");
    Viewer v (table, GetParam() != Showing::offDesktop);
    // The window state is set before the first step, so no earlier tick can have stamped the table
    // while it was showing.
    if (GetParam() == Showing::minimised)
        v.window->getPeer()->setMinimised (true);
    if (GetParam() == Showing::hidden)
        v.viewer.setVisible (false);
    v.step();
    // Both sides are booleans: a stamp must be there for shown and missing for the three other
    // cases.
    EXPECT_EQ (table.table->readerTime != 0, GetParam() == Showing::shown);
    EXPECT_EQ (v.viewer.model.tracks().size(), 1u) << "it reads the table whether it shows or not";
}

INSTANTIATE_TEST_SUITE_P (Windows,
                          ViewerStamp,
                          ::testing::Values (Showing::offDesktop, Showing::shown, Showing::minimised, Showing::hidden));

TEST (ViewerComponent, FollowsAnInstanceWithoutWritingAnythingButTheStamp)
{
    Table table;
    table.start (2, 21, "Boom");
    table.start (4, 41, "Lav");
    Viewer v (table);
    v.step();
    ASSERT_TRUE (v.viewer.selectSlot (4));

    for (int round = 0; round < 3; ++round)
    {
        // Each round fills another band: band 0 at 200 Hz and -3 dB, band 1 at 400 Hz and -4 dB,
        // band 2 at 600 Hz and -5 dB.
        table.publishBand (4, round, { 1.0f, 200.0f * float (round + 1), -3.0f - float (round), 1.5f, 0.0f, 0.0f });
        table.spectrum (4, -50.0f, -3.0f);
        table.table->readerTime = 0;
        const auto before = std::make_unique<SpectraTable> (*table.table);
        for (int k = 0; k < 4; ++k)
            v.step();
        // The stamp and the heartbeats may differ, the latter because step() itself moves them.
        // Copying both into the snapshot lets the byte comparison cover the rest of the table.
        before->readerTime = table.table->readerTime;
        for (auto& s : before->slots)
            s.heartbeat = table.table->slots[size_t (&s - before->slots)].heartbeat;
        EXPECT_EQ (std::memcmp (before.get(), table.table.get(), sizeof (SpectraTable)), 0) << "round " << round;

        // Its graph shows what the instance publishes.
        EXPECT_GT (v.graph().read (round, "on"), 0.5f);
        EXPECT_NEAR (v.graph().read (round, "f"), 200.0f * float (round + 1), 0.5f);
        EXPECT_NEAR (v.graph().read (round, "g"), -3.0f - float (round), 0.01f);
    }
    EXPECT_EQ (table.table->slots[4].requestGeneration, 0);
    EXPECT_EQ (table.table->slots[2].requestGeneration, 0);
}

TEST (ViewerComponent, AnEditInTheGraphIsOneRequestOfTheWholeBlockForThatInstance)
{
    Table table;
    table.start (2, 21, "Boom");
    table.start (4, 41, "Lav");
    // Band 6 is index 5, since publishBand counts from 0. It gives the request something besides
    // zeros to carry along unchanged.
    table.publishBand (4, 5, { 1.0f, 6000.0f, 2.0f, 0.71f, 1.0f, 2.0f }); // a bypassed high shelf in band 6
    Viewer v (table);
    v.step();
    ASSERT_TRUE (v.viewer.selectSlot (4));
    v.step();

    // A click on the response line at 1 kHz adds a bell there.
    const auto plot = v.graph().plot();
    v.click (v.inWindow ({ plot.xOf (1000.0), plot.yOfGain (0.0) }));
    v.step();
    const auto& s = table.table->slots[4];
    // s refers to the live slot, so the later checks through it see newer requests without
    // fetching it again.
    ASSERT_EQ (s.requestGeneration, 1);
    EXPECT_EQ (s.eqRequest[0], 1.0f);
    EXPECT_NEAR (s.eqRequest[1], 1000.0f, 30.0f);
    EXPECT_EQ (s.eqRequest[5], 0.0f);
    // Skips the six floats of band 0, the one just added, and compares the 42 floats of the seven
    // others.
    EXPECT_EQ (std::memcmp (s.eqRequest + 6, s.eqPublished + 6, sizeof (float) * 6 * 7), 0)
        << "the other bands as the instance has them";
    EXPECT_EQ (table.table->slots[2].requestGeneration, 0) << "nothing for the other instance";

    // The instance takes the request; then a drag of the new band to 2 kHz, +6 dB.
    std::memcpy (table.table->slots[4].eqPublished, s.eqRequest, sizeof (s.eqRequest));
    // The raised generation goes with the copied block and marks it as newly published.
    ++table.table->slots[4].eqGeneration;
    v.step();
    const auto handle = v.inWindow (v.graph().centre (0));
    const auto target = v.inWindow ({ plot.xOf (2000.0), plot.yOfGain (6.0) });
    v.window->mouse (handle, juce::ModifierKeys::leftButtonModifier);
    // Five moves of a fifth of the way, each followed by a step. Several requests may go out
    // during the drag, hence the check for at least 2 and not an exact number.
    for (int k = 1; k <= 5; ++k)
    {
        v.window->mouse (handle + (target - handle) * (float (k) / 5.0f), juce::ModifierKeys::leftButtonModifier);
        v.step();
    }
    v.window->mouse (target, {});
    v.step();
    EXPECT_GE (s.requestGeneration, 2);
    EXPECT_NEAR (s.eqRequest[1], 2000.0f, 60.0f);
    EXPECT_NEAR (s.eqRequest[2], 6.0f, 0.3f);
    EXPECT_EQ (table.table->slots[2].requestGeneration, 0);

    // An answer to the click that arrives after the drag does not pull the graph back while the
    // instance still has time to answer the drag; afterwards what it publishes counts.
    uint32_t frozen = tv::nowMs();
    // The mirror's clock reads the local variable by reference, so time stands still until the
    // test raises it.
    v.viewer.getMirror().clock = [&frozen] { return frozen; };
    v.graph().set (0, "g", 3.0f); // one more edit, at the frozen time
    v.step();
    table.publishBand (4, 0, { 1.0f, 1000.0f, 0.0f, 1.0f, 0.0f, 0.0f });
    v.step();
    EXPECT_NEAR (v.graph().read (0, "f"), 2000.0f, 60.0f);
    // One millisecond past the hold, the published 1000 Hz replaces the edited 2000 Hz without any
    // new publication.
    frozen += tv::EqMirror::kHoldMs + 1;
    v.step();
    EXPECT_NEAR (v.graph().read (0, "f"), 1000.0f, 0.5f);
    EXPECT_EQ (table.table->slots[2].requestGeneration, 0);
}

// A gain of 90 dB in one band is enough to hide the whole graph, while 9 dB in the same band is
// accepted further down.
TEST (ViewerComponent, AnUnreadableEqualiserIsNeitherDrawnNorEdited)
{
    Table table;
    table.start (0, 7, "Hostile");
    table.publishBand (0, 2, { 1.0f, 1000.0f, 90.0f, 1.0f, 0.0f, 0.0f });
    Viewer v (table);
    v.step();
    EXPECT_FALSE (v.graph().isVisible());
    EXPECT_EQ (v.viewer.getMirror().getMessage(), "The equaliser this instance publishes cannot be read");
    const auto plot = v.graph().plot();
    // Clicks where the response line would be, to show that the hidden graph takes no edit.
    v.click (v.inWindow ({ plot.xOf (1000.0), plot.yOfGain (0.0) }));
    v.step();
    EXPECT_EQ (table.table->slots[0].requestGeneration, 0);
    EXPECT_FALSE (v.viewer.matchButton.isEnabled());

    // Once it publishes sound values again they are shown.
    table.publishBand (0, 2, { 1.0f, 1000.0f, 9.0f, 1.0f, 0.0f, 0.0f });
    v.step();
    EXPECT_TRUE (v.graph().isVisible());
    EXPECT_NEAR (v.graph().read (2, "g"), 9.0f, 0.01f);
}

// A bright microphone (slot 0, the reference) and a dull one (slot 1, chosen) in the viewer.
struct BrightAndDull
{
    Table table;
    Viewer v { table };

    BrightAndDull()
    {
        table.start (0, 1, "bright");
        table.start (1, 2, "dull");
        // The viewer has to read both tracks before slots can be chosen, so the step comes first.
        v.step();
        v.viewer.referenceSlot (0);
        v.viewer.selectSlot (1);
    }

    // Three seconds of both at the instances' rate.
    void listen()
    {
        for (int frame = 0; frame < 60; ++frame)
        {
            // The two spectra differ just in the last argument, 0 against -4, and that difference
            // is what the match works on.
            table.spectrum (0, -50.0f, 0.0f);
            table.spectrum (1, -50.0f, -4.0f);
            v.step();
            juce::Thread::sleep (10);
        }
    }
};

TEST (ViewerComponent, AMatchIsShownFirstAppliedAsOneRequestAndUndone)
{
    BrightAndDull scene;
    auto& [table, v] = scene;
    EXPECT_FALSE (v.viewer.matchButton.isEnabled()) << "nothing heard yet";
    scene.listen();
    ASSERT_TRUE (v.viewer.matchButton.isEnabled()) << v.viewer.model.matchProblem();
    const auto& dull = table.table->slots[1];
    // A copy, not a pointer: the published block is overwritten below and the undo is compared
    // with this one.
    const auto before = std::vector<float> (dull.eqPublished, dull.eqPublished + SpectraSlot::kEqFloats);

    v.viewer.matchToReference();
    v.step();
    ASSERT_TRUE (v.viewer.hasProposal()) << v.viewer.getMatchStatus();
    EXPECT_EQ (dull.requestGeneration, 0) << "a proposal is only shown";
    EXPECT_TRUE (v.viewer.applyButton.isVisible());
    int shown = 0;
    for (int b = 0; b < 8; ++b)
        shown += v.graph().read (b, "on") > 0.5f ? 1 : 0;
    EXPECT_GT (shown, 0) << "the graph shows the proposed bands";

    v.viewer.applyMatch();
    v.step();
    ASSERT_EQ (dull.requestGeneration, 1);
    int requested = 0;
    // Band b starts at float b * 6 and its gain is two further on, so band 3 has its switch at 18
    // and its gain at 20.
    for (int b = 0; b < 8; ++b)
        if (dull.eqRequest[b * 6] > 0.5f)
        {
            ++requested;
            EXPECT_NEAR (dull.eqRequest[b * 6 + 2], v.graph().read (b, "g"), 0.01f);
        }
    EXPECT_EQ (requested, shown);
    EXPECT_TRUE (v.viewer.undoButton.isEnabled());

    // The instance applies it; an undo asks for the equaliser as it was.
    std::memcpy (table.table->slots[1].eqPublished, dull.eqRequest, sizeof (dull.eqRequest));
    ++table.table->slots[1].eqGeneration;
    v.step();
    v.viewer.undoMatch();
    v.step();
    ASSERT_EQ (dull.requestGeneration, 2);
    // The undo must bring back the whole block float for float, not just switch the matched bands
    // off.
    EXPECT_EQ (std::vector<float> (dull.eqRequest, dull.eqRequest + SpectraSlot::kEqFloats), before);
    EXPECT_FALSE (v.viewer.undoButton.isEnabled());
    EXPECT_EQ (table.table->slots[0].requestGeneration, 0) << "the reference is never touched";
}

TEST (ViewerComponent, AProposalMadeOnAnEqualiserThatChangedIsDropped)
{
    BrightAndDull scene;
    auto& [table, v] = scene;
    scene.listen();
    v.viewer.matchToReference();
    ASSERT_TRUE (v.viewer.hasProposal());

    // Someone edits the instance in its own window meanwhile.
    table.publishBand (1, 7, { 1.0f, 300.0f, -2.0f, 1.0f, 0.0f, 0.0f });
    v.step();
    EXPECT_FALSE (v.viewer.hasProposal());
    // With the proposal gone, applying must do nothing; a request here would overwrite the edit
    // made meanwhile.
    v.viewer.applyMatch();
    v.step();
    EXPECT_EQ (table.table->slots[1].requestGeneration, 0);
    EXPECT_NEAR (v.graph().read (7, "f"), 300.0f, 0.5f) << "the graph shows the instance again";
}
} // namespace
