#include "chain/ThisPlugin.h"

#include <optional>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <dlfcn.h>
 #include <sys/stat.h>
 #include <sys/types.h>
#endif

// The build names the plug-in; a build without these names (a tool of its
// own) still refuses its own binary.
#ifndef QUENTA_THIS_PRODUCT_NAME
 #define QUENTA_THIS_PRODUCT_NAME ""
#endif
#ifndef QUENTA_THIS_MANUFACTURER_CODE
 #define QUENTA_THIS_MANUFACTURER_CODE ""
#endif
#ifndef QUENTA_THIS_PLUGIN_CODE
 #define QUENTA_THIS_PLUGIN_CODE ""
#endif
#ifndef QUENTA_THIS_LV2_URI
 #define QUENTA_THIS_LV2_URI ""
#endif

namespace quenta
{
namespace
{
const juce::String productName = QUENTA_THIS_PRODUCT_NAME;
const juce::String manufacturerCode = QUENTA_THIS_MANUFACTURER_CODE;
const juce::String pluginCode = QUENTA_THIS_PLUGIN_CODE;
const juce::String lv2Uri = QUENTA_THIS_LV2_URI;

bool buildNamesThePlugin()
{
    return productName.isNotEmpty() && manufacturerCode.length() == 4 && pluginCode.length() == 4;
}

// A four-character code as the framework's plug-in wrappers read it.
juce::uint32 fourCharCode (const juce::String& code)
{
    juce::uint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | (juce::uint32) (juce::uint8) code[i];
    return value;
}

// The framework's AudioUnit identifiers end in ",<plug-in code>,<maker code>".
bool isOurAudioUnit (const juce::String& identifier)
{
    return buildNamesThePlugin() && identifier.trim().endsWith ("," + pluginCode + "," + manufacturerCode);
}

bool isOurLv2Uri (const juce::String& identifier)
{
    return lv2Uri.isNotEmpty() && identifier.trim() == lv2Uri;
}

bool hasOurVst3BundleName (const juce::String& identifier)
{
    auto path = identifier.trim();
    while (path.length() > 1 && path.endsWithChar ('/'))
        path = path.dropLastCharacters (1);
    return buildNamesThePlugin() && juce::File::isAbsolutePath (path)
        && juce::File (path).getFileName().equalsIgnoreCase (productName + ".vst3");
}

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
struct FileIdentity
{
    dev_t device;
    ino_t inode;

    bool operator== (const FileIdentity& other) const { return device == other.device && inode == other.inode; }
};

std::optional<FileIdentity> identityOf (const juce::File& file)
{
    struct stat status {};
    if (::stat (file.getFullPathName().toRawUTF8(), &status) != 0 || ! S_ISREG (status.st_mode))
        return std::nullopt;
    return FileIdentity { status.st_dev, status.st_ino };
}

// The address this code runs at, to find its binary by.
void markerOfThisBinary() {}

#if JUCE_LINUX
// The mapping of this code in /proc/self/maps names the file it came from by
// its full path, whatever name the binary was loaded under (a program
// started by a relative name, a bundle reached through a link).
juce::File mappedFileOfThisCode()
{
    const auto address = (juce::uint64) (juce::pointer_sized_uint) &markerOfThisBinary;
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/self/maps").loadFileAsString());
    for (const auto& line : lines)
    {
        // start-end, permissions, offset, device, inode, then the path, which
        // may hold spaces of its own.
        auto rest = line;
        juce::StringArray fields;
        for (int k = 0; k < 5; ++k)
        {
            rest = rest.trimStart();
            fields.add (rest.upToFirstOccurrenceOf (" ", false, false));
            rest = rest.fromFirstOccurrenceOf (" ", false, false);
        }

        const auto start = (juce::uint64) fields[0].upToFirstOccurrenceOf ("-", false, false).getHexValue64();
        const auto end = (juce::uint64) fields[0].fromFirstOccurrenceOf ("-", false, false).getHexValue64();
        if (address >= start && address < end)
        {
            const auto path = rest.trim();
            return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
        }
    }
    return {};
}
#endif

std::optional<FileIdentity> thisBinary()
{
    static const auto found = []() -> std::optional<FileIdentity> {
       #if JUCE_LINUX
        if (const auto mapped = mappedFileOfThisCode(); mapped != juce::File())
            return identityOf (mapped);
       #endif
        Dl_info info {};
        if (::dladdr ((const void*) &markerOfThisBinary, &info) != 0 && info.dli_fname != nullptr
            && juce::File::isAbsolutePath (info.dli_fname))
            return identityOf (juce::File (info.dli_fname));
        return std::nullopt;
    }();
    return found;
}

// The module files a VST3 identifier may stand for: the file itself, or the
// files of a bundle's architecture folders (Contents/x86_64-linux/*.so,
// Contents/MacOS/*).
juce::Array<juce::File> modulesNamedBy (const juce::File& moduleOrBundle)
{
    if (moduleOrBundle.existsAsFile())
        return { moduleOrBundle };

    juce::Array<juce::File> modules;
    for (const auto& folder : moduleOrBundle.getChildFile ("Contents").findChildFiles (juce::File::findDirectories, false))
        modules.addArray (folder.findChildFiles (juce::File::findFiles, false));
    return modules;
}
#endif
} // namespace

int thisPluginVst3UniqueId()
{
    if (! buildNamesThePlugin())
        return 0;

    // The class id the framework's VST3 wrapper gives the plug-in's
    // component, hashed as its VST3 hosting hashes a class id.
    const juce::uint32 classId[] { 0xABCDEF01u, 0x9182FAEBu, fourCharCode (manufacturerCode), fourCharCode (pluginCode) };
    juce::uint32 hash = 0;
    for (auto part : classId)
        hash = hash * 31u + part;
    return (int) hash;
}

bool isThisModule (const juce::File& moduleOrBundle)
{
   #if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    const auto ours = thisBinary();
    if (! ours.has_value())
        return false;
    for (const auto& module : modulesNamedBy (moduleOrBundle))
        if (identityOf (module) == ours)
            return true;
   #else
    juce::ignoreUnused (moduleOrBundle);
   #endif
    return false;
}

bool namesThisPlugin (const juce::String& formatName, const juce::String& identifier)
{
    if (formatName == "LV2")
        return isOurLv2Uri (identifier);
    if (formatName == "AudioUnit")
        return isOurAudioUnit (identifier);
    if (formatName == "VST3")
        return hasOurVst3BundleName (identifier)
            || (juce::File::isAbsolutePath (identifier.trim()) && isThisModule (juce::File (identifier.trim())));
    return false;
}

bool describesThisPlugin (const juce::PluginDescription& description)
{
    if (description.pluginFormatName == "VST3")
        return (buildNamesThePlugin() && description.uniqueId == thisPluginVst3UniqueId())
            || namesThisPlugin ("VST3", description.fileOrIdentifier);
    return namesThisPlugin (description.pluginFormatName, description.fileOrIdentifier);
}

juce::String thisPluginRefusal()
{
    return (productName.isNotEmpty() ? productName : juce::String ("that plug-in")) + " is this plug-in itself, not another effect";
}
} // namespace quenta
