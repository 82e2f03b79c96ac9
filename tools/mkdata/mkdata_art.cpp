// mkdata_art.cpp -- the ".saf" archive writer and "art.saf", which several generator files fill
//
// Art tuned by eye lives in "art.saf" so that the checked "zzzz.saf" keeps its digest. Any
// generator file adds members with art_add; the archive is written once at the end with its
// members in name order, so its bytes do not depend on the order the files add them in.
#include "tools/mkdata/mkdata_local.h"

#include <algorithm>

static std::vector<ArchiveFile> s_art; // members of "art.saf" added so far

std::string saf_bytes(const std::vector<ArchiveFile> &members)
{
    std::string out;
    for (const ArchiveFile &m : members)
        out += std::to_string(m.bytes.size()) + " " + m.name + "\n";
    out += "-\n";
    for (const ArchiveFile &m : members)
        out += m.bytes;
    return out;
}

void art_add(const std::vector<ArchiveFile> &members)
{
    s_art.insert(s_art.end(), members.begin(), members.end());
}

std::string art_archive_bytes(void)
{
    std::vector<ArchiveFile> sorted = s_art;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ArchiveFile &a, const ArchiveFile &b) { return a.name < b.name; });
    return saf_bytes(sorted);
}
