#pragma once

#include <QByteArray>

namespace knackmap::windows {

// Call once in main(), before the QApplication is created. Shares OpenGL contexts as the web engine needs,
// and, only when the process runs as root, turns off Chromium's sandbox (which refuses to start as root)
// by adding --no-sandbox to QTWEBENGINE_CHROMIUM_FLAGS, keeping any flags already there.
void prepareWebEngine();

// The Chromium flags with --no-sandbox added once, the others kept in order.
QByteArray withNoSandboxFlag(const QByteArray &flags);

} // namespace knackmap::windows
