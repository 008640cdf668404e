/*
 * Instantiates the templated decode loop for the abstract Sink, so records reach it through
 * virtual calls.
 */
#include "decode/decode.h"

#include "decode/decode_loop.h"

namespace tk::decode {

Faults decodePacket(const uint8_t* packet, size_t size, Layout layout, Sink& sink,
                    Scratch& scratch) {
    return decodeWith(packet, size, layout, sink, scratch);
}

}  // namespace tk::decode
