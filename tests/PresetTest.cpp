// The factory presets as files, as a parsed set and through orellin-render's --preset.
#include "Preset.h"
#include "Processor/OrellinProcessor.h"
#include "ToolFiles.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using tv::render::Preset;

// Reads a parameter back in its own units, undoing the 0 to 1 form in which the processor holds
// it. A choice reads as its index and a switch as 0 or 1, so tests can compare them with plain
// numbers.
float rawValue (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged->getParameterID() == id)
            return ranged->convertFrom0to1 (ranged->getValue());
    // This failure does not return, and a function with a return value cannot use the ASSERT
    // macros. The caller goes on with 0, and the test fails even if 0 happens to match.
    ADD_FAILURE() << "no parameter " << id;
    return 0.0f;
}
} // namespace

// Every file of the repository's presets folder is built in, each with its own name and label, and
// the set covers the situations a dialogue editor starts from.
TEST (FactoryPresets, AreEveryFileOfThePresetsFolder)
{
    // The search does not enter subfolders, so a preset must lie directly in the folder to be
    // counted.
    const auto files = juce::File (ORELLIN_PRESETS_DIR).findChildFiles (juce::File::findFiles, false, "*.preset");
    const auto& presets = tv::render::factoryPresets();
    ASSERT_EQ (presets.size(), size_t (files.size())) << "a preset file that does not parse is left out";
    EXPECT_GE (presets.size(), 10u);

    // A set swallows duplicates, so two presets with one name or label leave it smaller than the
    // preset list. Labels go in as lower case: "Gentle" and "gentle" count as the same label.
    std::set<juce::String> names, labels;
    for (const auto& file : files)
    {
        Preset preset;
        ASSERT_FALSE (tv::render::readPresetFile (file, preset).has_value()) << file.getFileName();
        names.insert (preset.name);
        labels.insert (preset.label.toLowerCase());
        EXPECT_TRUE (preset.description.isNotEmpty()) << preset.name;
    }
    EXPECT_EQ (names.size(), presets.size());
    EXPECT_EQ (labels.size(), presets.size()) << "hosts list them by label";
    for (const auto* name : { "lav-under-clothing",
                              "lav-in-the-open",
                              "noisy-exterior",
                              "quiet-interior",
                              "boom-warmth",
                              "harsh-sibilant",
                              "interview-male",
                              "interview-female",
                              "podcast-voice-over",
                              "gentle" })
        EXPECT_EQ (names.count (name), 1u) << name;
}

// A preset is a full set: what it does not name goes back to the default, whatever was set before.
TEST (FactoryPresets, SetEveryParameterTheyDoNotNameToItsDefault)
{
    // The text names one number, one choice and one switch, so each kind of value goes through the
    // parser and on to the processor.
    Preset preset;
    ASSERT_FALSE (tv::render::parsePreset ("label = Test\nnr = 12\nbodyv = Female\nfq3on = On\n", "test", preset));
    OrellinProcessor processor;
    // These five are changed first and are not in the preset's text, so only applyPreset can bring
    // them back. If it wrote just the named values, gain would still read 7 at the end.
    for (const auto& [id, value] : std::vector<std::pair<const char*, const char*>> { { "gain", "7" },
                                                                                      { "hpf", "150" },
                                                                                      { "harshbyp", "Active" },
                                                                                      { "fq3f", "5000" },
                                                                                      { "nrmode", "Voice" } })
        ASSERT_FALSE (tv::render::applySetting (processor, id, value).has_value()) << id;

    ASSERT_FALSE (tv::render::applyPreset (processor, preset).has_value());
    OrellinProcessor fresh;
    // The comparison is exact. Each value must survive the trip to 0 to 1 and back without
    // rounding, so a change to a parameter's range can break this even when the preset is right.
    for (const auto& [id, value] : tv::render::presetValues (preset))
        EXPECT_EQ (rawValue (processor, id), value) << id;
    EXPECT_EQ (rawValue (processor, "nr"), 12.0f);
    // Female is the choice at index 1, and On reads as 1.
    EXPECT_EQ (rawValue (processor, "bodyv"), 1.0f);
    EXPECT_EQ (rawValue (processor, "fq3on"), 1.0f);
    // A fresh processor supplies the expected defaults, so changing a default does not call for a
    // change here.
    for (const auto* id : { "gain", "hpf", "harshbyp", "fq3f", "nrmode" })
        EXPECT_EQ (rawValue (processor, id), rawValue (fresh, id)) << id;
}

