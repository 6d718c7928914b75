/*
 * Paints one report into an image of fixed size: figures on top, then panels for input, output,
 * loudness and gain reduction, with a time scale below. draw() sets the layout and gives each
 * Panel its rectangle and scale; the panel turns values and bucket numbers into pixels for the
 * draw functions. Each of these paints the frame first, because it fills the background and would
 * cover the data. The panels share their left and right edges, so one moment lies at the same x in
 * all of them.
 */
#include "ReportPicture.h"

#include "Report.h"

#include <cmath>

namespace tv::render
{
namespace
{
// Input and output keep their colours in every panel and in the squares beside the figures. The
// HTML page names them as grey and blue in its text, so a change here needs one there.
const juce::Colour kBackground (0xffffffff), kPanel (0xfff6f7f9), kGrid (0xffdde1e6), kText (0xff202124),
    kMuted (0xff5f6368), kInput (0xffa0a4ab), kOutput (0xff1967d2), kReduction (0xffe8710a), kTarget (0xff188038);

constexpr float kLowestLufs = -70.0f; // libebur128's absolute gate: below it nothing is speech
// kScale is the strip left of the panels where frame() writes the scale labels.
constexpr int kMargin = 16, kScale = 48;

juce::Font font (float height, bool bold = false)
{
    return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);
}

// One panel: a title, a frame, and a vertical scale from top to bottom in the panel's units.
struct Panel
{
    juce::Rectangle<float> area;
    float top, bottom;

    // Works for scales that rise or fall, since the sign of bottom - top cancels out. With top 0
    // and bottom -70, -35 gives t = 0.5, the middle. Values off the scale land on the nearer edge;
    // top and bottom must differ.
    float y (float value) const
    {
        const float t = juce::jlimit (0.0f, 1.0f, (value - top) / (bottom - top));
        return area.getY() + t * area.getHeight();
    }
    // The centre of the bucket's slot: with 4 buckets over 100 pixels, bucket 0 lies at 12.5. The
    // max keeps a count of 0 from dividing by zero.
    float x (size_t bucket, size_t count) const
    {
        return area.getX() + area.getWidth() * (float (bucket) + 0.5f) / float (std::max<size_t> (1, count));
    }

    void frame (juce::Graphics& g, const juce::String& title, const juce::String& unit, float step) const
    {
        g.setColour (kPanel);
        g.fillRect (area);
        g.setFont (font (12.0f));
        // step must have the sign of bottom - top, or the loop draws no lines. From 0 to -70 in
        // steps of -10 this gives 7, so 8 lines with both edges. Rounding keeps a quotient just
        // under a whole number from losing the last one.
        const int steps = int (std::lround ((bottom - top) / step));
        for (int k = 0; k <= steps; ++k)
        {
            const float v = top + float (k) * step;
            g.setColour (kGrid);
            g.drawHorizontalLine (int (y (v)), area.getX(), area.getRight());
            g.setColour (kMuted);
            // A value that is zero but for rounding error is set to 0, so that its label carries
            // no minus sign or stray digits.
            g.drawText (juce::String (std::abs (v) < 1e-3f ? 0.0f : v, 0),
                        juce::Rectangle<float> (area.getX() - kScale, y (v) - 7.0f, kScale - 6.0f, 14.0f),
                        juce::Justification::centredRight);
        }
        g.setColour (kText);
        g.setFont (font (13.0f, true));
        // The title sits in the 19 pixels above the frame, so the layout must leave that much free
        // over each panel.
        g.drawText (title + "  (" + unit + ")",
                    area.withHeight (18.0f).translated (0.0f, -19.0f),
                    juce::Justification::bottomLeft);
    }

    // A curve through the buckets that hold a value (at least lowest): a short file's short-term
    // loudness, read every 100 ms, leaves buckets between.
    void curve (juce::Graphics& g, const std::vector<float>& values, juce::Colour colour, float lowest) const
    {
        juce::Path path;
        bool started = false;
        // Skipped buckets leave no hole: the line runs straight from the last value to the next.
        for (size_t b = 0; b < values.size(); ++b)
            if (values[b] >= lowest)
            {
                const juce::Point<float> p (x (b, values.size()), y (values[b]));
                started ? path.lineTo (p) : path.startNewSubPath (p);
                started = true;
            }
        g.setColour (colour);
        g.strokePath (path, juce::PathStrokeType (1.5f));
    }

