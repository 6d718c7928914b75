#include "Processor/OrellinProcessor.h"

// The framework's wrappers (VST3, LV2, Standalone, and the Audio Unit build on macOS, whose
// factory is exported as TV_OrellinAUFactory) create the processor through this function.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new OrellinProcessor(); }
