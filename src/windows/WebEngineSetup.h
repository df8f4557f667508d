#pragma once

#include <QByteArray>

namespace knackmap::windows {

// Call once in main(), before the QApplication is created. Only when the process runs as root, turns off
// Chromium's sandbox (which refuses to start as root) by adding --no-sandbox to QTWEBENGINE_CHROMIUM_FLAGS,
// keeping any flags already there. The engine itself starts only when the assistant opens
// (AssistantModule), and so does the OpenGL context it shares with the application.
void prepareWebEngine();

// The Chromium flags with --no-sandbox added once, the others kept in order.
QByteArray withNoSandboxFlag(const QByteArray &flags);

} // namespace knackmap::windows
