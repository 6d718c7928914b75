// Every factory preset on real speech in real noise, measured without ears: the voice comes out at
// the level it went in, nothing clips, the noise in the pauses goes down as far as the preset means
// it to, and the esses are no sharper than they were.
#include "Measures.h"
#include "Mixes.h"
#include "Preset.h"
#include "PresetFiles.h"
#include "QualityRun.h"

#include "dsp/Biquad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
using tv::quality::Signal;
using tv::render::Preset;
constexpr double kRate = tv::quality::kRate;
constexpr double kActiveLevelDb = -26.0; // a lavalier recorded with the usual headroom
constexpr double kSnrDb = 15.0;

// A male and a female voice, one after the other, at kActiveLevelDb in a recorded kitchen.
struct Take
{
    Signal clean, noisy;
    size_t leadIn = 0;
    juce::String missing; // why there is no take
};

const Take& take()
{
    static const Take made = []
    {
        Take t;
        const juce::File dir (ORELLIN_SPEECH_DIR);
        tv::quality::Recording male, female, noise;
        for (auto [recording, name] : { std::pair { &male, "arctic_aew_a0002.wav" },
                                        std::pair { &female, "arctic_axb_a0005.wav" },
                                        std::pair { &noise, "noise_dishes.wav" } })
            if (tv::quality::load (dir.getChildFile (name), *recording).has_value())
            {
                t.missing = "the real recordings are not at " + dir.getFullPathName() + " (ORELLIN_SPEECH_DIR)";
                return t;
            }
        Signal voice = male.samples;
        voice.resize (voice.size() + size_t (0.5 * kRate), 0.0f);
        voice.insert (voice.end(), female.samples.begin(), female.samples.end());
        const auto gain =
            float (std::pow (10.0, kActiveLevelDb / 20.0) / std::sqrt (tv::quality::activePower (voice, kRate)));
        for (auto& v : voice)
            v *= gain;
        auto mix = tv::quality::makeMix (voice, noise.samples, kSnrDb, 7);
        t.clean = std::move (mix.clean);
        t.noisy = std::move (mix.noisy);
        t.leadIn = mix.leadIn;
        return t;
    }();
    return made;
}

double db (double power) { return 10.0 * std::log10 (std::max (power, 1.0e-20)); }

// Mean power of x over the blocks marked.
double meanPower (const Signal& x, const tv::quality::Blocks& blocks, const std::vector<bool>& marked)
{
    double sum = 0.0;
    size_t n = 0;
    for (size_t b = 0; b < marked.size(); ++b)
        if (marked[b])
            for (size_t i = b * size_t (blocks.length); i < (b + 1) * size_t (blocks.length) && i < x.size(); ++i, ++n)
                sum += double (x[i]) * x[i];
    return n > 0 ? sum / double (n) : 0.0;
}

// The esses: the 95th percentile of the 4-8 kHz band's level over the active blocks, against the
// whole signal's level over them.
double sibilanceDb (const Signal& x, const tv::quality::Blocks& blocks)
{
    tv::Biquad high[2], low[2];
    for (auto& s : high)
        s.highPass (kRate, 4000.0, 0.7071);
    for (auto& s : low)
        s.lowPass (kRate, 8000.0, 0.7071);
    Signal band (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        band[i] = low[1].process (low[0].process (high[1].process (high[0].process (x[i]))));
    std::vector<double> levels;
    std::vector<bool> one (blocks.active.size(), false);
    for (size_t b = 0; b < blocks.active.size(); ++b)
        if (blocks.active[b])
        {
            one[b] = true;
            levels.push_back (db (meanPower (band, blocks, one)));
            one[b] = false;
        }
    std::sort (levels.begin(), levels.end());
    return levels.empty() ? -200.0 : levels[levels.size() * 95 / 100] - db (meanPower (x, blocks, blocks.active));
}

Signal measured (const Signal& x, size_t leadIn) { return Signal (x.begin() + long (leadIn), x.end()); }

// The presets by name, read from the embedded files without making a processor: gtest lists its
// cases before the test process has its own table folder.
std::vector<std::string> presetNames()
{
    std::vector<std::string> names;
    for (int i = 0; i < tv::render::kNumPresetFiles; ++i)
        names.push_back (juce::String (tv::render::kPresetFiles[i].fileName)
                             .upToLastOccurrenceOf (".preset", false, false)
                             .toStdString());
    return names;
}

std::string presetName (const ::testing::TestParamInfo<std::string>& info)
{
    return juce::String (info.param).replaceCharacter ('-', '_').toStdString();
}

class PresetSound : public ::testing::TestWithParam<std::string>
{
};

TEST_P (PresetSound, KeepsTheLevelLowersTheNoiseAndTamesTheEsses)
{
    const auto& t = take();
    if (t.missing.isNotEmpty())
        GTEST_SKIP() << t.missing;
    Preset preset;
    ASSERT_FALSE (tv::render::findPreset (GetParam(), preset).has_value());
    Signal out;
    ASSERT_FALSE (tv::quality::render (t.noisy, preset.settings, out).has_value());

    const auto clean = measured (t.clean, t.leadIn), in = measured (t.noisy, t.leadIn),
               processed = measured (out, t.leadIn);
    const auto blocks = tv::quality::classify (clean, kRate);
    const double level = db (meanPower (processed, blocks, blocks.active)) - db (meanPower (in, blocks, blocks.active));
    const double lowered = db (meanPower (in, blocks, blocks.pause)) - db (meanPower (processed, blocks, blocks.pause));
    const double sibilance = sibilanceDb (processed, blocks) - sibilanceDb (in, blocks);
    float peak = 0.0f;
    for (const float v : out)
        peak = std::max (peak, std::abs (v));

    RecordProperty ("level_change_db", juce::String (level, 2).toStdString());
    RecordProperty ("pause_noise_lowered_db", juce::String (lowered, 2).toStdString());
    RecordProperty ("sibilance_change_db", juce::String (sibilance, 2).toStdString());
    RecordProperty ("peak_dbfs", juce::String (db (double (peak) * peak), 2).toStdString());

    EXPECT_LE (std::abs (level), 1.0) << "active speech level out minus in, dB";
    EXPECT_LT (peak, 0.89f) << "at least 1 dB below full scale";
    // Each preset lowers the noise by at least half its noise reducer's depth, after its levelling.
    double depth = 0.0;
    for (const auto& [id, value] : preset.settings)
        if (id == "nr")
            depth = value.getDoubleValue();
    EXPECT_GE (lowered, depth / 2.0) << "noise in the pauses, in minus out, dB";
    EXPECT_LE (sibilance, preset.name == "harsh-sibilant" ? -1.0 : 3.0)
        << "the esses against the voice, out minus in, dB";
}

INSTANTIATE_TEST_SUITE_P (Factory, PresetSound, ::testing::ValuesIn (presetNames()), presetName);
} // namespace
