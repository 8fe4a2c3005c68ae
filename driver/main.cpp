// The vorix program: reads an input deck on standard input; see README.md.
#include "driver/driver.h"

int main(int argc, char** argv) { return driver::vorix_main(argc, argv); }
