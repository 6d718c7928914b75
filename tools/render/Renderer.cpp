/*
 * Turns the command line into Options, those into one InstanceSetup for the run, and both into a
 * ChannelPlan for a file. The calls go in that order: parseArguments(), loadSetup(),
 * planChannels(). applySetup() is shared: loadSetup() tries the setup with it on a probe, and the
 * plan's maker runs it on each new processor. Errors come back as text and success as no value.
 * The plan refers to the setup instead of copying it, so the setup must outlive the plan.
 */
#include "Renderer.h"
#include "Automation.h"
#include "AutomixRender.h"
#include "Settings.h"

#include "Processor/OrellinProcessor.h"
#include "dsp/Denoiser.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace tv::render
{

// The ranges and defaults quoted here are plain text; the checks are in parseArguments() and the
// defaults elsewhere, so a changed option needs its line changed too.
juce::String usage()
{
    return "usage: orellin-render [options] INPUT OUTPUT\n"
           "       orellin-render [options] INPUT... --out-dir DIR\n"
           "Renders WAV, RF64 or AIFF files through TV Orellin. The first form writes a 32-bit float WAV;\n"
           "the second renders files and folders into DIR, keeping each file's name, sample format,\n"
           "channels and metadata chunks.\n"
           "\n"
           "  --set ID=VALUE     set a parameter in its own units; a choice takes its index or text\n"
           "                     (repeatable; see --list-params)\n"
           "  --preset NAME|FILE start from a preset: a factory one by name (see --list-presets) or\n"
           "                     a preset file; --state and --set then apply on top of it\n"
           "  --state FILE       load a saved state block before the --set values\n"
           "  --save-state FILE  write the state block (as a host stores it)\n"
           "  --automate FILE    apply parameter changes at exact times: one \"SECONDS ID VALUE\"\n"
           "                     per line, in any order (# starts a comment)\n"
           "  --block N          host block size in samples (default 512)\n"
           "  --keep-latency     write the raw output, delayed by the plug-in's latency\n"
           "                     (default: aligned with the input, same length)\n"
           "  --out-dir DIR      render every INPUT into DIR (a folder INPUT means its audio files)\n"
           "  --recursive        take the audio files of sub-folders too, keeping their folders\n"
           "  --split            render a two-channel file as two mono instances (two microphones)\n"
           "                     instead of one stereo instance; more channels are always split\n"
           "  --automix          an automix companion before every instance of a file, as in a host:\n"
           "                     the talking microphone keeps its levelling, the others drop their\n"
           "                     make-up gain (\"Automix Sync\" is switched on)\n"
           "  --channels LIST    render only these channels (e.g. 3-8 or 1,4); the others pass\n"
           "                     through unchanged\n"
           "  --float            write 32-bit float instead of the input's sample format\n"
           "  --rf64             write RF64 even when the file would fit a plain WAV\n"
           "  --learn WHAT       what each instance hears first to learn the noise floor: auto (the\n"
           "                     quietest two seconds; the default with --out-dir), none, or START-END\n"
           "                     in seconds\n"
           "  -j N               render on N threads (default: one per core)\n"
           "  --overwrite        replace outputs that already exist in DIR\n"
           "  --match REF        add equaliser bands, in the bands the settings leave unused, that give\n"
           "                     each instance's microphone the tone of the recording REF\n"
           "  --match-channel N  the same with channel N of each file as the reference (with --out-dir;\n"
           "                     one instance per channel); channel N itself is left as it is\n"
           "  --loudness LUFS    set every file to this integrated loudness (e.g. -23) by a constant\n"
           "                     gain after the chain, with a true-peak limiter where needed\n"
           "  --true-peak DBTP   the limiter's ceiling with --loudness (default -1)\n"
           "  --loudness-per-channel  with --loudness, set each channel to the target on its own\n"
           "  --report FILE      write every file's loudness figures to FILE (.json or .csv)\n"
           "  --report-dir DIR   write a picture per file (waveform, short-term loudness and noise floor\n"
           "                     before and after, compressor gain reduction, figures) and an\n"
           "                     index.html listing every file to DIR\n"
           "  --list-params      print every parameter and exit\n"
           "  --list-presets     print the factory presets (name, label, what for) and exit\n"
           "  -h, --help         print this help and exit\n";
}

namespace
{
// Turns the list into sorted channel indexes from 0 without duplicates: "3-5,4,1" becomes 0, 2, 3,
// 4. What channels held before is dropped, so a repeated --channels replaces the earlier one.
std::optional<juce::String> parseChannels (const juce::String& text, std::vector<int>& channels)
{
    const auto error = "--channels takes channel numbers from 1 like 3-8 or 1,4, not " + quoted (text);
    channels.clear();
    for (const auto& part : juce::StringArray::fromTokens (text, ",", ""))
    {
        // A part without a dash is a range of one channel.
        const auto first = parseNumber (part.upToFirstOccurrenceOf ("-", false, false));
        const auto last =
            part.containsChar ('-') ? parseNumber (part.fromFirstOccurrenceOf ("-", false, false)) : first;
        // Checked while still floating point: the upper limit of 1024 keeps both the conversion to
        // int and the loop below small.
        if (!first || !last || *first < 1 || *last < *first || *last > 1024 || std::floor (*first) != *first
            || std::floor (*last) != *last)
            return error;
        for (int c = int (*first); c <= int (*last); ++c)
            if (std::find (channels.begin(), channels.end(), c - 1) == channels.end())
                channels.push_back (c - 1);
    }
    // An empty list must not get through, because planChannels() takes it to mean all channels.
    if (channels.empty())
        return error;
    // planChannels() relies on this order when it takes the last entry as the highest.
    std::sort (channels.begin(), channels.end());
    return std::nullopt;
}

std::optional<juce::String> parseLearn (const juce::String& text, Learn& learn)
{
    if (text == "auto")
        learn.mode = Learn::Mode::quietest;
    else if (text == "none")
        learn.mode = Learn::Mode::none;
    else
    {
        // The text is split at its first dash, so "12.5-15" gives 12.5 and 15. The start may be 0
        // but the end must lie after it; whether the file is that long is not known yet.
        const auto start = parseNumber (text.upToFirstOccurrenceOf ("-", false, false));
        const auto end = parseNumber (text.fromFirstOccurrenceOf ("-", false, false));
        if (!text.containsChar ('-') || !start || !end || *start < 0 || *end <= *start)
            return "--learn takes auto, none or START-END in seconds, not " + quoted (text);
        learn = { Learn::Mode::range, *start, *end };
    }
    return std::nullopt;
}
} // namespace

// Reads the arguments in one pass, then checks how they go together, so the order of options on
// the command line does not matter. --set adds up when repeated; for the other options with a
// value the last one counts.
std::optional<juce::String> parseArguments (const juce::StringArray& args, Options& options)
{
    juce::StringArray positional;
    // Kept apart from options.delivery until the end, to tell a given --true-peak from the default
    // ceiling.
    std::optional<double> ceiling;
    const auto here = juce::File::getCurrentWorkingDirectory();
    // Each name here needs a branch of its own in the loop: one without it ends up in the last
    // else, which treats it as -j.
    const juce::StringArray withValue { "--set",       "--state",   "--save-state",    "--automate",
                                        "--block",     "--out-dir", "--channels",      "--learn",
                                        "-j",          "--match",   "--match-channel", "--loudness",
                                        "--true-peak", "--report",  "--report-dir",    "--preset" };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if (withValue.contains (arg))
        {
            // The next argument is taken as the value whatever it looks like, so "--loudness -23"
            // works although -23 starts with a dash.
            if (i + 1 >= args.size())
                return arg + " needs a value";
            const auto value = args[++i];
            if (arg == "--set")
            {
                if (auto error = addSetting (value, options.settings))
                    return error;
            }
            else if (arg == "--preset")
                options.preset = value;
            else if (arg == "--state")
                options.state = here.getChildFile (value);
            else if (arg == "--save-state")
                options.saveState = here.getChildFile (value);
            else if (arg == "--automate")
                options.automate = here.getChildFile (value);
            else if (arg == "--out-dir")
                options.outDir = here.getChildFile (value);
            else if (arg == "--match")
                options.matchFile = here.getChildFile (value);
            else if (arg == "--match-channel")
            {
                // Stored from 0, so channel 1 becomes 0; the checks after the loop take a negative
                // matchChannel as not given.
                const auto n = parseNumber (value);
                if (!n || *n < 1 || *n > 1024 || std::floor (*n) != *n)
                    return "--match-channel takes a channel number from 1, not " + quoted (value);
                options.matchChannel = int (*n) - 1;
            }
            else if (arg == "--loudness" || arg == "--true-peak")
            {
                // Both options share this branch: target chooses the range to check, and then
                // where the number is stored.
                const bool target = arg == "--loudness";
                const auto n = parseNumber (value);
                if (target && (!n || *n < -60.0 || *n > -5.0))
                    return "--loudness takes a target from -60 to -5 LUFS, not " + quoted (value);
                if (!target && (!n || *n < -30.0 || *n > 0.0))
                    return "--true-peak takes a ceiling from -30 to 0 dBTP, not " + quoted (value);
                (target ? options.delivery.target : ceiling) = *n;
            }
            else if (arg == "--report")
            {
                options.report = here.getChildFile (value);
                if (!options.report.hasFileExtension ("json;csv"))
                    return "--report writes a .json or .csv file, not " + quoted (value);
            }
            else if (arg == "--report-dir")
                options.reportDir = here.getChildFile (value);
            else if (arg == "--channels")
            {
                if (auto error = parseChannels (value, options.channels))
                    return error;
            }
            else if (arg == "--learn")
            {
                // options.learn is set just when the option is given; otherwise planChannels()
                // picks a default that depends on the form of the command.
                Learn learn;
                if (auto error = parseLearn (value, learn))
                    return error;
                options.learn = learn;
            }
            else
            {
                // What is left here is --block or -j, both whole numbers from 1 but with different
                // upper limits.
                const bool block = arg == "--block";
                const auto n = parseNumber (value);
                const int most = block ? 65536 : 256;
                if (!n || *n < 1 || *n > most || std::floor (*n) != *n)
                    return block ? "--block takes a whole number of samples from 1 to 65536, not " + quoted (value)
                                 : "-j takes a whole number of threads from 1 to 256, not " + quoted (value);
                (block ? options.blockSize : options.jobs) = static_cast<int> (*n);
            }
        }
        else if (arg == "-h" || arg == "--help")
            options.help = true;
        else if (arg == "--list-params")
            options.listParams = true;
        else if (arg == "--list-presets")
            options.listPresets = true;
        else if (arg == "--keep-latency")
            options.keepLatency = true;
        else if (arg == "--split")
            options.split = true;
        else if (arg == "--automix")
            options.automix = true;
        else if (arg == "--float")
            options.floatOutput = true;
        else if (arg == "--rf64")
            options.forceRf64 = true;
        else if (arg == "--recursive")
            options.recursive = true;
        else if (arg == "--overwrite")
            options.overwrite = true;
        else if (arg == "--loudness-per-channel")
            options.delivery.perChannel = true;
        else if (arg.startsWith ("-") && arg.length() > 1)
            return "unknown option " + quoted (arg);
        else
            positional.add (arg);
    }

    // Help and lists need no files, so they skip the checks below; an error found in the loop has
    // still ended the parsing before this.
    if (options.help || options.listParams || options.listPresets)
        return std::nullopt;
    // Both options shape the loudness step, which has nothing to do without a target.
    if (!options.delivery.target && (ceiling || options.delivery.perChannel))
        return juce::String (ceiling ? "--true-peak" : "--loudness-per-channel") + " goes with --loudness";
    // Without --true-peak the default ceiling in options.delivery stays.
    options.delivery.ceiling = ceiling.value_or (options.delivery.ceiling);
    if (options.matchFile != juce::File() && options.matchChannel >= 0)
        return juce::String ("--match and --match-channel cannot be combined");
    if (options.matchChannel >= 0 && !options.batch())
        return juce::String ("--match-channel goes with --out-dir (a file's channels are its microphones)");
    // With --out-dir the positional arguments are all inputs, one or more. Without it there must
    // be exactly two, and the second is taken out as the output.
    if (options.batch())
    {
        if (positional.isEmpty())
            return juce::String ("expected INPUT files or folders before --out-dir");
    }
    else if (positional.size() != 2)
        return positional.size() < 2
                   ? juce::String ("expected INPUT and OUTPUT files (or INPUT... --out-dir DIR)")
                   : "too many arguments: " + quoted (positional[2]) + " (many inputs need --out-dir)";
    else
        options.output = here.getChildFile (positional.strings.removeAndReturn (1));

    // In the first form just the input is left by now. Relative paths are resolved against the
    // working directory, and absolute ones stay as they are.
    for (const auto& p : positional)
        options.inputs.add (here.getChildFile (p));

    // A note, not an error: the run goes on. The number of times is rounded up, so a stretch of
    // 0.4 times kLearnSeconds is heard 3 times (2.5 rounded up). Taking off 1.0e-9 keeps a
    // rounding error in the division from adding one more: a third of the length gives 3, not 4.
    if (options.learn && options.learn->mode == Learn::Mode::range)
        if (const double length = options.learn->end - options.learn->start; length < Denoiser::kLearnSeconds)
            options.notes.add ("the --learn stretch lasts " + juce::String (length, 2) + " s, shorter than the "
                               + juce::String (Denoiser::kLearnSeconds, 1)
                               + " s the noise reducer learns from: each instance hears it "
                               + juce::String (int (std::ceil (Denoiser::kLearnSeconds / length - 1.0e-9)))
                               + " times over");
    return std::nullopt;
}

