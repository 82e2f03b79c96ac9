// window_test_log.h -- the log of a window test process, read back by the tests
//
// The log is chosen once per process, so the first window test to ask names a file in a temp
// folder (unless VOKL_LOGFILE already chose one, which then is read). Tests look for lines
// written since a mark.
#pragma once

#include "platform/vokl.h"
#include "tests/common/test_env.h"

#include <stdlib.h>

#include <string>

namespace vltest
{

// The log file's path, or "" when this process's log was chosen before any window test asked
// (a whole-binary run where an earlier test logged first); the log checks are then left out.
// ctest runs every test in a process of its own, where the log is always ours.
inline const std::string &window_test_log_path(void)
{
    static TempDir dir("vl_window_log");
    static std::string path;
    static bool tried = false;
    if (tried) return path;
    tried = true;
    const char *env = getenv("VOKL_LOGFILE");
    std::string p =
        env && env[0] ? (env[0] == '>' ? env + (env[1] == '>' ? 2 : 1) : env) : dir / "lastlog.txt";
    if (!env || !env[0]) vokl_log_set_file(p.c_str());
    vokl_log("window tests log here\n");
    if (read_file(p).find("window tests log here\n") != std::string::npos) path = p;
    return path;
}

// The log's length now, for log_since.
inline size_t log_mark(void)
{
    const std::string &path = window_test_log_path();
    return path.empty() ? 0 : read_file(path).size();
}

inline std::string log_since(size_t mark)
{
    const std::string &path = window_test_log_path();
    if (path.empty()) return "";
    std::string all = read_file(path);
    return mark <= all.size() ? all.substr(mark) : all;
}

// Expects text among the log lines written since mark, when the log is readable here.
#define EXPECT_LOGGED_SINCE(mark, text)                                                            \
    do {                                                                                           \
        if (!vltest::window_test_log_path().empty()) {                                             \
            std::string logged_ = vltest::log_since(mark);                                         \
            EXPECT_NE(logged_.find(text), std::string::npos) << logged_;                           \
        }                                                                                          \
    } while (0)

} // namespace vltest
