// The vorix-db program: aerodynamic databases from a vorix deck; see README.md.
#include <iostream>

#include "db/program.h"
#include "report/whole_file.h"

int main(int argc, char** argv) {
  report::keep_standard_descriptors();
  return db::main_program(argc, argv, std::cerr);
}
