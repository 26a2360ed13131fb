#include "processor/WebAddressOpener.h"

#include <cstring>

namespace quenta
{
namespace
{
constexpr int kLongestAddress = 2048;

bool isAsciiLetterOrDigit (juce::juce_wchar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isHexDigit (juce::juce_wchar c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A host name (letters, digits, dots and hyphens, neither first), an IPv4
// address (which is one), or a bracketed IPv6 address.
bool isHost (const juce::String& host)
{
    if (host.startsWithChar ('['))
        return host.length() > 2 && host.endsWithChar (']')
            && host.substring (1, host.length() - 1).containsOnly ("0123456789abcdefABCDEF:.");

    if (host.isEmpty() || host.startsWithChar ('.') || host.startsWithChar ('-'))
        return false;
    for (auto c : host)
        if (! isAsciiLetterOrDigit (c) && c != '.' && c != '-')
            return false;
    return true;
}

// A TCP port: 0 to 65535, in at most five digits.
bool isPort (const juce::String& port)
{
    return port.isNotEmpty() && port.length() <= 5 && port.containsOnly ("0123456789") && port.getIntValue() <= 65535;
}

// The characters a path, query or fragment may hold, less those some
// programs' shells would act on ("$", "'", "(", ")", ";"): a download page
// needs none of them.
bool isPathCharacter (juce::juce_wchar c)
{
    return isAsciiLetterOrDigit (c) || juce::String ("-._~!&*+,=:@/?#%").containsChar (c);
}

bool isPathAndQuery (const juce::String& rest)
{
    if (rest.isNotEmpty() && ! juce::String ("/?#").containsChar (rest[0]))
        return false;

    for (int i = 0; i < rest.length(); ++i)
    {
        const auto c = rest[i];
        if (! isPathCharacter (c))
            return false;
        if (c == '%' && ! (i + 2 < rest.length() && isHexDigit (rest[i + 1]) && isHexDigit (rest[i + 2])))
            return false;
    }
    return true;
}

// An address as the log shows it: short, on one line.
juce::String forTheLog (const juce::String& address)
{
    juce::String shown;
    for (auto c : address.substring (0, 200))
        shown << (c < 0x20 || c == 0x7f ? (juce::juce_wchar) '?' : c);
    return shown.quoted();
}

juce::String schemeRemoved (const juce::String& address)
{
    for (const char* scheme : { "http://", "https://" })
        if (address.startsWithIgnoreCase (scheme))
            return address.substring ((int) std::strlen (scheme));
    return {};
}
} // namespace

bool isBrowsableAddress (const juce::String& address)
{
    if (address.length() > kLongestAddress)
        return false;

    const auto afterScheme = schemeRemoved (address);
    if (afterScheme.isEmpty())
        return false;

    const int authorityEnd = afterScheme.indexOfAnyOf ("/?#");
    const auto authority = authorityEnd < 0 ? afterScheme : afterScheme.substring (0, authorityEnd);
    const auto rest = authorityEnd < 0 ? juce::String() : afterScheme.substring (authorityEnd);

    // An IPv6 host holds colons of its own: the port follows its bracket.
    const int portColon = authority.startsWithChar ('[') ? authority.indexOf (authority.indexOfChar (']'), ":")
                                                          : authority.indexOfChar (':');
    const auto host = portColon < 0 ? authority : authority.substring (0, portColon);
    if (! isHost (host))
        return false;
    if (portColon >= 0 && ! isPort (authority.substring (portColon + 1)))
        return false;

    return isPathAndQuery (rest);
}

juce::StringArray browserCommand (const juce::String& address)
{
   #if JUCE_MAC
    return { "/usr/bin/open", address };
   #else
    return { "xdg-open", address };
   #endif
}

juce::String openWebAddress (const juce::String& address, const juce::String& fallback, const ProgramStarter& start)
{
    auto opened = address;
    if (! isBrowsableAddress (address))
    {
        if (address.isNotEmpty())
            juce::Logger::writeToLog ("Quenta: not opening " + forTheLog (address)
                                      + ", which is no well-formed http or https address; opening "
                                      + fallback + " instead");
        opened = fallback;
    }

    // The fallback is ours, but it passes the same gate.
    if (! isBrowsableAddress (opened) || ! start || ! start (browserCommand (opened)))
        return {};
    return opened;
}
} // namespace quenta
