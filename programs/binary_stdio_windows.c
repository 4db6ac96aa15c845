/* Linked into the programs on Windows: standard input, output and error in binary mode before
 * main runs, so that the lines they print end in "\n" as they do on other systems, not in the
 * "\r\n" the C runtime's text mode would make of it. */
#include <fcntl.h>
#include <io.h>

__attribute__((constructor)) static void binary_standard_streams(void) {
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
}
