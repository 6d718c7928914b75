#pragma once

namespace tv::render
{
// Ctrl-C, a closing terminal and a kill (SIGINT, SIGHUP, SIGTERM) ask a run to stop. The handler
// only records which signal came, as it may run at any moment on any thread; the main thread
// polls stopSignal() and stops the work and removes its partial files itself. A second signal
// ends the program at once, as it would without the handler. A signal the program was started
// with ignored (nohup, a background job) stays ignored.
void catchStopSignals();

// The signal that asked to stop, or 0.
int stopSignal();
} // namespace tv::render
