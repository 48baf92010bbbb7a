#pragma once

#include "EngineCore/LowLevel/Core/Log.h"

#include <string>
#include <vector>

namespace XMLTest {

// Records the errors logged while it lives.
class ErrorLog {
public:
    ErrorLog() {
        Lines().clear();
        Veltane::EngineCore::Log::SetErrorCallback(&Record);
    }
    ~ErrorLog() { Veltane::EngineCore::Log::SetErrorCallback(nullptr); }
    // Returns how many errors were logged.
    size_t Count() const { return Lines().size(); }
    // Returns whether an error contains the text.
    bool Contains(const std::string& text) const {
        for (const std::string& line : Lines()) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }

private:
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    static void Record(int, const char* text) { Lines().push_back(text); }
};

}  // namespace XMLTest