// One line per parameter with its columns separated by tabs; the unit comes last and is left out
// when the parameter has none.
juce::String describeParameters (juce::AudioProcessor& processor)
{
    juce::String text;
    int index = 0;
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p);
        // Skipped parameters do not use up a number, so the index counts the lines printed here
        // and can differ from the position in getParameters().
        if (ranged == nullptr || withId == nullptr)
            continue;

        juce::String range;
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p))
        {
            // Index and text are shown together because --set accepts either.
            juce::StringArray items;
            for (int i = 0; i < choice->choices.size(); ++i)
                items.add (juce::String (i) + "=" + choice->choices[i]);
            range = items.joinIntoString (", ");
        }
        else
        {
            const auto& r = ranged->getNormalisableRange();
            range = formatValue (r.start) + " to " + formatValue (r.end);
        }

        // JUCE keeps the default as 0 to 1; it is converted to the units that --set takes.
        const float def = ranged->convertFrom0to1 (ranged->getDefaultValue());
        text << index++ << "\t" << withId->paramID << "\t" << p->getName (100) << "\t" << range << "\tdefault "
             << formatValue (def) << (p->getLabel().isNotEmpty() ? "\t" + p->getLabel() : juce::String()) << "\n";
    }
    return text;
}

juce::String describePresets()
{
    juce::String text;
    // The name comes first, as that is what --preset takes.
    for (const auto& preset : factoryPresets())
        text << preset.name << "\t" << preset.label << "\t" << preset.description << "\n";
    return text;
}

