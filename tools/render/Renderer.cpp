#include "Renderer.h"
#include "Automation.h"
#include "Settings.h"

#include "Processor/OrellinProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>

namespace tv::render
{

juce::String usage()
{
    return "usage: orellin-render [options] INPUT OUTPUT\n"
           "Renders a WAV or AIFF file (mono or stereo) through TV Orellin into a 32-bit float WAV.\n"
           "\n"
           "  --set ID=VALUE     set a parameter in its own units; a choice takes its index or text\n"
           "                     (repeatable; see --list-params)\n"
           "  --state FILE       load a saved state block before the --set values\n"
           "  --save-state FILE  write the state block (as a host stores it)\n"
           "  --automate FILE    apply parameter changes at exact times: one \"SECONDS ID VALUE\"\n"
           "                     per line, in any order (# starts a comment)\n"
           "  --block N          host block size in samples (default 512)\n"
           "  --keep-latency     write the raw output, delayed by the plug-in's latency\n"
           "                     (default: aligned with the input, same length)\n"
           "  --list-params      print every parameter and exit\n"
           "  -h, --help         print this help and exit\n";
}

std::optional<juce::String> parseArguments (const juce::StringArray& args, Options& options)
{
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        auto next = [&]() -> std::optional<juce::String>
        {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };

        if (arg == "-h" || arg == "--help")
            options.help = true;
        else if (arg == "--list-params")
            options.listParams = true;
        else if (arg == "--keep-latency")
            options.keepLatency = true;
        else if (arg == "--set" || arg == "--state" || arg == "--save-state" || arg == "--block" || arg == "--automate")
        {
            const auto value = next();
            if (!value)
                return arg + " needs a value";

            if (arg == "--set")
            {
                if (auto error = addSetting (*value, options.settings))
                    return error;
            }
            else if (arg == "--state")
                options.state = juce::File::getCurrentWorkingDirectory().getChildFile (*value);
            else if (arg == "--save-state")
                options.saveState = juce::File::getCurrentWorkingDirectory().getChildFile (*value);
            else if (arg == "--automate")
                options.automate = juce::File::getCurrentWorkingDirectory().getChildFile (*value);
            else
            {
                const auto n = parseNumber (*value);
                if (!n || *n < 1 || *n > 65536 || std::floor (*n) != *n)
                    return "--block takes a whole number of samples from 1 to 65536, not " + quoted (*value);
                options.blockSize = static_cast<int> (*n);
            }
        }
        else if (arg.startsWith ("-") && arg.length() > 1)
            return "unknown option " + quoted (arg);
        else
            positional.add (arg);
    }

    if (options.help || options.listParams)
        return std::nullopt;
    if (positional.size() != 2)
        return positional.size() < 2 ? juce::String ("expected INPUT and OUTPUT files")
                                     : "too many arguments: " + quoted (positional[2]);

    options.input = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);
    options.output = juce::File::getCurrentWorkingDirectory().getChildFile (positional[1]);
    return std::nullopt;
}

juce::String describeParameters (juce::AudioProcessor& processor)
{
    juce::String text;
    int index = 0;
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p);
        if (ranged == nullptr || withId == nullptr)
            continue;

        juce::String range;
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p))
        {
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

        const float def = ranged->convertFrom0to1 (ranged->getDefaultValue());
        text << index++ << "\t" << withId->paramID << "\t" << p->getName (100) << "\t" << range << "\tdefault "
             << formatValue (def) << (p->getLabel().isNotEmpty() ? "\t" + p->getLabel() : juce::String()) << "\n";
    }
    return text;
}

std::optional<juce::String> render (const Options& options, const std::function<void (double)>& progress)
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (auto error = openAudioFile (options.input, reader))
        return error;
    const int numChannels = static_cast<int> (reader->numChannels);

    OrellinProcessor processor;

    if (options.state != juce::File())
    {
        juce::MemoryBlock block;
        if (!options.state.loadFileAsData (block))
            return "cannot read state file " + quoted (options.state.getFullPathName());
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
        if (xml == nullptr || !xml->getTagName().equalsIgnoreCase ("TVOrellin"))
            return quoted (options.state.getFullPathName()) + " is not a TV Orellin state block";
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    }

    for (const auto& [id, value] : options.settings)
        if (auto error = applySetting (processor, id, value))
            return error;

    if (options.saveState != juce::File())
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        juce::TemporaryFile temp (options.saveState);
        if (!temp.getFile().replaceWithData (block.getData(), block.getSize())
            || !temp.overwriteTargetFileWithTemporary())
            return "cannot write state file " + quoted (options.saveState.getFullPathName());
    }

    const int blockSize = options.blockSize;
    if (auto error = prepareProcessor (processor, numChannels, reader->sampleRate, blockSize))
        return error;
    const int latency = processor.getLatencySamples();

    Automation automation;
    if (options.automate != juce::File())
    {
        const auto name = quoted (options.automate.getFullPathName());
        if (!options.automate.existsAsFile())
            return "cannot read automation file " + name;
        OrellinProcessor checker;
        if (auto error =
                Automation::parse (options.automate.loadFileAsString(), reader->sampleRate, checker, automation))
            return name + " " + *error;
    }

    // Write next to the target and move into place only when complete: a failed render leaves
    // neither a partial file nor a damaged earlier output.
    juce::TemporaryFile temp (options.output);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = temp.getFile().createOutputStream();
        if (stream == nullptr)
            return "cannot write " + quoted (options.output.getFullPathName());
        juce::WavAudioFormat wav;
        writer.reset (
            wav.createWriterFor (stream.get(), reader->sampleRate, static_cast<unsigned int> (numChannels), 32, {}, 0));
        if (writer == nullptr)
            return "cannot write " + quoted (options.output.getFullPathName()) + ": no WAV writer for this format";
        stream.release(); // the writer owns it now
    }

    const juce::int64 inputLength = reader->lengthInSamples;
    const juce::int64 skip = options.keepLatency ? 0 : latency;
    const juce::int64 total = inputLength + skip; // extra tail flushes the latency out
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;
    juce::int64 done = 0;

    while (done < total)
    {
        // A sample-accurate host: the block ends where the next change is due.
        automation.applyDue (processor, done);
        const int n =
            automation.samplesUntilNext (done, static_cast<int> (std::min<juce::int64> (blockSize, total - done)));
        buffer.setSize (numChannels, n, false, false, true);
        buffer.clear();
        const juce::int64 available = std::max<juce::int64> (0, std::min<juce::int64> (n, inputLength - done));
        if (available > 0 && !reader->read (&buffer, 0, static_cast<int> (available), done, true, numChannels > 1))
            return "cannot read " + quoted (options.input.getFullPathName()) + " at sample " + juce::String (done);

        processor.processBlock (buffer, midi);

        const juce::int64 first = std::max<juce::int64> (done, skip);
        const juce::int64 last = done + n;
        if (last > first
            && !writer->writeFromAudioSampleBuffer (buffer,
                                                    static_cast<int> (first - done),
                                                    static_cast<int> (last - first)))
            return "cannot write " + quoted (options.output.getFullPathName()) + ": disk full?";

        done += n;
        if (progress)
            progress (double (done) / double (total));
    }

    processor.releaseResources();
    if (!writer->flush())
        return "cannot write " + quoted (options.output.getFullPathName());
    writer.reset();

    if (!temp.overwriteTargetFileWithTemporary())
        return "cannot write " + quoted (options.output.getFullPathName());
    return std::nullopt;
}
} // namespace tv::render
