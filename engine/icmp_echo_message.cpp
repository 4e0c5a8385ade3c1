/*
 * Builds and reads ICMP echo headers as bytes. request() fills in the checksum last, parse() reads
 * only the eight header bytes, and ipv4HeaderLength() finds where the ICMP message starts inside a
 * raw IPv4 datagram.
 */
#include "engine/icmp_echo_message.h"

#include "engine/byte_writer.h"

Bytes IcmpEchoMessage::request(std::uint16_t identifier, std::uint16_t sequence)
{
    ByteWriter w;
    w.u8(kEchoRequest).u8(0).u16(0).u16(identifier).u16(sequence);
    Bytes bytes = w.take();
    bytes.insert(bytes.end(), kPayload.begin(), kPayload.end());
    // The sum is taken while bytes 2 and 3 still hold zero, as the checksum field must be zero
    // when summing.
    const std::uint16_t sum = checksum(bytes.data(), bytes.size());
    bytes[2] = static_cast<std::uint8_t>(sum >> 8);
    bytes[3] = static_cast<std::uint8_t>(sum);
    return bytes;
}

std::optional<IcmpEchoMessage> IcmpEchoMessage::parse(const std::uint8_t* data, std::size_t size)
{
    if (size < kHeaderLength)
        return std::nullopt;
    IcmpEchoMessage m;
    m.type = data[0];
    m.code = data[1];
    m.identifier = static_cast<std::uint16_t>(data[4] << 8 | data[5]);
    m.sequence = static_cast<std::uint16_t>(data[6] << 8 | data[7]);
    return m;
}

std::uint16_t IcmpEchoMessage::checksum(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    // An odd last byte counts as the high half of a zero-padded word: a final 0xAB adds 0xAB00.
    if (size % 2)
        sum += static_cast<std::uint32_t>(data[size - 1] << 8);
    // Folds carries back in: 0x1FFFE becomes 0xFFFE + 1 = 0xFFFF.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

std::size_t ipv4HeaderLength(const std::uint8_t* data, std::size_t size)
{
    if (size < 20 || (data[0] >> 4) != 4)
        return 0;
    // IHL counts 32-bit words, so 5 gives 20 bytes; a length below 20 or past size gives 0.
    const std::size_t length = static_cast<std::size_t>(data[0] & 0x0F) * 4;
    return length >= 20 && length <= size ? length : 0;
}
