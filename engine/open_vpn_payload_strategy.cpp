#include "engine/open_vpn_payload_strategy.h"

#include "engine/byte_writer.h"

//  0    1                         9    10          14
//  +----+-------------------------+----+-----------+
//  | 38 | 01 02 03 04 05 06 07 08 | 00 | 00000001  |
//  +----+-------------------------+----+-----------+
//   opcode 7 (P_CONTROL_HARD_RESET_CLIENT_V2) << 3 | key ID 0
//        session ID (fixed)        ack array length 0
//                                       message packet ID 1
Bytes OpenVpnPayloadStrategy::buildPayload() const
{
    return ByteWriter()
        .u8(7 << 3)
        .raw({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08})
        .u8(0)
        .u32(1)
        .take();
}
