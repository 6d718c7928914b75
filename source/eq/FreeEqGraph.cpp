/*
 * Connects the band parameters, the filter curves and the live analyzer of the equaliser display.
 * A timer drives it: each tick settles selection, solo and the undo button, then, while the graph
 * is showing, turns ring audio into smoothed levels and repaints the live area. Curves take
 * another path: designBands reads the parameters into filter sections, and curveAt or responseDb
 * sums those in dB. Both paths share a table of display points that depends on the sample rate, so
 * refreshPoints has to run before the table is read. Band settings are read from the parameters on
 * every use, so host changes and undo need no syncing here.
 */
#include "eq/FreeEqGraph.h"

#include "editor/Look.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace tv
{
namespace
{
// Added to each section's magnitude, so an exact null reads about -240 dB instead of the logarithm
// of zero.
constexpr float kCurveFloor = 1.0e-12f;
} // namespace

FreeEqGraph::FreeEqGraph (juce::AudioProcessorValueTreeState& s,
                          Scope& sc,
                          std::function<double()> rateFn,
                          juce::String idPrefix) :
    curveColour (kDynOrange),
    state (s), scope (sc), sampleRateFn (std::move (rateFn)), prefix (std::move (idPrefix)),
    // JUCE's FFTW engine plans under its process-wide lock, so building a graph on the message
    // thread while audio threads prepare their denoisers is safe.
    fft (kFftOrder), window (size_t (kFftSize)), fftData (size_t (2 * kFftSize)),
    clock ([] { return juce::Time::getMillisecondCounter(); }), power (size_t (kFftSize / 2 + 1))
{
    // A periodic Hann window: the divisor is the FFT size, not the size minus one. Its mean is
    // 0.5, which the scaling in analyse relies on.
    for (size_t i = 0; i < window.size(); ++i)
        window[i] = float (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * double (i) / double (kFftSize)));
    // The traces start at the analyzer's floor and rise from there as audio arrives.
    spectrum.fill (-120.0f);
    for (auto& trace : overlaySpectrum)
        trace.fill (-120.0f);

    // The pointers are looked up once, so painting and the timer need no string search. A
    // parameter missing from the tree stays null and reads as 0, which makes a band without "on"
    // count as off.
    for (int band = 0; band < kBands; ++band)
        for (int f = 0; f < kNumFields; ++f)
            params[size_t (band)][size_t (f)] =
                state.getParameter (FreeEq::pid (band, DynEq::kFieldIds[size_t (f)], prefix));

    undoButton.setButtonText ("UNDO");
    undoButton.setTooltip ("Undo the last change made in this EQ graph");
    undoButton.setColour (juce::TextButton::buttonColourId, kPanel);
    undoButton.setColour (juce::TextButton::textColourOffId, kCream.withAlpha (juce::uint8 (0xBF)));
    undoButton.onClick = [this] { undoLast(); };

    bypassButton.setButtonText ("EQ BYPASS");
    bypassButton.setClickingTogglesState (true);
    bypassButton.setColour (juce::TextButton::buttonColourId, kPanel);
    bypassButton.setColour (juce::TextButton::buttonOnColourId, kBlue);
    bypassButton.setColour (juce::TextButton::textColourOffId, kCream.withAlpha (juce::uint8 (0xBF)));
    bypassButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    bypassButton.onStateChange = [this] { repaint(); };
    // Without a matching parameter the button only keeps its own toggle state, which eqActive
    // still reads.
    if (state.getParameter (prefix + "byp") != nullptr)
        bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state,
                                                                                                   prefix + "byp",
                                                                                                   bypassButton);

    addAndMakeVisible (undoButton);
    addAndMakeVisible (bypassButton);
    undo.ids = ParamUndo::bandIds (state, prefix, kBands);
    // An opaque component must paint its whole bounds, because JUCE does not draw what lies behind
    // it.
    setOpaque (true);
    setWantsKeyboardFocus (true);
    startTimer (kTimerMs);
}

