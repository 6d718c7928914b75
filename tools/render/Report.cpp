/*
 * Turns finished FileReports into text: short phrases for the console and a JSON or CSV file for
 * machines. Peaks stay linear until decibels() converts them, and an empty optional means no
 * level, shown as "-inf", a JSON null or an empty CSV field. Whether before and after are set
 * decides which figures appear, while an empty problem marks a file as rendered in the report
 * file. The channel loops index the channel vectors without a check, so these need an entry for
 * each of r.channels.
 */
#include "Report.h"

#include <cerrno>
#include <cmath>
#include <cstring>

namespace tv::render
{
std::optional<double> decibels (double gain)
{
    return gain > 0.0 ? std::optional<double> (20.0 * std::log10 (gain)) : std::nullopt;
}

juce::String number (std::optional<double> value, const char* unit, bool sign)
{
    if (!value)
        return juce::String ("-inf ") + unit;
    // Rounded before the sign is looked at, so that the sign fits the digits shown: 0.04 becomes
    // 0.0 and gets no "+", and -0.04 becomes -0.0, which the next line swaps for a plain 0.0.
    const double rounded = std::round (*value * 10.0) / 10.0;
    return (sign && rounded > 0.0 ? "+" : "") + juce::String (rounded == 0.0 ? 0.0 : rounded, 1) + " " + unit;
}

juce::String figures (const LoudnessFigures& f)
{
    // Integrated loudness has its own words for none; a peak of 0 comes out as "-inf" through
    // number().
    return (f.integrated ? number (f.integrated, "LUFS") : juce::String ("silent (no loudness)")) + ", LRA "
           + number (f.range, "LU") + ", peak " + number (decibels (f.samplePeak), "dBFS") + ", true peak "
           + number (decibels (f.truePeak), "dBTP");
}

namespace
{
juce::String gain (double db) { return "gain " + number (db, "dB", true); }

// A void var is written as null, so the key stays in the object even when there is no level.
juce::var json (std::optional<double> value) { return value ? juce::var (*value) : juce::var(); }

juce::var json (const LoudnessFigures& f)
{
    // The returned var takes a counted reference to the object, so nothing here deletes it.
    auto* o = new juce::DynamicObject();
    o->setProperty ("integrated_lufs", json (f.integrated));
    o->setProperty ("range_lu", f.range);
    o->setProperty ("sample_peak_dbfs", json (decibels (f.samplePeak)));
    o->setProperty ("true_peak_dbtp", json (decibels (f.truePeak)));
    return o;
}

juce::var json (const Loudness& l)
{
    auto file = json (l.file);
    // The var refers to the object rather than copying it, so this adds to what is returned. The
    // noise floor belongs to the whole file, which is why channels use the plain figures without
    // it.
    file.getDynamicObject()->setProperty ("noise_floor_lufs", json (l.noiseFloor));
    return file;
}

juce::var json (const FileReport& r)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("input", r.input.getFullPathName());
    o->setProperty ("output", r.output.getFullPathName());
    o->setProperty ("rendered", r.problem.isEmpty());
    if (r.problem.isNotEmpty())
        o->setProperty ("problem", r.problem);
    o->setProperty ("channels", r.channels);
    o->setProperty ("sample_rate", r.rate);
    o->setProperty ("seconds", r.seconds);
    o->setProperty ("input_loudness", r.before ? json (*r.before) : juce::var());
    o->setProperty ("output_loudness", r.after ? json (*r.after) : juce::var());
    // The level stage is reported only for a rendered file. With a gain per channel there is no
    // single figure, so gain_db is null here and each channel carries its own below.
    if (r.levelled && r.problem.isEmpty())
    {
        o->setProperty ("gain_db", r.perChannel ? juce::var() : juce::var (r.gainsDb.at (0)));
        o->setProperty ("limited_db", r.limitedDb);
        o->setProperty ("limited_seconds", r.limitedSeconds);
    }
    juce::Array<juce::var> channels;
    // Without input figures the array stays empty but is still written. Channels count from 1 in
    // the report and from 0 in the vectors.
    for (int c = 0; c < r.channels && r.before; ++c)
    {
        auto* ch = new juce::DynamicObject();
        ch->setProperty ("channel", c + 1);
        ch->setProperty ("input_loudness", json (r.before->channels[size_t (c)]));
        ch->setProperty ("output_loudness", r.after ? json (r.after->channels[size_t (c)]) : juce::var());
        // Written for a common gain too, so gainsDb needs an entry per channel even when
        // perChannel is false.
        if (r.levelled && r.problem.isEmpty())
            ch->setProperty ("gain_db", r.gainsDb[size_t (c)]);
        channels.add (ch);
    }
    o->setProperty ("channel_loudness", channels);
    return o;
}

juce::String csvField (const juce::String& text)
{
    // Quotes are needed only around a comma, a quote or a line feed. A quote inside is doubled: 5"
    // tom.wav becomes "5"" tom.wav".
    if (!text.containsAnyOf (",\"\n"))
        return text;
    return "\"" + text.replace ("\"", "\"\"") + "\"";
}

juce::String csvNumber (std::optional<double> value) { return value ? juce::String (*value, 2) : juce::String(); }

juce::String csvFigures (const LoudnessFigures* f)
{
    // Three commas make four empty fields, as many as the figures below fill, so the later columns
    // keep their place.
    if (f == nullptr)
        return ",,,";
    return csvNumber (f->integrated) + "," + csvNumber (f->range) + "," + csvNumber (decibels (f->samplePeak)) + ","
           + csvNumber (decibels (f->truePeak));
}

juce::String csv (const std::vector<FileReport>& reports)
{
    // Every row below fills these 18 columns in this order; a new column needs its value at the
    // same position there.
    juce::String text = "input,output,channel,rendered,in_integrated_lufs,in_range_lu,in_sample_peak_dbfs,"
                        "in_true_peak_dbtp,out_integrated_lufs,out_range_lu,out_sample_peak_dbfs,out_true_peak_dbtp,"
                        "noise_floor_in_lufs,noise_floor_out_lufs,gain_db,limited_db,limited_seconds,problem\n";
    // In the inner loop -1 stands for the whole file and the rest for single channels. Stereo
    // gives the rows all, 1 and 2; mono gives only all, since its channel would repeat it.
    for (const auto& r : reports)
        for (int c = -1; c < (r.channels > 1 ? r.channels : 0); ++c)
        {
            const auto pick = [c] (const std::optional<Loudness>& l) -> const LoudnessFigures* {
                return !l ? nullptr : c < 0 ? &l->file : &l->channels[size_t (c)];
            };
            const bool levelled = r.levelled && r.problem.isEmpty();
            // The whole-file row has a gain only when the channels share one, and then reads it
            // from entry 0.
            const bool hasGain = levelled && (c >= 0 || !r.perChannel);
            // Noise floors and limiting belong to the whole file and stay empty on channel rows.
            // The two limiter columns are written as one piece, so their empty form is a single
            // comma.
            text << csvField (r.input.getFullPathName()) << "," << csvField (r.output.getFullPathName()) << ","
                 << (c < 0 ? juce::String ("all") : juce::String (c + 1)) << "," << (r.problem.isEmpty() ? "yes" : "no")
                 << "," << csvFigures (pick (r.before)) << "," << csvFigures (pick (r.after)) << ","
                 << (c < 0 && r.before ? csvNumber (r.before->noiseFloor) : juce::String()) << ","
                 << (c < 0 && r.after ? csvNumber (r.after->noiseFloor) : juce::String()) << ","
                 << (hasGain ? csvNumber (r.gainsDb[size_t (std::max (c, 0))]) : juce::String()) << ","
                 << (levelled && c < 0 ? csvNumber (r.limitedDb) + "," + csvNumber (r.limitedSeconds) : ",") << ","
                 << csvField (r.problem) << "\n";
        }
    return text;
}
} // namespace

