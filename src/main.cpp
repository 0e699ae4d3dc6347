/*
 * Hands the arguments to runAmbertide and returns its result.
 */
#include "cli/Driver.h"

int main(int argc, char** argv) { return runAmbertide(argc, argv); }
