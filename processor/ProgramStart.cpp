#include "processor/ProgramStart.h"

#include "rules/BackgroundWork.h"

#include <string>
#include <vector>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <cerrno>
 #include <csignal>
 #include <fcntl.h>
 #include <spawn.h>
 #include <sys/wait.h>

extern char** environ;
#endif

namespace quenta
{
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
namespace
{
// How often the collecting job looks whether the program has ended.
constexpr int kReapPollMs = 50;

// A program that ended is collected, so it does not linger as a zombie of the
// host's process. An opener that waits for the browser it started may run for
// hours: the job only looks now and then, and leaves it at shut-down.
void collectWhenDone (pid_t child)
{
    const auto job = BackgroundWork::start ("quenta-program", [child] (StopToken& stop) {
        while (! stop.stopRequested())
        {
            const auto ended = ::waitpid (child, nullptr, WNOHANG);
            if (ended == child || (ended < 0 && errno != EINTR))
                return;
            juce::Thread::sleep (kReapPollMs);
        }
    });
    juce::ignoreUnused (job);
}
} // namespace

bool startProgram (const juce::StringArray& arguments)
{
    if (arguments.isEmpty() || arguments[0].isEmpty())
        return false;

    std::vector<std::string> owned;
    for (const auto& argument : arguments)
        owned.push_back (argument.toStdString());
    std::vector<char*> argv;
    for (auto& argument : owned)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

    // Posix spawn rather than fork: a host's process may be huge and busy
    // with threads, and the child runs none of our code before its program.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init (&actions) != 0)
        return false;
    if (posix_spawnattr_init (&attributes) != 0)
    {
        posix_spawn_file_actions_destroy (&actions);
        return false;
    }

    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);

    // The host's blocked signals and the signals it ignores are no business
    // of the program's.
    sigset_t none, reset;
    sigemptyset (&none);
    sigemptyset (&reset);
    sigaddset (&reset, SIGPIPE);
    sigaddset (&reset, SIGCHLD);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &reset);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = 0;
    const int failed = posix_spawnp (&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
    if (failed != 0)
        return false;

    collectWhenDone (child);
    return true;
}
#else
bool startProgram (const juce::StringArray& arguments)
{
    // The framework's child process takes an argument list and starts the
    // program itself, with no shell in between.
    juce::ChildProcess process;
    return ! arguments.isEmpty() && process.start (arguments, 0);
}
#endif
} // namespace quenta
