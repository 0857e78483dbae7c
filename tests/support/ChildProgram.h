#pragma once

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

/** A program started by a test, its standard output and error read through one
    pipe, its standard input a pipe kept open until closeInput() (a program
    that quits at the end of its input runs till then). It is killed when the
    test process dies and when this object goes. */
class ChildProgram
{
public:
    /** What the program is given besides its arguments. */
    struct Options
    {
        std::vector<std::string> environment; // NAME=value, over the test's own
        rlim_t fileSizeLimit = RLIM_INFINITY; // bytes: a full disk, the same on any machine
    };

    explicit ChildProgram (const std::vector<std::string>& args)
        : ChildProgram (args, Options {})
    {
    }

    ChildProgram (const std::vector<std::string>& args, const Options& options)
    {
        // Everything the child needs is made here: between fork and exec a
        // process with other threads may only make system calls, as a lock
        // another thread held at the fork (the allocator's, the
        // environment's) is never released in the child.
        const auto program = findProgram (args.at (0));
        std::vector<char*> argv;

        for (const auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));

        argv.push_back (nullptr);
        auto environment = environmentFor (options.environment);
        std::vector<char*> envp;

        for (auto& e : environment)
            envp.push_back (e.data());

        envp.push_back (nullptr);
        const rlimit fileSize { options.fileSizeLimit, options.fileSizeLimit };
        int fds[2], inputFds[2];

        if (pipe2 (fds, O_CLOEXEC) != 0 || pipe2 (inputFds, O_CLOEXEC) != 0)
            return;

        pid = fork();

        if (pid == 0)
        {
            prctl (PR_SET_PDEATHSIG, SIGKILL);
            dup2 (inputFds[0], STDIN_FILENO);
            dup2 (fds[1], STDOUT_FILENO);
            dup2 (fds[1], STDERR_FILENO);

            if (options.fileSizeLimit != RLIM_INFINITY && setrlimit (RLIMIT_FSIZE, &fileSize) != 0)
                _exit (127);

            execve (program.c_str(), argv.data(), envp.data());
            _exit (127);
        }

        close (fds[1]);
        close (inputFds[0]);
        output = fds[0];
        input = inputFds[1];
    }

    ~ChildProgram()
    {
        if (running())
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }

        closeInput();

        if (output >= 0)
            close (output);
    }

    void closeInput()
    {
        if (input >= 0)
            close (input);

        input = -1;
    }

    bool started() const { return pid > 0; }
    pid_t processId() const { return pid; }

    /** Reads what the program wrote until the text contains `wanted` (from
        the position given on), it closes its output, or the time is up. */
    bool waitForOutput (const std::string& wanted, std::chrono::milliseconds timeout, size_t from = 0)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;

        while (text.find (wanted, from) == std::string::npos)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (end - std::chrono::steady_clock::now());

            if (left.count() <= 0 || output < 0)
                return false;

            readSome (static_cast<int> (left.count()));
        }

        return true;
    }

    /** Sends the signal; false when it could not be sent. */
    bool signal (int number) const { return kill (pid, number) == 0; }

    /** The exit status, or -1 when the program has not ended within the time
        (or ended by a signal). Everything it wrote is read. */
    int waitForExit (std::chrono::milliseconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;

        while (running())
        {
            if (std::chrono::steady_clock::now() > end)
                return -1;

            if (! readSome (10))
                usleep (1000);
        }

        while (readSome (0))
        {
        }

        return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }

    const std::string& everything() const { return text; }

    /** The signal that ended the program, or 0 when it exited (or runs). */
    int endingSignal() const { return exited && WIFSIGNALED (status) ? WTERMSIG (status) : 0; }

    /** The most memory the program held at once, in kilobytes, once it has
        ended. The kernel counts in the test process's own at the moment the
        program was started, so a bound on this bounds both. */
    long peakKilobytes() const { return usage.ru_maxrss; }

private:
    /** The file a name without a slash runs, searched along PATH as a shell
        does; the name itself when none is found, which exec then refuses. */
    static std::string findProgram (const std::string& name)
    {
        const auto* const path = std::getenv ("PATH");

        if (name.find ('/') != std::string::npos || path == nullptr)
            return name;

        for (std::string_view rest (path); ! rest.empty();)
        {
            const auto end = std::min (rest.find (':'), rest.size());
            const auto folder = end == 0 ? std::string (".") : std::string (rest.substr (0, end));
            const auto candidate = folder + "/" + name;

            if (access (candidate.c_str(), X_OK) == 0)
                return candidate;

            rest.remove_prefix (std::min (end + 1, rest.size()));
        }

        return name;
    }

    /** The test's own environment, with the given NAME=value entries in
        place of its own of those names. */
    static std::vector<std::string> environmentFor (const std::vector<std::string>& given)
    {
        const auto nameOf = [] (std::string_view entry)
        { return entry.substr (0, entry.find ('=')); };
        std::vector<std::string> result;

        for (auto** e = environ; *e != nullptr; ++e)
            if (std::none_of (given.begin(), given.end(), [&] (const std::string& g)
                              { return nameOf (g) == nameOf (*e); }))
                result.emplace_back (*e);

        result.insert (result.end(), given.begin(), given.end());
        return result;
    }

    bool running()
    {
        if (pid <= 0 || exited)
            return false;

        if (wait4 (pid, &status, WNOHANG, &usage) == pid)
            exited = true;

        return ! exited;
    }

    /** Reads what is there within the time; false on nothing or the end. */
    bool readSome (int timeoutMs)
    {
        pollfd p { output, POLLIN, 0 };

        if (output < 0 || poll (&p, 1, timeoutMs) <= 0)
            return false;

        char buffer[4096];
        const auto n = read (output, buffer, sizeof (buffer));

        if (n <= 0)
        {
            close (output);
            output = -1;
            return false;
        }

        text.append (buffer, static_cast<size_t> (n));
        return true;
    }

    pid_t pid = -1;
    int output = -1;
    int input = -1;
    int status = 0;
    bool exited = false;
    rusage usage {};
    std::string text;
};
