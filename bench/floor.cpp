// Benchmark floor: the program itself, same toolkit, libraries, window, mode
// and view, drawing one triangle (three vertices) in place of the disc.
#define main vemra_main
#include "../Untitled2.cpp"  // NOLINT(bugprone-suspicious-include): the floor is the program itself
#undef main

int main(int argc, char** argv)
{
    circle_points = 3;
    return vemra_main(argc, argv);
}
