#pragma once
// The whole program run: start-up, options, input discovery, the per-image
// loop. Returns the exit status.
int runAmbertide(int argc, char** argv);
