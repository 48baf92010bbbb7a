/*
 * Maps HUD cursor shapes to the desktop's own cursors through SDL, keeping the created cursors in
 * one table shared by the static methods. SetShape fills that table as shapes are asked for, and
 * FreeShapes empties it. The video check comes first in each SDL path, so calls made before video
 * starts or after it stops have no effect on the pointer.
 */
#include "ClientCore/Engine/SystemCursor.h"

#include <SDL2/SDL.h>

#include "EngineCore/HighLevel/HUD/HUDTree.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::HUDTree;

namespace {

// The shapes are made on first use and kept: making one costs a round trip to the display.
SDL_Cursor* gShapes[SDL_NUM_SYSTEM_CURSORS] = {};

SDL_SystemCursor SystemShapeFor(EngineCore::u8 hudShape) {
    switch (hudShape) {
        case HUDTree::kCursorShapeHandPointing: return SDL_SYSTEM_CURSOR_HAND;
        case HUDTree::kCursorShapeCross: return SDL_SYSTEM_CURSOR_CROSSHAIR;
        case HUDTree::kCursorShapeWaiting: return SDL_SYSTEM_CURSOR_WAIT;
        case HUDTree::kCursorShapeIBeam: return SDL_SYSTEM_CURSOR_IBEAM;
        default: return SDL_SYSTEM_CURSOR_ARROW;
    }
}

bool VideoRuns() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

}  // namespace

void SystemCursor::SetShape(EngineCore::u8 hudShape) {
    if (!VideoRuns()) return;
    const SDL_SystemCursor shape = SystemShapeFor(hudShape);
    // A failed creation leaves the slot null, so the next request for this shape tries again.
    if (!gShapes[shape]) gShapes[shape] = SDL_CreateSystemCursor(shape);
    SDL_SetCursor(gShapes[shape] ? gShapes[shape] : SDL_GetDefaultCursor());
}

void SystemCursor::SetArrow() { SetShape(HUDTree::kCursorShapeDefault); }

void SystemCursor::Show(bool show) {
    if (VideoRuns()) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void SystemCursor::FreeShapes() {
    for (SDL_Cursor*& shape : gShapes) {
        // Without video the pointer is just forgotten, so a later video start cannot reuse a stale
        // cursor.
        if (shape && VideoRuns()) SDL_FreeCursor(shape);
        shape = nullptr;
    }
}

}  // namespace ClientCore
}  // namespace Veltane
