#pragma once

namespace quarvel {

// Makes SIGTERM, SIGINT and SIGHUP (a desktop session ending, Ctrl+C, a closed terminal) ask
// the program to close the way closing its window does, so that a running tool stops with its
// state saved, instead of the program dying at once. Returns a descriptor that becomes readable
// when one of them has arrived (the event loop watches it), or -1 when it cannot be arranged.
int CatchStopSignals();

}  // namespace quarvel
