/*
 * Drives a ViewerModel from a table filled by fake instances, on a clock that moves only when a
 * test moves it. Tests start owners in slots and publish spectra; refresh, given the table and the
 * time, carries them into the model's tracks. Tracks, selection and reference go by owner id, not
 * by slot, so a slot can change hands without its old choices passing to the newcomer. Matching
 * needs a reference, a different selection, enough sound from both, a readable equaliser and a
 * free band.
 */
#include "viewer/ViewerModel.h"
#include "SpectraFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace
{
using tv::SpectraSlot;
using tv::SpectraTable;
using tv::ViewerModel;

// Instances publishing at their twenty spectra a second, on the test's own clock.
struct FakeInstances : tv::test::FakeInstances
{
    void publish (int slot, float levelDb, float tiltDb) { spectrum (slot, levelDb, tiltDb); }
    void advance (uint32_t ms) { now += ms; }
};

TEST (ViewerModel, KeepsATrackPerInstanceWithItsOwnColourAndForgetsWhatWent)
{
    FakeInstances in;
    ViewerModel model;
    // Slot 3 starts before slot 1, so that the order check can tell slot order from starting
    // order.
    in.start (3, 31, "Boom  (Orellin)");
    in.start (1, 11, "Orellin 1");
    model.refresh (*in.table, in.now);
    ASSERT_EQ (model.tracks().size(), 2u);
    EXPECT_EQ (model.tracks()[0].label, "Orellin 1") << "in slot order";
    EXPECT_NE (model.tracks()[0].colour, model.tracks()[1].colour);
    EXPECT_FALSE (model.tracks()[0].hasSpectrum) << "no spectrum published yet";

    model.selected = 31;
    model.reference = 11;
    model.setHidden (31, true);
    const int colour = model.find (31)->colour;
    in.advance (50);
    in.publish (3, -50.0f, 0.0f);
    model.refresh (*in.table, in.now);
    EXPECT_TRUE (model.find (31)->hidden) << "a track keeps what the user chose for it";
    EXPECT_EQ (model.find (31)->colour, colour);

    // Another instance takes slot 1 over: a new track, and the reference that went is dropped.
    in.start (1, 12, "Orellin 2");
    model.refresh (*in.table, in.now);
    EXPECT_EQ (model.find (11), nullptr);
    ASSERT_NE (model.find (12), nullptr);
    EXPECT_EQ (model.reference, 0);
    EXPECT_EQ (model.selected, 31);

    // Silence of the owner (no heartbeat for over five seconds) ends its track.
    in.advance (5001);
    // At least 5001 ms have passed since slot 3 last gave a sign, 1 ms past the limit, so owner 31
    // goes and the selection falls back to 0.
    in.publish (1, -50.0f, 0.0f);
    model.refresh (*in.table, in.now);
    EXPECT_EQ (model.find (31), nullptr);
    EXPECT_EQ (model.selected, 0);
}

TEST (ViewerModel, TheSlowAverageTakesSecondsToFollowAStep)
{
    FakeInstances in;
    ViewerModel model;
    in.start (0, 5, "x");
    // 100 frames of 50 ms are five seconds at -60 dB, which puts the average exactly on -60 before
    // the step.
    for (int frame = 0; frame < 100; ++frame, in.advance (50))
    {
        in.publish (0, -60.0f, 0.0f);
        model.refresh (*in.table, in.now);
    }
    const auto levelAfter = [&] (int frames)
    {
        for (int frame = 0; frame < frames; ++frame, in.advance (50))
        {
            in.publish (0, -40.0f, 0.0f);
            model.refresh (*in.table, in.now);
        }
        return model.find (5)->slow[80];
    };
    EXPECT_EQ (model.find (5)->slow[80], -60.0f);
    // Each call goes on from the state the last one left: 20 frames make one second, the 380 below
    // make twenty in all. Of the 20 dB step more than 5 must still be missing now; an exponential
    // average would need a time constant between about 0.7 and 4.3 seconds to pass both checks.
    const float oneSecond = levelAfter (20);
    EXPECT_GT (oneSecond, -60.0f);
    EXPECT_LT (oneSecond, -45.0f) << "not the live level after one second";
    EXPECT_NEAR (levelAfter (380), -40.0f, 0.2f) << "there after twenty seconds";
    EXPECT_EQ (model.find (5)->live[80], -40.0f);

    // A spectrum that was not rewritten is not a new frame.
    const int frames = model.find (5)->longTerm.frames();
    // The loop's last advance came after its last refresh, so this one sees a later clock with the
    // same spectrum: time alone must not add a frame.
    model.refresh (*in.table, in.now);
    EXPECT_EQ (model.find (5)->longTerm.frames(), frames);
}

TEST (ViewerModel, ProposesAMatchInTheFreeBandsOnlyOnceBothHaveBeenHeard)
{
    FakeInstances in;
    ViewerModel model;
    in.start (0, 1, "bright");
    in.start (1, 2, "dull");
    auto& dull = in.table->slots[1];
    // The dull instance already uses bands 1 and 4.
    const float used[2][6] = { { 1.0f, 100.0f, 2.0f, 0.7f, 0.0f, 1.0f }, { 1.0f, 2000.0f, -1.0f, 3.0f, 1.0f, 0.0f } };
    // Six floats make a band: on, frequency, gain, Q, bypass, type. Band 4 starts at float 3 * 6 =
    // 18; it is on but bypassed, and must still count as in use.
    std::memcpy (dull.eqPublished + 0 * 6, used[0], sizeof (used[0]));
    std::memcpy (dull.eqPublished + 3 * 6, used[1], sizeof (used[1]));
    dull.eqGeneration = 2;

    model.refresh (*in.table, in.now);
    EXPECT_EQ (model.matchProblem(), "Choose a reference first");
    model.reference = 1;
    model.selected = 1;
    EXPECT_EQ (model.matchProblem(), "Choose an instance other than the reference");
    model.selected = 2;
    EXPECT_EQ (model.matchProblem(), "Listening: both need a few seconds of sound");
    EXPECT_FALSE (model.proposeMatch().has_value());

    // 60 frames of 50 ms give both three seconds of sound. Their levels agree and only the tilt
    // differs.
    for (int frame = 0; frame < 60; ++frame, in.advance (50))
    {
        in.publish (0, -50.0f, 0.0f);
        in.publish (1, -50.0f, -6.0f);
        model.refresh (*in.table, in.now);
    }
    ASSERT_EQ (model.matchProblem(), "");
    const auto p = model.proposeMatch();
    ASSERT_TRUE (p.has_value());
    EXPECT_EQ (p->ownerId, 2);
    EXPECT_EQ (p->slot, 1);
    ASSERT_FALSE (p->bands.empty());
    EXPECT_LE (p->bands.size(), 6u);
    for (int b : { 0, 3 })
        EXPECT_EQ (std::memcmp (p->values.data() + b * 6, used[b == 0 ? 0 : 1], sizeof (used[0])), 0)
            << "band " << b + 1 << " in use stays as it is";
    EXPECT_EQ (std::memcmp (p->before.data(), dull.eqPublished, sizeof (dull.eqPublished)), 0);
    int added = 0;
    // Counts the bands switched on outside the two in use; the total must equal the size of bands,
    // so none is switched on unlisted.
    for (int b = 0; b < 8; ++b)
        if (b != 0 && b != 3 && p->values[size_t (b * 6)] > 0.5f)
        {
            ++added;
            EXPECT_EQ (p->values[size_t (b * 6 + 4)], 0.0f);
        }
    EXPECT_EQ (added, int (p->bands.size()));

    // Applied and published, the match can be undone; the long-term average starts again.
    model.rememberMatch (*p);
    // The test plays the instance's part: it publishes the proposed values, then raises the
    // generation to mark them as changed.
    std::memcpy (dull.eqPublished, p->values.data(), sizeof (dull.eqPublished));
    ++dull.eqGeneration;
    model.refresh (*in.table, in.now);
    EXPECT_EQ (model.find (2)->longTerm.frames(), 0);
    ASSERT_TRUE (model.undoValues (2).has_value());
    EXPECT_EQ (*model.undoValues (2), p->before);
    EXPECT_FALSE (model.undoValues (1).has_value());
}

TEST (ViewerModel, AnUnreadableEqualiserIsNeitherMatchedNorABase)
{
    FakeInstances in;
    ViewerModel model;
    in.start (0, 1, "ref");
    in.start (1, 2, "hostile");
    // Float 2 * 6 + 1 = 13 is band 3's frequency. This one value out of range makes the whole
    // equaliser unreadable, however long both are heard.
    in.table->slots[1].eqPublished[2 * 6 + 1] = -5.0f;
    for (int frame = 0; frame < 60; ++frame, in.advance (50))
    {
        in.publish (0, -50.0f, 0.0f);
        in.publish (1, -50.0f, -6.0f);
        model.refresh (*in.table, in.now);
    }
    model.reference = 1;
    model.selected = 2;
    EXPECT_EQ (model.find (2)->eq.status, tv::ViewerTable::Equaliser::Status::unreadable);
    EXPECT_EQ (model.matchProblem(), "The instance's equaliser cannot be read");
    EXPECT_FALSE (model.proposeMatch().has_value());

    // With every band in use there is nothing to match with.
    in.table->slots[1].eqPublished[2 * 6 + 1] = 500.0f;
    for (int b = 0; b < 8; ++b)
        in.table->slots[1].eqPublished[b * 6] = 1.0f;
    ++in.table->slots[1].eqGeneration;
    model.refresh (*in.table, in.now);
    EXPECT_EQ (model.matchProblem(), "The instance has no unused band");
}
} // namespace
