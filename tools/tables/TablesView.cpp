/*
 * Builds a plain text page from the shared spectrum and microphone tables, and reads the command
 * line that asks for it. describe() writes one section per table, or the reason a table is not
 * available. Its helpers walk the slots, skip those that are not live or fresh, and read fields
 * through the shared-load functions, because other processes may write to the tables while the
 * page is being built. The caller passes in one time, and the whole page measures its ages against
 * it.
 */
#include "TablesView.h"

#include "share/SlotReading.h"

namespace tv::tables
{
namespace
{
constexpr const char* kTypeNames[] = { "Bell", "LowShelf", "HighShelf", "HighPass", "LowPass", "Air" };

// A stamp of 0 stands for no time recorded, so it prints as "-" and never reaches ageMs.
juce::String age (uint32_t now, uint32_t stamp)
{
    return stamp == 0 ? juce::String ("-") : juce::String (ageMs (now, stamp)) + " ms";
}

juce::String describeEqualiser (const SpectraSlot& s)
{
    const int32_t bands = loadShared (s.eqBands);
    if (bands <= 0)
        return "none";

    float eq[SpectraSlot::kEqFloats];
    // Copied to a local array first, so that a band's values cannot change between the checks
    // below and the printing.
    loadSharedBlock (s.eqPublished, eq, SpectraSlot::kEqFloats);

    juce::StringArray active;
    // The count comes from shared memory. The cap keeps a larger number from leading the loop past
    // the end of eq, while the heading below still prints the count as published.
    for (int b = 0; b < std::min (int (bands), SpectraSlot::kMaxBands); ++b)
    {
        const float* band = eq + b * SpectraSlot::kBandFields;
        // Written as a negated comparison so that a NaN flag also skips the band, since a
        // comparison with NaN is false.
        if (!(band[0] > 0.5f))
            continue;
        // The type is stored as a float. Adding 0.5 before the cut to int rounds it: 1.8 becomes
        // 2.3, then 2, HighShelf. The clamp keeps the index within kTypeNames, so 9 gives 5, Air.
        // NaN and infinity have no int value and fall back to 0, Bell.
        const int type = std::isfinite (band[5]) ? std::clamp (int (band[5] + 0.5f), 0, 5) : 0;
        // Bands are numbered from 1 here, although b counts from 0. A band that is on but bypassed
        // stays in the list with a mark, so "all off" below means that no band is switched on.
        active.add (juce::String (b + 1) + ":" + kTypeNames[type] + " " + juce::String (band[1], 0) + "Hz "
                    + juce::String (band[2], 1) + "dB Q" + juce::String (band[3], 2)
                    + (band[4] > 0.5f ? " (bypassed)" : ""));
    }
    return juce::String (bands) + " bands, gen " + juce::String (loadShared (s.eqGeneration)) + ": "
           + (active.isEmpty() ? juce::String ("all off") : active.joinIntoString (", "));
}

void describeSpectra (juce::String& out, const SpectraTable& table, uint32_t now)
{
    const uint32_t reader = loadShared (table.readerTime);
    out << "Spectra: viewer " << (reader == 0 ? juce::String ("never seen") : "seen " + age (now, reader) + " ago")
        << "\n";
    out << "  slot  label                            age       published equaliser\n";
    int live = 0;
    for (int i = 0; i < SpectraTable::kSlots; ++i)
    {
        const auto& s = table.slots[i];
        // Skipped slots leave gaps in the first column, because i is the table index and not a
        // running count. The viewer's --select and --reference take this same number.
        if (!isLive (s, now))
            continue;
        ++live;
        const uint32_t beat = loadShared (s.heartbeat);
        // Only well-formed, printable text reaches the terminal.
        out << juce::String (i).paddedLeft (' ', 6) << "  " << readSlotLabel (s).paddedRight (' ', 32) << " "
            << age (now, beat).paddedRight (' ', 9) << " " << describeEqualiser (s) << "\n";
    }
    if (live == 0)
        out << "  (no live instance)\n";
}

void describeMics (juce::String& out, const MicTable& table, uint32_t now)
{
    out << "Mics:\n";
    out << "  slot  key          weight   delay    age       print        last seen\n";
    int fresh = 0;
    for (int s = 0; s < MicTable::kSlots; ++s)
    {
        if (!isFresh (table, s, now))
            continue;
        const uint32_t time = loadShared (table.micTime[s]);
        ++fresh;
        // The gain is an integer where 65535 means full weight: 32768 prints as 0.500. Anything
        // larger is capped, so the weight stays within 0 to 1.
        const double weight = std::min (loadShared (table.micGain[s]), 65535u) / 65535.0;
        // The fingerprint is filled with zeros to eight hex digits, so 1a2b prints as 00001a2b,
        // and then with spaces to the column width.
        out << juce::String (s).paddedLeft (' ', 6) << "  "
            << juce::String (loadShared (table.channelKey[s])).paddedRight (' ', 12) << " "
            << juce::String (weight, 3).paddedRight (' ', 8) << " "
            << juce::String (loadShared (table.micDelay[s])).paddedRight (' ', 8) << " "
            << age (now, time).paddedRight (' ', 9) << " "
            << juce::String::toHexString (int (loadShared (table.micPrint[s])))
                   .paddedLeft ('0', 8)
                   .paddedRight (' ', 12)
            << " " << age (now, loadShared (table.micSeen[s])) << "\n";
    }
    if (fresh == 0)
        out << "  (no fresh microphone)\n";

    // The switch belongs to the whole table and is printed even when no microphone is fresh. Only
    // the value 1 reads as On.
    const uint32_t step = loadShared (table.amxTime);
    out << "Automix sync: " << (loadShared (table.amxOn) == 1 ? "On" : "Off") << ", generation "
        << loadShared (table.amxGeneration) << ", last step "
        << (step == 0 ? juce::String ("never") : age (now, step) + " ago") << "\n";
}
} // namespace

std::optional<juce::String> parseArguments (const juce::StringArray& args, Options& options)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        if (a == "--help" || a == "-h")
            options.help = true;
        else if (a == "show")
            options.show = true;
        else if (a == "--watch")
            options.watch = true;
        else if (a == "--interval")
        {
            if (i + 1 >= args.size())
                return juce::String ("--interval needs a value in milliseconds");
            const auto value = args[++i];
            // containsOnly accepts an empty string, hence the separate test. Six digits at most
            // keep the number well inside an int before it is compared with 50.
            if (!value.containsOnly ("0123456789") || value.isEmpty() || value.length() > 6 || value.getIntValue() < 50)
                return "--interval takes milliseconds from 50 to 999999, not \"" + value + "\"";
            options.intervalMs = value.getIntValue();
        }
        else
            return "unknown argument \"" + a + "\"";
    }
    // Tested before the command, so that --help works without "show". An unknown argument has
    // already returned its error by now, even next to --help.
    if (options.help)
        return std::nullopt;
    if (!options.show)
        return juce::String ("no command given (the command is \"show\")");
    return std::nullopt;
}