FreeEqGraph::~FreeEqGraph()
{
    stopTimer();
    // The solo value lives outside the graph, so a band left soloed would outlast the display that
    // can release it. What soloBand points to must still exist here.
    setSolo (-1);
}

// Ids in the field table are matched by text and answered from the cached pointers. Other ids fall
// through to a lookup in the tree, which may give null, as does a band out of range.
juce::RangedAudioParameter* FreeEqGraph::param (int band, const char* field) const
{
    if (band < 0 || band >= kBands)
        return nullptr;
    for (int f = 0; f < kNumFields; ++f)
        if (std::strcmp (field, DynEq::kFieldIds[size_t (f)]) == 0)
            return params[size_t (band)][size_t (f)];
    return state.getParameter (FreeEq::pid (band, field, prefix));
}

// Unlike param, this does not check the band: callers must pass 0 to kBands - 1, which is why
// outside indices go through isOnBand first.
float FreeEqGraph::value (int band, Field field) const
{
    const auto* p = params[size_t (band)][size_t (field)];
    return p != nullptr ? p->convertFrom0to1 (p->getValue()) : 0.0f;
}

// JUCE's conversion clips and snaps v to the parameter's range, so the stored value can differ
// from the one passed. nudge allows for that.
void FreeEqGraph::set (int band, const char* field, float v)
{
    if (auto* p = param (band, field))
        p->setValueNotifyingHost (p->convertTo0to1 (v));
}

float FreeEqGraph::read (int band, const char* field) const
{
    const auto* p = param (band, field);
    return p != nullptr ? p->convertFrom0to1 (p->getValue()) : 0.0f;
}

bool FreeEqGraph::isOn (int band) const { return value (band, DynEq::fieldOn) > 0.5f; }

bool FreeEqGraph::isBypassed (int band) const { return value (band, DynEq::fieldBypass) > 0.5f; }

int FreeEqGraph::shape (int band) const { return juce::roundToInt (value (band, DynEq::fieldType)); }

bool FreeEqGraph::isPass (int band) const { return FreeEq::isPass (shape (band)); }

// The slope the audio plays: the pass band's section count.
int FreeEqGraph::slopeIndex (int band) const { return FreeEq::passSections (value (band, DynEq::fieldQ)); }

// Begin and end calls must pair up for each parameter. A drag opens "f" and "g" in pressBand and
// closes them in mouseUp.
void FreeEqGraph::gesture (int band, const char* field, bool begin)
{
    if (auto* p = param (band, field))
    {
        if (begin)
            p->beginChangeGesture();
        else
            p->endChangeGesture();
    }
}

// The cast turns negative once the counter passes 2^31 ms, so times are compared by wrapped
// difference and not directly.
int FreeEqGraph::nowMs() const { return int (clock()); }

GraphPlot FreeEqGraph::plot() const noexcept { return GraphPlot::of (float (getWidth()), float (getHeight())); }

// A pass band's handle sits on the 0 dB line whatever gain its slot still holds.
juce::Point<float> FreeEqGraph::centre (int band) const
{
    const auto p = plot();
    return { p.xOf (value (band, DynEq::fieldFreq)), p.yOfGain (isPass (band) ? 0.0 : value (band, DynEq::fieldGain)) };
}

// The fallback covers an absent callback and a zero or non-finite rate, since the rate is a
// divisor in the point table and the responses.
double FreeEqGraph::sampleRate() const
{
    const double fs = sampleRateFn ? sampleRateFn() : 0.0;
    return std::isfinite (fs) && fs > 0.0 ? fs : 48000.0;
}

