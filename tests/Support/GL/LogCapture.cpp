/*
 * Appends what the engine's log reports to one list at file scope, because the callbacks are plain
 * functions that carry no object to write to. Construction empties the list before hooking in;
 * destruction unhooks first and empties it afterwards.
 */
#include "Support/GL/LogCapture.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace Testing {

using namespace EngineCore;

namespace {

std::vector<LogCapture::Line> gLines;

void OnMessage(int category, const char* text) { gLines.push_back({'M', category, text}); }
void OnWarning(int category, const char* text) { gLines.push_back({'W', category, text}); }
void OnError(int category, const char* text) { gLines.push_back({'E', category, text}); }

}  // namespace

LogCapture::LogCapture() {
    gLines.clear();
    Log::SetMessageCallback(OnMessage);
    Log::SetWarningCallback(OnWarning);
    Log::SetErrorCallback(OnError);
}

LogCapture::~LogCapture() {
    Log::SetMessageCallback(nullptr);
    Log::SetWarningCallback(nullptr);
    Log::SetErrorCallback(nullptr);
    gLines.clear();
}

// Hands out the live list, not a copy: later log calls grow it, and Clear or the destructor
// empties it.
const std::vector<LogCapture::Line>& LogCapture::GetLines() const { return gLines; }

std::vector<std::string> LogCapture::GetTexts() const {
    std::vector<std::string> texts;
    for (const Line& line : gLines) texts.push_back(line.sText);
    return texts;
}

int LogCapture::Find(const std::string& text) const {
    for (size_t i = 0; i < gLines.size(); ++i)
        if (gLines[i].sText == text) return static_cast<int>(i);
    return -1;
}

void LogCapture::Clear() { gLines.clear(); }

}  // namespace Testing
}  // namespace Veltane
