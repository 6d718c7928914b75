#pragma once

#include <array>
#include <vector>

namespace tv
{
// The long-term average of coarse spectra (the 160 published levels per frame), as a mixer judges a
// microphone's tone: the mean power of the frames in which someone speaks. Frames are sorted by
// their level into 5 dB classes as they come; the average takes every class within 30 dB of the
// loudest one, so pauses, breaths and a silent start do not pull it towards the noise floor,
// whatever the order in which the frames arrived.
class LongTermSpectrum
{
public:
    static constexpr int kPoints = 160;
    static constexpr double kClassDb = 5.0;
    static constexpr double kGateDb = 30.0;
    // Frames whose level is below this are silence (a published spectrum of digital silence sits
    // near -180 dB) and never count.
    static constexpr double kSilenceDb = -150.0;

    LongTermSpectrum();

    void reset();
    // One frame of levels in dB; non-finite levels count as silence at that point.
    void add (const float* levelsDb);
    // Frames that count towards the average.
    int frames() const;
    // The average in dB; false (and nothing written) without a counted frame.
    bool average (float* levelsDb) const;

private:
    static constexpr int kClasses = 40; // -150 dB up to +50 dB
    struct Class
    {
        std::array<double, kPoints> power {};
        int count = 0;
    };
    int loudestClass() const;

    std::vector<Class> classes;
};
} // namespace tv
