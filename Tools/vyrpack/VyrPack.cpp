// vyrpack: the pack tool of game developers.
//   vyrpack build FOLDER PACK [--label TEXT] [--scramble] [--raw PATTERN]...
//   vyrpack list PACK
//   vyrpack extract PACK NAME [OUT]
// Errors are one line on standard error and a non-zero exit status.

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/PakFile.h"

using namespace Veltane::EngineCore;

namespace {

const int kExitFailure = 1;
const int kExitUsage = 2;
// The header keeps this many characters of a label; the rest never reaches the pack.
const size_t kLabelLength = 8;
const char* const kUsage =
    "usage: vyrpack build FOLDER PACK [--label TEXT] [--scramble] [--raw PATTERN]... | list PACK | extract PACK NAME "
    "[OUT]";

// The engine's last error, reported in place of a vaguer message of the tool's.
std::string& LastEngineError() {
    static std::string sError;
    return sError;
}

int Fail(const std::string& message) {
    const std::string& engineError = LastEngineError();
    fprintf(stderr, "vyrpack: %s\n", engineError.empty() ? message.c_str() : engineError.c_str());
    return kExitFailure;
}

int Usage() {
    fprintf(stderr, "%s\n", kUsage);
    return kExitUsage;
}

bool IsFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Collects the regular files under `folder`, as names relative to `root` with "/", in byte order. Links to
// folders are not followed, so a link loop cannot trap the walk.
bool ListFiles(const std::string& root, const std::string& relative, std::vector<std::string>& names) {
    const std::string folder = root + relative;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    std::vector<std::string> children;
    while (const dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) children.push_back(entry->d_name);
    }
    closedir(dir);
    std::sort(children.begin(), children.end());
    for (const std::string& child : children) {
        const std::string name = relative + child;
        struct stat info;
        if (lstat((root + name).c_str(), &info) != 0) return false;
        if (S_ISDIR(info.st_mode)) {
            if (!ListFiles(root, name + "/", names)) return false;
        } else if (S_ISREG(info.st_mode) || (S_ISLNK(info.st_mode) && stat((root + name).c_str(), &info) == 0 &&
                                              S_ISREG(info.st_mode))) {
            names.push_back(name);
        }
    }
    return true;
}

bool MatchesAny(const std::string& name, const std::vector<std::string>& patterns) {
    for (const std::string& pattern : patterns)
        if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0) return true;
    return false;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Builds the pack in a fresh folder beside PACK, then moves it to PACK in one step.
int Build(int argc, char** argv) {
    std::string folder, pack, label;
    bool scramble = false;
    std::vector<std::string> rawPatterns;
    std::vector<std::string> positional;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--scramble") {
            scramble = true;
        } else if (argument == "--label" && i + 1 < argc) {
            label = argv[++i];
        } else if (argument == "--raw" && i + 1 < argc) {
            rawPatterns.push_back(argv[++i]);
        } else if (argument.compare(0, 2, "--") == 0) {
            return Usage();
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.size() != 2) return Usage();
    folder = positional[0];
    pack = positional[1];
    // The builder names its file after the label: only what the header keeps is handed to it (the pack's bytes
    // are the same), so that a long label cannot make a name the file system refuses.
    const size_t first = label.find_first_not_of(' ');
    label = first == std::string::npos ? std::string() : label.substr(first, kLabelLength);
    if (label.find('/') != std::string::npos) return Fail("a label cannot hold '/'");
    if (!IsFolder(folder)) return Fail("'" + folder + "' is not a folder");
    if (folder.back() != '/') folder += '/';
    std::vector<std::string> names;
    if (!ListFiles(folder, "", names)) return Fail("cannot list the files under '" + folder + "'");

    Kernel::GetInstance()->SetWorkPath(folder.c_str());
    PakFile builder;
    builder.SetName("pack");
    for (const std::string& name : names)
        if (!builder.AddFile(name.c_str(), MatchesAny(name, rawPatterns))) return Fail("cannot add '" + name + "'");

    std::string work = FolderOf(pack) + "/.vyrpackXXXXXX";
    if (!mkdtemp(&work[0])) return Fail("cannot write in the folder of '" + pack + "'");
    const bool built = builder.BuildPakFile(label.c_str(), work.c_str(), false, scramble);
    std::string produced = work + "/pack";
    if (!builder.GetLabel().IsEmpty()) produced += std::string("-") + builder.GetLabel().CStr();
    produced += ".zvk";
    const bool moved = built && rename(produced.c_str(), pack.c_str()) == 0;
    remove(produced.c_str());
    rmdir(work.c_str());
    if (!built) return Fail("cannot build '" + pack + "'");
    if (!moved) return Fail("cannot write '" + pack + "'");
    return 0;
}

