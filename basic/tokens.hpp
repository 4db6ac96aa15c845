// The keyword tokens of GW-BASIC's tokenised programs.
#ifndef MSBIN_BASIC_TOKENS_HPP
#define MSBIN_BASIC_TOKENS_HPP

#include <string_view>

#include "msbin/basic/listing.hpp"

namespace msbin::basic::detail {

// The bytes FD, FE and FF start a two-byte token; any other byte from 0x80 up is a one-byte one.
inline constexpr unsigned char first_prefix = 0xFD;

// The keyword of the one-byte token byte (prefix 0) or of the two-byte token prefix, byte;
// empty when there is none.
std::string_view keyword(unsigned char prefix, unsigned char byte,
                         dialect d = dialect::gw_basic) noexcept;

// The bytes of a keyword's token (spelled in upper case as keyword lists it): one byte, or a
// prefix FD, FE, FF and a byte; size 0 when word is no keyword of the dialect.
struct token_bytes {
  unsigned char bytes[2];
  unsigned char size;
};
token_bytes token_of(std::string_view word, dialect d = dialect::gw_basic) noexcept;

// Whether prefix, byte is a token only PCjr and Tandy 1000 BASIC have: FE A4 NOISE, FE A6 TERM.
bool pcjr_token(unsigned char prefix, unsigned char byte) noexcept;

}  // namespace msbin::basic::detail

#endif
