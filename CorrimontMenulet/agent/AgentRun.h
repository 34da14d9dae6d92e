#pragma once

// The tray agent's run: starts the application and returns its exit status.
int runAgent(int argc, char** argv);
