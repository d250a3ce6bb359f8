// Reading the server name out of a TLS ClientHello, within the bytes at hand only.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace talvex::dataplane::detail {

// The server name of the ClientHello that `record` opens with (a TLS record header, then the
// handshake), or "" when the bytes are no ClientHello, are cut short before the end of the
// extensions block, or hold no usable server-name extension. Every length is checked against the
// bytes present; the record length, handshake length and client version are not consulted.
std::string extractSNI(std::span<const std::byte> record);

// How many bytes extractSNI needs before its answer is settled, judged from the bytes at hand: the
// end of the extensions block once the lengths leading to it have arrived, otherwise enough to
// read the next length it still lacks; 0 when the bytes already show no ClientHello. Once `record`
// holds that many, further bytes cannot change extractSNI's answer.
std::size_t clientHelloBytesNeeded(std::span<const std::byte> record);

// The first entry of a server-name extension's body when it is a host name of 1 to 255 bytes,
// taken as it stands; "" otherwise.
std::string parseSNIExtension(std::span<const std::byte> body);

}  // namespace talvex::dataplane::detail
