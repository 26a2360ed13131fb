#include "chain/ChainParameters.h"

ChainParameters::ChainParameters (const RawValueById& rawValue)
    : mode (rawValue ("mode")),
      engage (rawValue ("engage")),
      mute (rawValue ("mute")),
      autoEq (rawValue ("autoEq")),
      autoComp (rawValue ("autoComp")),
      autoSat (rawValue ("autoSat")),
      autoSends (rawValue ("autoSends")),
      rider (rawValue ("rider")),
      panSweep (rawValue ("panSweep")),
      trimPan (rawValue ("trimPan")),
      outTrim (rawValue ("outTrim")),
      autoRideOn (rawValue ("autoRideOn")),
      autoRide (rawValue ("autoRide")),
      polarityFlip (rawValue ("polarityFlip")),
      gentleGate (rawValue ("gentleGate")),
      cleanFades (rawValue ("cleanFades")),
      fxFutz (rawValue ("fxFutz")),
      fxFutzMega (rawValue ("fxFutzMega")),
      fxFutzSection (rawValue ("fxFutzSection")),
      advGlue (rawValue ("advGlue"))
{
}
