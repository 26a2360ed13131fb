#include "chain/ChainParameters.h"

namespace
{
std::atomic<float>& rawValue (juce::AudioProcessorValueTreeState& tree, const char* id)
{
    auto* raw = tree.getRawParameterValue (id);
    jassert (raw != nullptr);
    return *raw;
}
} // namespace

ChainParameters::ChainParameters (juce::AudioProcessorValueTreeState& tree)
    : mode (rawValue (tree, "mode")),
      engage (rawValue (tree, "engage")),
      mute (rawValue (tree, "mute")),
      autoEq (rawValue (tree, "autoEq")),
      autoComp (rawValue (tree, "autoComp")),
      autoSat (rawValue (tree, "autoSat")),
      autoSends (rawValue (tree, "autoSends")),
      rider (rawValue (tree, "rider")),
      panSweep (rawValue (tree, "panSweep")),
      trimPan (rawValue (tree, "trimPan")),
      outTrim (rawValue (tree, "outTrim")),
      autoRideOn (rawValue (tree, "autoRideOn")),
      autoRide (rawValue (tree, "autoRide")),
      polarityFlip (rawValue (tree, "polarityFlip")),
      gentleGate (rawValue (tree, "gentleGate")),
      cleanFades (rawValue (tree, "cleanFades")),
      fxFutz (rawValue (tree, "fxFutz")),
      fxFutzMega (rawValue (tree, "fxFutzMega")),
      fxFutzSection (rawValue (tree, "fxFutzSection"))
{
}
