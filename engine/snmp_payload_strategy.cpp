#include "engine/snmp_payload_strategy.h"

#include "engine/byte_writer.h"

// BER, every length in one byte:
//  0  30 26                      SEQUENCE (38)
//  2    02 01 00                   version 0 (SNMPv1)
//  5    04 06 "public"             community
// 13    A0 19                      GetRequest-PDU (25)
// 15      02 01 01                   request-id 1
// 18      02 01 00                   error-status 0
// 21      02 01 00                   error-index 0
// 24      30 0E                      variable bindings (14)
// 26        30 0C                      one binding (12)
// 28          06 08 2B 06 01 02 01 01 01 00   OID 1.3.6.1.2.1.1.1.0
// 38          05 00                           NULL
Bytes SnmpPayloadStrategy::buildPayload() const
{
    return ByteWriter()
        .raw({0x30, 0x26})
        .raw({0x02, 0x01, 0x00})
        .raw({0x04, 0x06, 'p', 'u', 'b', 'l', 'i', 'c'})
        .raw({0xA0, 0x19})
        .raw({0x02, 0x01, 0x01})
        .raw({0x02, 0x01, 0x00})
        .raw({0x02, 0x01, 0x00})
        .raw({0x30, 0x0E})
        .raw({0x30, 0x0C})
        .raw({0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00})
        .raw({0x05, 0x00})
        .take();
}
