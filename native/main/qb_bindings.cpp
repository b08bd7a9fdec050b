// qb_bindings: writes the page's typed command client from the back end's description of its
// commands, or checks that the committed copy is current.
//
//   qb_bindings <path>           writes the client to <path>
//   qb_bindings --check <path>   exit 1 when <path> differs from what would be written

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "shell/command_descriptions.hpp"
#include "shell/typescript_bindings.hpp"

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::string(argv[1]) == "--check";
  if (!(argc == 2 || check)) {
    std::cerr << "usage: qb_bindings [--check] <path of bindings.ts>\n";
    return 2;
  }
  const std::string path = argv[argc - 1];
  const std::string rendered = qb::shell::render_typescript_bindings(qb::shell::command_contract());
  if (check) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream current;
    current << in.rdbuf();
    if (!in.is_open() || current.str() != rendered) {
      std::cerr << path << " is out of date: run `build/bin/qb_bindings " << path << "` and commit it\n";
      return 1;
    }
    return 0;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << rendered;
  out.close();
  if (!out) {
    std::cerr << "qb_bindings: cannot write " << path << "\n";
    return 1;
  }
  return 0;
}
