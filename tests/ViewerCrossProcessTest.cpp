// The viewer in this process, instances in others: what a mixer sees and does with several
// microphones playing.
#include "HeadlessWindow.h"
#include "MessageLoop.h"
#include "PeerProcess.h"
#include "Processor/OrellinProcessor.h"
#include "TalkerSignals.h"
#include "ToneMeasure.h"
#include "ToolFiles.h"
#include "viewer/ViewerComponent.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using tv::test::eventually;
using tv::test::Peer;
using tv::test::privateTmp;

// The name becomes the track label and the report's file name, so talkers running together need
// different ones. shelfDb also goes to voiceLoop in the match test, which rebuilds the same voice
// without a peer.
struct Talker
{
    juce::String name;
    double shelfDb;
};

// A talker peer: an instance on a track of that name playing the voice through its microphone.
std::unique_ptr<Peer> startTalker (const Talker& t, const juce::File& stop, const juce::StringArray& more = {})
{
    const auto tmp = privateTmp();
    // The report path has to agree with the one reported() builds from the name.
    juce::StringArray args { ORELLIN_SHARE_PEER_PATH,
                             "talker",
                             "--name",
                             t.name,
                             "--shelf-db",
                             juce::String (t.shelfDb),
                             "--stop",
                             stop.getFullPathName(),
                             "--report",
                             tmp.getChildFile (t.name + ".report").getFullPathName() };
    args.addArray (more);
    auto peer = std::make_unique<Peer> (args, stop);
    // EXPECT and not ASSERT, because ASSERT can only leave a function that returns void. A peer
    // that failed to start is therefore still returned.
    EXPECT_TRUE (peer->started);
    return peer;
}

// The band values a talker reports, by band (1-based) and field.
float reported (const juce::String& name, int band, const char* field)
{
    // Reads the report afresh on each call, so polling sees new values. In "band 1 on=1 f=1000
    // g=-5", field "f" is found as " f=" and read up to the next space, giving 1000. The space
    // after the band number keeps band 1 from matching band 10, and the one before the field keeps
    // it from matching the end of a longer name.
    const auto report = privateTmp().getChildFile (name + ".report").loadFileAsString();
    for (const auto& line : juce::StringArray::fromLines (report))
        if (line.startsWith ("band " + juce::String (band) + " "))
            return line.fromFirstOccurrenceOf (juce::String (" ") + field + "=", false, false)
                .upToFirstOccurrenceOf (" ", false, false)
                .getFloatValue();
    // No report yet or no line for the band gives -1000, a value that none of the conditions
    // waited for here accepts. A line without the field gives 0 instead.
    return -1000.0f;
}

// The viewer's window as a user has it open, ticking with the message loop.
struct OpenViewer
{
    // Built without a table of its own, unlike the viewer of the component tests, so it finds the
    // instances of other processes. The window comes second and is destroyed before it.
    tv::ViewerComponent viewer;
    tv::snapshot::HeadlessWindow window { viewer };

    void wait (int ms) { tv::test::runMessages (ms); }

    // Returns nullptr for an unknown label. The pointer leads into the model's list, so look the
    // track up again after a tick instead of keeping it.
    const tv::ViewerModel::Track* track (const juce::String& label) const
    {
        for (const auto& t : viewer.model.tracks())
            if (t.label == label)
                return &t;
        return nullptr;
    }

    // Runs the message loop for 20 ms before each check. Without that the viewer would neither
    // tick nor send its requests while the test waits.
    bool until (const std::function<bool()>& condition)
    {
        return eventually (
            [&]
            {
                wait (20);
                return condition();
            });
    }

    juce::Point<float> inWindow (juce::Point<float> graphPoint)
    {
        auto& mirror = viewer.getMirror();
        return graphPoint + mirror.getPosition().toFloat() + mirror.getGraph().getPosition().toFloat();
    }
};

