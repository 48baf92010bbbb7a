/*
 * Gives the standard exact-width integers short names; the digits are the width in bits.
 */
#pragma once

#include <cstddef>
#include <cstdint>

namespace Veltane {
namespace EngineCore {

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t s8;
typedef int16_t s16;
typedef int32_t s32;
typedef int64_t s64;

}  // namespace EngineCore
}  // namespace Veltane
