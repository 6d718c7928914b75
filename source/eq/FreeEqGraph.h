#pragma once

#include "dsp/Biquad.h"
#include "dsp/DynEq.h"
#include "dsp/FreeEq.h"
#include "dsp/Scope.h"
#include "editor/FineDrag.h"
#include "eq/GraphPlot.h"
#include "eq/ParamUndo.h"
#include "eq/TraceFloor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tv
{
// The free equaliser's interactive response display: eight bands drawn over a live spectrum
// analyzer. It owns no audio; every band property lives in the parameter tree, which the graph
// reads and writes directly. Mappings live in GraphPlot; gestures and painting have their own
// source files.
class FreeEqGraph : public juce::Component, public juce::Timer
{
public:
    static constexpr int kBands = 8;
    static constexpr int kPoints = GraphPlot::kPoints;
    static constexpr int kFftOrder = 13;
    static constexpr int kFftSize = 1 << kFftOrder;
    static constexpr int kTimerMs = 33;

    // An extra analyzer trace: id 0 reads the body ring, id 1 the enhancer ring.
    struct Overlay
    {
        int id = 0;
        juce::Colour colour;
        std::function<bool()> active;
        std::function<juce::String()> name;
    };

    // The sections one band contributes to a curve, designed once per curve.
    struct BandDesign
    {
        std::array<Biquad, FreeEq::kMaxSections> sections {};
        int count = 0; // 0: the band adds nothing
    };
    struct Designs
    {
        std::array<BandDesign, kBands> bands {};
        double sampleRate = 48000.0;
    };

    FreeEqGraph (juce::AudioProcessorValueTreeState& state,
                 Scope& scope,
                 std::function<double()> sampleRateFn,
                 juce::String prefix = "fq");
    ~FreeEqGraph() override;

    // Band parameters in their own units. set ignores ids without a parameter; read gives 0.
    void set (int band, const char* field, float value);
    float read (int band, const char* field) const;
    bool isOn (int band) const;
    bool isBypassed (int band) const;
    int shape (int band) const;
    bool isPass (int band) const; // High Pass or Low Pass
    // Slope index 1..4 of a pass band.
    int slopeIndex (int band) const;

    GraphPlot plot() const noexcept;
    juce::Point<float> centre (int band) const;
    // Summed response of the contributing bands at freq; fullRange puts every dynamic band at its
    // full excursion instead of its live gain. placement -1 takes every band.
    double curveDb (double freq, bool fullRange, int placement) const;
    // 0 when the response line runs within 12 px of p, else -1.
    int lineAt (juce::Point<float> p) const;
    // The nearest on band whose handle is closer than radius (lower index on a tie), or -1.
    int handleAt (juce::Point<float> p, float radius) const;
    // The lowest band slot that is free, or -1.
    int freeSlot() const;

    void remove (int band);
    void removeWithGroup (int band);
    // The undo button's action (also Ctrl+Z), and its redo (Ctrl+Shift+Z, Ctrl+Y).
    void undoLast();
    void redoLast();
    // Moves the selected band by one arrow key's step: dx 1/12 octave (1/120 with fine) to the
    // right, dy 0.5 dB (0.1 dB with fine) up. False when no band is selected or the band cannot move
    // that way (a pass band has no gain).
    bool nudge (int dx, int dy, bool fine);

    // Refreshes the analyzer traces and repaints what they and the live curve can change.
    void compute();
    // The part of the graph an analyzer frame repaints: the frame, the grid's labels and the
    // buttons never change with the analyzer or the engine, nor with a host moving a band.
    juce::Rectangle<int> liveArea() const;

    // Designs every band once for a curve, and the response of such a set at display point i
    // (curveAt) or at any frequency (responseDb).
    Designs designBands (bool fullRange, int placement) const;
    double responseDb (const Designs& designs, double freq) const;
    double curveAt (const Designs& designs, int point) const;

    void timerCallback() override;
    void visibilityChanged() override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    bool keyPressed (const juce::KeyPress& key) override;

    std::atomic<int>* soloBand = nullptr;
    std::function<float (int band)> dynGainOf;
    std::function<float (int band)> dynRangeOf;
    juce::Colour curveColour;
    int selectedBand = -1;
    std::function<void (int band)> onSelect;
    std::vector<Overlay> overlays;
    // Where the analyzer trace comes from when it is not this process's audio (the spectrum viewer
    // shows another instance's published spectrum): fills the levels at the display points. The
    // overlays are not analysed then.
    std::function<void (std::array<float, kPoints>& levels)> traceSource;
    // Paints the plot below every analyzer trace once instead of under each fill (see TraceFloor)
    // wherever that gives the same pixels; off, every fill is painted in full.
    bool shareTraceFloor = true;

    juce::AudioProcessorValueTreeState& state;
    Scope& scope;
    std::function<double()> sampleRateFn;
    juce::String prefix;
    juce::dsp::FFT fft;
    juce::TextButton undoButton;
    ParamUndo undo;
    int lastWheelMs = 0;
    juce::TextButton bypassButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;

    std::vector<float> window;
    std::vector<float> fftData;
    std::array<float, kPoints> spectrum {};
    std::array<std::array<float, kPoints>, 2> overlaySpectrum {};

    // Gesture state
    int dragBand = -1, hoverBand = -1, focusBand = -1, createdBand = -1;
    int createdAtMs = 0;
    int lastSlopeMs = 0;
    bool freshlyCreated = false, altSolo = false;
    float createdY = 0.0f;
    uint64_t groupMask = 0;
    bool lassoActive = false;
    juce::Point<float> lassoStart, lassoEnd;
    FineDrag fineDrag; // the held band follows it, a tenth as far while Shift is down
    int lastNudgeMs = 0;
    std::array<double, kBands> dragStartFreq {}, dragStartGain {};
    double dragOriginFreq = 1000.0, dragOriginGain = 0.0;

    // The millisecond counter the gestures time themselves with.
    std::function<juce::uint32()> clock;

private:
    // The band fields the graph reads, as the equaliser names them: "on" to "t".
    using Field = DynEq::Field;
    static constexpr int kNumFields = DynEq::fieldType + 1;

    juce::RangedAudioParameter* param (int band, const char* field) const;
    float value (int band, Field field) const;
    bool inGroup (int band) const noexcept { return band >= 0 && band < 64 && (groupMask >> band & 1u) != 0; }
    bool isOnBand (int band) const { return band >= 0 && band < kBands && isOn (band); }
    int nowMs() const;
    void select (int band);
    void setSolo (int band);
    int soloed() const;
    void gesture (int band, const char* field, bool begin);
    void analyse (Scope::Ring ring, std::array<float, kPoints>& trace);
    double sampleRate() const;
    void refreshPoints (double fs) const;

    // Gestures
    void pressBand (int band, const juce::MouseEvent& e);
    bool pressPill (juce::Point<float> p);
    int wheelTarget (juce::Point<float> p) const;
    // The band the last press made at an edge, while a double-click may still finish it.
    bool freshEdgeBand() const;
    void finishEdgeBand (int band, float x);

    // Painting
    void paintGrid (juce::Graphics& g, const GraphPlot& plot);
    bool overlayShown (const Overlay& o) const;
    void paintTraces (juce::Graphics& g, const GraphPlot& plot);
    void paintLabels (juce::Graphics& g, const GraphPlot& plot) const;
    void paintCurves (juce::Graphics& g, const GraphPlot& plot) const;
    void paintBand (juce::Graphics& g, const GraphPlot& plot, int band) const;
    juce::String readout (int band) const;
    bool eqActive() const { return !bypassButton.getToggleState(); }

    std::array<std::array<juce::RangedAudioParameter*, kNumFields>, kBands> params {};

    // A display point's unit delays and analyzer bins at the last sample rate: the power of bin
    // lo interpolated towards lo + 1 by frac, or the mean over lo..hi when the point spans bins.
    struct DisplayPoint
    {
        double tiltDb = 0.0;
        std::complex<double> z1, z2;
        int lo = 1, hi = 1;
        float frac = 0.0f;
        bool interpolate = true;
    };
    mutable std::array<DisplayPoint, kPoints> points {};
    mutable double pointsRate = 0.0;
    std::vector<float> power;
    juce::GlyphArrangement gridLabels;
    TraceFloor traceFloor;
    // A response curve's outlines as last painted, made again only when its sections, the plot or
    // the device scale change: the live curve (its fill and stroke) and the full-range one (dashes).
    struct CurveOutlines
    {
        Designs designs;
        GraphPlot plot;
        float scale = 0.0f;
        bool valid = false;
        juce::Path fill, stroke;
    };
    mutable std::array<CurveOutlines, 2> outlines;
    juce::Rectangle<int> gridLabelsSize;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FreeEqGraph)
};
} // namespace tv
