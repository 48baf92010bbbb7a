#include "EngineCore/LowLevel/Core/FileUtils.h"

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Unicode.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace Veltane {
namespace EngineCore {

namespace {

const char* const kSourceFile = "EngineCore/LowLevel/Core/FileUtils";
const char* const kFileScheme = "file://";
const u32 kFileSchemeLength = 7;
// An extension filter is the three characters after a dot.
const u32 kExtensionLength = 3;

// The fields compared, in order of weight: the weekday is implied by the date.
const u16 FileUtils::FileTime::*const kComparedFields[] = {
    &FileUtils::FileTime::iYear,   &FileUtils::FileTime::iMonth,  &FileUtils::FileTime::iDay,
    &FileUtils::FileTime::iHour,   &FileUtils::FileTime::iMinute, &FileUtils::FileTime::iSecond,
    &FileUtils::FileTime::iMilliseconds};

int Sign(int d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

FileUtils::FileTime FromLocalTime(const struct tm& t) {
    FileUtils::FileTime time;
    time.iYear = static_cast<u16>(t.tm_year + 1900);
    time.iMonth = static_cast<u16>(t.tm_mon);
    time.iWeekDay = static_cast<u16>(t.tm_wday);
    time.iDay = static_cast<u16>(t.tm_mday);
    time.iHour = static_cast<u16>(t.tm_hour);
    time.iMinute = static_cast<u16>(t.tm_min);
    time.iSecond = static_cast<u16>(t.tm_sec);
    time.iMilliseconds = 0;
    return time;
}

time_t ToTimeStamp(const FileUtils::FileTime& time) {
    struct tm t = {};
    t.tm_year = time.iYear - 1900;
    t.tm_mon = time.iMonth;
    t.tm_mday = time.iDay;
    t.tm_hour = time.iHour;
    t.tm_min = time.iMinute;
    t.tm_sec = time.iSecond;
    t.tm_isdst = -1;  // let the system say whether summer time applied then
    return mktime(&t);
}

bool LocalTime(time_t stamp, FileUtils::FileTime& time) {
    struct tm t;
    if (!localtime_r(&stamp, &t)) return false;
    time = FromLocalTime(t);
    return true;
}

bool Status(const String& name, struct stat& status) {
    return !name.IsEmpty() && stat(name.CStr(), &status) == 0;
}

// Listings come out in plain byte order whatever the locale.
int CompareEntryNames(const struct dirent** a, const struct dirent** b) { return std::strcmp((*a)->d_name, (*b)->d_name); }

// Calls `visit` with each entry name of the folder, from the last in byte order to the first; false when the
// folder cannot be listed.
template <typename Visit>
bool VisitEntriesDescending(const String& folder, Visit visit) {
    struct dirent** entries = nullptr;
    const int count = scandir(folder.CStr(), &entries, nullptr, CompareEntryNames);
    if (count < 0) return false;
    for (int i = count - 1; i >= 0; --i) visit(entries[i]->d_name);
    for (int i = 0; i < count; ++i) std::free(entries[i]);
    std::free(entries);
    return true;
}

bool IsDotEntry(const char* name) { return !std::strcmp(name, ".") || !std::strcmp(name, ".."); }

}  // namespace

int FileUtils::CompareFileTime(const FileTime& a, const FileTime& b) {
    for (const u16 FileTime::*field : kComparedFields) {
        const int d = static_cast<int>(a.*field) - static_cast<int>(b.*field);
        if (d) return Sign(d);
    }
    return 0;
}

int FileUtils::CompareFileTime(const FileTime& a, const FileTime& b, const FileTime& tolerance) {
    for (const u16 FileTime::*field : kComparedFields) {
        const int d = static_cast<int>(a.*field) - static_cast<int>(b.*field);
        const int allowed = tolerance.*field;
        if (d < -allowed) return -1;
        if (d > allowed) return 1;
    }
    return 0;
}

s32 FileUtils::DeltaFileTime(const FileTime& a, const FileTime& b) {
    return static_cast<s32>(difftime(ToTimeStamp(a), ToTimeStamp(b)));
}

s32 FileUtils::DeltaFileTimeFromNow(const FileTime& time) {
    FileTime now = {};
    LocalTime(std::time(nullptr), now);
    return DeltaFileTime(time, now);
}

bool FileUtils::IsValidFileName(const String& name) {
    for (u32 i = 0; i < name.GetLength(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const bool valid = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!valid) return false;
    }
    return true;
}

bool FileUtils::StaysInsideFolder(const char* name) {
    if (name[0] == '/') return false;
    for (const char* part = name; *part;) {
        const char* end = std::strchr(part, '/');
        const size_t length = end ? static_cast<size_t>(end - part) : std::strlen(part);
        if (length == 2 && part[0] == '.' && part[1] == '.') return false;
        if (!end) break;
        part = end + 1;
    }
    return true;
}

void FileUtils::ConvertToValidFileName(String& name) {
    if (name.IsEmpty()) return;
    if (name.BeginsBy(String(kFileScheme))) name.RemoveData(0, kFileSchemeLength);
    const u32 length = name.GetLength();
    if (length >= 2 && name[length - 1] == '/') name.RemoveData(length - 1, 1);
}

void FileUtils::ConvertToValidDirectoryName(String& name) { ConvertToValidFileName(name); }

bool FileUtils::FileExists(const String& name) {
    struct stat status;
    return Status(name, status) && S_ISREG(status.st_mode);
}

bool FileUtils::DirectoryExists(const String& name) {
    if (name.IsEmpty()) return false;
    DIR* folder = opendir(name.CStr());
    if (!folder) return false;
    closedir(folder);
    return true;
}

bool FileUtils::DeleteFile(const String& name) {
    if (!name.IsEmpty()) unlink(name.CStr());
    return false;
}

bool FileUtils::GetFileSize(const String& name, unsigned int& size) {
    struct stat status;
    if (!Status(name, status)) return false;
    // A size cut to 32 bits would pass for another file's.
    if (static_cast<u64>(status.st_size) > UINT32_MAX) return false;
    size = static_cast<unsigned int>(status.st_size);
    return true;
}

bool FileUtils::GetFileLastWriteTime(const String& name, FileTime& time) {
    struct stat status;
    return Status(name, status) && LocalTime(status.st_mtime, time);
}

bool FileUtils::GetFileCreationTime(const String& name, FileTime& time) {
    struct stat status;
    return Status(name, status) && LocalTime(status.st_ctime, time);
}

bool FileUtils::GetFileLastAccessTime(const String& name, FileTime& time) {
    struct stat status;
    return Status(name, status) && LocalTime(status.st_atime, time);
}

bool FileUtils::ComputeFileCrc32(const String& name, unsigned int& crc) {
    struct stat status;
    if (!Status(name, status) || static_cast<u64>(status.st_size) > UINT32_MAX) return false;
    FILE* file = std::fopen(name.CStr(), "rb");
    if (!file) return false;
    const u32 size = static_cast<u32>(status.st_size);
    bool read = true;
    u8* content = nullptr;
    if (size) {
        content = static_cast<u8*>(Memory::OptimizedMalloc(size, 0, kSourceFile, __LINE__));
        read = content && std::fread(content, 1, size, file) == size;
    }
    std::fclose(file);
    if (read) crc = Crc32::Compute(size, content);
    if (content) Memory::OptimizedFree(content, size);
    return read;
}

bool FileUtils::CreateDirectory(const String& name) {
    if (name.IsEmpty()) return false;
    if (DirectoryExists(name)) return true;
    const u32 length = name.GetLength();
    if (length >= kMaxPathSize) {
        Log::WarningF(kLogCategoryDebug, "Could not create directory : '%s'", name.CStr());
        return false;
    }
    char path[kMaxPathSize];
    std::memcpy(path, name.CStr(), length + 1);

    // The root itself is never created: skip a drive ("C:/") or a leading separator.
    u32 i = 0;
    if (length >= 3 && path[1] == ':')
        i = 3;
    else if (path[0] == '/' || path[0] == '\\')
        i = 1;

    for (; i <= length; ++i) {
        const char c = path[i];
        if (c != '/' && c != '\\' && c != 0) continue;
        path[i] = 0;
        // A folder already there is what we want, not a failure.
        if (path[0] && mkdir(path, 0777) != 0 && !DirectoryExists(String(path)))
            Log::WarningF(kLogCategoryDebug, "Could not create directory : '%s'", path);
        path[i] = c;
    }
    return DirectoryExists(name);
}

bool FileUtils::FindDirectories(const String& folder, Array<String, 0>& names) {
    if (folder.IsEmpty()) return false;
    const u32 countBefore = names.GetCount();
    const bool listed = VisitEntriesDescending(folder, [&](const char* entry) {
        if (IsDotEntry(entry)) return;
        if (DirectoryExists(folder + "/" + entry)) names.Add(String(entry));
    });
    return listed && names.GetCount() > countBefore;
}

bool FileUtils::FindFiles(const String& pattern, Array<String, 0>& names) {
    if (pattern.IsEmpty()) return false;
    const u32 slash = pattern.FindLastOf("/", 0, pattern.GetLength() - 1, true);
    if (slash == String::kNotFound) return false;
    const String folder = pattern.Left(slash);

    const u32 length = pattern.GetLength();
    const bool filtered = pattern[length - 1] != '*';
    const char* filter = pattern.CStr() + (length > kExtensionLength ? length - kExtensionLength : 0);

    const u32 countBefore = names.GetCount();
    const bool listed = VisitEntriesDescending(folder, [&](const char* entry) {
        const size_t n = std::strlen(entry);
        bool match;
        if (!filtered)
            match = entry[0] != '.';
        else
            match = n >= kExtensionLength + 1 && entry[n - kExtensionLength - 1] == '.' &&
                    std::strcmp(entry + n - kExtensionLength, filter) == 0;
        if (match) names.Add(String(entry));
    });
    return listed && names.GetCount() > countBefore;
}

namespace {

// Writes the bytes to the descriptor, going on after a signal cut a write short.
bool WriteAll(int to, const u8* bytes, u32 size) {
    for (u32 written = 0; written < size;) {
        const ssize_t put = write(to, bytes + written, size - written);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        written += static_cast<u32>(put);
    }
    return true;
}

// Writes the whole of `from` to `to`; false at the first short read or write.
bool CopyDescriptorContent(int from, int to) {
    u8 buffer[64 * 1024];
    while (true) {
        const ssize_t got = read(from, buffer, sizeof(buffer));
        if (got == 0) return true;
        if (got < 0) return false;
        if (!WriteAll(to, buffer, static_cast<u32>(got))) return false;
    }
}

// Fills a new file beside `destination` with `fill`, gives it `mode`, and only once it is whole gives it the
// destination's name: over the old file when `replace`, else only while the name is free. A reader never sees half
// a file, and a failure leaves the destination as it was and nothing beside it.
template <typename Fill>
bool WriteBeside(const std::string& destination, mode_t mode, bool replace, Fill fill) {
    // A short name of its own in the destination's folder: the destination's name with a suffix would be too long
    // for a name near the system's limit.
    const size_t slash = destination.rfind('/');
    std::string temporary = (slash == std::string::npos ? std::string() : destination.substr(0, slash + 1)) +
                            ".saving.XXXXXX";
    const int output = mkstemp(&temporary[0]);
    if (output < 0) return false;
    bool written = fill(output) && fchmod(output, mode) == 0;
    if (close(output) != 0) written = false;
    if (written && !replace) written = link(temporary.c_str(), destination.c_str()) == 0;
    else if (written) written = rename(temporary.c_str(), destination.c_str()) == 0;
    // Once linked the temporary name is a second name of the destination; otherwise it is a failed write.
    if (!written || !replace) unlink(temporary.c_str());
    return written;
}

// The process's umask, read without changing it: setting it to read it back would race with other threads
// creating files.
mode_t CurrentUmask() {
    const mode_t kUsualUmask = 022;
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return kUsualUmask;
    char line[256];
    unsigned int mask = kUsualUmask;
    while (std::fgets(line, sizeof(line), status))
        if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
    std::fclose(status);
    return static_cast<mode_t>(mask & 0777);
}

// Links are followed at most this many times, as the system does.
const int kMaxLinkHops = 40;

// Follows the links from `path` to the name they lead to, which need not exist yet; false on a loop or a link that
// cannot be read.
bool FollowLinks(std::string& path) {
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat status;
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return true;
        char target[FileUtils::kMaxPathSize];
        const ssize_t length = readlink(path.c_str(), target, sizeof(target));
        if (length <= 0 || static_cast<size_t>(length) >= sizeof(target)) return false;
        const std::string next(target, static_cast<size_t>(length));
        const size_t slash = path.rfind('/');
        // A relative target is relative to the folder of the link.
        path = next[0] == '/' || slash == std::string::npos ? next : path.substr(0, slash + 1) + next;
    }
    return false;
}

// Writes the byte as the four characters \xHH.
void AppendCode(std::string& text, u8 byte) {
    char code[8];
    snprintf(code, sizeof(code), "\\x%02x", byte);
    text += code;
}

// The length of the well-formed UTF-8 character of two to four bytes at `at`, or 0 when the bytes there are none: a
// lone or cut-short byte, an overlong form, a surrogate, a value beyond U+10FFFF, or a control of the second range
// (U+0080 to U+009F), which some terminals obey as well.
u32 PrintableSequenceLength(const u8* bytes, u32 at, u32 length) {
    const unsigned int kFirstAfterControls = 0xA0;
    const unsigned int kLastValue = 0x10FFFF;
    const unsigned int kFirstSurrogate = 0xD800;
    const unsigned int kLastSurrogate = 0xDFFF;
    unsigned int value = 0;
    const u32 size = Unicode::UTF8toUCS4(bytes + at, &value);
    if (size < 2 || size > length - at || value < kFirstAfterControls || value > kLastValue ||
        (value >= kFirstSurrogate && value <= kLastSurrogate))
        return 0;
    // Only the shortest form is well formed: a longer one could hide a control from a lax decoder.
    unsigned char shortest[4];
    return Unicode::UCS4toUTF8(value, shortest) == size ? size : 0;
}

}  // namespace

String FileUtils::EscapeName(const String& name) {
    const u8 kFirstPrintable = 0x20;
    const u8 kDelete = 0x7F;
    const u8* bytes = reinterpret_cast<const u8*>(name.GetBuffer());
    const u32 length = name.GetLength();
    std::string escaped;
    for (u32 i = 0; i < length; ++i) {
        const u8 c = bytes[i];
        const u32 sequence = c > kDelete ? PrintableSequenceLength(bytes, i, length) : 0;
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '\t') {
            escaped += "\\t";
        } else if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\r') {
            escaped += "\\r";
        } else if (sequence) {
            escaped.append(reinterpret_cast<const char*>(bytes + i), sequence);
            i += sequence - 1;
        } else if (c < kFirstPrintable || c >= kDelete) {
            AppendCode(escaped, c);
        } else {
            escaped += char(c);
        }
    }
    return String(escaped.c_str());
}

