#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// A string that one thread replaces whole while others take counted copies:
// readers never see a half-written value and never block the writer.
class AtomicString
{
public:
    AtomicString() = default;
    explicit AtomicString (const juce::String& initial) : value (std::make_shared<const juce::String> (initial)) {}

    juce::String get() const
    {
        const auto current = std::atomic_load (&value);
        return *current;
    }

    void set (const juce::String& newValue)
    {
        std::atomic_exchange (&value, std::make_shared<const juce::String> (newValue));
    }

    operator juce::String() const { return get(); }
    AtomicString& operator= (const juce::String& newValue)
    {
        set (newValue);
        return *this;
    }

private:
    std::shared_ptr<const juce::String> value { std::make_shared<const juce::String>() };
};
