#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The host maker's interfaces as JUCE ships them; their warnings are not ours to fix.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow",
                                     "-Wshadow-field-in-constructor",
                                     "-Wnon-virtual-dtor",
                                     "-Wzero-as-null-pointer-constant",
                                     "-Wextra-semi",
                                     "-Wpedantic")
#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/vst/vsttypes.h>

#include <juce_audio_processors/format_types/pslextensions/ipslcontextinfo.h>
#include <juce_audio_processors/format_types/pslextensions/ipslgainreduction.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <atomic>
#include <functional>

namespace tv
{
// Answers hosts that show a plug-in's gain reduction in their mixer, and learns from them which
// mixer channel this instance sits on (channelKey), so the automix can find its microphone.
class GainReductionInfo :
    public juce::VST3ClientExtensions,
    public Presonus::IGainReductionInfo,
    public Presonus::IContextInfoHandler,
    private juce::Timer
{
public:
    static constexpr int kRefreshMs = 1000;

    explicit GainReductionInfo (std::function<float()> currentReductionDb);
    ~GainReductionInfo() override;

    int32_t queryIEditController (const Steinberg::TUID wanted, void** obj) override;
    void setIComponentHandler (Steinberg::FUnknown* handler) override;

    void PLUGIN_API notifyContextInfoChange() override;
    double PLUGIN_API getGainReductionValueInDb() override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID wanted, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    void refreshChannel();

    std::atomic<int32_t> channelKey { 0 };

private:
    void timerCallback() override;
    Steinberg::tresult answer (const Steinberg::TUID wanted, void** obj, bool withBase);

    std::function<float()> reduction;
    Presonus::IContextInfoProvider* provider = nullptr;
};
} // namespace tv
