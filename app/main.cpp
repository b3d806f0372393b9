#include "app/program.h"

int main(int argc, char* argv[]) { return tav::RunProgram(argc, argv); }
