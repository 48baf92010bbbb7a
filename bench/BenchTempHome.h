#pragma once

// A home folder of the benchmark's own: a fresh temporary folder (under $TMPDIR, else /tmp) made HOME, so that
// the player's folders and its cache live there; removed with everything in it when the object goes.

#include <ftw.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

class BenchTempHome {
public:
    // Makes the folder from the prefix (such as "bench-cache") and points HOME at it; aborts when it cannot.
    explicit BenchTempHome(const char* prefix) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        if (!mkdtemp(name.data())) std::abort();
        sFolder = name.data();
        setenv("HOME", sFolder.c_str(), 1);
        unsetenv("XDG_DATA_HOME");
    }
    ~BenchTempHome() {
        nftw(sFolder.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); },
             8, FTW_DEPTH | FTW_PHYS);
    }
    BenchTempHome(const BenchTempHome&) = delete;
    BenchTempHome& operator=(const BenchTempHome&) = delete;

    // Returns the folder, without a trailing "/".
    const std::string& Folder() const { return sFolder; }

private:
    std::string sFolder;
};
