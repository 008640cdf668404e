// Compiled into each profile library: its log stream is opened by the
// library's static initialisation (the shared object's constructor, the
// DLL's start-up), before any export can be called, so tickora.log is
// created or emptied when a host loads the library.
#include "trace/log_stream.h"

namespace {

const bool gLogStreamOpen = (tk::openLogStream(), true);

}  // namespace