TEST (ViewerCrossProcess, InstancesInOtherProcessesAppearWithTheirLabelsAndSpectra)
{
    const auto stop = privateTmp().getChildFile ("stop-appear");
    const auto bright = startTalker ({ "Bright", 4.0 }, stop);
    const auto dull = startTalker ({ "Dull", -9.0 }, stop);
    OpenViewer v;
    // Waits for the spectra as well as the labels, since a track can be listed before it has one.
    ASSERT_TRUE (v.until (
        [&]
        {
            const auto* b = v.track ("Bright  (Orellin)");
            const auto* d = v.track ("Dull  (Orellin)");
            return b != nullptr && d != nullptr && b->hasSpectrum && d->hasSpectrum;
        }));
    EXPECT_NE (v.track ("Bright  (Orellin)")->colour, v.track ("Dull  (Orellin)")->colour);

    // What is drawn is what was published: a spectrum read from the table whole (its stamp the
    // same before and after) against the track's trace of the same stamp.
    auto* table = tv::spectraTable().get();
    ASSERT_NE (table, nullptr);
    bool compared = false;
    // The talkers keep publishing during the comparison, so an attempt can fail by timing alone.
    // Up to 200 tries are made to catch one spectrum both in the table and in the viewer.
    for (int attempt = 0; attempt < 200 && !compared; ++attempt)
    {
        const auto* t = v.track ("Dull  (Orellin)");
        const auto& slot = table->slots[t->slot];
        std::array<float, 160> published {};
        const uint32_t stamp = tv::loadShared (slot.spectrumTime);
        tv::loadSharedBlock (slot.spectrum, published.data(), 160);
        // A changed stamp means the block may mix two spectra, so this copy is thrown away.
        if (tv::loadShared (slot.spectrumTime) != stamp)
            continue;
        v.viewer.tick();
        // The track is looked up again after the tick. If it now carries another stamp, a newer
        // spectrum came in between and the two cannot be compared.
        t = v.track ("Dull  (Orellin)");
        if (t->spectrumTime != stamp)
            continue;
        compared = true;
        EXPECT_EQ (t->live, published);
        const auto plot = v.viewer.getPlot().plot();
        const auto path = tv::SpectraPlot::tracePath (plot, t->live.data());
        juce::Path::Iterator it (path);
        // The path has one element per spectrum point, so element i ends at the height of
        // published value i.
        for (int i = 0; it.next(); ++i)
            EXPECT_FLOAT_EQ (it.y1, plot.yOfLevel (published[size_t (i)])) << "point " << i;
    }
    // Without this the test would pass even if no attempt had ever got as far as comparing.
    EXPECT_TRUE (compared);

    // Their averages show the two microphones: the same below the shelf, far apart above it, once
    // the seconds-long averages have settled (the talkers start at moments of their own).
    const auto at = [] (const tv::ViewerModel::Track* t, double hz)
    {
        // The 160 points are spaced evenly in log frequency from 30 Hz (index 0) to 20 kHz (index
        // 159). 500 Hz falls at 68.8 and reads index 69; 8 kHz falls at 136.6 and reads index 137.
        int i = int (std::round (159.0 * std::log (hz / 30.0) / std::log (20000.0 / 30.0)));
        return t->slow[size_t (i)];
    };
    v.wait (1500);
    // Functions and not stored pointers, so each use looks the track up as it is after the latest
    // tick.
    const auto brightTrack = [&] { return v.track ("Bright  (Orellin)"); };
    const auto dullTrack = [&] { return v.track ("Dull  (Orellin)"); };
    EXPECT_TRUE (v.until ([&] { return std::abs (at (brightTrack(), 500.0) - at (dullTrack(), 500.0)) <= 2.0; }))
        << at (brightTrack(), 500.0) << " against " << at (dullTrack(), 500.0);
    // Shelves of +4 and -9 dB lie 13 dB apart, which leaves 4 dB of room at 8 kHz.
    EXPECT_GT (at (brightTrack(), 8000.0) - at (dullTrack(), 8000.0), 9.0);
}

