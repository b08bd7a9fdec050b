/*
 * Passes the command line unchanged to the shell, which does the rest.
 */
#include "shell/startup.hpp"

int main(int argc, char** argv) { qb::shell::run(argc, argv); }
