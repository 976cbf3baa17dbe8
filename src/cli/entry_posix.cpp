/*
 * Passes the arguments unchanged to RunRptscan and exits with its status.
 */
#include "cli/rptscan_command.h"

int main(int argc, char** argv) {
    return RunRptscan(argc, argv);
}
