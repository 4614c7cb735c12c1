#include <string>
#include <vector>

#include "app/program.hpp"

int main(int argc, char** argv) {
  // argv[0] is the program's own name, which decides nothing.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return Zentravo::Kovra::Program::Main(args);
}
