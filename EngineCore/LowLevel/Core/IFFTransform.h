#pragma once

#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Core/Vector2.h"

namespace Veltane {
namespace EngineCore {

// A two-dimensional inverse transform of an n × n grid of complex values
// (x real, y imaginary, row-major) into a real n × n field, with a
// normalisation into [0, 1]. The ocean computes its height and slope fields
// with it. The twiddles come from a half-angle recurrence, two square roots
// per stage.
class IFFTransform {
public:
    // Largest resolution accepted: each array's byte count must fit in 32 bits.
    static const int kMaxResolution = 16384;

    // No source, no arrays, resolution -1, maximal value -1.
    IFFTransform();
    // Frees the arrays.
    ~IFFTransform();
    IFFTransform(const IFFTransform&) = delete;
    IFFTransform& operator=(const IFFTransform&) = delete;

    // Allocates the arrays for an n × n grid, all values 0, forgetting a source set for another size; false, with the
    // transform unchanged, unless n is a power of two up to kMaxResolution and the arrays can be had.
    bool Initialize(int n);
    // Stores the grid to transform (not owned); false for null, keeping the previous one.
    bool SetSource(Vector2* source);
    // Transforms the source into the real field; false before Initialize or without a source.
    bool Execute();
    // Maps every value v to (0.5/scale)·(scale + v), clamped to [0, 1]; a scale of 0 uses the largest magnitude seen
    // so far by such calls. False before Initialize.
    bool Normalize(float scale);

    // Returns the value at (row, column); 0 outside the grid or before Initialize.
    float GetValue(int row, int column) const;
    // Returns the real field, n·n values row by row (null before Initialize).
    float* GetData() const { return pReal; }
    // Returns n, or -1 before Initialize.
    int GetFFTResolution() const { return iResolution; }
    // Returns the largest magnitude seen by Normalize(0), or -1 before any.
    float GetMaximalValue() const { return fMaximalValue; }

private:
    void FreeArrays();

    Vector2* pSource;
    float* pReal;
    float* pImaginary;
    float* pTwiddles;  // the recurrence's factors for every stage, made once per resolution
    s32 iResolution;
    float fMaximalValue;
};

}  // namespace EngineCore
}  // namespace Veltane
