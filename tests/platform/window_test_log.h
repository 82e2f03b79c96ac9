// window_test_log.h -- the log of a window test process, read back by the tests
//
// The log is chosen once per process, so the first window test to ask names a file in a temp
// folder (unless VOKL_LOGFILE already chose one, which then is read). Tests take the text
// written since a mark.
#pragma once

#include "platform/vokl.h"
#include "tests/common/test_env.h"

#include <stdlib.h>

#include <string>

namespace vltest
{

inline const std::string &window_test_log_path(void)
{
    static TempDir dir("vl_window_log");
    static std::string path;
    if (path.empty()) {
        const char *env = getenv("VOKL_LOGFILE");
        if (env && env[0]) {
            path = env[0] == '>' ? env + (env[1] == '>' ? 2 : 1) : env;
        } else {
            path = dir / "lastlog.txt";
            vokl_log_set_file(path.c_str());
        }
    }
    return path;
}

// The log's length now, for log_since.
inline size_t log_mark(void)
{
    return read_file(window_test_log_path()).size();
}

inline std::string log_since(size_t mark)
{
    std::string all = read_file(window_test_log_path());
    return mark <= all.size() ? all.substr(mark) : all;
}

} // namespace vltest
