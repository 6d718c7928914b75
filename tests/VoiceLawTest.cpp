// The Voice noise law: a noise estimate that keeps learning under speech without learning the
// speech, the crossfade between the laws, and the estimates' safety.
#include "dsp/VoiceLaw.h"
#include "StageSignals.h"
#include "dsp/Denoiser.h"

#include <gtest/gtest.h>

#include <limits>
#include <numbers>
#include <random>

namespace
{
constexpr float kTwelveDb = 0.25118864f;

// Gaussian noise of the given RMS level, seeded.
std::vector<float> gaussian (int length, float rms, unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> g (0.0f, rms);
    std::vector<float> x (static_cast<size_t> (length));
    for (auto& v : x)
        v = g (rng);
    return x;
}

// A talker who never stops: five syllables a second, each 120 ms of harmonics of a voice whose
// pitch wanders by 8 % around 150 Hz, with the 80 ms between syllables that speech leaves, at about
// -20 dBFS.
std::vector<float> talker (double rate, int length)
{
    std::vector<float> x (static_cast<size_t> (length));
    double phase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        phase += 2.0 * std::numbers::pi * 150.0 * (1.0 + 0.08 * std::sin (2.0 * std::numbers::pi * 2.3 * t)) / rate;
        const double within = std::fmod (t, 0.2);
        const double envelope = within < 0.12 ? std::sin (std::numbers::pi * within / 0.12) : 0.0;
        double v = 0.0;
        for (int h = 1; h <= 12; ++h)
            v += std::sin (h * phase + h) / h;
        x[size_t (i)] = float (0.08 * envelope * v);
    }
    return x;
}

// How far the law's noise estimate lies from the power that white noise of the given RMS level puts
// in a bin through the square-root Hann frame (rms^2 N / 2), in dB: the median over the bins from
// loHz to hiHz. Under a talker a third of the bins hold a harmonic, where no estimate can see the
// noise; the median is the noise's share.
double estimateErrorDb (const Denoiser& d, double rate, double loHz, double hiHz, float rms, bool voiceLaw = true)
{
    const int lo = int (loHz * d.fftSize / rate), hi = int (hiHz * d.fftSize / rate);
    const double truth = double (rms) * rms * d.fftSize / 2.0;
    std::vector<double> errors;
    for (int k = lo; k <= hi; ++k)
        errors.push_back (10.0 * std::log10 ((voiceLaw ? d.voice.noise()[k] : d.noiseFloor[size_t (k)]) / truth));
    std::nth_element (errors.begin(), errors.begin() + long (errors.size() / 2), errors.end());
    return errors[errors.size() / 2];
}
} // namespace

class VoiceLawRates : public ::testing::TestWithParam<double>
{
};

// Noise at -46 dBFS under a talker who never pauses rises by 12 dB: within 1.2 s the estimate in the
// voice's own band has followed it. Under unbroken speech the estimate sits a few dB off the noise
// either way (the speech shows between syllables); a rise not followed would read 12 dB low.
TEST_P (VoiceLawRates, FollowsANoiseFloorThatRisesWhileSomeoneTalks)
{
    const double rate = GetParam();
    const int rise = int (4.0 * rate), length = int (5.2 * rate);
    const float quiet = 0.005f, loud = quiet * 3.98f;
    const auto voice = talker (rate, length);
    const auto before = gaussian (length, quiet, 3), after = gaussian (length, loud, 4);

    Denoiser d;
    d.prepare (rate);
    d.jumpToLaw (Denoiser::Law::voice);
    for (int i = 0; i < length; ++i)
    {
        d.process (voice[size_t (i)] + (i < rise ? before : after)[size_t (i)], kTwelveDb);
        if (i == rise - 1)
        {
            EXPECT_NEAR (estimateErrorDb (d, rate, 200.0, 3000.0, quiet), 0.0, 4.0) << "before the rise at " << rate;
        }
    }
    EXPECT_NEAR (estimateErrorDb (d, rate, 200.0, 3000.0, loud), 0.0, 4.0) << "1.2 s after the rise at " << rate;
}