    // A dashed level across the panel, named at its right end.
    void level (juce::Graphics& g, float value, juce::Colour colour, const juce::String& name) const
    {
        const float dashes[] = { 6.0f, 4.0f };
        g.setColour (colour);
        g.drawDashedLine (juce::Line<float> (area.getX(), y (value), area.getRight(), y (value)), dashes, 2, 1.5f);
        g.setFont (font (12.0f));
        // The name is written outside the panel, in the space that draw() keeps free on the right.
        g.drawText (name,
                    juce::Rectangle<float> (area.getRight() + 4.0f, y (value) - 7.0f, 150.0f, 14.0f),
                    juce::Justification::centredLeft);
    }
};

// A waveform: each bucket's peak, mirrored about the middle.
void drawWaveform (juce::Graphics& g,
                   const Panel& panel,
                   const juce::String& title,
                   const Envelope& peaks,
                   juce::Colour colour)
{
    panel.frame (g, title, "full scale = 1", -0.5f);
    const auto& values = peaks.values();
    juce::RectangleList<float> bars;
    const float width = panel.area.getWidth() / float (std::max<size_t> (1, values.size()));
    for (size_t b = 0; b < values.size(); ++b)
    {
        // Peaks over full scale are drawn at full scale, so they look the same as a peak of 1.
        const float top = panel.y (std::min (values[b], 1.0f)), bottom = panel.y (-std::min (values[b], 1.0f));
        // The extra pixel keeps silence visible as a thin line, where top and bottom would
        // otherwise meet.
        bars.addWithoutMerging ({ panel.area.getX() + width * float (b), top, width, bottom - top + 1.0f });
    }
    g.setColour (colour);
    g.fillRectList (bars);
}

void drawLoudness (juce::Graphics& g, const Panel& panel, const FileReport& r)
{
    panel.frame (g, "Short-term loudness and noise floor", "LUFS", -10.0f);
    // The levels go first so that the curves are painted over them. Each one is left out when its
    // figure is missing.
    if (r.before && r.before->noiseFloor)
        panel.level (g, float (*r.before->noiseFloor), kInput, "floor in " + number (r.before->noiseFloor, "LUFS"));
    if (r.after && r.after->noiseFloor)
        panel.level (g, float (*r.after->noiseFloor), kOutput, "floor out " + number (r.after->noiseFloor, "LUFS"));
    if (r.after && r.after->file.integrated)
        panel.level (g, float (*r.after->file.integrated), kTarget, "out " + number (r.after->file.integrated, "LUFS"));
    // The limit lies 30 below the panel's bottom, at -100: a bucket at -85 is still drawn, on the
    // bottom edge, while anything under -100 counts as empty.
    panel.curve (g, r.inputShortTerm.values(), kInput, kLowestLufs - 30.0f);
    if (r.after)
        panel.curve (g, r.outputShortTerm.values(), kOutput, kLowestLufs - 30.0f);
}

void drawReduction (juce::Graphics& g, Panel panel, const FileReport& r)
{
    // Reduction is positive and grows downwards from 0 at the top. The panel is taken by value
    // because its bottom is set here, to the next multiple of 6: a deepest value of 7.5 gives 12
    // with lines at 0, 6 and 12. Little or no reduction still gets a scale of 6.
    const auto& values = r.reductionDb.values();
    const float deepest = values.empty() ? 0.0f : *std::max_element (values.begin(), values.end());
    panel.bottom = std::max (6.0f, 6.0f * std::ceil (deepest / 6.0f));
    panel.frame (g, "Compressor gain reduction", "dB", panel.bottom / 2.0f);
    juce::Path area;
    // Starting and ending on the zero line closes the shape there, so the fill covers just what
    // lies between zero and the curve.
    area.startNewSubPath (panel.area.getX(), panel.y (0.0f));
    for (size_t b = 0; b < values.size(); ++b)
        area.lineTo (panel.x (b, values.size()), panel.y (values[b]));
    area.lineTo (panel.area.getRight(), panel.y (0.0f));
    area.closeSubPath();
    g.setColour (kReduction.withAlpha (0.35f));
    g.fillPath (area);
    g.setColour (kReduction);
    g.strokePath (area, juce::PathStrokeType (1.0f));
}

// Seconds, or minutes and seconds, under the last panel.
void drawTime (juce::Graphics& g, juce::Rectangle<float> area, double seconds)
{
    static constexpr double kSteps[] = { 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200 };
    // Takes the first step that divides the length into at most 10 parts: 95 s gives 19 parts at 5
    // s but 9.5 at 10 s, so the step is 10. Beyond 72000 s none fits and the largest stays.
    double step = kSteps[std::size (kSteps) - 1];
    for (const double s : kSteps)
        if (seconds / s <= 10.0)
        {
            step = s;
            break;
        }
    g.setFont (font (12.0f));
    g.setColour (kMuted);
    // The small tolerance keeps the last label when t should equal the length. A length of 0 draws
    // nothing, which also avoids the division below.
    for (double t = 0.0; t <= seconds + 1e-9 && seconds > 0.0; t += step)
    {
        const float x = area.getX() + area.getWidth() * float (t / seconds);
        // From 120 s on the step is at least 15 s, so the casts to int drop no fraction: 150
        // becomes "2:30".
        const auto text = seconds >= 120.0
                              ? juce::String (int (t) / 60) + ":" + juce::String (int (t) % 60).paddedLeft ('0', 2)
                              : juce::String (t, step < 1.0 ? 1 : 0) + " s";
        g.drawText (text, juce::Rectangle<float> (x - 30.0f, area.getY(), 60.0f, 14.0f), juce::Justification::centred);
    }
}

void drawFigures (juce::Graphics& g, juce::Rectangle<int> area, const FileReport& r)
{
    g.setColour (kText);
    g.setFont (font (17.0f, true));
    g.drawText (r.input.getFileName(), area.removeFromTop (22), juce::Justification::left, true);
    g.setFont (font (13.0f));
    // Each call cuts an 18-pixel row off the top of area, so the order of the calls is the order
    // on the picture. The title and two rows use 58 of the 62 pixels given.
    const auto line = [&] (juce::Colour colour, const juce::String& text)
    {
        auto row = area.removeFromTop (18);
        g.setColour (colour);
        g.fillRect (row.removeFromLeft (10).withSizeKeepingCentre (10, 10));
        g.setColour (kText);
        g.drawText (text, row.withTrimmedLeft (6), juce::Justification::left, true);
    };
    // Reads before without a check; draw() has returned by then when it is unset.
    line (kInput, "in   " + figures (r.before->file));
    if (r.after)
    {
        auto out = "out  " + figures (r.after->file);
        if (r.levelled)
            out << "; "
                << (r.perChannel ? juce::String ("gain per channel") : "gain " + number (r.gainsDb.at (0), "dB", true))
                << (r.limitedDb > 0.0f ? ", limited by up to " + juce::String (r.limitedDb, 1) + " dB"
                                       : ", not limited");
        line (kOutput, out);
    }
    else
        line (juce::Colours::transparentBlack, "not rendered: " + r.problem);
}
} // namespace

