// The exported constructor of Ctickora. A host calls it as a member function
// (thiscall: the object in ECX; on x64 the object is the first argument, and
// the attribute changes nothing) and takes the object back in EAX (RAX),
// which GCC's own constructors do not return: this function constructs the
// object and returns it, and the DLL exports it under the constructor's name.
#include <new>

#include "tickora/tickora.h"

extern "C" __attribute__((thiscall)) Ctickora* tickora_construct_Ctickora(Ctickora* self) {
    return ::new (static_cast<void*>(self)) Ctickora();
}
