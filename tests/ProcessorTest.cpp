/*
 * Drives the whole processor as a host does and checks what a host can observe: its properties,
 * the layouts it accepts, its latency, bypass, meters and behaviour on broken samples. The signal
 * tests set parameters on a ProcessorHarness, prepare it for a rate, channel count and block size,
 * then run samples through it. The processor keeps its state between calls to run, so a test that
 * calls run several times on one harness continues a single stream. The bypass tests compare
 * samples exactly, while the tests of processed sound allow a tolerance.
 */
#include "ProcessorFixture.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <limits>

using tv::test::ProcessorHarness;

TEST (Processor, HostProperties)
{
    OrellinProcessor p;
    EXPECT_EQ (p.getName(), "TV Orellin");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default");
    EXPECT_TRUE (p.hasEditor());
    // Must be the very same parameter object, so that the host's own bypass control and a change
    // made through the state act on one value.
    EXPECT_EQ (p.getBypassParameter(), p.state.getParameter ("bypass"));
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
}

TEST (Processor, AcceptsOnlyMatchingMonoOrStereo)
{
    OrellinProcessor p;
    using S = juce::AudioChannelSet;
    struct Case
    {
        S in, out;
        bool accepted;
    };
    // Input and output must match as well as be mono or stereo: mono to stereo is refused though
    // each is accepted alone. The layouts are only queried, so no case affects the next.
    const Case cases[] = {
        { S::mono(), S::mono(), true },
        { S::stereo(), S::stereo(), true },
        { S::mono(), S::stereo(), false },
        { S::stereo(), S::mono(), false },
        { S::create5point1(), S::create5point1(), false },
        { S::quadraphonic(), S::quadraphonic(), false },
        { S::disabled(), S::stereo(), false },
        { S::disabled(), S::disabled(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

// One harness is prepared again and again, so each prepare must replace the latency of the one
// before. The step lies just above 50 kHz: 50000 still gives 1024 and 50001 gives 2048. The
// closing 48000 shows that it also comes back down.
TEST (Processor, LatencyFollowsTheSampleRate)
{
    ProcessorHarness h;
    for (const auto& [rate, latency] : { std::pair { 44100.0, 1024 },
                                         { 48000.0, 1024 },
                                         { 50000.0, 1024 },
                                         { 50001.0, 2048 },
                                         { 96000.0, 2048 },
                                         { 48000.0, 1024 } })
    {
        h.prepare (rate);
        EXPECT_EQ (h.processor->getLatencySamples(), latency) << rate;
    }
}

// With either noise law.
class BypassDelay : public ::testing::TestWithParam<std::tuple<double, int, float>>
{
};

// Noise reduction and gain are set so that any processed signal leaking into the bypass would
// change the samples. Blocks of 441 do not divide the latency: 1024 samples are two blocks and 142
// samples, so the delay has to carry over block edges.
TEST_P (BypassDelay, OutputIsTheInputDelayedByTheLatencyBitForBit)
{
    const auto [rate, channels, noiseMode] = GetParam();
    ProcessorHarness h;
    h.set ("bypass", 1.0f);
    h.set ("nr", 12.0f);
    h.set ("gain", 10.0f);
    h.set ("nrmode", noiseMode);
    h.prepare (rate, channels, 441);
    const int latency = h.processor->getLatencySamples();
    EXPECT_EQ (latency, tv::test::latencyOf (rate));

    const auto input = tv::test::whiteNoise (int (rate / 2), 0.7f);
    const auto out = h.run (input, channels, 441);
    for (size_t i = 0; i < input.size(); ++i)
    {
        // Silence comes out until the delay has filled; with a latency of 1024, sample 1024 is the
        // first input sample.
        const float expected = i < size_t (latency) ? 0.0f : input[i - size_t (latency)];
        ASSERT_EQ (out[i], expected) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Rates,
                          BypassDelay,
                          ::testing::Combine (::testing::Values (44100.0, 48000.0, 96000.0),
                                              ::testing::Values (1, 2),
                                              ::testing::Values (0.0f, 1.0f)));

TEST (Processor, BypassCrossfadesOverThirtyMilliseconds)
{
    // A tone the high-pass leaves alone; the wet path is 12 dB louder, so the fade is visible.
    ProcessorHarness h;
    // 12 dB is a factor of about 3.98, so the wet tone stands near 0.995 against 0.25 for the dry
    // one.
    h.set ("gain", 12.0f);
    h.set ("thrbyp", 1.0f);
    h.prepare (48000.0, 1, 64);
    const int settle = 48000;
    const auto tone = tv::test::sine (1000.0, 48000.0, settle + 4000, 0.25f);
    h.run (std::vector<float> (tone.begin(), tone.begin() + settle), 1, 64);

    h.set ("bypass", 1.0f);
    const auto out = h.run (std::vector<float> (tone.begin() + settle, tone.end()), 1, 64);
    const int fade = 1440; // floor (0.03 * 48000)
    const int latency = h.processor->getLatencySamples();
    std::vector<float> shifted (out.size() + size_t (settle));
    std::copy (out.begin(), out.end(), shifted.begin() + settle);

    // 96 samples are two periods of the tone. The level must still be above 0.95, so the change
    // may not jump to the dry signal.
    EXPECT_GT (tv::test::amplitudeAt (shifted, 1000.0, 48000.0, settle, settle + 96), 0.25 * 3.8);
    // One period, ending 10 samples before the fade does. On a straight fade about 2.4 percent of
    // the wet excess remains at its middle, which gives roughly 0.268 and explains the narrow
    // bounds.
    const double nearEnd = tv::test::amplitudeAt (shifted, 1000.0, 48000.0, settle + fade - 58, settle + fade - 10);
    EXPECT_GT (nearEnd, 0.25);
    EXPECT_LT (nearEnd, 0.30);
    // From sample 1440 on no trace of the wet path may remain, so equality is exact. The first
    // sample compared is tone[48000 + 1440 - 1024], or tone[48416].
    for (int i = fade; i < int (out.size()); ++i)
        ASSERT_EQ (out[size_t (i)], tone[size_t (settle + i - latency)]) << "sample " << i;
}

TEST (Processor, EmptyBlockPublishesZeroMeters)
{
    ProcessorHarness h;
    h.prepare (48000.0);
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    // A made-up reading that the empty block must overwrite; otherwise the meter would stay at its
    // last value.
    h.processor->compReductionDb = 5.0f;
    h.processor->processBlock (empty, midi);
    EXPECT_EQ (h.processor->compReductionDb.load(), 0.0f);
    EXPECT_EQ (h.processor->tamerReductionDb.load(), 0.0f);
    EXPECT_EQ (h.processor->harshnessDb.load(), 0.0f);
}

TEST (Processor, ChannelsBeyondTheSecondAreCleared)
{
    ProcessorHarness h;
    h.prepare (48000.0);
    // Four channels go to a processor prepared for two. All hold 0.5, so a channel passed through
    // untouched would show up as 0.5 instead of 0.
    juce::AudioBuffer<float> buffer (4, 256);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 256; ++i)
            buffer.setSample (c, i, 0.5f);
    juce::MidiBuffer midi;
    h.processor->processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (2, 0, 256), 0.0f);
    EXPECT_EQ (buffer.getMagnitude (3, 0, 256), 0.0f);
}

TEST (Processor, NonFiniteInputNeverReachesTheOutputAndTheChainRecovers)
{
    for (const float noiseMode : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (noiseMode > 0.5f ? "Voice" : "Classic");
        ProcessorHarness h;
        h.set ("nrmode", noiseMode);
        h.prepare (48000.0, 2, 256);

        const auto tone = tv::test::sine (440.0, 48000.0, 48000 * 3);
        // One second of clean tone first, so the bad samples meet filters and buffers that are
        // already filled.
        h.run (std::vector<float> (tone.begin(), tone.begin() + 48000), 2, 256);

        std::vector<float> poisoned (tone.begin(), tone.begin() + 4096);
        poisoned[100] = std::numeric_limits<float>::quiet_NaN();
        poisoned[200] = std::numeric_limits<float>::infinity();
        poisoned[300] = -std::numeric_limits<float>::infinity();
        // Finite, but close to the largest float: squaring it or a modest gain overflows to
        // infinity. A check of the input for NaN and infinity alone would let it through.
        poisoned[400] = 3.0e38f;
        const auto during = h.run (poisoned, 2, 256);
        for (float y : during)
            ASSERT_TRUE (std::isfinite (y));

        // The same harness goes on without a new prepare, so the chain must clear itself. A NaN
        // left in a recursive filter would keep feeding back into every later sample.
        const auto after = h.run (tone, 2, 256);
        for (float y : after)
            ASSERT_TRUE (std::isfinite (y));
        // Within one latency plus a second the tone is back at its level.
        const double level = tv::test::rms (after, 48000 + 1024, 48000 * 2);
        EXPECT_NEAR (tv::test::toDb (level), tv::test::toDb (0.5 / std::sqrt (2.0)), 1.0);
    }
}
