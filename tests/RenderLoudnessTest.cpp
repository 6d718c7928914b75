// orellin-render delivering to a loudness target: the figures it prints and reports, the level it
// sets, the limiter that holds the ceiling, the report page, and poly files in the INPUT OUTPUT form.
#include "LoudnessMeter.h"
#include "ReportPicture.h"
#include "TalkerSignals.h"
#include "ToolFiles.h"
#include "WavFixture.h"

#include <gtest/gtest.h>

#include <regex>

namespace
{
constexpr int kRate = 48000;

tv::test::ToolRun runRender (const juce::StringArray& args)
{
    return tv::test::runTool (ORELLIN_RENDER_PATH, args, 300000);
}

// Measures the written file itself, so that the tool's printed and reported figures can be checked
// against its actual output. The result has figures for the whole file and for each channel; an
// integrated loudness may be absent, so it has to be tested or known to exist before it is
// dereferenced.
tv::render::Loudness measure (const juce::File& f)
{
    const auto wav = tv::test::readWav (f);
    tv::render::LoudnessMeter meter (wav.buffer.getNumChannels(), wav.rate, wav.buffer.getNumSamples());
    meter.add (wav.buffer.getArrayOfReadPointers(), wav.buffer.getNumSamples());
    return meter.result();
}

// For amplitudes, not powers: 0.5 gives about -6.02 dB. Zero gives minus infinity, which still
// passes a check for staying under a ceiling.
double db (double gain) { return 20.0 * std::log10 (gain); }

// A talker on every channel, each at its own level; spikes adds a loud click every second, which
// a level far above the voice's pushes over any ceiling.
juce::AudioBuffer<float> talk (std::vector<float> gains, int seconds, bool spikes = false)
{
    juce::AudioBuffer<float> b (int (gains.size()), seconds * kRate);
    for (int c = 0; c < b.getNumChannels(); ++c)
    {
        const auto voice = tv::test::voiceLoop (b.getNumSamples(), 4000.0, 0.0, unsigned (3 + c));
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, voice[size_t (i)] * gains[size_t (c)]);
        // The first click comes at half a second, so with whole seconds the last one starts half a
        // second before the end and its eight samples fit. They replace the voice and ignore the
        // channel's gain. A sine at a quarter of the sample rate with this phase has samples of
        // about 0.58 and 0.69 while the wave between them rises towards 0.9, so the true peak lies
        // above the sample peak.
        for (int s = kRate / 2; spikes && s < b.getNumSamples(); s += kRate)
            for (int i = 0; i < 8; ++i)
                b.setSample (c, s + i, 0.9f * float (std::sin (std::numbers::pi / 2.0 * i + 0.7)));
    }
    return b;
}

// Adds to the folder fixture the two steps that several tests share: writing an input and
// rendering the folder "in" to the target.
class RenderLoudness : public tv::test::ToolFolderTest
{
protected:
    juce::File write (const juce::String& name, const juce::AudioBuffer<float>& audio, int bits = 24)
    {
        auto f = file (name);
        // Names such as "in/quiet.wav" need their folder first. A failed write is recorded but
        // does not stop the test, because a helper that returns a value cannot use the ASSERT
        // macros.
        f.getParentDirectory().createDirectory();
        EXPECT_TRUE (tv::test::writeWav (f, audio, kRate, bits));
        return f;
    }

    // The folder "in" into "out" at -23 LUFS, with a report (--report FILE or --report-dir DIR).
    tv::test::ToolRun renderToTarget (const juce::File& report, const juce::String& option = "--report")
    {
        // No --true-peak is passed, so these runs use the tool's own ceiling, which the batch test
        // expects at -1 dBTP.
        return runRender ({ file ("in").getFullPathName(),
                            "--out-dir",
                            file ("out").getFullPathName(),
                            "--loudness",
                            "-23",
                            option,
                            report.getFullPathName() });
    }
};

// The numbers after "in" and "out" on a summary line: integrated LUFS and true peak dBTP.
struct LineFigures
{
    double inLufs, inTruePeak, outLufs, outTruePeak;
};

