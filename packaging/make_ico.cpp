// Packs the application's PNG icons into the .ico that the Windows program
// carries as its resource. Usage: make_ico OUT.ico IN.png...
#include "ico_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Appends the file to `data` in pieces of up to 64 KiB. A zero from fread means either the end or
// an error, so ferror decides, and it must be asked before fclose ends the stream.
bool read_file(const char* path, std::string& data, std::string& err) {
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    err = std::string("cannot read ") + path + ": " + std::strerror(errno);
    return false;
  }
  char buf[65536];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) err = std::string("cannot read ") + path;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUT.ico IN.png...\n", argv[0]);
    return 2;
  }
  // One slot per input, in command-line order: with OUT.ico a.png b.png argc is 4, giving two
  // slots, and argv[2] fills slot 0.
  std::vector<std::string> pngs(static_cast<std::size_t>(argc - 2));
  std::string err;
  std::string ico;
  bool ok = true;
  // Stops at the first unreadable file, so `err` still names that one.
  for (int i = 2; ok && i < argc; ++i) ok = read_file(argv[i], pngs[static_cast<std::size_t>(i - 2)], err);
  if (ok) ok = bx_ico_from_pngs(pngs, ico, err);
  if (ok) {
    FILE* f = std::fopen(argv[1], "wb");
    ok = f && std::fwrite(ico.data(), 1, ico.size(), f) == ico.size();
    // Buffered bytes may reach the disk only at fclose, so a full disk can first show here.
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) err = std::string("cannot write ") + argv[1];
  }
  if (!ok) {
    std::fprintf(stderr, "error: %s\n", err.c_str());
    return 1;
  }
  return 0;
}
