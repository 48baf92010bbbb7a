#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

// The engine's direct dealings with the disk, as static functions.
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
};

}  // namespace EngineCore
}  // namespace Veltane
