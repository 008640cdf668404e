// The library's log stream: "tickora.log" in the current directory, created
// or emptied when the library is loaded and closed when it is unloaded. A
// file that cannot be opened leaves the stream failed and its lines dropped.
#pragma once

namespace tk {

// Writes `line`, then CR LF, and flushes.
void writeLogLine(const char* line);

}  // namespace tk
