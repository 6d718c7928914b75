// orellin-quality: how well the noise reducer cleans speech, in objective figures, for each noise
// law, alone and in the typical chain. A benchmark for tuning and for reports; it asserts nothing.
#include "QualityRun.h"

#include <juce_events/juce_events.h>

#include <cstdio>

namespace
{
using namespace tv::quality;

const char* const kUsage =
    "usage: orellin-quality [options]\n"
    "  --clean DIR        clean speech: the WAV and AIFF files of DIR (any rate, made 48 kHz)\n"
    "  --noise [NAME=]FILE  a recorded noise to mix in (repeatable); named after its file unless NAME\n"
    "  --kinds LIST       generated noises, from pink, white and babble (the other clean voices at\n"
    "                     once), comma-separated, or none (default: pink,white,babble)\n"
    "  --snr LIST         mix SNRs in dB: the voice's active level against the noise's mean (default 10)\n"
    "  --pair CLEAN NOISY a clean recording and a noisy one of the same voice, scored as they are\n"
    "                     (repeatable; instead of mixing)\n"
    "  --law LIST         noise laws to score, Classic and Voice (default: both)\n"
    "  --setup LIST       nr (the noise reducer alone at 12 dB), chain (nr 12, body 6, chest 3,\n"
    "                     pres 4, air 6, thr -25, enh 50), or both (default)\n"
    "  --set ID=VALUE     a further setting for every render (repeatable)\n"
    "  --seed N           seed of the generated noises and the noise offsets (default 1)\n"
    "  --lead-in SECONDS  noise alone ahead of each mixed take, not scored (default 2; 0 scores how\n"
    "                     a law starts, from the first sample)\n"
    "  --per-file         a row for every clean file as well as the mean\n"
    "  --ideal            rows for the ideal ratio mask at the same depth (it knows the clean voice\n"
    "                     and the noise): the ceiling of the figures; and for the log-spectral\n"
    "                     amplitude gain under the true SNRs, the noise's taken as its variance\n"
    "                     (\"Ideal LSA\"): the ceiling of that gain; and for the Voice law told that\n"
    "                     true a priori SNR in place of its own estimate (\"Voice, true SNR\")\n"
    "Prints a markdown table: SNR gain, segmental SNR and log-spectral distance (in > out), how far\n"
    "the noise in pauses went down, the voice against the pauses' noise at the output, the voice's\n"
    "level loss in active speech (all, weakest tenth, first 50 ms of words) and isolated spectral\n"
    "peaks per second of pause (musical noise).\n";

struct Options
{
    juce::File clean;
    std::vector<std::pair<juce::String, juce::File>> noises;
    juce::StringArray kinds { "pink", "white", "babble" };
    std::vector<double> snrs { 10.0 };
    std::vector<std::pair<juce::File, juce::File>> pairs;
    RunOptions run;
    unsigned seed = 1;
    double leadInSeconds = kLeadInSeconds;
    bool help = false;
};

juce::StringArray list (const juce::String& text)
{
    auto items = juce::StringArray::fromTokens (text, ",", "");
    items.trim();
    items.removeEmptyStrings();
    return items;
}

juce::Array<juce::File> audioFiles (const juce::File& folder)
{
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.wav;*.WAV;*.aif;*.aiff;*.AIF;*.AIFF");
    files.sort();
    return files;
}

std::optional<juce::String> parse (const juce::StringArray& args, Options& o)
{
    if (args.contains ("--help") || args.contains ("-h"))
    {
        o.help = true;
        return std::nullopt;
    }
    o.run.laws = { "Classic", "Voice" };
    o.run.setups = { noiseReducerAlone(), typicalChain() };
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const auto value = [&] (int k = 1) { return i + k < args.size() ? args[i + k] : juce::String(); };
        const bool hasValue = i + 1 < args.size();
        if (arg == "--per-file" || arg == "--ideal")
        {
            (arg == "--ideal" ? o.run.ideal : o.run.perPair) = true;
            continue;
        }
        static const juce::StringArray withValue { "--clean", "--noise", "--kinds", "--snr",  "--pair",
                                                   "--law",   "--setup", "--set",   "--seed", "--lead-in" };
        if (!withValue.contains (arg))
            return (arg.startsWith ("-") ? "unknown option " : "unexpected argument ") + arg;
        if (!hasValue)
            return arg + " needs a value";
        if (arg == "--clean")
            o.clean = juce::File::getCurrentWorkingDirectory().getChildFile (value());
        else if (arg == "--noise")
        {
            const auto v = value();
            const auto name = v.containsChar ('=') ? v.upToFirstOccurrenceOf ("=", false, false) : juce::String();
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (
                v.containsChar ('=') ? v.fromFirstOccurrenceOf ("=", false, false) : v);
            o.noises.emplace_back (name.isNotEmpty() ? name : file.getFileNameWithoutExtension(), file);
        }
        else if (arg == "--kinds")
        {
            o.kinds = value() == "none" ? juce::StringArray() : list (value());
            for (const auto& kind : o.kinds)
                if (kind != "pink" && kind != "white" && kind != "babble")
                    return "--kinds takes pink, white, babble or none, not " + kind;
        }
        else if (arg == "--snr")
        {
            o.snrs.clear();
            for (const auto& item : list (value()))
            {
                const auto snr = tv::render::parseNumber (item);
                if (!snr || *snr < -20.0 || *snr > 60.0)
                    return "--snr takes dB values from -20 to 60, not " + item;
                o.snrs.push_back (*snr);
            }
        }
        else if (arg == "--pair")
        {
            if (i + 2 >= args.size())
                return "--pair needs a clean and a noisy file";
            const auto cwd = juce::File::getCurrentWorkingDirectory();
            o.pairs.emplace_back (cwd.getChildFile (value (1)), cwd.getChildFile (value (2)));
            ++i;
        }
        else if (arg == "--law")
        {
            o.run.laws = value() == "both" ? juce::StringArray { "Classic", "Voice" } : list (value());
            for (const auto& law : o.run.laws)
                if (law != "Classic" && law != "Voice")
                    return "--law takes Classic, Voice or both, not " + law;
        }
        else if (arg == "--setup")
        {
            const auto v = value();
            if (v != "nr" && v != "chain" && v != "both")
                return "--setup takes nr, chain or both, not " + v;
            o.run.setups.clear();
            if (v != "chain")
                o.run.setups.push_back (noiseReducerAlone());
            if (v != "nr")
                o.run.setups.push_back (typicalChain());
        }
        else if (arg == "--set")
        {
            if (auto error = tv::render::addSetting (value(), o.run.settings))
                return error;
        }
        else if (arg == "--seed")
        {
            const auto seed = tv::render::parseNumber (value());
            if (!seed || *seed < 0 || *seed > 4.0e9 || std::floor (*seed) != *seed)
                return "--seed takes a whole number, not " + value();
            o.seed = static_cast<unsigned> (*seed);
        }
        else if (arg == "--lead-in")
        {
            const auto seconds = tv::render::parseNumber (value());
            if (!seconds || *seconds < 0.0 || *seconds > 30.0)
                return "--lead-in takes seconds from 0 to 30, not " + value();
            o.leadInSeconds = *seconds;
        }
        ++i;
    }
    if (o.pairs.empty() && !o.clean.isDirectory())
        return juce::String ("--clean DIR (a folder of clean speech) or --pair is needed");
    return std::nullopt;
}

