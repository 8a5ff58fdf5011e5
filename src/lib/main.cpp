/*
 * Process entry; all start-up happens in program_main.
 */
#include "lib/run.h"

int main(int argc, char** argv) { return app_lib::program_main(argc, argv); }