// Searches within the line, so the text before and after the figures is free. Loudness range and
// sample peak must be there but are not captured. A line without figures on both sides, such as
// one for a silent input, gives nullopt.
std::optional<LineFigures> figuresOf (const juce::String& line)
{
    static const std::regex pattern (
        R"(; in (-?[0-9.]+) LUFS, LRA [0-9.]+ LU, peak -?[0-9.]+ dBFS, true peak (-?[0-9.]+) dBTP; )"
        R"(out (-?[0-9.]+) LUFS, LRA [0-9.]+ LU, peak -?[0-9.]+ dBFS, true peak (-?[0-9.]+) dBTP)");
    std::smatch m;
    // The match refers to positions in this string, so it must be a named variable that lives
    // until the numbers have been read.
    const auto text = line.toStdString();
    if (!std::regex_search (text, m, pattern))
        return std::nullopt;
    // Group 0 is the whole match; the captured numbers start at 1, in the order of the fields.
    return LineFigures { std::stod (m[1]), std::stod (m[2]), std::stod (m[3]), std::stod (m[4]) };
}

// Checks the same figures in three places: measured from the output file, written in the JSON
// report and printed on the summary line. The report gives the path of each output, which leads to
// the other two.
TEST_F (RenderLoudness, ABatchLandsOnTheTargetUnderTheCeilingAndTheReportSaysSo)
{
    write ("in/quiet.wav", talk ({ 0.2f }, 8));
    // Two channels and 16 bits beside the mono 24-bit files, so the batch mixes formats.
    write ("in/stereo.wav", talk ({ 0.5f, 0.3f }, 8), 16);
    write ("in/clicks.wav", talk ({ 0.25f }, 8, true)); // needs the limiter
    const auto report = file ("out/report.json");
    const auto r = renderToTarget (report);
    ASSERT_EQ (r.exitCode, 0) << r.output;

    const auto json = juce::JSON::parse (report.loadFileAsString());
    const auto* files = json["files"].getArray();
    // getArray returns null when the report is absent or holds no list, and the loop below
    // dereferences the pointer.
    ASSERT_NE (files, nullptr);
    ASSERT_EQ (files->size(), 3);
    for (const auto& entry : *files)
    {
        const juce::File out (entry["output"].toString());
        const auto l = measure (out);
        // Fatal, since the next line dereferences the optional.
        ASSERT_TRUE (l.file.integrated.has_value()) << out.getFileName();
        EXPECT_NEAR (*l.file.integrated, -23.0, 0.2) << out.getFileName();
        // The hundredth of a dB allows for the meter reading the file back slightly differently
        // from the level the limiter aimed at.
        EXPECT_LE (db (l.file.truePeak), -1.0 + 0.01) << out.getFileName();

        // The summary line of this file gives the report's figures, rounded.
        juce::String line;
        // The full output path picks the line of this file from the batch. If none matches, line
        // stays empty, figuresOf returns nullopt and the assertion below stops the test.
        for (const auto& l2 : juce::StringArray::fromLines (r.output))
            if (l2.startsWith ("rendered") && l2.contains (out.getFullPathName()))
                line = l2;
        const auto f = figuresOf (line);
        ASSERT_TRUE (f.has_value()) << line;
        const auto& in = entry["input_loudness"];
        const auto& after = entry["output_loudness"];
        // Rounding to one decimal moves a figure by up to 0.05, so -23.04 may print as -23.0; the
        // extra 0.001 absorbs floating-point error.
        EXPECT_NEAR (f->inLufs, double (in["integrated_lufs"]), 0.051) << line;
        EXPECT_NEAR (f->inTruePeak, double (in["true_peak_dbtp"]), 0.051) << line;
        EXPECT_NEAR (f->outLufs, double (after["integrated_lufs"]), 0.051) << line;
        EXPECT_NEAR (f->outTruePeak, double (after["true_peak_dbtp"]), 0.051) << line;
        // Tighter than the checks of the printed line, because the report is not rounded to a
        // tenth.
        EXPECT_NEAR (double (after["integrated_lufs"]), *l.file.integrated, 0.01);

        // Only the file with clicks may be limited. The report's number and both wordings are
        // checked, so a line that says neither or both fails.
        const bool clicks = out.getFileName() == "clicks.wav";
        EXPECT_EQ (double (entry["limited_db"]) > 1.0, clicks) << line;
        EXPECT_EQ (line.contains ("limited by up to"), clicks) << line;
        EXPECT_EQ (line.contains ("not limited"), !clicks) << line;
    }
}

