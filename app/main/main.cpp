// Entry point of the game. The start-up sequence lives in app/startup.
#include "app/startup.h"

int main(int argc, char** argv) { return AmberLanternMain(argc, argv); }
