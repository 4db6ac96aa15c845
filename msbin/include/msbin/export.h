/* MSBIN_EXPORT marks the functions of the libraries' C ABI. A shared build compiles the
 * libraries with every other symbol hidden, so that a program or a foreign-function interface
 * sees these functions and nothing of the implementation; in a static build it changes
 * nothing. */
#ifndef MSBIN_EXPORT_H
#define MSBIN_EXPORT_H

#if defined(__GNUC__)
#define MSBIN_EXPORT __attribute__((visibility("default")))
#else
#define MSBIN_EXPORT
#endif

#endif /* MSBIN_EXPORT_H */
