#pragma once

#include <vector>

// A 4th-order Linkwitz-Riley filter in the topology-preserving state-variable
// form: two cascaded 2nd-order Butterworth sections sharing one coefficient
// set. Low-pass plus high-pass of the same cutoff sums to an all-pass.
class LinkwitzRiley4
{
public:
    enum class Type { lowPass, highPass };

    struct Coefficients
    {
        float g = 0.0f, r2 = 1.41421356f, h = 1.0f;
    };

    // g := tan(pi f / sr), k := sqrt 2, h := 1 / (1 + g k + g^2).
    static Coefficients coefficientsFor (double cutoffHz, double sampleRate) noexcept;

    // Sizes the per-channel states (call off the render thread) and clears them.
    void prepare (int numChannels);
    void reset() noexcept;

    void setType (Type newType) noexcept { type = newType; }
    void setCoefficients (const Coefficients& c) noexcept { coefficients = c; }
    const Coefficients& getCoefficients() const noexcept { return coefficients; }
    int getNumChannels() const noexcept { return (int) states.size(); }

    float processSample (int channel, float x) noexcept;

    // Both bands of one input at once (low-pass output and its complement).
    void processSplit (int channel, float x, float& low, float& high) noexcept;

    void process (int channel, float* samples, int numSamples) noexcept;

private:
    struct State
    {
        float s1 = 0.0f, s2 = 0.0f, s3 = 0.0f, s4 = 0.0f;
    };

    Coefficients coefficients;
    Type type = Type::lowPass;
    std::vector<State> states;
};

// The low-pass and high-pass of one cutoff in a single pass. Both share the
// first section's state (it is the same arithmetic on the same input), so the
// outputs equal those of a separate low-pass and high-pass filter.
class LinkwitzRiley4Crossover
{
public:
    void prepare (int numChannels);
    void reset() noexcept;

    void setCoefficients (const LinkwitzRiley4::Coefficients& c) noexcept { coefficients = c; }
    int getNumChannels() const noexcept { return (int) states.size(); }

    void process (int channel, const float* input, float* low, float* high, int numSamples) noexcept;

private:
    struct State
    {
        float s1 = 0.0f, s2 = 0.0f;         // shared first section
        float low1 = 0.0f, low2 = 0.0f;     // low-pass second section
        float high1 = 0.0f, high2 = 0.0f;   // high-pass second section
    };

    LinkwitzRiley4::Coefficients coefficients;
    std::vector<State> states;
};
