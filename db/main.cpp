// The vorix-db program: aerodynamic databases from a vorix deck; see README.md.
#include <cstring>
#include <iostream>

#include "db/program.h"
#include "report/whole_file.h"

int main(int argc, char** argv) {
  report::keep_standard_descriptors();
  if (argc > 1 && std::strcmp(argv[1], "merge") == 0)
    return db::main_merge(argc - 1, argv + 1, std::cerr);
  if (argc > 1 && std::strcmp(argv[1], "trim") == 0)
    return db::main_trim(argc - 1, argv + 1, std::cerr);
  return db::main_db(argc, argv, std::cerr);
}
