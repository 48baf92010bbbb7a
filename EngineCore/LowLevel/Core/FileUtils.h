#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Types.h"

#include <cstdio>

namespace Veltane {
namespace EngineCore {

class Buffer;

// The engine's direct dealings with the disk, as static functions over POSIX.
// Names are handed to the system as they are; an empty name makes every query
// of the disk fail.
class FileUtils {
public:
    // A local date and time, as file times, cache entries and engine files keep it.
    struct FileTime {
        u16 iYear;          // full year
        u16 iMonth;         // 0 to 11, January 0
        u16 iWeekDay;       // 0 to 6, Sunday 0
        u16 iDay;           // 1 to 31
        u16 iHour;          // 0 to 23
        u16 iMinute;        // 0 to 59
        u16 iSecond;        // 0 to 60
        u16 iMilliseconds;  // 0 to 999; 0 in times read from the disk
    };

    // Longest path CreateDirectory builds, terminator included.
    static const u32 kMaxPathSize = 1024;

    // Returns -1, 0 or 1 as `a` is earlier than, equal to or later than `b`; the weekday takes no part.
    static int CompareFileTime(const FileTime& a, const FileTime& b);
    // As above, but fields that differ by no more than the tolerance's same field count as equal.
    static int CompareFileTime(const FileTime& a, const FileTime& b, const FileTime& tolerance);
    // Returns the seconds from `b` to `a` (positive when `a` is later), both read as local times.
    static s32 DeltaFileTime(const FileTime& a, const FileTime& b);
    // Returns the seconds from now to `time`: negative for a time in the past.
    static s32 DeltaFileTimeFromNow(const FileTime& time);

    // Returns whether the name is empty or made only of letters, digits and underscores.
    static bool IsValidFileName(const String& name);
    // Returns whether a name joined to a folder stays inside it: not absolute and without a ".." component.
    static bool StaysInsideFolder(const char* name);
    // Removes a leading "file://", then one trailing "/" from a name of two characters or more.
    static void ConvertToValidFileName(String& name);
    // The same as ConvertToValidFileName.
    static void ConvertToValidDirectoryName(String& name);

    // Returns whether the name is a regular file (a folder is not a file).
    static bool FileExists(const String& name);
    // Returns whether the name is a folder that can be listed.
    static bool DirectoryExists(const String& name);
    // Removes the file; returns false whatever happened, as callers have always been told.
    static bool DeleteFile(const String& name);
    // Gives the file's size; false when its status cannot be read or it does not fit 32 bits.
    static bool GetFileSize(const String& name, unsigned int& size);
    // Gives the local time of the file's last modification.
    static bool GetFileLastWriteTime(const String& name, FileTime& time);
    // Gives the local time of the last change of the file's status (the system keeps no creation time).
    static bool GetFileCreationTime(const String& name, FileTime& time);
    // Gives the local time of the file's last access.
    static bool GetFileLastAccessTime(const String& name, FileTime& time);
    // Gives the CRC-32 of the file's whole content (0 for an empty file).
    static bool ComputeFileCrc32(const String& name, unsigned int& crc);

    // Creates the folder and every missing folder above it; true when the folder exists afterwards.
    static bool CreateDirectory(const String& name);
    // Appends the names of the folder's sub-folders, in descending byte order; true when any was appended.
    static bool FindDirectories(const String& folder, Array<String, 0>& names);
    // Appends the names in the pattern's folder ("folder/*" or "folder/*.ext"), in descending byte order; true
    // when any was appended. Without an extension, names beginning with "." are left out.
    static bool FindFiles(const String& pattern, Array<String, 0>& names);

    // A name as it is shown to a user, on one line and with nothing in it that can act on a terminal: a backslash,
    // a tab, a line feed and a carriage return become the two characters \\, \t, \n and \r; every other control
    // byte (an escape starts a terminal's commands), and every byte that is not part of a well-formed printable
    // UTF-8 character (a control of the second range, U+0080 to U+009F, is not), becomes \xHH.
    static String EscapeName(const String& name);
    // Opens a regular file for reading, never waiting on a FIFO or a device; null, with the reason in `reason`
    // ("No such file or directory", "Is a directory", "not a regular file", ...), when it cannot. A name that is
    // there but no regular file is skipped with a logged warning that says so.
    static FILE* OpenRegularFile(const String& name, String& reason);
    // Saves the bytes as the whole content of the file: they are written beside it and renamed over it, so that a
    // failed save leaves the old file as it was. A link is written through to the file it leads to; an existing
    // file keeps its permissions, a new one gets 0666 less the umask. A folder, a FIFO, a device or a file that
    // cannot be written is never replaced: the save fails with a logged warning.
    static bool SaveFile(const String& name, const Buffer& bytes);
    // Copies a regular file, whole or not at all: true once the destination holds the source's bytes and mode.
    // Without `overwrite` an existing destination is kept and the copy fails; a folder is never replaced.
    static bool CopyFile(const String& source, const String& destination, bool overwrite);
    // Removes the folder, with everything in it when recursive (links are removed, never followed); true when
    // the folder is gone afterwards.
    static bool DeleteDirectory(const String& name, bool recursive);
    // Does nothing; returns false.
    static bool CopyDirectoryContent(const String& source, const String& destination, bool overwrite);
};

}  // namespace EngineCore
}  // namespace Veltane
