#pragma once

// What the cache's fuzz targets and their seed writer share: a home folder
// of their own, so that the cache never reaches the user's, and the record
// layout of the body processor target.

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "EngineCore/LowLevel/Core/FileUtils.h"

namespace CacheFuzz {

// Kinds of the body target's records: u8 kind, u16 length (low byte first), then that many bytes.
enum RecordKind : unsigned char {
    kRecordHeader = 0,  // a first call: the bytes are the response header, with an empty body
    kRecordData = 1,    // body bytes
    kRecordDone = 2,    // the last body bytes
    kRecordFailed = 3,  // a failed response
    kRecordRemove = 4,  // the engine removes the file
    kRecordRead = 5,    // the engine reads (drains a stream) and closes the file
};

inline std::string& HomeFolder() {
    static std::string home;
    return home;
}

inline void RemoveHome() {
    Veltane::EngineCore::FileUtils::DeleteDirectory(Veltane::EngineCore::String(HomeFolder().c_str()), true);
}

// Points HOME into a fresh folder for the life of the process, removed at exit; returns it ("" when none could
// be made).
inline const std::string& PrivateHome() {
    std::string& home = HomeFolder();
    if (home.empty()) {
        // In memory where the system offers it: every input writes and reads a file there.
        const char* tmp = getenv("TMPDIR");
        std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::string(tmp && *tmp ? tmp : "/tmp");
        pattern += "/veltane-cache-fuzz-XXXXXX";
        if (mkdtemp(&pattern[0])) {
            home = pattern;
            atexit(RemoveHome);
            setenv("HOME", home.c_str(), 1);
            unsetenv("XDG_DATA_HOME");
        }
    }
    return home;
}

// Appends one record to a body target input.
inline void AppendRecord(std::string& input, RecordKind kind, const std::string& bytes) {
    input += char(kind);
    input += char(bytes.size() & 0xFF);
    input += char((bytes.size() >> 8) & 0xFF);
    input += bytes;
}

}  // namespace CacheFuzz