struct BadPreset
{
    // Becomes the last part of the test's name through the lambda below, so it must be unique and
    // hold only letters, digits and underscores.
    const char* what;
    const char* text;
    const char* error; // a part of the message
};

class PresetErrors : public ::testing::TestWithParam<BadPreset>
{
};

// The label set beforehand shows that a refused text leaves the caller's preset as it was. A
// parser that filled in the label before meeting the bad line would put "A" there.
TEST_P (PresetErrors, AreRefusedWithTheLineAndTheReason)
{
    Preset preset;
    preset.label = "untouched";
    const auto error = tv::render::parsePreset (GetParam().text, "bad", preset);
    ASSERT_TRUE (error.has_value());
    EXPECT_TRUE (error->contains (GetParam().error)) << *error;
    EXPECT_EQ (preset.label, "untouched");
}

INSTANTIATE_TEST_SUITE_P (
    Cases,
    PresetErrors,
    ::testing::Values (BadPreset { "NoLabel", "nr = 6\n", "no label" },
                       BadPreset { "UnknownId", "label = A\nnoise = 6\n", "unknown parameter 'noise'" },
                       BadPreset { "OutOfRange", "label = A\nnr = 30\n", "nr takes 0 to 24" },
                       BadPreset { "NotAChoice", "label = A\nbodyv = Child\n", "is not a choice of bodyv" },
                       BadPreset { "NoEquals", "label = A\n\nnr 6\n", "line 3: expected ID = VALUE" },
                       BadPreset { "NoValue", "label = A\nnr =\n", "line 2: expected ID = VALUE" },
                       BadPreset { "Twice", "label = A\nnr = 6\nnr = 8\n", "line 3: nr is named twice" },
                       BadPreset { "SlashInLabel", "label = A/B\n", "the label must be" },
                       BadPreset { "QuoteInLabel", "label = say \"hi\"\n", "the label must be" },
                       BadPreset { "NotANumber", "label = A\nthr = loud\n", "is not a number for thr" }),
    [] (const auto& c) { return std::string (c.param.what); });

// Case is ignored, and the space in "interview female" can match only a label, since the name has
// a hyphen. Text that looks like a path gets an error about the file instead of one about an
// unknown preset.
TEST (FactoryPresets, AreFoundByNameOrLabelAndFilesByPath)
{
    Preset preset;
    ASSERT_FALSE (tv::render::findPreset ("GENTLE", preset).has_value());
    EXPECT_EQ (preset.name, "gentle");
    ASSERT_FALSE (tv::render::findPreset ("interview female", preset).has_value());
    EXPECT_EQ (preset.name, "interview-female");
    const auto error = tv::render::findPreset ("loud", preset);
    ASSERT_TRUE (error.has_value());
    EXPECT_TRUE (error->contains ("no preset 'loud'")) << *error;
    const auto missing = tv::render::findPreset ("/nonexistent/x.preset", preset);
    ASSERT_TRUE (missing.has_value());
    EXPECT_TRUE (missing->contains ("no such file")) << *missing;
}

namespace
{
using RenderPreset = tv::test::ToolFolderTest;

tv::test::ToolRun runRender (const juce::StringArray& args)
{
    return tv::test::runTool (ORELLIN_RENDER_PATH, args, 60000);
}

// Joins the channels' raw float bytes one after another, so comparing two blocks compares both
// length and every bit. No tolerance applies: a difference in the last bit of one sample makes two
// renders unequal.
juce::MemoryBlock samplesOf (const juce::File& file)
{
    const auto wav = tv::test::readWav (file);
    juce::MemoryBlock block;
    for (int c = 0; c < wav.buffer.getNumChannels(); ++c)
        block.append (wav.buffer.getReadPointer (c), sizeof (float) * size_t (wav.buffer.getNumSamples()));
    return block;
}
} // namespace

