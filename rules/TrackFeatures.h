#pragma once

#include <map>
#include <string>

// What one tick measured of the track: built fresh every tick and handed to
// the decision steps and to the analysis-service request.
struct TrackFeatures
{
    std::string detectedInstrument = "unknown";
    double rmsDbfs = -120.0;
    double peakDbfs = -120.0;
    double crestFactorDb = 0.0;
    double lufsIntegrated = -120.0;
    double dynamicRangeDb = 0.0;
    double spectralCentroidHz = 0.0;
    double spectralRolloffHz = 8000.0;
    double transientDensity = 0.0;
    double stereoWidth = 0.0;
    double stereoCorrelation = 1.0;
    std::map<std::string, double> frequencyBands;
};
