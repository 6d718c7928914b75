/*
 * Hands the host two interfaces on one object and keeps a hash of the host's channel identity in
 * channelKey. The host passes its component handler to setIComponentHandler, which asks it for a
 * context provider; from then on a timer and the host's change notices both lead to
 * refreshChannel. The gain reduction takes no part in this: it is fetched through the callback
 * whenever the host asks.
 */
#include "share/GainReductionInfo.h"

#include <array>
#include <cstring>

namespace tv
{
namespace
{
// Compared here rather than by the SDK's helper, whose definition only the VST3 bundle carries.
bool same (const Steinberg::TUID a, const Steinberg::TUID b)
{
    return std::memcmp (a, b, sizeof (Steinberg::TUID)) == 0;
}
} // namespace

GainReductionInfo::GainReductionInfo (std::function<float()> currentReductionDb) :
    reduction (std::move (currentReductionDb))
{
}

GainReductionInfo::~GainReductionInfo()
{
    // The timer stops first, so that no refresh can reach the provider once it is released.
    stopTimer();
    if (provider != nullptr)
        provider->release();
    provider = nullptr;
    reduction = nullptr;
}

Steinberg::tresult GainReductionInfo::answer (const Steinberg::TUID wanted, void** obj, bool withBase)
{
    // Both interfaces derive from FUnknown, so a request for the base gets one fixed choice. The
    // casts matter because each interface sits at its own address within the object.
    if (same (wanted, Presonus::IGainReductionInfo_iid) || (withBase && same (wanted, Steinberg::FUnknown_iid)))
        *obj = static_cast<Presonus::IGainReductionInfo*> (this);
    else if (same (wanted, Presonus::IContextInfoHandler_iid))
        *obj = static_cast<Presonus::IContextInfoHandler*> (this);
    else
    {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    return Steinberg::kResultOk;
}

int32_t GainReductionInfo::queryIEditController (const Steinberg::TUID wanted, void** obj)
{
    // The base interface is left out here, since FUnknown asked of the controller means the
    // controller itself and not this object.
    return answer (wanted, obj, false);
}

Steinberg::tresult GainReductionInfo::queryInterface (const Steinberg::TUID wanted, void** obj)
{
    return answer (wanted, obj, true);
}

// The object lives exactly as long as its processor; the host's counting changes nothing.
Steinberg::uint32 GainReductionInfo::addRef() { return 1000; }
Steinberg::uint32 GainReductionInfo::release() { return 1000; }

double GainReductionInfo::getGainReductionValueInDb()
{
    // A reduction of 3.2 comes out as -3.2, one of 0.04 as 0; without a callback the answer is 0.
    const float v = reduction ? reduction() : 0.0f;
    // Hosts expect 0 or a negative number; tiny reductions read as none.
    return v > 0.05f ? -double (v) : 0.0;
}

void GainReductionInfo::setIComponentHandler (Steinberg::FUnknown* handler)
{
    if (provider != nullptr)
        provider->release();
    provider = nullptr;

    if (handler != nullptr)
    {
        // A successful query hands over a reference, which is kept in provider and given back when
        // the handler changes or the object ends.
        void* found = nullptr;
        if (handler->queryInterface (Presonus::IContextInfoProvider_iid, &found) == Steinberg::kResultOk
            && found != nullptr)
            provider = static_cast<Presonus::IContextInfoProvider*> (found);
    }

    // Reads the channel at once rather than a full timer period later. Without a provider this
    // leaves channelKey as it was.
    refreshChannel();
    if (provider != nullptr)
        startTimer (kRefreshMs);
    else
        stopTimer();
}

void GainReductionInfo::notifyContextInfoChange() { refreshChannel(); }
void GainReductionInfo::timerCallback() { refreshChannel(); }

void GainReductionInfo::refreshChannel()
{
    if (provider == nullptr)
        return;

    std::array<Steinberg::Vst::TChar, 160> buffer {};
    juce::String id;
    if (provider->getContextInfoString (buffer.data(), 159, Presonus::ContextInfo::kID) == Steinberg::kResultOk)
    {
        buffer.back() = 0; // whatever the host wrote, the text ends inside the buffer
        id = juce::String (
            juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (buffer.data())));
    }

    if (id.isEmpty())
    {
        // Without an ID text the channel's index serves as identity, index 3 as "#3"; -1 stands
        // for no index.
        Steinberg::int32 index = -1;
        if (provider->getContextInfoValue (index, Presonus::ContextInfo::kIndex) == Steinberg::kResultOk && index >= 0)
            id = "#" + juce::String (index);
    }

    int32_t h = id.isEmpty() ? 0 : id.hashCode();
    if (!id.isEmpty() && h == 0)
        h = 1; // 0 means that no identity is known
    channelKey.store (h);
}
} // namespace tv