TEST (ViewerCrossProcess, ABandDragReachesOnlyThatInstanceAndSurvivesItsStateSave)
{
    const auto tmp = privateTmp();
    const auto stop = tmp.getChildFile ("stop-drag");
    const auto saveOn = tmp.getChildFile ("save-a");
    const auto state = tmp.getChildFile ("a.state");
    // A alone gets a save trigger and a state file. B runs beside it to show that the edits do not
    // reach it.
    const auto a =
        startTalker ({ "A", 0.0 }, stop, { "--save-on", saveOn.getFullPathName(), "--state", state.getFullPathName() });
    const auto b = startTalker ({ "B", 0.0 }, stop);
    OpenViewer v;
    ASSERT_TRUE (v.until ([&] { return v.track ("A  (Orellin)") != nullptr && v.track ("B  (Orellin)") != nullptr; }));
    ASSERT_TRUE (v.viewer.selectSlot (v.track ("A  (Orellin)")->slot));
    auto& graph = v.viewer.getMirror().getGraph();
    // The graph must be visible before its plot is used and clicked.
    ASSERT_TRUE (v.until ([&] { return graph.isVisible(); }));

    // A click on the line adds a bell at 1 kHz; the instance takes it.
    const auto plot = graph.plot();
    const auto line = v.inWindow ({ plot.xOf (1000.0), plot.yOfGain (0.0) });
    v.window.mouse (line, juce::ModifierKeys::leftButtonModifier);
    v.window.mouse (line, {});
    // Reports count bands from 1 and the graph from 0, so band 1 here is graph band 0 below.
    ASSERT_TRUE (v.until ([] { return reported ("A", 1, "on") == 1.0f; }));
    EXPECT_NEAR (reported ("A", 1, "f"), 1000.0f, 30.0f);

    // The handle dragged to 2.5 kHz and -5 dB.
    const auto from = v.inWindow (graph.centre (0));
    const auto to = v.inWindow ({ plot.xOf (2500.0), plot.yOfGain (-5.0) });
    v.window.mouse (from, juce::ModifierKeys::leftButtonModifier);
    // Eight moves with 30 ms of message loop after each, so the viewer ticks and can send requests
    // in the middle of the drag.
    for (int k = 1; k <= 8; ++k)
    {
        v.window.mouse (from + (to - from) * (float (k) / 8.0f), juce::ModifierKeys::leftButtonModifier);
        v.wait (30);
    }
    v.window.mouse (to, {});
    // Requests sent during the drag may be reported first, so this waits for the final frequency
    // before the gain is checked.
    ASSERT_TRUE (v.until ([] { return std::abs (reported ("A", 1, "f") - 2500.0f) < 80.0f; }));
    EXPECT_NEAR (reported ("A", 1, "g"), -5.0f, 0.3f);
    EXPECT_NEAR (graph.read (0, "f"), reported ("A", 1, "f"), 1.0f) << "the viewer shows what the instance has";
    for (int band = 1; band <= 8; ++band)
        EXPECT_EQ (reported ("B", band, "on"), 0.0f) << "B's band " << band;

    // A host saving A's session keeps the band.
    ASSERT_TRUE (saveOn.create());
    ASSERT_TRUE (eventually ([&] { return state.existsAsFile(); }));
    juce::MemoryBlock block;
    ASSERT_TRUE (state.loadFileAsData (block));
    // A fresh processor in this process loads the bytes A saved, so the values below can come from
    // nowhere but the state.
    OrellinProcessor reloaded;
    reloaded.setStateInformation (block.getData(), int (block.getSize()));
    const auto value = [&] (const char* field)
    {
        auto* p = reloaded.state.getParameter (tv::FreeEq::pid (0, field));
        // getValue gives the normalised 0 to 1 position; the conversion turns it into hertz or
        // decibels.
        return p->convertFrom0to1 (p->getValue());
    };
    EXPECT_EQ (value ("on"), 1.0f);
    EXPECT_NEAR (value ("f"), reported ("A", 1, "f"), 1.0f);
    EXPECT_NEAR (value ("g"), -5.0f, 0.3f);
}

