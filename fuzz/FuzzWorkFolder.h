#pragma once

// A fuzz target's own folder for the files its inputs become: made fresh under
// $TMPDIR (else /tmp) and removed with everything in it when the process ends,
// so that runs leave nothing behind.

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace FuzzWorkFolder {

inline std::vector<std::string>& Folders() {
    static std::vector<std::string>* folders = new std::vector<std::string>;  // read at exit, after the statics go
    return *folders;
}

inline int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

inline void RemoveAll() {
    for (const std::string& folder : Folders()) nftw(folder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Makes "<$TMPDIR or /tmp>/<name>-XXXXXX" and returns its path, without a trailing slash; aborts when it cannot,
// since no input could then be tried.
inline std::string Make(const char* name) {
    const char* base = getenv("TMPDIR");
    std::string folder = std::string(base && *base ? base : "/tmp") + "/" + name + "-XXXXXX";
    if (!mkdtemp(&folder[0])) abort();
    if (Folders().empty()) atexit(RemoveAll);
    Folders().push_back(folder);
    return folder;
}

}  // namespace FuzzWorkFolder
