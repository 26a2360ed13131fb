#pragma once

#include "rules/BoundedJson.h"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenta
{
// Builds an insertion-ordered document from the JSON library's parse events,
// within limits, in n log n time in its keys.
//
// The library's own builder adds each member of such an object by first
// scanning the members before it for the same key, so an object of n members
// costs n * n / 2 key comparisons: a rulebook of 200,000 keys, 3 MB, took
// minutes to load. Here members are appended as they come and an object's
// repeated keys are settled once, when it closes, by sorting. The document is
// the one the library builds: a repeated key keeps its first place and takes
// its last value.
//
// A template over the document type only so that tests can count the key
// comparisons; the plug-in uses it through parseJsonWithin.
template <typename Json>
class JsonBuilder
{
public:
    using String = typename Json::string_t;

    explicit JsonBuilder (JsonLimits limitsIn) : limits (limitsIn) {}

    Json take() { return std::move (root); }

    // The library's event interface; an error is thrown rather than returned.
    bool null() { return place (Json (nullptr)); }
    bool boolean (bool value) { return place (Json (value)); }
    bool number_integer (typename Json::number_integer_t value) { return place (Json (value)); }
    bool number_unsigned (typename Json::number_unsigned_t value) { return place (Json (value)); }
    bool number_float (typename Json::number_float_t value, const String&) { return place (Json (value)); }
    bool string (String& value) { return place (Json (std::move (value))); }
    bool binary (typename Json::binary_t& value) { return place (Json (std::move (value))); }
    bool start_object (std::size_t) { return open (Json::value_t::object); }
    bool start_array (std::size_t) { return open (Json::value_t::array); }
    bool key (String& name)
    {
        pendingKey = std::move (name);
        return true;
    }
    bool end_object()
    {
        settleRepeatedKeys (containers.back()->template get_ref<Object&>());
        containers.pop_back();
        return true;
    }
    bool end_array()
    {
        containers.pop_back();
        return true;
    }
    template <typename Exception>
    bool parse_error (std::size_t, const std::string&, const Exception& error)
    {
        throw error;
    }

private:
    using Object = typename Json::object_t;
    using Members = typename Object::Container;   // the ordered object's plain vector of members

    bool place (Json&& value)
    {
        add (std::move (value));
        return true;
    }

    // Every value counts, containers too, and the count stops the parse at
    // once: an attack costs no more than a document at the bound.
    Json* add (Json&& value)
    {
        if (++values > limits.maxValues)
            throw JsonLimitExceeded ("JSON document holds more than " + std::to_string (limits.maxValues) + " values");

        if (containers.empty())
        {
            root = std::move (value);
            return &root;
        }

        auto& parent = *containers.back();
        if (parent.is_array())
        {
            auto& elements = parent.template get_ref<typename Json::array_t&>();
            elements.push_back (std::move (value));
            return &elements.back();
        }

        // Appended without looking for the key (see settleRepeatedKeys).
        auto& members = static_cast<Members&> (parent.template get_ref<Object&>());
        members.emplace_back (std::move (pendingKey), std::move (value));
        return &members.back().second;
    }

    // Pointers to the open containers stay good: only the innermost one grows.
    bool open (typename Json::value_t kind)
    {
        if (containers.size() >= (std::size_t) std::max (limits.maxDepth, 0))
            throw JsonLimitExceeded ("JSON document nested deeper than " + std::to_string (limits.maxDepth) + " levels");
        containers.push_back (add (Json (kind)));
        return true;
    }

    static void settleRepeatedKeys (Object& object)
    {
        auto& members = static_cast<Members&> (object);
        if (members.size() < 2)
            return;

        // Stable, so each key's run lists its places in file order.
        std::vector<std::size_t> byKey (members.size());
        std::iota (byKey.begin(), byKey.end(), std::size_t { 0 });
        std::stable_sort (byKey.begin(), byKey.end(),
                          [&members] (std::size_t a, std::size_t b) { return members[a].first < members[b].first; });

        std::vector<bool> dropped;
        for (std::size_t start = 0; start < byKey.size();)
        {
            auto end = start + 1;
            while (end < byKey.size() && members[byKey[end]].first == members[byKey[start]].first)
                ++end;

            if (end - start > 1)
            {
                if (dropped.empty())
                    dropped.assign (members.size(), false);
                members[byKey[start]].second = std::move (members[byKey[end - 1]].second);
                for (auto later = start + 1; later < end; ++later)
                    dropped[byKey[later]] = true;
            }
            start = end;
        }
        if (dropped.empty())
            return;

        // The members' keys are const: the object is made again without the repeats.
        Members kept;
        kept.reserve (members.size());
        for (std::size_t i = 0; i < members.size(); ++i)
            if (! dropped[i])
                kept.emplace_back (members[i].first, std::move (members[i].second));
        members.swap (kept);
    }

    JsonLimits limits;
    Json root;
    std::vector<Json*> containers;
    String pendingKey;
    std::size_t values = 0;
};

// `text` parsed within `limits` into a document of type Json (an
// insertion-ordered nlohmann document). Throws the JSON library's own errors
// for text that is not JSON and JsonLimitExceeded past a limit.
template <typename Json>
Json buildJsonWithin (std::string_view text, JsonLimits limits)
{
    if (text.size() > limits.maxBytes)
        throw JsonLimitExceeded ("JSON document larger than " + std::to_string (limits.maxBytes) + " bytes");

    JsonBuilder<Json> builder (limits);
    Json::sax_parse (text.begin(), text.end(), &builder);
    return builder.take();
}
} // namespace quenta