// --preset NAME renders what the same values given with --set render, and --state and --set apply on
// top of it in that order.
TEST_F (RenderPreset, RendersAsTheSameSetValuesWithStateAndSetOnTop)
{
    Preset preset;
    ASSERT_FALSE (tv::render::findPreset ("harsh-sibilant", preset).has_value());
    const auto example = juce::File (ORELLIN_EXAMPLE_WAV).getFullPathName();
    juce::StringArray sets;
    // Only the values the preset names become options; the rest stay at their defaults in the new
    // process, which is also where a preset puts them.
    for (const auto& [id, value] : preset.settings)
        sets.addArray ({ "--set", id + "=" + value });

    // Takes its arguments by value because it appends to them, and sets is used again below. Each
    // call needs its own output name, since the order in which the two sides of an EXPECT_EQ are
    // evaluated is not fixed.
    auto render = [&] (juce::StringArray args, const char* out)
    {
        args.addArray ({ "--block", "256", example, file (out).getFullPathName() });
        const auto r = runRender (args);
        EXPECT_EQ (r.exitCode, 0) << r.output;
        return samplesOf (file (out));
    };
    const auto byPreset = render ({ "--preset", "harsh-sibilant" }, "preset.wav");
    EXPECT_EQ (byPreset, render (sets, "set.wav"));
    // Two empty results would also be equal, so the match above means something only if there are
    // samples.
    ASSERT_GT (byPreset.getSize(), 0u);
    // Guards against both options being ignored, which would make the first two renders equal as
    // well.
    EXPECT_NE (byPreset, render ({}, "plain.wav"));

    // A state saved with nr=3 replaces the preset wholly; a --set after it wins over both.
    ASSERT_EQ (runRender ({ "--set",
                            "nr=3",
                            "--save-state",
                            file ("nr3.state").getFullPathName(),
                            example,
                            file ("x.wav").getFullPathName() })
                   .exitCode,
               0);
    // The expected side starts from defaults with nr=3 alone, so any harsh-sibilant value that
    // outlived the state and affected the sound would show up as a difference.
    EXPECT_EQ (render ({ "--preset", "harsh-sibilant", "--state", file ("nr3.state").getFullPathName() }, "state.wav"),
               render ({ "--set", "nr=3" }, "nr3.wav"));
    // The added nr=2 comes last, so it overrides an nr that the preset may already have put in the
    // list.
    auto withSet = sets;
    withSet.addArray ({ "--set", "nr=2" });
    EXPECT_EQ (render ({ "--preset", "harsh-sibilant", "--set", "nr=2" }, "preset-set.wav"),
               render (withSet, "set-set.wav"));
}

TEST_F (RenderPreset, ListsTheFactoryPresetsAndRefusesUnknownOnes)
{
    const auto list = runRender ({ "--list-presets" });
    ASSERT_EQ (list.exitCode, 0) << list.output;
    // Trimming removes the final line break, which would otherwise count as one more, empty line.
    const auto lines = juce::StringArray::fromLines (list.output.trim());
    ASSERT_EQ (lines.size(), int (tv::render::factoryPresets().size()));
    for (size_t i = 0; i < tv::render::factoryPresets().size(); ++i)
    {
        const auto& preset = tv::render::factoryPresets()[i];
        // The list keeps the order of factoryPresets, with tabs between the three fields. A line
        // break inside a description would upset the line count checked above.
        EXPECT_EQ (lines[int (i)], preset.name + "\t" + preset.label + "\t" + preset.description);
    }

    const auto example = juce::File (ORELLIN_EXAMPLE_WAV).getFullPathName();
    const auto unknown = runRender ({ "--preset", "loud", example, file ("out.wav").getFullPathName() });
    EXPECT_EQ (unknown.exitCode, 1);
    EXPECT_TRUE (unknown.output.contains ("no preset 'loud'")) << unknown.output;
    // The refusal has to come before the output is opened. Both refused runs name the same
    // out.wav, so a file left by this one would also fail the last check.
    EXPECT_FALSE (file ("out.wav").exists());

    // The file itself can be read, but 99 lies outside nr's range of 0 to 24. The error must
    // therefore come from the value and still say which file it was in.
    ASSERT_TRUE (file ("mine.preset").replaceWithText ("label = Mine\nnr = 99\n"));
    const auto bad =
        runRender ({ "--preset", file ("mine.preset").getFullPathName(), example, file ("out.wav").getFullPathName() });
    EXPECT_EQ (bad.exitCode, 1);
    EXPECT_TRUE (bad.output.contains ("mine.preset' nr takes 0 to 24, not 99")) << bad.output;
    EXPECT_FALSE (file ("out.wav").exists());
}
