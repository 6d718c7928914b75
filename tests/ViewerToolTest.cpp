// orellin-viewer's command line, run as a user runs it.
#include "PeerProcess.h"
#include "ToolFiles.h"
#include "editor/Look.h"
#include "viewer/SpectraPlot.h"
#include "viewer/ViewerComponent.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace
{
// Runs the built program at ORELLIN_VIEWER_PATH as a process of its own, so exit code and printed
// text are tested along with the parsing.
tv::test::ToolRun viewer (const juce::StringArray& args)
{
    return tv::test::runTool (ORELLIN_VIEWER_PATH, args, 60000);
}

struct BadCase
{
    const char* name;
    std::vector<const char*> args; // "OUT" stands for a writable picture
    // 2 when the command line itself is wrong, 1 when it is well formed but cannot be carried out,
    // as with an empty slot or a missing directory.
    int exitCode;
    const char* message;
};

class ViewerToolErrors : public testing::TestWithParam<BadCase>
{
};

TEST_P (ViewerToolErrors, ExplainInOneLineAndDrawNothing)
{
    const auto& c = GetParam();
    // This only picks an unused name and creates no file, so a file found there at the end was
    // written by the viewer. It is deleted when the test leaves.
    juce::TemporaryFile out (".png");
    juce::StringArray args;
    // The argument becomes a juce::String before the comparison, since == on two char pointers
    // would compare addresses.
    for (auto* a : c.args)
        args.add (juce::String (a) == "OUT" ? out.getFile().getFullPathName() : juce::String (a));
    const auto run = viewer (args);
    EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
    EXPECT_TRUE (run.output.startsWith ("orellin-viewer: ")) << run.output;
    EXPECT_TRUE (run.output.contains (c.message)) << run.output;
    // trimEnd takes off the final line break, so one still found means a second line of output.
    EXPECT_EQ (run.output.trimEnd().indexOfChar ('\n'), -1) << run.output;
    EXPECT_FALSE (out.getFile().exists());
}

// 48 is the first number past the last slot, 47. NoInstanceThere needs slot 7 to be empty in the
// table the viewer opens, and --wait 0 keeps it from waiting for one to appear.
INSTANTIATE_TEST_SUITE_P (
    Viewer,
    ViewerToolErrors,
    testing::Values (
        BadCase { "UnknownArgument", { "--bogus" }, 2, "unknown argument '--bogus'" },
        BadCase { "SnapshotWithoutFile", { "--snapshot" }, 2, "--snapshot needs a value" },
        BadCase { "SelectWithoutSnapshot", { "--select", "1" }, 2, "go with --snapshot" },
        BadCase { "SlotBeyondTheTable", { "--snapshot", "OUT", "--select", "48" }, 2, "slot from 0 to 47, not '48'" },
        BadCase { "SlotNotANumber", { "--snapshot", "OUT", "--reference", "x" }, 2, "not 'x'" },
        BadCase { "WaitNotANumber", { "--snapshot", "OUT", "--wait", "-5" }, 2, "--wait takes milliseconds" },
        BadCase { "NoInstanceThere",
                  { "--snapshot", "OUT", "--select", "7", "--wait", "0" },
                  1,
                  "no live instance in table slot 7" },
        BadCase { "NothingToPropose", { "--snapshot", "OUT", "--propose", "--wait", "0" }, 1, "no match to propose" },
        BadCase { "MissingDirectory", { "--snapshot", "/nonexistent/dir/v.png" }, 1, "no such directory" }),
    [] (const testing::TestParamInfo<BadCase>& c) { return std::string (c.param.name); });

TEST (ViewerTool, PrintsItsUsage)
{
    const auto run = viewer ({ "--help" });
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_TRUE (run.output.startsWith ("usage: orellin-viewer")) << run.output;
    EXPECT_TRUE (run.output.contains ("--snapshot")) << run.output;
}

// How many pixels of a picture area are close to a colour.
int pixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    // Near means that the differences in red, green and blue add up to less than 40: 13 off in
    // each gives 39 and counts, 14 in each gives 42 and does not. This lets in slightly blended
    // edges of a line.
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            n += std::abs (p.getRed() - colour.getRed()) + std::abs (p.getGreen() - colour.getGreen())
                             + std::abs (p.getBlue() - colour.getBlue())
                         < 40
                     ? 1
                     : 0;
        }
    return n;
}

TEST (ViewerTool, DrawsTheWindowOfTheInstancesRunningWithoutADisplay)
{
    const auto tmp = tv::test::privateTmp();
    // Both talkers are given this one path as their signal to stop.
    const auto stop = tmp.getChildFile ("stop-snapshot");
    const auto talker = [&] (const char* name, const char* shelf)
    {
        return std::make_unique<tv::test::Peer> (juce::StringArray { ORELLIN_SHARE_PEER_PATH,
                                                                     "talker",
                                                                     "--name",
                                                                     name,
                                                                     "--shelf-db",
                                                                     shelf,
                                                                     "--stop",
                                                                     stop.getFullPathName(),
                                                                     "--report",
                                                                     tmp.getChildFile (name).getFullPathName() },
                                                 stop);
    };
    // The order matters: the report file shows that Boom is running before Lav starts, so Boom
    // takes slot 0 and Lav slot 1. The --select and --reference arguments and the two curve
    // colours below rely on that.
    const auto first = talker ("Boom", "3");
    ASSERT_TRUE (tv::test::eventually ([&] { return tmp.getChildFile ("Boom").existsAsFile(); }));
    const auto second = talker ("Lav", "-8");
    ASSERT_TRUE (tv::test::eventually ([&] { return tmp.getChildFile ("Lav").existsAsFile(); }));

    const auto out = tmp.getChildFile ("viewer.png");
    const auto run =
        viewer ({ "--snapshot", out.getFullPathName(), "--select", "1", "--reference", "0", "--wait", "800" });
    // Stops here on failure, as without a picture the checks below would have nothing to read.
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto image = juce::ImageFileFormat::loadFrom (out);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), tv::ViewerComponent::kWidth);
    EXPECT_EQ (image.getHeight(), tv::ViewerComponent::kHeight);

    // Both instances' curves in their colours on the plot, the chosen one's in its graph too.
    const juce::Rectangle<int> plotArea (60, 60, 700, 260), graphArea (60, 460, 700, 250);
    // A curve right across the 700 pixel wide area would colour about one pixel or more in each
    // column; asking for 150 leaves room for stretches that are blended, covered by the other
    // curve or out of range.
    EXPECT_GT (pixelsNear (image, plotArea, tv::SpectraPlot::colourOf (0)), 150);
    EXPECT_GT (pixelsNear (image, plotArea, tv::SpectraPlot::colourOf (1)), 150);
    EXPECT_GT (pixelsNear (image, graphArea, tv::kCream), 200) << "the equaliser's response line";
}
} // namespace