// Bands that are off, bypassed or practically flat keep a count of 0, and sumDb skips them.
FreeEqGraph::Designs FreeEqGraph::designBands (bool fullRange, int placement) const
{
    // Every band is Stereo, so no placement excludes a band.
    juce::ignoreUnused (placement);
    Designs d;
    d.sampleRate = sampleRate();
    for (int band = 0; band < kBands; ++band)
    {
        auto& out = d.bands[size_t (band)];
        if (!isOn (band) || isBypassed (band))
            continue;

        const bool pass = isPass (band);
        double range = 0.0;
        if (dynRangeOf && !pass)
            range = dynRangeOf (band);
        // The full-range curve adds the whole dynamic range, the live one the current dynamic
        // gain, and only for a band that has a range. With a gain of 3 dB, a range of -6 and a
        // live gain of -2, the full-range curve uses -3 dB and the live one 1 dB.
        double extra = fullRange ? range : (range != 0.0 && dynGainOf ? double (dynGainOf (band)) : 0.0);
        if (!std::isfinite (extra))
            extra = 0.0;

        const double gain = value (band, DynEq::fieldGain) + extra;
        // A gain within 0.02 dB of zero draws as flat, so the design is saved. A pass band shapes
        // the response even at 0 dB and is always designed.
        if (std::abs (gain) > 0.02 || pass)
            out.count = FreeEq::design (out.sections.data(),
                                        shape (band),
                                        d.sampleRate,
                                        value (band, DynEq::fieldFreq),
                                        value (band, DynEq::fieldQ),
                                        gain);
    }
    return d;
}

namespace
{
// Sum in dB of the bands' sections at one frequency, given its unit delays. The floored section
// magnitudes are multiplied, as mantissa and binary exponent so that no stack of sections leaves
// the double range, and take one logarithm per point instead of one per band. The magnitudes come
// from squared moduli: std::abs goes through hypot, whose guard against overflow unit delays and
// stored coefficients never need.
double sumDb (const FreeEqGraph::Designs& d, std::complex<double> z1, std::complex<double> z2)
{
    double mantissa = 1.0;
    int exponent = 0;
    for (const auto& band : d.bands)
    {
        if (band.count == 0)
            continue;
        double magnitude = 1.0;
        for (int k = 0; k < band.count; ++k)
        {
            const auto& s = band.sections[size_t (k)];
            const double b1 = s.b1, b2 = s.b2, a1 = s.a1, a2 = s.a2;
            // Numerator and denominator are evaluated on the unit circle with a leading
            // denominator coefficient of 1, so the sections must be stored normalised.
            const double numRe = double (s.b0) + b1 * z1.real() + b2 * z2.real();
            const double numIm = b1 * z1.imag() + b2 * z2.imag();
            const double denRe = 1.0 + a1 * z1.real() + a2 * z2.real();
            const double denIm = a1 * z1.imag() + a2 * z2.imag();
            magnitude *= std::sqrt ((numRe * numRe + numIm * numIm) / (denRe * denRe + denIm * denIm)) + kCurveFloor;
        }
        int e = 0;
        // frexp brings the product back to 0.5..1 and hands the rest to the exponent: 0.5 times a
        // magnitude of 4 is 2, kept as 0.5 with 2 added to the exponent.
        mantissa = std::frexp (mantissa * magnitude, &e);
        exponent += e;
    }
    // The quotient of the constants is log10(2), so each binary exponent adds about 6.02 dB. With
    // no contributing band the sum is 0 dB.
    return 20.0 * (std::log10 (mantissa) + double (exponent) * std::numbers::log10e / std::numbers::log2e);
}
} // namespace

double FreeEqGraph::responseDb (const Designs& d, double freq) const
{
    const auto z1 = std::polar (1.0, -2.0 * std::numbers::pi * freq / d.sampleRate);
    return sumDb (d, z1, z1 * z1);
}

// Gives the same result as responseDb at that point's frequency but reuses stored delays. The
// table follows the rate of the design set, not the current one, so the two always match.
double FreeEqGraph::curveAt (const Designs& d, int point) const
{
    refreshPoints (d.sampleRate);
    const auto& p = points[size_t (point)];
    return sumDb (d, p.z1, p.z2);
}

double FreeEqGraph::curveDb (double freq, bool fullRange, int placement) const
{
    return responseDb (designBands (fullRange, placement), freq);
}

// Measures only the vertical distance to the live curve, and designs every band on each call.
int FreeEqGraph::lineAt (juce::Point<float> p) const
{
    const auto area = plot();
    const float y = area.yOfCurveInside (curveDb (area.freqAt (p.x), false, -1));
    return std::abs (y - p.y) <= 12.0f ? 0 : -1;
}

