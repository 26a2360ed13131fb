#include "chain/Vst3HostContext.h"

#if JUCE_LINUX || JUCE_BSD
 #include <pluginterfaces/base/ipluginbase.h>

 #include <dlfcn.h>
 #include <sys/utsname.h>

namespace
{
// Where the framework's hosting finds a bundle's module on this machine.
juce::File moduleOfBundle (const juce::File& bundle)
{
    struct utsname machine {};
    if (uname (&machine) != 0)
        return {};
    return bundle.getChildFile ("Contents")
        .getChildFile (juce::String (machine.machine) + "-linux")
        .getChildFile (bundle.getFileNameWithoutExtension() + ".so");
}

void takeBackFrom (const juce::File& module)
{
    // Only a module that is still loaded: one that is not holds no context.
    void* handle = dlopen (module.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (handle == nullptr)
        return;

    using GetFactory = Steinberg::IPluginFactory* (*)();
    if (auto* getFactory = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory")))
    {
        // The factory of a loaded module is a shared one: this is a reference
        // of our own, released again below.
        if (auto* factory = getFactory())
        {
            void* third = nullptr;
            if (factory->queryInterface (Steinberg::IPluginFactory3_iid, &third) == Steinberg::kResultOk && third != nullptr)
            {
                auto* withContext = static_cast<Steinberg::IPluginFactory3*> (third);
                withContext->setHostContext (nullptr);
                withContext->release();
            }
            factory->release();
        }
    }
    dlclose (handle);
}
} // namespace

void takeHostContextBack (const juce::StringArray& vst3Bundles)
{
    for (const auto& bundle : vst3Bundles)
    {
        if (! juce::File::isAbsolutePath (bundle))
            continue;
        try
        {
            if (const auto module = moduleOfBundle (juce::File (bundle)); module != juce::File())
                takeBackFrom (module);
        }
        catch (...)
        {
            // A factory that throws keeps what it holds; the others are still asked.
        }
    }
}
#else
void takeHostContextBack (const juce::StringArray&) {}
#endif