juce::String describeLoudness (const FileReport& r)
{
    if (!r.before)
        return {};
    // The leading separator lets the text follow other text directly. The HTML page cuts it off
    // and splits the rest at the semicolons, so no part may contain one.
    auto text = "; in " + figures (r.before->file);
    if (r.after)
        text << "; out " + figures (r.after->file);
    if (r.levelled && r.after)
    {
        text << "; " << (r.perChannel ? juce::String ("gain per channel") : gain (r.gainsDb.at (0)));
        text << (r.limitedDb > 0.0f ? ", limited by up to " + juce::String (r.limitedDb, 1) + " dB for "
                                          + juce::String (r.limitedSeconds, 1) + " s"
                                    : juce::String (", not limited"));
    }
    return text;
}

juce::StringArray describeChannels (const FileReport& r)
{
    juce::StringArray lines;
    for (int c = 0; c < r.channels && r.channels > 1 && r.before; ++c)
    {
        auto line = "  channel " + juce::String (c + 1) + ": in " + figures (r.before->channels[size_t (c)]);
        if (r.after)
            line << "; out " + figures (r.after->channels[size_t (c)]);
        // A common gain is left out here because describeLoudness() already gives it for the file.
        if (r.levelled && r.after && r.perChannel)
            line << "; " << gain (r.gainsDb[size_t (c)]);
        lines.add (line);
    }
    return lines;
}

std::optional<juce::String> writeReport (const juce::File& file, const std::vector<FileReport>& reports)
{
    juce::String text;
    if (file.hasFileExtension ("csv"))
        text = csv (reports);
    else
    {
        juce::Array<juce::var> files;
        for (const auto& r : reports)
            files.add (json (r));
        auto* root = new juce::DynamicObject();
        root->setProperty ("files", files);
        // The temporary var owns root, and the tree is freed once the text is made.
        text = juce::JSON::toString (juce::var (root)) + "\n";
    }
    // Creates missing parent folders as well, and succeeds when the folder is already there.
    if (const auto made = file.getParentDirectory().createDirectory(); made.failed())
        return made.getErrorMessage();
    if (!file.replaceWithText (text, false, false, "\n"))
        return juce::String::fromUTF8 (std::strerror (errno));
    return std::nullopt;
}
} // namespace tv::render
