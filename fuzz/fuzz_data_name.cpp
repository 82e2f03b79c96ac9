// fuzz_data_name.cpp -- the check every outside name passes before it becomes a data name
#include "fuzz/fuzz_common.h"

#include "foundation/files/vfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string name((const char *)data, size);
    if (name.find('\0') != std::string::npos) return 0;
    if (!vfile_data_name_ok(name.c_str())) return 0;
    // an accepted name stays inside the data folders
    fuzz_check(name[0] != '/' && name.find('\\') == std::string::npos);
    fuzz_check(name != ".." && name.rfind("../", 0) != 0);
    fuzz_check(name.find("/../") == std::string::npos);
    fuzz_check(name.size() < 3 || name.compare(name.size() - 3, 3, "/..") != 0);
    for (unsigned char c : name)
        fuzz_check(c >= 32 && c != 127);
    return 0;
}