// A loud tone starts abruptly over steady noise: its bins' noise estimate does not move, and its
// first 50 ms come out within 1 dB of what went in.
TEST_P (VoiceLawRates, AnOnsetIsNotLearntAsNoiseAndPassesWhole)
{
    const double rate = GetParam();
    const int onset = int (3.0 * rate), length = int (3.5 * rate);
    auto x = gaussian (length, 0.003f, 9);
    const auto tone = tv::test::sine (700.0, rate, length - onset, 0.3f);
    for (int i = onset; i < length; ++i)
        x[size_t (i)] += tone[size_t (i - onset)];

    Denoiser d;
    d.prepare (rate);
    d.jumpToLaw (Denoiser::Law::voice);
    std::vector<float> y (static_cast<size_t> (length));
    double atOnset = 0.0;
    for (int i = 0; i < length; ++i)
    {
        y[size_t (i)] = d.process (x[size_t (i)], kTwelveDb);
        if (i == onset - 1)
            atOnset = estimateErrorDb (d, rate, 650.0, 750.0, 0.003f);
    }
    EXPECT_NEAR (estimateErrorDb (d, rate, 650.0, 750.0, 0.003f), atOnset, 1.0) << "after half a second of tone";

    const int latency = d.getFftSize(), first = onset + latency, span = int (0.05 * rate);
    const double in = tv::test::amplitudeAt (x, 700.0, rate, onset, onset + span);
    const double out = tv::test::amplitudeAt (y, 700.0, rate, first, first + span);
    EXPECT_NEAR (tv::test::toDb (out / in), 0.0, 1.0) << rate;
}

// A vowel, eight harmonics of 150 Hz that start after a second of steady noise, passes whole: over
// its first 0.4 s every harmonic comes out within 0.5 dB of what went in. Each harmonic spreads
// over the bins of the window's main lobe, so holding a presence to its neighbours' leaves the
// voice's own bins open.
TEST_P (VoiceLawRates, AHarmonicVowelPassesWhole)
{
    const double rate = GetParam();
    const int onset = int (rate), length = int (1.4 * rate);
    auto x = gaussian (length, 0.003f, 11);
    for (int h = 1; h <= 8; ++h)
    {
        const auto partial = tv::test::sine (150.0 * h, rate, length - onset, 0.05f / float (h));
        for (int i = onset; i < length; ++i)
            x[size_t (i)] += partial[size_t (i - onset)];
    }

    Denoiser d;
    d.prepare (rate);
    d.jumpToLaw (Denoiser::Law::voice);
    std::vector<float> y (static_cast<size_t> (length));
    for (int i = 0; i < length; ++i)
        y[size_t (i)] = d.process (x[size_t (i)], kTwelveDb);

    const int latency = d.getFftSize(), to = length - latency;
    for (int h = 1; h <= 8; ++h)
    {
        const double in = tv::test::amplitudeAt (x, 150.0 * h, rate, onset, to);
        const double out = tv::test::amplitudeAt (y, 150.0 * h, rate, onset + latency, to + latency);
        EXPECT_NEAR (tv::test::toDb (out / in), 0.0, 0.5) << "harmonic " << h << " at " << rate;
    }
}

// Steady noise that starts with the first sound, after a reset or after digital silence, is lowered
// to the depth from the first tenth of a second on (within 1.5 dB in every tenth: noise whose power
// sits in a few low bins moves by a dB when one of them opens), whether it is white or falls steeply
// with frequency: the frames that start the estimates hold the sound only in part, and one frame's power
// scatters from bin to bin, so an estimate seeded from the first frame alone sat far below the
// noise and left it nearly whole for over a second.
TEST_P (VoiceLawRates, NoiseFromTheFirstSoundIsLoweredToTheDepthAtOnce)
{
    const double rate = GetParam();
    const int length = int (1.6 * rate);
    const auto white = gaussian (length, 0.01f, 13);
    // White noise through a one-pole low-pass at 300 Hz: 6 dB an octave down above it.
    auto falling = white;
    const float pole = float (std::exp (-2.0 * std::numbers::pi * 300.0 / rate));
    for (size_t i = 1; i < falling.size(); ++i)
        falling[i] = pole * falling[i - 1] + (1.0f - pole) * 8.0f * white[i];

    for (const std::vector<float>* noise : { &white, static_cast<const std::vector<float>*> (&falling) })
        for (const double silenceSeconds : { 0.0, 0.37 })
        {
            const int silence = int (silenceSeconds * rate);
            Denoiser d;
            d.prepare (rate);
            d.jumpToLaw (Denoiser::Law::voice);
            const int latency = d.getFftSize();
            std::vector<float> y (size_t (silence + length + latency));
            for (size_t i = 0; i < y.size(); ++i)
            {
                const int at = int (i) - silence;
                y[i] = d.process (at >= 0 && at < length ? (*noise)[size_t (at)] : 0.0f, kTwelveDb);
            }
            // The level of the noise at the output against its input, in the tenth of a second
            // from which it lies furthest from the depth.
            double furthest = -12.0;
            for (int tenth = 1; tenth < 15; ++tenth)
            {
                const int a = int (tenth * rate / 10), b = int ((tenth + 1) * rate / 10);
                double in = 0.0, out = 0.0;
                for (int i = a; i < b; ++i)
                {
                    in += double ((*noise)[size_t (i)]) * (*noise)[size_t (i)];
                    out += double (y[size_t (silence + latency + i)]) * y[size_t (silence + latency + i)];
                }
                const double db = 10.0 * std::log10 (out / in);
                if (std::abs (db + 12.0) > std::abs (furthest + 12.0))
                    furthest = db;
            }
            EXPECT_NEAR (furthest, -12.0, 1.5) << (noise == &white ? "white" : "falling") << " noise after "
                                               << silenceSeconds << " s of silence, at " << rate;
        }
}

