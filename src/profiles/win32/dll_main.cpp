// The DLL's entry point. Load-time set-up (the debug switch, the log stream,
// the standard output streams) is static initialisation, which the C
// runtime's start-up code runs before this function; nothing is left to do.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
