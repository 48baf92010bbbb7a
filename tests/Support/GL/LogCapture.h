#pragma once

#include <string>
#include <vector>

namespace Veltane {
namespace Testing {

// Collects the engine's log lines while it lives, through the log's callbacks.
class LogCapture {
public:
    // One reported line: 'M' message, 'W' warning, 'E' error.
    struct Line {
        char cKind;
        int iCategory;
        std::string sText;
    };

    // Installs the callbacks; only one capture may live at a time.
    LogCapture();
    // Removes the callbacks.
    ~LogCapture();

    // Returns the lines reported since construction or the last Clear.
    const std::vector<Line>& GetLines() const;
    // Returns the texts of those lines, in order.
    std::vector<std::string> GetTexts() const;
    // Returns the index of the first line with the text, or -1.
    int Find(const std::string& text) const;
    // Forgets the lines.
    void Clear();
};

}  // namespace Testing
}  // namespace Veltane
