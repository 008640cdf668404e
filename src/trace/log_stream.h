// The library's log stream: "tickora.log" in the current directory, created
// or emptied when it is opened and closed when the library is unloaded. A
// file that cannot be opened leaves the stream failed and its lines dropped.
// The profile libraries open it as they are loaded (log_at_load.cpp); code
// built into anything else (the tool, the decoding library) touches no file
// unless a line is written.
#pragma once

namespace tk {

// Opens the stream if it is not open yet.
void openLogStream();

// Writes `line`, then CR LF, and flushes.
void writeLogLine(const char* line);

}  // namespace tk