juce::Image ReportPicture::draw (const FileReport& r)
{
    juce::Image image (juce::Image::RGB, kWidth, kHeight, true);
    juce::Graphics g (image);
    g.fillAll (kBackground);
    // The image is then a plain background at full size, not a null image.
    if (!r.before)
        return image;

    drawFigures (g, { kMargin, kMargin, kWidth - 2 * kMargin, 62 }, r);
    // The 150 pixels on the right hold the names that level() writes beside the loudness panel.
    const float left = kMargin + kScale, right = kWidth - kMargin - 150.0f;
    const float width = right - left;
    // The panels are 26 pixels apart, enough for the next title. The last ends at 596, and the
    // time labels take 600 to 614 of the 640.
    const juce::Rectangle<float> input (left, 108.0f, width, 80.0f), output (left, 214.0f, width, 80.0f),
        loudness (left, 320.0f, width, 170.0f), reduction (left, 516.0f, width, 80.0f);
    drawWaveform (g, { input, 1.0f, -1.0f }, "Input", r.inputPeaks, kInput);
    // Without output figures the space stays empty and the panels below keep their places.
    if (r.after)
        drawWaveform (g, { output, 1.0f, -1.0f }, "Output", r.outputPeaks, kOutput);
    drawLoudness (g, { loudness, 0.0f, kLowestLufs }, r);
    // The 6 is only a starting value, as drawReduction() sets the bottom from the data.
    drawReduction (g, { reduction, 0.0f, 6.0f }, r);
    drawTime (g, { left, reduction.getBottom() + 4.0f, right - left, 14.0f }, r.seconds);
    return image;
}
} // namespace tv::render
