#pragma once

#include <vector>

// Objective figures of a noise reducer on speech: what it did to the noise, to the voice and to the
// residual's texture, measured against the clean voice.
namespace tv::quality
{
using Signal = std::vector<float>;

// One take, every signal aligned sample for sample at rate and of the same length:
//   cleanIn   the clean voice as it enters (through the same high-pass as noisyIn)
//   noisyIn   the noisy mix as it enters
//   cleanOut  the clean voice through the processing under test with the noise reducer bypassed
//   noisyOut  the noisy mix through the processing under test
// Noise reducer alone, cleanOut is cleanIn; through the chain it carries the chain's own equalising
// and levelling, which are not the noise reducer's doing.
struct Take
{
    const Signal& cleanIn;
    const Signal& noisyIn;
    const Signal& cleanOut;
    const Signal& noisyOut;
    double rate;
};

// Levels and ratios in dB. "In" figures compare noisyIn with cleanIn, "out" figures noisyOut with
// cleanOut.
struct Scores
{
    double snrIn = 0, snrOut = 0;                   // whole take: voice against everything that is not the voice
    double segSnrIn = 0, segSnrOut = 0;             // mean over 20 ms frames of active speech, each within -10..35
    double lsdIn = 0, lsdOut = 0;                   // log-spectral distance over active speech, 50 Hz to 8 kHz
    double pauseLowered = 0;                        // noise level in the pauses, in minus out
    double voiceToPauseIn = 0, voiceToPauseOut = 0; // active voice level minus the pauses' level
    double voiceLoss = 0;                           // voice level lost in active speech
    double weakVoiceLoss = 0;                       // the same in the weakest tenth of active blocks
    double onsetLoss = 0;                           // the same in the first 50 ms of each word
    // Isolated spectral peaks per second of pause (musical noise), in the input, in the output, and
    // in the output where the input has none.
    double peaksIn = 0, peaksOut = 0, peaksAdded = 0;
};

Scores measure (const Take& take);

// What each 10 ms block of a clean voice is, by its level against the voice's active level (ITU-T
// P.56, on blocks): active within 15.9 dB of it, a pause more than 30 dB below it, neither between.
struct Blocks
{
    int length = 0; // samples per block
    double activeLevelDb = -200.0;
    std::vector<double> levelDb;
    std::vector<bool> active, pause;
};

Blocks classify (const Signal& clean, double rate);

// The active level as a power: the voice's level while it speaks.
double activePower (const Signal& clean, double rate);
} // namespace tv::quality
