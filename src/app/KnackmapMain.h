#pragma once

// The whole application run: the application object, the main window and the event loop. main() is only
// this call, so that a benchmark can start exactly the same application.
int knackmapMain(int argc, char *argv[]);