// Gathers what the whole run shares and finds its errors early. The state file is written last, so
// a bad setting, automation file or reference ends the run before anything is saved.
std::optional<juce::String> loadSetup (const Options& options, InstanceSetup& setup)
{
    setup.settings = options.settings;
    if (options.preset.isNotEmpty())
    {
        Preset preset;
        if (auto error = findPreset (options.preset, preset))
            return error;
        // Set only with --preset; applySetup() takes an empty optional as no preset.
        setup.preset = std::move (preset);
    }
    if (options.state != juce::File())
        if (auto error = readStateFile (options.state, setup.state))
            return error;

    // One instance tried up front: a bad value stops the run before any file is touched.
    OrellinProcessor probe;
    // The probe stays in use: with --save-state its state is what gets written.
    if (auto error = applySetup (probe, setup))
        return error;

    if (options.automate != juce::File())
    {
        setup.automationName = quoted (options.automate.getFullPathName());
        if (!options.automate.existsAsFile())
            return "cannot read automation file " + setup.automationName;
        // The text is kept rather than the parsed changes, because their sample positions depend
        // on each file's rate.
        setup.automation = options.automate.loadFileAsString();
        OrellinProcessor checker;
        Automation ignored;
        // Just the error counts here and the parsed result is dropped, so the 48000 has no effect
        // on the render; planChannels() parses again at the file's rate. A separate processor
        // keeps this check away from the probe, whose state may be saved.
        if (auto error = Automation::parse (setup.automation, 48000.0, checker, ignored))
            return setup.automationName + " " + *error;
    }

    if (options.matchFile != juce::File())
    {
        MatchRender::Levels levels {};
        if (auto error = MatchRender::measureReference (options.matchFile, levels))
            return error;
        setup.matchReference = levels;
    }

    // Holds the preset, state and --set values that applySetup() put into the probe, but none of
    // the automation or matching.
    if (options.saveState != juce::File())
        if (auto error = saveStateFile (probe, options.saveState))
            return error;
    return std::nullopt;
}

