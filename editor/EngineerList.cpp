#include "editor/EngineerList.h"

namespace quenta
{
juce::StringArray listEngineerIds (const juce::File& folder)
{
    juce::StringArray ids;
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return ids;

    // The framework's wildcard ignores case, but an engineer loads from
    // `<id>.json` exactly, so only that spelling is listed.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.json"))
        if (file.getFileName().endsWith (".json"))
            ids.addIfNotAlreadyThere (file.getFileNameWithoutExtension(), false);
    return ids;
}

juce::String engineerDisplayName (const juce::String& id)
{
    struct Named
    {
        const char* id;
        const char* name;
    };
    static constexpr Named named[] {
        { "tavelo", "TAVELO" }, { "ostrel", "TAVELO" }, { "vantiq", "Vantiq" },
        { "merulo", "Merulo" }, { "blank", "Start from Scratch" },
    };
    for (const auto& entry : named)
        if (id == entry.id)
            return entry.name;
    return id.replaceCharacter ('_', ' ');
}
} // namespace quenta
