/*
 * Logs the engine's GL calls by swapping entries of the glDriver table for generated wrappers,
 * each typed like the function it replaces. A wrapper formats its arguments, looks the call up
 * among the refusals, adds the text to the log, then forwards to the saved entry point or returns
 * a zero value. The saved pointers, the log and the refusals are globals without a lock, so
 * wrapped calls must come from one thread at a time. Install has to follow the binding of the
 * table, because it passes over null slots.
 */
#include "Support/GL/GLRecorder.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"

#include <cstdio>
#include <type_traits>

namespace Veltane {
namespace Testing {

using namespace EngineCore;

namespace {

struct Refusal {
    u32 iSlot;
    s64 iFirstArgument;
};

// The entry point each wrapper forwards to, by slot; null where Install has put no wrapper.
GLProc gForwarded[kGLSlotCount] = {};
std::vector<std::string> gCalls;
std::vector<Refusal> gRefusals;

template <class T>
std::string FormatArgument(T value) {
    char text[64];
    if constexpr (std::is_pointer<T>::value) {
        std::snprintf(text, sizeof(text), "%p", reinterpret_cast<const void*>(value));
    } else if constexpr (std::is_floating_point<T>::value) {
        // %g keeps six significant digits, so the float 51 / 255.0f is logged as 0.2.
        std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
    } else if constexpr (std::is_unsigned<T>::value) {
        std::snprintf(text, sizeof(text), "0x%llX", static_cast<unsigned long long>(value));
    } else {
        std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(value));
    }
    return text;
}

// Widens an integer to the type refusals are stored in. Pointers and floats become kAnyArgument,
// so just a refusal of the whole slot can match them.
template <class T>
s64 ArgumentKey(T value) {
    if constexpr (std::is_integral<T>::value)
        return static_cast<s64>(value);
    else
        return GLRecorder::kAnyArgument;
}

inline s64 FirstArgumentKey() { return GLRecorder::kAnyArgument; }
template <class T, class... Rest>
s64 FirstArgumentKey(T first, Rest...) {
    return ArgumentKey(first);
}

bool IsRefused(u32 slot, s64 firstArgument) {
    for (const Refusal& refusal : gRefusals)
        if (refusal.iSlot == slot &&
            (refusal.iFirstArgument == GLRecorder::kAnyArgument || refusal.iFirstArgument == firstArgument))
            return true;
    return false;
}

template <u32 Slot, class F>
struct Wrapper;

template <u32 Slot, class R, class... A>
struct Wrapper<Slot, R (*)(A...)> {
    static R Call(A... arguments) {
        std::string text = GFXDeviceDriverGL_GetEntryPointName(Slot);
        text += '(';
        // The empty first element keeps the array from having no elements when the function takes
        // no arguments; the loop starts at 1 to pass over it.
        const std::string formatted[] = {std::string(), FormatArgument(arguments)...};
        for (size_t i = 1; i < sizeof(formatted) / sizeof(formatted[0]); ++i) {
            if (i > 1) text += ", ";
            text += formatted[i];
        }
        text += ')';
        const bool refused = IsRefused(Slot, FirstArgumentKey(arguments...));
        if (refused) text += " refused";
        gCalls.push_back(text);
        // R() is zero or null, and is also valid when R is void.
        if (refused) return R();
        return reinterpret_cast<R (*)(A...)>(gForwarded[Slot])(arguments...);
    }
};

struct WrapperTable {
    GLProc aWrappers[kGLSlotCount] = {};
    WrapperTable() {
#define VELTANE_GL_WRAPPER(slot, name, type) aWrappers[slot] = reinterpret_cast<GLProc>(&Wrapper<slot, type>::Call);
        VELTANE_GL_ENTRY_POINTS(VELTANE_GL_WRAPPER)
#undef VELTANE_GL_WRAPPER
    }
};
const WrapperTable kWrapperTable;

}  // namespace

void GLRecorder::Install() {
    for (u32 slot = 1; slot < kGLSlotCount; ++slot) {
        GLProc wrapper = kWrapperTable.aWrappers[slot];
        // Passing over a slot that already holds its wrapper lets Install run twice: saving the
        // wrapper as its own target would make it call itself without end.
        if (!wrapper || !glDriver[slot] || glDriver[slot] == wrapper) continue;
        gForwarded[slot] = glDriver[slot];
        glDriver[slot] = wrapper;
    }
}

void GLRecorder::Uninstall() {
    for (u32 slot = 1; slot < kGLSlotCount; ++slot) {
        // A slot that was bound to something else after Install keeps its newer entry.
        if (gForwarded[slot] && glDriver[slot] == kWrapperTable.aWrappers[slot]) glDriver[slot] = gForwarded[slot];
        gForwarded[slot] = nullptr;
    }
    Clear();
    ClearRefusals();
}

const std::vector<std::string>& GLRecorder::GetCalls() { return gCalls; }

std::vector<std::string> GLRecorder::GetCallsOf(const char* name) {
    std::vector<std::string> calls;
    // The bracket ends the name, so "glClear" does not also match "glClearColor(".
    const std::string prefix = std::string(name) + "(";
    for (const std::string& call : gCalls)
        if (call.compare(0, prefix.size(), prefix) == 0) calls.push_back(call);
    return calls;
}

void GLRecorder::Clear() { gCalls.clear(); }

void GLRecorder::Refuse(u32 slot, s64 firstArgument) { gRefusals.push_back({slot, firstArgument}); }

void GLRecorder::ClearRefusals() { gRefusals.clear(); }

std::string GLRecorder::FormatUnsignedCall(const char* name, const std::vector<u32>& arguments) {
    std::string text = std::string(name) + "(";
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i) text += ", ";
        text += FormatArgument(arguments[i]);
    }
    return text + ")";
}

}  // namespace Testing
}  // namespace Veltane
