// (being written)
#include "capture.h"
