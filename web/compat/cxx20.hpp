// What the C++20 library of Debian's emscripten 3.1.6 (libc++ 13) lacks and the project uses:
// std::bit_cast (libc++ 14) and std::make_unique_for_overwrite (libc++ 16). The web build
// includes this before every source; with a newer libc++ it adds nothing.
#ifndef MSBIN_WEB_COMPAT_CXX20_HPP
#define MSBIN_WEB_COMPAT_CXX20_HPP

#ifdef __cplusplus
#include <memory>
#include <type_traits>
#include <version>

#if !defined(__cpp_lib_bit_cast)
#include <bit>
namespace std {
template <class To, class From>
requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> &&
         is_trivially_copyable_v<From>) constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif

#if !defined(__cpp_lib_smart_ptr_for_overwrite)
namespace std {
template <class T>
requires is_unbounded_array_v<T> unique_ptr<T> make_unique_for_overwrite(size_t size) {
  return unique_ptr<T>(new remove_extent_t<T>[size]);
}
}  // namespace std
#endif
#endif  // __cplusplus

#endif  // MSBIN_WEB_COMPAT_CXX20_HPP