bool LoadPack(const char* path, PakFile& pak) {
    if (!pak.LoadPakFile(path, false, nullptr, String(), 0)) return false;
    pak.SetUsePakSystem(true);
    return true;
}

// Whether the name holds a NUL byte: no file can bear such a name, and everything after it would be lost.
bool HoldsNul(const String& name) {
    return name.GetLength() > 0 && memchr(name.GetBuffer(), 0, name.GetLength()) != nullptr;
}

// Lists every entry; an entry whose name holds a NUL byte is reported as damaged on standard error instead, and
// the list then ends with a failure.
int List(int argc, char** argv) {
    if (argc != 1) return Usage();
    PakFile pak;
    if (!LoadPack(argv[0], pak)) return Fail(std::string("cannot read the pack '") + argv[0] + "'");
    bool damaged = false;
    for (u32 i = 0; i < pak.GetEntryCount(); ++i) {
        const PakFile::PakFileEntry& entry = pak.GetEntryAt(i);
        if (HoldsNul(entry.sName)) {
            fprintf(stderr, "vyrpack: entry '%s' is damaged: its name holds a NUL byte\n",
                    FileUtils::EscapeName(entry.sName).CStr());
            damaged = true;
            continue;
        }
        const bool raw = entry.iFlags & PakFile::kEntryRaw;
        const bool merged = entry.iFlags & PakFile::kEntryMerged;
        const char* flags = raw ? (merged ? "raw,merged" : "raw") : (merged ? "merged" : "-");
        printf("%s\t%u\t%u\t%s\n", FileUtils::EscapeName(entry.sName).CStr(), entry.iRealSize, entry.iStoredSize,
               flags);
    }
    if (fflush(stdout) != 0) return Fail("cannot write the list");
    return damaged ? kExitFailure : 0;
}

// Reads an entry's bytes: raw entries in one window, checked here since windows are not.
bool ReadEntry(PakFile& pak, const PakFile::PakFileEntry& entry, Buffer& out) {
    u32 realSize = 0;
    if (!(entry.iFlags & PakFile::kEntryRaw)) return pak.OpenFile(entry.sName, &out, realSize, 0, 0);
    if (entry.iStoredSize == 0) return true;
    return pak.OpenFile(entry.sName, &out, realSize, 0, entry.iStoredSize) && out.GetSize() == entry.iStoredSize &&
           Crc32::Compute(out.GetSize(), out.GetData()) == entry.iStoredCRC;
}

// Writes the bytes to `path` whole or not at all: a failed write leaves whatever stood there. Only a regular file is
// replaced (keeping its permissions): a folder, a link or a device at `path` is refused, since writing through it
// would reach another file than the one named.
bool WriteOut(const std::string& path, const Buffer& bytes, std::string& error) {
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        error = "'" + path + "' is not a regular file";
        return false;
    }
    if (FileUtils::SaveFile(String(path.c_str()), bytes)) return true;
    error = "cannot write '" + path + "'";
    return false;
}

int Extract(int argc, char** argv) {
    if (argc != 2 && argc != 3) return Usage();
    PakFile pak;
    if (!LoadPack(argv[0], pak)) return Fail(std::string("cannot read the pack '") + argv[0] + "'");
    const PakFile::PakFileEntry* entry = pak.GetEntry(argv[1]);
    if (!entry) return Fail(std::string("no entry '") + argv[1] + "' in '" + argv[0] + "'");
    Buffer bytes;
    if (!ReadEntry(pak, *entry, bytes)) return Fail(std::string("entry '") + argv[1] + "' is damaged");
    if (argc == 3) {
        std::string error;
        return WriteOut(argv[2], bytes, error) ? 0 : Fail(error);
    }
    if (bytes.GetSize() && fwrite(bytes.GetData(), 1, bytes.GetSize(), stdout) != bytes.GetSize())
        return Fail("cannot write the entry");
    return fflush(stdout) == 0 ? 0 : Fail("cannot write the entry");
}

}  // namespace

int main(int argc, char** argv) {
    Crc32::Init();
    Log::SetErrorCallback([](int, const char* text) { LastEngineError() = text; });
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    if (command == "build") return Build(argc - 2, argv + 2);
    if (command == "list") return List(argc - 2, argv + 2);
    if (command == "extract") return Extract(argc - 2, argv + 2);
    return Usage();
}