// Bypassed bands can still be hit; only bands that are off have no handle.
int FreeEqGraph::handleAt (juce::Point<float> p, float radius) const
{
    int best = -1;
    float bestDistance = radius;
    for (int band = 0; band < kBands; ++band)
    {
        if (!isOn (band))
            continue;
        const float d = centre (band).getDistanceFrom (p);
        if (d < bestDistance)
        {
            best = band;
            bestDistance = d;
        }
    }
    return best;
}

int FreeEqGraph::freeSlot() const
{
    for (int band = 0; band < kBands; ++band)
        if (!isOn (band))
            return band;
    return -1;
}

// Clears the gain, bypass and type for the slot's next use, while frequency and Q stay. It takes
// no undo snapshot, so callers push one first.
void FreeEqGraph::remove (int band)
{
    gesture (band, "on", true);
    set (band, "on", 0.0f);
    gesture (band, "on", false);
    set (band, "g", 0.0f);
    set (band, "byp", 0.0f);
    set (band, "t", float (FreeEq::bell));
    if (hoverBand == band)
        hoverBand = -1;
}

// A band in the group takes all the group's active bands with it; one outside leaves the group as
// it was.
void FreeEqGraph::removeWithGroup (int band)
{
    if (!inGroup (band))
    {
        remove (band);
        return;
    }
    for (int i = 0; i < kBands; ++i)
        if (inGroup (i) && isOn (i))
            remove (i);
    groupMask = 0;
}

void FreeEqGraph::undoLast()
{
    if (!undo.undo (state))
        return;
    // Both burst times are dropped, since the edits they belonged to have just been replaced.
    lastWheelMs = lastNudgeMs = 0;
    repaint();
}

void FreeEqGraph::redoLast()
{
    if (!undo.redo (state))
        return;
    lastWheelMs = lastNudgeMs = 0;
    repaint();
}

void FreeEqGraph::refreshPoints (double fs) const
{
    // Exact comparison is enough, as the rate is only stored and compared. The initial 0 never
    // equals a rate from sampleRate(), so the first call fills the table.
    if (fs == pointsRate)
        return;
    pointsRate = fs;
    const double binHz = fs / kFftSize;
    for (int i = 0; i < kPoints; ++i)
    {
        auto& p = points[size_t (i)];
        const double f = GraphPlot::pointFreq (i);
        p.z1 = std::polar (1.0, -2.0 * std::numbers::pi * f / fs);
        p.z2 = p.z1 * p.z1;
        // Tilts the trace by 3 dB per octave around 1 kHz: 2 kHz is raised by 3 dB and 500 Hz
        // lowered by 3 dB.
        p.tiltDb = 3.0 * std::log2 (f / 1000.0);

        // A point narrower than a bin and a half reads between two bins; a wider one averages.
        const double u = f / binHz, lo = u / 1.03, hi = u * 1.03;
        // At 48 kHz a bin is about 5.86 Hz wide, so points below roughly 149 Hz interpolate. At 1
        // kHz the span is 165.7 to 175.8 bins, and bins 165 to 176 are averaged.
        p.interpolate = hi - lo < 1.5;
        if (p.interpolate)
        {
            // The limits skip the DC bin and keep lo + 1 below the Nyquist bin, also for points
            // beyond half the sample rate.
            p.lo = std::clamp (int (std::floor (u)), 1, kFftSize / 2 - 2);
            p.hi = p.lo + 1;
            p.frac = float (std::clamp (u - p.lo, 0.0, 1.0));
        }
        else
        {
            p.lo = std::clamp (int (std::floor (lo)), 1, kFftSize / 2 - 1);
            p.hi = std::clamp (int (std::ceil (hi)), p.lo, kFftSize / 2 - 1);
        }
    }
}