FILE* FileUtils::OpenRegularFile(const String& name, String& reason) {
    reason.Empty();
    if (name.IsEmpty()) {
        reason = std::strerror(ENOENT);
        return nullptr;
    }
    // Without O_NONBLOCK opening a FIFO waits for a writer, for ever if none comes.
    const int descriptor = open(name.CStr(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        reason = std::strerror(errno);
        return nullptr;
    }
    struct stat status = {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        reason = S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "not a regular file";
        close(descriptor);
        Log::WarningF(kLogCategoryLoadSave, "Skipped '%s': %s", name.CStr(), reason.CStr());
        return nullptr;
    }
    const int flags = fcntl(descriptor, F_GETFL);
    FILE* file = flags >= 0 && fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0 ? fdopen(descriptor, "rb")
                                                                                     : nullptr;
    if (!file) {
        reason = std::strerror(errno);
        close(descriptor);
    }
    return file;
}

bool FileUtils::SaveFile(const String& name, const Buffer& bytes) {
    if (name.IsEmpty()) return false;
    std::string path = name.CStr();
    if (!FollowLinks(path)) {
        Log::WarningF(kLogCategoryLoadSave, "Cannot save '%s': its links lead nowhere", name.CStr());
        return false;
    }
    mode_t mode = 0666 & ~CurrentUmask();
    struct stat status;
    if (lstat(path.c_str(), &status) == 0) {
        // Renaming needs only the folder's permission: a file the user made read-only is not replaced either.
        const char* refusal = !S_ISREG(status.st_mode)           ? "not a regular file"
                              : access(path.c_str(), W_OK) != 0 ? std::strerror(errno)
                                                                : nullptr;
        if (refusal) {
            Log::WarningF(kLogCategoryLoadSave, "Cannot save '%s': %s", path.c_str(), refusal);
            return false;
        }
        mode = status.st_mode & 07777 & ~mode_t(S_ISUID | S_ISGID);
    } else if (errno != ENOENT) {
        Log::WarningF(kLogCategoryLoadSave, "Cannot save '%s': %s", path.c_str(), std::strerror(errno));
        return false;
    }
    // The bytes reach the disk before the name moves, so that a crash leaves the old file or the new one whole.
    const bool saved = WriteBeside(path, mode, true, [&](int output) {
        return WriteAll(output, bytes.GetData(), bytes.GetSize()) && fsync(output) == 0;
    });
    if (!saved) Log::WarningF(kLogCategoryLoadSave, "Could not save '%s'", path.c_str());
    return saved;
}

bool FileUtils::CopyFile(const String& source, const String& destination, bool overwrite) {
    if (source.IsEmpty() || destination.IsEmpty()) return false;
    struct stat from;
    if (stat(source.CStr(), &from) != 0 || !S_ISREG(from.st_mode)) return false;
    struct stat existing;
    if (stat(destination.CStr(), &existing) == 0 && (!overwrite || !S_ISREG(existing.st_mode))) return false;

    const int input = open(source.CStr(), O_RDONLY | O_CLOEXEC);
    if (input < 0) return false;
    // The copy keeps the source's permissions but not its set-user and set-group bits: copying a file must not
    // make a program that runs with its owner's rights.
    const mode_t mode = from.st_mode & 07777 & ~mode_t(S_ISUID | S_ISGID);
    const bool copied = WriteBeside(destination.CStr(), mode, overwrite,
                                    [input](int output) { return CopyDescriptorContent(input, output); });
    close(input);
    if (!copied) Log::WarningF(kLogCategoryLoadSave, "Could not copy '%s' to '%s'", source.CStr(), destination.CStr());
    return copied;
}

namespace {

// Files and links go before the folder that holds them (a depth-first walk that never follows a link).
int RemoveWalkedEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// Open descriptors the walk may hold at once.
const int kDeleteWalkDescriptors = 16;

}  // namespace

bool FileUtils::DeleteDirectory(const String& name, bool recursive) {
    if (name.IsEmpty() || !DirectoryExists(name)) return false;
    if (recursive)
        nftw(name.CStr(), RemoveWalkedEntry, kDeleteWalkDescriptors, FTW_DEPTH | FTW_PHYS);
    else
        rmdir(name.CStr());
    return !DirectoryExists(name);
}

bool FileUtils::CopyDirectoryContent(const String&, const String&, bool) { return false; }

}  // namespace EngineCore
}  // namespace Veltane