// The names fix the order a, b, c, so the refused file stands between two that render. The run
// must go on after it and still end with an error code.
TEST_F (RenderLoudness, SilenceKeepsItsLevelAndAFileTooQuietIsRefusedAlone)
{
    juce::AudioBuffer<float> silence (1, kRate * 3);
    silence.clear();
    write ("in/a-silent.wav", silence);
    write ("in/b-far.wav", talk ({ 0.02f }, 4)); // about -55 LUFS: +32 dB to reach the target
    write ("in/c-near.wav", talk ({ 0.2f }, 4));
    const auto csv = file ("report.csv");
    const auto r = renderToTarget (csv);
    // One refused file is enough for exit code 1, although the other two were rendered.
    EXPECT_EQ (r.exitCode, 1) << r.output;
    EXPECT_TRUE (r.output.contains ("in silent (no loudness)")) << r.output;
    EXPECT_TRUE (r.output.contains ("gain 0.0 dB")) << r.output;
    EXPECT_TRUE (r.output.contains ("b-far.wav' not rendered: it needs +")) << r.output;
    EXPECT_TRUE (r.output.contains ("more than the +20 dB allowed")) << r.output;
    EXPECT_TRUE (r.output.contains ("2 of 3 files rendered, 1 failed")) << r.output;
    EXPECT_FALSE (file ("out/b-far.wav").exists());
    // Exactly zero, not just quiet: no gain and no added noise may reach a silent file.
    EXPECT_EQ (tv::test::readWav (file ("out/a-silent.wav")).buffer.getMagnitude (0, 3 * kRate), 0.0f);
    EXPECT_NEAR (*measure (file ("out/c-near.wav")).file.integrated, -23.0, 0.2);

    // One row per file (mono files have no channel rows), the refused one with its reason.
    const auto rows = juce::StringArray::fromLines (csv.loadFileAsString().trim());
    // A heading and three files make four rows, so rows[2] is b-far.wav. The trim matters, as a
    // final line break would count as one more, empty row.
    ASSERT_EQ (rows.size(), 4) << csv.loadFileAsString();
    EXPECT_TRUE (rows[0].startsWith ("input,output,channel,rendered,in_integrated_lufs"));
    EXPECT_TRUE (rows[2].contains (",no,") && rows[2].contains ("more than the +20 dB allowed")) << rows[2];
}

