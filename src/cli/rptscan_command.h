// The rptscan command behind the platform's entry point, which hands it the
// arguments as UTF-8 texts. Answers the process's exit status.
#pragma once

int RunRptscan(int argc, char** argv);