// A talker who speaks from the first sample, over noise, is not taken for noise: the frames that
// seed the estimates hold the voice, which costs the first syllables a dB or two, yet over the first
// half second it comes out within 2 dB (the least-squares gain of the voice in the output; the noise,
// uncorrelated with it, drops out). A law that learnt the first frames as noise would take it down
// by most of the depth.
TEST_P (VoiceLawRates, ATalkerFromTheFirstSampleIsNotLearntAsNoise)
{
    const double rate = GetParam();
    const int length = int (0.8 * rate);
    const auto voice = talker (rate, length);
    const auto noise = gaussian (length, 0.003f, 17);

    Denoiser d;
    d.prepare (rate);
    d.jumpToLaw (Denoiser::Law::voice);
    const int latency = d.getFftSize();
    double cross = 0.0, own = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const float y = d.process (voice[size_t (i)] + noise[size_t (i)], kTwelveDb);
        const int at = i - latency;
        if (at >= 0 && at < int (0.5 * rate))
        {
            cross += double (y) * voice[size_t (at)];
            own += double (voice[size_t (at)]) * voice[size_t (at)];
        }
    }
    EXPECT_NEAR (-tv::test::toDb (cross / own), 0.0, 2.0) << rate;
}

INSTANTIATE_TEST_SUITE_P (Rates, VoiceLawRates, ::testing::ValuesIn (tv::test::kRates));

// In a pause, one noise bin that peaks 30 dB above the noise by itself gets a gain within 1 dB of
// its neighbours', well below unity (an isolated peak stands 6 dB above them): its own presence is all but certain, its
// neighbours' is not, and a lone open bin would be an isolated tone. The same peak three bins wide, as a voice's
// harmonic is through the window, opens the gain to within 1 dB of unity.
TEST (VoiceLaw, APeakOneBinWideOpensNoMoreThanItsNeighboursAndThreeBinsWideOpens)
{
    for (const double rate : { 48000.0, 96000.0 })
    {
        const int fftSize = rate > 50000.0 ? 2048 : 1024, bins = fftSize / 2 + 1;
        const int peak = int (1000.0 * fftSize / rate);
        // The gains of the frame in which the peak, width bins wide from bin peak, first shows.
        const auto gainsAtPeak = [&] (int width)
        {
            tv::VoiceLaw law;
            law.prepare (rate, fftSize, fftSize / 4);
            std::vector<float> power (size_t (tv::VoiceLaw::lanesFor (bins)), 0.0f), gain (power.size());
            std::mt19937 rng (7);
            std::exponential_distribution<float> noise (1.0f); // the power of Gaussian noise in a bin
            for (int f = 0; f <= int (2.0 * rate / (fftSize / 4)); ++f)
            {
                for (int k = 0; k < bins; ++k)
                    power[size_t (k)] = noise (rng);
                if (f == int (2.0 * rate / (fftSize / 4)))
                    std::fill (power.begin() + peak, power.begin() + peak + width, 1000.0f);
                law.process (power.data(), kTwelveDb, gain.data());
            }
            return gain;
        };
        const auto lone = gainsAtPeak (1);
        const float beside = std::max (lone[size_t (peak - 1)], lone[size_t (peak + 1)]);
        EXPECT_LT (tv::test::toDb (lone[size_t (peak)] / beside), 1.0) << rate;
        EXPECT_LT (tv::test::toDb (lone[size_t (peak)]), -6.0) << rate;
        EXPECT_NEAR (tv::test::toDb (gainsAtPeak (3)[size_t (peak + 1)]), 0.0, 1.0) << rate;
    }
}

