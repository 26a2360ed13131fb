#pragma once

#include "chain/CleanFades.h"
#include "chain/CompressorStage.h"
#include "chain/DeEsser.h"
#include "chain/EqStage.h"
#include "chain/FutzFilter.h"
#include "chain/GentleGate.h"
#include "chain/KickDucker.h"
#include "chain/LimiterStage.h"
#include "chain/PanLaw.h"
#include "chain/PanSweep.h"
#include "chain/PitchCorrector.h"
#include "chain/ProblemZoneSuppressor.h"
#include "chain/SaturationStage.h"
#include "chain/SendBus.h"
#include "chain/StereoStage.h"
#include "chain/TransientShaper.h"
#include "chain/VocalCleanup.h"
#include "chain/VocalRider.h"

// Every processing stage of one instance. Both chains draw on the same
// objects (the master bus reuses the compressor, equaliser, saturation, stereo
// stage and limiter), so they are prepared together.
struct ChainStages
{
    // `sourceChannels` is how many channels the track brings in; a mono
    // track reaches the strip in both channels alike.
    void prepare (const juce::dsp::ProcessSpec& spec, int sourceChannels = 0);

    VocalCleanup vocalCleanup;
    PitchCorrector pitchCorrector;
    VocalRider vocalRider;
    EqStage eq;
    ProblemZoneSuppressor suppressor;
    DeEsser deEsser;
    CompressorStage mainCompressor;
    CompressorStage secondCompressor;
    TransientShaper transientShaper;
    SaturationStage saturation;
    StereoStage stereo;
    KickDucker kickDucker;
    PanSweep panSweep;
    PanLaw panLaw;
    SendBus sends;
    GentleGate gate;
    CleanFades fades;
    FutzFilter futz;
    LimiterStage limiter;
};
