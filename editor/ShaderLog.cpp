/*
 * Finds the shader log in the user data folder and appends one normalised entry per call. It gives
 * up quietly when the folder is missing or the file will not open.
 */
#include "editor/ShaderLog.h"

#include "rules/UserDataFolder.h"

namespace quenta
{
juce::File shaderLogFile()
{
    return userDataFolderLocation().getChildFile ("tavelo_gl.log");
}

void appendShaderLog (const juce::String& errorLog)
{
    const auto file = shaderLogFile();
    if (! file.getParentDirectory().isDirectory())
        return;

    // The stream appends to what is there.
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return;
    // Turning "\r\n" into "\n" first means no line ends up with a doubled "\r".
    const auto entry = ("shader: " + errorLog.trimEnd() + "\n").replace ("\r\n", "\n").replace ("\n", "\r\n");
    out.writeText (entry, false, false, nullptr);
}
} // namespace quenta
