#pragma once

#include <cstddef>
#include <cstdint>

// The bodies of the fuzz targets. Each libFuzzer executable calls one of them; the replay test
// runs all of them over the saved corpus in the normal build. A body aborts, with a line on
// stderr, when a property it checks does not hold.
namespace taly::fuzz {

// Tokenizer against a line-list scanner that copies every remainder, as the rules read; then
// the header probe on the same bytes.
int xmlTokenizer(const std::uint8_t* data, std::size_t size);
// The XML reader. Byte 0: the two counting options; the rest is the file.
int xmlClaim(const std::uint8_t* data, std::size_t size);
// The .10 reader. Byte 0: options and which files are left out; bytes 1-2 and 3-4: the sizes of
// totfa.10 and dtlfa.10 (little-endian, cut to what is there); the rest is ordfa.10.
int claimSet10(const std::uint8_t* data, std::size_t size);
// The settings file as a hand edit may leave it. Byte 0: section and key, byte 1: value and the
// operation (a write, a switch, an erase or reads alone); the rest is the file.
int settingsFile(const std::uint8_t* data, std::size_t size);
// The unzipper. Byte 0: the mask, and whether only claim data is extracted; the rest is the
// archive.
int unzipper(const std::uint8_t* data, std::size_t size);

[[noreturn]] void fail(const char* what);

} // namespace taly::fuzz
