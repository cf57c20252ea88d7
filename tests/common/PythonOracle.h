/*
 * Python as an outside oracle for tests: runs a script with Debian's /usr/bin/python3 on an
 * input file and hands back what it printed.  The script gets the input file's path as its
 * first argument, so inputs of any size and any bytes pass without quoting.
 */
#ifndef KP_TESTS_PYTHONORACLE_H
#define KP_TESTS_PYTHONORACLE_H

#include <fstream>
#include <sstream>
#include <string>

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace kptest {

inline const char kPython[] = "/usr/bin/python3";

/* Runs the script on the input; true when Python ended with status 0. */
inline bool RunPython(const std::string &script, const std::string &input, std::string &output)
{
    char szIn[] = "/tmp/kpt_oracle_inXXXXXX";
    char szOut[] = "/tmp/kpt_oracle_outXXXXXX";
    int fdIn = mkstemp(szIn);
    int fdOut = mkstemp(szOut);
    if (fdIn < 0 || fdOut < 0) {
        if (fdIn >= 0) {
            close(fdIn);
            unlink(szIn);
        }
        if (fdOut >= 0) {
            close(fdOut);
            unlink(szOut);
        }
        return false;
    }
    bool fOk = write(fdIn, input.data(), input.size()) == static_cast<ssize_t>(input.size());
    close(fdIn);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fdOut, 1);
    const char *argv[] = {kPython, "-c", script.c_str(), szIn, nullptr};
    pid_t pid = 0;
    int status = -1;
    if (fOk && posix_spawn(&pid, kPython, &actions, nullptr, const_cast<char **>(argv), environ) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fdOut);
    std::ifstream in(szOut, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    output = text.str();
    unlink(szIn);
    unlink(szOut);
    return fOk && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace kptest

#endif /* KP_TESTS_PYTHONORACLE_H */