// Expects refreshPoints to have run. The FFT and power buffers are shared scratch, so traces are
// analysed one after another.
void FreeEqGraph::analyse (Scope::Ring ring, std::array<float, kPoints>& trace)
{
    // The ring is copied without a lock; a block written meanwhile only disturbs this frame.
    scope.copyRing (ring, fftData.data());
    juce::FloatVectorOperations::multiply (fftData.data(), window.data(), kFftSize);
    std::fill (fftData.begin() + kFftSize, fftData.end(), 0.0f);
    // The transform works in place and leaves real and imaginary parts in pairs, which is why the
    // buffer holds twice the FFT size.
    fft.performRealOnlyForwardTransform (fftData.data(), true);
    for (size_t k = 0; k < power.size(); ++k)
        power[k] = fftData[2 * k] * fftData[2 * k] + fftData[2 * k + 1] * fftData[2 * k + 1];

    for (int i = 0; i < kPoints; ++i)
    {
        const auto& p = points[size_t (i)];
        double sum = 0.0;
        if (p.interpolate)
        {
            const double a = power[size_t (p.lo)], b = power[size_t (p.hi)];
            sum = a + (b - a) * double (p.frac);
        }
        else
        {
            for (int k = p.lo; k <= p.hi; ++k)
                sum += power[size_t (k)];
            sum /= double (p.hi - p.lo + 1);
        }

        // Under this window a full-scale sine centred on a bin reaches a quarter of the FFT size,
        // so the factor brings that bin to 0 dB before averaging and tilt. The small addend keeps
        // silence finite, at -180 dB.
        float level = float (20.0 * std::log10 (std::sqrt (sum) * 4.0 / kFftSize + 1.0e-9) + p.tiltDb);
        if (!std::isfinite (level))
            level = -120.0f; // a non-finite sample must not stay in the smoothed trace
        auto& shown = trace[size_t (i)];
        // Levels rise fast and fall slowly: from -60 towards -20 the first frame shows -36, while
        // from -20 towards -60 it shows -27.2.
        shown += (level - shown) * (level > shown ? 0.6f : 0.18f);
    }
}

void FreeEqGraph::compute()
{
    refreshPoints (sampleRate());
    if (traceSource)
        traceSource (spectrum);
    else
        analyse (Scope::outRing, spectrum);
    if (!overlays.empty() && !traceSource)
    {
        analyse (Scope::bodyRing, overlaySpectrum[0]);
        analyse (Scope::enhancerRing, overlaySpectrum[1]);
    }
    repaint (liveArea());
}

juce::Rectangle<int> FreeEqGraph::liveArea() const { return plot().liveArea().getIntersection (getLocalBounds()); }

// Calls back even when the band is unchanged, so the timer compares before calling.
void FreeEqGraph::select (int band)
{
    selectedBand = band;
    if (onSelect)
        onSelect (band);
}

int FreeEqGraph::soloed() const { return soloBand != nullptr ? soloBand->load() : -1; }

void FreeEqGraph::setSolo (int band)
{
    if (soloBand != nullptr)
        soloBand->exchange (band);
}

void FreeEqGraph::timerCallback()
{
    // A band can go off through undo or the host, so the selection is checked on each tick.
    if (dragBand < 0 && selectedBand >= 0 && !isOnBand (selectedBand))
        select (-1);
    if (dragBand >= 0 && dragBand != selectedBand)
        select (dragBand);

    // Releases a held solo whose mouse-up never reached the graph.
    if (altSolo && !juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
    {
        setSolo (-1);
        altSolo = false;
    }
    if (const int s = soloed(); s >= 0 && s < kBands && !isOn (s))
        setSolo (-1);

    const bool canUndo = undo.canUndo (state);
    undoButton.setEnabled (canUndo);
    undoButton.setAlpha (canUndo ? 1.0f : 0.4f);

    // The FFT work is skipped while hidden; the upkeep above still runs.
    if (isShowing())
        compute();
}

void FreeEqGraph::visibilityChanged()
{
    if (!isVisible())
        setSolo (-1);
}

void FreeEqGraph::resized()
{
    const int w = getWidth(), h = getHeight();
    // The bypass button ends 26 px from the right edge, and the undo button sits 6 px to its left.
    bypassButton.setBounds (w - 110, h - 28, 84, 18);
    undoButton.setBounds (w - 172, h - 28, 56, 18);
}
} // namespace tv