juce::String usage()
{
    return "usage: orellin-tables show [--watch] [--interval MS]\n"
           "       orellin-tables --help\n"
           "\n"
           "Shows what TV Orellin instances share on this machine, from the directory\n"
           "Tessivane in $TMPDIR (or /tmp): the live spectrum slots (label, age of the last\n"
           "heartbeat, published equaliser), the fresh automix microphone slots (channel key,\n"
           "weight, delay, age, audio fingerprint, last use by an instance) and the shared\n"
           "Automix Sync switch. Only reads: it never creates or changes a table.\n"
           "\n"
           "  --watch          redraw every interval until interrupted (Ctrl-C)\n"
           "  --interval MS    redraw interval for --watch (default 500)\n";
}

// Each pointer is tested on its own, so one missing table does not hide the other. The problem
// text is used only when its table is null.
juce::String describe (const SpectraTable* spectra,
                       const juce::String& spectraProblem,
                       const MicTable* mics,
                       const juce::String& micsProblem,
                       uint32_t now)
{
    juce::String out;
    if (spectra != nullptr)
        describeSpectra (out, *spectra, now);
    else
        out << "Spectra: not available (" << spectraProblem << ")\n";
    if (mics != nullptr)
        describeMics (out, *mics, now);
    else
        out << "Mics: not available (" << micsProblem << ")\n";
    return out;
}
} // namespace tv::tables
