#pragma once

// Small navigation meshes for the tests: grid nodes laid straight into the
// manager and rebuilt, as the editor's sampling would leave them.

#include "EngineCore/HighLevel/Navigation/SceneNavigationManager.h"

namespace NavigationTest {

using Veltane::EngineCore::SceneNavigationManager;
using Veltane::EngineCore::Vector3;

// Appends one unlinked node at the position.
inline void AddNode(SceneNavigationManager& mesh, const Vector3& position) { mesh.AddNode(position); }

// Lays a width x depth grid of the mesh's precision from (x0, y, z0), without rebuilding.
inline void AddGrid(SceneNavigationManager& mesh, int width, int depth, float x0 = 0.0f, float z0 = 0.0f,
                    float y = 0.0f) {
    const float p = mesh.GetPrecision();
    for (int ix = 0; ix < width; ++ix) {
        for (int iz = 0; iz < depth; ++iz) AddNode(mesh, Vector3(x0 + ix * p, y, z0 + iz * p));
    }
}

// Returns the index of the node at (x, z) nearest to height y.
inline unsigned NodeAt(SceneNavigationManager& mesh, float x, float z, float y = 0.0f) {
    return mesh.FindNearestNode(Vector3(x, y, z));
}

}  // namespace NavigationTest

#include "EngineCore/LowLevel/Core/Log.h"

#include <string>
#include <vector>

namespace NavigationTest {

// Collects what the log reports while it lives: "M text", "W text" and "E text".
class NavigationLog {
public:
    NavigationLog() {
        Lines().clear();
        Veltane::EngineCore::Log::SetMessageCallback(Message);
        Veltane::EngineCore::Log::SetWarningCallback(Warning);
        Veltane::EngineCore::Log::SetErrorCallback(Error);
    }
    ~NavigationLog() {
        Veltane::EngineCore::Log::SetMessageCallback(nullptr);
        Veltane::EngineCore::Log::SetWarningCallback(nullptr);
        Veltane::EngineCore::Log::SetErrorCallback(nullptr);
    }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    // Returns whether a line starts with the text.
    bool HasPrefix(const std::string& text) const {
        for (const std::string& line : Lines()) {
            if (line.compare(0, text.size(), text) == 0) return true;
        }
        return false;
    }

private:
    static void Message(int, const char* text) { Lines().push_back(std::string("M ") + text); }
    static void Warning(int, const char* text) { Lines().push_back(std::string("W ") + text); }
    static void Error(int, const char* text) { Lines().push_back(std::string("E ") + text); }
};

}  // namespace NavigationTest