TEST (ViewerCrossProcess, MatchingADullInstanceToABrightOneEvensOutWhatTheyPlay)
{
    const auto tmp = privateTmp();
    const auto stop = tmp.getChildFile ("stop-match");
    const auto recordOn = tmp.getChildFile ("record-on");
    const auto brightWav = tmp.getChildFile ("bright.wav");
    const auto dullWav = tmp.getChildFile ("dull.wav");
    const Talker bright { "Bright", 4.0 }, dull { "Dull", -9.0 };
    // Both peers watch the same record-on file, so one signal starts both recordings.
    const auto brightPeer =
        startTalker (bright,
                     stop,
                     { "--record-on", recordOn.getFullPathName(), "--record", brightWav.getFullPathName() });
    const auto dullPeer =
        startTalker (dull, stop, { "--record-on", recordOn.getFullPathName(), "--record", dullWav.getFullPathName() });

    OpenViewer v;
    ASSERT_TRUE (v.until ([&] { return v.track ("Bright  (Orellin)") && v.track ("Dull  (Orellin)"); }));
    ASSERT_TRUE (v.viewer.referenceSlot (v.track ("Bright  (Orellin)")->slot));
    ASSERT_TRUE (v.viewer.selectSlot (v.track ("Dull  (Orellin)")->slot));
    // The button stays disabled until the model has what it needs for a match; matchProblem()
    // tells what is lacking if the wait runs out.
    ASSERT_TRUE (v.until ([&] { return v.viewer.matchButton.isEnabled(); })) << v.viewer.model.matchProblem();

    v.viewer.matchToReference();
    ASSERT_TRUE (v.viewer.hasProposal()) << v.viewer.getMatchStatus();
    v.viewer.applyMatch();
    EXPECT_EQ (v.viewer.getMatchStatus(), "Match applied");
    // The status above just says that the viewer sent the match. The recording must wait until the
    // instance itself reports a band switched on.
    ASSERT_TRUE (v.until ([] { return reported ("Dull", 1, "on") == 1.0f; }));

    // What both instances play from here on, a few seconds of it.
    v.wait (500);
    ASSERT_TRUE (recordOn.create());
    ASSERT_TRUE (eventually ([&] { return brightWav.existsAsFile() && dullWav.existsAsFile(); }));
    const auto a = tv::test::readWav (brightWav), b = tv::test::readWav (dullWav);
    // readWav returns an empty buffer for a file it cannot read, so this catches that as well as a
    // recording of one second or less.
    ASSERT_GT (a.buffer.getNumSamples(), 48000);
    ASSERT_GT (b.buffer.getNumSamples(), 48000);
    // Measures the first channel in third octaves from 150 Hz to 10 kHz. The same range is used
    // for the raw voices, so both differences can be compared.
    const auto levels = [] (const juce::AudioBuffer<float>& x)
    { return tv::test::thirdOctaveLevels (x.getReadPointer (0), x.getNumSamples(), 48000.0, 150.0, 10000.0); };
    const double after = tv::test::rmsDifferenceDb (levels (a.buffer), levels (b.buffer));

    // The same voice through the two microphones, as they were before the match.
    const auto voiceOf = [] (const Talker& t) { return tv::test::voiceLoop (4 * 48000, 2500.0, t.shelfDb); };
    // Four seconds at 48 kHz, 192000 samples, made directly with each talker's shelf and no
    // equaliser.
    const auto rawBright = voiceOf (bright), rawDull = voiceOf (dull);
    const double before = tv::test::rmsDifferenceDb (
        tv::test::thirdOctaveLevels (rawBright.data(), int (rawBright.size()), 48000.0, 150.0, 10000.0),
        tv::test::thirdOctaveLevels (rawDull.data(), int (rawDull.size()), 48000.0, 150.0, 10000.0));
    // Shows that there was a real difference to remove; with voices alike from the start, the
    // limit of 1.5 dB would prove nothing.
    EXPECT_GT (before, 5.0);
    EXPECT_LT (after, 1.5) << "from " << before << " dB RMS";
    EXPECT_NEAR (reported ("Bright", 1, "on"), 0.0f, 0.0f) << "the reference keeps its equaliser";
}
} // namespace
