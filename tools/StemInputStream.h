#pragma once

#include "StemChunks.h"

#include "rules/BoundedFile.h"

#include <juce_core/juce_core.h>

#include <atomic>

// A stem's bytes for the framework's audio readers. The file is opened by the
// bounded reader's rules (a regular file only: a FIFO would hang the render,
// a device stream without end) and read by position. The framework's readers
// fill whatever a read does not deliver with silence and report success, so
// the stream notes each read that comes back shorter than the file was when
// it was opened: the file was cut, or could not be read, under the render,
// or the read was asked of a place before the file's start.
//
// The readers believe what a file's chunks claim, so the stream shows them
// the file as it can be read: it ends before a chunk that claims more than
// the file holds (the samples' own chunk aside), and gives an AIFF sample
// size that is not whole bytes as the whole bytes its samples are stored in
// (AIFF left-justifies them there, so they read as samples of that size).
class StemInputStream final : public juce::InputStream
{
public:
    explicit StemInputStream (quenta::RegularFile openedFile);

    juce::int64 getTotalLength() override { return chunkWalk.readable; }
    // Past what the file held, or once it has come up short: a decoder that
    // asks for more until the stream is exhausted would ask for ever.
    bool isExhausted() override { return position >= chunkWalk.readable || cameUpShort(); }
    int read (void* destination, int maxBytes) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;

    // A read delivered less than the file held at that place when opened.
    bool cameUpShort() const noexcept { return shortRead.load (std::memory_order_relaxed); }

    // What the file's chunks say, as the stream shows them.
    const StemChunks& chunks() const noexcept { return chunkWalk; }

private:
    const quenta::RegularFile file;
    const StemChunks chunkWalk;
    unsigned char sampleBits[2] {}; // an AIFF's sample size as the readers see it
    juce::int64 position = 0;
    std::atomic<bool> shortRead { false };
};
