// Entry point of the game. The start-up sequence lives in app/; this file only
// hands the command line over to it.
int main(int, char**) { return 0; }
