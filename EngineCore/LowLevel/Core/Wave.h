#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

// A periodic function of time: one of seven shapes, scaled by an amplitude
// around a base value, shifted by a phase (in periods) and run at a
// frequency (periods per unit of time). Materials animate texture mappings
// with waves and the HUD modulates opacity with them.
class Wave {
public:
    // Shapes, numbered as files and scripts store them.
    enum Type : u8 {
        kWaveTypeConstant = 0,
        kWaveTypeSinus = 1,
        kWaveTypeTriangle = 2,
        kWaveTypeSquare = 3,
        kWaveTypeSawtooth = 4,
        kWaveTypeSawtoothInv = 5,
        kWaveTypeSinusNoise = 6
    };

    // A constant wave of base 0 and amplitude 0.
    Wave()
        : iType(kWaveTypeConstant), iReserved8(0), iReserved16(0), fBase(0), fAmplitude(0), fPhase(0), fFrequency(0) {}

    // Returns base + amplitude · shape(p) at time t, p being the fractional part of t · frequency + phase; an unknown
    // type has the shape 0.
    float Evaluate(float t) const;

    u8 iType;          // shape, one of Type
    u8 iReserved8;     // carried in files, not read by Evaluate
    u16 iReserved16;   // carried in files, not read by Evaluate
    float fBase;       // value the wave oscillates around
    float fAmplitude;  // scale of the shape
    float fPhase;      // offset added to t · frequency, in periods
    float fFrequency;  // periods per unit of time
};

static_assert(sizeof(Wave) == 20, "arrays of waves use a 20-byte stride");

}  // namespace EngineCore
}  // namespace Veltane
