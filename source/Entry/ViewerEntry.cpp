#include "viewer/ViewerProcessor.h"

// The viewer's plug-in products create their processor through this function.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new tv::ViewerProcessor(); }
