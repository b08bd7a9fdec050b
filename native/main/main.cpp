#include <cstdio>

int main() {
  std::puts("quillbox");
  return 0;
}
