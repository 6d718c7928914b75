#pragma once

#include <cstddef>
#include <vector>

namespace tv
{
// The noise reducer's "Voice" law: per-bin gains for one frame of the short-time spectrum that
// lower the noise as far as the floor gain allows while keeping the voice whole.
//
// The noise estimate keeps learning while someone speaks: a recursive average of the power,
// updated in each bin in proportion to the probability that no speech is there (minima-controlled
// recursive averaging, Cohen and Berdugo 2002; Cohen 2003), where that probability is judged from
// the power against the bias-corrected minimum of the smoothed power over the last 0.8 s (minimum
// statistics, Martin 2001), so that a floor that rises under speech is followed within about a
// second and an onset, being neither absent speech nor a lasting minimum, is not taken for noise.
//
// The gain is the optimally modified log-spectral amplitude estimator (OM-LSA; Cohen and Berdugo
// 2001): the log-spectral amplitude gain of Ephraim and Malah (1985) under a decision-directed a
// priori SNR (Ephraim and Malah 1984), raised to the speech presence probability, with the floor
// gain where speech is absent. Speech absence is judged from the a priori SNR smoothed over time,
// over neighbouring bins, over a wider band and over the whole voice band; a bin's presence never
// tops both of its neighbours', and the a priori SNR remembers less where speech was present.
//
// Time constants are given in seconds and turned into per-frame factors for the frame rate in use,
// so that 44.1, 48 and 96 kHz behave alike.
class VoiceLaw
{
public:
    // Sizes everything for frames of fftSize with the given hop; call from prepareToPlay only.
    void prepare (double sampleRate, int fftSize, int hop);

    // Forgets everything learnt; the next frame starts the estimates afresh.
    void reset() noexcept;

    // Takes another estimate of the noise's mean power per bin as its own, as when the law takes
    // over from the other one.
    void seed (const float* noisePower) noexcept;

    // One frame: power per bin in, gain per bin out, each within floorGain..1. Both arrays hold
    // lanesFor (fftSize / 2 + 1) values, the power zero past the last bin. The estimates move on by
    // one frame. A given priorSnr (as many values) takes the place of the law's own estimate of the
    // a priori SNR: what the rest of the law does when that estimate is right, for the quality tool.
    void process (const float* power, float floorGain, float* gain, const float* priorSnr = nullptr) noexcept;

    // The noise's mean power per bin as now estimated.
    const float* noise() const noexcept { return noisePower.data(); }

    // How likely the last frame holds speech anywhere in the voice band, 0 to 1, for the stages
    // after the noise reducer: the presence likelihood of the frame's own a priori SNR averaged over
    // the voice band. The absence judgement's average, smoothed in power over 22 ms, falls by only
    // about 200 dB a second, so after a loud word it would go on reporting speech for a quarter of
    // a second; the decision-directed estimate itself falls to the noise's within a few frames.
    float speechPresence() const noexcept { return framePresence; }

    // The bins rounded up to whole runs of eight lanes: the length of every per-bin array here.
    static int lanesFor (int bins) noexcept;

    int bins = 0, lanes = 0;
    bool firstFrame = true;
    // Frames after the first that still hold part of what came before the sound began, and how
    // many of them are left to come; each seeds the estimates again.
    int fillFrames = 0, framesToFill = 0;
    float framePresence = 0.0f;

    // Per-frame factors and widths, from prepare.
    int seedMostBins = 1;            // the widest half-width of the first frames' average over bins
    float powerSmoothing = 0.0f;     // smoothed power for the minimum search
    float noiseSmoothing = 0.0f;     // noise average where speech is absent
    float priorWeight = 0.0f;        // decision-directed a priori SNR where speech is absent
    float priorPresentWeight = 0.0f; // and where it is present
    float presenceSmoothing = 0.0f;  // a priori SNR averaged for the speech absence judgement
    float priorMinimum = 0.0f;       // floor of the a priori SNR
    int subwindowFrames = 1;
    int globalTriples = 1;           // runs of three bins either side of the centre's, globally
    int bandFirst = 0, bandLast = 0; // the voice band, for the whole-frame judgement

    // Per-bin state.
    std::vector<float> smoothPower, windowMinimum, runMinimum, averagedNoise, noisePower, previousSpeech;
    std::vector<float> heldPresence; // the last frame's speech presence, held to its neighbours'
    static constexpr std::size_t kSubwindows = 4;
    std::vector<float> subwindowMinima; // kSubwindows rows of lanes, oldest first
    int subwindowCount = 0;
    // The smoothed a priori SNR, with margin zeros either side.
    std::vector<float> paddedPrior;
    int margin = 0;

    // Scratch of the current frame, and the shares that turn window sums into averages.
    std::vector<float> spread, posterior, prior, triples, local, global, lnPresent, scratch;
    std::vector<float> paddedPresence; // the frame's presence, with a run of zero lanes either side
    std::vector<float> localShare, globalShare;

private:
    // The averages of the a priori SNR around each bin into local and global; returns the whole
    // frame's presence likelihood.
    float judgeAbsence() noexcept;
    // The presence likelihood of an a priori SNR averaged over the voice band: of the smoothed one for
    // the absence judgement, of the frame's own for speechPresence.
    float bandLikelihood (const float* snr) const noexcept;
    void endSubwindow() noexcept;
    // Seeds the estimates from a frame's power averaged over neighbouring bins.
    void seedFromFrame (const float* power) noexcept;
};
} // namespace tv
