#pragma once

#include "dsp/RealFft.h"
#include "dsp/VoiceLaw.h"

#include <array>
#include <vector>

// Spectral noise reduction on a short-time Fourier transform, limited to the block's floor gain,
// by one of two laws. Classic: a continuously learnt per-bin noise floor and a smoothed Wiener-like
// gain per bin. Voice: speech-presence-controlled noise tracking and log-spectral gains (see
// tv::VoiceLaw). Both share the frame, so switching never moves the output in time; a switch
// crossfades the two laws' gains over a few frames. The frame length is the whole plug-in's latency.
class Denoiser
{
public:
    enum class Law
    {
        classic,
        voice
    };

    // Allocates and plans the transform; call from prepareToPlay only.
    void prepare (double sampleRate);

    // Clears every ring and estimate of both laws as prepare does, without allocating; the law
    // selected plays at once.
    void reset() noexcept;

    // Selects the law for the frames to come; a change crossfades from the law now playing.
    void setLaw (Law law) noexcept { voiceTarget = law == Law::voice ? 1.0f : 0.0f; }
    // Selects the law at once, without a crossfade.
    void jumpToLaw (Law law) noexcept
    {
        setLaw (law);
        voiceShare = voiceTarget;
        forgetPresence();
    }

    // One sample in, the sample of fftSize samples ago (processed) out. floorGain is
    // 10^(-depth/20), or 1 for no reduction.
    inline float process (float x, float floorGain) noexcept
    {
        input[size_t (writePos)] = x;
        const float y = output[size_t (writePos)];
        output[size_t (writePos)] = 0.0f;

        if (++writePos == fftSize)
            writePos = 0;
        if (++hopCount == hop)
        {
            hopCount = 0;
            processFrame (floorGain);
        }
        return y;
    }

    int getFftSize() const noexcept { return fftSize; }

    // How likely the sample process just returned belongs to speech, 0 to 1: the most that any of
    // the overlapping frames it was made from heard, by the Voice law's judgement; exactly 1 with
    // Classic alone, which makes no such judgement. The leveller after the noise reducer gives its
    // make-up to speech only, so that it does not lift the noise the reducer left in pauses.
    float speechPresence() const noexcept { return presence; }

    // For this long after a reset the floor is the mean of everything heard, speech included.
    static constexpr double kLearnSeconds = 0.4;

    int order = 10;
    int fftSize = 1024;
    int hop = 256;
    int writePos = 0;
    int hopCount = 0;
    bool firstFrame = true;
    float riseFactor = 1.0f;
    tv::RealFft fft;
    // window analyses; synthesis is the same window with the overlap-add factor and the inverse's
    // 1 / fftSize folded in.
    std::vector<float> window, synthesis, input, output;
    std::vector<float> power, smoothPower, shortNoise, noiseFloor, smoothGain, rawGain;
    std::vector<int> aboveCount;
    int riseFrames = 0;
    int frames = 0;
    int learnFrames = 0;

    tv::VoiceLaw voice;
    // Where the crossfade stands, 0 (Classic alone) to 1 (Voice alone), and where it heads; it moves
    // 1 / kFadeFrames a frame.
    float voiceShare = 0.0f, voiceTarget = 0.0f;
    static constexpr int kFadeFrames = 8;
    std::vector<float> classicGain, voiceGain;
    // Whether each law ran on the last frame with sound.
    bool classicLive = false, voiceLive = false;
    // The speech presence of the frames that overlap in the samples now coming out (a hop of a
    // quarter frame: four), newest first, and their largest.
    static constexpr int kOverlap = 4;
    std::array<float, kOverlap> framePresence {};
    float presence = 1.0f;

private:
    void processFrame (float floorGain) noexcept;
    // Classic's estimates and gains for the frame's power, into classicGain.
    void runClassic (float floorGain) noexcept;
    // Each law, as it comes in, starts from what the other knows of the noise.
    void seedClassic() noexcept;
    // Takes the frame's speech presence, the Voice law's judgement weighed by its share.
    void notePresence (float voicePresence, float share) noexcept;
    // No frame heard yet: what comes out until the first frames are judged is the latency's silence,
    // and full presence leaves the stages after it as they are, whichever the law.
    void forgetPresence() noexcept
    {
        framePresence.fill (1.0f);
        presence = 1.0f;
    }
};