// The clean/noisy pairs to score, each noisy file made the clean one's length.
std::optional<juce::String> loadPairs (const Options& o, std::vector<Pair>& pairs)
{
    for (const auto& [cleanFile, noisyFile] : o.pairs)
    {
        Recording clean, noisy;
        if (auto error = load (cleanFile, clean))
            return error;
        if (auto error = load (noisyFile, noisy))
            return error;
        const auto length = std::min (clean.samples.size(), noisy.samples.size());
        clean.samples.resize (length);
        noisy.samples.resize (length);
        pairs.push_back ({ clean.name, std::move (clean.samples), std::move (noisy.samples), 0 });
    }
    return std::nullopt;
}

int run (const Options& o)
{
    const auto print = [] (const Row& row)
    {
        std::fputs (tableRow (row).toRawUTF8(), stdout);
        std::fflush (stdout);
    };

    if (!o.pairs.empty())
    {
        std::vector<Pair> pairs;
        if (auto error = loadPairs (o, pairs))
        {
            std::fprintf (stderr, "orellin-quality: %s\n", error->toRawUTF8());
            return 1;
        }
        std::fputs (tableHeader().toRawUTF8(), stdout);
        if (auto error = scorePairs (pairs, "recorded", "-", o.run, print))
        {
            std::fprintf (stderr, "orellin-quality: %s\n", error->toRawUTF8());
            return 1;
        }
        return 0;
    }

    std::vector<Recording> voices;
    for (const auto& file : audioFiles (o.clean))
    {
        Recording r;
        if (auto error = load (file, r))
        {
            std::fprintf (stderr, "orellin-quality: %s\n", error->toRawUTF8());
            return 1;
        }
        voices.push_back (std::move (r));
    }
    if (voices.empty())
    {
        std::fprintf (stderr, "orellin-quality: no WAV or AIFF files in %s\n", o.clean.getFullPathName().toRawUTF8());
        return 1;
    }

    std::vector<Recording> noises;
    for (const auto& [name, file] : o.noises)
    {
        Recording r;
        if (auto error = load (file, r))
        {
            std::fprintf (stderr, "orellin-quality: %s\n", error->toRawUTF8());
            return 1;
        }
        r.name = name;
        noises.push_back (std::move (r));
    }

    std::fputs (tableHeader().toRawUTF8(), stdout);
    juce::StringArray kinds (o.kinds);
    for (const auto& n : noises)
        kinds.add (n.name);
    for (int k = 0; k < kinds.size(); ++k)
        for (double snr : o.snrs)
        {
            std::vector<Pair> pairs;
            for (size_t v = 0; v < voices.size(); ++v)
            {
                const auto seed = o.seed * 7919u + unsigned (k) * 131u + unsigned (v);
                const auto& voice = voices[v].samples;
                // Enough noise for the lead-in, the pauses and the voice.
                const size_t length = voice.size() + size_t ((o.leadInSeconds + 2.0) * kRate);
                Signal noise;
                if (kinds[k] == "pink")
                    noise = pinkNoise (length, seed);
                else if (kinds[k] == "white")
                    noise = whiteNoise (length, seed);
                else if (kinds[k] == "babble")
                {
                    std::vector<const Signal*> others;
                    for (size_t u = 0; u < voices.size(); ++u)
                        if (u != v)
                            others.push_back (&voices[u].samples);
                    noise = babble (others, length, seed);
                }
                else
                    noise = noises[size_t (k - o.kinds.size())].samples;
                auto mix = makeMix (voice, noise, snr, seed, o.leadInSeconds);
                pairs.push_back ({ voices[v].name, std::move (mix.clean), std::move (mix.noisy), mix.leadIn });
            }
            if (auto error = scorePairs (pairs, kinds[k], juce::String (snr, 1), o.run, print))
            {
                std::fprintf (stderr, "orellin-quality: %s\n", error->toRawUTF8());
                return 1;
            }
        }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Options options;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    const auto error = parse (args, options);
    if (error)
        std::fprintf (stderr, "orellin-quality: %s\n", error->toRawUTF8());
    if (error || options.help)
        std::fputs (kUsage, error ? stderr : stdout);
    return error ? 2 : options.help ? 0 : run (options);
}
