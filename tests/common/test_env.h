// test_env.h -- shared test helpers: temp folders, a throw-away home, saved variables, children
//
// Header-only, so any test folder can include it by path ("tests/common/test_env.h") without a
// library of its own. Nothing here touches the game's modules: a fixture that uses the file
// layer still calls files_shutdown itself once the variables point at its folders.
#pragma once

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace vltest
{

// A fresh folder under TMPDIR (or /tmp), removed with everything in it when the record goes.
struct TempDir {
    std::string path; // empty when the folder could not be made
    explicit TempDir(const char *tag = "vl_test")
    {
        const char *base = getenv("TMPDIR");
        std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/" + tag + "_XXXXXX";
        if (mkdtemp(&pattern[0])) path = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string file(const std::string &name) const { return path + "/" + name; }
    std::string operator/(const std::string &name) const { return file(name); }
};

// Keeps one environment variable's value and puts it back when the record goes; the second
// form also sets it (null unsets).
struct ScopedEnv {
    std::string name, old_value;
    bool was_set;
    explicit ScopedEnv(const char *variable) : name(variable)
    {
        const char *old = getenv(variable);
        was_set = old != nullptr;
        old_value = old ? old : "";
    }
    ScopedEnv(const char *variable, const char *value) : ScopedEnv(variable) { set(value); }
    ~ScopedEnv()
    {
        if (was_set)
            setenv(name.c_str(), old_value.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;
    void set(const char *value)
    {
        if (value)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
    }
};

// A home folder and a game-data folder in a temp dir, the way the file layer finds them:
// XDG_DATA_HOME = root/xdg (so the home folder is root/xdg/Velloran/) and VL_HOME = root/data.
// Both folders exist; the variables are restored afterwards.
struct TestHome {
    TempDir root;
    std::string home, data; // search folders 0 and 1, each ending in "/"
    ScopedEnv xdg, vl_home;
    explicit TestHome(const char *tag = "vl_home")
        : root(tag), home(root / "xdg/Velloran/"), data(root / "data/"),
          xdg("XDG_DATA_HOME", (root / "xdg").c_str()), vl_home("VL_HOME", (root / "data").c_str())
    {
        std::error_code ec;
        std::filesystem::create_directories(home, ec);
        std::filesystem::create_directories(data, ec);
    }
};

// The whole file as bytes, or "<missing>" when it cannot be read.
inline std::string read_file(const std::string &path)
{
    std::string out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return "<missing>";
    char block[4096];
    for (size_t n; (n = fread(block, 1, sizeof block, f)) > 0;)
        out.append(block, n);
    fclose(f);
    return out;
}

// Writes the bytes, creating the folders of the path; a failure fails the running test.
inline void write_file(const std::string &path, const std::string &bytes)
{
    std::error_code ec;
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        ADD_FAILURE() << "cannot write " << path;
        return;
    }
    if (fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) ADD_FAILURE() << path;
    if (fclose(f) != 0) ADD_FAILURE() << path;
}

// A test of what a run fixes once (the log file named by its first entry, VOKL_OPTIONS read at
// the first query) needs a process in which no other test came first: a child forked from one
// that opened a window inherits its log and options. ctest runs every test in a process of its
// own; when a whole test program runs in one process, the test is run again by itself, in a new
// process of the same program, and its result is that run's.
// True: this process runs only this test, go on. False: the run by itself is over (a failure
// is reported here, its output is above); return from the test.
inline bool alone_in_this_process()
{
    const ::testing::UnitTest *unit = ::testing::UnitTest::GetInstance();
    if (unit->test_to_run_count() == 1) return true;
    const ::testing::TestInfo *info = unit->current_test_info();
    std::string filter =
        std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        ADD_FAILURE() << "cannot find this test program to run " << info->name() << " alone";
        return false;
    }
    self[n] = 0;
    fflush(nullptr); // the child's output follows ours
    pid_t pid = fork();
    if (pid == 0) {
        execl(self, self, filter.c_str(), (char *)nullptr);
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) status = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << info->test_suite_name() << "." << info->name() << " failed when run by itself";
    return false;
}

// Runs body in a forked child (for what is fixed once per process: the log file, the options,
// resource limits) and returns the text it produced, or "child failed" when the child did not
// end normally. The child leaves with _exit, so it never runs the parent's destructors.
inline std::string run_in_child(const std::function<std::string()> &body)
{
    int fds[2];
    if (pipe(fds) != 0) return "child failed";
    fflush(nullptr); // nothing buffered may be written twice
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return "child failed";
    }
    if (pid == 0) {
        close(fds[0]);
        std::string out = body();
        for (size_t done = 0; done < out.size();) {
            ssize_t n = write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) _exit(2);
            done += (size_t)n;
        }
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
    return out;
}

} // namespace vltest