// A given a priori SNR, not the law's own estimate, decides the gain: a band 20 dB over the noise for a
// tenth of a second opens to within 1 dB of unity when the given SNR says 20 dB, as the law's own
// estimate opens it, and stays at the floor when the given SNR says there is no voice there.
TEST (VoiceLaw, AGivenPriorSnrTakesThePlaceOfTheLawsOwn)
{
    constexpr int fftSize = 1024, bins = fftSize / 2 + 1, first = 40, last = 60;
    struct Case
    {
        const char* name;
        float given; // the a priori SNR given in the band, or below zero for none
        double gainDb;
    };
    for (const auto& c : { Case { "its own", -1.0f, 0.0 },
                           Case { "given 20 dB", 100.0f, 0.0 },
                           Case { "given none", 0.0f, tv::test::toDb (kTwelveDb) } })
    {
        tv::VoiceLaw law;
        law.prepare (48000.0, fftSize, fftSize / 4);
        const auto lanes = size_t (tv::VoiceLaw::lanesFor (bins));
        std::vector<float> power (lanes, 0.0f), gain (lanes), prior (lanes, 0.0f);
        std::fill (prior.begin() + first, prior.begin() + last, std::max (c.given, 0.0f));
        std::mt19937 rng (3);
        std::exponential_distribution<float> noise (1.0f);
        const int noiseFrames = 375, bandFrames = 19; // 2 s of noise, then 0.1 s of the band
        for (int f = 0; f < noiseFrames + bandFrames; ++f)
        {
            for (int k = 0; k < bins; ++k)
                power[size_t (k)] = noise (rng) * (f >= noiseFrames && k >= first && k < last ? 100.0f : 1.0f);
            law.process (power.data(),
                         kTwelveDb,
                         gain.data(),
                         f >= noiseFrames && c.given >= 0.0f ? prior.data() : nullptr);
        }
        for (int k = first + 2; k < last - 2; ++k)
            EXPECT_NEAR (tv::test::toDb (gain[size_t (k)]), c.gainDb, 1.0) << c.name << ", bin " << k;
    }
}

