#pragma once

// Runs the curl command (its own Digest and Basic code) and returns what it printed.

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace devsim::test {

struct CurlResult
{
    int exitCode = -1; // curl's exit code (7 refused, 28 time-out)
    int httpStatus = 0; // 0 when no answer
    std::string body;
};

// curl -s <args...> -w '\n%{http_code}'
inline CurlResult runCurl(std::vector<std::string> args)
{
    args.insert(args.begin(), {"curl", "-s", "-w", "\n%{http_code}"});
    int out[2];
    if (pipe(out) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp("curl", argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    CurlResult r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const size_t nl = text.rfind('\n');
    if (nl != std::string::npos) {
        r.httpStatus = std::atoi(text.c_str() + nl + 1);
        r.body = text.substr(0, nl);
    }
    return r;
}

} // namespace devsim::test
