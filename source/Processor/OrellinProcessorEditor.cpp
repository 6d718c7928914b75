#include "Processor/OrellinProcessor.h"

juce::AudioProcessorEditor* OrellinProcessor::createEditor() { return new juce::GenericAudioProcessorEditor (*this); }