// A frame with a non-finite sample passes as it came and leaves the estimates as they were; the
// output is finite again once the sample has left both rings.
TEST (VoiceLaw, NonFiniteInputLeavesTheEstimatesFinite)
{
    struct Case
    {
        Denoiser::Law law;
        float bad;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Classic keeps its own handling of a NaN; an infinity poisons its estimates until the
    // processor's recovery resets it, which the processor's own test covers.
    for (const auto& c : { Case { Denoiser::Law::classic, nan },
                           Case { Denoiser::Law::voice, nan },
                           Case { Denoiser::Law::voice, inf },
                           Case { Denoiser::Law::voice, -inf } })
    {
        Denoiser d;
        d.prepare (48000.0);
        d.jumpToLaw (c.law);
        const auto noise = gaussian (48000 * 2, 0.01f, 21);
        std::vector<float> y (noise.size());
        for (size_t i = 0; i < noise.size(); ++i)
            y[i] = d.process (i == 48000 ? c.bad : noise[i], kTwelveDb);

        const bool voiceLaw = c.law == Denoiser::Law::voice;
        for (int k = 0; k <= d.fftSize / 2; ++k)
        {
            ASSERT_TRUE (std::isfinite (voiceLaw ? d.voice.noise()[k] : d.noiseFloor[size_t (k)]))
                << c.bad << " bin " << k;
            ASSERT_TRUE (std::isfinite (voiceLaw ? d.voiceGain[size_t (k)] : d.classicGain[size_t (k)])) << c.bad;
        }
        for (size_t i = 48000 + 2 * size_t (d.fftSize); i < y.size(); ++i)
            ASSERT_TRUE (std::isfinite (y[i])) << c.bad << " sample " << i;
        EXPECT_NEAR (estimateErrorDb (d, 48000.0, 500.0, 8000.0, 0.01f, voiceLaw),
                     voiceLaw ? 0.0 : -2.0,
                     voiceLaw ? 1.5 : 2.0)
            << c.bad;
    }
}

// A sample so loud that its frames' power overflows is judged by neither law: with Voice alone,
// those frames pass as they came instead of taking gains that no law worked out for them.
TEST (VoiceLaw, FramesWhosePowerOverflowsPassAsTheyCame)
{
    Denoiser d;
    d.prepare (48000.0);
    d.jumpToLaw (Denoiser::Law::voice);
    const float loud = 1.0e25f;
    const auto noise = gaussian (48000 * 2, 0.01f, 31);
    std::vector<float> y (noise.size());
    for (size_t i = 0; i < noise.size(); ++i)
        y[i] = d.process (i == 48000 ? loud : noise[i], kTwelveDb);
    EXPECT_NEAR (y[48000 + size_t (d.getFftSize())] / loud, 1.0f, 1.0e-3f);
}

// A law switched in takes the other's noise as its own, so that it starts on what the other has
// learnt even in the middle of speech (a fresh start would take the speech for noise); through the
// crossfade both laws run, after it only the one selected.
TEST (VoiceLaw, ALawSwitchedInStartsFromTheOtherLawsNoise)
{
    const double rate = 48000.0;
    const int length = int (rate * 6);
    const auto voice = talker (rate, length);
    const auto noise = gaussian (length, 0.005f, 5);

    Denoiser d;
    d.prepare (rate);
    d.jumpToLaw (Denoiser::Law::classic);
    int i = 0;
    const auto play = [&] (int samples)
    {
        for (const int end = i + samples; i < end; ++i)
            d.process (voice[size_t (i)] + noise[size_t (i)], kTwelveDb);
    };
    // The median over the voice band of how far one estimate lies from another, in dB.
    const int lo = int (200.0 * d.fftSize / rate), hi = int (3000.0 * d.fftSize / rate);
    const auto apart = [&] (const float* a, const std::vector<float>& b, double bOver)
    {
        std::vector<double> db;
        for (int k = lo; k <= hi; ++k)
            db.push_back (10.0 * std::log10 (a[k] / (bOver * b[size_t (k)])));
        std::nth_element (db.begin(), db.begin() + long (db.size() / 2), db.end());
        return db[db.size() / 2];
    };
    // Classic's floor lies below the noise's mean by this much (Voice's estimate is the mean).
    const double floorToMean = 1.57;

    play (int (3 * rate) / d.hop * d.hop);
    EXPECT_TRUE (d.voice.firstFrame) << "Voice ran while Classic alone was selected";
    const auto classicFloor = d.noiseFloor;
    d.setLaw (Denoiser::Law::voice);
    play (d.hop);
    EXPECT_TRUE (d.classicLive && d.voiceLive);
    EXPECT_NEAR (apart (d.voice.noise(), classicFloor, floorToMean), 0.0, 0.5) << "Voice seeded from Classic";
    play (int (0.2 * rate));
    EXPECT_TRUE (d.voiceLive && !d.classicLive);

    play (int (rate) / d.hop * d.hop);
    const std::vector<float> voiceNoise (d.voice.noise(), d.voice.noise() + d.fftSize / 2 + 1);
    d.setLaw (Denoiser::Law::classic);
    play (d.hop);
    EXPECT_NEAR (apart (d.noiseFloor.data(), voiceNoise, 1.0 / floorToMean), 0.0, 0.5) << "Classic seeded from Voice";
    play (int (0.2 * rate));
    EXPECT_TRUE (d.classicLive && !d.voiceLive);
}

// prepare, and the reset the processor uses to recover, start both laws afresh, the selected one
// playing at once.
TEST (VoiceLaw, PrepareAndResetStartBothLawsAfresh)
{
    Denoiser d;
    d.prepare (48000.0);
    d.jumpToLaw (Denoiser::Law::classic);
    const auto noise = gaussian (48000, 0.01f, 8);
    const auto run = [&]
    {
        for (float x : noise)
            d.process (x, kTwelveDb);
    };
    run();
    d.setLaw (Denoiser::Law::voice);
    run();
    for (int pass = 0; pass < 2; ++pass)
    {
        if (pass == 0)
            d.prepare (96000.0);
        else
        {
            run();
            d.reset();
        }
        EXPECT_TRUE (d.firstFrame && d.voice.firstFrame) << pass;
        EXPECT_EQ (d.frames, 0) << pass;
        EXPECT_FALSE (d.classicLive || d.voiceLive) << pass;
        EXPECT_EQ (d.voiceShare, 1.0f) << pass;
    }
}
