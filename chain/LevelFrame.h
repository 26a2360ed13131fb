#pragma once

// One frame of the input analysis: a stretch of fixed duration, so what is
// measured over it is the same however the host cuts the audio into blocks.
struct LevelFrame
{
    double meanSquare = 0.0;         // raw mean square of the frame
    double smoothedMeanSquare = 0.0; // the smoothed input level after it
    bool levelSeeded = false;        // the smoothed level has heard its first span
};

// Told of every frame the input analysis completes (render thread).
class LevelFrameListener
{
public:
    virtual void levelFrame (const LevelFrame& frame) noexcept = 0;

protected:
    ~LevelFrameListener() = default;
};
