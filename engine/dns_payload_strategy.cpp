#include "engine/dns_payload_strategy.h"

#include "engine/byte_writer.h"

//  0      2      4      6      8      10     12 13     15     17
//  +------+------+------+------+------+------+--+------+------+
//  | 0001 | 0100 | 0001 | 0000 | 0000 | 0000 |00| 0001 | 0001 |
//  +------+------+------+------+------+------+--+------+------+
//   id 1   RD     QD=1   AN=0   NS=0   AR=0  root type A class IN
Bytes DnsPayloadStrategy::buildPayload() const
{
    return ByteWriter()
        .u16(0x0001)  // transaction ID
        .u16(0x0100)  // standard query, recursion desired
        .u16(1)       // questions
        .u16(0)       // answers
        .u16(0)       // authority records
        .u16(0)       // additional records
        .u8(0)        // query name: the root
        .u16(1)       // type A
        .u16(1)       // class IN
        .take();
}
