// spawn.h -- starting a program of ours (the game, an X server) with a few environment
// variables of its own
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

extern char **environ;

namespace vltest
{

// This process's environment with every "NAME=value" of env in place of an inherited NAME.
inline std::vector<std::string> environment_with(const std::vector<std::string> &env)
{
    std::vector<std::string> all;
    for (char **e = environ; *e; e++) {
        std::string entry = *e;
        bool replaced = false;
        for (const std::string &v : env)
            replaced |= entry.compare(0, v.find('=') + 1, v, 0, v.find('=') + 1) == 0;
        if (!replaced) all.push_back(entry);
    }
    all.insert(all.end(), env.begin(), env.end());
    return all;
}

// Starts args[0] (looked up on PATH) in environment_with(env), with the file actions when
// given. Returns the pid, or -1.
inline pid_t spawn_with(std::vector<std::string> args, const std::vector<std::string> &env,
                        const posix_spawn_file_actions_t *actions = nullptr)
{
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::vector<std::string> envs = environment_with(env);
    std::vector<char *> envp;
    for (std::string &e : envs)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    return pid;
}

} // namespace vltest
