/*
 * Guesses an instrument key from a host track's name or from a window's band shares, and reads
 * those shares. instrumentFromTrackName matches lower-cased substrings against an ordered table,
 * so the first group with any hit wins. instrumentFromSpectrum reads band shares through bandValue
 * and gives no guess when spectrumHeardNothing holds. Each function returns an empty string when
 * it has no answer, so a caller can try the next source.
 */
#include "rules/TrackNameGuess.h"

#include <initializer_list>

bool containsText (const std::string& text, const std::string& fragment)
{
    return text.find (fragment) != std::string::npos;
}

std::string instrumentFromTrackName (const std::string& trackName)
{
    // One row of the name table: any fragment found anywhere in the name selects the key.
    struct Group
    {
        std::initializer_list<const char*> fragments;
        const char* key;
    };

    // Order is priority: "sub bass" sits before "bass", and the kick row before both, so "Sub
    // Bass" and "Bass Drum" never fall through to "bass".
    static const Group groups[] {
        { { "kick", "bass drum", "bd" }, "kick" },
        { { "snare", "snr" }, "snare" },
        { { "hat", "hihat", "hh" }, "hi-hat" },
        { { "tom" }, "toms" },
        { { "overhead", "ovh", "oh ", "oh_", "drum oh" }, "overheads" },
        { { "cymbal", "crash", "ride" }, "cymbals" },
        { { "conga", "bongo", "djembe" }, "congas" },
        { { "woodblock", "wood block", "woodblk", "wood" }, "wood" },
        { { "click", "clicks", "clicker" }, "click" },
        { { "shaker", "shkr", "sheker", "shekere" }, "shaker" },
        { { "tamb", "clap", "cowbell", "clave", "perc" }, "percussion" },
        { { "808", "sub bass", "subbass" }, "sub bass" },
        { { "bass", "bs." }, "bass" },
        { { "lead vo", "lead vox", "main vo", "ld vox" }, "lead vocals" },
        { { "bgv", "bgvs", "bvs", "bv", "b.v", "backing", "back vox", "harmon", "adlib", "ad-lib", "ad lib", "choir",
            "stack", "double", "dbl", "octave", "oohs", "aahs", "gang", "group vox", "group vocal", "unison" },
          "backing vocals" },
        { { "vox", "vocal", "voc" }, "vocals" },
        { { "marimba" }, "marimba" },
        { { "xylophone", "xylo" }, "xylophone" },
        { { "vibraphone", "vibes", "vibe" }, "vibraphone" },
        { { "ac gtr", "acoustic", "aco gtr" }, "acoustic guitar" },
        { { "el gtr", "elec gtr", "egtr", "electric guitar" }, "electric guitar" },
        { { "guitar", "gtr", "git" }, "guitar" },
        { { "rhodes", "wurli", "piano", "pno", "epiano", "e.piano" }, "piano" },
        { { "keys", "key " }, "keys" },
        { { "organ", "hammond", "b3" }, "organ" },
        { { "pad" }, "pad" },
        { { "synth", "syn ", "arp", "saw", "pluck" }, "synth" },
        { { "flute" }, "flute" },
        { { "sax" }, "sax" },
        { { "string", "violin", "cello", "viola" }, "strings" },
        { { "brass", "horn", "trumpet", "trump", "trombone", "tuba" }, "brass" },
        { { "fx", "effect", "riser", "impact", "sweep", "downlifter", "uplifter" }, "effects" },
    };

    std::string name = trackName;
    // Only ASCII capitals are lowered; every other byte, including multi-byte UTF-8, is compared
    // unchanged.
    for (auto& ch : name)
        if (ch >= 'A' && ch <= 'Z')
            ch = (char) (ch - 'A' + 'a');

    // Groups first, then fragments within each, so an earlier group beats an earlier fragment of a
    // later group.
    for (const auto& group : groups)
        for (auto* fragment : group.fragments)
            if (containsText (name, fragment))
                return group.key;

    return {};
}

double bandValue (const std::map<std::string, double>& bands, const std::string& name)
{
    const auto found = bands.find (name);
    return found != bands.end() ? found->second : 0.0;
}

bool spectrumHeardNothing (const std::map<std::string, double>& bands)
{
    // An empty map counts as silent too, as does one whose shares are all zero or negative.
    for (const auto& band : bands)
        if (band.second > 0.0)
            return false;
    return true;
}

std::string instrumentFromSpectrum (const std::map<std::string, double>& bands, double crest)
{
    if (spectrumHeardNothing (bands))
        return {};

    const double sub = bandValue (bands, "sub"), low = bandValue (bands, "low"), mid = bandValue (bands, "mid");
    const double high = bandValue (bands, "high"), air = bandValue (bands, "air");

    // The checks run in this order, so bright content wins: high plus air 0.35 with sub 0.6 still
    // gives "hi-hat".
    if (high + air >= 0.3)
        return "hi-hat";
    if (sub >= 0.5)
        return "kick";
    // Example: sub 0.4 and low 0.4 total 0.8, which gives "bass" at crest 20 dB and "toms" at
    // crest 30 dB.
    if (sub + low >= 0.78)
        return crest <= 25.0 ? "bass" : "toms";
    // A spiky window whose low band is at least its mid band reads as a drum kit.
    if (crest >= 28.0 && low >= mid)
        return "drums";
    return {};
}
