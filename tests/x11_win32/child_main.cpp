// Helper process for the child-registry tests.
//   x11_win32_child exit CODE   exits at once with CODE
//   x11_win32_child wait CODE   exits with CODE once its standard input ends
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) return 100;
  const int code = static_cast<int>(std::strtol(argv[2], nullptr, 0));
  if (std::strcmp(argv[1], "wait") == 0) {
    while (std::getchar() != EOF) {}
  } else if (std::strcmp(argv[1], "exit") != 0) {
    return 101;
  }
  return code;
}
