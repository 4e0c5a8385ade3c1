#include "engine/ntp_payload_strategy.h"

#include "engine/byte_writer.h"

//  0        1                                        48
//  +--------+----------------------------------------+
//  | 1B     | 00 x 47                                |
//  +--------+----------------------------------------+
//   LI 0, version 3, mode 3 (client); every other field zero
Bytes NtpPayloadStrategy::buildPayload() const
{
    return ByteWriter().u8(0x1B).zeros(47).take();
}
