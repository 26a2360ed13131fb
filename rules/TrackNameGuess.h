#pragma once

#include <map>
#include <string>

// True when `fragment` occurs in `text`; an empty fragment always does.
bool containsText (const std::string& text, const std::string& fragment);

// The instrument a host track name suggests ("Kick In" -> "kick", "Lead Vox 2"
// -> "lead vocals"), or empty. The name is lower-cased byte by byte and the
// fragment groups are tried in a fixed order, so "bass drum" is a kick and
// "lead vox" a lead vocal before "vox" alone makes it vocals.
std::string instrumentFromTrackName (const std::string& trackName);

// The energy of one band of a band map, 0 when absent.
double bandValue (const std::map<std::string, double>& bands, const std::string& name);

// True when no band holds any share: the window was silent, or held only
// what lies below and above the bands (a DC offset, say).
bool spectrumHeardNothing (const std::map<std::string, double>& bands);

// A guess from the spectrum's band shares and the crest factor, or empty.
// A window that heard nothing has no guess: its crest is the last note's
// peak over the silence after it, which would otherwise read as drums.
std::string instrumentFromSpectrum (const std::map<std::string, double>& bands, double crestFactorDb);
