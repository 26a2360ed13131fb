#include "rules/RulebookFile.h"

#include "rules/BoundedJson.h"
#include "rules/UserDataFolder.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace
{
// Rulebooks are a few kilobytes and a handful of levels deep.
constexpr quenta::JsonLimits kRulebookLimits { 16 * 1024 * 1024, 32 };

std::filesystem::path toFileSystemPath (const juce::File& file)
{
   #if JUCE_WINDOWS
    return std::filesystem::path (file.getFullPathName().toWideCharPointer());
   #else
    return std::filesystem::path (file.getFullPathName().toStdString());
   #endif
}
} // namespace

juce::File rulebooksFolder()
{
    return userDataFolder().getChildFile ("rulebooks");
}

bool isValidStyleId (const juce::String& styleId)
{
    return styleId.isNotEmpty()
        && ! styleId.containsChar ('/')
        && ! styleId.containsChar ('\\')
        && ! styleId.contains ("..");
}

juce::File rulebookFileForStyle (const juce::String& styleId)
{
    if (! isValidStyleId (styleId))
        return {};

    // Joined as text rather than through getChildFile, which would read a
    // leading '~' as the home folder.
    return juce::File (rulebooksFolder().getFullPathName() + juce::File::getSeparatorString() + styleId + ".json");
}

std::string rulebookFileStem (const std::string& path)
{
    const auto slash = path.find_last_of ("/\\");
    auto fileName = slash == std::string::npos ? path : path.substr (slash + 1);
    const auto dot = fileName.find_last_of ('.');
    if (dot != std::string::npos)
        fileName.erase (dot);
    return fileName;
}

Rulebook loadRulebookFile (const std::string& path)
{
   #if JUCE_WINDOWS
    std::ifstream stream (std::filesystem::u8path (path), std::ios::binary);
   #else
    std::ifstream stream (path, std::ios::binary);
   #endif
    if (! stream.is_open())
        throw std::runtime_error ("Rulebook: cannot open " + path);

    // Read in chunks up to one byte past the bound, so a file that is too
    // large is told from one that is exactly at it without reading it all.
    std::string text;
    char chunk[16384];
    while (text.size() <= kRulebookLimits.maxBytes
           && stream.read (chunk, (std::streamsize) sizeof (chunk)).gcount() > 0)
        text.append (chunk, (std::size_t) stream.gcount());

    Rulebook book;
    book.document = quenta::parseJsonWithin (text, kRulebookLimits);
    // value() refuses a document that is not an object and a `name` that is not a string.
    book.name = book.document.value ("name", rulebookFileStem (path));
    return book;
}

bool isRegularRulebookFile (const juce::File& file)
{
    if (file == juce::File())
        return false;

    std::error_code error;
    return std::filesystem::is_regular_file (toFileSystemPath (file), error) && ! error;
}

juce::int64 fileModificationTimeMs (const juce::File& file)
{
    if (file == juce::File())
        return 0;

   #if JUCE_WINDOWS
    return file.exists() ? file.getLastModificationTime().toMilliseconds() : 0;
   #else
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return 0;

   #if JUCE_MAC || JUCE_IOS
    const auto& modified = info.st_mtimespec;
   #else
    const auto& modified = info.st_mtim;
   #endif
    return (juce::int64) modified.tv_sec * 1000 + (juce::int64) modified.tv_nsec / 1000000;
   #endif
}
