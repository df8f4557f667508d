#pragma once

namespace knackmap::windows {

// Call once in main(), before the QApplication is created. Shares OpenGL contexts as the web engine needs,
// and, only when the process runs as root, turns off Chromium's sandbox (which refuses to start as root)
// by adding --no-sandbox to QTWEBENGINE_CHROMIUM_FLAGS, keeping any flags already there.
void prepareWebEngine();

} // namespace knackmap::windows
