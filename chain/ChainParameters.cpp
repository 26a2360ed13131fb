/*
 * Binds each reference the chain reads to the atomic that the owner's callback returns for that
 * parameter's id, once, at construction.
 */
#include "chain/ChainParameters.h"

#include "chain/ParameterIds.h"

// References are bound for the object's whole life, so every atomic the callback returns must
// outlive it; each id is looked up exactly once.
ChainParameters::ChainParameters (const RawValueById& rawValue)
    : mode (rawValue (ParamId::mode)),
      engage (rawValue (ParamId::engage)),
      mute (rawValue (ParamId::mute)),
      autoEq (rawValue (ParamId::autoEq)),
      autoComp (rawValue (ParamId::autoComp)),
      autoSat (rawValue (ParamId::autoSat)),
      autoSends (rawValue (ParamId::autoSends)),
      rider (rawValue (ParamId::rider)),
      panSweep (rawValue (ParamId::panSweep)),
      trimPan (rawValue (ParamId::trimPan)),
      outTrim (rawValue (ParamId::outTrim)),
      autoRideOn (rawValue (ParamId::autoRideOn)),
      autoRide (rawValue (ParamId::autoRide)),
      polarityFlip (rawValue (ParamId::polarityFlip)),
      gentleGate (rawValue (ParamId::gentleGate)),
      cleanFades (rawValue (ParamId::cleanFades)),
      fxFutz (rawValue (ParamId::fxFutz)),
      fxFutzMega (rawValue (ParamId::fxFutzMega)),
      fxFutzSection (rawValue (ParamId::fxFutzSection)),
      advGlue (rawValue (ParamId::advGlue))
{
}