// With --loudness-per-channel each channel gets its own gain, so every one of the three must reach
// the target, which a single gain for the file could not do from such different levels.
TEST_F (RenderLoudness, EachChannelOnItsOwnAndFloatOutputHeldAtTheCeiling)
{
    // Three microphones far apart in level, one with peaks over full scale in a float file.
    auto audio = talk ({ 0.15f, 0.6f, 0.3f }, 6, true);
    // Doubles the second channel, bringing its clicks to about 1.38 and thus over full scale. The
    // 32-bit file keeps such values where an integer format would clip them.
    audio.applyGain (1, 0, audio.getNumSamples(), 2.0f);
    write ("poly.wav", audio, 32);
    // --float lets the output go over full scale too, so it is not the file format that holds the
    // peaks under -2 dBTP.
    const auto r = runRender ({ file ("poly.wav").getFullPathName(),
                                "--out-dir",
                                file ("out").getFullPathName(),
                                "--loudness",
                                "-20",
                                "--true-peak",
                                "-2",
                                "--loudness-per-channel",
                                "--float" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto l = measure (file ("out/poly.wav"));
    // Makes sure that the loop below sees all three channels; with an empty list it would pass
    // without checking anything.
    ASSERT_EQ (l.channels.size(), 3u);
    for (const auto& ch : l.channels)
    {
        EXPECT_NEAR (*ch.integrated, -20.0, 0.2);
        EXPECT_LE (db (ch.truePeak), -2.0 + 0.01);
    }
    // Printed channel numbers count from 1, so this is the last of the three.
    EXPECT_TRUE (r.output.contains ("  channel 3: in")) << r.output;
}

// Each case must fail with its own message and leave every file as it was. The first four are
// wrong option values or combinations; the other three name a file both as an input and as
// something the report would write.
TEST_F (RenderLoudness, ArgumentsAndTheReportNeverOverwriteAnInput)
{
    const auto in = write ("in.wav", talk ({ 0.1f }, 1)).getFullPathName();
    const auto taken = file ("taken.json");
    // The content serves only as a mark: it is compared after all runs to show that nothing was
    // written over it.
    ASSERT_TRUE (taken.replaceWithText ("{}"));
    // The page's index and the first file's picture (numbered, named after the input).
    const auto page = file ("page");
    const auto index = page.getChildFile ("index.html"), picture = page.getChildFile ("001-in.png");
    ASSERT_TRUE (page.createDirectory());
    ASSERT_TRUE (index.replaceWithText ("{}"));
    ASSERT_TRUE (picture.replaceWithText ("{}"));
    // One command line that must be refused, and a part of the message that tells why.
    struct Case
    {
        juce::StringArray args;
        const char* message;
    };
    const Case cases[] = {
        { { "--loudness", "5", in, "--out-dir", file ("out").getFullPathName() }, "--loudness takes a target" },
        { { "--true-peak", "-1", in, "--out-dir", file ("out").getFullPathName() },
          "--true-peak goes with --loudness" },
        { { "--loudness-per-channel", in, "--out-dir", file ("out").getFullPathName() }, "goes with --loudness" },
        { { "--report", "r.txt", in, "--out-dir", file ("out").getFullPathName() }, "--report writes a .json or .csv" },
        { { "--report",
            taken.getFullPathName(),
            in,
            taken.getFullPathName(),
            "--out-dir",
            file ("out").getFullPathName() },
          "is an input; it would be overwritten" },
        { { "--report-dir",
            page.getFullPathName(),
            in,
            index.getFullPathName(),
            "--out-dir",
            file ("out").getFullPathName() },
          "index.html' is an input; it would be overwritten" },
        { { "--report-dir",
            page.getFullPathName(),
            in,
            picture.getFullPathName(),
            "--out-dir",
            file ("out").getFullPathName() },
          "001-in.png' is an input; it would be overwritten" },
    };
    // The message is checked along with the exit code, since a run could also fail for some other
    // reason, such as the inputs that are not WAV files.
    for (const auto& c : cases)
    {
        const auto r = runRender (c.args);
        EXPECT_NE (r.exitCode, 0) << c.args.joinIntoString (" ");
        EXPECT_TRUE (r.output.contains (c.message)) << c.message << " / " << r.output;
    }
    for (const auto& f : { taken, index, picture })
        EXPECT_EQ (f.loadFileAsString(), "{}") << f.getFileName();
    // The cases share one output folder, so this single check covers them all: a refused command
    // line must not have rendered the good input either.
    EXPECT_FALSE (file ("out/in.wav").exists());
}

// Four files take the four ways through the page: limited, refused for its level, stereo with
// channel lines, and unreadable. Their names sort as a, b, c, d, which fixes the index of each
// section below.
TEST_F (RenderLoudness, TheReportPageListsEveryFileWithItsPicture)
{
    // Holds the five characters that have to be escaped in HTML text and attributes. Windows does
    // not allow some of them in file names, so this test needs a file system that does.
    const juce::String hostile = "a <&\">'.wav";
    write ("in/" + hostile, talk ({ 0.2f }, 4, true));
    write ("in/b-far.wav", talk ({ 0.02f }, 4)); // refused: needs more than +20 dB
    write ("in/c-stereo.wav", talk ({ 0.3f, 0.1f }, 4), 16);
    ASSERT_TRUE (file ("in/d-broken.wav").replaceWithText ("not a WAV file"));
    const auto page = file ("out/report");
    const auto r = renderToTarget (page, "--report-dir");
    EXPECT_EQ (r.exitCode, 1) << r.output;
    EXPECT_TRUE (r.output.contains ("2 of 4 files rendered, 2 failed")) << r.output;

    const auto html = page.getChildFile ("index.html").loadFileAsString();
    EXPECT_TRUE (html.contains ("<h2>a &lt;&amp;&quot;&gt;&#39;.wav</h2>")) << html;
    // Looks for the raw name in the whole page, so an unescaped copy outside the heading, for
    // example in an attribute, is found as well.
    EXPECT_FALSE (html.contains (hostile)) << html;
    // Every file in order, the two that were not rendered with their reasons.
    std::vector<juce::String> sections;
    // Each step drops everything up to and including the next opening tag. When there is none left
    // the result is empty, which ends the loop.
    for (auto rest = html.fromFirstOccurrenceOf ("<section>", false, false); rest.isNotEmpty();
         rest = rest.fromFirstOccurrenceOf ("<section>", false, false))
        sections.push_back (rest.upToFirstOccurrenceOf ("</section>", false, false));
    // Fatal, because the checks below use fixed indexes.
    ASSERT_EQ (sections.size(), 4u) << html;
    EXPECT_TRUE (sections[0].contains ("limited by up to")) << sections[0];
    EXPECT_TRUE (sections[1].contains ("b-far.wav</h2>") && sections[1].contains ("more than the +20 dB allowed"))
        << sections[1];
    EXPECT_TRUE (sections[2].contains ("channel 2: in")) << sections[2];
    EXPECT_TRUE (sections[3].contains ("d-broken.wav</h2>") && sections[3].contains ("class=\"problem\""))
        << sections[3];

    // A picture for every file whose input could be measured (not the broken one), each a PNG
    // of the page's size with something drawn in the output's colour.
    const std::regex src ("<img src=\"([^\"]+)\"");
    for (size_t i = 0; i < sections.size(); ++i)
    {
        std::smatch m;
        const auto text = sections[i].toStdString();
        // The search must succeed for the first three sections and fail for the broken file. Once
        // this has passed, m holds a path for every i below 3, and the last section is skipped
        // before m is read.
        ASSERT_EQ (std::regex_search (text, m, src), i < 3) << text;
        if (i == 3)
            continue;
        // The link is relative to the page's folder, so the page and its pictures can be moved
        // together.
        const auto png = page.getChildFile (juce::String (m[1].str()));
        ASSERT_TRUE (png.existsAsFile()) << png.getFullPathName();
        const auto image = juce::ImageFileFormat::loadFrom (png);
        ASSERT_TRUE (image.isValid()) << png.getFullPathName();
        EXPECT_EQ (image.getWidth(), tv::render::ReportPicture::kWidth);
        EXPECT_EQ (image.getHeight(), tv::render::ReportPicture::kHeight);
        // Looks at every second pixel in both directions, a quarter of the picture, so a count of
        // 500 stands for roughly 2000 pixels. The refused file must stay at or below it, which
        // shows that the colour is not used for the input or the frame.
        int blue = 0;
        for (int y = 0; y < image.getHeight(); y += 2)
            for (int x = 0; x < image.getWidth(); x += 2)
                if (const auto p = image.getPixelAt (x, y); p.getBlue() > 150 && p.getRed() < 100)
                    ++blue;
        EXPECT_EQ (blue > 500, i != 1) << png.getFileName() << ": " << blue; // b-far has no output
    }
}

// Renders one file through both forms of the command line and compares the results sample by
// sample.
TEST_F (RenderLoudness, APolyFileInTheSimpleFormRendersAsInTheBatchForm)
{
    const auto audio = talk ({ 0.1f, 0.2f, 0.05f, 0.15f }, 2);
    const auto poly = file ("poly.wav");
    // Built by hand rather than with writeWav, so that the input has a "bext" chunk and an
    // extensible format chunk.
    const auto bytes = tv::test::buildWav ({ { "bext", tv::test::bextChunk (123456, "sSCENE=4") },
                                             { "fmt ", tv::test::formatChunk (4, kRate, 24, false, true) } },
                                           tv::test::sampleData (audio, 24, false),
                                           {});
    ASSERT_TRUE (poly.replaceWithData (bytes.getData(), bytes.getSize()));

    // Only the batch run below is given --float. Exact equality therefore requires the simple form
    // to keep the same precision without being asked.
    const auto simple =
        runRender ({ "--learn", "none", poly.getFullPathName(), file ("simple.wav").getFullPathName() });
    ASSERT_EQ (simple.exitCode, 0) << simple.output;
    const auto batch = runRender (
        { "--learn", "none", "--float", poly.getFullPathName(), "--out-dir", file ("batch").getFullPathName() });
    ASSERT_EQ (batch.exitCode, 0) << batch.output;

    const auto a = tv::test::readWav (file ("simple.wav")), b = tv::test::readWav (file ("batch/poly.wav"));
    ASSERT_EQ (a.buffer.getNumChannels(), 4);
    // Equal lengths have to be certain before the loop reads both buffers with one index.
    ASSERT_EQ (b.buffer.getNumSamples(), a.buffer.getNumSamples());
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < a.buffer.getNumSamples(); ++i)
            ASSERT_EQ (a.buffer.getSample (c, i), b.buffer.getSample (c, i)) << c << " " << i;
    // Only the presence of the chunk is checked here, not its content.
    bool bext = false;
    for (const auto& chunk : tv::test::parseWav (file ("simple.wav")).chunks)
        bext = bext || chunk.id == "bext";
    EXPECT_TRUE (bext);
}
} // namespace