// The order is the rule that --help promises: preset first, then the state block, then single
// settings, each on top of the one before. On an error the processor is left with what was applied
// up to then, so callers should drop it.
std::optional<juce::String> applySetup (juce::AudioProcessor& processor, const InstanceSetup& setup)
{
    if (setup.preset)
        if (auto error = applyPreset (processor, *setup.preset))
            return error;
    // An empty block means no --state was given. setStateInformation() returns nothing, so this
    // step cannot report an error.
    if (setup.state.getSize() > 0)
        processor.setStateInformation (setup.state.getData(), static_cast<int> (setup.state.getSize()));
    for (const auto& [id, value] : setup.settings)
        if (auto error = applySetting (processor, id, value))
            return error;
    return std::nullopt;
}

// Fills the plan for one file from the shared options and setup. The messages are tails of
// sentences, such as "has no channel 5 (it has 2) for --channels", for the caller to put the
// file's name in front.
std::optional<juce::String> planChannels (const Options& options,
                                          const InstanceSetup& setup,
                                          int fileChannels,
                                          double sampleRate,
                                          ChannelPlan& plan)
{
    // No --channels means all of the file's channels. The list is in rising order either way, so
    // its last entry is the highest; the file must have at least one channel.
    std::vector<int> picked = options.channels;
    if (picked.empty())
        for (int c = 0; c < fileChannels; ++c)
            picked.push_back (c);
    if (picked.back() >= fileChannels)
        return "has no channel " + juce::String (picked.back() + 1) + " (it has " + juce::String (fileChannels)
               + ") for --channels";

    // A two-channel file gives one instance with channels 0 and 1; with --split, or when just one
    // of them is picked, each instance has a single channel. A file of six channels gives six
    // instances.
    plan.instances.clear();
    if (fileChannels == 2 && !options.split && picked.size() == 2)
        plan.instances.push_back (picked);
    else
        for (int c : picked)
            plan.instances.push_back ({ c });

    // setup is captured by reference and read again whenever a processor is made. The instance
    // number is ignored, as all instances start from the same settings. applySetup() returns a
    // value on failure, which becomes a null processor here; wrappers around this maker have to
    // pass that on.
    plan.makeProcessor = [&setup] (int) -> std::unique_ptr<juce::AudioProcessor>
    {
        auto processor = std::make_unique<OrellinProcessor>();
        return applySetup (*processor, setup) ? nullptr : std::move (processor);
    };
    plan.blockSize = options.blockSize;
    if (setup.automation.isNotEmpty())
    {
        // Times become samples at this file's rate; every instance plays the changes on its own.
        Automation automation;
        // Serves the parsing alone and is not rendered with.
        OrellinProcessor checker;
        if (auto error = Automation::parse (setup.automation, sampleRate, checker, automation))
            return setup.automationName + " " + *error;
        // One copy per instance, since each moves through the changes at its own pace. The shared
        // pointer lets copies of the callback work on the same cursors instead of starting over.
        auto cursors = std::make_shared<std::vector<Automation>> (plan.instances.size(), automation);
        plan.beforeBlock = [cursors] (int instance, juce::AudioProcessor& processor, juce::int64 position, int wanted)
        {
            auto& cursor = (*cursors)[size_t (instance)];
            // Changes due at this position go in first; the length returned then reaches towards
            // the next one.
            cursor.applyDue (processor, position);
            return cursor.samplesUntilNext (position, wanted);
        };
    }
    // Comes after the instances, the maker and the automation callback are set, so that it is
    // handed a plan with all three in place.
    if (options.automix)
        AutomixRender::attach (plan);
    plan.keepLatency = options.keepLatency;
    // An explicit --learn counts in both forms. Without it, rendering into a folder learns from
    // the quietest stretch, and the form with one INPUT and one OUTPUT learns from nothing
    // beforehand.
    plan.learn = options.learn.value_or (Learn { options.batch() ? Learn::Mode::quietest : Learn::Mode::none });
    return std::nullopt;
}
} // namespace tv::render
