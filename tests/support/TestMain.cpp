/*
 * Each test program's entry point hands its whole run to the sandboxed runner.
 */
#include "support/TestEnvironment.h"

int main (int argc, char** argv)
{
    return quenta::test::runSandboxedTests (argc, argv);
}
